#pragma once
// Arena terrain as it is drawn. Every 0.25-unit sub-cell column becomes a stack of solid
// segments (what the rules leave closed, from a base under the lowest floor up to a drawn cap
// where the rules close a column all the way to the sky), each segment owned by one model. The
// exposed faces of the segments are merged into rectangles per owner, sector and role, so a
// flat yard is one quad and a wall run one quad per height.

#include <cstdint>
#include <map>
#include <vector>

#include <glm/glm.hpp>

#include "tools/gen_art/mesh.hpp"

namespace brindlemar::gen_art::terrain {

// Heights are kept in the arena data's 1/32 units, so faces meet the rules exactly.
inline constexpr std::int32_t kUnit = 32;
inline constexpr float kCell = 0.25f;

// What a face is for; each model maps roles onto its own materials.
enum class Role : std::uint8_t {
  Floor,
  Ramp,
  Wall,
  Trim,       // the lip of a ledge and the coping of a wall top
  Roof,       // tops of drawn caps: never stood on
  Underside,  // ceilings, deck and arch soffits
  Water,
  Pool,
  ShrineRed,
  ShrineBlue,
  ShrineYellow,
  ShrineRing,
  Count
};
inline constexpr int kRoleCount = static_cast<int>(Role::Count);

struct Segment {
  std::int32_t lo = 0;  // solid from lo to hi, 1/32 units
  std::int32_t hi = 0;
  std::uint8_t owner = 0;
  Role top = Role::Floor;  // role of the face on top, when it is exposed
  bool cap = false;        // the top is a drawn cap rather than a floor of the rules
};

// The columns of a rectangle of sub-cells; cell (0, 0) has its minimum corner at `corner`.
// Cells outside the field count as solid everywhere, so nothing faces outwards.
class ColumnField {
 public:
  ColumnField(int nx, int nz, glm::vec2 corner) : nx_(nx), nz_(nz), corner_(corner) {}
  int nx() const { return nx_; }
  int nz() const { return nz_; }
  glm::vec2 corner() const { return corner_; }
  std::int32_t base() const { return base_; }
  void set_base(std::int32_t b) { base_ = b; }

  // Columns are given row by row (j outer, i inner), each ascending and without overlaps.
  void push(const std::vector<Segment>& column);
  std::size_t size() const { return first_.size() - 1; }
  const Segment* begin(int i, int j) const { return segs_.data() + first_[index(i, j)]; }
  const Segment* end(int i, int j) const { return segs_.data() + first_[index(i, j) + 1]; }

 private:
  std::size_t index(int i, int j) const {
    return static_cast<std::size_t>(j) * static_cast<std::size_t>(nx_) + static_cast<std::size_t>(i);
  }
  int nx_, nz_;
  glm::vec2 corner_;
  std::int32_t base_ = 0;
  std::vector<std::uint32_t> first_{0};
  std::vector<Segment> segs_;
};

struct MeshOptions {
  // Large arenas are split into square sectors of this many sub-cells a side, so the renderer
  // can cull them.
  int sector_cells = 256;
  // Texture coordinates are world units over this many units, measured from `uv_origin`.
  float uv_repeat = 4.0f;
  glm::vec2 uv_origin{0.0f};
  std::int32_t floor_band = 8;  // trim under a floor's edge
  std::int32_t cap_band = 16;   // coping under a drawn cap
  std::int32_t riser = 10;      // steps up to this height on a ramp stay ramp-coloured
};

// Meshes by owner, then by (sector, role).
using FieldMeshes = std::map<int, std::map<std::pair<int, Role>, Mesh>>;

// Every exposed face of every segment, merged.
FieldMeshes mesh_field(const ColumnField& field, const MeshOptions& options);

// A planar polygon (3 or 4 corners in order around it, fanned from the first, which must see
// every other corner inside it) turned to face along `outward`, with texture coordinates
// projected on its dominant plane.
void planar_face(Mesh& mesh, const std::vector<glm::vec3>& corners, glm::vec3 outward, const MeshOptions& options);

}  // namespace brindlemar::gen_art::terrain
