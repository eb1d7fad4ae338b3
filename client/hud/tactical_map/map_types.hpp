#pragma once
// The tactical map's markers, its site model and the cache that decides what a frame redraws.
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"

namespace brindlemar::client::tactical_map {

using engine::Vec2;
using engine::Vec3;

struct MapCanvas {};
struct MapOverlay {};
struct MapHeader {};
struct FloorStrokes {};
struct LiveStrokes {};
struct SiteLabel {};

// One line of the player's arrow: `index` 0 and 1 the chevron's sides, 2 the shaft; `shadow` the wide
// dark line under the white one.
struct PlayerStroke {
  std::uint32_t index = 0;
  bool shadow = false;
};

// A capture site: a team's node (payload 0 red, 1 blue, 2 yellow) or a pool (payload its id). Nodes
// order before every pool.
struct Site {
  enum class Kind : std::uint8_t { Node = 0, Pool = 1 };
  Kind kind = Kind::Node;
  std::uint64_t payload = 0;

  static constexpr Site node(std::uint64_t team) { return {Kind::Node, team}; }
  static constexpr Site pool(std::uint8_t id) { return {Kind::Pool, id}; }
  bool is_pool() const { return kind == Kind::Pool; }
  friend constexpr auto operator<=>(const Site&, const Site&) = default;
};

inline constexpr std::uint8_t kNoTeam = 3;

struct SiteView {
  Vec3 position{0.0f};
  std::uint8_t team = kNoTeam;  // 0 red, 1 blue, 2 yellow, 3 none
  bool present = false;         // a live node or pool was matched to it
  std::uint8_t bias = 0;        // meaningful only when present
};

using SiteMap = std::map<Site, SiteView>;

// The drawn layers and the layout they were drawn for.
struct MapCache {
  bool valid = false;
  Vec2 bounds_min{0.0f};
  Vec2 offset{0.0f};
  Vec2 panel_size{0.0f};
  float scale = 0.0f;
  bool has_level = false;
  std::int32_t level = 0;
  SiteMap sites;
  std::optional<engine::ecs::Entity> floor_layer;
  std::optional<engine::ecs::Entity> sites_layer;
  std::optional<std::pair<Vec2, Vec2>> floor_bounds;  // pixel (min, max) of the all-levels outline
  std::optional<Vec2> header_pos;                     // (left, top)
};

}  // namespace brindlemar::client::tactical_map
