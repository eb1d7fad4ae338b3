/*
 * Admits the 03 and 04 material stages of the Ruins terrain by checking each stage's JSON receipt
 * against pinned digests, its parent stage, its listed files and its glTF model. Each loader first
 * gets a TMapReview from the stage before it, reads its own receipt under a pin and hands it to a
 * validator, whose scene path then overwrites terrain_scene. The stages chain: loading 04 runs all
 * of 03, which starts from load_with_material. The first failed check returns a StartupError, so
 * the caller never receives a partly checked review.
 */
#include "client/dev/terrain/t_map_review/ruins_material03_04.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/dev/terrain/t_map_review/admission.hpp"
#include "client/dev/terrain/t_map_review/stage_check.hpp"

namespace brindlemar::client::t_map_review {

namespace {

// These paths are relative to the folder that holds dev-assets. They also serve as keys in the
// receipts' hash maps, so the spelling here must match the JSON exactly.
constexpr std::string_view kReceipt02 = "dev-assets/reports/t-ruins-material-02.json";
constexpr std::string_view kReceipt03 = "dev-assets/reports/t-ruins-material-03.json";
constexpr std::string_view kReceipt04 = "dev-assets/reports/t-ruins-material-04.json";
constexpr std::string_view kModel03 = "dev-assets/maps/grid02/t-ruins-material-03.glb";
constexpr std::string_view kBlend03 = "dev-assets/blender/t-ruins-material-03.blend";
constexpr std::string_view kModel04 = "dev-assets/maps/grid02/t-ruins-material-04.glb";
constexpr std::string_view kBlend04 = "dev-assets/blender/t-ruins-material-04.blend";
constexpr std::string_view kPack = "dev-assets/staging/t-ruins-wall15-open-source-01/manifest.json";
constexpr std::string_view kReview = "dev-assets/reports/t-ruins-open-source-material04-native-01/review.json";
constexpr std::string_view kRootReview = "dev-assets/reports/t-ruins-open-source-material04-native-01/root-review.json";
// Expected lengths of the four glTF arrays named by kBudgetKeys, in the same order. Both stages
// are held to these numbers.
constexpr std::array<std::uint64_t, 4> kBudget{3, 7, 12, 12};
// Twelve 512x512 RGBA images with full mip chains: one chain has 349525 texels, or 1398100 bytes,
// and twelve of them make 16777200, just 16 bytes under 16 MiB.
constexpr std::uint64_t kDecoded = 16777200;
constexpr std::string_view kWall15Material = "MAT_T_ruins_material-03_Role_wall15";

// Ties one wall15 texture role to its colour space, its image index and the key path of its slot
// in a glTF material. slot does not own its strings; their storage lasts because the table below
// is initialised in place.
struct Channel {
  std::string_view name, color_space;
  std::uint64_t image;
  std::initializer_list<std::string_view> slot;
};
// Indices 9 to 11 are the last three of the twelve images; the first nine, 0 to 8, belong to the
// earlier materials and must stay unchanged.
const Channel kChannels[] = {{"base", "sRGB", 9, {"pbrMetallicRoughness", "baseColorTexture", "index"}},
                             {"mr", "Non-Color", 10, {"pbrMetallicRoughness", "metallicRoughnessTexture", "index"}},
                             {"normal", "Non-Color", 11, {"normalTexture", "index"}}};

// The exact paths stage 03 adds to the inputs of stage 02. There are 20, which with the 26
// inherited ones gives the 46 that the validator demands, so a change here must go with a change
// to that count.
std::set<std::string> added03() {
  return {"dev-assets/staging/t-ruins-wall15-surface-02/ruins-wall15-base.png",
          "dev-assets/staging/t-ruins-wall15-surface-02/ruins-wall15-mr.png",
          "dev-assets/staging/t-ruins-wall15-surface-02/ruins-wall15-normal.png",
          script("tools/build_t_ruins_wall15_surface01"),
          "dev-assets/staging/t-ruins-wall15-surface-01/manifest.json",
          "dev-assets/reports/blender-t-ruins-wall15-surface01-root-review.json",
          "docs/blender-t-ruins-wall15-surface02-brief.md",
          "dev-assets/reports/blender-t-ruins-wall15-proposal-handoff-01.json",
          "dev-assets/reports/t-ruins-next-surface-proposal-01/inventory.json",
          "docs/blender-t-ruins-wall15-surface01-brief.md",
          std::string(kReceipt02),
          "dev-assets/maps/grid02/t-ruins-material-02.glb",
          "dev-assets/blender/t-ruins-material-02.blend",
          "dev-assets/staging/t-ruins-wall15-surface-02/manifest.json",
          "dev-assets/reports/blender-t-ruins-wall15-surface02-native-01/review.json",
          "dev-assets/reports/blender-t-ruins-wall15-surface02-native-01/root-review.json",
          "docs/blender-t-ruins-wall15-material03.md",
          script("tools/build_t_ruins_wall15_material03"),
          script("tools/build_t_temple_floor53_material_candidate"),
          script("tools/build_t_ruins_wall15_surface02")};
}

// The complete input list of stage 04, not an addition to the 03 list: 25 paths written out plus 8
// built below make the 33 that the validator expects.
std::set<std::string> inputs04() {
  std::set<std::string> out{std::string(kReceipt03),
                            std::string(kModel03),
                            std::string(kBlend03),
                            std::string(kPack),
                            "dev-assets/reports/blender-t-ruins-open-source-wall15-check-01.json",
                            "dev-assets/reports/t-ruins-wall15-open-source-native-01/review.json",
                            "dev-assets/reports/t-ruins-wall15-open-source-native-01/native-reopen-check-02.json",
                            "dev-assets/reports/t-ruins-wall15-open-source-native-01/root-review.json",
                            "dev-assets/reports/t-ruins-wall15-open-source-native-01/independent-review.json",
                            "dev-assets/staging/open-source/polyhaven/castle_wall_slates/castle_wall_slates_diff_1k.png",
                            "dev-assets/staging/open-source/polyhaven/castle_wall_slates/castle_wall_slates_nor_gl_1k.png",
                            "dev-assets/staging/open-source/polyhaven/castle_wall_slates/castle_wall_slates_arm_1k.png",
                            "dev-assets/staging/open-source/polyhaven/castle_wall_slates/SOURCE.txt",
                            "dev-assets/staging/open-source/polyhaven/castle_wall_slates/polyhaven-info.json",
                            script("tools/pack_t_ruins_open_source_wall15"),
                            "docs/blender-t-ruins-open-source-wall15-01-brief.md",
                            "docs/blender-a-look-and-feel.md",
                            "docs/blender-t-ruins-wall15-proposal.md",
                            "docs/blender-t-ruins-wall15-surface02-brief.md",
                            "dev-assets/staging/t-ruins-wall15-open-source-01/T_Ruins_OS_Wall15_BaseColor.png",
                            "dev-assets/staging/t-ruins-wall15-open-source-01/T_Ruins_OS_Wall15_ORM.png",
                            "dev-assets/staging/t-ruins-wall15-open-source-01/T_Ruins_OS_Wall15_Normal.png",
                            "dev-assets/blender/t-ruins-wall15-open-source-coupons-01.blend",
                            "docs/blender-t-ruins-open-source-material04.md",
                            script("tools/build_t_ruins_open_source_material04")};
  // Two sizes, two views and two sources give 8 render names, such as surface02-1x1-frontal.png.
  for (std::string_view size : {"1x1", "2x2"})
    for (std::string_view view : {"frontal", "grazing"})
      for (std::string_view source : {"surface02", "castle-slates01"})
        out.insert(fmt::format("dev-assets/reports/t-ruins-wall15-open-source-native-01/{}-{}-{}.png", source, size, view));
  return out;
}

// All three flags have to read false, so a receipt that claims runtime registration or any
// acceptance is refused as a development stage.
bool flags_false(const Value& r) {
  return is_false(member(r, "runtime_registered")) && is_false(member(r, "runtime_acceptance")) &&
         is_false(member(r, "visual_acceptance"));
}

// Stops at the first name that is not true. The names are evidence keys written by the build, so
// they must match the receipt letter for letter.
bool all_true(const Value& object, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names)
    if (!is_true(member(object, n))) return false;
  return true;
}

// Accepts only a value parsed as unsigned that also fits a signed 64-bit integer; a number of
// another kind fails even if it compares equal.
bool non_negative(const Value& v, std::uint64_t expected) {
  return v.kind() == Value::Kind::Unsigned && v.as_i64() && v.as_u64() == expected;
}

// The glTF arrays and the receipt's own counts of them both at the budget.
Startup<void> counted_budget(const Value& gltf, const Value& evidence, std::string_view message) {
  // Checking both sides catches a model that drifted from its receipt as well as a receipt that
  // misstates its model. The message is a runtime format string and needs one placeholder, which
  // receives the failing key.
  for (std::size_t i = 0; i < 4; ++i) {
    const auto* array = member(gltf, kBudgetKeys[i]).as_array();
    if (!array || array->size() != kBudget[i] || !non_negative(member(evidence, kBudgetKeys[i]), kBudget[i]))
      return StartupError(fmt::format(fmt::runtime(message), kBudgetKeys[i]));
  }
  return {};
}

// Checks the stage 03 receipt in order: identity, link to stage 02, file hashes, evidence claims,
// face counts, and last the model itself. Returns the scene path to load. The caller has already
// read the receipt under its own pin.
Startup<std::string> validate_ruins_material03(const std::filesystem::path& repo, const Value& receipt,
                                               const PinTable& pins) {
  const RuinsPins& pin = pins.ruins_stages;
  if (!string_is(member(receipt, "schema"), "BRINDLEMAR_T_RUINS_WALL15_MATERIAL03_V1") ||
      !string_is(member(receipt, "map"), "ruins") || !string_is(member(receipt, "stage"), "material-03") ||
      !flags_false(receipt))
    return StartupError("Wrong Ruins material03 identity or promotion flags");
  // The digest comes from the pin table and not from the receipt under test, so the receipt cannot
  // choose its own parent.
  auto baseline = pinned_json(repo, kReceipt02, pins.ruins.material02_sha256);
  if (!baseline) return baseline.error();
  auto inputs = json_hashes(receipt.find("inputs_sha256"));
  if (!inputs) return inputs.error();
  auto base_inputs = json_hashes(baseline->find("inputs_sha256"));
  if (!base_inputs) return base_inputs.error();
  auto outputs = json_hashes(receipt.find("outputs_sha256"));
  if (!outputs) return outputs.error();

  // Built once because both the path checks and the builder check below return it.
  const StartupError chain("Ruins material03 must extend the exact unchanged02 chain");
  // Stage 03 may only add to stage 02: every old input keeps its hash, the new paths are exactly
  // added03(), and the outputs are one model and one blend file. The counts 26 and 46 also fail if
  // the 02 baseline itself has another size.
  if (base_inputs->size() != 26 || inputs->size() != 46 || !holds(*inputs, *base_inputs) ||
      added_paths(*inputs, *base_inputs) != added03() || keys(*outputs) != path_set({kModel03, kBlend03}) ||
      !core::json::equal(member(receipt, "source_sha256"), member(*baseline, "source_sha256")) ||
      !string_is(member(receipt, {"required_pins", "baseline02_receipt_sha256"}), pins.ruins.material02_sha256) ||
      !maps_to(*inputs, kReceipt02, pins.ruins.material02_sha256))
    return chain;
  // The builder digest is stated twice in the receipt, here and as the input hash of the build
  // script, and the two have to agree.
  auto builder = json_str(receipt, "builder_sha256");
  if (!builder) return builder.error();
  if (!maps_to(*inputs, script("tools/build_t_ruins_wall15_material03"), *builder)) return chain;
  // Runs once the path sets are known to be right, so the file check covers just the 46 expected
  // inputs and the two outputs.
  if (auto r = rehash(repo, *inputs, *outputs); !r) return r.error();
  auto base_outputs = json_hashes(baseline->find("outputs_sha256"));
  if (!base_outputs) return base_outputs.error();
  // What stage 02 produced must appear among the inputs of 03 with the same hashes, which proves
  // that 03 was built from those very files.
  if (!holds(*inputs, *base_outputs)) return StartupError("Ruins material03 actual02 assets differ");

  // Each named pin must repeat the hash listed for its path in the inputs. All three paths are in
  // added03(), so the set check above guarantees that they are present.
  const Value& required = member(receipt, "required_pins");
  for (const auto& [key, path] : {std::pair<std::string_view, std::string_view>{"wall15_surface02_manifest_sha256",
                                                                                "dev-assets/staging/t-ruins-wall15-surface-02/manifest.json"},
                                  {"wall15_inventory_sha256", "dev-assets/reports/t-ruins-next-surface-proposal-01/inventory.json"},
                                  {"native_coupon_receipt_sha256",
                                   "dev-assets/reports/blender-t-ruins-wall15-surface02-native-01/review.json"}})
    if (!string_is(member(required, key), hash_of(*inputs, path))) return StartupError("Ruins material03 required pin differs");

  const Value& evidence = member(receipt, "evidence");
  // These are the receipt's own claims that the older data was preserved; the counts and the model
  // are compared separately below.
  if (!all_true(evidence, {"entire_actual02_BIN_prefix_exact", "old_six_materials_nine_images_texture_JSON_and_bytes_exact",
                           "all_indexed_position_normal_UV_tangent_Float32_attributes_exact",
                           "all_other_material_assignments_exact", "new_wall15_assignments_only",
                           "existing_2m_UV_tangent_basis_verified"}))
    return StartupError("Ruins material03 lossless proof missing");

  const auto i64 = [](std::uint64_t v) { return static_cast<std::int64_t>(v); };
  const auto* faces = member(receipt, "patch_faces").as_array();
  const auto* polygons = member(receipt, {"native_evidence", "native_wall_polygons"}).as_array();
  // The changed quads, triangles and area must equal the pinned wall15 values, while zero UV
  // changes and the pinned triangle total show that only the material assignment moved.
  bool counts = integer_is(member(evidence, "changed_quads"), i64(pin.wall15.quads)) &&
                integer_is(member(evidence, "changed_triangles"), i64(pin.wall15.triangles)) &&
                number_is(member(evidence, "changed_area_m2"), pin.wall15.area_m2) &&
                integer_is(member(evidence, "UV_changes"), 0) &&
                integer_is(member(evidence, "total_triangles"), i64(pin.triangles)) &&
                integer_is(member(evidence, "decoded_images_plus_mips_bytes"), i64(kDecoded));
  const auto* roles = member(evidence, "material_triangle_counts").as_object();
  // The size test refuses a seventh role, and the loop then compares the six expected ones, ending
  // at the first mismatch. The null test on roles has to come before its size is read.
  counts = counts && roles && roles->size() == 6;
  for (std::size_t i = 0; counts && i < 6; ++i)
    counts = integer_is(member(evidence, {"material_triangle_counts", kRoleKeys[i]}), i64(pin.roles03[i]));
  // The face list and the native polygon list each need one entry per changed quad, so both agree
  // with the changed_quads figure above.
  counts = counts && faces && faces->size() == pin.wall15.quads && polygons && polygons->size() == pin.wall15.quads &&
           all_true(member(receipt, "native_evidence"),
                    {"native_noninventory_vertices_UV_materials_exact", "new_native_shader_matches_lossless_GLB_roles"});
  if (!counts) return StartupError("Ruins material03 changed the reviewed face scope, preservation or16MiB budget");

  // The model is opened last, after its receipt has passed, and is held to the output hashes and
  // the pinned triangle total.
  auto gltf = stage_model(repo, std::string(kModel03), *outputs, pin.triangles);
  if (!gltf) return gltf.error();
  if (auto r = counted_budget(*gltf, evidence, "Ruins material03 {} count differs"); !r) return r.error();
  return std::string("dev://maps/grid02/t-ruins-material-03.glb#Scene0");
}

}  // namespace

// Follows the order of the 03 validator, but also compares the new images across pack, receipt and
// native evidence, and requires two pinned reviews. It checks 04 against the 03 receipt only, and
// relies on its loader to have admitted 03 first.
Startup<std::string> validate_ruins_material04(const std::filesystem::path& repo, const Value& receipt,
                                               const PinTable& pins) {
  const RuinsPins& pin = pins.ruins_stages;
  if (!string_is(member(receipt, "schema"), "BRINDLEMAR_T_RUINS_OPEN_SOURCE_MATERIAL04_V1") ||
      !string_is(member(receipt, "map"), "ruins") || !string_is(member(receipt, "stage"), "material-04") ||
      !string_is(member(receipt, "scene_name"), "Brindlemar T Ruins material-04") || !flags_false(receipt))
    return StartupError("Wrong Ruins04 context/promotion flags");
  // Slot 0 of receipt_sha256 pins the 03 receipt and slot 1 the 04 receipt; swapping them would
  // break both loaders.
  auto baseline = pinned_json(repo, kReceipt03, pin.receipt_sha256[0]);
  if (!baseline) return baseline.error();
  auto inputs = json_hashes(receipt.find("inputs_sha256"));
  if (!inputs) return inputs.error();
  auto outputs = json_hashes(receipt.find("outputs_sha256"));
  if (!outputs) return outputs.error();

  const StartupError retain("Ruins04 must retain exact03 assets and its reviewed33 development pins");
  // Unlike 03, the input set must equal a fixed list, not extend the parent's. Equal patch_faces
  // means that 04 covers the same faces that were counted for 03, in the same JSON form.
  if (inputs->size() != 33 || keys(*inputs) != inputs04() || keys(*outputs) != path_set({kModel04, kBlend04}) ||
      !digest_is(member(receipt, "parent_receipt_sha256"), pin.receipt_sha256[0]) ||
      !maps_to(*inputs, kReceipt03, pin.receipt_sha256[0]) ||
      !core::json::equal(member(receipt, "source_sha256"), member(*baseline, "source_sha256")) ||
      !core::json::equal(member(receipt, "patch_faces"), member(*baseline, "patch_faces")))
    return retain;
  auto builder = json_str(receipt, "builder_sha256");
  if (!builder) return builder.error();
  if (!maps_to(*inputs, script("tools/build_t_ruins_open_source_material04"), *builder)) return retain;
  auto base_outputs = json_hashes(baseline->find("outputs_sha256"));
  if (!base_outputs) return base_outputs.error();
  // The model and blend file that 03 produced must be inputs here with unchanged hashes.
  if (!holds(*inputs, *base_outputs)) return retain;
  if (auto r = rehash(repo, *inputs, *outputs); !r) return r.error();

  const Value& evidence = member(receipt, "evidence");
  const Value& native = member(receipt, "native_evidence");
  // The GLB side and the native side carry separate proofs, and both are needed: one speaks for
  // the exported data, the other for the source scene.
  if (!all_true(evidence, {"entire_actual03_BIN_prefix_exact", "all_geometry_indices_UV_normals_tangents_exact",
                           "all_7_materials_12_textures_samplers_exact", "unchanged_first_9_PNG_payloads_exact",
                           "exact_new_wall15_triplet_only", "only3appended_bufferViews"}))
    return StartupError("Ruins04 exact preservation proof missing");
  if (!all_true(native, {"parent_scene_unmodified", "all_native_geometry_UV_smoothing_assignments_exact",
                         "all_native_old_shader_defaults_links_exact_except3wall15image_handles"}))
    return StartupError("Ruins04 native preservation proof missing");

  const auto i64 = [](std::uint64_t v) { return static_cast<std::int64_t>(v); };
  const Value& membership = member(evidence, "existing_membership");
  // Equal counts and area could still describe a different selection of quads, so the digest of
  // the sorted quad ids pins the membership itself.
  if (!integer_is(member(membership, "quads"), i64(pin.wall15.quads)) ||
      !integer_is(member(membership, "triangles"), i64(pin.wall15.triangles)) ||
      !number_is(member(membership, "area_m2"), pin.wall15.area_m2) ||
      !string_is(member(membership, "sorted_source_quad_ids_sha256"), pin.sorted_source_quad_ids_sha256) ||
      !integer_is(member(evidence, "total_triangles"), i64(pin.triangles)) ||
      !integer_is(member(evidence, "decoded_images_plus_mips_bytes"), i64(kDecoded)) ||
      !integer_is(member(native, "wall15polygons"), i64(pin.wall15.quads)) ||
      !string_is(member(native, "GLB_material6_name_preserved_from03"), kWall15Material))
    return StartupError("Ruins04 altered the reviewed face membership, geometry or16MiB budget");

  // The pack has no entry of its own in the pin table; its digest comes from the receipt's inputs,
  // which the loader's pin on the receipt covers.
  auto pack = pinned_json(repo, kPack, hash_of(*inputs, kPack));
  if (!pack) return pack.error();
  if (!string_is(member(*pack, "schema"), "brindlemar.t-ruins-wall15-open-source.v1") ||
      !string_is(member(*pack, "map"), "ruins") || !integer_is(member(*pack, "source_id"), 15) ||
      !is_false(member(*pack, "albedo_derived_normal_or_AO")))
    return StartupError("Ruins04 source pack differs");
  const auto* active = member(evidence, "active_images").as_array();
  if (!active) return StartupError("Missing Ruins04 active image proof");
  // The channel loop indexes this array up to 11, so the length must be settled first.
  if (active->size() != 12) return StartupError("Ruins04 active image count");
  // Follows each texture through three records: the pack manifest, the receipt's active image list
  // and the native image evidence. For mr, the pack's sha256 has to equal the PNG digest of active
  // image 10 and the packed PNG digest of the native mr image.
  for (const Channel& c : kChannels) {
    const Value& image = member(*pack, {"images", c.name});
    const Value& entry = (*active)[c.image];
    const Value& native_image = member(native, {"new_native_images", c.name});
    // The order matters within this condition: the test that sha256 is a string guards the two
    // dereferences after it.
    if (!non_negative(member(image, "width"), 512) || !non_negative(member(image, "height"), 512) ||
        !string_is(member(image, "color_space"), c.color_space) || !non_negative(member(entry, "image"), c.image) ||
        !member(image, "sha256").as_string() || !string_is(member(entry, "png_sha256"), *member(image, "sha256").as_string()) ||
        !string_is(member(native_image, "packed_PNG_sha256"), *member(image, "sha256").as_string()) ||
        !string_is(member(native_image, "color_space"), c.color_space))
      return StartupError("Ruins04 exact512RGBA source/native image role differs");
  }

  // The review names the digests of the 04 receipt, model and blend file it looked at, so a review
  // of an earlier build cannot be used for this one.
  auto review = pinned_json(repo, kReview, pin.native_review_sha256);
  if (!review) return review.error();
  if (!all_true(*review, {"PASS", "fresh_native_reopen_PASS", "all1128_assignments_exact"}) ||
      !integer_is(member(*review, "sampled_native_rays"), i64(pin.native_rays)) ||
      !member(*review, "renders").as_array() || member(*review, "renders").as_array()->size() != pin.native_renders ||
      !string_is(member(*review, {"inputs_sha256", kReceipt04}), pin.receipt_sha256[1]) ||
      !string_is(member(*review, {"inputs_sha256", kModel04}), hash_of(*outputs, kModel04)) ||
      !string_is(member(*review, {"inputs_sha256", kBlend04}), hash_of(*outputs, kBlend04)))
    return StartupError("Ruins04 actual matched native trial evidence differs");
  // The verdict has to quote the digest of the review above, which ties the decision to that
  // evidence. The accepted wording covers a bounded trial only.
  auto root = pinned_json(repo, kRootReview, pin.native_root_review_sha256);
  if (!root) return root.error();
  if (!string_is(member(*root, "appearance_verdict"), "ACCEPTED_FOR_BOUNDED_ACTUAL_RUNTIME_TRIAL") ||
      !string_is(member(*root, "review_sha256"), pin.native_review_sha256))
    return StartupError("Ruins04 needs the matching bounded native appearance decision");

  auto gltf = stage_model(repo, std::string(kModel04), *outputs, pin.triangles);
  if (!gltf) return gltf.error();
  if (auto r = counted_budget(*gltf, evidence, "Ruins04 {} budget changed"); !r) return r.error();
  const auto* materials = member(*gltf, "materials").as_array();
  // Index 6 is the seventh material. Its name still says material-03 because stage 04 keeps the
  // parent's name and changes only the images.
  const Value& wall15 = (*materials)[6];
  bool roles = string_is(member(wall15, "name"), kWall15Material);
  for (const Channel& c : kChannels) {
    // Two steps are checked: the material slot must point to texture 9, 10 or 11, and that
    // texture's source must be the image with the same number. Either link alone could lead to an
    // old image.
    const Value& slot = member(wall15, c.slot);
    roles = roles && slot.is_integer() && slot.as_i64() == std::optional(static_cast<std::int64_t>(c.image)) &&
            non_negative(member((*member(*gltf, "textures").as_array())[c.image], "source"), c.image);
  }
  if (!roles) return StartupError("Ruins04 original material6/texture roles changed");
  return std::string("dev://maps/grid02/t-ruins-material-04.glb#Scene0");
}

// Runs the earlier material admission first and keeps everything in its TMapReview except
// terrain_scene, so grid, map and source scene come from there.
Startup<TMapReview> load_with_ruins_material03(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                               const PinTable& pins) {
  // Stays in scope until the function returns, so it spans every read below. When called from the
  // 04 loader, it is nested inside that loader's own instance.
  const AdmissionReads reads;
  if (d.map != sim::MapId::RorivuzeziRuins) return StartupError("Ruins material03 is Ruins only");
  auto review = load_with_material(d, dev_assets, true, pins);
  if (!review) return review.error();
  // The constants above already begin with dev-assets, so the root is one level up. dev_assets
  // must not end in a separator, or parent_path() would only strip that.
  const std::filesystem::path repo = dev_assets.parent_path();
  auto receipt = pinned_json(repo, kReceipt03, pins.ruins_stages.receipt_sha256[0]);
  if (!receipt) return receipt.error();
  auto scene = validate_ruins_material03(repo, *receipt, pins);
  if (!scene) return scene.error();
  // Reached only after every check has passed; until then the review still names the scene of the
  // earlier stage.
  review->terrain_scene = std::move(*scene);
  spdlog::info("T Ruins material03: exact{} lower wall15 faces validated; diagnostic only, NO-SHIP",
               pins.ruins_stages.wall15.quads);
  return review;
}

// Loads 03 in full before looking at 04, so a failure anywhere in the parent chain also refuses
// 04. On success the scene path set by 03 is overwritten with the 04 path, and replaced is left as
// the earlier stage set it.
Startup<TMapReview> load_with_ruins_material04(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                               const PinTable& pins) {
  const AdmissionReads reads;
  if (d.map != sim::MapId::RorivuzeziRuins) return StartupError("Ruins material04 is Ruins only");
  auto review = load_with_ruins_material03(d, dev_assets, pins);
  if (!review) return review.error();
  const std::filesystem::path repo = dev_assets.parent_path();
  // Read only after 03 has been admitted, so when both stages are broken, the error reported is
  // the one from 03.
  auto receipt = pinned_json(repo, kReceipt04, pins.ruins_stages.receipt_sha256[1]);
  if (!receipt) return receipt.error();
  auto scene = validate_ruins_material04(repo, *receipt, pins);
  if (!scene) return scene.error();
  review->terrain_scene = std::move(*scene);
  spdlog::info("T Ruins material04: reviewed open-source wall15 triplet only; complete03 retained; local trial, NO-SHIP");
  return review;
}

}  // namespace brindlemar::client::t_map_review
