// The check's three systems: arrange the scene once, drive the local player's casts, observe and
// record what happened.
#include <fmt/format.h>

#include <cmath>

#include "client/base/app_state.hpp"
#include "client/avatars/avatar_visual.hpp"
#include "client/camera/camera.hpp"
#include "client/base/content.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/evidence/capture.hpp"
#include "client/dev/harness/support_check/check.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/messages.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/transform.hpp"
#include "sim/bots.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::support_check {

using namespace engine;
namespace json = core::json;

namespace {

double real_now(const ecs::World& w) { return w.resource<app::Time<app::Real>>().elapsed_secs_f64(); }

template <typename F>
void with_check(ecs::World& w, F&& fn) {
  // The Check is taken out of the world while fn runs, so fn can hold it by reference and still
  // change the world. Code called from fn therefore finds no Check resource. An early return
  // inside fn comes back here, so the Check is put back all the same.
  auto check = w.remove_resource<Check>();
  if (!check) return;
  fn(*check);
  w.insert_resource(std::move(*check));
}

// The observer's places in the four message streams.
struct Cursors {
  // Kept as a resource of its own, apart from the Check, so the places last from frame to frame
  // and can be reached while the Check is taken out.
  ecs::MessageCursor casts, healing, buffs, failures;
};

template <typename M, typename F>
void read_new(ecs::World& w, ecs::MessageCursor& cursor, F&& fn) {
  // A stream that does not exist yet counts as one with no messages.
  if (auto* messages = w.messages<M>())
    for (const M& m : messages->read(cursor)) fn(m);
}

std::optional<ecs::Entity> first_local(ecs::World& w) {
  for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<LocalPlayer>, ecs::With<sim::Player>>(w)) return e;
  return std::nullopt;
}

json::Value vec(Vec3 v) { return json::Array{v.x, v.y, v.z}; }

// Needs c.arranged to be filled in, which observe checks before it reads any message. The local
// player is passed in because it is looked up anew each frame rather than stored.
std::string role(const Check& c, std::optional<ecs::Entity> local, ecs::Entity e) {
  if (local && e == *local) return "local";
  if (e == c.arranged->teammate) return "teammate";
  if (e == c.arranged->enemy) return "ENEMY";
  if (c.arranged->healer_bot && e == *c.arranged->healer_bot) return "healer-bot";
  return "other";
}

json::Value player_snapshot(ecs::World& w, ecs::Entity e) {
  const auto* health = w.get<sim::Health>(e);
  const auto* effects = w.get<sim::StatusEffects>(e);
  // The null goes into the log as it is, so a line is still written when its subject is no player
  // or lacks health or effects.
  if (!w.has<sim::Player>(e) || !health || !effects) return nullptr;
  json::Array statuses;
  for (const sim::ActiveEffect& a : effects->active) statuses.emplace_back(fmt::format("{}", a.effect));
  return json::Object{{"hp", health->current}, {"max", health->max}, {"statuses", std::move(statuses)}};
}

// A slot means something only within the caster's own class, so the class is looked up first. A
// "?" keeps the event in the log when the class, the content or the slot is not found.
std::string spell_id_for(ecs::World& w, ecs::Entity caster, std::size_t slot) {
  const auto* kind = w.get<sim::ClassKind>(caster);
  const auto* content = w.resource_ptr<LoadedContent>();
  if (!kind || !content) return "?";
  const data::ClassDef* def = content->content.find_class(*kind);
  if (!def || slot >= def->spells.size()) return "?";
  return def->spells[slot].id;
}

void set_health(ecs::World& w, ecs::Entity e, float fraction) {
  auto health = w.get_mut<sim::Health>(e);
  if (!health) return;
  health->current = health->max * fraction;
  // The visual remembers the new value, so the drop does not flash as a hit.
  if (auto visual = w.get_mut<AvatarVisual>(e)) visual->last_health = health->current;
}

void request_shot(ecs::World& w, Check& c, const std::string& file) {
  // Counted when asked for, not when the file is written. Bot shots take their number from this
  // count, so their names must be built before this call.
  ++c.shots_taken;
  review::request_capture(w, c.dir / file);
}

}  // namespace

void arrange(ecs::World& w) {
  with_check(w, [&](Check& c) {
    // A plain copy of what the query yields. PlayerRow refers to components inside the world,
    // while these rows stay valid when players are despawned below.
    struct Row {
      ecs::Entity e;
      sim::Team team;
      sim::ClassKind class_kind;
      bool local;
    };
    struct PlayerRow {
      using Fields = ecs::Fields<ecs::Entity, const sim::Team&, const sim::ClassKind&, ecs::Has<LocalPlayer>>;
      ecs::Entity entity;
      const sim::Team& team;
      const sim::ClassKind& class_kind;
      bool local;
    };
    std::vector<Row> players;
    for (auto p : ecs::query<PlayerRow, ecs::With<sim::Player>>(w)) players.push_back({p.entity, p.team, p.class_kind, p.local});
    // Takes the first match in query order, so with two Eldritch teammates the second gets no role
    // and is removed.
    const auto first = [&](auto pred) -> std::optional<ecs::Entity> {
      for (const Row& r : players)
        if (pred(r)) return r.e;
      return std::nullopt;
    };
    const auto local = first([](const Row& r) { return r.local; });
    const auto teammate = first([](const Row& r) {
      return !r.local && r.team == sim::Team::Red && r.class_kind == sim::ClassKind::Eldritch;
    });
    const auto healer = first([](const Row& r) {
      return !r.local && r.team == sim::Team::Red && r.class_kind == sim::ClassKind::Healer;
    });
    const auto enemy = first([](const Row& r) { return !r.local && r.team == sim::Team::Blue; });
    // With any role unfilled nothing has been changed yet, and a later update tries again. The
    // healer is required in player mode too, although it is then removed with the rest.
    if (!local || !teammate || !healer || !enemy) return;

    // Three players stay in player mode and four in bot mode, where the healer acts.
    for (const Row& r : players)
      if (r.e != *local && r.e != *teammate && r.e != *enemy && !(c.bot && r.e == *healer)) w.despawn(r.e);
    // Both become passive: the bot marker goes, and blank intents replace whatever the bot last
    // asked for, which would otherwise still stand.
    for (ecs::Entity e : {*teammate, *enemy}) {
      w.remove<sim::Bot>(e);
      w.insert(e, sim::CastIntent{});
      w.insert(e, sim::MoveIntent{});
    }
    // Everyone is put at the local player's height. In player mode the teammate stands 5 units
    // away along x and in bot mode 7, with the enemy 6 units off that line.
    const float y = w.get<scene::Transform>(*local)->translation.y;
    const auto place = [&](ecs::Entity e, float x, float z) {
      if (auto t = w.get_mut<scene::Transform>(e)) t->translation = Vec3(x, y, z);
    };
    place(*local, -7.0f, 0.0f);
    place(*teammate, c.bot ? 0.0f : -2.0f, 0.0f);
    place(*enemy, -2.0f, 6.0f);
    if (c.bot) place(*healer, -3.5f, -2.5f);
    set_health(w, *teammate, 0.4f);
    if (!c.bot) {
      const auto* kind = w.get<sim::ClassKind>(*local);
      const auto* content = w.resource_ptr<LoadedContent>();
      // An unknown class gives no steps, and drive then only turns the view. Bot mode leaves the
      // list empty as well.
      c.steps = support_steps(kind && content ? content->content.find_class(*kind) : nullptr);
    }
    // Filling this in stops arrange from running again and lets drive and observe begin. The time
    // taken next is the zero of each "t" in the log.
    c.arranged = Arranged{*teammate, *enemy, c.bot ? std::optional(*healer) : std::nullopt};
    c.arranged_at = real_now(w);
    json::Array steps;
    for (const Step& s : c.steps) steps.emplace_back(json::Array{s.slot, s.id});
    // Later lines name players by role; this one ties those roles to entity numbers.
    Check::record(c.dir, json::Object{{"enemy", enemy->to_bits()},
                                      {"event", "arranged"},
                                      {"healer_bot", c.bot ? json::Value(healer->to_bits()) : json::Value(nullptr)},
                                      {"local", local->to_bits()},
                                      {"mode", c.bot ? "bot" : "player"},
                                      {"steps", std::move(steps)},
                                      {"teammate", teammate->to_bits()}});
  });
}

void drive(ecs::World& w) {
  with_check(w, [&](Check& c) {
    if (!c.arranged) return;
    const auto local = first_local(w);
    const auto* l = local ? w.get<scene::Transform>(*local) : nullptr;
    const auto* mate = w.get<scene::Transform>(c.arranged->teammate);
    if (!l || !mate) return;
    const Vec3 L = l->translation, T = mate->translation;
    // The aim starts 0.6 above the local player's origin. With the teammate 5 units away along x
    // at the same height, dy is -0.6, so yaw is -π/2 and pitch about -0.12 radians, slightly down.
    const float dx = T.x - L.x, dy = T.y - (L.y + 0.6f), dz = T.z - L.z;
    auto& look = w.resource<LookState>();
    look.yaw = std::atan2(-dx, -dz);
    look.pitch = std::atan2(dy, std::sqrt(dx * dx + dz * dz));
    // The view is turned in both modes, so bot screenshots face the teammate too, but the casting
    // below is for player mode.
    if (c.bot) return;

    // r starts at zero when the lead is over. Before that, and once the steps are done, the view
    // still follows the teammate.
    const double r = real_now(w) - c.arranged_at - kStepLead;
    if (r < 0.0 || c.step >= c.steps.size()) return;
    // Written again each frame, so the choice holds until observe moves on to the next step.
    w.resource<SelectedSpell>().value = c.steps[c.step].slot;
    // The single local player that can cast, if there is exactly one.
    std::optional<ecs::Entity> caster;
    {
      auto casters = ecs::query<ecs::Entity, ecs::With<LocalPlayer>, ecs::With<sim::CastIntent>>(w);
      if (casters.count() == 1) caster = *casters.begin();
    }
    // Puts every step on the same footing, so that effects, health or spent power left by the last
    // spell do not colour the next result. It also takes back the last fire request.
    if (c.phase == StepPhase::Unprepared) {
      for (ecs::Entity e : {*local, c.arranged->teammate, c.arranged->enemy})
        if (auto effects = w.get_mut<sim::StatusEffects>(e)) effects->active.clear();
      set_health(w, c.arranged->enemy, 1.0f);
      set_health(w, c.arranged->teammate, 0.4f);
      set_health(w, *local, 0.6f);
      auto ready = ecs::query<ecs::Entity, ecs::With<LocalPlayer>, ecs::With<sim::CastIntent>, ecs::With<sim::Power>,
                              ecs::With<sim::Fatigue>>(w);
      if (ready.count() == 1) {
        const ecs::Entity e = *ready.begin();
        w.get_mut<sim::CastIntent>(e)->fire = false;
        auto power = w.get_mut<sim::Power>(e);
        power->current = power->max;
        w.get_mut<sim::Fatigue>(e)->value = 100.0f;
      }
      // The reset must run once per step: repeated on later frames, it would clear the fire
      // request and the effects under test.
      c.phase = StepPhase::Prepared;
    }
    // Step 0 fires 2.4 seconds after the lead, 6.4 after arrangement, and step 1 at 10.9.
    // Preparation comes as soon as the step begins, which leaves the reset time to settle.
    if (c.phase == StepPhase::Prepared && cast_due(r, c.step)) {
      // With no single caster the step goes on unfired and ends by its time-out, with a null
      // "landed_t" in the log.
      if (caster) w.get_mut<sim::CastIntent>(*caster)->fire = true;
      const auto* hp = w.get<sim::Health>(c.arranged->teammate);
      // Taken in the frame of the request, so the step's line can set the teammate's health before
      // the cast beside its health after.
      c.teammate_hp_before = hp ? hp->current : 0.0f;
      c.phase = StepPhase::CastRequested;
    }
  });
}

void observe(ecs::World& w) {
  if (!w.contains_resource<Cursors>()) w.insert_resource(Cursors{});
  with_check(w, [&](Check& c) {
    if (!c.arranged || ecs::query<ecs::Entity, ecs::With<LocalPlayer>, ecs::With<sim::Velocity>>(w).count() != 1) return;
    const auto local = first_local(w);
    const double t = real_now(w) - c.arranged_at;
    auto& cursors = w.resource<Cursors>();

    read_new<sim::SpellCast>(w, cursors.casts, [&](const sim::SpellCast& m) {
      // Only the first cast after the request counts; a second would push the judgement back.
      if (!c.bot && local && m.caster == *local && c.phase == StepPhase::CastRequested && !c.cast_seen_at)
        c.cast_seen_at = t;
      // The shot comes half a second after the cast. Shots are taken in the order queued, so a
      // cast at 0.4 seconds still waits behind the baseline shot due at 1.5.
      if (c.bot && c.arranged->healer_bot && m.caster == *c.arranged->healer_bot)
        c.pending_shots.push_back({t + 0.5, spell_id_for(w, m.caster, m.spell)});
      Check::record(c.dir, json::Object{{"caster", role(c, local, m.caster)},
                                        {"dir", vec(m.direction)},
                                        {"event", "cast"},
                                        {"spell", spell_id_for(w, m.caster, m.spell)},
                                        {"t", t}});
    });
    read_new<sim::HealingApplied>(w, cursors.healing, [&](const sim::HealingApplied& m) {
      Check::record(c.dir, json::Object{{"amount", m.amount},
                                        {"caster", role(c, local, m.caster)},
                                        {"event", "healing"},
                                        {"spell", spell_id_for(w, m.caster, m.spell)},
                                        {"t", t},
                                        {"target", role(c, local, m.target)}});
    });
    read_new<sim::BuffApplied>(w, cursors.buffs, [&](const sim::BuffApplied& m) {
      Check::record(c.dir, json::Object{{"caster", role(c, local, m.caster)},
                                        {"event", "buff"},
                                        {"spell", spell_id_for(w, m.caster, m.spell)},
                                        {"state", player_snapshot(w, m.target)},
                                        {"t", t},
                                        {"target", role(c, local, m.target)}});
    });
    // A failure is only logged. It does not end the step, which runs on to its time-out if no cast
    // is seen.
    read_new<sim::CastFailed>(w, cursors.failures, [&](const sim::CastFailed& m) {
      Check::record(c.dir, json::Object{{"caster", role(c, local, m.caster)}, {"event", "cast-failed"}, {"t", t}});
    });

    const ecs::Entity mate = c.arranged->teammate;
    const auto* mate_at = w.get<scene::Transform>(mate);
    const auto* mate_velocity = w.get<sim::Velocity>(mate);
    if (mate_at && mate_velocity) {
      // The largest height scale among the direct children, starting from 1, so a figure that
      // shrinks is not reported.
      float figure_scale = 1.0f;
      if (const auto* kids = w.get<ecs::Children>(mate))
        for (ecs::Entity kid : *kids)
          if (const auto* k = w.get<scene::Transform>(kid)) figure_scale = std::max(figure_scale, k->scale.y);
      const Vec3 v = mate_velocity->value;
      // A teammate at rest writes nothing; the small margins keep rounding noise from filling the
      // log each frame.
      if (figure_scale > 1.001f || glm::length(v) > 0.01f)
        Check::record(c.dir, json::Object{{"event", "teammate-motion"},
                                          {"figure_scale", figure_scale},
                                          {"t", t},
                                          {"velocity", vec(v)},
                                          {"y", mate_at->translation.y}});
    }

    if (!c.bot) {
      if (c.phase != StepPhase::CastRequested || !step_judged(c.cast_seen_at, t, c.step)) return;
      const auto* v = local ? w.get<sim::Velocity>(*local) : nullptr;
      const Step& step = c.steps[c.step];
      // A null "landed_t" tells a step that timed out from one whose cast was seen.
      Check::record(c.dir,
                    json::Object{{"enemy", player_snapshot(w, c.arranged->enemy)},
                                 {"event", "step"},
                                 {"landed_t", c.cast_seen_at ? json::Value(*c.cast_seen_at) : json::Value(nullptr)},
                                 {"local", local ? player_snapshot(w, *local) : json::Value(nullptr)},
                                 {"local_velocity", v ? vec(v->value) : json::Value(nullptr)},
                                 {"shot_t", t},
                                 {"spell", step.id},
                                 {"still_charging", local && w.has<sim::Casting>(*local)},
                                 {"teammate", player_snapshot(w, mate)},
                                 {"teammate_hp_before", c.teammate_hp_before}});
      // Named before the step number advances, so the file carries the number of the step it
      // shows.
      const std::string file = step_shot_name(c.step, step.id);
      ++c.step;
      // Hands over to drive, which prepares the next step. The seen time must be cleared as well,
      // or the next step would be judged as soon as its cast was requested.
      c.phase = StepPhase::Unprepared;
      c.cast_seen_at.reset();
      request_shot(w, c, file);
      return;
    }
    // At most one shot is taken per frame. The baseline counts toward the limit of eight, which
    // leaves seven for casts.
    if (c.shots_taken < kBotShotLimit && !c.pending_shots.empty() && t >= c.pending_shots.front().due) {
      // Copied out, because erasing the entry ends the life of the one in the list.
      const PendingShot shot = c.pending_shots.front();
      c.pending_shots.erase(c.pending_shots.begin());
      // Uses the count before request_shot raises it: the baseline is "bot-00-baseline.png" and
      // the first cast's shot begins with "bot-01-".
      const std::string file = bot_shot_name(c.shots_taken, shot.label);
      Check::record(c.dir, json::Object{{"enemy", player_snapshot(w, c.arranged->enemy)},
                                        {"event", "still"},
                                        {"file", file},
                                        {"t", t},
                                        {"teammate", player_snapshot(w, mate)}});
      request_shot(w, c, file);
    }
  });
}

}  // namespace brindlemar::client::support_check
