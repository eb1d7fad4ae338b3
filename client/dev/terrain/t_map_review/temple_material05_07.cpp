/*
 * Admits the Temple material stages 05, 06 and 07 by checking each stage's pinned JSON receipt
 * against the receipt of the stage below, then points the review's terrain scene at the stage just
 * checked. One table holds what differs between the stages, while load_stage and validate do the
 * work for all three. Loading is recursive: 07 loads 06, which loads 05, which starts from the
 * material-04 review. Checks therefore run from the bottom up, and the first failure comes back in
 * place of a review.
 */
#include "client/dev/terrain/t_map_review/temple_material05_07.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <vector>

#include "client/dev/terrain/t_map_review/stage_check.hpp"
#include "client/dev/terrain/t_map_review/temple_material04.hpp"

namespace brindlemar::client::t_map_review {

namespace {

// Ties a name under the receipt's required_pins to a repo path. The pinned value has to equal the
// hash that inputs_sha256 lists for that path.
struct SurfacePin {
  std::string_view key;
  std::string_view path;
};

// What one of the three stages names; the rest is shared.
struct Stage {
  // Also drives the logic: file names and pin indices are derived from it, and validate branches
  // on 5 against 6 and 7.
  int number;  // 5, 6, 7
  std::string_view schema;
  // Expected sizes of inputs_sha256 in the receipt below and in this one. They differ by the
  // length of added, as in 51 - 36 = 15 for stage 5. One stage's inputs is the next one's
  // base_inputs, so a file added to a stage shifts the numbers of the stages above it.
  std::size_t base_inputs, inputs;
  // Key under required_pins where the receipt repeats the hash of the receipt it builds on.
  std::string_view baseline_pin;
  std::string_view builder;
  std::vector<SurfacePin> surface_pins;
  // The exact set of paths this stage's inputs have beyond the stage below; a path too many fails
  // just like one too few.
  std::vector<std::string_view> added;
  std::vector<std::string_view> proofs;
  // Flags read from native_evidence, not from evidence. Stage 5 has none, and its branch in
  // validate does not look at them.
  std::vector<std::string_view> native_proofs;
  // Error texts: chain covers inputs, outputs and pins, proof a missing evidence flag, and counts
  // both wrong numbers and a missing native flag.
  std::string_view chain, proof, counts;
};

// The loaders at the end pick entries by position, so the order 5, 6, 7 has to stay.
const Stage kStages[] = {
    {5,
     "BRINDLEMAR_T_TEMPLE_FLOOR53_MATERIAL05_V1",
     36,
     51,
     "baseline04_receipt_sha256",
     "tools/build_t_temple_floor53_material_candidate",
     {{"floor53_surface_manifest_sha256", "dev-assets/staging/t-temple-floor53-surface-01/manifest.json"},
      {"floor53_inventory_sha256", "dev-assets/reports/blender-t-temple-floor53-eligible-inventory-01.json"}},
     {"dev-assets/staging/t-temple-floor53-surface-01/floor53-base.png",
      "dev-assets/staging/t-temple-floor53-surface-01/floor53-mr.png",
      "dev-assets/staging/t-temple-floor53-surface-01/floor53-normal.png",
      "dev-assets/staging/t-temple-floor53-surface-01/floor53-contact.png",
      "dev-assets/staging/t-temple-floor53-surface-01/floor53-height-light-diagnostic.png",
      "dev-assets/reports/t-temple-material-04.json", "dev-assets/maps/grid01/t-temple-material-04.glb",
      "dev-assets/blender/t-temple-material-04.blend", "dev-assets/staging/t-temple-floor53-surface-01/manifest.json",
      "dev-assets/reports/blender-t-temple-floor53-eligible-inventory-01.json",
      "docs/blender-t-temple-floor53-material05.md", "tools/build_t_temple_floor53_material_candidate",
      "tools/build_t_temple_floor53_surface", "docs/blender-t-temple-floor53-proposal.md",
      "dev-assets/staging/t-temple-floor53-surface-01/checks.json"},
     {"entire_actual04_BIN_prefix_exact", "old_six_materials_nine_image_texture_JSON_exact",
      "all_indexed_position_normal_UV_tangent_attributes_exact", "all04_wall_ceiling_assignments_exact",
      "new_floor53_assignments_only", "existing_2m_world_UV_normal_tangent_basis_verified",
      "old_nine_embedded_PNG_bytes_exact", "new_three_PNG_bytes_exact"},
     {},
     "Material05 must extend the exact unchanged04 source chain",
     "Material05 lossless proof missing",
     "Material05 scope/counts differ"},
    {6,
     "BRINDLEMAR_T_TEMPLE_WALL30_MATERIAL06_V1",
     51,
     62,
     "baseline05_receipt_sha256",
     "tools/build_t_temple_wall30_material06",
     {{"wall_surface_manifest_sha256", "dev-assets/staging/t-temple-wall30-surface03/manifest.json"}},
     {"dev-assets/reports/t-temple-material-05.json", "dev-assets/maps/grid01/t-temple-material-05.glb",
      "dev-assets/blender/t-temple-material-05.blend", "dev-assets/staging/t-temple-wall30-surface03/manifest.json",
      "dev-assets/staging/t-temple-wall30-surface03/temple-wall30-base.png",
      "dev-assets/staging/t-temple-wall30-surface03/temple-wall30-mr.png",
      "dev-assets/staging/t-temple-wall30-surface03/temple-wall30-normal.png", "tools/build_t_temple_wall30_surface03",
      "docs/blender-t-temple-wall30-surface03-brief.md", "tools/build_t_temple_wall30_material06",
      "docs/blender-t-temple-wall30-material06.md"},
     {"entire_actual05_BIN_prefix_exact", "all_indexed_position_normal_UV_tangent_attributes_exact",
      "all_actual05_material_assignments_exact", "all_seven_material_JSON_exact",
      "all_twelve_texture_sampler_bindings_exact", "only_wall30_three_image_payloads_replaced",
      "all_nine_nonwall_embedded_PNG_bytes_exact_including_floor53"},
     {"native_wall_vertices_normals_UV_polygons_assignments_exact",
      "native_other_objects_and_floor53_inherited_unchanged"},
     "Material06 must extend the exact unchanged05 source and output chain",
     "Material06 preservation proof missing",
     "Material06 changed geometry, assignments, floor53 or budgets"},
    {7,
     "BRINDLEMAR_T_TEMPLE_FLOOR53_MATERIAL07_V1",
     62,
     75,
     "baseline06_receipt_sha256",
     "tools/build_t_temple_floor53_material07",
     {{"floor_surface_manifest_sha256", "dev-assets/staging/t-temple-floor53-surface-02/manifest.json"}},
     {"dev-assets/staging/t-temple-floor53-surface-02/floor53-base.png",
      "dev-assets/staging/t-temple-floor53-surface-02/floor53-mr.png",
      "dev-assets/staging/t-temple-floor53-surface-02/floor53-normal.png",
      "dev-assets/staging/t-temple-floor53-surface-02/floor53-contact.png",
      "dev-assets/staging/t-temple-floor53-surface-02/floor53-grazing-contact.png",
      "dev-assets/reports/t-temple-material-06.json", "dev-assets/maps/grid01/t-temple-material-06.glb",
      "dev-assets/blender/t-temple-material-06.blend", "dev-assets/staging/t-temple-floor53-surface-02/manifest.json",
      "tools/build_t_temple_floor53_surface02", "docs/blender-t-temple-floor53-surface02-proposal.md",
      "tools/build_t_temple_floor53_material07", "docs/blender-t-temple-floor53-material07.md"},
     {"entire_actual06_BIN_prefix_exact", "all_indexed_position_normal_UV_tangent_attributes_exact",
      "all_actual06_material_assignments_exact", "all_seven_material_JSON_exact",
      "all_twelve_texture_sampler_bindings_exact", "only_floor53_three_image_payloads_replaced",
      "all_nine_nonfloor_embedded_PNG_bytes_exact_including_wall03"},
     {"native_floor_vertices_normals_UV_polygons_assignments_exact",
      "native_other_objects_wall03_and_floor54_inherited_unchanged"},
     "Material07 must extend the exact unchanged06 source and output chain",
     "Material07 preservation proof missing",
     "Material07 changed geometry, assignments, wall03 or budgets"},
};

// Paths of the table name scripts without their extension.
std::string on_disk(std::string_view path) {
  return path.starts_with("tools/") ? script(path) : std::string(path);
}

// Stage files share one name pattern with a two-digit number, and maps sit one folder deeper:
// ("maps", 5, ".glb") gives dev-assets/maps/grid01/t-temple-material-05.glb, while ("reports", 5,
// ".json") gives dev-assets/reports/t-temple-material-05.json.
std::string stage_path(std::string_view kind, int n, std::string_view ext) {
  const std::string folder = kind == "maps" ? "maps/grid01" : std::string(kind);
  return fmt::format("dev-assets/{}/t-temple-material-{:02}{}", folder, n, ext);
}

// Goes from identity to file lists, then to evidence, and last to the model itself; it returns the
// scene address on success. The lower receipt is read again here because this one is judged by how
// it differs from it.
Startup<std::string> validate(const Stage& s, const std::filesystem::path& repo, const PinTable& pins) {
  const TemplePins& pin = pins.temple_stages;
  const int n = s.number;
  const std::string receipt_path = stage_path("reports", n, ".json");
  const std::string base_path = stage_path("reports", n - 1, ".json");
  const std::string model = stage_path("maps", n, ".glb");
  const std::string blend = stage_path("blender", n, ".blend");
  // receipt_sha256 starts at material-04, so stage n sits at n - 4 and its base at n - 5. Stage 7
  // uses index 3 for itself and 2 for material-06.
  const std::string_view base_sha = pin.receipt_sha256[static_cast<std::size_t>(n - 5)];

  auto receipt = pinned_json(repo, receipt_path, pin.receipt_sha256[static_cast<std::size_t>(n - 4)]);
  if (!receipt) return receipt.error();
  // The three promotion flags must be present and false: a receipt that claims runtime or visual
  // acceptance is turned away here.
  if (!string_is(member(*receipt, "schema"), s.schema) || !string_is(member(*receipt, "map"), "temple") ||
      !string_is(member(*receipt, "stage"), fmt::format("material-{:02}", n)) ||
      !is_false(member(*receipt, "runtime_registered")) || !is_false(member(*receipt, "runtime_acceptance")) ||
      !is_false(member(*receipt, "visual_acceptance")))
    return StartupError(fmt::format("Wrong material{:02} identity or promotion flags", n));
  auto baseline = pinned_json(repo, base_path, base_sha);
  if (!baseline) return baseline.error();

  auto inputs = json_hashes(receipt->find("inputs_sha256"));
  if (!inputs) return inputs.error();
  auto base_inputs = json_hashes(baseline->find("inputs_sha256"));
  if (!base_inputs) return base_inputs.error();
  auto outputs = json_hashes(receipt->find("outputs_sha256"));
  if (!outputs) return outputs.error();
  Hashes base_outputs;
  // For stage 5 this stays empty and the material-04 outputs are compared after the rehash, under
  // their own error message.
  if (n > 5) {
    auto read = json_hashes(baseline->find("outputs_sha256"));
    if (!read) return read.error();
    base_outputs = std::move(*read);
  }

  std::set<std::string> added;
  for (std::string_view p : s.added) added.insert(on_disk(p));
  const StartupError chain(std::string(s.chain));
  // The new inputs must carry over the old inputs and outputs with their hashes, add just the
  // listed paths, and produce one model and one blend file. The source hashes must not move. The
  // length test on the base receipt's entry demands a full 64-character digest before the
  // comparison with the pin counts.
  if (base_inputs->size() != s.base_inputs || inputs->size() != s.inputs || !holds(*inputs, *base_inputs) ||
      !holds(*inputs, base_outputs) || added_paths(*inputs, *base_inputs) != added ||
      keys(*outputs) != path_set({model, blend}) ||
      !core::json::equal(member(*receipt, "source_sha256"), member(*baseline, "source_sha256")) ||
      !digest_is(member(*receipt, {"required_pins", s.baseline_pin}), base_sha) ||
      hash_of(*inputs, base_path).size() != 64 || hash_of(*inputs, base_path) != base_sha)
    return chain;
  auto builder = json_str(*receipt, "builder_sha256");
  if (!builder) return builder.error();
  if (!maps_to(*inputs, script(s.builder), *builder)) return chain;
  // Shared by two places because the stages check it at different times: 6 and 7 before the rehash
  // with the chain error, 5 after it with a floor53 message.
  const auto surface_pins_hold = [&] {
    for (const SurfacePin& p : s.surface_pins)
      if (!string_is(member(*receipt, {"required_pins", p.key}), hash_of(*inputs, p.path))) return false;
    return true;
  };
  if (n > 5 && !surface_pins_hold()) return chain;

  // Runs once the path sets are settled, so a receipt listing a stray path fails on the chain
  // check before its files matter.
  if (auto r = rehash(repo, *inputs, *outputs); !r) return r.error();
  if (n == 5) {
    auto read = json_hashes(baseline->find("outputs_sha256"));
    if (!read) return read.error();
    if (!holds(*inputs, *read)) return StartupError("Material05 actual04 assets differ");
    if (!surface_pins_hold()) return StartupError("Material05 floor53 pin differs");
  }

  const Value& evidence = member(*receipt, "evidence");
  for (std::string_view flag : s.proofs)
    if (!is_true(member(evidence, flag))) return StartupError(std::string(s.proof));

  // All three stages share these totals. Stage 5 reassigns faces without adding triangles, and 6
  // and 7 replace images without adding more.
  const auto total = static_cast<std::int64_t>(pin.triangles);
  const auto decoded = static_cast<std::int64_t>(pin.decoded_images);
  bool counts = false;
  // Stage 5 moves faces to a new material, so the size of that change and the resulting triangles
  // per material are compared with pinned numbers.
  if (n == 5) {
    counts = integer_is(member(evidence, "changed_quads"), static_cast<std::int64_t>(pin.floor53.quads)) &&
             integer_is(member(evidence, "changed_triangles"), static_cast<std::int64_t>(pin.floor53.triangles)) &&
             number_is(member(evidence, "changed_area_m2"), pin.floor53.area_m2) &&
             integer_is(member(evidence, "UV_changes"), 0) && integer_is(member(evidence, "total_triangles"), total) &&
             integer_is(member(evidence, "decoded_images_plus_mips_bytes"), decoded) &&
             roles_are(member(evidence, "material_triangle_counts"), pin.roles05);
  } else {
    // Stages 6 and 7 swap image payloads only, so both change counts must be zero and the
    // triangles per material must equal those of the receipt below. That carries the counts pinned
    // for stage 5 up to stage 7.
    counts = integer_is(member(evidence, "changed_geometry_triangles"), 0) &&
             integer_is(member(evidence, "changed_material_assignment_triangles"), 0) &&
             integer_is(member(evidence, "total_triangles"), total) &&
             integer_is(member(evidence, "decoded_images_plus_mips_bytes"), decoded) &&
             core::json::equal(member(evidence, "material_triangle_counts"),
                               member(*baseline, {"evidence", "material_triangle_counts"}));
    for (std::string_view flag : s.native_proofs) counts = counts && is_true(member(*receipt, {"native_evidence", flag}));
  }
  if (!counts) return StartupError(std::string(s.counts));

  auto gltf = stage_model(repo, model, *outputs, pin.triangles);
  if (!gltf) return gltf.error();
  // The same four limits fit all three stages: stage 5 already brings the step from six materials
  // and nine images to seven and twelve. The doubled braces leave a plain {} in the text handed to
  // array_budget.
  if (auto r = array_budget(*gltf, {3, 7, 12, 12}, fmt::format("Material{:02} {{}} count differs", n)); !r)
    return r.error();
  return fmt::format("dev://maps/grid01/t-temple-material-{:02}.glb#Scene0", n);
}

// Loads the stage below first and changes the review only after this stage has validated, so a
// failure never yields a review that still shows the lower scene.
Startup<TMapReview> load_stage(const Stage& s, const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                               const PinTable& pins) {
  // A named object, so it lives until the function returns and spans both the lower stages'
  // loading and this validation.
  const AdmissionReads reads;
  if (d.map != sim::MapId::VadarovoTemple) return StartupError(fmt::format("Material{:02} is Temple only", s.number));
  auto review = s.number == 5   ? load_with_material04(d, dev_assets, pins)
                : s.number == 6 ? load_with_material05(d, dev_assets, pins)
                                : load_with_material06(d, dev_assets, pins);
  if (!review) return review.error();
  // Table paths begin with dev-assets/, so they are resolved from its parent. The argument must
  // not end in a separator, or parent_path would return dev-assets itself.
  auto scene = validate(s, dev_assets.parent_path(), pins);
  if (!scene) return scene.error();
  // Replaces the scene set by the stage below; the other fields of the review stay as that stage
  // left them.
  review->terrain_scene = std::move(*scene);
  if (s.number == 5)
    spdlog::info("T map material05: exact{} lower floor53 faces validated; diagnostic only, NO-SHIP",
                 pins.temple_stages.floor53.quads);
  else if (s.number == 6)
    spdlog::info("T map material06: wall30 triplet only, complete05 preserved; diagnostic only, NO-SHIP");
  else
    spdlog::info("T map material07: floor53 triplet only, complete06 preserved; diagnostic only, NO-SHIP");
  return review;
}

}  // namespace

// Callable from load_stage above because the header declares it; the same holds for the 06 loader.
Startup<TMapReview> load_with_material05(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                         const PinTable& pins) {
  return load_stage(kStages[0], d, dev_assets, pins);
}
Startup<TMapReview> load_with_material06(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                         const PinTable& pins) {
  return load_stage(kStages[1], d, dev_assets, pins);
}
Startup<TMapReview> load_with_material07(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                         const PinTable& pins) {
  return load_stage(kStages[2], d, dev_assets, pins);
}

}  // namespace brindlemar::client::t_map_review
