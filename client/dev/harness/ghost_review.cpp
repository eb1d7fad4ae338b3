/*
 * Drives one staged death of the local player and checks each stage against exact expectations,
 * with GhostReviewResult as the only memory between steps. seed_fixture waits for a ready world,
 * picks a walkable line into the nexus footprint, then writes the death state and records what it
 * used. In later fixed steps walk_to_nexus steers the ghost, remember_contact notes entry right
 * after movement, and observe_lifecycle judges the state at the end of the step. Each of them
 * stays idle until the player is recorded, and a recorded failure stops them. The watchdog runs
 * per frame instead, so it still works when fixed steps stall.
 */
#include "client/dev/harness/ghost_review.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "client/base/client_set.hpp"
#include "client/base/start_mode.hpp"
#include "client/camera/camera.hpp"
#include "client/base/match_choices.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/server.hpp"
#include "engine/base/log.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "sim/bots.hpp"
#include "sim/combat_messages.hpp"
#include "sim/map/arena_traits.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client {

using namespace engine;

namespace ghost_review {

namespace {

// Unit directions from the nexus along the ground axes. Their order matters only for ties: the
// stable sort in choose_walk keeps the earlier one when two starts are equally far from the spawn.
constexpr std::array<Vec3, 4> kApproaches = {Vec3(0.0f, 0.0f, -1.0f), Vec3(-1.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 1.0f),
                                             Vec3(1.0f, 0.0f, 0.0f)};
constexpr float kMinFreeHeight = 2.0f;
// Largest drift from the seeded position, in any direction, that still counts as frozen.
constexpr float kStillness = 0.001f;
constexpr float kRoamDistance = 0.05f;
// Upper bound on horizontal ghost speed per second; remember_contact treats anything faster as a
// teleport.
constexpr float kGhostSpeed = 20.0f;
constexpr float kRaiseTolerance = 0.001f;

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
float horizontal(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.z - b.z); }
std::string json(const core::json::Value& v) { return core::json::write(v); }

GhostReviewResult& result_of(ecs::World& world) { return world.resource<GhostReviewResult>(); }

double fixed_now(ecs::World& world) { return world.resource<app::Time<app::Fixed>>().elapsed_secs_f64(); }
double real_now(ecs::World& world) { return world.resource<app::Time<app::Real>>().elapsed_secs_f64(); }
// Seconds of fixed time since the fixture was seeded. Fixed time does not advance within a step,
// so this is exactly 0 for the rest of the seeding step, which remember_contact relies on.
double review_seconds(ecs::World& world, const GhostReviewResult& r) {
  return fixed_now(world) - r.started_fixed.value_or(0.0);
}

void log_result(const GhostReviewResult& r, std::string_view event) {
  spdlog::info("ghost-review-result: {}", json(r.record(event)));
}

// The reference fields are required for a match, while the Respawning pointer and the protection
// flag are optional, so the same row reads the player both alive and dead.
struct ActorRow {
  using Fields = ecs::Fields<ecs::Entity, const sim::Team&, const scene::Transform&, const sim::Velocity&,
                             const sim::Health&, const sim::Power&, const sim::Fatigue&, const sim::Score&,
                             const sim::MoveIntent&, const sim::Respawning*, ecs::Has<sim::ValhallaProtection>>;
  ecs::Entity entity;
  const sim::Team& team;
  const scene::Transform& transform;
  const sim::Velocity& velocity;
  const sim::Health& health;
  const sim::Power& power;
  const sim::Fatigue& fatigue;
  const sim::Score& score;
  const sim::MoveIntent& intent;
  const sim::Respawning* respawning;
  bool is_protected;
};

struct RootRow {
  using Fields = ecs::Fields<const scene::SceneRoot&, const scene::SceneInstance*>;
  const scene::SceneRoot& root;
  const scene::SceneInstance* instance;
};

// True when every scene root has its asset and dependencies loaded and its instance spawned. With
// no scene roots at all it is true, even if the server or spawner is missing.
bool scenes_ready(ecs::World& world) {
  const auto* server = world.resource_ptr<asset::AssetServer>();
  const auto* spawner = world.resource_ptr<scene::SceneSpawner>();
  for (auto row : ecs::query<RootRow>(world))
    if (!server || !server->is_loaded_with_dependencies(row.root.scene) || !row.instance || !spawner ||
        !spawner->instance_is_ready(row.instance->id))
      return false;
  return true;
}

struct Walk {
  Vec3 start, end;
};

// Tries a straight walk from each side and returns the valid one that starts nearest the spawn.
// With the nexus at x = 10, the +x side starts at 13.75 and ends at 12.5; the footprint covers 7
// up to 13, so the walk has to cross its edge.
std::optional<Walk> choose_walk(const sim::TileGrid& grid, Vec3 center, Vec3 spawn) {
  std::vector<Walk> candidates;
  for (const Vec3 d : kApproaches) {
    const Vec3 outer = center + kOuterDistance * d;
    const Vec3 inner = center + kInnerDistance * d;
    const auto a = grid.clearance_at(outer, kProbeRadius);
    const auto b = grid.clearance_at(inner, kProbeRadius);
    // The height tests are written as negated comparisons so that a NaN gap is rejected too.
    if (!a || !b || !std::isfinite(a->floor) || !std::isfinite(b->floor) || !(a->top - a->floor >= kMinFreeHeight) ||
        !(b->top - b->floor >= kMinFreeHeight))
      continue;
    // Both ends sit one unit above the floor found by the probe, not at the height of the nexus.
    const Walk w{Vec3(outer.x, a->floor + 1.0f, outer.z), Vec3(inner.x, b->floor + 1.0f, inner.z)};
    if (inside(w.start, center.x, center.z) || !finite(w.end) || !inside(w.end, center.x, center.z)) continue;
    if (!grid.walk_edge(w.start, w.end)) continue;
    candidates.push_back(w);
  }
  // Squared distances give the same order as distances without a square root.
  std::stable_sort(candidates.begin(), candidates.end(), [&](const Walk& a, const Walk& b) {
    const Vec3 da = a.start - spawn, db = b.start - spawn;
    return glm::dot(da, da) < glm::dot(db, db);
  });
  if (candidates.empty()) return std::nullopt;
  return candidates.front();
}

// The canonical nexus: the one node whose home team and id are the player's team.
std::optional<ecs::Entity> canonical_nexus(ecs::World& world, sim::Team team, bool& single_and_standing) {
  std::optional<ecs::Entity> found;
  std::size_t count = 0;
  std::uint8_t bias = 0;
  // The team's numeric value doubles as the node id here, and elsewhere as the index into the
  // map's per-team arrays.
  const auto tag = static_cast<std::uint8_t>(team);
  for (auto [e, node] : ecs::query<ecs::Entity, const sim::BiasNode&>(world))
    if (node.team == team && node.id == tag) {
      ++count;
      found = e;
      bias = node.bias;
    }
  // The entity is returned even when this flag is false, and with duplicates it is just the last
  // match, so callers must test the flag before using it.
  single_and_standing = count == 1 && bias > 0;
  return found;
}

// The checks both the contact watch and the observation start with; false after a failure.
std::optional<Snapshot> checked_actor(ecs::World& world, const GhostReviewResult& r) {
  // The order matters: the values can only be tested once a single player was found, and the
  // context check needs that player's entity and team.
  const auto snap = actor(world);
  if (!snap) {
    fail(world, "local-life-disappeared-or-lost-required-components");
    return std::nullopt;
  }
  if (!snap->finite()) {
    fail(world, "nonfinite-local-lifecycle-state");
    return std::nullopt;
  }
  if (!valid_context(world, snap->entity, snap->team)) {
    fail(world, "map-team-player-or-canonical-nexus-context-changed");
    return std::nullopt;
  }
  (void)r;
  return snap;
}

bool near(Vec3 a, Vec3 b) { return glm::length(a - b) <= kRaiseTolerance; }

void log_sample(ecs::World& world, GhostReviewResult& r, const Snapshot& s, std::string_view phase) {
  // Must be stored before the early return below, since remember_contact measures each step's
  // movement from it, not each second's.
  r.last_position = s.position;
  const double seconds = review_seconds(world, r);
  // Clamped at zero because converting a negative double to an unsigned integer is undefined.
  const auto whole = static_cast<std::uint64_t>(std::max(0.0, std::floor(seconds)));
  if (r.last_sample_second == whole && !r.complete) return;
  r.last_sample_second = whole;
  const core::json::Value sample = core::json::Object{
      {"deaths", s.deaths},
      {"elapsed_fixed", seconds},
      {"elapsed_real", real_now(world)},
      {"fatigue", s.fatigue},
      {"health", s.health},
      {"phase", phase},
      {"player", s.entity.to_bits()},
      {"position", core::json::Array{s.position.x, s.position.y, s.position.z}},
      {"power", s.power.x},
      {"team", sim::name_of(s.team)},
      {"timer", s.timer ? core::json::Value(*s.timer) : core::json::Value(nullptr)},
      {"velocity", core::json::Array{s.velocity.x, s.velocity.y, s.velocity.z}},
  };
  spdlog::info("ghost-review-sample: {}", json(sample));
}

bool active(const GhostReviewResult& r) { return r.player && !r.failure && !r.complete; }

}  // namespace

// A missing timer is acceptable, as it means the player is not respawning; a timer that is present
// must be finite.
bool Snapshot::finite() const {
  const float values[] = {health, health_max, fatigue};
  for (float v : values)
    if (!std::isfinite(v)) return false;
  if (timer && !std::isfinite(*timer)) return false;
  return ghost_review::finite(position) && ghost_review::finite(velocity) && ghost_review::finite(power) &&
         ghost_review::finite(wish);
}

bool inside(Vec3 p, float cx, float cz) {
  return finite(p) && cx - 3.0f <= p.x && p.x < cx + 3.0f && cz - 3.0f <= p.z && p.z < cz + 3.0f;
}

std::optional<Snapshot> actor(ecs::World& world) {
  std::optional<Snapshot> out;
  std::size_t count = 0;
  for (auto row : ecs::query<ActorRow, ecs::With<LocalPlayer>, ecs::With<sim::Player>>(world)) {
    ++count;
    out = Snapshot{
        .timer = row.respawning ? std::optional(row.respawning->remaining) : std::nullopt,
        .entity = row.entity,
        .health = row.health.current,
        .health_max = row.health.max,
        .position = row.transform.translation,
        .velocity = row.velocity.value,
        .power = Vec3(row.power.current, row.power.max, row.power.regen),
        .fatigue = row.fatigue.value,
        .deaths = row.score.deaths,
        .wish = row.intent.wish_dir,
        .is_protected = row.is_protected,
        .team = row.team,
    };
  }
  if (count != 1) return std::nullopt;
  return out;
}

// Confirms that the world still matches what seed_fixture recorded, so it can only pass after
// seeding.
bool valid_context(ecs::World& world, ecs::Entity entity, sim::Team team) {
  const GhostReviewResult& r = result_of(world);
  if (r.player != entity || r.team != team) return false;
  if (!finite(r.center) || !finite(r.seed) || !std::isfinite(r.yaw) || !finite(r.spawn) || !std::isfinite(r.health_max) ||
      !std::isfinite(r.power_max))
    return false;
  const auto* map = world.resource_ptr<sim::MapDef>();
  const auto tag = static_cast<std::size_t>(team);
  if (!map || map->id != r.map || !finite(map->nodes[tag]) || !finite(map->spawns[tag])) return false;
  // The existence check comes first because the nexus may have been despawned since it was
  // recorded.
  const sim::BiasNode* node = r.nexus && world.exists(*r.nexus) ? world.get<sim::BiasNode>(*r.nexus) : nullptr;
  if (!node || node->team != team || node->id != tag) return false;
  // The nexus must keep the state its mode needs: destroyed, with bias exactly 0, when denied, and
  // any other bias otherwise.
  if (r.denied ? node->bias != 0 : node->bias == 0) return false;
  const auto* match = world.resource_ptr<sim::MatchState>();
  return !match || !match->ended();
}

void fail(ecs::World& world, std::string reason) {
  GhostReviewResult& r = result_of(world);
  // Keeps the first cause, since later failures are often just its consequences, and avoids
  // writing a second exit.
  if (r.failure) return;
  r.failure = std::move(reason);
  ENGINE_ERROR("ghost-review-result: {}", json(r.record("failed")));
  world.write_message(app::AppExit::error(1));
}

bool refused(const Env& env) {
  const auto mode = env.text(core::Knob::ReviewGhost);
  // An unset knob also lands here, because an empty optional compares unequal to both names.
  if (mode != "nexus" && mode != "denied") return true;
  return env.switch_on(core::Knob::FidelityReview) || env.text(core::Knob::ReviewPool).has_value() ||
         env.switch_on(core::Knob::ReviewLift) || env.text(core::Knob::ReviewGlacierCorridor).has_value() ||
         env.text(core::Knob::SpellLab).has_value() || env.text(core::Knob::TMapCaptureDir).has_value();
}

// Runs every fixed step until it either seeds or fails. All checks that can fail come before the
// first change to the world, so a rejected fixture leaves the match as it was.
void seed_fixture(ecs::World& world) {
  GhostReviewResult& r = result_of(world);
  if (r.player || r.failure) return;
  if (!scenes_ready(world) || !actor(world)) {
    // Readiness must hold for two steps in a row, so one unready step starts the count again.
    r.ready_ticks = 0;
    return;
  }
  r.ready_ticks = static_cast<std::uint8_t>(std::min(255, r.ready_ticks + 1));
  if (r.ready_ticks < 2) return;
  if (world.contains_resource<AvatarLab>() || world.contains_resource<SpellLabConfig>())
    return fail(world, "conflicting-cli-avatar-or-spell-lab");
  const Snapshot s = *actor(world);
  // The last test keeps the death count from wrapping: observe_lifecycle expects the seeded count
  // plus one, which would be 0 at the maximum.
  if (!s.finite() || s.health <= 0.0f || s.timer || s.is_protected || !(std::isfinite(s.health_max) && s.health_max > 0.0f) ||
      !(std::isfinite(s.power.y) && s.power.y > 0.0f) || s.deaths == std::numeric_limits<std::uint32_t>::max())
    return fail(world, "stale-or-invalid-initial-local-life");
  const auto* map = world.resource_ptr<sim::MapDef>();
  if (!map) return fail(world, "missing-map");
  if (!sim::is_channel_map(map->id)) return fail(world, "unsupported-source-map");
  const auto tag = static_cast<std::size_t>(s.team);
  const Vec3 center = map->nodes[tag], spawn = map->spawns[tag];
  if (!finite(center) || !finite(spawn)) return fail(world, "nonfinite-source-nexus-or-spawn-position");
  bool single_and_standing = false;
  const auto nexus = canonical_nexus(world, s.team, single_and_standing);
  if (!single_and_standing) return fail(world, "missing-duplicate-or-initially-dead-canonical-nexus");
  if (!map->grid) return fail(world, "source-map-without-grid");
  const auto walk = choose_walk(*map->grid, center, spawn);
  if (!walk) return fail(world, "no-validated-outside-to-canonical-footprint-walk");
  const float dx = walk->end.x - walk->start.x, dz = walk->end.z - walk->start.z;
  const float l = std::sqrt(dx * dx + dz * dz);
  // Yaw 0 faces -z. A walk towards -z gives atan2(0, 1) = 0, and one towards +x gives atan2(-1,
  // 0), a quarter turn negative. The length is the gap between the outer and inner distances,
  // about 1.25, so the division is sound.
  const float yaw = std::atan2(-dx / l, -dz / l);

  // Entities are gathered first and despawned afterwards, so the query is not iterated while its
  // storage changes.
  std::vector<ecs::Entity> isolated;
  for (ecs::Entity e : ecs::query<ecs::Entity, ecs::Or<ecs::With<sim::Bot>, ecs::With<sim::Projectile>>>(world))
    isolated.push_back(e);
  for (ecs::Entity e : isolated) world.despawn(e);
  // Has to happen before the first context check, which in denied mode accepts only a bias of 0.
  if (r.denied) world.get_mut<sim::BiasNode>(*nexus)->bias = 0;
  world.get_mut<scene::Transform>(s.entity)->translation = walk->start;
  world.get_mut<sim::Velocity>(s.entity)->value = Vec3(0.0f);
  // Only health is set here. The death count and respawn timer are left to the simulation, and
  // observe_lifecycle expects the count to have risen by the end of this same step.
  world.get_mut<sim::Health>(s.entity)->current = 0.0f;
  {
    auto power = world.get_mut<sim::Power>(s.entity);
    // Power and fatigue start away from their raised values so that a skipped reset shows: with a
    // maximum of 100, power starts at 25 and must become 50, and fatigue must go from 50 to 0.
    power->current = 0.25f * power->max;
  }
  world.get_mut<sim::Fatigue>(s.entity)->value = 50.0f;
  if (auto look = world.resource_mut<LookState>()) {
    look->yaw = yaw;
    look->pitch = 0.0f;
  }
  r.map = map->id;
  // Setting the player is what switches on the other steps, and it also keeps this function from
  // seeding twice.
  r.player = s.entity;
  r.team = s.team;
  r.nexus = nexus;
  r.center = center;
  r.seed = walk->start;
  r.yaw = yaw;
  r.spawn = spawn;
  r.spawn_sites = map->team_points[tag];
  r.health_max = s.health_max;
  r.power_max = s.power.y;
  r.deaths_at_seed = s.deaths;
  r.started_real = real_now(world);
  r.started_fixed = fixed_now(world);
  // Gives the movement check a starting point before any sample has been taken.
  r.last_position = walk->start;
  spdlog::info("ghost-review-result: {}; isolated_bot_projectiles={}", json(r.record("setup")), isolated.size());
}

// Steers only between the observed release wait and the first contact, so the ghost is first seen
// standing outside and released.
void walk_to_nexus(ecs::Res<GhostReviewResult> result, ecs::Query<Walker, ecs::With<LocalPlayer>> walkers) {
  const GhostReviewResult& r = *result;
  if (!r.player || !r.released_wait_observed || r.contact || r.complete || r.failure) return;
  auto walker = walkers.get(*r.player);
  if (!walker || walker->respawning.remaining != 0.0f) return;
  const float dx = r.center.x - r.seed.x, dz = r.center.z - r.seed.z;
  const float l = std::sqrt(dx * dx + dz * dz);
  // The direction is fixed from the seeded start to the nexus centre rather than recomputed from
  // the ghost's position. It is a horizontal unit vector, 3.75 units long before normalising.
  walker->intent->wish_dir = Vec3(dx / l, 0.0f, dz / l);
  walker->intent->yaw = r.yaw;
}

// Runs between movement and combat because a raise later in the step could move the player to a
// spawn point, and observe_lifecycle would then never see the ghost inside.
void remember_contact(ecs::World& world) {
  GhostReviewResult& r = result_of(world);
  if (!active(r)) return;
  const auto s = checked_actor(world, r);
  if (!s) return;
  const double seconds = review_seconds(world, r);
  // Skips the seeding step and every state but a released ghost, whose timer is exactly 0.
  if (seconds == 0.0 || !s->timer || *s->timer != 0.0f) return;
  if (s->health > 0.0f) return fail(world, "live-health-injected-before-ordinary-contact-raise");
  const float step = world.resource<app::Time<app::Fixed>>().delta_secs();
  // The last position comes from the end of the previous step, so this covers one step: at 0.02
  // seconds the limit is 0.401 units. Height is left out, so falling does not count.
  if (horizontal(r.last_position, s->position) > kGhostSpeed * step + 0.001f)
    return fail(world, "discontinuous-position-change-during-ghost-walk");
  const bool in = inside(s->position, r.center.x, r.center.z);
  if (in && (!r.released_wait_observed || !r.roamed))
    return fail(world, "contact-before-observed-release-wait-and-roaming");
  // Needs both displacement and a movement wish, so a ghost that was merely pushed has not roamed.
  if (horizontal(r.seed, s->position) > kRoamDistance && s->wish.x * s->wish.x + s->wish.z * s->wish.z > 0.0f)
    r.roamed = true;
  if (!in) {
    // Leaving the footprint restarts the dwell time, but the first contact stays recorded.
    r.contact_since.reset();
    return;
  }
  if (!r.contact_since) r.contact_since = seconds;
  if (!r.contact) {
    r.contact = s->position;
    log_result(r, "walked-contact");
  }
}

void observe_lifecycle(ecs::World& world) {
  GhostReviewResult& r = result_of(world);
  if (!active(r)) return;
  const auto s = checked_actor(world, r);
  if (!s) return;
  if (s->deaths != r.deaths_at_seed + 1) return fail(world, "death-was-not-counted-exactly-once");
  const double seconds = review_seconds(world, r);
  std::string_view phase;
  // The timer selects the stage: positive is frozen, negative is an error, zero is released, and
  // absent means the player has been raised.
  if (s->timer && *s->timer > 0.0f) {
    if (s->health > 0.0f || glm::length(s->position - r.seed) > kStillness || s->velocity != Vec3(0.0f))
      return fail(world, "frozen-life-moved-or-became-alive");
    r.frozen = true;
    r.last_frozen_seconds = seconds;
    phase = "frozen";
  } else if (s->timer && *s->timer < 0.0f) {
    return fail(world, "invalid-death-timer");
  } else if (s->timer) {
    // The last frozen reading must be at least 4.9 seconds after seeding, so a timer cut short is
    // caught at the moment of release.
    if (!r.frozen || r.last_frozen_seconds < kMinFrozen || s->health > 0.0f)
      return fail(world, "invalid-freeze-to-released-dead-transition");
    const bool first_release = !r.released_at;
    if (first_release) r.released_at = seconds;
    if (inside(s->position, r.center.x, r.center.z)) {
      // Denied mode succeeds here, when the ghost has stayed inside without a break for the full
      // dwell and is still dead.
      if (r.denied && r.released_wait_observed && r.roamed && r.contact_since && seconds - *r.contact_since >= kDeniedDwell) {
        r.complete = true;
        log_result(r, "denied-observed");
      }
    } else if (seconds - *r.released_at >= kReleaseWait && !r.released_wait_observed) {
      r.released_wait_observed = true;
      log_result(r, "released-wait-observed");
    }
    if (first_release) log_result(r, "released-waiting");
    phase = "released";
  } else {
    const bool at_spawn = near(s->position, r.spawn) ||
                          std::any_of(r.spawn_sites.begin(), r.spawn_sites.end(), [&](Vec3 p) { return near(s->position, p); });
    // Values are compared exactly, since the reset is expected to assign them. In denied mode this
    // is false whatever the values, so any raise there is a failure.
    const bool raised = !r.denied && r.frozen && r.released_wait_observed && r.roamed && r.contact &&
                        s->health == r.health_max && s->power.x == 0.5f * r.power_max && s->fatigue == 0.0f &&
                        s->velocity == Vec3(0.0f) && at_spawn && s->is_protected;
    if (!raised) return fail(world, "unobserved-or-incorrect-ordinary-raise-resource-reset");
    r.complete = true;
    log_result(r, "raised-reset");
    phase = "raised";
  }
  // Comes last so that a completion set above in this step gets its sample even when the current
  // second already has one.
  log_sample(world, r, *s, phase);
}

// Three limits cover different stalls: the fixed clock bounds a lifecycle that never finishes,
// real time catches a fixed clock that stops advancing, and the startup limit applies only while
// nothing is seeded.
void watchdog(ecs::World& world) {
  GhostReviewResult& r = result_of(world);
  if (r.failure || r.complete) return;
  const double real = real_now(world);
  if (r.started_fixed && fixed_now(world) - *r.started_fixed >= kFixedDeadline)
    return fail(world, "lifecycle-not-complete-before-fixed-review-deadline");
  if (r.started_real && real - *r.started_real >= kRealDeadline)
    return fail(world, "simulation-stalled-before-real-review-deadline");
  if (!r.started_real && real >= kStartupDeadline) fail(world, "fixture-not-ready-before-startup-deadline");
}

void log_exit(ecs::Res<GhostReviewResult> result, ecs::MessageReader<app::AppExit> exits) {
  for (const app::AppExit& exit : exits.read())
    spdlog::info("ghost-review-result: {}; app_exit={}", json(result->record("app-exit")),
                 exit.is_success() ? std::string("Success") : fmt::format("Error({})", exit.code));
}

void refuse_start(ecs::MessageWriter<app::AppExit> exit) { exit.write(app::AppExit::error(1)); }

}  // namespace ghost_review

void GhostReviewPlugin::build(app::App& app) const {
  // Without the knob, the plugin adds nothing to the app.
  if (!env.text(core::Knob::ReviewGhost)) return;
  if (ghost_review::refused(env)) {
    ENGINE_ERROR("ghost-review: invalid mode or conflicting input/pose injector");
    // The exit is written by a startup system because messages can only be sent once the app runs;
    // none of the review systems are added.
    app.add_systems(app::Startup, app::system(ghost_review::refuse_start).in_set(ClientSet::DevTools));
    return;
  }
  app.insert_resource(GhostReviewResult{.denied = env.text(core::Knob::ReviewGhost) == "denied"});
  add_timed_exit_verdict(app, ghost_review_verdict);
  app.init_resource<LookState>();
  app.add_message<app::AppExit>();
  const auto in_game = app::in_state(AppState::InGame);
  // Chained so that seeding comes before steering, and placed before Input so that the written
  // wish is there when the step's input stage runs.
  app.add_systems(app::FixedUpdate, app::chain(ghost_review::seed_fixture, ghost_review::walk_to_nexus)
                                        .after(sim::SimSet::Ai)
                                        .before(sim::SimSet::Input)
                                        .in_set(ClientSet::DevTools)
                                        .run_if(in_game));
  app.add_systems(app::FixedUpdate, app::system(ghost_review::remember_contact)
                                        .after(sim::SimSet::Movement)
                                        .before(sim::SimSet::Combat)
                                        .in_set(ClientSet::DevTools)
                                        .run_if(in_game));
  // After Cleanup, so it judges the settled result of the whole step, including the step that
  // seeded the death.
  app.add_systems(app::FixedUpdate, app::system(ghost_review::observe_lifecycle)
                                        .in_set(ClientSet::DevTools)
                                        .after(sim::SimSet::Cleanup)
                                        .run_if(in_game));
  // With the way out of the match, so the timed exit's verdict sees a deadline it missed.
  app.add_systems(app::Update, app::system(ghost_review::watchdog).in_set(ClientSet::Flow).before(auto_exit));
  // Runs in the last stage so that exits written earlier in the same frame are logged before the
  // app ends.
  app.add_systems(app::Last, app::system(ghost_review::log_exit).in_set(ClientSet::DevTools));
}

}  // namespace brindlemar::client
