/*
 * Builds the ruins material stages 03 to 06 from a material-02 base, writing each stage's model,
 * receipt and reports and recording digests and counts in the pin table. A single StageModel is
 * changed in place from stage to stage, so they must run in order. Within a stage, a file is
 * written before any other file cites its digest: inputs, then outputs, then the receipt, then the
 * reviews naming that receipt. Stages 03 and 04 are made in add_ruins_stages, which then hands
 * model and receipt to add_successors for 05 and 06.
 */
#include <algorithm>
#include <list>

#include "client/dev/terrain/t_map_review/checks.hpp"
#include "client/dev/terrain/t_map_review/stage_check.hpp"
#include "tools/gen_t_candidates/stages.hpp"

namespace brindlemar::gen_t_candidates {

namespace tr = client::t_map_review;
using core::json::Array;
using core::json::Object;
using core::json::Value;
using gen_art::Mesh;

namespace {

// In the order of surface_triplet's result, so one index serves both. The names also end up in
// file names and as JSON keys.
constexpr const char* kChannels[] = {"base", "mr", "normal"};
// Parallel to kChannels: only the base image holds colour, the other two hold data that must not
// be colour-converted.
constexpr const char* kSpaces[] = {"sRGB", "Non-Color", "Non-Color"};

// Gathers the path-to-digest map that a receipt lists as its inputs. Each method leaves the file
// in the writer and its digest in map, so a path cannot be listed without a digest.
struct Inputs {
  Writer& w;
  tr::Hashes map;
  void add(const std::string& path, Blob content) { map[path] = w.repo(path, std::move(content)); }
  // For files written earlier, by this stage or a previous one; the digest is looked up rather
  // than the content written again.
  void existing(const std::string& path) { map[path] = w.sha(path); }
  void script(std::string_view name) {
    const std::string path = tr::script(name);
    if (!w.has(path)) w.repo(path, script_stand_in(name, "a step of the candidate material pipeline"));
    existing(path);
  }
  void doc(const std::string& path) { add(path, doc_stand_in(path)); }
};

Value flags(std::initializer_list<const char*> names) {
  Object o;
  for (const char* n : names) o.set(n, true);
  return o;
}

// The number is padded to two digits, so n = 3 gives t-ruins-material-03.glb. Callers look the
// digests up by these exact paths, so a change to either format must be made there too.
tr::Hashes write_outputs(Writer& w, int n, const StageModel& model) {
  const std::string glb = fmt::format("dev-assets/maps/grid02/t-ruins-material-{:02}.glb", n);
  const std::string blend = fmt::format("dev-assets/blender/t-ruins-material-{:02}.blend", n);
  tr::Hashes out;
  out[glb] = w.repo(glb, stage_glb(model, fmt::format("t-ruins-material-{:02}", n)));
  out[blend] = w.repo(blend, bytes(fmt::format("stand-in scene file of t-ruins-material-{:02}; the review only digests it\n", n)));
  return out;
}

// Writes three consecutive image slots starting at first, replacing those that exist and appending
// the rest. With 9 images and first = 9 it appends 9, 10 and 11; a second call with 9 then
// overwrites them. A first beyond the end would put the images at lower indices than the materials
// expect.
void set_images(StageModel& model, std::size_t first, const std::string& name, const std::array<Surface, 3>& s) {
  for (std::size_t c = 0; c < 3; ++c) {
    std::pair<std::string, Blob> image{name + "_" + kChannels[c], s[c].png};
    if (first + c < model.images.size()) model.images[first + c] = std::move(image);
    else model.images.push_back(std::move(image));
  }
}

// Meshes are fixed at 3, one per group however many primitives it has. Textures equal images
// because stage_glb makes one texture for each image.
Value budget_counts(Value e, const StageModel& m) {
  e["meshes"] = 3;
  e["materials"] = m.materials.size();
  e["images"] = m.images.size();
  e["textures"] = m.images.size();
  return e;
}


// The successors: material-05 moves the upper wall8 faces to a material of their own, material-06
// gives that material three new images.
void add_successors(Writer& w, StageModel& model, const Value& r04) {
  std::list<Value> stored;  // receipts stay put as the next stage's parent
  tr::RuinsPins& pin = w.table().ruins_stages;
  // Picked from the wall primitive as material-03 left it, so the wall15 faces are no longer among
  // the candidates and the face numbers count only what remains.
  const std::vector<Face> wall8 = pick_faces(model.groups[1][0].mesh, 8, {30.0f, 30.0f}, 0);
  // Read before the push, so it is the index the new material is about to get: 7, after the six of
  // material-02 and wall15's.
  const int material = static_cast<int>(model.materials.size());
  // Textures 9 to 11 are the wall15 images. In material-05 both materials sample them; material-06
  // repoints this one.
  model.materials.push_back({.name = "MAT_T_ruins_material-05_Role_wall8",
                             .roughness = 1.0f,
                             .base_texture = 9,
                             .metallic_roughness_texture = 10,
                             .normal_texture = 11});
  move_faces(model, 1, 0, indices_of(wall8), material);
  // move_faces appends the new primitive, so back() is wall8. The reference has to be taken after
  // that call, since the append may move the vector's elements.
  const Mesh& moved = model.groups[1].back().mesh;
  pin.wall8 = {wall8.size(), wall8.size() * 2, area_of(wall8)};
  pin.copied_vertex_records = moved.positions.size();
  // Bytes per vertex: 12 for the position, 12 for the normal and 8 for the UV, so 100 copied
  // vertices make 3200 bytes.
  pin.copied_attribute_bytes = moved.positions.size() * (12 + 12 + 8);
  pin.wall8_triangles_after = moved.indices.size() / 3;
  pin.wall15_triangles_unchanged = pin.wall15.triangles;
  pin.wall8_quads = wall8.size();
  pin.wall8_area_m2 = area_of(wall8);
  pin.wall8_material = static_cast<std::uint64_t>(material);
  pin.wall8_images = {12, 13, 14};
  const Value* parent = &r04;
  // The caller must already have pinned material-04's receipt in slot 1, because material-05 names
  // it as its parent.
  std::string parent_sha(pin.receipt_sha256[1]);
  for (int n : {5, 6}) {
    // Pin arrays for the successors hold two entries: 0 for material-05, 1 for material-06.
    const std::size_t k = static_cast<std::size_t>(n - 5);
    const auto pack = surface_triplet(8, {0.62f, 0.56f, 0.50f}, 44);
    Object pack_images;
    if (n == 6) {
      // The model has 12 images at this point, so these are appended as 12 to 14 and wall15 keeps
      // 9 to 11.
      set_images(model, 12, "wall8", pack);
      // Repointing the material is enough to change the look: geometry and primitive assignments
      // stay as in material-05.
      model.materials[static_cast<std::size_t>(material)].base_texture = 12;
      model.materials[static_cast<std::size_t>(material)].metallic_roughness_texture = 13;
      model.materials[static_cast<std::size_t>(material)].normal_texture = 14;
      const std::string dir = "dev-assets/staging/t-ruins-wall8-open-source-01/";
      for (std::size_t c = 0; c < 3; ++c) {
        const std::string path = fmt::format("{}T_Ruins_Wall8_{}.png", dir, kChannels[c]);
        w.repo(path, pack[c].png);
        // The path's digest is available because the PNG was written just above.
        pack_images.set(kChannels[c], Object{{"width", 512}, {"height", 512}, {"channels", 4}, {"bit_depth", 8},
                                             {"color_space", kSpaces[c]}, {"path", path}, {"sha256", w.sha(path)},
                                             {"decoded_RGBA_sha256", pack[c].rgba_sha256}});
      }
      // The manifest embeds the image digests, so it can only be written once the loop has filled
      // pack_images.
      pin.m06_pack_manifest_sha256 = w.keep(w.repo(dir + "manifest.json",
                                                   bytes(json_text(Object{{"schema", "brindlemar.ruins-wall8-open-source.v1"},
                                                                          {"asset", "medieval_blocks_03"},
                                                                          {"reference_pixels_used_for_generation", false},
                                                                          {"images", pack_images}}))));
    }
    const tr::Hashes out = write_outputs(w, n, model);
    pin.model_sha256[k] = w.keep(out.at(fmt::format("dev-assets/maps/grid02/t-ruins-material-{:02}.glb", n)));
    pin.blend_sha256[k] = w.keep(out.at(fmt::format("dev-assets/blender/t-ruins-material-{:02}.blend", n)));
    // A 512 x 512 RGBA image with its full mip chain has 349525 texels, or 1398100 bytes.
    // Material-05 has 12 images and so 16777200 bytes, material-06 has 15 and so 20971500.
    pin.decoded_images[k] = model.images.size() * 1398100;
    // The same order as in budget_counts: 3, 8, 12, 12 for material-05 and 3, 8, 15, 15 for
    // material-06.
    pin.budget[k] = {3, model.materials.size(), model.images.size(), model.images.size()};
    Value e;
    e["total_triangles"] = pin.triangles;
    e["decoded_images_plus_mips_bytes"] = pin.decoded_images[k];
    e = budget_counts(std::move(e), model);
    // Material-05 reports what moved, since it changes assignments; material-06 reports the same
    // wall8 figures as unchanged, since it swaps images only.
    if (n == 5) {
      for (const char* f : {"whole_actual04_BIN_prefix_exact", "all_old_accessors_and_attribute_bytes_exact",
                            "selected_full_attribute_and_winding_equivalence", "all_unselected_assignments_exact"})
        e[f] = true;
      e["changed_quads"] = pin.wall8.quads;
      e["changed_triangles"] = pin.wall8.triangles;
      e["changed_area_m2"] = pin.wall8.area_m2;
      e["copied_vertex_records"] = pin.copied_vertex_records;
      e["copied_attribute_bytes"] = pin.copied_attribute_bytes;
      e["wall8_triangles_after"] = pin.wall8_triangles_after;
      e["wall15_triangles_unchanged"] = pin.wall15_triangles_unchanged;
    } else {
      for (const char* f : {"whole_actual05_BIN_prefix_exact", "all_geometry_indices_winding_NORMAL_UV_TANGENT_attributes_exact",
                            "all_material_assignments_and_PBR_samplers_exact", "all9_other_encoded_and_decoded_images_exact",
                            "only3_appended_image_bufferViews"})
        e[f] = true;
      e["wall8_triangles_unchanged"] = pin.wall8_triangles_after;
      e["wall8_quads_unchanged"] = pin.wall8_quads;
      e["wall8_area_m2_unchanged"] = pin.wall8_area_m2;
      e["coverage_expanded"] = false;
      e["wall8_image_indices"] = Object{{"base", 12}, {"mr", 13}, {"normal", 14}};
      Array active;
      for (std::size_t i = 0; i < model.images.size(); ++i) {
        Object entry{{"image", i}, {"PNG_sha256", tr::digest(text(model.images[i].second))}};
        // Only images 12 to 14 come from this stage's pack, so only they have a pixel digest at
        // hand; pack[i - 12] maps them back to their channel.
        if (i >= 12) entry.set("RGBA_sha256", pack[i - 12].rgba_sha256);
        active.push_back(std::move(entry));
      }
      e["active_images"] = std::move(active);
    }
    // parent_sha still holds the previous stage's receipt digest here. source_sha256 is copied
    // from the parent, so the value from material-02 travels down the whole chain.
    Value r = Object{{"schema", n == 5 ? "BRINDLEMAR_T_RUINS_UPPER_WALL8_MATERIAL05_COMPACT_V1"
                                       : "BRINDLEMAR_T_RUINS_WALL8_IMAGE_ONLY_MATERIAL06_V1"},
                     {"map", "ruins"},
                     {"stage", fmt::format("material-{:02}", n)},
                     {"scene_name", fmt::format("Brindlemar T Ruins material-{:02}", n)},
                     {"parent_receipt_sha256", parent_sha},
                     {"source_sha256", tr::member(*parent, "source_sha256")},
                     {"runtime_registered", false},
                     {"runtime_acceptance", false},
                     {"visual_acceptance", false},
                     {"outputs_sha256", hashes_json(out)},
                     {"evidence", std::move(e)}};
    const std::string path = fmt::format("dev-assets/reports/t-ruins-material-{:02}.json", n);
    // From here on parent_sha is this stage's own receipt digest: the reports below cite it, and
    // the next pass uses it as its parent.
    parent_sha = w.repo(path, bytes(json_text(r)));
    // Slots 0 and 1 belong to materials 03 and 04, so 5 goes to slot 2 and 6 to slot 3.
    pin.receipt_sha256[static_cast<std::size_t>(n - 3)] = w.keep(parent_sha);
    const std::string structure =
        fmt::format("dev-assets/reports/blender-t-ruins-material{:02}-independent-structure-01.json", n);
    const std::string structure_sha =
        w.repo(structure, bytes(json_text(Object{{"receipt_sha256", parent_sha}, {"meshes", 3}, {"wall8_faces", wall8.size()}})));
    (n == 5 ? pin.m05_structure_sha256 : pin.m06_structure_sha256) = w.keep(structure_sha);
    if (n == 6) {
      pin.complete_pngs = 6;
      pin.native_rays_passed = 2048;
      const std::string dir = "dev-assets/reports/t-ruins-wall8-material06-native-paired-01/";
      // The digests form a chain: this review names the receipt, and the root review after it
      // names this review. A change to the receipt therefore changes all three pins.
      pin.m06_review_sha256 = w.keep(w.repo(
          dir + "review.json",
          bytes(json_text(Object{{"PASS", true},
                                 {"all5584assignments_and_full_native_preservation_PASS", true},
                                 {"complete_PNGs", pin.complete_pngs},
                                 {"native_rays_passed", pin.native_rays_passed},
                                 {"inputs_sha256", Object{{path, parent_sha}}}}))));
      pin.m06_root_review_sha256 = w.keep(w.repo(
          dir + "root-review.json",
          bytes(json_text(Object{{"decision", "BOUNDED_NATIVE_PASS_FOR_RUNTIME_EVALUATION"},
                                 {"native_receipt", Object{{"sha256", pin.m06_review_sha256}}}}))));
    }
    // Stored only after the receipt has been written, as the move empties r. The next pass reads
    // source_sha256 from the stored copy.
    stored.push_back(std::move(r));
    parent = &stored.back();
  }
}

}  // namespace

// The receipt in b must hold both inputs_sha256 and outputs_sha256 as hash maps, because the
// results are dereferenced directly. The files it lists as outputs must already be in the writer,
// since material-03 looks up their digests.
void add_ruins_stages(Writer& w, const StageBase& b) {
  tr::RuinsPins& pin = w.table().ruins_stages;
  const Value& r02 = b.material02;
  const tr::Hashes in02 = *tr::json_hashes(r02.find("inputs_sha256"));
  const tr::Hashes out02 = *tr::json_hashes(r02.find("outputs_sha256"));
  const std::string r02_path = "dev-assets/reports/t-ruins-material-02.json";
  StageModel model = material02_model(b.meshes, b.images);
  pin.triangles = b.meshes.total();

  // material-03: the lower walls nearest the middle take the wall15 surface.
  const std::vector<Face> wall = pick_faces(model.groups[1][0].mesh, 48, {0.0f, 0.0f}, 0);
  const auto s15 = surface_triplet(15, {0.58f, 0.60f, 0.56f}, 56);
  // Material-02 has images 0 to 8, so these three are appended as 9 to 11, the numbers the
  // material below samples.
  set_images(model, 9, "wall15", s15);
  model.materials.push_back({.name = "MAT_T_ruins_material-03_Role_wall15",
                             .roughness = 1.0f,
                             .base_texture = 9,
                             .metallic_roughness_texture = 10,
                             .normal_texture = 11});
  // 6 is the material just pushed, after the six of material-02. The call renumbers the faces left
  // in the wall primitive, so `wall` has to be picked before it.
  move_faces(model, 1, 0, indices_of(wall), 6);
  pin.wall15 = {wall.size(), wall.size() * 2, area_of(wall)};
  // The source material and wall15's are both textured, so the move itself does not alter these
  // counts.
  pin.roles03 = role_counts(model);
  std::string ids;
  // One decimal index and a newline per face, in the order of `wall`. The digest therefore depends
  // on that order as well as on the set of faces, and the indices are those from before the move.
  for (const Face& f : wall) ids += fmt::format("{}\n", f.index);
  pin.sorted_source_quad_ids_sha256 = w.keep(tr::digest(ids));
  Array patch, polygons, inventory;
  for (std::size_t i = 0; i < wall.size(); ++i) {
    patch.push_back(Object{{"global_source_quad", wall[i].index}, {"world_points", points_json(wall[i].points)}});
    // Consecutive numbers starting at 1500, one per face: 48 faces would give 1500 to 1547. They
    // are separate from the source quad indices beside them.
    polygons.push_back(1500 + i);
    inventory.push_back(Object{{"global_source_quad", wall[i].index}, {"normal", vec_json(wall[i].normal)}});
  }

  // Starts from material-02's own inputs, so this receipt lists them again along with the new
  // ones.
  Inputs in03{w, in02};
  const std::string s2 = "dev-assets/staging/t-ruins-wall15-surface-02/";
  for (std::size_t c = 0; c < 3; ++c) in03.add(s2 + "ruins-wall15-" + kChannels[c] + ".png", s15[c].png);
  in03.script("tools/build_t_ruins_wall15_surface01");
  in03.add("dev-assets/staging/t-ruins-wall15-surface-01/manifest.json",
           bytes(json_text(Object{{"stage", "wall15-surface-01"}, {"superseded_by", "wall15-surface-02"}})));
  in03.add("dev-assets/reports/blender-t-ruins-wall15-surface01-root-review.json",
           bytes(json_text(Object{{"decision", "REVISE"}, {"surface", "wall15-surface-01"}})));
  in03.doc("docs/blender-t-ruins-wall15-surface02-brief.md");
  in03.add("dev-assets/reports/blender-t-ruins-wall15-proposal-handoff-01.json",
           bytes(json_text(Object{{"faces", wall.size()}, {"map", "ruins"}})));
  in03.add("dev-assets/reports/t-ruins-next-surface-proposal-01/inventory.json",
           bytes(json_text(Object{{"wall15", inventory}})));
  in03.doc("docs/blender-t-ruins-wall15-surface01-brief.md");
  in03.existing(r02_path);
  // Material-03 builds on material-02's model, so its outputs become inputs here.
  for (const auto& [path, sha] : out02) in03.existing(path);
  Array manifest_images;
  for (std::size_t c = 0; c < 3; ++c) {
    const std::string path = s2 + "ruins-wall15-" + kChannels[c] + ".png";
    // Looks up images added at the start of the input list; the manifest itself becomes an input
    // only after this loop.
    manifest_images.push_back(Object{{"path", path}, {"sha256", w.sha(path)}, {"decoded_RGBA_sha256", s15[c].rgba_sha256}});
  }
  in03.add(s2 + "manifest.json", bytes(json_text(Object{{"stage", "wall15-surface-02"}, {"images", manifest_images}})));
  const std::string coupon = "dev-assets/reports/blender-t-ruins-wall15-surface02-native-01/";
  in03.add(coupon + "review.json", bytes(json_text(Object{{"PASS", true}, {"coupons", 4}})));
  // Cites the review's digest, so the review has to be added first.
  in03.add(coupon + "root-review.json", bytes(json_text(Object{{"review_sha256", w.sha(coupon + "review.json")}})));
  in03.doc("docs/blender-t-ruins-wall15-material03.md");
  in03.script("tools/build_t_ruins_wall15_material03");
  in03.script("tools/build_t_temple_floor53_material_candidate");
  in03.script("tools/build_t_ruins_wall15_surface02");
  const tr::Hashes out03 = write_outputs(w, 3, model);
  // The builder script and the inputs named under required_pins must all have been added above,
  // since their digests are looked up here. Renaming an input path means changing it in both
  // places.
  Value r03 = Object{{"schema", "BRINDLEMAR_T_RUINS_WALL15_MATERIAL03_V1"},
                     {"map", "ruins"},
                     {"stage", "material-03"},
                     {"runtime_registered", false},
                     {"runtime_acceptance", false},
                     {"visual_acceptance", false},
                     {"inputs_sha256", hashes_json(in03.map)},
                     {"outputs_sha256", hashes_json(out03)},
                     {"source_sha256", tr::member(r02, "source_sha256")},
                     {"builder_sha256", w.sha(tr::script("tools/build_t_ruins_wall15_material03"))},
                     {"patch_faces", patch},
                     {"required_pins", Object{{"baseline02_receipt_sha256", w.sha(r02_path)},
                                              {"wall15_surface02_manifest_sha256", in03.map.at(s2 + "manifest.json")},
                                              {"wall15_inventory_sha256",
                                               in03.map.at("dev-assets/reports/t-ruins-next-surface-proposal-01/inventory.json")},
                                              {"native_coupon_receipt_sha256", in03.map.at(coupon + "review.json")}}}};
  Value e03 = flags({"entire_actual02_BIN_prefix_exact", "old_six_materials_nine_images_texture_JSON_and_bytes_exact",
                     "all_indexed_position_normal_UV_tangent_Float32_attributes_exact",
                     "all_other_material_assignments_exact", "new_wall15_assignments_only",
                     "existing_2m_UV_tangent_basis_verified"});
  e03["changed_quads"] = pin.wall15.quads;
  e03["changed_triangles"] = pin.wall15.triangles;
  e03["changed_area_m2"] = pin.wall15.area_m2;
  e03["UV_changes"] = 0;
  e03["total_triangles"] = pin.triangles;
  // 12 images of 1398100 bytes each, mips included. The figure is written out here, so it has to
  // follow if the image count or size changes.
  e03["decoded_images_plus_mips_bytes"] = 16777200;
  e03["material_triangle_counts"] = tr::roles_json(pin.roles03);
  r03["evidence"] = budget_counts(std::move(e03), model);
  Value n03 = flags({"native_noninventory_vertices_UV_materials_exact", "new_native_shader_matches_lossless_GLB_roles"});
  n03["native_wall_polygons"] = polygons;
  r03["native_evidence"] = std::move(n03);
  const std::string r03_path = "dev-assets/reports/t-ruins-material-03.json";
  // Serialised only now, once evidence and native_evidence are attached; anything added to r03
  // later would be missing from both file and digest.
  pin.receipt_sha256[0] = w.keep(w.repo(r03_path, bytes(json_text(r03))));

  // material-04: the wall15 images replaced by a repacked outside triplet (our own procedural
  // stand-in at the pack's paths).
  const auto pack = surface_triplet(16, {0.52f, 0.54f, 0.58f}, 72);
  // Slots 9 to 11 already exist, so they are overwritten in place. Material 6 keeps its texture
  // numbers, and the total stays at 12 images.
  set_images(model, 9, "wall15_open_source", pack);
  // Unlike material-03, this stage starts with an empty list and refers to its parent through the
  // receipt and outputs added next.
  Inputs in04{w, {}};
  in04.existing(r03_path);
  for (const auto& [path, sha] : out03) in04.existing(path);
  const std::string os = "dev-assets/staging/t-ruins-wall15-open-source-01/";
  // In channel order. The middle file is the metallic-roughness image; red, where ORM packing
  // keeps occlusion, is a constant 255 in it.
  const char* packed[] = {"T_Ruins_OS_Wall15_BaseColor.png", "T_Ruins_OS_Wall15_ORM.png", "T_Ruins_OS_Wall15_Normal.png"};
  Object pack_images;
  for (std::size_t c = 0; c < 3; ++c) {
    in04.add(os + packed[c], pack[c].png);
    pack_images.set(kChannels[c], Object{{"width", 512}, {"height", 512}, {"color_space", kSpaces[c]},
                                         {"sha256", w.sha(os + packed[c])}, {"path", os + packed[c]}});
  }
  in04.add(os + "manifest.json", bytes(json_text(Object{{"schema", "brindlemar.t-ruins-wall15-open-source.v1"},
                                                        {"map", "ruins"},
                                                        {"source_id", 15},
                                                        {"albedo_derived_normal_or_AO", false},
                                                        {"images", pack_images}})));
  in04.add("dev-assets/reports/blender-t-ruins-open-source-wall15-check-01.json",
           bytes(json_text(Object{{"channels", 3}, {"size", 512}})));
  const std::string trial = "dev-assets/reports/t-ruins-wall15-open-source-native-01/";
  in04.add(trial + "review.json", bytes(json_text(Object{{"PASS", true}, {"renders", 8}})));
  in04.add(trial + "native-reopen-check-02.json", bytes(json_text(Object{{"PASS", true}})));
  in04.add(trial + "root-review.json", bytes(json_text(Object{{"review_sha256", w.sha(trial + "review.json")}})));
  in04.add(trial + "independent-review.json", bytes(json_text(Object{{"PASS", true}})));
  const std::string ph = "dev-assets/staging/open-source/polyhaven/castle_wall_slates/";
  // Twice the size and twice the block of the pack, so the stones have the same proportions, but
  // seed and tint differ: the pack is not a reduced copy of it.
  const auto source = surface_triplet(17, {0.50f, 0.52f, 0.56f}, 144, 1024);
  in04.add(ph + "castle_wall_slates_diff_1k.png", source[0].png);
  // The triplet's order is base, metallic-roughness, normal, so the normal file takes index 2 and
  // the arm file index 1.
  in04.add(ph + "castle_wall_slates_nor_gl_1k.png", source[2].png);
  in04.add(ph + "castle_wall_slates_arm_1k.png", source[1].png);
  in04.add(ph + "SOURCE.txt", bytes("Procedural stand-in generated here for the castle wall slates pack; nothing downloaded.\n"));
  in04.add(ph + "polyhaven-info.json", bytes(json_text(Object{{"name", "castle_wall_slates"}, {"resolution", "1k"}})));
  in04.script("tools/pack_t_ruins_open_source_wall15");
  for (const char* doc : {"docs/blender-t-ruins-open-source-wall15-01-brief.md", "docs/blender-a-look-and-feel.md",
                          "docs/blender-t-ruins-wall15-proposal.md", "docs/blender-t-ruins-open-source-material04.md"})
    in04.doc(doc);
  // Written as an input of material-03, so only its digest is needed here.
  in04.existing("docs/blender-t-ruins-wall15-surface02-brief.md");
  for (const char* size : {"1x1", "2x2"})
    for (const char* view : {"frontal", "grazing"})
      for (const char* src : {"surface02", "castle-slates01"})
        in04.add(fmt::format("{}{}-{}-{}.png", trial, src, size, view), preview_png(400 + in04.map.size(), {0.5f, 0.5f, 0.55f}));
  in04.add("dev-assets/blender/t-ruins-wall15-open-source-coupons-01.blend",
           bytes("stand-in coupon scene of the wall15 open-source trial; the review only digests it\n"));
  // Has to be added before the receipt is built, which looks up this script's digest as
  // builder_sha256.
  in04.script("tools/build_t_ruins_open_source_material04");
  const tr::Hashes out04 = write_outputs(w, 4, model);
  Array active;
  for (std::size_t i = 0; i < model.images.size(); ++i)
    active.push_back(Object{{"image", i}, {"png_sha256", tr::digest(text(model.images[i].second))}});
  Object native_images;
  for (std::size_t c = 0; c < 3; ++c)
    native_images.set(kChannels[c], Object{{"packed_PNG_sha256", w.sha(os + packed[c])}, {"color_space", kSpaces[c]}});
  Value e04 = flags({"entire_actual03_BIN_prefix_exact", "all_geometry_indices_UV_normals_tangents_exact",
                     "all_7_materials_12_textures_samplers_exact", "unchanged_first_9_PNG_payloads_exact",
                     "exact_new_wall15_triplet_only", "only3appended_bufferViews"});
  // Taken from the pins set by material-03: this stage swaps images only, so the wall15 faces and
  // their area carry over.
  e04["existing_membership"] = Object{{"quads", pin.wall15.quads},
                                      {"triangles", pin.wall15.triangles},
                                      {"area_m2", pin.wall15.area_m2},
                                      {"sorted_source_quad_ids_sha256", pin.sorted_source_quad_ids_sha256}};
  e04["total_triangles"] = pin.triangles;
  e04["decoded_images_plus_mips_bytes"] = 16777200;
  e04["active_images"] = std::move(active);
  Value n04 = flags({"parent_scene_unmodified", "all_native_geometry_UV_smoothing_assignments_exact",
                     "all_native_old_shader_defaults_links_exact_except3wall15image_handles"});
  n04["wall15polygons"] = pin.wall15.quads;
  // The material keeps the name it was given in material-03, so this string must match the one
  // pushed there.
  n04["GLB_material6_name_preserved_from03"] = "MAT_T_ruins_material-03_Role_wall15";
  n04["new_native_images"] = std::move(native_images);
  Value r04 = Object{{"schema", "BRINDLEMAR_T_RUINS_OPEN_SOURCE_MATERIAL04_V1"},
                     {"map", "ruins"},
                     {"stage", "material-04"},
                     {"scene_name", "Brindlemar T Ruins material-04"},
                     {"runtime_registered", false},
                     {"runtime_acceptance", false},
                     {"visual_acceptance", false},
                     {"inputs_sha256", hashes_json(in04.map)},
                     {"outputs_sha256", hashes_json(out04)},
                     {"parent_receipt_sha256", pin.receipt_sha256[0]},
                     {"source_sha256", tr::member(r02, "source_sha256")},
                     {"patch_faces", patch},
                     {"builder_sha256", w.sha(tr::script("tools/build_t_ruins_open_source_material04"))},
                     {"evidence", budget_counts(std::move(e04), model)},
                     {"native_evidence", std::move(n04)}};
  const std::string r04_path = "dev-assets/reports/t-ruins-material-04.json";
  // Slot 1 is what add_successors reads as the parent digest of material-05.
  pin.receipt_sha256[1] = w.keep(w.repo(r04_path, bytes(json_text(r04))));
  pin.native_rays = 4096;
  pin.native_renders = 8;
  Array renders;
  for (int i = 0; i < 8; ++i) renders.push_back(fmt::format("render-{:02}.png", i));
  const std::string native = "dev-assets/reports/t-ruins-open-source-material04-native-01/";
  // Names the receipt, the model and the scene file by digest, so all three must be final by now.
  pin.native_review_sha256 = w.keep(w.repo(
      native + "review.json",
      bytes(json_text(Object{{"PASS", true},
                             {"fresh_native_reopen_PASS", true},
                             {"all1128_assignments_exact", true},
                             {"sampled_native_rays", pin.native_rays},
                             {"renders", renders},
                             {"inputs_sha256", Object{{r04_path, pin.receipt_sha256[1]},
                                                      {"dev-assets/maps/grid02/t-ruins-material-04.glb",
                                                       out04.at("dev-assets/maps/grid02/t-ruins-material-04.glb")},
                                                      {"dev-assets/blender/t-ruins-material-04.blend",
                                                       out04.at("dev-assets/blender/t-ruins-material-04.blend")}}}}))));
  pin.native_root_review_sha256 = w.keep(
      w.repo(native + "root-review.json",
             bytes(json_text(Object{{"appearance_verdict", "ACCEPTED_FOR_BOUNDED_ACTUAL_RUNTIME_TRIAL"},
                                    {"review_sha256", pin.native_review_sha256}}))));
  // Must come last: it relies on the pinned triangle count, wall15 figures and receipt digest, and
  // on a model with 7 materials and 12 images.
  add_successors(w, model, r04);
}

}  // namespace brindlemar::gen_t_candidates
