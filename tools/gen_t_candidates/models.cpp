/*
 * Turns a map's terrain into three meshes and packs them as GLB models, with flat colours or with
 * procedural stone textures made here. terrain_meshes sorts the geometry into ground, walls and
 * tops; flat_glb writes it directly, while material02_model builds an editable StageModel that
 * move_faces can split further and stage_glb serialises. Materials and textures are linked by
 * position, so the order in which they are added is part of the format.
 */
#include "tools/gen_t_candidates/models.hpp"

#include <algorithm>
#include <cmath>
#include <climits>

#include "client/dev/terrain/t_map_review/checks.hpp"

#include "tools/gen_art/arena_terrain.hpp"
#include "tools/gen_art/gltf_builder.hpp"
#include "tools/gen_art/image.hpp"

namespace brindlemar::gen_t_candidates {

using gen_art::GltfBuilder;
using gen_art::MaterialDesc;
using gen_art::Mesh;
using gen_art::terrain::Role;

namespace {

// Returns an index into kGroups. A role not listed here falls to ground.
int group_of(Role r) {
  switch (r) {
    case Role::Wall: return 1;
    case Role::Trim:
    case Role::Roof:
    case Role::Underside: return 2;
    default: return 0;
  }
}

// Indexed by group, and used both as flat material colour and as the tint of surface_images.
constexpr glm::vec4 kFlat[3] = {{0.62f, 0.55f, 0.44f, 1.0f}, {0.48f, 0.45f, 0.41f, 1.0f}, {0.36f, 0.34f, 0.31f, 1.0f}};

// materials[i] belongs to kGroups[i]. The group nodes hang under one node named root, which is the
// scene's only top node.
Blob scene(GltfBuilder& g, const TerrainMeshes& meshes, const std::string& root, const int materials[3]) {
  std::vector<int> children;
  for (std::size_t i = 0; i < 3; ++i) {
    const int mesh = g.mesh(root + "_" + kGroups[i], {{&meshes.groups[i], materials[i]}});
    children.push_back(g.node({.name = root + "_" + kGroups[i], .mesh = mesh}));
  }
  const int top = g.node({.name = root});
  for (int c : children) g.add_child(top, c);
  g.scene(root, {top});
  return g.glb();
}

}  // namespace

TerrainMeshes terrain_meshes(const sim::MapDef& candidate) {
  const gen_art::terrain::ArenaField field(candidate, {.margin_units = 4});
  const gen_art::terrain::MeshOptions options{.uv_origin = field.tile_origin()};
  TerrainMeshes out;
  // Parts from different owners and roles are appended to one mesh per group, so ownership is not
  // kept in the result.
  for (const auto& [owner, parts] : gen_art::terrain::mesh_field(field.field(), options))
    for (const auto& [key, mesh] : parts) out.groups[static_cast<std::size_t>(group_of(key.second))].append(mesh);
  for (std::size_t i = 0; i < 3; ++i) out.triangles[i] = out.groups[i].indices.size() / 3;
  return out;
}

Blob flat_glb(const TerrainMeshes& meshes, const std::string& root) {
  GltfBuilder g;
  int materials[3];
  for (int i = 0; i < 3; ++i)
    materials[i] = g.material({.name = std::string("flat_") + kGroups[static_cast<std::size_t>(i)], .base = kFlat[i], .roughness = 0.9f});
  return scene(g, meshes, root, materials);
}

std::array<Blob, 9> surface_images(std::uint32_t seed) {
  constexpr int kSize = 512;
  std::array<Blob, 9> out;
  for (int group = 0; group < 3; ++group) {
    gen_art::Image base(kSize, kSize, {}), mr(kSize, kSize, {}), normal(kSize, kSize, {});
    // Seeds are spaced 16 apart so that groups and neighbouring seeds do not share noise: seed 1
    // uses 16 to 18 for grain and 23 to 25 for blocks.
    const std::uint32_t s = seed * 16 + static_cast<std::uint32_t>(group);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        // Stone blocks 64 texels a side with mortar seams, a little grain on top.
        const bool seam = x % 64 < 3 || (y + (x / 64 % 2) * 32) % 64 < 3;
        const float grain = gen_art::hash_noise(x / 4, y / 4, s);
        // The same half-block shift as in the seam test, so one tone fills exactly one stone.
        const float block = gen_art::hash_noise(x / 64, (y + (x / 64 % 2) * 32) / 64, s + 7);
        const float tone = seam ? 0.45f : 0.7f + 0.2f * block + 0.08f * grain;
        // Dividing by 0.7 makes a tone of 0.7 give the flat colour itself; a seam comes out at
        // 0.45 / 0.7, about 0.64 of it.
        const glm::vec4 c = kFlat[group] * tone / 0.7f;
        base.set(x, y, gen_art::rgb(std::min(c.r, 1.0f), std::min(c.g, 1.0f), std::min(c.b, 1.0f)));
        const auto rough = static_cast<std::uint8_t>(seam ? 250 : 190 + static_cast<int>(50 * grain));
        // glTF reads roughness from green and metalness from blue, so nothing here is metallic.
        mr.set(x, y, {255, rough, 0, 255});
        // Seams lean the normal across them; flat elsewhere.
        const float lean = seam ? (x % 64 < 3 ? 0.35f : 0.0f) : 0.0f;
        // Where two seams cross, the x lean wins and y stays flat.
        const float lean_y = seam && lean == 0.0f ? 0.35f : 0.0f;
        const glm::vec3 n = glm::normalize(glm::vec3(lean, lean_y, 1.0f));
        // Maps -1..1 to 0..255: a flat normal is stored as 128, 128, 255.
        normal.set(x, y, {static_cast<std::uint8_t>(std::lround((n.x * 0.5f + 0.5f) * 255.0f)),
                          static_cast<std::uint8_t>(std::lround((n.y * 0.5f + 0.5f) * 255.0f)),
                          static_cast<std::uint8_t>(std::lround((n.z * 0.5f + 0.5f) * 255.0f)), 255});
      }
    out[static_cast<std::size_t>(group * 3)] = gen_art::encode_png(base);
    out[static_cast<std::size_t>(group * 3 + 1)] = gen_art::encode_png(mr);
    out[static_cast<std::size_t>(group * 3 + 2)] = gen_art::encode_png(normal);
  }
  return out;
}

StageModel material02_model(const TerrainMeshes& meshes, const std::array<Blob, 9>& images) {
  StageModel m;
  // Images 0 to 8 are ordered by group, then by kind: image 4 is the walls' metallic-roughness.
  for (std::size_t i = 0; i < 9; ++i)
    m.images.emplace_back(std::string(kGroups[i / 3]) + "_" + kImageKinds[i % 3], images[i]);
  // Materials 0 to 2 are flat and 3 to 5 textured. Primitives refer to these positions, so a
  // further material must be appended, never inserted; the first one added gets index 6.
  for (std::size_t i = 0; i < 3; ++i)
    m.materials.push_back({.name = std::string("flat_") + kGroups[i], .base = kFlat[i], .roughness = 0.9f});
  for (int i = 0; i < 3; ++i)
    m.materials.push_back({.name = std::string("role_") + kGroups[static_cast<std::size_t>(i)],
                           .roughness = 1.0f,
                           .base_texture = i * 3,
                           .metallic_roughness_texture = i * 3 + 1,
                           .normal_texture = i * 3 + 2});
  // Ground and walls draw with their textured materials 3 and 4, tops with flat material 2.
  // Material 5 is still part of the list and counts towards its size.
  m.groups[0].push_back({meshes.groups[0], 3});
  m.groups[1].push_back({meshes.groups[1], 4});
  m.groups[2].push_back({meshes.groups[2], 2});
  return m;
}

Blob stage_glb(const StageModel& model, const std::string& root) {
  GltfBuilder g;
  // One texture per image, in image order, is what lets a material's texture number double as an
  // image number. Materials keep their order for the same reason.
  for (const auto& [name, png] : model.images) g.texture(g.image_png(name, png));
  for (const MaterialDesc& m : model.materials) g.material(m);
  std::vector<int> children;
  for (std::size_t i = 0; i < 3; ++i) {
    std::vector<std::pair<const Mesh*, int>> primitives;
    // These are pointers into the model, which has to stay unchanged until the builder is done
    // with them.
    for (const Primitive& p : model.groups[i]) primitives.emplace_back(&p.mesh, p.material);
    const int mesh = g.mesh(root + "_" + kGroups[i], primitives);
    children.push_back(g.node({.name = root + "_" + kGroups[i], .mesh = mesh}));
  }
  const int top = g.node({.name = root});
  for (int c : children) g.add_child(top, c);
  g.scene(root, {top});
  return g.glb();
}

Blob material02_glb(const TerrainMeshes& meshes, const std::string& root, const std::array<Blob, 9>& images) {
  return stage_glb(material02_model(meshes, images), root);
}

std::array<Surface, 3> surface_triplet(std::uint32_t seed, glm::vec3 tint, int block, int size) {
  gen_art::Image base(size, size, {}), mr(size, size, {}), normal(size, size, {});
  // Seams are a twentieth of a block but at least 2 texels: block 44 gives 2, 72 gives 3, 144
  // gives 7.
  const int seam_w = std::max(2, block / 20);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Odd rows slide by half a block, 28 texels for a block of 56, giving a running bond.
      const int row = y / block, shift = (row % 2) * block / 2;
      const bool vertical = (x + shift) % block < seam_w, horizontal = y % block < seam_w;
      const bool seam = vertical || horizontal;
      const float grain = gen_art::hash_noise(x / 3, y / 3, seed);
      const float stone = gen_art::hash_noise((x + shift) / block, row, seed + 7);
      const float tone = seam ? 0.5f : 0.75f + 0.25f * stone + 0.08f * grain;
      base.set(x, y, gen_art::rgb(std::min(tint.r * tone, 1.0f), std::min(tint.g * tone, 1.0f),
                                  std::min(tint.b * tone, 1.0f)));
      mr.set(x, y, {255, static_cast<std::uint8_t>(seam ? 250 : 170 + static_cast<int>(60 * grain)), 0, 255});
      // As in surface_images, a vertical seam takes precedence where both meet.
      const glm::vec3 n = glm::normalize(glm::vec3(vertical ? 0.3f : 0.0f, horizontal && !vertical ? 0.3f : 0.0f, 1.0f));
      normal.set(x, y, {static_cast<std::uint8_t>(std::lround((n.x * 0.5f + 0.5f) * 255.0f)),
                        static_cast<std::uint8_t>(std::lround((n.y * 0.5f + 0.5f) * 255.0f)),
                        static_cast<std::uint8_t>(std::lround((n.z * 0.5f + 0.5f) * 255.0f)), 255});
    }
  std::array<Surface, 3> out;
  // The order base, metallic-roughness, normal is relied on by callers that index the result.
  const gen_art::Image* images[] = {&base, &mr, &normal};
  // The digest covers the raw pixel bytes, not the PNG, so it does not depend on how the image was
  // compressed.
  for (std::size_t i = 0; i < 3; ++i)
    out[i] = {gen_art::encode_png(*images[i]),
              client::t_map_review::digest(std::string_view(reinterpret_cast<const char*>(images[i]->pixels.data()),
                                                            images[i]->pixels.size()))};
  return out;
}

Blob preview_png(std::uint32_t seed, glm::vec3 tint) {
  gen_art::Image image(64, 64, {});
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const float t = 0.6f + 0.4f * gen_art::hash_noise(x / 8, y / 8, seed);
      image.set(x, y, gen_art::rgb(tint.r * t, tint.g * t, tint.b * t));
    }
  return gen_art::encode_png(image);
}

// Walks the indices six at a time; a remainder of fewer than six is dropped. The order of the
// result matches the face numbers move_faces expects.
std::vector<Face> faces_of(const Mesh& mesh) {
  std::vector<Face> out;
  for (std::size_t f = 0; f + 6 <= mesh.indices.size(); f += 6) {
    Face face{f / 6, {}, {}, {}, 0.0};
    for (std::size_t k = 0; k < 6; ++k) face.points.push_back(mesh.positions[mesh.indices[f + k]]);
    const auto& p = face.points;
    // A cross product's length is twice its triangle's area. A flat 2 x 2 quad gives 4 and 4, so
    // an area of 4.
    const glm::vec3 c0 = glm::cross(p[1] - p[0], p[2] - p[0]), c1 = glm::cross(p[4] - p[3], p[5] - p[3]);
    face.area = 0.5 * (static_cast<double>(glm::length(c0)) + static_cast<double>(glm::length(c1)));
    // The normal comes from the first triangle alone, and is zero if that triangle has no area.
    face.normal = glm::length(c0) > 0.0f ? glm::normalize(c0) : glm::vec3(0.0f);
    face.centre = (p[0] + p[1] + p[2] + p[3] + p[4] + p[5]) / 6.0f;
    out.push_back(std::move(face));
  }
  return out;
}

void move_faces(StageModel& model, std::size_t group, std::size_t primitive, const std::vector<std::size_t>& faces,
                int material) {
  Mesh& from = model.groups[group][primitive].mesh;
  // Face numbers must be below the primitive's face count, as they are not checked. The extra slot
  // covers a trailing partial face.
  std::vector<bool> picked(from.indices.size() / 6 + 1, false);
  for (std::size_t f : faces) picked[f] = true;
  Mesh moved;
  // UINT32_MAX marks a vertex not yet copied. Each vertex is copied on first use and reused after
  // that, so moved faces go on sharing corners.
  std::vector<std::uint32_t> kept, remap(from.positions.size(), UINT32_MAX);
  for (std::size_t i = 0; i < from.indices.size(); ++i) {
    const std::uint32_t v = from.indices[i];
    if (!picked[i / 6]) {
      kept.push_back(v);
      continue;
    }
    if (remap[v] == UINT32_MAX) {
      remap[v] = static_cast<std::uint32_t>(moved.positions.size());
      moved.positions.push_back(from.positions[v]);
      if (!from.normals.empty()) moved.normals.push_back(from.normals[v]);
      if (!from.uvs.empty()) moved.uvs.push_back(from.uvs[v]);
      if (!from.joints.empty()) moved.joints.push_back(from.joints[v]);
    }
    moved.indices.push_back(remap[v]);
  }
  // Only the indices shrink; the vertices stay. Remaining faces are renumbered: once face 2 has
  // moved, old face 3 is face 2, so face lists taken earlier no longer apply.
  from.indices = std::move(kept);
  // This push may reallocate the vector and leave `from` dangling, so it has to come last. The new
  // primitive is the group's last one.
  model.groups[group].push_back({std::move(moved), material});
}

client::t_map_review::RoleCounts role_counts(const StageModel& model) {
  client::t_map_review::RoleCounts out{};
  for (const auto& group : model.groups)
    for (const Primitive& p : group) {
      const std::size_t textured = model.materials[static_cast<std::size_t>(p.material)].base_texture >= 0 ? 1 : 0;
      for (std::size_t t = 0; t + 3 <= p.mesh.indices.size(); t += 3) {
        const glm::vec3 a = p.mesh.positions[p.mesh.indices[t]], b = p.mesh.positions[p.mesh.indices[t + 1]],
                        c = p.mesh.positions[p.mesh.indices[t + 2]];
        const glm::vec3 n = glm::cross(b - a, c - a);
        const float up = glm::length(n) > 0.0f ? glm::normalize(n).y : 0.0f;
        // Slots 0, 2 and 4 stand for facing down, facing up and sideways, plus 1 if textured. A
        // textured triangle with normal y 0.7 counts in slot 3; one without area counts as
        // sideways.
        const std::size_t role = up < -0.5f ? 0 : up > 0.5f ? 2 : 4;
        ++out[role + textured];
      }
    }
  return out;
}

}  // namespace brindlemar::gen_t_candidates
