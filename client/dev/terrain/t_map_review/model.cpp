/*
 * Checks a candidate's GLB bytes and scene shape, then whether the things a map already places
 * still fit the candidate grid. validate_model must accept the bytes before glb_json_chunk is used
 * on them elsewhere, and material_model_budget works on the JSON parsed from that chunk.
 * validate_dressing is independent of the model: it reads the grid, the lift tiles and two fixed
 * prop lists, and leans on supported for standing room. All of them stop at the first failure and
 * change nothing.
 */
#include "client/dev/terrain/t_map_review/model.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstring>
#include <set>

#include "client/dev/terrain/t_map_review/checks.hpp"
#include "client/dev/terrain/t_map_review/grid.hpp"

namespace brindlemar::client::t_map_review {

using core::json::Value;

namespace {

// Assembles a little-endian value, so the bytes 20, 1, 0, 0 give 20 + 256 = 276. Going through
// unsigned char stops bytes above 127 from being sign-extended into the higher ones. The caller
// must make sure four bytes exist at the offset.
std::uint32_t le32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Pairs a node's transform key with the values that leave the node where it is. The spans point at
// the constant arrays below and own nothing.
struct IdentityMember {
  std::string_view name;
  std::span<const float> values;
};
constexpr float kZero3[] = {0, 0, 0};
constexpr float kQuat[] = {0, 0, 0, 1};
constexpr float kOne3[] = {1, 1, 1};
constexpr float kMatrix[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr IdentityMember kIdentity[] = {
    {"translation", kZero3}, {"rotation", kQuat}, {"scale", kOne3}, {"matrix", kMatrix}};

// y is the floor under the prop, not a standing height: validate_dressing adds 1 before asking
// supported, so {-9, -4, 13} is tested at y = -3.
struct Prop {
  float x, y, z;
};
constexpr Prop kTempleProps[] = {{-107, 0, -23}, {109, 0, -23}, {3, 0, 97}};
constexpr Prop kRuinsProps[] = {{-59, 2, -3},   {-71, 2, 39},  {-9, -4, 13},  {3, -4, 13},  {-3, 0, -25},
                                {55, 2, 15},    {-20, 5, 41},  {30, 5, 25},   {-20, 2, 5},  {14, 2, 5},
                                {-115, 0, 13},  {115, 0, 19},  {-3, 0, -107}};

}  // namespace

// The JSON text starts at byte 20, after the 12-byte GLB header and the 8-byte chunk header, whose
// first four bytes at offset 12 hold its length.
std::string_view glb_json_chunk(std::string_view glb) { return glb.substr(20, le32(glb, 12)); }

Startup<void> validate_model(std::string_view glb, std::uint64_t triangles) {
  // The header reads below touch bytes up to 19, so this test has to come first.
  if (glb.size() < 20) return StartupError("Truncated full GLB");
  // The length at offset 8 must equal the real size exactly, so bytes appended after the declared
  // end are refused along with a cut file.
  if (glb.substr(0, 4) != "glTF" || le32(glb, 4) != 2 || le32(glb, 8) != glb.size() || glb.substr(16, 4) != "JSON")
    return StartupError("Invalid full GLB framing");
  // In a file of 100 bytes the JSON may take at most 80. Without this test substr would quietly
  // return a shorter text.
  if (le32(glb, 12) > glb.size() - 20) return StartupError("Truncated full GLB JSON");
  auto parsed = core::json::read(glb_json_chunk(glb));
  if (!parsed) return json_error(parsed.error);
  const Value& gltf = *parsed.value;
  const Value* meshes = gltf.find("meshes");
  // The mere presence of skins or animations is enough to refuse the model, even if they are
  // empty. The triangle range applies to the count the caller passes in; nothing is counted in the
  // GLB here.
  if (!meshes || !meshes->as_array() || meshes->as_array()->size() != 3 || gltf.find("skins") ||
      gltf.find("animations") || triangles < 1 || triangles > 499999)
    return StartupError("Unexpected full candidate mesh contents/budget");
  const Value* nodes = gltf.find("nodes");
  if (!nodes || !nodes->as_array()) return StartupError("Full GLB lacks nodes");
  for (const Value& node : *nodes->as_array()) {
    if (!node.as_object()) continue;
    // A transform key may be left out or spell out the identity. Anything else would move the
    // drawn mesh away from the coordinates stored in it.
    for (const IdentityMember& m : kIdentity) {
      const Value* v = node.find(m.name);
      if (!v) continue;
      const auto* values = v->as_array();
      if (!values) return StartupError(fmt::format("\"{}\": expected an array of numbers", m.name));
      bool identity = values->size() == m.values.size();
      // Runs over all the values even when there are too many, so a non-number is reported as
      // such; the bound on i keeps the extra ones from indexing past the reference values.
      for (std::size_t i = 0; i < values->size(); ++i) {
        const auto f = (*values)[i].as_f32();
        if (!f) return StartupError(fmt::format("\"{}\"[{}]: expected a number", m.name, i));
        identity = identity && i < m.values.size() && *f == m.values[i];
      }
      if (!identity) return StartupError(fmt::format("Full GLB has a nonidentity {}", m.name));
    }
  }
  return {};
}

Startup<void> material_model_budget(const Value& gltf, std::uint64_t expected) {
  constexpr std::pair<std::string_view, std::size_t> kBudget[] = {
      {"meshes", 3}, {"materials", 6}, {"images", 9}, {"textures", 9}};
  // Besides the counts, this proves that meshes is an array, which the loop over meshes below
  // relies on when it dereferences the lookup.
  for (const auto& [key, length] : kBudget) {
    const Value* v = gltf.find(key);
    if (!v || !v->as_array() || v->as_array()->size() != length)
      return StartupError(fmt::format("Material02 {} count differs", key));
  }
  const Value* accessors = gltf.find("accessors");
  const auto* accessor_list = accessors ? accessors->as_array() : nullptr;
  std::uint64_t total = 0;
  for (const Value& mesh : *gltf.find("meshes")->as_array()) {
    const Value* primitives = mesh.find("primitives");
    if (!primitives || !primitives->as_array()) return StartupError("Missing primitives");
    for (const Value& primitive : *primitives->as_array()) {
      // glTF takes a missing mode as 4, plain triangles, so absence is accepted. A mode that is
      // not an unsigned number compares unequal to 4 and is refused.
      if (const Value* mode = primitive.find("mode"); mode && mode->as_u64() != std::optional<std::uint64_t>(4))
        return StartupError("Nontriangle material primitive");
      const Value* indices = primitive.find("indices");
      const auto index = indices ? indices->as_u64() : std::nullopt;
      if (!index) return StartupError("Unindexed material primitive");
      // Used in place of an accessor whose index is out of range, so the list is never read past
      // its end. It is a named local because the reference below may bind to it.
      const Value null;
      const Value& accessor = accessor_list && *index < accessor_list->size() ? (*accessor_list)[*index] : null;
      const Value* count_value = accessor.find("count");
      const auto count = count_value ? count_value->as_u64() : std::nullopt;
      if (!count) return StartupError("Missing material index count");
      const Value* type = accessor.find("type");
      // Three indices make one triangle: a count of 36 adds 12, while 35 or 0 is refused.
      if (!type || !type->as_string() || *type->as_string() != "SCALAR" || *count == 0 || *count % 3 != 0)
        return StartupError("Malformed material triangle count");
      // Unsigned addition wraps, so a sum smaller than the old total means that it overflowed.
      if (total + *count / 3 < total) return StartupError("Triangle count overflow");
      total += *count / 3;
    }
  }
  if (total != expected) return StartupError("Material02 triangle count differs from flat geometry");
  return {};
}

Startup<void> validate_dressing(std::span<const std::array<std::int32_t, 2>> lifts, const sim::TileGrid& grid,
                                sim::MapId map) {
  const engine::Vec2 origin = grid.origin();
  for (std::int32_t row = 0; row < grid.height(); ++row)
    for (std::int32_t col = 0; col < grid.width(); ++col) {
      // Tiles are stored row by row, so a tile's index is row * width + col. Those with neither
      // the tilde nor the bang mark are skipped.
      const std::uint8_t flags = grid.tiles()[static_cast<std::size_t>(row) * grid.width() + static_cast<std::size_t>(col)];
      if ((flags & (sim::kTileMarkTilde | sim::kTileMarkBang)) == 0) continue;
      if (!grid.surface_at(grid.tile_center(col, row)))
        return StartupError("Existing water/lava helper would lack candidate surface support");
    }
  std::span<const Prop> props;
  if (map == sim::MapId::VadarovoTemple)
    props = kTempleProps;
  else if (map == sim::MapId::RorivuzeziRuins)
    props = kRuinsProps;
  else
    return StartupError("Unsupported T candidate dressing map");
  std::set<std::size_t> matched;
  for (const Prop& p : props) {
    if (auto r = supported(grid, engine::Vec3{p.x, p.y + 1.0f, p.z}); !r) return r;
    // Tiles are 2 units wide, hence the half: with an origin at -128, x = -107 gives 10.5 and so
    // column 10. floor sends a point just outside the low edge to -1, where truncation would give
    // 0 and hide it. The 2D origin keeps Z in its y.
    const auto col = static_cast<std::int64_t>(std::floor((p.x - origin.x) * 0.5f));
    const auto row = static_cast<std::int64_t>(std::floor((p.z - origin.y) * 0.5f));
    if (col < 0 || row < 0 || col >= grid.width() || row >= grid.height())
      return StartupError("Lift prop is outside candidate grid");
    bool on_lift = false;
    for (const auto& l : lifts) on_lift = on_lift || (l[0] == col && l[1] == row);
    if (!on_lift) return StartupError("Existing lift prop lost its source levitator tile");
    // A prop on the corner shared by four tiles is 1 unit from each centre on both axes and
    // matches them all, while one at a tile's centre is 2 units from the neighbours and matches
    // just its own. The extra 0.001 absorbs rounding.
    for (std::size_t i = 0; i < lifts.size(); ++i) {
      const engine::Vec3 c = grid.tile_center(lifts[i][0], lifts[i][1]);
      if (std::fabs(c.x - p.x) <= 1.001f && std::fabs(c.z - p.z) <= 1.001f) matched.insert(i);
    }
  }
  // The loop showed that each prop has a lift tile; this is the converse. Indices go into a set,
  // so a tile near two props counts once and cannot make up for one without a prop.
  if (matched.size() != lifts.size()) return StartupError("Candidate levitators lack matching existing prop groups");
  return {};
}

}  // namespace brindlemar::client::t_map_review
