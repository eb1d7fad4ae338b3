#pragma once
// Digests and counts the client pins for the candidate files made outside it, passed to every loader
// so tests can pin their own fixtures. The production values live in candidate_pins.hpp.
#include <array>
#include <cstdint>
#include <string_view>

namespace brindlemar::client::t_map_review {

struct CandidatePins {
  std::string_view grid_sha256;       // the source map's GRID.DAT
  std::string_view world_sha256;      // the source map's WORLD.DAT
  std::string_view material02_sha256; // the material-02 receipt
};

// Triangle counts per role, in the order "Ceilings:flat", "Ceilings:textured", "Floors:flat",
// "Floors:textured", "Walls:flat", "Walls:textured".
using RoleCounts = std::array<std::uint64_t, 6>;

// The faces a stage reassigned.
struct FaceScope {
  std::uint64_t quads = 0;
  std::uint64_t triangles = 0;
  double area_m2 = 0.0;
};

// The frozen lower-wall proposal of Temple material-04: the whole subset, the part that was already
// a material-03 patch and the part newly proposed.
struct WallProposal {
  FaceScope full;
  std::uint64_t source_owner_cells = 0;
  FaceScope already_material03;
  FaceScope additional;
};

struct TemplePins {
  std::array<std::string_view, 6> receipt_sha256;  // material-04 to material-09
  std::string_view lower_wall_proposal_sha256;
  std::string_view floor73_handoff_sha256;
  std::uint64_t triangles = 0;       // every Temple material model
  std::uint64_t decoded_images = 0;  // material-05 to 07, with full mip chains
  WallProposal wall;
  RoleCounts roles04{}, roles05{}, roles08{}, roles09{};
  FaceScope floor53, floor55, floor73;  // floor55 and floor73 areas are whole square metres
  std::uint64_t handoff_members = 0;
  // The level-zero RGBA bytes of material-07's floor53 base, metallic-roughness and normal images.
  std::array<std::string_view, 3> floor53_07_rgba_sha256;
};

struct RuinsPins {
  std::array<std::string_view, 4> receipt_sha256;  // material-03 to material-06
  std::array<std::string_view, 2> model_sha256;    // material-05, material-06
  std::array<std::string_view, 2> blend_sha256;    // material-05, material-06
  std::string_view native_review_sha256, native_root_review_sha256;           // material-04 trial
  std::string_view m05_structure_sha256, m06_structure_sha256;
  std::string_view m06_pack_manifest_sha256, m06_review_sha256, m06_root_review_sha256;
  std::uint64_t triangles = 0;  // every Ruins material model
  FaceScope wall15;
  std::string_view sorted_source_quad_ids_sha256;
  RoleCounts roles03{};
  std::uint64_t native_rays = 0, native_renders = 0;
  // The successors.
  std::array<std::uint64_t, 2> decoded_images{};
  std::array<std::array<std::uint64_t, 4>, 2> budget{};  // meshes, materials, images, textures
  FaceScope wall8;
  std::uint64_t copied_vertex_records = 0, copied_attribute_bytes = 0;
  std::uint64_t wall8_triangles_after = 0, wall15_triangles_unchanged = 0;
  std::uint64_t wall8_quads = 0;
  double wall8_area_m2 = 0.0;
  std::array<std::uint64_t, 3> wall8_images{};  // base, mr, normal
  std::uint64_t wall8_material = 0;
  std::uint64_t complete_pngs = 0, native_rays_passed = 0;
};

struct PinTable {
  CandidatePins temple;
  CandidatePins ruins;
  TemplePins temple_stages;
  RuinsPins ruins_stages;
  // The staged site props: "manifest.json", "t-earthnode-site-02.glb", "t-nexus-site-02.glb".
  std::array<std::string_view, 3> site_props_sha256;
};

}  // namespace brindlemar::client::t_map_review
