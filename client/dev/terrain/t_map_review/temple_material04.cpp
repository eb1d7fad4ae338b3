/*
 * Admits the Temple material-04 stage, in which a frozen list of lower wall faces is reassigned on
 * top of material-02. The loader takes a review from load_with_material, reads the pinned receipt,
 * and replaces the review's terrain scene once validate_material04 accepts it. Validation goes
 * from identity through the dependency chain and file digests to the proposal, the evidence, the
 * match of faces one by one, and finally the model itself. Later steps rely on earlier ones, and
 * the first failure returns a StartupError.
 */
#include "client/dev/terrain/t_map_review/temple_material04.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <map>

#include "client/dev/terrain/t_map_review/admission.hpp"
#include "client/dev/terrain/t_map_review/model.hpp"
#include "client/dev/terrain/t_map_review/stage_check.hpp"

namespace brindlemar::client::t_map_review {

namespace {

constexpr std::string_view kReceipt = "dev-assets/reports/t-temple-material-04.json";
constexpr std::string_view kBaseline = "dev-assets/reports/t-temple-material-02.json";
constexpr std::string_view kProposal = "dev-assets/reports/blender-t-temple-strict-lower-wall-proposal-01.json";
constexpr std::string_view kModel = "dev-assets/maps/grid01/t-temple-material-04.glb";
constexpr std::string_view kBlend = "dev-assets/blender/t-temple-material-04.blend";
constexpr std::string_view kSurfaceManifest = "dev-assets/staging/t-map-surfaces/material-02/manifest.json";

// These ten are the exact difference to the material-02 inputs, neither more nor fewer, so a new
// dependency of the build must be added here and in the input total below.
std::set<std::string> added_inputs() {
  return {std::string(kBaseline),
          "dev-assets/maps/grid01/t-temple-material-02.glb",
          "dev-assets/blender/t-temple-material-02.blend",
          script("tools/build_t_map_material_candidate"),
          script("tools/build_t_temple_spawn_material_candidate"),
          script("tools/build_t_temple_lower_wall_material_candidate"),
          "dev-assets/review-recipes/t-temple-material03/patch-inventory.json",
          script("dev-assets/review-recipes/t-temple-lower-wall-proposal/inventory"),
          std::string(kProposal),
          "docs/blender-t-temple-lower-wall-material04.md"};
}

// The counts are built from the pins, so the proposal has to state the full set, the part already
// covered by material-03 and the additional part exactly as pinned.
Value proposal_counts(const WallProposal& w) {
  return core::json::Object{{"full_subset_quads", w.full.quads},
                            {"full_subset_triangles", w.full.triangles},
                            {"full_subset_area_m2", w.full.area_m2},
                            {"source_owner_cells", w.source_owner_cells},
                            {"already_material03_quads", w.already_material03.quads},
                            {"already_material03_triangles", w.already_material03.triangles},
                            {"already_material03_area_m2", w.already_material03.area_m2},
                            {"additional_proposed_quads", w.additional.quads},
                            {"additional_proposed_triangles", w.additional.triangles},
                            {"additional_proposed_area_m2", w.additional.area_m2}};
}

// The kind must be unsigned and the value must fit a signed 64-bit integer, because IDs are used
// as signed map keys.
bool non_negative_integer(const Value& v) { return v.kind() == Value::Kind::Unsigned && v.as_i64(); }

}  // namespace

// Compared as one object, so an extra or missing member in the receipt's budget is refused too.
Value material04_budget() {
  return core::json::Object{
      {"mesh", 3}, {"materials", 6}, {"images", 9}, {"textures", 9}, {"decoded_images_with_mips_bytes", 12582900}};
}

// The output digests are taken from the receipt, so the caller must have matched the receipt to
// its own pin first, as load_with_material04 does.
Startup<std::string> validate_material04(const std::filesystem::path& repo, const Value& receipt, const PinTable& pins) {
  const TemplePins& pin = pins.temple_stages;
  if (!receipt.as_object() || !string_is(member(receipt, "schema"), "BRINDLEMAR_T_TEMPLE_STRICT_LOWER_MATERIAL04_V1") ||
      !string_is(member(receipt, "map"), "temple") || !string_is(member(receipt, "stage"), "material-04") ||
      !string_is(member(receipt, "surface_manifest_path"), kSurfaceManifest))
    return StartupError("Wrong Temple material04 identity");
  // An absent flag reads as null and fails, so the receipt must say false outright.
  for (std::string_view flag : {"runtime_registered", "runtime_acceptance", "visual_acceptance"})
    if (!is_false(member(receipt, flag))) return StartupError("Material04 is not a promotion/acceptance receipt");

  auto baseline = pinned_json(repo, kBaseline, pins.temple.material02_sha256);
  if (!baseline) return baseline.error();
  auto inputs = json_hashes(receipt.find("inputs_sha256"));
  if (!inputs) return inputs.error();
  auto outputs = json_hashes(receipt.find("outputs_sha256"));
  if (!outputs) return outputs.error();
  auto base_inputs = json_hashes(baseline->find("inputs_sha256"));
  if (!base_inputs) return base_inputs.error();

  // The totals are 26 + 10 = 36. holds proves the old entries kept their digests, and added_paths
  // proves that the new ones are precisely the ten expected.
  if (base_inputs->size() != 26 || inputs->size() != 36 || !holds(*inputs, *base_inputs) ||
      added_paths(*inputs, *base_inputs) != added_inputs() || keys(*outputs) != path_set({kModel, kBlend}))
    return StartupError("Material04 must extend exactly the unchanged material02 dependency chain");
  // The listed files are read only once the path set is known to be the expected one.
  if (auto r = rehash(repo, *inputs, *outputs); !r) return r.error();

  const StartupError pins_differ("Material04 required source/builder pins differ from material02");
  const Value& required = member(receipt, "required_pins");
  // The baseline and proposal digests must agree in three places: the receipt's required pins, its
  // input list and the pin table.
  if (!core::json::equal(member(required, "surface_manifest_sha256"),
                         member(*baseline, "required_surface_manifest_sha256")) ||
      !core::json::equal(member(required, "classifier_report_sha256"),
                         member(*baseline, "required_classifier_report_sha256")) ||
      !digest_is(member(required, "baseline_report_sha256"), pins.temple.material02_sha256) ||
      hash_of(*inputs, kBaseline).size() != 64 || hash_of(*inputs, kBaseline) != pins.temple.material02_sha256 ||
      !digest_is(member(required, "lower_wall_inventory_sha256"), pin.lower_wall_proposal_sha256) ||
      hash_of(*inputs, kProposal) != pin.lower_wall_proposal_sha256 ||
      !core::json::equal(member(receipt, "base_builder_sha256"), member(*baseline, "builder_sha256")))
    return pins_differ;
  auto base_builder = json_str(*baseline, "builder_sha256");
  if (!base_builder) return base_builder.error();
  // The material-02 builder is still an input here, and it must be the same script that the
  // baseline names as its builder.
  if (hash_of(*inputs, script("tools/build_t_map_material_candidate")) != *base_builder) return pins_differ;
  auto builder = json_str(receipt, "builder_sha256");
  if (!builder) return builder.error();
  // The receipt's own builder has to be among the inputs hashed above, so the script on disk is
  // the one it names.
  if (!maps_to(*inputs, script("tools/build_t_temple_lower_wall_material_candidate"), *builder) ||
      !core::json::equal(member(receipt, "source_sha256"), member(*baseline, "source_sha256")))
    return pins_differ;

  auto proposal = pinned_json(repo, kProposal, pin.lower_wall_proposal_sha256);
  if (!proposal) return proposal.error();
  // The proposal must have been drawn up against this same baseline, with equal inputs and
  // outputs, or its face list would describe other geometry.
  if (!string_is(member(*proposal, "schema"), "brindlemar.temple-strict-lower-wall-proposal.v1") ||
      !core::json::equal(member(*proposal, "inputs_sha256"), member(*baseline, "inputs_sha256")) ||
      !core::json::equal(member(*proposal, "baseline_outputs_sha256"), member(*baseline, "outputs_sha256")) ||
      !core::json::equal(member(*proposal, "counts"), proposal_counts(pin.wall)))
    return StartupError("Material04 lower-wall inventory chain/counts differ");

  auto base_outputs = json_hashes(baseline->find("outputs_sha256"));
  if (!base_outputs) return base_outputs.error();
  // Ties the inputs to the files material-02 produced, since its outputs are listed apart from its
  // inputs.
  if (!holds(*inputs, *base_outputs)) return StartupError("Material04 actual02 ancestor assets differ");

  const Value& evidence = member(receipt, "evidence");
  for (std::string_view flag :
       {"oriented_geometry_and_normals_exact", "assignments_exact", "world_uv_and_tangent_basis_verified",
        "flat_pbr_exact", "actual_material02_all_vertex_attributes_exact",
        "only_exact_inventory4480_triangles_reassigned", "material03_sixteen_counted_once"})
    if (!is_true(member(evidence, flag))) return StartupError("Missing actual exported material04 geometry/assignment proof");

  const Value& base_evidence = member(*baseline, "evidence");
  // Moving faces between materials leaves the triangle counts and embedded images equal to the
  // baseline, while the counts by role are held to new pins.
  if (!integer_is(member(evidence, "changed_quads"), static_cast<std::int64_t>(pin.wall.full.quads)) ||
      !integer_is(member(evidence, "changed_triangles"), static_cast<std::int64_t>(pin.wall.full.triangles)) ||
      !number_is(member(evidence, "changed_area_m2"), pin.wall.full.area_m2) ||
      !string_is(member(evidence, "baseline_stage"), "material-02") ||
      !core::json::equal(member(evidence, "triangle_counts"), member(base_evidence, "triangle_counts")) ||
      !core::json::equal(member(evidence, "embedded_images"), member(base_evidence, "embedded_images")) ||
      !roles_are(member(evidence, "material_triangle_counts"), pin.roles04) ||
      !core::json::equal(member(receipt, "material_budget"), material04_budget()))
    return StartupError("Material04 changed source counts/images/budgets beyond strict wall inventory");

  const auto* faces = member(receipt, "patch_faces").as_array();
  if (!faces) return StartupError("Missing material04 patch faces");
  const auto* quads = member(*proposal, "quads").as_array();
  if (!quads) return StartupError("Missing frozen wall inventory quads");
  // Equal lengths matter for the loop below: with each face distinct and found in the inventory,
  // they make the match one to one.
  if (faces->size() != pin.wall.full.quads || quads->size() != pin.wall.full.quads)
    return StartupError("Incomplete material04 face membership");
  // The values point into the proposal, which outlives the map. A repeated ID would leave fewer
  // entries than quads, and then the distinct faces could not fill the pinned number.
  std::map<std::int64_t, const Value*> frozen;
  for (const Value& quad : *quads) {
    const Value& id = member(quad, "global_source_quad");
    if (!non_negative_integer(id)) return StartupError("Invalid source quad ID");
    frozen[*id.as_i64()] = &quad;
  }
  std::set<std::int64_t> seen;
  for (const Value& face : *faces) {
    const Value& id = member(face, "global_source_quad");
    if (!non_negative_integer(id)) return StartupError("Invalid material04 source quad ID");
    const auto it = frozen.find(*id.as_i64());
    if (it == frozen.end()) return StartupError("Material04 face outside frozen inventory");
    const Value& quad = *it->second;
    // insert fails on a second use of an ID: faces 7, 8, 8 against quads 7, 8, 9 stop at the third
    // face. The other comparisons hold index, points, normal and the material-03 mark to the
    // frozen quad.
    if (!seen.insert(it->first).second ||
        !core::json::equal(member(face, "native_polygon_index"), member(quad, "native_walls_polygon")) ||
        !core::json::equal(member(face, "world_points"), member(quad, "world_points")) ||
        !core::json::equal(member(face, "normal"), member(quad, {"whole_face_proof", "normal"})) ||
        !core::json::equal(member(face, "already_material03_patch"), member(quad, "already_material03_patch")))
      return StartupError("Material04 moved, duplicated or expanded frozen wall face");
  }

  // The model was hashed in rehash and is read again here, since its bytes are needed for parsing.
  auto gltf = stage_model(repo, std::string(kModel), *outputs, pin.triangles);
  if (!gltf) return gltf.error();
  if (auto r = material_model_budget(*gltf, pin.triangles); !r) return r.error();
  return std::string("dev://maps/grid01/t-temple-material-04.glb#Scene0");
}

Startup<TMapReview> load_with_material04(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                         const PinTable& pins) {
  const AdmissionReads reads;
  if (d.map != sim::MapId::VadarovoTemple) return StartupError("Material04 is Temple only");
  auto review = load_with_material(d, dev_assets, true, pins);
  if (!review) return review.error();
  const std::filesystem::path repo = dev_assets.parent_path();
  auto receipt = pinned_json(repo, kReceipt, pins.temple_stages.receipt_sha256[0]);
  if (!receipt) return receipt.error();
  auto scene = validate_material04(repo, *receipt, pins);
  if (!scene) return scene.error();
  review->terrain_scene = std::move(*scene);
  spdlog::info("T map material04: exact strict lower wall30 stage validated; local review only, NO-SHIP");
  return review;
}

}  // namespace brindlemar::client::t_map_review
