/*
 * Supplies the poses a capture run steps through and puts the local player into one of them. The
 * general set gets its room yaws from ray tests against the map's grid, while the wall8 and site
 * sets use fixed angles or pitches worked out from a target. `apply` picks a pose by index from
 * the driver's list and writes it to the player entity and the shared `LookState`, so the list
 * must be filled before the call and the index must lie within it.
 */
#include "client/dev/terrain/t_map_capture/views.hpp"

#include <cmath>

#include "client/camera/camera.hpp"
#include "sim/components.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::t_map_capture {

using namespace engine;
using sim::MapId;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kClearRay = 40.0f;
constexpr float kProbeRaise = 0.6f;

// A miss counts as exactly 40, so open directions tie however far they really reach. The direction
// has unit length.
float clear_distance(const sim::TileGrid& grid, Vec3 probe, float yaw) {
  const auto hit = grid.ray_impact(probe, Vec3(-std::sin(yaw), 0.0f, -std::cos(yaw)), kClearRay);
  return hit ? hit->distance : kClearRay;
}

// Only the pitch is worked out from the target. The yaw must be given to fit, as atan2(-d.x,
// -d.z): for finite11-near that is atan2(-1.4, 0.15) = -1.464. Moving a position or target means a
// new yaw too.
CaptureView looking_at(const char* name, Vec3 position, Vec3 target, float yaw) {
  const Vec3 d = target - position;
  return {name, position, yaw, std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z))};
}

}  // namespace

float most_open_yaw(const sim::TileGrid& grid, Vec3 probe) {
  float choice = clear_distance(grid, probe, 0.0f) > clear_distance(grid, probe, kHalfPi) ? 0.0f : kHalfPi;
  for (const float later : {kPi, -kHalfPi})
    if (!(clear_distance(grid, probe, choice) > clear_distance(grid, probe, later))) choice = later;
  return choice;
}

std::vector<CaptureView> views(const sim::MapDef& map, Vec3 player, float look_yaw) {
  const bool temple = map.id == MapId::VadarovoTemple;
  const Vec3 lower = temple ? Vec3(-9.0f, 5.0f, -45.0f) : Vec3(-5.0f, 1.0f, -107.0f);
  const Vec3 upper = temple ? Vec3(-9.0f, 11.875f, -45.0f) : Vec3(-5.0f, 10.0f, -107.0f);
  const Vec3 raise(0.0f, kProbeRaise, 0.0f);
  const float lower_yaw = most_open_yaw(*map.grid, lower + raise);
  const float upper_yaw = most_open_yaw(*map.grid, upper + raise);
  std::vector<CaptureView> out{
      {"spawn", player, temple ? kPi : look_yaw, 0.0f},
      {"lower-room", lower, lower_yaw, 0.0f},
      {"lower-ceiling", lower, lower_yaw, 1.3f},
      {"upper-room", upper, upper_yaw, 0.0f},
  };
  // The pitch of 1.52 stays just short of straight up, which is pi/2 or about 1.5708.
  if (temple) out.push_back({"sky-opening", Vec3(3.0f, 5.0f, -39.0f), kHalfPi, 1.52f});
  else out.push_back({"held-cell-boundary", Vec3(49.0f, -3.0f, 63.0f), kHalfPi, 0.0f});
  return out;
}

std::vector<CaptureView> wall8_views() {
  return {
      looking_at("finite11-near", {-13.4f, 12.0f, -27.975f}, {-12.0f, 12.0f, -28.125f}, -1.4640609f),
      looking_at("finite5-near", {-6.275f, 6.0f, 42.6f}, {-6.125f, 6.0f, 44.0f}, -3.034857f),
      looking_at("sky20-context", {-10.0f, 21.0f, -93.925f}, {-16.0f, 21.4f, -92.125f}, 1.8622535f),
      looking_at("sky16-context", {8.325f, 17.0f, -78.0f}, {10.125f, 17.4f, -72.0f}, -2.8501358f),
      looking_at("finite11-far3m", {-14.982928f, 12.0f, -27.8054f}, {-12.0f, 12.0f, -28.125f}, -1.4640608f),
      looking_at("control-wall15", {-35.6f, -3.0f, 63.875f}, {-34.0f, -3.0f, 63.875f}, -1.5707964f),
  };
}

std::vector<CaptureView> site_views(const sim::MapDef& map) {
  // Must come before `front()`, which is undefined on an empty vector.
  if (map.pools.empty()) return {};
  const Vec3 pool = map.pools.front().position;
  return {
      {"pool-near", pool + Vec3(0.0f, 0.0f, 2.5f), 0.0f, -0.5104883f},
      {"pool-gameplay", pool + Vec3(0.0f, 0.0f, 5.0f), 0.0f, -0.2730087f},
      {"nexus-red", map.nodes[0] + Vec3(0.0f, 0.0f, 5.0f), 0.0f, -0.06f},
      {"nexus-blue", map.nodes[1] + Vec3(0.0f, 0.0f, 5.0f), 0.0f, -0.06f},
      {"nexus-yellow", map.nodes[2] + Vec3(0.0f, 0.0f, 5.0f), 0.0f, -0.06f},
  };
}

void apply(ecs::World& world, const Driver& driver, std::size_t index) {
  if (!driver.player) return;
  const CaptureView& view = driver.views[index];
  const ecs::Entity p = *driver.player;
  if (world.exists(p)) {
    world.remove<sim::Respawning>(p);
    if (auto t = world.get_mut<scene::Transform>(p)) t->translation = view.position;
    // The maximum takes the status effects into account, so full health follows them and not just
    // the base value.
    if (auto h = world.get_mut<sim::Health>(p)) h->current = h.read().maximum(world.get<sim::StatusEffects>(p));
    if (auto v = world.get_mut<sim::Velocity>(p)) v->value = Vec3(0.0f);
  }
  // Runs even when the player entity no longer exists; only a driver without a player leaves the
  // look alone.
  if (auto look = world.resource_mut<LookState>()) {
    look->yaw = view.yaw;
    look->pitch = view.pitch;
  }
}

}  // namespace brindlemar::client::t_map_capture
