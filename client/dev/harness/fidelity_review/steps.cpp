/*
 * Forces one scripted state onto the live world and reads the world back as an evidence line.
 * apply_step picks the player entity, sets its markers and values, then overwrites view, nodes,
 * pools, pause, match and lights. The values written are absolute, taken from the step table and
 * the driver's remembered start, so repeating a step does not make them drift. observation takes
 * its values from the world through the text helpers; only the index, name, requested size, time
 * and shot path come from the step or the caller.
 */
#include "client/dev/harness/fidelity_review/steps.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <numbers>
#include <set>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/dev/harness/fidelity_review/driver.hpp"
#include "client/dev/harness/fidelity_review/lines.hpp"
#include "client/flow/pause.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "engine/window/window.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/status_effect.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::fidelity_review {

using namespace engine;

// name, width x height, health, power, node bias R B Y, bright, pools held, turned, paused, ended
const std::array<ReviewStep, kStepCount> STEPS = {{
    {"baseline-bright", 1280, 720, 1.0f, 1.0f, {100, 100, 100}, true, false, false, false, false},
    {"damage-dark-small", 640, 480, 0.35f, 0.6f, {60, 80, 40}, false, false, false, false, false},
    {"depleted-bright", 800, 600, 0.15f, 0.0f, {60, 80, 40}, true, false, false, false, false},
    {"healed-dark", 1024, 768, 0.9f, 0.8f, {85, 80, 40}, false, false, false, false, false},
    {"owned-pools-bright", 1600, 900, 1.0f, 0.5f, {100, 70, 40}, true, true, false, false, false},
    {"nexus-down-dark", 1280, 720, 0.65f, 0.3f, {0, 100, 100}, false, true, false, false, false},
    {"nexus-revived-bright", 1280, 720, 0.9f, 0.6f, {35, 100, 100}, true, true, false, false, false},
    {"orientation-dark-wide", 1920, 1080, 0.9f, 0.6f, {75, 100, 100}, false, true, true, false, false},
    {"ultrawide-bright", 3440, 1440, 1.0f, 1.0f, {100, 100, 100}, true, true, true, false, false},
    {"pause-dark", 800, 600, 1.0f, 1.0f, {100, 100, 100}, false, true, false, true, false},
    {"ended-plus-pause-bright", 1280, 720, 1.0f, 1.0f, {100, 100, 100}, true, true, false, true, true},
    {"respawning-active", 1280, 720, 0.0f, 1.0f, {100, 100, 100}, true, false, false, false, false},
    {"missing-local-avatar", 640, 480, 1.0f, 1.0f, {100, 100, 100}, false, false, false, false, false},
    {"raised-floor-slice", 1280, 720, 1.0f, 1.0f, {100, 100, 100}, true, false, false, false, false},
    {"restored-local-avatar", 1280, 720, 1.0f, 1.0f, {100, 100, 100}, true, false, false, false, false},
}};

namespace {

constexpr float kQuarterTurn = std::numbers::pi_v<float> / 2.0f;
constexpr float kBrightAmbient = 700.0f, kDarkAmbient = 16.0f;
constexpr float kBrightSun = 20000.0f, kDarkSun = 400.0f;
// Bias given to a map pool while the step holds pools; otherwise it is set to 0.
constexpr std::uint8_t kHeldPoolBias = 80;

// The writable player row. The effects are read along with it because they raise the health and
// power maximum that the step's fractions multiply.
struct StagedPlayer {
  using Fields = ecs::Fields<scene::Transform&, sim::Health&, sim::Power&, const sim::StatusEffects*>;
  ecs::Mut<scene::Transform> transform;
  ecs::Mut<sim::Health> health;
  ecs::Mut<sim::Power> power;
  const sim::StatusEffects* effects;
};

// The read-only counterpart of StagedPlayer, used for the evidence line so that observing changes
// nothing.
struct ObservedPlayer {
  using Fields = ecs::Fields<const scene::Transform&, const sim::Health&, const sim::Power&, const sim::StatusEffects*>;
  const scene::Transform& transform;
  const sim::Health& health;
  const sim::Power& power;
  const sim::StatusEffects* effects;
};

// Once readiness is recorded, the remembered entity is used and not the LocalPlayer marker, since
// one step takes that marker away and later steps must still find the player. Before that, exactly
// one marked entity is required; with none or several there is no player to stage.
std::optional<ecs::Entity> staged_player(ecs::World& world, const ReviewDriver& driver) {
  if (driver.readiness_signature) return driver.readiness_signature->player;
  auto locals = ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(world);
  if (locals.count() != 1) return std::nullopt;
  return *locals.begin();
}

// Sets the two marker components the step calls for and clears what an earlier step left. The
// player may have despawned since readiness, so its existence is checked first.
void stage_markers(ecs::World& world, ecs::Entity player, const ReviewStep& step) {
  if (!world.exists(player)) return;
  // Only the markers go; the entity stays alive, which lets the next step make it the local player
  // again.
  if (step.name == "missing-local-avatar") {
    world.remove<LocalPlayer>(player);
    world.remove<sim::Respawning>(player);
    return;
  }
  world.insert(player, LocalPlayer{});
  // Inserted anew on each call, so the remaining time goes back to 2 and the respawn does not run
  // out during the step.
  if (step.name == "respawning-active") world.insert(player, sim::Respawning{2.0f});
  else world.remove<sim::Respawning>(player);
}

void stage_player(ecs::World& world, ecs::Entity player, const ReviewDriver& driver, const ReviewStep& step) {
  auto row = ecs::query<StagedPlayer>(world).get(player);
  if (!row) return;
  // Measured from the remembered start, not from the current position, so the raised step stays at
  // +4 however often it is applied: a start height of 2 gives 6.
  row->transform->translation =
      driver.start_position + Vec3(0.0f, step.name == "raised-floor-slice" ? kRaisedFloor : 0.0f, 0.0f);
  // The fraction applies to the maximum with effects counted in: 0.35 with base 100 and a +20
  // capacity gives 0.35 * 120 = 42.
  row->health->current = row->health.read().maximum(row->effects) * step.health_fraction;
  row->power->current = row->power.read().maximum(row->effects) * step.power_fraction;
}

// Stages everything that does not belong to the player. It runs even when no player was found.
void stage_world(ecs::World& world, const ReviewDriver& driver, const ReviewStep& step, double elapsed) {
  if (auto look = world.resource_mut<LookState>()) {
    // The turn is added to the fixed reference yaw, not to the current one, so repeated calls do
    // not keep rotating the view.
    look->yaw = driver.reference_yaw + (step.turned ? kQuarterTurn : 0.0f);
    look->pitch = 0.0f;
  }
  // The team value is the index into node_bias: a Yellow node is 2 and reads the third number, 40
  // in damage-dark-small.
  for (auto node : ecs::query<sim::BiasNode&>(world)) node->bias = step.node_bias[static_cast<std::size_t>(node.read().team)];
  if (const auto* map = world.resource_ptr<sim::MapDef>()) {
    // Only pools named by the map definition are staged; a pool with another id keeps its owner
    // and bias.
    std::set<std::uint8_t> listed;
    for (const sim::PoolSite& site : map->pools) listed.insert(site.id);
    for (auto pool : ecs::query<sim::Pool&>(world)) {
      if (!listed.contains(pool.read().id)) continue;
      // Spreads the held pools over the three teams by id: pool 4 gives 4 % 3 = 1, which is Blue.
      // When pools are not held the owner is cleared.
      pool->owner = step.pools_held ? std::optional(static_cast<sim::Team>(pool.read().id % 3)) : std::nullopt;
      pool->bias = step.pools_held ? kHeldPoolBias : 0;
    }
  }
  // Written in both directions, so a step without pause also lifts the pause left by the step
  // before it.
  if (auto paused = world.resource_mut<Paused>()) paused->value = driver.overlays && step.paused;
  if (auto match = world.resource_mut<sim::MatchState>()) {
    // Running is written back whenever the step is not an ended one or overlays are off, which
    // undoes any phase the simulation reached by itself.
    match->phase = driver.overlays && step.ended ? sim::MatchPhase(sim::MatchPhase::Ended{sim::Team::Yellow})
                                                 : sim::MatchPhase(sim::MatchPhase::Running{});
    // The match clock is made to follow the review clock, replacing whatever the simulation had
    // added.
    match->elapsed = static_cast<float>(elapsed);
  }
  for (auto ambient : ecs::query<render::AmbientLight&, ecs::With<PlayerCamera>>(world))
    ambient->brightness = step.bright ? kBrightAmbient : kDarkAmbient;
  for (auto sun : ecs::query<render::DirectionalLight&>(world)) sun->illuminance = step.bright ? kBrightSun : kDarkSun;
}

// The phase as plain text; the caller turns it into a JSON string. A phase that is neither a
// countdown nor ended reads as Running.
std::string phase_text(const sim::MatchPhase& phase) {
  if (const auto* c = phase.get_if<sim::MatchPhase::VictoryCountdown>())
    return fmt::format("VictoryCountdown {{ team: {}, remaining: {} }}", c->team, sim::debug_f32(c->remaining));
  if (const auto* e = phase.get_if<sim::MatchPhase::Ended>())
    return e->winner ? fmt::format("Ended {{ winner: Some({}) }}", *e->winner) : "Ended { winner: None }";
  return "Running";
}

// The primary window as a JSON object, or a bare null unless there is exactly one. Logical size is
// derived from the physical one: 1280 pixels at scale factor 2 give 640.
std::string window_text(ecs::World& world) {
  auto windows = ecs::query<const window::Window&, ecs::With<window::PrimaryWindow>>(world);
  if (windows.count() != 1) return "null";
  const window::Window& w = *windows.begin();
  const UVec2 physical = w.physical_size();
  const float s = w.scale_factor();
  return fmt::format(R"({{"logical":[{},{}],"physical":[{},{}],"scale_factor":{}}})", num(physical.x / s),
                     num(physical.y / s), physical.x, physical.y, num(s));
}

// Looks for the LocalPlayer marker, unlike the staging code, so the missing-avatar step reports
// null although its entity is still there and staged.
std::string player_text(ecs::World& world) {
  auto players = ecs::query<ObservedPlayer, ecs::With<LocalPlayer>>(world);
  if (players.count() != 1) return "null";
  const ObservedPlayer p = *players.begin();
  const Vec3 at = p.transform.translation;
  return fmt::format(R"({{"position":[{},{},{}],"health":[{},{}],"power":[{},{}]}})", num(at.x), num(at.y), num(at.z),
                     num(p.health.current), num(p.health.maximum(p.effects)), num(p.power.current),
                     num(p.power.maximum(p.effects)));
}

// Ambient brightness of the single player camera, or null when there is none or more than one.
std::string ambient_text(ecs::World& world) {
  auto lights = ecs::query<const render::AmbientLight&, ecs::With<PlayerCamera>>(world);
  if (lights.count() != 1) return "null";
  return num((*lights.begin()).brightness);
}

// Nodes as a JSON array sorted by team and then bias, so the text does not depend on the order in
// which the query yields them.
std::string nodes_text(ecs::World& world) {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> nodes;
  for (const sim::BiasNode& n : ecs::query<const sim::BiasNode&>(world))
    nodes.emplace_back(static_cast<std::uint8_t>(n.team), n.bias);
  std::sort(nodes.begin(), nodes.end());
  std::string out;
  for (const auto& [team, bias] : nodes) out += fmt::format(R"({}{{"team":{},"bias":{}}})", out.empty() ? "" : ",", team, bias);
  return "[" + out + "]";
}

// Lists the pools by id, including those the map does not name and the staging leaves alone. An
// unowned pool has team null.
std::string pools_text(ecs::World& world) {
  std::vector<sim::Pool> pools;
  for (const sim::Pool& p : ecs::query<const sim::Pool&>(world)) pools.push_back(p);
  std::stable_sort(pools.begin(), pools.end(), [](const sim::Pool& a, const sim::Pool& b) { return a.id < b.id; });
  std::string out;
  for (const sim::Pool& p : pools)
    out += fmt::format(R"({}{{"id":{},"team":{},"bias":{}}})", out.empty() ? "" : ",", p.id,
                       p.owner ? fmt::format("{}", static_cast<int>(*p.owner)) : "null", p.bias);
  return "[" + out + "]";
}

}  // namespace

// STEPS is indexed unchecked, so index must be below kStepCount. Step 7 gives
// 07-orientation-dark-wide.png.
std::filesystem::path step_shot(const std::filesystem::path& dir, std::size_t index) {
  return review::capture_path(dir, static_cast<unsigned>(index), STEPS[index].name);
}

void apply_step(ecs::World& world, const ReviewDriver& driver, const ReviewStep& step, double elapsed) {
  if (const auto player = staged_player(world, driver)) {
    // Markers wait until the player is remembered: removing LocalPlayer earlier would leave
    // staged_player with nothing to find on the next call.
    if (driver.readiness_signature) stage_markers(world, *player, step);
    stage_player(world, *player, driver, step);
  }
  stage_world(world, driver, step, elapsed);
}

std::string observation(ecs::World& world, std::size_t index, const std::filesystem::path& shot, double elapsed) {
  const ReviewStep& step = STEPS[index];
  const auto* map = world.resource_ptr<sim::MapDef>();
  const auto* scale = world.resource_ptr<engine::ui::UiScale>();
  const auto* look = world.resource_ptr<LookState>();
  const auto* paused = world.resource_ptr<Paused>();
  const auto* match = world.resource_ptr<sim::MatchState>();
  return fmt::format(
      R"({{"event":"capture-request","presentation_injection":true,"index":{},"name":{},"elapsed_seconds":{},"map":{},"requested_logical_size":[{},{}],"observed_window":{},"ui_scale":{},"player":{},"look_yaw":{},"ambient_brightness":{},"nodes":{},"pools":{},"paused_resource":{},"phase":{},"screenshot":{}}})",
      index, json_string(step.name), seconds4(elapsed),
      json_string(map ? sim::map_id_name(map->id) : std::string_view("missing")), num(step.logical_width),
      num(step.logical_height), window_text(world), scale ? num(scale->value) : "1", player_text(world),
      num(look ? look->yaw : 0.0f), ambient_text(world), nodes_text(world), pools_text(world),
      paused && paused->value ? "true" : "false", json_string(match ? phase_text(match->phase) : "missing"),
      json_string(shot.string()));
}

}  // namespace brindlemar::client::fidelity_review
