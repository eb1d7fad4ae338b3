#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include "client/dev/terrain/t_map_review/checks.hpp"
#include "client/dev/terrain/t_map_review/stage_check.hpp"
#include "tools/gen_t_candidates/stages.hpp"

namespace brindlemar::gen_t_candidates {

namespace tr = client::t_map_review;
using core::json::Array;
using core::json::Object;
using core::json::Value;

// The order is a contract: index c here is also the index into a surface triplet and the offset
// from a material's first image.
constexpr const char* kChannels[] = {"base", "mr", "normal"};

Value vec_json(glm::vec3 v) { return Array{Value(v.x), Value(v.y), Value(v.z)}; }

Value points_json(const std::vector<glm::vec3>& points) {
  Array out;
  for (glm::vec3 p : points) out.push_back(vec_json(p));
  return out;
}

// Chooses whole two-triangle faces by slope and nearness, and returns exactly `count` of them in
// mesh order. A positive `facing` asks for floor-like faces, any other value for wall-like ones.
std::vector<Face> pick_faces(const gen_art::Mesh& mesh, std::size_t count, glm::vec2 centre, int facing) {
  std::vector<Face> candidates;
  for (Face& f : faces_of(mesh)) {
    const auto& p = f.points;
    // Points 3 to 5 are the second triangle. Its normal is tested as well as the face's own, so a
    // quad folded across its diagonal is not taken on the strength of one half.
    const glm::vec3 c1 = glm::cross(p[4] - p[3], p[5] - p[3]);
    // A second triangle without area would make normalize divide by zero, so its slope counts as
    // 0. Such a face fails the floor test but can still pass the wall test.
    const float up0 = f.normal.y, up1 = glm::length(c1) > 0.0f ? glm::normalize(c1).y : 0.0f;
    // The limit of 0.5 is the cosine of 60 degrees: floors tilt less than 60 degrees from level,
    // walls more. A normal with y = 0.5 exactly matches neither.
    const bool ok = facing > 0 ? up0 > 0.5f && up1 > 0.5f : std::abs(up0) < 0.5f && std::abs(up1) < 0.5f;
    if (ok && f.area > 0.0) candidates.push_back(std::move(f));
  }
  // Distance is measured on the ground plane, so centre.y is compared with the face's z, and
  // height plays no part.
  const auto dist = [&](const Face& f) { return glm::length(glm::vec2(f.centre.x, f.centre.z) - centre); };
  // The sort is stable so that faces at equal distance keep their mesh order. Otherwise the choice
  // among ties could differ between standard libraries, and with it the digests that are pinned.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const Face& a, const Face& b) { return dist(a) < dist(b); });
  // Callers pin the requested counts as literals, so a short list stops the run instead of
  // producing a receipt that disagrees with its faces.
  if (candidates.size() < count) throw std::runtime_error("too few faces for a material stage");
  candidates.resize(count);
  // Nearness has decided who is in; from here the order is by face index. Callers that split the
  // list or number its entries rely on this order.
  std::sort(candidates.begin(), candidates.end(), [](const Face& a, const Face& b) { return a.index < b.index; });
  return candidates;
}

std::vector<std::size_t> indices_of(const std::vector<Face>& faces) {
  std::vector<std::size_t> out;
  for (const Face& f : faces) out.push_back(f.index);
  return out;
}

double area_of(const std::vector<Face>& faces) {
  double a = 0.0;
  for (const Face& f : faces) a += f.area;
  return a;
}

namespace {

// Scripts are both recorded and looked up through this one mapping, so the builder digests in the
// receipts refer to the same paths as the inputs.
std::string script_path(std::string_view name) { return tr::script(name); }
std::string stage_file(std::string_view kind, int n, std::string_view ext) {
  // Only models live in a subfolder: "maps", 4, ".glb" gives
  // dev-assets/maps/grid01/t-temple-material-04.glb, while "reports", 4, ".json" gives
  // dev-assets/reports/t-temple-material-04.json.
  const std::string folder = kind == "maps" ? "maps/grid01" : std::string(kind);
  return fmt::format("dev-assets/{}/t-temple-material-{:02}{}", folder, n, ext);
}

// One stage's receipt under way: its inputs, written as they are added.
struct Inputs {
  Writer& w;
  // Starts as a copy of an earlier stage's inputs, so the list grows from stage to stage. A path
  // recorded twice keeps one entry, holding the later digest.
  tr::Hashes map;
  // Writes a new file through the writer and records the digest it hands back.
  void add(const std::string& path, Blob content) { map[path] = w.repo(path, std::move(content)); }
  // Records a file without writing it, so the path must already be known to the writer.
  void existing(const std::string& path) { map[path] = w.sha(path); }
  void script(std::string_view name) {
    const std::string path = script_path(name);
    if (!w.has(path)) w.repo(path, script_stand_in(name, "a step of the candidate material pipeline"));
    existing(path);
  }
  void doc(const std::string& path) { add(path, doc_stand_in(path)); }
};

// The values are constants stated by the caller, not the result of a comparison made here.
// Measured numbers are added to the returned object afterwards.
Value flags(std::initializer_list<const char*> names) {
  Object o;
  for (const char* n : names) o.set(n, true);
  return o;
}

// Each image is listed with two digests, one of the PNG file and one of its decoded pixels. The
// file digest comes from the writer, so the PNGs must be written before their manifest is built.
Value surface_manifest(const std::string& stage, const std::vector<std::pair<std::string, const Surface*>>& images,
                       Writer& w) {
  Array records;
  for (const auto& [path, s] : images)
    records.push_back(Object{{"path", path}, {"sha256", w.sha(path)}, {"decoded_RGBA_sha256", s->rgba_sha256}});
  return Object{{"stage", stage}, {"images", std::move(records)}};
}

// The stage's model and blend stand-in written; the outputs map returned.
tr::Hashes write_outputs(Writer& w, int n, const StageModel& model) {
  const std::string glb = stage_file("maps", n, ".glb"), blend = stage_file("blender", n, ".blend");
  tr::Hashes out;
  // The model is serialised as it stands at this call, so face moves and image changes for the
  // stage have to be done first.
  out[glb] = w.repo(glb, stage_glb(model, fmt::format("t-temple-material-{:02}", n)));
  out[blend] = w.repo(blend, bytes(fmt::format("stand-in scene file of t-temple-material-{:02}; the review only digests it\n", n)));
  return out;
}

// Digests the first `count` embedded PNGs under their image index as key: a count of 9 gives "0"
// to "8". `count` must not exceed the number of images in the model.
Value image_hashes(const StageModel& model, std::size_t count) {
  Object o;
  for (std::size_t i = 0; i < count; ++i) o.set(std::to_string(i), tr::digest(text(model.images[i].second)));
  return o;
}

// Describes a triplet by channel. With first = 12, the base, mr and normal entries get image_index
// 12, 13 and 14, matching where set_images puts them.
Value new_images(const std::array<Surface, 3>& s, std::size_t first, bool with_index) {
  Object o;
  for (std::size_t c = 0; c < 3; ++c) {
    Object e{{"png_sha256", tr::digest(text(s[c].png))}, {"rgba_sha256", s[c].rgba_sha256}};
    if (with_index) e.set("image_index", first + c);
    o.set(kChannels[c], std::move(e));
  }
  return o;
}

// Replaces or appends the three images of a surface from `first` on.
void set_images(StageModel& model, std::size_t first, const std::string& name, const std::array<Surface, 3>& s) {
  // A slot that exists is overwritten, which leaves every texture index in the materials valid;
  // one past the end is appended. `first` must not exceed the image count, or the images would
  // land below the index the material names. With 9 images, first = 9 appends 9 to 11; with 12
  // images the same call replaces them.
  for (std::size_t c = 0; c < 3; ++c) {
    std::pair<std::string, Blob> image{name + "_" + kChannels[c], s[c].png};
    if (first + c < model.images.size()) model.images[first + c] = std::move(image);
    else model.images.push_back(std::move(image));
  }
}

// Appends a material that reads the three images from `first` on and returns its index, which
// move_faces takes as its target. The offsets 0, 1 and 2 follow kChannels. A roughness factor of 1
// leaves the texture's roughness unscaled.
int textured(StageModel& model, const std::string& name, std::size_t first) {
  model.materials.push_back({.name = name,
                             .roughness = 1.0f,
                             .base_texture = static_cast<int>(first),
                             .metallic_roughness_texture = static_cast<int>(first + 1),
                             .normal_texture = static_cast<int>(first + 2)});
  return static_cast<int>(model.materials.size() - 1);
}

// The fields shared by the receipts of stages 05 to 09; the caller adds digests, pins and
// evidence. Stage 04 spells out its own because it also names a surface manifest.
Value base_receipt(const char* schema, int n) {
  return Object{{"schema", schema},
                {"map", "temple"},
                {"stage", fmt::format("material-{:02}", n)},
                {"runtime_registered", false},
                {"runtime_acceptance", false},
                {"visual_acceptance", false}};
}

}  // namespace

// Needs the material-02 receipt with its digest maps, and that stage's report and outputs already
// in the writer, since they are recorded as existing inputs. Within a stage the order is fixed:
// change the model, count its roles, gather the inputs, write the outputs, and only then the
// receipt that quotes them all.
void add_temple_stages(Writer& w, const StageBase& b) {
  tr::TemplePins& pin = w.table().temple_stages;
  const Value& r02 = b.material02;
  const tr::Hashes in02 = *tr::json_hashes(r02.find("inputs_sha256"));
  const tr::Hashes out02 = *tr::json_hashes(r02.find("outputs_sha256"));
  const std::string r02_path = "dev-assets/reports/t-temple-material-02.json";
  // This one model is changed in place by every stage below, so each stage sees the faces and
  // images left by the previous one.
  StageModel model = material02_model(b.meshes, b.images);
  // Taken once: the stages reassign faces to materials but add and remove none, so later receipts
  // reuse this total.
  pin.triangles = b.meshes.total();
  const auto i64 = [](auto v) { return static_cast<std::uint64_t>(v); };

  // material-04: the lower-wall faces nearest the middle fall back to the flat wall material.
  const std::vector<Face> wall = pick_faces(model.groups[1][0].mesh, 30, {0.0f, 0.0f}, 0);
  // The indices refer to the group's mesh as it was when picked, so the move follows at once. The
  // final 1 is a material index, the same kind of value that textured returns for later stages.
  move_faces(model, 1, 0, indices_of(wall), 1);
  // The faces are in index order, so the first 16 by index, not by distance, count as the
  // material-03 patch and the other 14 as new. The test i < 16 below draws the same line.
  std::vector<Face> a03(wall.begin(), wall.begin() + 16), extra(wall.begin() + 16, wall.end());
  std::set<std::pair<int, int>> cells;
  // Counts the distinct one-unit ground cells that hold a face centre. floor is needed because a
  // plain cast rounds towards zero and would merge the cells on both sides of an axis: x = -0.4
  // belongs to cell -1, not 0.
  for (const Face& f : wall) cells.insert({static_cast<int>(std::floor(f.centre.x)), static_cast<int>(std::floor(f.centre.z))});
  // Every quad is two triangles, so 30, 16 and 14 quads give 60, 32 and 28. The full area is the
  // sum of the two part areas, so the parts add up to it exactly, which one sum over all thirty
  // faces might not do in floating point.
  pin.wall = {{30, 60, area_of(a03) + area_of(extra)}, cells.size(), {16, 32, area_of(a03)}, {14, 28, area_of(extra)}};
  Array quads, patch;
  // The same faces are recorded in two shapes: `quads` for the proposal, with the normal nested as
  // proof, and `patch` for the receipt. Both number the faces by position in the picked list and
  // keep the mesh index beside it.
  for (std::size_t i = 0; i < wall.size(); ++i) {
    quads.push_back(Object{{"global_source_quad", wall[i].index},
                           {"native_walls_polygon", i},
                           {"world_points", points_json(wall[i].points)},
                           {"whole_face_proof", Object{{"normal", vec_json(wall[i].normal)}}},
                           {"already_material03_patch", i < 16}});
    patch.push_back(Object{{"global_source_quad", wall[i].index},
                           {"native_polygon_index", i},
                           {"world_points", points_json(wall[i].points)},
                           {"normal", vec_json(wall[i].normal)},
                           {"already_material03_patch", i < 16}});
  }
  // Read back from the pins, so the proposal and the pin table cannot state different numbers.
  const Value counts{Object{{"full_subset_quads", pin.wall.full.quads},
                            {"full_subset_triangles", pin.wall.full.triangles},
                            {"full_subset_area_m2", pin.wall.full.area_m2},
                            {"source_owner_cells", pin.wall.source_owner_cells},
                            {"already_material03_quads", pin.wall.already_material03.quads},
                            {"already_material03_triangles", pin.wall.already_material03.triangles},
                            {"already_material03_area_m2", pin.wall.already_material03.area_m2},
                            {"additional_proposed_quads", pin.wall.additional.quads},
                            {"additional_proposed_triangles", pin.wall.additional.triangles},
                            {"additional_proposed_area_m2", pin.wall.additional.area_m2}}};
  Inputs in04{w, in02};
  in04.existing(r02_path);
  // Only the path is used; the digest is taken afresh from the writer.
  for (const auto& [path, sha] : out02) in04.existing(path);
  in04.script("tools/build_t_map_material_candidate");
  in04.script("tools/build_t_temple_spawn_material_candidate");
  in04.script("tools/build_t_temple_lower_wall_material_candidate");
  in04.add("dev-assets/review-recipes/t-temple-material03/patch-inventory.json",
           bytes(json_text(Object{{"patch", "material03"}, {"quads", a03.size()}})));
  in04.script("dev-assets/review-recipes/t-temple-lower-wall-proposal/inventory");
  const std::string proposal = "dev-assets/reports/blender-t-temple-strict-lower-wall-proposal-01.json";
  // Carries material-02's inputs and outputs along, which ties the proposed faces to the baseline
  // they were picked from.
  in04.add(proposal, bytes(json_text(Object{{"schema", "brindlemar.temple-strict-lower-wall-proposal.v1"},
                                            {"inputs_sha256", tr::member(r02, "inputs_sha256")},
                                            {"baseline_outputs_sha256", tr::member(r02, "outputs_sha256")},
                                            {"counts", counts},
                                            {"quads", quads}})));
  pin.lower_wall_proposal_sha256 = w.keep(w.sha(proposal));
  in04.doc("docs/blender-t-temple-lower-wall-material04.md");
  // Counted after the move, so the receipt's figures per material already include the thirty
  // reassigned faces.
  pin.roles04 = role_counts(model);
  tr::Hashes out04 = write_outputs(w, 4, model);
  // The input map is copied into the receipt here, so anything added to in04 later would be
  // missing from it. The budget of 12582900 bytes is nine images at 1398100 each.
  Value r04 = Object{{"schema", "BRINDLEMAR_T_TEMPLE_STRICT_LOWER_MATERIAL04_V1"},
                     {"map", "temple"},
                     {"stage", "material-04"},
                     {"surface_manifest_path", "dev-assets/staging/t-map-surfaces/material-02/manifest.json"},
                     {"runtime_registered", false},
                     {"runtime_acceptance", false},
                     {"visual_acceptance", false},
                     {"inputs_sha256", hashes_json(in04.map)},
                     {"outputs_sha256", hashes_json(out04)},
                     {"required_pins", Object{{"surface_manifest_sha256", tr::member(r02, "required_surface_manifest_sha256")},
                                              {"classifier_report_sha256", tr::member(r02, "required_classifier_report_sha256")},
                                              {"baseline_report_sha256", w.sha(r02_path)},
                                              {"lower_wall_inventory_sha256", w.sha(proposal)}}},
                     {"base_builder_sha256", tr::member(r02, "builder_sha256")},
                     {"builder_sha256", w.sha(script_path("tools/build_t_temple_lower_wall_material_candidate"))},
                     {"source_sha256", tr::member(r02, "source_sha256")},
                     {"evidence", Object{{"oriented_geometry_and_normals_exact", true},
                                         {"assignments_exact", true},
                                         {"world_uv_and_tangent_basis_verified", true},
                                         {"flat_pbr_exact", true},
                                         {"actual_material02_all_vertex_attributes_exact", true},
                                         {"only_exact_inventory4480_triangles_reassigned", true},
                                         {"material03_sixteen_counted_once", true},
                                         {"changed_quads", pin.wall.full.quads},
                                         {"changed_triangles", pin.wall.full.triangles},
                                         {"changed_area_m2", pin.wall.full.area_m2},
                                         {"baseline_stage", "material-02"},
                                         {"triangle_counts", tr::member(r02, {"evidence", "triangle_counts"})},
                                         {"material_triangle_counts", tr::roles_json(pin.roles04)}}},
                     {"material_budget", Object{{"mesh", 3},
                                                {"materials", 6},
                                                {"images", 9},
                                                {"textures", 9},
                                                {"decoded_images_with_mips_bytes", 12582900}}},
                     {"patch_faces", patch}};
  const std::string r04_path = stage_file("reports", 4, ".json");
  // Slot 0 belongs to stage 04, and stage n uses slot n - 4. The digest is pinned again in the
  // next receipt as its baseline.
  pin.receipt_sha256[0] = w.keep(w.repo(r04_path, bytes(json_text(r04))));
  // Twelve images, because stage 05 adds three to the nine. 1398100 is what a 512-square image
  // with its full mip chain takes at four bytes a texel: 349525 texels times 4. The total,
  // 16777200, is used by the receipts of 05, 06 and 07.
  pin.decoded_images = 12 * 1398100;

  // material-05: the lowest trim tops nearest the middle take a new floor surface.
  const std::vector<Face> floor53 = pick_faces(model.groups[2][0].mesh, 14, {0.0f, 0.0f}, 1);
  const auto s53 = surface_triplet(53, {0.74f, 0.62f, 0.46f}, 64);
  // The model holds nine images at this point, so index 9 appends the triplet as 9 to 11, the same
  // indices the new material is given on the next line.
  set_images(model, 9, "floor53", s53);
  move_faces(model, 2, 0, indices_of(floor53), textured(model, "MAT_T_temple_material-05_Role_floor53", 9));
  pin.floor53 = {14, 28, area_of(floor53)};
  // Also serves stages 06 and 07, which replace pixels and leave the assignment of faces alone.
  pin.roles05 = role_counts(model);
  Inputs in05{w, in04.map};
  const std::string f53 = "dev-assets/staging/t-temple-floor53-surface-01/";
  for (std::size_t c = 0; c < 3; ++c) in05.add(f53 + "floor53-" + kChannels[c] + ".png", s53[c].png);
  in05.add(f53 + "floor53-contact.png", preview_png(531, {0.7f, 0.6f, 0.5f}));
  in05.add(f53 + "floor53-height-light-diagnostic.png", preview_png(532, {0.6f, 0.6f, 0.6f}));
  in05.existing(r04_path);
  for (const auto& [path, sha] : out04) in05.existing(path);
  // Comes after the PNGs because the manifest reads their digests from the writer.
  in05.add(f53 + "manifest.json", bytes(json_text(surface_manifest(
                                       "floor53-surface-01",
                                       {{f53 + "floor53-base.png", &s53[0]}, {f53 + "floor53-mr.png", &s53[1]},
                                        {f53 + "floor53-normal.png", &s53[2]}},
                                       w))));
  Array inv53;
  for (const Face& f : floor53) inv53.push_back(Object{{"global_source_quad", f.index}, {"world_points", points_json(f.points)}});
  in05.add("dev-assets/reports/blender-t-temple-floor53-eligible-inventory-01.json",
           bytes(json_text(Object{{"eligible_faces", inv53}})));
  in05.doc("docs/blender-t-temple-floor53-material05.md");
  in05.script("tools/build_t_temple_floor53_material_candidate");
  in05.script("tools/build_t_temple_floor53_surface");
  in05.doc("docs/blender-t-temple-floor53-proposal.md");
  in05.add(f53 + "checks.json", bytes(json_text(Object{{"alpha", 255}, {"normals", "+Z"}, {"size", 512}})));
  tr::Hashes out05 = write_outputs(w, 5, model);
  // Filled only once in05 and the outputs are complete, since both maps are copied into it.
  Value r05 = base_receipt("BRINDLEMAR_T_TEMPLE_FLOOR53_MATERIAL05_V1", 5);
  r05["inputs_sha256"] = hashes_json(in05.map);
  r05["outputs_sha256"] = hashes_json(out05);
  r05["source_sha256"] = tr::member(r02, "source_sha256");
  r05["builder_sha256"] = w.sha(script_path("tools/build_t_temple_floor53_material_candidate"));
  // Pins the baseline receipt, the surface manifest and the face inventory by digest, so a change
  // to one of them changes this receipt and, through the chain, every later one.
  r05["required_pins"] = Object{{"baseline04_receipt_sha256", pin.receipt_sha256[0]},
                                {"floor53_surface_manifest_sha256", in05.map.at(f53 + "manifest.json")},
                                {"floor53_inventory_sha256",
                                 in05.map.at("dev-assets/reports/blender-t-temple-floor53-eligible-inventory-01.json")}};
  Value e05 = flags({"entire_actual04_BIN_prefix_exact", "old_six_materials_nine_image_texture_JSON_exact",
                     "all_indexed_position_normal_UV_tangent_attributes_exact", "all04_wall_ceiling_assignments_exact",
                     "new_floor53_assignments_only", "existing_2m_world_UV_normal_tangent_basis_verified",
                     "old_nine_embedded_PNG_bytes_exact", "new_three_PNG_bytes_exact"});
  e05["changed_quads"] = pin.floor53.quads;
  e05["changed_triangles"] = pin.floor53.triangles;
  e05["changed_area_m2"] = pin.floor53.area_m2;
  e05["UV_changes"] = 0;
  e05["total_triangles"] = pin.triangles;
  e05["decoded_images_plus_mips_bytes"] = pin.decoded_images;
  e05["material_triangle_counts"] = tr::roles_json(pin.roles05);
  r05["evidence"] = std::move(e05);
  const std::string r05_path = stage_file("reports", 5, ".json");
  pin.receipt_sha256[1] = w.keep(w.repo(r05_path, bytes(json_text(r05))));

  // material-06: the wall triplet's pixels replaced.
  const auto s30 = surface_triplet(30, {0.66f, 0.58f, 0.52f}, 48);
  // Index 3 overwrites images 3 to 5. The wall material goes on naming the same indices, so it
  // picks up the new pixels without a change to materials or faces.
  set_images(model, 3, "wall30", s30);
  Inputs in06{w, in05.map};
  in06.existing(r05_path);
  for (const auto& [path, sha] : out05) in06.existing(path);
  const std::string w30 = "dev-assets/staging/t-temple-wall30-surface03/";
  for (std::size_t c = 0; c < 3; ++c) in06.add(w30 + "temple-wall30-" + kChannels[c] + ".png", s30[c].png);
  in06.add(w30 + "manifest.json", bytes(json_text(surface_manifest(
                                      "wall30-surface03",
                                      {{w30 + "temple-wall30-base.png", &s30[0]}, {w30 + "temple-wall30-mr.png", &s30[1]},
                                       {w30 + "temple-wall30-normal.png", &s30[2]}},
                                      w))));
  in06.script("tools/build_t_temple_wall30_surface03");
  in06.doc("docs/blender-t-temple-wall30-surface03-brief.md");
  in06.script("tools/build_t_temple_wall30_material06");
  in06.doc("docs/blender-t-temple-wall30-material06.md");
  tr::Hashes out06 = write_outputs(w, 6, model);
  Value r06 = base_receipt("BRINDLEMAR_T_TEMPLE_WALL30_MATERIAL06_V1", 6);
  r06["inputs_sha256"] = hashes_json(in06.map);
  r06["outputs_sha256"] = hashes_json(out06);
  r06["source_sha256"] = tr::member(r02, "source_sha256");
  r06["builder_sha256"] = w.sha(script_path("tools/build_t_temple_wall30_material06"));
  r06["required_pins"] = Object{{"baseline05_receipt_sha256", pin.receipt_sha256[1]},
                                {"wall_surface_manifest_sha256", in06.map.at(w30 + "manifest.json")}};
  Value e06 = flags({"entire_actual05_BIN_prefix_exact", "all_indexed_position_normal_UV_tangent_attributes_exact",
                     "all_actual05_material_assignments_exact", "all_seven_material_JSON_exact",
                     "all_twelve_texture_sampler_bindings_exact", "only_wall30_three_image_payloads_replaced",
                     "all_nine_nonwall_embedded_PNG_bytes_exact_including_floor53"});
  // Evidence shared by the two stages that only swap pixels: nothing is reassigned, so the change
  // counts are zero and the totals and role counts of stage 05 still hold.
  const auto keep_counts = [&](Value& e) {
    e["changed_geometry_triangles"] = 0;
    e["changed_material_assignment_triangles"] = 0;
    e["total_triangles"] = pin.triangles;
    e["decoded_images_plus_mips_bytes"] = pin.decoded_images;
    e["material_triangle_counts"] = tr::roles_json(pin.roles05);
  };
  keep_counts(e06);
  r06["evidence"] = std::move(e06);
  r06["native_evidence"] = flags({"native_wall_vertices_normals_UV_polygons_assignments_exact",
                                  "native_other_objects_and_floor53_inherited_unchanged"});
  const std::string r06_path = stage_file("reports", 6, ".json");
  pin.receipt_sha256[2] = w.keep(w.repo(r06_path, bytes(json_text(r06))));

  // material-07: the floor53 triplet's pixels replaced.
  const auto s53b = surface_triplet(54, {0.80f, 0.70f, 0.52f}, 32);
  // The twelve images exist by now, so the same call that appended in stage 05 overwrites 9 to 11
  // here.
  set_images(model, 9, "floor53", s53b);
  // Digests of the decoded pixels, not of the PNG files, kept in channel order.
  for (std::size_t c = 0; c < 3; ++c) pin.floor53_07_rgba_sha256[c] = w.keep(s53b[c].rgba_sha256);
  Inputs in07{w, in06.map};
  const std::string f53b = "dev-assets/staging/t-temple-floor53-surface-02/";
  for (std::size_t c = 0; c < 3; ++c) in07.add(f53b + "floor53-" + kChannels[c] + ".png", s53b[c].png);
  in07.add(f53b + "floor53-contact.png", preview_png(541, {0.8f, 0.7f, 0.5f}));
  in07.add(f53b + "floor53-grazing-contact.png", preview_png(542, {0.7f, 0.6f, 0.5f}));
  in07.existing(r06_path);
  for (const auto& [path, sha] : out06) in07.existing(path);
  in07.add(f53b + "manifest.json", bytes(json_text(surface_manifest(
                                       "floor53-surface-02",
                                       {{f53b + "floor53-base.png", &s53b[0]}, {f53b + "floor53-mr.png", &s53b[1]},
                                        {f53b + "floor53-normal.png", &s53b[2]}},
                                       w))));
  in07.script("tools/build_t_temple_floor53_surface02");
  in07.doc("docs/blender-t-temple-floor53-surface02-proposal.md");
  in07.script("tools/build_t_temple_floor53_material07");
  in07.doc("docs/blender-t-temple-floor53-material07.md");
  tr::Hashes out07 = write_outputs(w, 7, model);
  Value r07 = base_receipt("BRINDLEMAR_T_TEMPLE_FLOOR53_MATERIAL07_V1", 7);
  r07["inputs_sha256"] = hashes_json(in07.map);
  r07["outputs_sha256"] = hashes_json(out07);
  r07["source_sha256"] = tr::member(r02, "source_sha256");
  r07["builder_sha256"] = w.sha(script_path("tools/build_t_temple_floor53_material07"));
  r07["required_pins"] = Object{{"baseline06_receipt_sha256", pin.receipt_sha256[2]},
                                {"floor_surface_manifest_sha256", in07.map.at(f53b + "manifest.json")}};
  Value e07 = flags({"entire_actual06_BIN_prefix_exact", "all_indexed_position_normal_UV_tangent_attributes_exact",
                     "all_actual06_material_assignments_exact", "all_seven_material_JSON_exact",
                     "all_twelve_texture_sampler_bindings_exact", "only_floor53_three_image_payloads_replaced",
                     "all_nine_nonfloor_embedded_PNG_bytes_exact_including_wall03"});
  keep_counts(e07);
  // Covers images 0 to 8, all but the floor53 triplet, and so includes the wall images put in by
  // stage 06. The replaced ones, 9 to 11, follow in the next entry.
  e07["unchanged_image_hashes"] = image_hashes(model, 9);
  e07["new_floor_images"] = new_images(s53b, 9, true);
  r07["evidence"] = std::move(e07);
  r07["native_evidence"] = flags({"native_floor_vertices_normals_UV_polygons_assignments_exact",
                                  "native_other_objects_wall03_and_floor54_inherited_unchanged"});
  const std::string r07_path = stage_file("reports", 7, ".json");
  pin.receipt_sha256[3] = w.keep(w.repo(r07_path, bytes(json_text(r07))));

  // material-08 and 09: eligible ground faces near two points take new floor surfaces.
  struct Floor {
    int n;
    const char* name;
    std::size_t count;
    // A point on the ground plane, as x and z.
    glm::vec2 centre;
    glm::vec3 tint;
    // Index of the triplet's first image. It has to equal the model's image count when the stage
    // begins, so the two rows must stay in order: 12 after stage 07, then 15 once floor55 has
    // added its three.
    std::size_t first;
  };
  const Floor floors[] = {{8, "floor55", 85, {-24.0f, 24.0f}, {0.55f, 0.62f, 0.70f}, 12},
                          {9, "floor73", 39, {24.0f, -24.0f}, {0.70f, 0.52f, 0.46f}, 15}};
  // What one stage hands to the next: its inputs, its outputs and the path of its receipt. They
  // are replaced at the end of each round.
  tr::Hashes prev_in = in07.map, prev_out = out07;
  std::string prev_path = r07_path;
  for (const Floor& fl : floors) {
    // Stage 09 picks from the mesh as stage 08 left it. The centres lie in opposite corners, at
    // (-24, 24) and (24, -24).
    const std::vector<Face> faces = pick_faces(model.groups[0][0].mesh, fl.count, fl.centre, 1);
    const auto s = surface_triplet(static_cast<std::uint32_t>(fl.n * 10), fl.tint, 40);
    set_images(model, fl.first, fl.name, s);
    // C++ does not fix which argument is evaluated first. That does no harm here, since textured
    // changes only the material list and indices_of reads only the picked faces.
    move_faces(model, 0, 0, indices_of(faces),
               textured(model, fmt::format("MAT_T_temple_material-{:02}_Role_{}", fl.n, fl.name), fl.first));
    tr::FaceScope& scope = fl.n == 8 ? pin.floor55 : pin.floor73;
    // The area is rounded to a whole number here, so the later integer casts lose nothing: 338.6
    // becomes 339, where a bare cast would give 338.
    scope = {fl.count, fl.count * 2, std::round(area_of(faces))};
    tr::RoleCounts& roles = fl.n == 8 ? pin.roles08 : pin.roles09;
    roles = role_counts(model);

    const std::string dir = fmt::format("dev-assets/staging/t-temple-{}-surface-01/", fl.name);
    const std::string manifest_path = dir + "manifest.json";
    const std::string inventory_path =
        fmt::format("dev-assets/reports/blender-t-temple-{}-eligible-inventory-01.json", fl.name);
    Array inventory, triples, polygons;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      // Polygon numbers start at 1000 times the stage, giving 8000 to 8084 for floor55 and 9000 to
      // 9038 for floor73, so the two sets never meet.
      Object t{{"global_source_quad", faces[i].index},
               {"native_floor_polygon_index", 1000 * fl.n + i},
               {"world_points", points_json(faces[i].points)}};
      triples.push_back(t);
      polygons.push_back(1000 * fl.n + i);
      // Works on a copy, so the normal appears in the inventory but not in the entries kept for
      // the receipt's patch_faces.
      Object record = t;
      record.set("normal", vec_json(faces[i].normal));
      inventory.push_back(std::move(record));
    }
    Inputs in{w, prev_in};
    for (const auto& [path, sha] : prev_out) in.existing(path);
    std::vector<std::string> fresh;  // the files this stage adds
    // Files added through this lambda are also listed in `fresh`. Scripts, documents and files of
    // earlier stages go straight to `in`, and so stay out of the handoff list.
    const auto add = [&](const std::string& path, Blob content) {
      in.add(path, std::move(content));
      fresh.push_back(path);
    };
    for (std::size_t c = 0; c < 3; ++c) add(fmt::format("{}{}-{}.png", dir, fl.name, kChannels[c]), s[c].png);
    add(manifest_path,
        bytes(json_text(surface_manifest(fmt::format("{}-surface-01", fl.name),
                                         {{fmt::format("{}{}-base.png", dir, fl.name), &s[0]},
                                          {fmt::format("{}{}-mr.png", dir, fl.name), &s[1]},
                                          {fmt::format("{}{}-normal.png", dir, fl.name), &s[2]}},
                                         w))));
    add(inventory_path, bytes(json_text(Object{{"exact_unchanged_face_inventory", inventory},
                                               {"eligible_quads", scope.quads},
                                               {"eligible_triangles", scope.triangles},
                                               {"eligible_area_m2", i64(scope.area_m2)}})));
    in.existing(prev_path);
    const std::string builder = fl.n == 8 ? "tools/build_t_temple_floor55_material08" : "tools/build_t_temple_floor73_material09";
    in.script(builder);
    if (fl.n == 8) {
      add(dir + "software-preview-frontal.png", preview_png(551, fl.tint));
      add(dir + "software-preview-grazing.png", preview_png(552, fl.tint));
      in.doc("docs/blender-t-temple-floor55-material08.md");
      in.doc("docs/blender-t-temple-floor55-proposal.md");
      in.doc("docs/blender-t-temple-floor55-surface01-brief.md");
      in.script("tools/build_t_temple_floor55_surface01");
    } else {
      // The published handoff: forty files of the floor73 proposal and its native sample.
      for (std::size_t k = fresh.size(); k < 40; ++k)
        add(fmt::format("dev-assets/reports/t-temple-floor73-proposal-sample-native-01/sample-{:02}.png", k),
            preview_png(static_cast<std::uint32_t>(730 + k), fl.tint));
      Array members;
      for (const std::string& path : fresh)
        members.push_back(Object{{"path", path}, {"sha256", w.sha(path)}, {"owner", "T"}, {"destination", path},
                                 {"bytes", w.size(path)}});
      const std::string handoff = "dev-assets/reports/blender-t-temple-floor73-proposal-sample-native-handoff-01.json";
      // Written through in.add, not the lambda, so the handoff is an input of the stage but does
      // not list itself.
      in.add(handoff, bytes(json_text(Object{{"files", members}})));
      pin.floor73_handoff_sha256 = w.keep(w.sha(handoff));
      pin.handoff_members = members.size();
      in.doc("docs/blender-t-temple-floor73-material09.md");
    }
    const tr::Hashes out = write_outputs(w, fl.n, model);
    Value r = base_receipt(fl.n == 8 ? "BRINDLEMAR_T_TEMPLE_FLOOR55_MATERIAL08_V1" : "BRINDLEMAR_T_TEMPLE_FLOOR73_MATERIAL09_V1",
                           fl.n);
    r["inputs_sha256"] = hashes_json(in.map);
    r["outputs_sha256"] = hashes_json(out);
    r["source_sha256"] = tr::member(r02, "source_sha256");
    // The baseline key names the stage before: for stage 08 it is baseline07_receipt_sha256, with
    // the digest of the receipt at prev_path.
    r["required_pins"] = Object{{fmt::format("baseline{:02}_receipt_sha256", fl.n - 1), w.sha(prev_path)},
                                {fmt::format("{}_surface_manifest_sha256", fl.name), in.map.at(manifest_path)},
                                {fmt::format("{}_inventory_sha256", fl.name), in.map.at(inventory_path)}};
    r["builder_sha256"] = w.sha(script_path(builder));
    Value e = fl.n == 8 ? flags({"entire_actual07_BIN_prefix_exact", "all_indexed_position_normal_UV_tangent_attributes_exact",
                                 "old_seven_materials_twelve_image_texture_JSON_exact",
                                 "all_twelve_old_embedded_PNG_bytes_exact", "new_three_PNG_bytes_exact",
                                 "only_eligible_floor55_assignments_changed", "other07_assignments_exact",
                                 "old16MiB_contracts_unchanged"})
                        : flags({"entire_actual08_BIN_prefix_exact", "all_indexed_position_normal_UV_tangent_attributes_exact",
                                 "old_eight_materials_fifteen_image_texture_JSON_exact",
                                 "all_fifteen_old_embedded_PNG_bytes_exact", "new_three_PNG_bytes_exact",
                                 "only_eligible_floor73_assignments_changed", "other08_assignments_exact",
                                 "old20MiB_and16MiB_contracts_unchanged"});
    e["changed_quads"] = scope.quads;
    e["changed_material_assignment_triangles"] = scope.triangles;
    e["changed_geometry_triangles"] = 0;
    e["changed_area_m2"] = i64(scope.area_m2);
    e["UV_changes"] = 0;
    e["total_triangles"] = pin.triangles;
    e["meshes"] = 3;
    e["materials"] = model.materials.size();
    e["images"] = model.images.size();
    e["textures"] = model.images.size();
    // One texture per image, at 1398100 bytes each: 15 images make 20971500 and 18 make 25165800.
    // The limits on the next line, 20 MiB and 24 MiB, leave only 20 and 24 bytes over, so one more
    // image of that size would not fit.
    e["decoded_images_plus_mips_bytes"] = model.images.size() * 1398100;
    e["decoded_image_mip_limit_bytes"] = fl.n == 8 ? 20971520 : 25165824;
    e["material_triangle_counts"] = tr::roles_json(roles);
    // Everything below `first` predates the stage: images 0 to 11 for stage 08, 0 to 14 for stage
    // 09.
    e["unchanged_image_hashes"] = image_hashes(model, fl.first);
    e[fmt::format("new_{}_images", fl.name)] = new_images(s, fl.first, true);
    r["evidence"] = std::move(e);
    r["patch_faces"] = triples;
    Value native = flags({"native_all_vertices_normals_UV_connectivity_smoothing_exact",
                          "native_old_floor_shader_slots_and_other_objects_inherited_exact",
                          fl.n == 8 ? "only85_native_floor55_assignments_changed" : "only39_native_floor73_assignments_changed"});
    native[fmt::format("new_{}_polygons", fl.name)] = polygons;
    native["normal_strength"] = 1;
    Object bindings;
    // Repeats the PNG digests by channel for the native side, without the pixel digests and image
    // indices given above.
    for (std::size_t c = 0; c < 3; ++c) bindings.set(kChannels[c], Object{{"png_sha256", tr::digest(text(s[c].png))}});
    native[fmt::format("new_{}_image_bindings", fl.name)] = std::move(bindings);
    r["native_evidence"] = std::move(native);
    const std::string path = stage_file("reports", fl.n, ".json");
    // Stages 08 and 09 land in slots 4 and 5, after the four filled above.
    pin.receipt_sha256[static_cast<std::size_t>(fl.n - 4)] = w.keep(w.repo(path, bytes(json_text(r))));
    // Handed on after the receipt is written, so the next round can record this stage's files as
    // existing and pin its receipt as the baseline.
    prev_in = in.map;
    prev_out = out;
    prev_path = path;
  }
}

}  // namespace brindlemar::gen_t_candidates
