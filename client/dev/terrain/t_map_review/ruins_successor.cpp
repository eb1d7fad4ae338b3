/*
 * Admits Ruins material-05 and, on request, material-06 as the terrain scene of a map review. The
 * material-04 loader supplies the review, then a small table is walked in ascending stage order,
 * and each row's receipt is checked against its pins, its parent, its model and its evidence. A
 * receipt that passes becomes the parent of the next row and its scene address replaces the one in
 * the review, so rows cannot be reordered. The first mismatch ends the load with a StartupError
 * and no review is returned.
 */
#include "client/dev/terrain/t_map_review/ruins_successor.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>

#include "client/dev/terrain/t_map_review/ruins_material03_04.hpp"
#include "client/dev/terrain/t_map_review/stage_check.hpp"

namespace brindlemar::client::t_map_review {

namespace {

// The receipt pins start at an earlier stage than the model and blend pins: receipt 1 is
// material-04, so material-05 takes receipt 2 with model 0, and material-06 takes receipt 3 with
// model 1. Each parent digest is the receipt pin one index lower.
std::array<SuccessorRow, 2> successor_table(const RuinsPins& p) {
  return {SuccessorRow{"BRINDLEMAR_T_RUINS_UPPER_WALL8_MATERIAL05_COMPACT_V1", p.receipt_sha256[2], p.model_sha256[0],
                       p.blend_sha256[0], p.receipt_sha256[1], 5},
          SuccessorRow{"BRINDLEMAR_T_RUINS_WALL8_IMAGE_ONLY_MATERIAL06_V1", p.receipt_sha256[3], p.model_sha256[1],
                       p.blend_sha256[1], p.receipt_sha256[2], 6}};
}

// A kind other than receipt or model yields the blend path. The stage is padded to two digits, so
// stage 5 as a model ends in t-ruins-material-05.glb.
std::string row_path(std::string_view kind, std::uint8_t stage) {
  if (kind == "receipt") return fmt::format("dev-assets/reports/t-ruins-material-{:02}.json", stage);
  if (kind == "model") return fmt::format("dev-assets/maps/grid02/t-ruins-material-{:02}.glb", stage);
  return fmt::format("dev-assets/blender/t-ruins-material-{:02}.blend", stage);
}

// A name that is absent, or holds anything but a JSON true, fails the whole list.
bool all_true(const Value& object, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (!is_true(member(object, n))) return false;
  return true;
}

bool count_is(const Value& v, std::uint64_t expected) { return integer_is(v, static_cast<std::int64_t>(expected)); }

// The order matches the pinned wall8 image indices, and position 0 is the one channel that must be
// sRGB.
constexpr std::string_view kChannels[] = {"base", "mr", "normal"};

}  // namespace

// Returns the scene address only when everything holds. The shared checks come first, then
// material-05 returns from inside its own branch, and what follows that branch runs for
// material-06.
Startup<std::string> validate_ruins_successor(const std::filesystem::path& repo, const SuccessorRow& row,
                                              const Value& receipt, const Value& parent, const PinTable& pins) {
  const RuinsPins& pin = pins.ruins_stages;
  const std::size_t k = row.stage == 5 ? 0 : 1;
  // The parent is named by digest, while source_sha256 has to match the parent receipt actually
  // read. The three promotion flags must be present as false, since a missing flag reads as null
  // and is refused.
  if (!string_is(member(receipt, "schema"), row.schema) || !string_is(member(receipt, "map"), "ruins") ||
      !string_is(member(receipt, "stage"), fmt::format("material-{:02}", row.stage)) ||
      !string_is(member(receipt, "scene_name"), fmt::format("Brindlemar T Ruins material-{:02}", row.stage)) ||
      !string_is(member(receipt, "parent_receipt_sha256"), row.parent_receipt_sha256) ||
      !core::json::equal(member(receipt, "source_sha256"), member(parent, "source_sha256")) ||
      !is_false(member(receipt, "runtime_registered")) || !is_false(member(receipt, "runtime_acceptance")) ||
      !is_false(member(receipt, "visual_acceptance")))
    return StartupError("Wrong Ruins successor context/parent/promotion flags");
  auto outputs = json_hashes(receipt.find("outputs_sha256"));
  if (!outputs) return outputs.error();
  const std::string model = row_path("model", row.stage), blend = row_path("blend", row.stage);
  // Comparing whole maps refuses an extra output as well as a missing or altered one.
  if (*outputs != Hashes{{model, std::string(row.model_sha256)}, {blend, std::string(row.blend_sha256)}})
    return StartupError("Wrong Ruins successor actual output pins");
  if (auto r = repo_file(repo, blend, row.blend_sha256); !r) return r.error();
  auto gltf = stage_model(repo, model, *outputs, pin.triangles);
  if (!gltf) return gltf.error();

  const Value& evidence = member(receipt, "evidence");
  if (!count_is(member(evidence, "total_triangles"), pin.triangles) ||
      !count_is(member(evidence, "decoded_images_plus_mips_bytes"), pin.decoded_images[k]))
    return StartupError("Ruins successor geometry/image budget changed");
  // Each budget is held twice, against the count the receipt claims and against the real length of
  // the glTF array, so receipt and model must both agree with the pin.
  for (std::size_t i = 0; i < 4; ++i) {
    const auto* array = member(*gltf, kBudgetKeys[i]).as_array();
    if (!count_is(member(evidence, kBudgetKeys[i]), pin.budget[k][i]) || !array || array->size() != pin.budget[k][i])
      return StartupError(fmt::format("Ruins successor {} count changed", kBudgetKeys[i]));
  }

  if (row.stage == 5) {
    // Stricter than count_is: the parsed number must also be of the unsigned kind.
    const auto non_negative = [](const Value& v, std::uint64_t expected) {
      return v.kind() == Value::Kind::Unsigned && v.as_i64() && v.as_u64() == expected;
    };
    // The area is compared as an exact double without tolerance, so a regenerated report that
    // rounds differently is refused.
    if (!all_true(evidence, {"whole_actual04_BIN_prefix_exact", "all_old_accessors_and_attribute_bytes_exact",
                             "selected_full_attribute_and_winding_equivalence", "all_unselected_assignments_exact"}) ||
        !non_negative(member(evidence, "changed_quads"), pin.wall8.quads) ||
        !non_negative(member(evidence, "changed_triangles"), pin.wall8.triangles) ||
        !number_is(member(evidence, "changed_area_m2"), pin.wall8.area_m2) ||
        !non_negative(member(evidence, "copied_vertex_records"), pin.copied_vertex_records) ||
        !count_is(member(evidence, "copied_attribute_bytes"), pin.copied_attribute_bytes) ||
        !count_is(member(evidence, "wall8_triangles_after"), pin.wall8_triangles_after) ||
        !count_is(member(evidence, "wall15_triangles_unchanged"), pin.wall15_triangles_unchanged))
      return StartupError("Ruins05 compact membership/attribute preservation differs");
    if (auto r = pinned_json(repo, "dev-assets/reports/blender-t-ruins-material05-independent-structure-01.json",
                             pin.m05_structure_sha256);
        !r)
      return r.error();
    return fmt::format("dev://maps/grid02/t-ruins-material-{:02}.glb#Scene0", row.stage);
  }

  // Material-06 may change images but no geometry, so its unchanged wall8 triangle count is held
  // to the same pin as material-05's count after the change.
  if (!all_true(evidence, {"whole_actual05_BIN_prefix_exact",
                           "all_geometry_indices_winding_NORMAL_UV_TANGENT_attributes_exact",
                           "all_material_assignments_and_PBR_samplers_exact", "all9_other_encoded_and_decoded_images_exact",
                           "only3_appended_image_bufferViews"}) ||
      !count_is(member(evidence, "wall8_triangles_unchanged"), pin.wall8_triangles_after) ||
      !count_is(member(evidence, "wall8_quads_unchanged"), pin.wall8_quads) ||
      !number_is(member(evidence, "wall8_area_m2_unchanged"), pin.wall8_area_m2) ||
      !is_false(member(evidence, "coverage_expanded")))
    return StartupError("Ruins06 image-only preservation differs");
  auto pack = pinned_json(repo, "dev-assets/staging/t-ruins-wall8-open-source-01/manifest.json", pin.m06_pack_manifest_sha256);
  if (!pack) return pack.error();
  if (!string_is(member(*pack, "schema"), "brindlemar.ruins-wall8-open-source.v1") ||
      !string_is(member(*pack, "asset"), "medieval_blocks_03") ||
      !is_false(member(*pack, "reference_pixels_used_for_generation")))
    return StartupError("Ruins06 source pack differs");
  const auto* active = member(evidence, "active_images").as_array();
  // Follows each channel from the pack to the receipt: the image the pack lists must have the same
  // encoded and decoded digests as the receipt's active image at the pinned index.
  for (std::size_t c = 0; c < 3; ++c) {
    const std::uint64_t index = pin.wall8_images[c];
    const Value& image = member(*pack, {"images", kChannels[c]});
    // A missing list or an index past its end reads as the shared null, which then fails the
    // comparisons below instead of reading out of bounds.
    const Value& entry = active && index < active->size() ? (*active)[index] : member(Value(), "");
    // The null tests are needed because a digest absent on both sides would otherwise compare
    // equal.
    if (!count_is(member(image, "width"), 512) || !count_is(member(image, "height"), 512) ||
        !count_is(member(image, "channels"), 4) || !count_is(member(image, "bit_depth"), 8) ||
        !string_is(member(image, "color_space"), c == 0 ? "sRGB" : "Non-Color") ||
        !count_is(member(evidence, {"wall8_image_indices", kChannels[c]}), index) ||
        !core::json::equal(member(entry, "PNG_sha256"), member(image, "sha256")) || member(image, "sha256").is_null() ||
        !core::json::equal(member(entry, "RGBA_sha256"), member(image, "decoded_RGBA_sha256")) ||
        member(image, "decoded_RGBA_sha256").is_null())
      return StartupError("Ruins06 channel/binding mismatch");
    auto path = json_str(image, "path");
    if (!path) return path.error();
    auto sha = json_str(image, "sha256");
    if (!sha) return sha.error();
    if (auto r = repo_file(repo, *path, *sha); !r) return r.error();
  }
  const auto* materials = member(*gltf, "materials").as_array();
  const Value& wall8 = materials && pin.wall8_material < materials->size() ? (*materials)[pin.wall8_material] : member(Value(), "");
  // glTF refers to a texture here, not directly to an image, and the pins are the same numbers
  // used above as image indices, so the two numberings have to agree for these three.
  if (!count_is(member(wall8, {"pbrMetallicRoughness", "baseColorTexture", "index"}), pin.wall8_images[0]) ||
      !count_is(member(wall8, {"pbrMetallicRoughness", "metallicRoughnessTexture", "index"}), pin.wall8_images[1]) ||
      !count_is(member(wall8, {"normalTexture", "index"}), pin.wall8_images[2]))
    return StartupError("Ruins06 base/MR/normal roles changed");
  const std::string dir = "dev-assets/reports/t-ruins-wall8-material06-native-paired-01/";
  auto review = pinned_json(repo, dir + "review.json", pin.m06_review_sha256);
  if (!review) return review.error();
  auto root = pinned_json(repo, dir + "root-review.json", pin.m06_root_review_sha256);
  if (!root) return root.error();
  // The documents form a chain: the root review names the review by digest, and the review names
  // the material-06 receipt by digest, so a decision on another candidate cannot be reused.
  if (!all_true(*review, {"PASS", "all5584assignments_and_full_native_preservation_PASS"}) ||
      !count_is(member(*review, "complete_PNGs"), pin.complete_pngs) ||
      !count_is(member(*review, "native_rays_passed"), pin.native_rays_passed) ||
      !string_is(member(*review, {"inputs_sha256", "dev-assets/reports/t-ruins-material-06.json"}), row.receipt_sha256) ||
      !string_is(member(*root, "decision"), "BOUNDED_NATIVE_PASS_FOR_RUNTIME_EVALUATION") ||
      !string_is(member(*root, {"native_receipt", "sha256"}), pin.m06_review_sha256))
    return StartupError("Ruins06 actual bounded native decision differs");
  if (auto r = pinned_json(repo, "dev-assets/reports/blender-t-ruins-material06-independent-structure-01.json",
                           pin.m06_structure_sha256);
      !r)
    return r.error();
  return fmt::format("dev://maps/grid02/t-ruins-material-{:02}.glb#Scene0", row.stage);
}

Startup<TMapReview> load_ruins_successor(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                         bool material06, const PinTable& pins) {
  const AdmissionReads reads;
  if (d.map != sim::MapId::RorivuzeziRuins) return StartupError("Ruins05/06 are Ruins only");
  auto review = load_with_ruins_material04(d, dev_assets, pins);
  if (!review) return review.error();
  // The pinned paths start with dev-assets/, so they are resolved from the folder above. A
  // trailing slash on dev_assets would make parent_path strip only the slash.
  const std::filesystem::path repo = dev_assets.parent_path();
  auto parent = pinned_json(repo, "dev-assets/reports/t-ruins-material-04.json", pins.ruins_stages.receipt_sha256[1]);
  if (!parent) return parent.error();
  std::uint8_t stage = 0;
  for (const SuccessorRow& row : successor_table(pins.ruins_stages)) {
    // Stopping here relies on ascending rows; material-05 has run by then.
    if (row.stage == 6 && !material06) break;
    auto receipt = pinned_json(repo, row_path("receipt", row.stage), row.receipt_sha256);
    if (!receipt) return receipt.error();
    auto scene = validate_ruins_successor(repo, row, *receipt, *parent, pins);
    if (!scene) return scene.error();
    review->terrain_scene = std::move(*scene);
    // Moved only after validation, which needs both receipts; material-06 is then compared with
    // material-05.
    parent = std::move(receipt);
    stage = row.stage;
  }
  spdlog::info("T Ruins material{:02}: reviewed successor only; static local trial, NO-SHIP, no runtime/art acceptance",
               stage);
  return review;
}

}  // namespace brindlemar::client::t_map_review
