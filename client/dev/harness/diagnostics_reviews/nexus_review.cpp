/*
 * Stages one enemy attack on the local team's Nexus, checks the warning and the lights at five
 * screenshots, and ends the program with a verdict. Four systems share the ReviewNexusAttack
 * resource. Drive waits for the scenes, builds the fixture and steers the enemy. Observe reads the
 * bias outcomes and, on the one accepted hit, schedules the later screenshots. Record judges the
 * state of the world at each due mark. Finish writes the result file and asks for the exit.
 */
#include "client/dev/harness/diagnostics_reviews/nexus_review.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/dev/harness/diagnostics_reviews/pool_review.hpp"
#include "client/diagnostics/shots.hpp"
#include "client/hud/components.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/evidence/png_check.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/server.hpp"
#include "engine/base/log.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "engine/window/window.hpp"
#include "sim/bots.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/bias.hpp"
#include "sim/map/arena_traits.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"
#include "sim/rng.hpp"

namespace brindlemar::client::diagnostics {

using namespace engine;
namespace json = core::json;

namespace {

// Indexed by the position of the mark in the shot schedule: the fixture adds the baseline mark and
// the accepted hit adds the later ones.
constexpr std::array<std::string_view, 5> kStages = {"baseline", "active-bright", "active-dark", "preexpiry-dark",
                                                     "expired-dark"};
constexpr std::string_view kQaInputs =
    "one-time bot/projectile/input/velocity isolation;enemy placement;RNG seed0;800x600 UiScale1;Temple yawPI;"
    "bright/dark lights";
constexpr std::string_view kLimits =
    "declared QA setup/isolation/RNG/light/window/yaw;existing local simulation;no remote transport or original "
    "pixels;manual PNG review required";

// An entity not yet chosen is written as null, so its placeholder bits cannot be read as a real
// id.
json::Value id_or_null(ecs::Entity e) { return e.is_placeholder() ? json::Value(nullptr) : json::Value(e.to_bits()); }
template <typename T>
json::Value or_null(const std::optional<T>& v) {
  return v ? json::Value(*v) : json::Value(nullptr);
}
json::Value floats(const std::vector<float>& values) {
  json::Array out;
  for (float v : values) out.emplace_back(v);
  return out;
}

// Real time decides the steps, the marks and the time limits; fixed time only goes into the logs
// and the result.
double real_now(const ecs::World& w) { return w.resource<app::Time<app::Real>>().elapsed_secs_f64(); }
double fixed_now(const ecs::World& w) { return w.resource<app::Time<app::Fixed>>().elapsed_secs_f64(); }

// The single local player and its team, when there is exactly one.
struct LocalRow {
  using Fields = ecs::Fields<ecs::Entity, const sim::Team&>;
  ecs::Entity entity;
  const sim::Team& team;
};
std::optional<std::pair<ecs::Entity, sim::Team>> single_local(ecs::World& w) {
  auto q = ecs::query<LocalRow, ecs::With<LocalPlayer>>(w);
  auto one = q.single();
  if (!one) return std::nullopt;
  return std::pair{one->entity, one->team};
}

// One local player equal to the stored one, or none while nothing is stored.
bool identity_holds(ecs::World& w, const ReviewNexusAttack& r) {
  const auto local = single_local(w);
  if (local) return local->first == r.local && r.team && local->second == *r.team;
  // No single local player can mean none or several, and the count tells them apart. Several is a
  // mismatch; none is accepted only while no identity has been stored.
  const std::size_t locals = ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(w).count();
  if (locals != 0) return false;
  return r.local.is_placeholder() || !r.team;
}

bool scenes_ready(ecs::World& w) {
  const auto* server = w.resource_ptr<asset::AssetServer>();
  const auto* spawner = w.resource_ptr<scene::SceneSpawner>();
  struct RootRow {
    using Fields = ecs::Fields<const scene::SceneRoot&, const scene::SceneInstance*>;
    const scene::SceneRoot& root;
    const scene::SceneInstance* instance;
  };
  // A root is ready when its asset is loaded with its dependencies and its instance has been
  // spawned. With no roots at all the answer is true, which is why set_up counts them first.
  for (auto row : ecs::query<RootRow>(w)) {
    if (!server || !spawner) return false;
    if (!server->is_loaded_with_dependencies(row.root.scene)) return false;
    if (!row.instance || !spawner->instance_is_ready(row.instance->id)) return false;
  }
  return true;
}

template <typename F>
void for_camera_ambients(ecs::World& w, F&& fn) {
  for (auto light : ecs::query<render::AmbientLight&, ecs::With<PlayerCamera>>(w)) fn(light);
}
template <typename F>
void for_suns(ecs::World& w, F&& fn) {
  for (auto light : ecs::query<render::DirectionalLight&>(w)) fn(light);
}

// The constants are written unchanged because nexus_stage_valid compares the lights with them for
// exact equality.
void set_lights(ecs::World& w, bool dark) {
  const float ambient = dark ? kNexusDarkAmbient : kNexusBrightAmbient;
  const float sun = dark ? kNexusDarkSun : kNexusBrightSun;
  // Written only when different, so an unchanged light is not marked changed.
  for_camera_ambients(w, [&](ecs::Mut<render::AmbientLight>& l) {
    if (l.read().brightness != ambient) l->brightness = ambient;
  });
  for_suns(w, [&](ecs::Mut<render::DirectionalLight>& l) {
    if (l.read().illuminance != sun) l->illuminance = sun;
  });
}

struct PlayerRow {
  using Fields = ecs::Fields<ecs::Entity, const sim::Team&, const sim::ClassKind&, const sim::Level&,
                             const sim::Health&, const scene::Transform&>;
  ecs::Entity entity;
  const sim::Team& team;
  const sim::ClassKind& class_kind;
  const sim::Level& level;
  const sim::Health& health;
  const scene::Transform& transform;
};

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Fails unless already failed; the driver keeps its first failure.
void drive_fail(ReviewNexusAttack& r, std::string_view why) {
  if (!r.failure) r.failure = std::string(why);
}

}  // namespace

// Checks come first and changes after: a refusal about the Nexus, the enemy or the footprint
// leaves the world untouched. Only the missing window is found out later. The ready times are
// stored near the end, so an early return does not count as a finished set-up.
void nexus_fixture(ecs::World& w, ReviewNexusAttack& r, const sim::MapDef& map) {
  const auto local = single_local(w);
  // Not a failure: ready_real stays unset, so the set-up is tried again on the next tick.
  if (!local) return;
  const sim::Team team = local->second;

  std::optional<std::pair<ecs::Entity, sim::BiasNode>> own;
  for (auto node : ecs::query<ecs::Entity, const sim::BiasNode&, ecs::Without<sim::Player>>(w)) {
    const auto& [e, b] = node;
    // The team may hold other nodes, so the id must match the team's number as well.
    if (b.team == team && b.id == static_cast<std::uint8_t>(team)) {
      own = std::pair{e, b};
      break;
    }
  }
  if (!own) return drive_fail(r, "canonical own Nexus missing");
  const std::size_t players = ecs::query<ecs::Entity, ecs::With<sim::Player>>(w).count();
  // A full Nexus is needed because the hit is later checked against 100 minus its amount.
  if (own->second.bias != 100 || players < 4)
    return drive_fail(r, "review needs initial full own Nexus and four arena Player records");

  std::optional<PlayerRow> enemy;
  for (auto row : ecs::query<PlayerRow, ecs::With<sim::Player>>(w)) {
    if (row.entity == local->first || row.team == team) continue;
    if (!(std::isfinite(row.health.current) && row.health.current > 0.0f) || !finite(row.transform.translation))
      continue;
    // The lowest entity bits win, so the choice does not depend on the query's order. The row has
    // reference members and cannot be assigned, hence emplace.
    if (!enemy || row.entity.to_bits() < enemy->entity.to_bits()) enemy.emplace(row);
  }
  if (!enemy) return drive_fail(r, "living enemy with ordinary movement/bias inputs missing");
  // The row refers to components in the world, so what is needed later is copied out before
  // components are removed and inserted.
  const ecs::Entity enemy_id = enemy->entity;
  const sim::ClassKind enemy_class = enemy->class_kind;
  const std::uint8_t enemy_level = enemy->level.value;

  const Vec3 node_at = w.get<scene::Transform>(own->first)->translation;
  if (!map.grid) return drive_fail(r, "own Nexus has no physical standing footprint");
  const auto room = map.grid->clearance_at(node_at, 0.45f);
  if (!room) return drive_fail(r, "own Nexus has no physical standing footprint");
  // Open sky above a node reads as an infinite top: room enough, not a fault.
  const bool top_known = std::isfinite(room->top) || room->top == std::numeric_limits<float>::infinity();
  // Written as a negated comparison so that a NaN height fails. A floor at 3 and a top at 5 just
  // pass, and an infinite top passes as well.
  if (!std::isfinite(room->floor) || !top_known || !(room->top - room->floor >= 2.0f))
    return drive_fail(r, "own Nexus footprint lacks finite standing headroom");
  // The player's position is set 1 above the floor: a floor at 3 gives y 4.
  const Vec3 stand(node_at.x, room->floor + 1.0f, node_at.z);

  // Everyone stops where they are: no bot, no cast, no channel, no input, no motion.
  std::vector<ecs::Entity> all;
  // The entities are collected first, since the loop below adds and removes components, which
  // would disturb a query still being walked. The projectiles further down are handled the same
  // way.
  for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<sim::Player>>(w)) all.push_back(e);
  for (ecs::Entity e : all) {
    w.remove<sim::Bot>(e);
    w.remove<sim::Casting>(e);
    w.insert(e, sim::BiasChannel{});
    if (auto m = w.get_mut<sim::MoveIntent>(e)) *m = sim::MoveIntent{};
    if (auto v = w.get_mut<sim::Velocity>(e)) v->value = Vec3(0.0f);
    if (auto b = w.get_mut<sim::BiasIntent>(e)) b->request = false;
    if (auto c = w.get_mut<sim::CastIntent>(e)) c->fire = false;
  }
  w.get_mut<scene::Transform>(enemy_id)->translation = stand;
  std::vector<ecs::Entity> shots;
  for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<sim::Projectile>>(w)) shots.push_back(e);
  for (ecs::Entity e : shots) w.despawn(e);
  // A fixed generator state makes the random draws after the set-up start from the same point in
  // each run.
  w.resource<sim::SimRng>() = sim::SimRng{0x1a08ee1184ba6d32ull, 0x14057b7ef767814full};

  auto windows = ecs::query<window::Window&, ecs::With<window::PrimaryWindow>>(w);
  auto primary = windows.single();
  if (!primary) return drive_fail(r, "review window missing");
  {
    window::Window& win = primary.get_mut();
    const float s = win.scale_factor();
    // The size is 800x600 in logical units: at scale 1.5 it is 1200x900 physical. The stage check
    // divides by the scale again.
    win.resolution.set_physical_resolution(static_cast<std::uint32_t>(800.0f * s), static_cast<std::uint32_t>(600.0f * s));
  }
  w.resource<ui::UiScale>().value = 1.0f;
  if (map.id == sim::MapId::VadarovoTemple) {
    auto& look = w.resource<LookState>();
    look.yaw = std::numbers::pi_v<float>;
    look.pitch = 0.0f;
  }

  // Once this is set, the driver goes on to its steps and the observer starts to take outcomes
  // into account.
  r.ready_real = real_now(w);
  r.ready_fixed = fixed_now(w);
  r.local = local->first;
  r.enemy = enemy_id;
  r.enemy_class = enemy_class;
  r.enemy_level = enemy_level;
  r.team = team;
  r.own_nexus = own->first;
  r.site = own->second.id;
  // The baseline is due 1 second after the set-up, while the attack is requested at 2 seconds at
  // the earliest, so the first picture comes before any warning.
  w.resource<ShotSchedule>().marks.push_back(static_cast<float>(*r.ready_real + 1.0));

  const json::Object setup{
      {"arena_players", players},
      {"enemy", enemy_id.to_bits()},
      {"enemy_class", sim::name_of(enemy_class)},
      {"enemy_level", enemy_level},
      {"enemy_position", json::Array{stand.x, stand.y, stand.z}},
      {"fixed_seconds", *r.ready_fixed},
      {"initial_bias", own->second.bias},
      {"local", local->first.to_bits()},
      {"qa_inputs", kQaInputs},
      {"real_seconds", *r.ready_real},
      {"site", own->second.id},
      {"team", sim::name_of(team)},
  };
  spdlog::info("nexus-attack-review: setup {}", json::write(setup));
}

namespace {

// A. The fixture, on the second tick in a row with every scene ready.
void set_up(ecs::World& w, ReviewNexusAttack& r, const sim::MapDef& map) {
  if (ecs::query<ecs::Entity, ecs::With<scene::SceneRoot>>(w).count() == 0 || !scenes_ready(w)) {
    r.ready_frames = 0;
    return;
  }
  // Held at 255 so that the byte cannot wrap round to 0 and look unready again.
  r.ready_frames = static_cast<std::uint8_t>(std::min(r.ready_frames + 1, 255));
  if (r.ready_frames < 2) return;
  nexus_fixture(w, r, map);
}

// B. Every tick after the set-up.
void run_steps(ecs::World& w, ReviewNexusAttack& r) {
  if (!identity_holds(w, r)) return drive_fail(r, "local identity/team changed");
  if (r.enemy.is_placeholder()) return;
  if (!w.exists(r.enemy) || !w.has<sim::Player>(r.enemy)) return drive_fail(r, "review enemy vanished");
  const sim::Health* health = w.get<sim::Health>(r.enemy);
  if (!health) return drive_fail(r, "review enemy vanished");
  if (health->current <= 0.0f) return drive_fail(r, "review enemy died");

  const double now = real_now(w);
  auto move = w.get_mut<sim::MoveIntent>(r.enemy);
  auto bias = w.get_mut<sim::BiasIntent>(r.enemy);
  if (!move || !bias) return drive_fail(r, "review enemy vanished");
  // The enemy stands still until the hit, asks for the attack once from 2 seconds on, and after
  // the hit gets a single tick of movement. On the next tick movement_requested is true, so this
  // branch makes it stand still again without a second request.
  if (!r.actual_damage_at || r.movement_requested) {
    move->wish_dir = Vec3(0.0f);
    move->jump = false;
    if (now - *r.ready_real >= 2.0 && !r.requested) {
      bias->request = true;
      r.requested = true;
      spdlog::info("nexus-attack-review: one normal BiasIntent at real{:.3f} fixed{:.3f}", now, fixed_now(w));
    }
  } else {
    // This wish lasts until the driver runs again, so the observer has to see it in between to
    // confirm that moving ended the channel.
    move->wish_dir = Vec3(1.0f, 0.0f, 0.0f);
    move->jump = true;
    bias->request = false;
    r.movement_requested = true;
    spdlog::info("nexus-attack-review: ordinary enemy movement request cancels repeat");
  }
  // The lights go dark 4 seconds after the hit. The stages from index 2 on expect dark lights, so
  // their marks must fall later than that.
  set_lights(w, r.actual_damage_at && now - *r.actual_damage_at >= 4.0);
}

// Runs `fn` with the review taken out of the world, so nothing sees it half-changed.
template <typename F>
void with_review(ecs::World& w, F&& fn) {
  // Without the resource nothing is done. Functions called from fn must take the review as an
  // argument, as a lookup in the world would not find it; an early return inside fn still leads to
  // it being put back.
  auto review = w.remove_resource<ReviewNexusAttack>();
  if (!review) return;
  fn(*review);
  w.insert_resource(std::move(*review));
}

bool all_saved(const ShotSchedule& s) {
  // Five marks exist only after an accepted hit, and next must have passed them all before the
  // files are looked at.
  if (s.marks.size() != 5 || s.next != 5) return false;
  return std::all_of(s.marks.begin(), s.marks.end(),
                     [&](float m) { return review::complete_png(s.directory / shot_file_name(m)); });
}

}  // namespace

// An index past the end gives the last stage's name instead of reading outside the table.
std::string_view nexus_stage_name(std::size_t index) { return kStages[std::min<std::size_t>(index, 4)]; }

bool nexus_stage_valid(const NexusCaptureFacts& f, std::size_t i) {
  // The warning must be hidden in the baseline and after expiry, and shown in the three stages
  // between. An unset value, from no warning node or several, fails too.
  const bool warning_expected = i >= 1 && i <= 3;
  if (!f.warning_visible || *f.warning_visible != warning_expected) return false;
  if (!f.window) return false;
  const float s = f.window->scale;
  // Physical sizes are whole pixels, so dividing back may miss by a fraction: at scale 1.333 a
  // width of 1066 gives about 799.7. The negated form also refuses NaN.
  if (!(std::abs(static_cast<float>(f.window->physical_width) / s - 800.0f) < 1.0f) ||
      !(std::abs(static_cast<float>(f.window->physical_height) / s - 600.0f) < 1.0f))
    return false;
  if (f.ui_scale != 1.0f) return false;
  // all_of is true for an empty list, so missing lights have to be refused here.
  if (f.ambient.empty() || f.illuminance.empty()) return false;
  const bool dark = i > 1;
  const float ambient = dark ? kNexusDarkAmbient : kNexusBrightAmbient;
  const float sun = dark ? kNexusDarkSun : kNexusBrightSun;
  return std::all_of(f.ambient.begin(), f.ambient.end(), [&](float a) { return a == ambient; }) &&
         std::all_of(f.illuminance.begin(), f.illuminance.end(), [&](float l) { return l == sun; });
}

// Ends the wait on a failure, after 120 seconds in total, or after 30 seconds from the set-up
// without an accepted hit. The total counts from the driver's first run, so loading is included.
bool nexus_verdict_due(const ReviewNexusAttack& r, double now, bool saved) {
  if (r.started_real && now - *r.started_real >= 120.0) return true;
  if (r.ready_real && !r.actual_damage_at && now - *r.ready_real >= 30.0) return true;
  if (r.failure) return true;
  if (r.actual_damage_at) {
    const double after = now - *r.actual_damage_at;
    // With a hit at 50 seconds the verdict comes at 57 if the pictures are saved by then, and at
    // 59 otherwise.
    if (after >= 9.0 || (saved && after >= 7.0)) return true;
  }
  return false;
}

// Needs the whole chain: a request, exactly one qualifying hit, the channel ended by movement,
// complete files and five valid stages. An observation without a stage_valid entry counts as
// invalid.
bool nexus_passed(const ReviewNexusAttack& r, bool saved) {
  if (r.failure || !r.requested || r.actual_damage_count != 1 || !r.normal_movement_canceled_repeat || !saved)
    return false;
  if (r.observations.size() != 5) return false;
  return std::all_of(r.observations.begin(), r.observations.end(), [](const json::Value& o) {
    const json::Value* valid = o.find("stage_valid");
    return valid && valid->as_bool() == true;
  });
}

// Values not reached are written as null, so a run that failed early still gives a full record.
// The visual approval is a constant false, since the checks here do not judge what the pictures
// show.
json::Value nexus_result(const ReviewNexusAttack& r, double now, bool saved) {
  return json::Object{
      {"actual_damage_at", or_null(r.actual_damage_at)},
      {"actual_damage_count", r.actual_damage_count},
      {"amount", r.amount},
      {"enemy", id_or_null(r.enemy)},
      {"enemy_class", r.enemy_class ? json::Value(sim::name_of(*r.enemy_class)) : json::Value(nullptr)},
      {"enemy_level", or_null(r.enemy_level)},
      {"failure", or_null(r.failure)},
      {"limits", kLimits},
      {"local", id_or_null(r.local)},
      {"new_bias", r.new_bias},
      {"normal_movement_canceled_repeat", r.normal_movement_canceled_repeat},
      {"observations", json::Array(r.observations.begin(), r.observations.end())},
      {"passed", nexus_passed(r, saved)},
      {"ready_fixed", or_null(r.ready_fixed)},
      {"ready_real", or_null(r.ready_real)},
      {"real_seconds", now},
      {"requested", r.requested},
      {"saved_captures", saved},
      {"schema", "brindlemar.nexus-attack-review.v1"},
      {"site", or_null(r.site)},
      {"team", r.team ? json::Value(sim::name_of(*r.team)) : json::Value(nullptr)},
      {"visual_approval", false},
  };
}

bool nexus_damage_qualifies(const ReviewNexusAttack& r, const NexusDamage& o) {
  // Outcomes that miss these conditions are passed over and do not fail the review, for instance
  // those for another site.
  return r.site && *r.site == o.site && o.hostile && o.success && o.amount > 0;
}

bool nexus_damage_accepted(const ReviewNexusAttack& r, const NexusDamage& o, std::optional<sim::Team> holder,
                           std::optional<std::uint8_t> bias) {
  // The count already includes this hit, so 1 means the first. A hit of 25 must leave 75 both in
  // the message and on the node, which the team must still hold. The bound on the amount matters
  // because 100 - 120 would wrap to 236 as a byte.
  return r.requested && !r.enemy.is_placeholder() && r.enemy == o.actor && r.actual_damage_count == 1 && holder &&
         r.team && *r.team == *holder && bias && *bias == static_cast<std::uint8_t>(100 - o.amount) &&
         o.amount <= 100 && *bias == o.new_bias;
}

void drive_nexus_attack_review(ecs::World& w) {
  with_review(w, [&](ReviewNexusAttack& r) {
    if (r.finished || r.failure) return;
    if (!r.started_real) r.started_real = real_now(w);
    const auto* map = w.resource_ptr<sim::MapDef>();
    const auto* match = w.resource_ptr<sim::MatchState>();
    // Tested on each run until a verdict, so a match that ends or a map that is left during the
    // review fails it.
    if (w.contains_resource<SpellLabConfig>() || !map || !sim::is_channel_map(map->id) || !match ||
        !match->phase.is<sim::MatchPhase::Running>())
      return drive_fail(r, "review requires an ordinary ongoing source-map session, without spell lab");
    if (!r.ready_real) {
      set_up(w, r, *map);
      // Still waiting for scenes or a player, or refused; otherwise the first steps run in the
      // same tick as the set-up.
      if (!r.ready_real || r.failure) return;
    }
    run_steps(w, r);
  });
}

void observe_nexus_attack_review(ecs::World& w) {
  with_review(w, [&](ReviewNexusAttack& r) {
    if (r.finished) return;
    auto* messages = w.messages<sim::BiasOutcome>();
    auto& cursor = w.resource<NexusOutcomeCursor>().cursor;
    if (!r.ready_real) {
      // Outcomes from before the set-up are marked as read, so an older hit is not counted later.
      if (messages) messages->mark_read(cursor);
      return;
    }
    if (!identity_holds(w, r)) {
      r.failure = "review identity/team mismatch";
      return;
    }
    std::vector<sim::BiasOutcome> fresh;
    if (messages)
      for (const sim::BiasOutcome& m : messages->read(cursor)) fresh.push_back(m);
    for (const sim::BiasOutcome& m : fresh) {
      const NexusDamage o{m.actor, m.id, m.amount, m.bias, m.success, m.hostile};
      if (!nexus_damage_qualifies(r, o)) continue;
      r.actual_damage_count = static_cast<std::uint8_t>(std::min(r.actual_damage_count + 1, 255));
      const sim::BiasNode* node = r.own_nexus.is_placeholder() ? nullptr : w.get<sim::BiasNode>(r.own_nexus);
      const auto holder = node ? std::optional(node->team) : std::nullopt;
      const auto bias = node ? std::optional(node->bias) : std::nullopt;
      // A second qualifying hit has raised the count to 2 and is refused here, which makes the
      // review fail.
      if (!nexus_damage_accepted(r, o, holder, bias)) {
        r.failure = "unexpected/repeated/stale own-Nexus damage";
        continue;
      }
      const double now = real_now(w);
      r.actual_damage_at = now;
      r.amount = o.amount;
      r.new_bias = o.new_bias;
      auto& marks = w.resource<ShotSchedule>().marks;
      // The marks are absolute real seconds, so the offsets are added to the time at which the hit
      // was observed.
      for (double after : kNexusDamageMarks) marks.push_back(static_cast<float>(now + after));
      const json::Object damage{{"amount", o.amount},   {"enemy", o.actor.to_bits()},   {"fixed_seconds", fixed_now(w)},
                                {"new_bias", o.new_bias}, {"real_seconds", now}, {"site", o.site}};
      spdlog::info("nexus-attack-review: actual damage {}", json::write(damage));
    }
    if (r.movement_requested && !r.enemy.is_placeholder() && w.exists(r.enemy)) {
      const sim::BiasChannel* channel = w.get<sim::BiasChannel>(r.enemy);
      const sim::MoveIntent* move = w.get<sim::MoveIntent>(r.enemy);
      // The wish must still be set while the channel is idle or gone. The flag is never lowered
      // again, so one such sighting is enough.
      if ((!channel || channel->is_idle()) && move &&
          (move->wish_dir.x != 0.0f || move->wish_dir.y != 0.0f || move->wish_dir.z != 0.0f))
        r.normal_movement_canceled_repeat = true;
    }
  });
}

void record_nexus_review_capture(ecs::World& w) {
  with_review(w, [&](ReviewNexusAttack& r) {
    const ShotSchedule& shots = w.resource<ShotSchedule>();
    // Must run before the schedule moves next past the due mark, or it would look at the following
    // mark, find it not due and record nothing.
    const std::size_t i = shots.next;
    const auto now = real_now(w);
    if (i >= shots.marks.size() || r.finished || static_cast<float>(now) < shots.marks[i]) return;
    const std::string_view stage = nexus_stage_name(i);

    NexusCaptureFacts facts;
    {
      auto warnings = ecs::query<const scene::Visibility&, ecs::With<hud::NexusAttackWarning>>(w);
      // Left unset unless there is exactly one warning node, and the stage check treats unset as a
      // failure.
      if (warnings.count() == 1) facts.warning_visible = *warnings.begin() == scene::Visibility::Visible;
    }
    {
      auto windows = ecs::query<const window::Window&, ecs::With<window::PrimaryWindow>>(w);
      if (windows.count() == 1) {
        const window::Window& win = *windows.begin();
        facts.window = NexusCaptureFacts::WindowFacts{win.resolution.physical_width, win.resolution.physical_height,
                                                      win.scale_factor()};
      }
    }
    facts.ui_scale = w.resource<ui::UiScale>().value;
    for (const auto& l : ecs::query<const render::AmbientLight&, ecs::With<PlayerCamera>>(w))
      facts.ambient.push_back(l.brightness);
    for (const auto& l : ecs::query<const render::DirectionalLight&>(w)) facts.illuminance.push_back(l.illuminance);

    const bool valid = nexus_stage_valid(facts, i);
    // The observation is still recorded below, so the result shows which measured value was wrong.
    if (!valid) r.failure = fmt::format("unsettled/incorrect actual review capture {}", stage);
    // The calls below test the window as well, because their arguments read it before this lambda
    // could answer null.
    const auto size_or_null = [&](auto width, auto height) {
      return facts.window ? json::Value(json::Array{width, height}) : json::Value(nullptr);
    };
    const float s = facts.window ? facts.window->scale : 1.0f;
    const json::Object capture{
        {"age_after_damage", r.actual_damage_at ? json::Value(now - *r.actual_damage_at) : json::Value(nullptr)},
        {"ambient", floats(facts.ambient)},
        {"device_scale", facts.window ? json::Value(s) : json::Value(nullptr)},
        {"illuminance", floats(facts.illuminance)},
        {"path", (shots.directory / shot_file_name(shots.marks[i])).string()},
        {"real_seconds", now},
        {"scheduled_real_seconds", shots.marks[i]},
        {"stage", stage},
        {"stage_valid", valid},
        {"ui_scale", facts.ui_scale},
        {"warning_visible", or_null(facts.warning_visible)},
        {"window_logical",
         facts.window ? size_or_null(static_cast<float>(facts.window->physical_width) / s,
                                     static_cast<float>(facts.window->physical_height) / s)
                      : json::Value(nullptr)},
        {"window_physical",
         facts.window ? size_or_null(facts.window->physical_width, facts.window->physical_height) : json::Value(nullptr)},
    };
    spdlog::info("nexus-attack-review: capture {}", json::write(capture));
    r.observations.emplace_back(capture);
  });
}

void finish_nexus_attack_review(ecs::World& w) {
  with_review(w, [&](ReviewNexusAttack& r) {
    if (r.finished) return;
    const double now = real_now(w);
    const ShotSchedule& shots = w.resource<ShotSchedule>();
    const bool saved = all_saved(shots);
    if (!nexus_verdict_due(r, now, saved)) return;
    const bool passed = nexus_passed(r, saved);
    // Set before the file is written, so a failed write is not tried again and just one exit
    // message is sent.
    r.finished = true;
    const json::Value result = nexus_result(r, now, saved);
    // A result that cannot be saved ends with status 1 even if the review itself passed.
    if (auto error = review::write_result(shots.directory, kNexusResultFile, json::write(result, {.pretty = true}))) {
      ENGINE_ERROR("nexus-attack-review: cannot save result: {}", *error);
      w.write_message(app::AppExit::error(1));
      return;
    }
    spdlog::info("nexus-attack-review: result {}", json::write(result));
    w.write_message(review::exit_for(passed));
  });
}

}  // namespace brindlemar::client::diagnostics
