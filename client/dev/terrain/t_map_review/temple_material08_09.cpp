/*
 * Admits Temple stages 08 and 09, each of which puts one group of floor faces on a new material
 * with three new images. A stage is checked against the pinned receipt below it, a face inventory,
 * a surface manifest and the finished model, so that the same change is confirmed from several
 * sides. Loading 09 first loads 08, which starts from the material-07 review, and each success
 * replaces the review's terrain scene. The validate functions run one stage's checks on a receipt
 * the caller already has, without loading the stages below.
 */
#include "client/dev/terrain/t_map_review/temple_material08_09.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <vector>

#include "client/dev/terrain/t_map_review/stage_check.hpp"
#include "client/dev/terrain/t_map_review/temple_material05_07.hpp"

namespace brindlemar::client::t_map_review {

namespace {

// The order is part of the contract: the position here is added to first_image to get a channel's
// image index, so for stage 8 base is 12, mr 13 and normal 14.
constexpr std::string_view kChannels[] = {"base", "mr", "normal"};
constexpr std::string_view kHandoff =
    "dev-assets/reports/blender-t-temple-floor73-proposal-sample-native-handoff-01.json";

struct Stage {
  int number;          // 8, 9
  // Goes into file names, receipt keys and messages, so one word selects the surface folder, the
  // inventory and the new image entries.
  std::string_view floor;  // "floor55", "floor73"
  std::string_view schema;
  // Sizes of inputs_sha256 below and here. Stage 8 adds 90 - 75 = 15 paths and stage 9 adds 136 -
  // 90 = 46.
  std::size_t base_inputs, inputs;
  std::string_view builder;
  // Complete for stage 8. Stage 9 lists six here, and check_handoff adds the paths named by the
  // handoff file before the comparison.
  std::vector<std::string_view> added;  // the fixed new inputs
  std::vector<std::string_view> proofs;
  std::string_view native_changed;
  // Follows the order of kBudgetKeys. It is checked twice, against the receipt's evidence and
  // against the model's own arrays.
  std::array<std::uint64_t, 4> budget;
  // Exact values expected in the receipt, not bounds. For stage 8 the limit is 20 * 1024 * 1024 =
  // 20971520 and the decoded size is 20 bytes below it.
  std::uint64_t decoded, limit;
  std::string_view counts_message, image_message;
  // Both the number of images inherited from below and the index of the first new one.
  std::uint64_t first_image;
  std::string_view previous_images;  // the previous receipt's new images
};

// The functions at the end pick entries by position, so stage 8 stays first. The budgets grow by
// one material and three images per stage.
const Stage kStages[] = {
    {8,
     "floor55",
     "BRINDLEMAR_T_TEMPLE_FLOOR55_MATERIAL08_V1",
     75,
     90,
     "tools/build_t_temple_floor55_material08",
     {"dev-assets/blender/t-temple-material-07.blend", "dev-assets/maps/grid01/t-temple-material-07.glb",
      "dev-assets/reports/t-temple-material-07.json",
      "dev-assets/reports/blender-t-temple-floor55-eligible-inventory-01.json",
      "dev-assets/staging/t-temple-floor55-surface-01/floor55-base.png",
      "dev-assets/staging/t-temple-floor55-surface-01/floor55-mr.png",
      "dev-assets/staging/t-temple-floor55-surface-01/floor55-normal.png",
      "dev-assets/staging/t-temple-floor55-surface-01/manifest.json",
      "dev-assets/staging/t-temple-floor55-surface-01/software-preview-frontal.png",
      "dev-assets/staging/t-temple-floor55-surface-01/software-preview-grazing.png",
      "docs/blender-t-temple-floor55-material08.md", "docs/blender-t-temple-floor55-proposal.md",
      "docs/blender-t-temple-floor55-surface01-brief.md", "tools/build_t_temple_floor55_material08",
      "tools/build_t_temple_floor55_surface01"},
     {"entire_actual07_BIN_prefix_exact", "all_indexed_position_normal_UV_tangent_attributes_exact",
      "old_seven_materials_twelve_image_texture_JSON_exact", "all_twelve_old_embedded_PNG_bytes_exact",
      "new_three_PNG_bytes_exact", "only_eligible_floor55_assignments_changed", "other07_assignments_exact",
      "old16MiB_contracts_unchanged"},
     "only85_native_floor55_assignments_changed",
     {3, 8, 15, 15},
     20971500,
     20971520,
     "Material08 changed the reviewed85-face split, geometry or stage-local20MiB budget",
     "Material08 changed an old07 image",
     12,
     "new_floor_images"},
    {9,
     "floor73",
     "BRINDLEMAR_T_TEMPLE_FLOOR73_MATERIAL09_V1",
     90,
     136,
     "tools/build_t_temple_floor73_material09",
     {"dev-assets/reports/blender-t-temple-floor73-proposal-sample-native-handoff-01.json",
      "dev-assets/reports/t-temple-material-08.json", "dev-assets/maps/grid01/t-temple-material-08.glb",
      "dev-assets/blender/t-temple-material-08.blend", "tools/build_t_temple_floor73_material09",
      "docs/blender-t-temple-floor73-material09.md"},
     {"entire_actual08_BIN_prefix_exact", "all_indexed_position_normal_UV_tangent_attributes_exact",
      "old_eight_materials_fifteen_image_texture_JSON_exact", "all_fifteen_old_embedded_PNG_bytes_exact",
      "new_three_PNG_bytes_exact", "only_eligible_floor73_assignments_changed", "other08_assignments_exact",
      "old20MiB_and16MiB_contracts_unchanged"},
     "only39_native_floor73_assignments_changed",
     {3, 9, 18, 18},
     25165800,
     25165824,
     "Material09 changed the reviewed39-face split, geometry or stage-local24MiB budget",
     "Material09 changed an old08 image",
     15,
     "new_floor55_images"},
};

// Table entries under tools/ go through script() to become the paths used as keys in the receipt;
// docs and assets are already complete.
std::string on_disk(std::string_view path) { return path.starts_with("tools/") ? script(path) : std::string(path); }

std::string stage_path(std::string_view kind, int n, std::string_view ext) {
  const std::string folder = kind == "maps" ? "maps/grid01" : std::string(kind);
  return fmt::format("dev-assets/{}/t-temple-material-{:02}{}", folder, n, ext);
}

// The handoff's members, proved against the stage's inputs; their paths join the new inputs.
Startup<void> check_handoff(const std::filesystem::path& repo, const Hashes& inputs, const PinTable& pins,
                            std::set<std::string>& added) {
  // Adds to the caller's set only after each member has passed, so a failed handoff leaves it
  // untouched.
  const TemplePins& pin = pins.temple_stages;
  auto handoff = pinned_json(repo, kHandoff, pin.floor73_handoff_sha256);
  if (!handoff) return handoff.error();
  const auto* files = member(*handoff, "files").as_array();
  if (!files) return StartupError("Missing published floor73 provenance members");
  if (files->size() != pin.handoff_members) return StartupError("Floor73 provenance member count differs");
  const StartupError changed("Material09 published floor73 provenance changed");
  // Kept apart from added so that a failed insert means a path repeated within the handoff, not
  // one that the fixed list also names.
  std::set<std::string> paths;
  for (const Value& file : *files) {
    auto path = json_str(file, "path");
    if (!path) return path.error();
    auto sha = json_str(file, "sha256");
    if (!sha) return sha.error();
    // A member must belong to owner T, keep its path as its destination, appear once, and have the
    // same hash in the stage's inputs.
    if (!string_is(member(file, "owner"), "T") || !string_is(member(file, "destination"), *path) ||
        !paths.insert(*path).second || !maps_to(inputs, *path, *sha))
      return changed;
    auto bytes = repo_file(repo, *path, *sha);
    if (!bytes) return bytes.error();
    // The size must be stored as an unsigned integer and equal the length repo_file reports; a
    // negative number, a fraction or a string fails.
    const Value& size = member(file, "bytes");
    if (size.kind() != Value::Kind::Unsigned || size.as_u64() != *bytes) return changed;
  }
  added.insert(paths.begin(), paths.end());
  // The six fixed paths leave 40 for the handoff to supply. The handoff file is itself one of the
  // six, so its own hash is tied to the pin here.
  if (added.size() != 46 || !maps_to(inputs, kHandoff, pin.floor73_handoff_sha256))
    return StartupError("Material09 must retain exactly46 new development provenance inputs");
  return {};
}

// Takes the receipt already parsed: load_stage reads it through its pin, and callers of the
// exported wrappers bring their own. The cheap identity and list checks come first, then evidence,
// inventory, images and the model.
Startup<std::string> validate(const Stage& s, const std::filesystem::path& repo, const Value& receipt,
                              const PinTable& pins) {
  const TemplePins& pin = pins.temple_stages;
  const int n = s.number;
  const std::string word = fmt::format("Material{:02}", n);
  const std::string base_path = stage_path("reports", n - 1, ".json");
  const std::string model = stage_path("maps", n, ".glb");
  const std::string blend = stage_path("blender", n, ".blend");
  const std::string surface = fmt::format("dev-assets/staging/t-temple-{}-surface-01/manifest.json", s.floor);
  const std::string inventory = fmt::format("dev-assets/reports/blender-t-temple-{}-eligible-inventory-01.json", s.floor);
  // receipt_sha256 starts at material-04, so for stage 8 index 3 is the material-07 receipt and
  // for stage 9 index 4 is material-08.
  const std::string_view base_sha = pin.receipt_sha256[static_cast<std::size_t>(n - 5)];
  // The pinned quads, triangles and area of the one face group this stage may reassign.
  const FaceScope& scope = n == 8 ? pin.floor55 : pin.floor73;

  if (!receipt.as_object() || !string_is(member(receipt, "schema"), s.schema) ||
      !string_is(member(receipt, "map"), "temple") ||
      !string_is(member(receipt, "stage"), fmt::format("material-{:02}", n)) ||
      !is_false(member(receipt, "runtime_registered")) || !is_false(member(receipt, "runtime_acceptance")) ||
      !is_false(member(receipt, "visual_acceptance")))
    return StartupError(fmt::format("Wrong material{:02} identity or promotion flags", n));
  auto baseline = pinned_json(repo, base_path, base_sha);
  if (!baseline) return baseline.error();
  auto inputs = json_hashes(receipt.find("inputs_sha256"));
  if (!inputs) return inputs.error();
  auto base_inputs = json_hashes(baseline->find("inputs_sha256"));
  if (!base_inputs) return base_inputs.error();
  auto outputs = json_hashes(receipt.find("outputs_sha256"));
  if (!outputs) return outputs.error();
  auto base_outputs = json_hashes(baseline->find("outputs_sha256"));
  if (!base_outputs) return base_outputs.error();

  // Must be complete before the chain check below, which compares it for equality with the paths
  // new in this receipt.
  std::set<std::string> added;
  for (std::string_view p : s.added) added.insert(on_disk(p));
  if (n == 9)
    if (auto r = check_handoff(repo, *inputs, pins, added); !r) return r.error();

  const StartupError chain(fmt::format("{} must extend the exact unchanged{:02} source and output chain", word, n - 1));
  // The receipt has to keep the lower stage's inputs and take its outputs as further inputs with
  // the same hashes, which is what links one stage to the next. Its own outputs are just the new
  // model and blend file.
  if (base_inputs->size() != s.base_inputs || inputs->size() != s.inputs || !holds(*inputs, *base_inputs) ||
      !holds(*inputs, *base_outputs) || added_paths(*inputs, *base_inputs) != added ||
      keys(*outputs) != path_set({model, blend}) ||
      !core::json::equal(member(receipt, "source_sha256"), member(*baseline, "source_sha256")) ||
      !digest_is(member(receipt, {"required_pins", fmt::format("baseline{:02}_receipt_sha256", n - 1)}), base_sha) ||
      !maps_to(*inputs, base_path, base_sha))
    return chain;
  auto builder = json_str(receipt, "builder_sha256");
  if (!builder) return builder.error();
  // For floor73 the manifest and inventory are not in the fixed list, so their presence is tested
  // before their hashes are compared with the required pins.
  if (!maps_to(*inputs, script(s.builder), *builder) || !inputs->contains(surface) || !inputs->contains(inventory) ||
      !string_is(member(receipt, {"required_pins", fmt::format("{}_surface_manifest_sha256", s.floor)}),
                 hash_of(*inputs, surface)) ||
      !string_is(member(receipt, {"required_pins", fmt::format("{}_inventory_sha256", s.floor)}),
                 hash_of(*inputs, inventory)))
    return chain;

  // Comes after the list checks and before any evidence is believed, since the evidence describes
  // these files.
  if (auto r = rehash(repo, *inputs, *outputs); !r) return r.error();

  const Value& evidence = member(receipt, "evidence");
  for (std::string_view flag : s.proofs)
    if (!is_true(member(evidence, flag))) return StartupError(fmt::format("{} preservation proof missing", word));

  const auto i64 = [](std::uint64_t v) { return static_cast<std::int64_t>(v); };
  // Assignments change by exactly the pinned scope while geometry and UVs change by zero. The area
  // is compared as an integer here.
  bool counts = integer_is(member(evidence, "changed_quads"), i64(scope.quads)) &&
                integer_is(member(evidence, "changed_material_assignment_triangles"), i64(scope.triangles)) &&
                integer_is(member(evidence, "changed_geometry_triangles"), 0) &&
                integer_is(member(evidence, "changed_area_m2"), static_cast<std::int64_t>(scope.area_m2)) &&
                integer_is(member(evidence, "UV_changes"), 0) &&
                integer_is(member(evidence, "total_triangles"), i64(pin.triangles));
  for (std::size_t i = 0; i < 4; ++i) counts = counts && integer_is(member(evidence, kBudgetKeys[i]), i64(s.budget[i]));
  counts = counts && integer_is(member(evidence, "decoded_images_plus_mips_bytes"), i64(s.decoded)) &&
           integer_is(member(evidence, "decoded_image_mip_limit_bytes"), i64(s.limit));
  const auto* roles = member(evidence, "material_triangle_counts").as_object();
  const RoleCounts& expected_roles = n == 8 ? pin.roles08 : pin.roles09;
  // Requires exactly six roles, so an extra one fails even when the six known counts are right.
  // The loop ends at the first mismatch.
  counts = counts && roles && roles->size() == 6;
  for (std::size_t i = 0; counts && i < 6; ++i)
    counts = integer_is(member(evidence, {"material_triangle_counts", kRoleKeys[i]}), i64(expected_roles[i]));
  if (!counts) return StartupError(std::string(s.counts_message));

  // The hash comes from the inputs, where it was already matched to the required pin.
  auto faces = pinned_json(repo, inventory, hash_of(*inputs, inventory));
  if (!faces) return faces.error();
  const auto* records = member(*faces, "exact_unchanged_face_inventory").as_array();
  if (!records) return StartupError(fmt::format("Missing {} face inventory", s.floor));
  // Rebuilds from the inventory what the receipt should say, in the inventory's order: three
  // fields per face for patch_faces, and the bare polygon indices for the native evidence. Other
  // inventory fields do not take part.
  core::json::Array triples, polygons;
  for (const Value& face : *records) {
    triples.push_back(core::json::Object{{"global_source_quad", member(face, "global_source_quad")},
                                         {"native_floor_polygon_index", member(face, "native_floor_polygon_index")},
                                         {"world_points", member(face, "world_points")}});
    polygons.push_back(member(face, "native_floor_polygon_index"));
  }
  // The receipt's faces, the native polygon list and the inventory's own totals must agree with
  // the pinned scope, so a different face set with the same count still fails.
  if (records->size() != scope.quads || !core::json::equal(member(receipt, "patch_faces"), Value(std::move(triples))) ||
      !core::json::equal(member(receipt, {"native_evidence", fmt::format("new_{}_polygons", s.floor)}),
                         Value(std::move(polygons))) ||
      !integer_is(member(*faces, "eligible_quads"), i64(scope.quads)) ||
      !integer_is(member(*faces, "eligible_triangles"), i64(scope.triangles)) ||
      !integer_is(member(*faces, "eligible_area_m2"), static_cast<std::int64_t>(scope.area_m2)))
    return StartupError(fmt::format("{} membership differs from the source-clear {} inventory", word, s.floor));

  const Value& native = member(receipt, "native_evidence");
  // Two flags are common to both stages, and the third names the number of faces this stage
  // reassigned.
  for (std::string_view flag : {std::string_view("native_all_vertices_normals_UV_connectivity_smoothing_exact"),
                                std::string_view("native_old_floor_shader_slots_and_other_objects_inherited_exact"),
                                s.native_changed})
    if (!is_true(member(native, flag))) return StartupError(fmt::format("{} native preservation proof missing", word));
  if (!integer_is(member(native, "normal_strength"), 1)) return StartupError(fmt::format("{} normal strength differs", word));

  // Starts from the images the stage below left unchanged and adds the three it brought in, which
  // gives the full list of images that must be untouched now.
  auto old_images = json_hashes(baseline->find("evidence") ? baseline->find("evidence")->find("unchanged_image_hashes")
                                                           : nullptr);
  if (!old_images) return old_images.error();
  for (std::size_t c = 0; c < 3; ++c) {
    auto sha = json_str(member(*baseline, {"evidence", s.previous_images, kChannels[c]}), "png_sha256");
    if (!sha) return sha.error();
    // Keys are image indices as text: for stage 8, 12 - 3 + c gives "9", "10" and "11". emplace
    // does not overwrite, so with nine older entries a clash would leave fewer than twelve and
    // fail the size test below.
    old_images->emplace(std::to_string(s.first_image - 3 + c), std::move(*sha));
  }
  auto unchanged = json_hashes(evidence.find("unchanged_image_hashes"));
  if (!unchanged) return unchanged.error();
  // The size test matters because two equal but incomplete maps would otherwise pass.
  if (old_images->size() != s.first_image || *old_images != *unchanged)
    return StartupError(fmt::format("{} changed an old{:02} image", word, n - 1));

  auto manifest = pinned_json(repo, surface, hash_of(*inputs, surface));
  if (!manifest) return manifest.error();
  const auto* images = member(*manifest, "images").as_array();
  if (!images) return StartupError(fmt::format("Missing {} surface images", s.floor));
  // Built once and shared by the three channels, so the message names the floor but not the
  // channel at fault.
  const StartupError binding(fmt::format("{} new {} channel binding differs", word, s.floor));
  for (std::size_t c = 0; c < 3; ++c) {
    // The floor name fills two places, as in t-temple-floor55-surface-01/floor55-base.png.
    const std::string path = fmt::format("dev-assets/staging/t-temple-{0}-surface-01/{0}-{1}.png", s.floor, kChannels[c]);
    const Value* record = nullptr;
    for (const Value& image : *images)
      if (string_is(member(image, "path"), path)) {
        // Stops at the first record with this path; later ones with the same path are not looked
        // at.
        record = &image;
        break;
      }
    if (!record) return StartupError(fmt::format("Missing {} channel", s.floor));
    const Value& entry = member(evidence, {fmt::format("new_{}_images", s.floor), kChannels[c]});
    const Value& png = member(entry, "png_sha256");
    // With a string hash, the inputs must list this path with the same value. Without one, the
    // path must be absent from the inputs, which cannot happen for floor55 because its three
    // images are required inputs.
    const bool listed = png.as_string() ? maps_to(*inputs, path, *png.as_string()) : !inputs->contains(path);
    // One image is described in four places: the receipt's evidence, the inputs, the surface
    // manifest and the native bindings. They must name the same PNG hash, and the decoded pixel
    // hash and image index must fit too.
    if (!integer_is(member(entry, "image_index"), i64(s.first_image + c)) || !listed ||
        !core::json::equal(png, member(*record, "sha256")) ||
        !core::json::equal(member(entry, "rgba_sha256"), member(*record, "decoded_RGBA_sha256")) ||
        !core::json::equal(member(native, {fmt::format("new_{}_image_bindings", s.floor), kChannels[c], "png_sha256"}),
                           png))
      return binding;
  }

  auto gltf = stage_model(repo, model, *outputs, pin.triangles);
  if (!gltf) return gltf.error();
  // Applies the limits already compared with the evidence to the model itself. The {} in the text
  // is left for array_budget.
  if (auto r = array_budget(*gltf, s.budget, word + " {} count differs"); !r) return r.error();
  return fmt::format("dev://maps/grid01/t-temple-material-{:02}.glb#Scene0", n);
}

// Works like a ladder: the lower stage must load before this stage's receipt is even opened, and
// the scene changes only after validation.
Startup<TMapReview> load_stage(const Stage& s, const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                               const PinTable& pins) {
  // Lives until the function returns, so it spans the lower stages as well as this one.
  const AdmissionReads reads;
  if (d.map != sim::MapId::VadarovoTemple) return StartupError(fmt::format("Material{:02} is Temple only", s.number));
  auto review = s.number == 8 ? load_with_material07(d, dev_assets, pins) : load_with_material08(d, dev_assets, pins);
  if (!review) return review.error();
  const std::filesystem::path repo = dev_assets.parent_path();
  // Index n - 4 is the stage's own receipt, 4 for stage 8 and 5 for stage 9.
  auto receipt = pinned_json(repo, stage_path("reports", s.number, ".json"),
                             pins.temple_stages.receipt_sha256[static_cast<std::size_t>(s.number - 4)]);
  if (!receipt) return receipt.error();
  auto scene = validate(s, repo, *receipt, pins);
  if (!scene) return scene.error();
  review->terrain_scene = std::move(*scene);
  if (s.number == 8)
    spdlog::info("T map material08: exact{} floor55 faces only, complete07 preserved; diagnostic only, NO-SHIP",
                 pins.temple_stages.floor55.quads);
  else
    spdlog::info("T map material09: exact{} floor73 faces only, complete08 preserved; diagnostic only, NO-SHIP",
                 pins.temple_stages.floor73.quads);
  return review;
}

}  // namespace

// Gives the scene address or the first error, and neither loads lower stages nor touches a review.
Startup<std::string> validate_material08(const std::filesystem::path& repo, const Value& receipt, const PinTable& pins) {
  return validate(kStages[0], repo, receipt, pins);
}
Startup<std::string> validate_material09(const std::filesystem::path& repo, const Value& receipt, const PinTable& pins) {
  return validate(kStages[1], repo, receipt, pins);
}
Startup<TMapReview> load_with_material08(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                         const PinTable& pins) {
  return load_stage(kStages[0], d, dev_assets, pins);
}
// Top of the chain in this file: one call runs the checks for 08 and the stages beneath it before
// those for 09.
Startup<TMapReview> load_with_material09(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                         const PinTable& pins) {
  return load_stage(kStages[1], d, dev_assets, pins);
}

}  // namespace brindlemar::client::t_map_review
