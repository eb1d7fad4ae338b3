/*
 * Follows a death from the first dead frame to the corpse's return to the pool.
 * prewarm_spare_corpses stocks hidden scenes per class and team, spawn_corpses compares this
 * frame's dead flags with the last frame's and places a corpse on a change from alive to dead, and
 * topple_corpses ages the corpses, tips class models over and hides the expired ones again. The
 * Corpse and SpareCorpse markers carry this state: a scene trades one for the other as it leaves
 * or rejoins the pool, and the queries for living avatars exclude both.
 */
#include "client/avatars/corpses.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <set>

#include "client/base/app_state.hpp"
#include "engine/app/state.hpp"
#include "engine/ecs/hierarchy.hpp"

namespace brindlemar::client::avatars {

using namespace engine;

namespace {

using PairKey = std::pair<int, int>;
PairKey key_of(sim::ClassKind c, sim::Team t) { return {static_cast<int>(c), static_cast<int>(t)}; }

// Aim wins over velocity, and either needs a horizontal length above 0.1, since the test is on the
// squared length. Forward is -Z, so d = (0, -1) gives yaw 0 and d = (1, 0) gives -90 degrees,
// which faces +X.
Quat yaw_towards(const sim::Velocity* velocity, const sim::CastIntent* intent) {
  if (!velocity) return Quat(1.0f, 0.0f, 0.0f, 0.0f);
  Vec2 d = intent ? Vec2(intent->aim.x, intent->aim.z) : Vec2(0.0f);
  if (glm::dot(d, d) <= 0.01f) d = Vec2(velocity->value.x, velocity->value.z);
  if (glm::dot(d, d) <= 0.01f) return Quat(1.0f, 0.0f, 0.0f, 0.0f);
  return glm::angleAxis(std::atan2(-d.x, -d.y), Vec3(0.0f, 1.0f, 0.0f));
}

ecs::Entity spawn_spare(ecs::Commands& commands, const ClassModels& models, sim::ClassKind c, sim::Team t) {
  const ecs::Entity e = spawn(commands, models, ecs::Entity::PLACEHOLDER, c, t);
  // The entity's id is known only after the spawn, so the placeholder owner is replaced here by
  // the scene itself.
  commands.entity(e)
      .insert(AvatarScene{e, c})
      .insert(SpareCorpse{})
      .insert(scene::Visibility::Hidden)
      .insert(app::StateScoped<AppState>{AppState::InGame})
      .insert(ecs::Name(fmt::format("{} spare corpse", c)));
  return e;
}

}  // namespace

Quat toppled(Quat at_death, float age) {
  const float t = std::min(age / kToppleSeconds, 1.0f);
  // Squaring t makes the fall start slowly: half way through, t = 0.5 gives 22.5 degrees, and the
  // full 90 come at t = 1. Multiplying on the right turns about the body's own X axis, so it falls
  // the way it faced.
  const float theta = -std::numbers::pi_v<float> / 2.0f * t * t;
  return at_death * glm::angleAxis(theta, Vec3(1.0f, 0.0f, 0.0f));
}

bool is_dead(const sim::Health* health, bool respawning) {
  if (respawning) return true;
  return health && health->current <= 0.0f;
}

bool corpse_expires(float age, bool owner_exists, const sim::Health* health, bool respawning) {
  if (age >= kCorpseSeconds) return true;
  // A corpse whose owner has left stays until its time is up. An owner that exists without Health
  // counts as living and ends it at once.
  return owner_exists && !respawning && (!health || health->current > 0.0f);
}

void prewarm_spare_corpses(ecs::Commands commands, ecs::Res<ClassModels> models,
                           ecs::Query<PoolRow, ecs::Or<ecs::With<Corpse>, ecs::With<SpareCorpse>>> pool,
                           ecs::Query<PoolRow, ecs::Without<Corpse>, ecs::Without<SpareCorpse>> living,
                           ecs::Query<LocalBody, ecs::With<LocalPlayer>, ecs::Without<AvatarScene>> locals) {
  std::set<PairKey> stocked;
  // Lying corpses count as stock too, so a pair with a corpse out gets no second spare here.
  for (auto p : pool) stocked.insert(key_of(p.avatar.class_kind, p.tint.team));
  auto stock = [&](sim::ClassKind c, sim::Team t) {
    // The set is updated along with the spawn because the queries don't show spares queued in this
    // run; three blue wizards still ask for one.
    if (stocked.insert(key_of(c, t)).second) spawn_spare(commands, *models, c, t);
  };
  for (auto p : living) stock(p.avatar.class_kind, p.tint.team);
  for (auto l : locals) stock(l.class_kind, l.team);
}

void spawn_corpses(ecs::Commands commands, ecs::Res<ClassModels> models, ecs::Local<DeathWatch> watch,
                   ecs::Query<LivingAvatar, ecs::Without<Corpse>, ecs::Without<SpareCorpse>> living,
                   ecs::Query<LocalBody, ecs::With<LocalPlayer>, ecs::Without<AvatarScene>> locals,
                   ecs::Query<Vital> vitals, ecs::Query<SpareRow, ecs::With<SpareCorpse>> spares,
                   ecs::Query<const ecs::Children&> children, ecs::Query<Animated> animated) {
  DeathWatch& dw = *watch;
  dw.current.clear();
  dw.taken.clear();

  struct Candidate {
    ecs::Entity owner;
    sim::ClassKind class_kind;
    sim::Team team;
    Vec3 position;
    Quat rotation;
  };
  std::vector<Candidate> candidates;
  for (auto a : living) {
    const scene::Transform t = a.world.to_transform();
    candidates.push_back({a.avatar.owner, a.avatar.class_kind, a.tint.team, t.translation, t.rotation});
  }
  // The local player's own entity carries no avatar scene, so the pose is worked out from the
  // body: one unit below its transform, turned by aim or motion.
  for (auto l : locals)
    candidates.push_back({l.entity, l.class_kind, l.team, l.transform.translation + Vec3(0.0f, -1.0f, 0.0f),
                          yaw_towards(l.velocity, l.intent)});

  for (const Candidate& c : candidates) {
    auto vital = vitals.get(c.owner);
    if (!vital) continue;
    const bool dead = is_dead(vital->health, vital->respawning);
    dw.current[c.owner] = dead;
    const auto before = dw.previous.find(c.owner);
    // Only a change from alive to dead leaves a corpse. An owner first seen dead has no earlier
    // entry and is skipped.
    if (!dead || before == dw.previous.end() || before->second) continue;

    std::optional<ecs::Entity> spare;
    // Removing SpareCorpse is deferred, so a spare used a moment ago still shows up in this query;
    // taken keeps two deaths in one frame from sharing a scene.
    for (auto s : spares)
      if (s.avatar.class_kind == c.class_kind && s.tint.team == c.team &&
          std::find(dw.taken.begin(), dw.taken.end(), s.entity) == dw.taken.end()) {
        spare = s.entity;
        break;
      }
    spdlog::debug("corpse: {} {} at ({:.2}, {:.2}, {:.2}) (reused: {})", c.class_kind, c.team, c.position.x,
                  c.position.y, c.position.z, spare.has_value());
    ecs::Entity corpse;
    if (spare) {
      corpse = *spare;
      dw.taken.push_back(corpse);
      commands.entity(corpse).remove<SpareCorpse>();
      const ClassModel& model = models->of(c.class_kind);
      for_each_descendant(children, corpse, [&](ecs::Entity d) {
        auto a = animated.get(d);
        if (!a) return;
        // Figures play their death clip once. Class models freeze on idle, as topple_corpses turns
        // the whole scene instead.
        const std::size_t pose = a->state.read().figure ? clip::kDeath : clip::kIdle;
        if (pose >= model.nodes.size()) return;
        a->player->stop_all();
        scene::ActiveAnimation& started =
            a->transitions->play(*a->player, model.nodes[pose], std::chrono::seconds(0));
        started.replay().set_repeat(scene::RepeatAnimation::Never);
        if (!a->state.read().figure) started.pause();
        a->state->clip = pose;
      });
    } else {
      corpse = spawn(commands, *models, ecs::Entity::PLACEHOLDER, c.class_kind, c.team);
    }
    commands.entity(corpse)
        .insert(AvatarScene{corpse, c.class_kind})
        .insert(Corpse{c.rotation, c.owner, 0.0f})
        .insert(scene::Transform{c.position, c.rotation, Vec3(1.0f)})
        .insert(scene::Visibility::Inherited)
        .insert(app::StateScoped<AppState>{AppState::InGame})
        .insert(ecs::Name(fmt::format("{} corpse", c.class_kind)));
  }
  // This frame's flags become the next frame's previous ones, and owners not seen this frame drop
  // out.
  std::swap(dw.current, dw.previous);
}

void topple_corpses(ecs::Commands commands, ecs::Res<app::Time<>> time, ecs::Query<CorpseRow> corpses,
                    ecs::Query<Vital> vitals) {
  const float dt = time->delta_secs();
  for (auto c : corpses) {
    c.corpse->age += dt;
    const float age = c.corpse.read().age;
    auto vital = vitals.get(c.corpse.read().owner);
    if (corpse_expires(age, vital.has_value(), vital ? vital->health : nullptr, vital && vital->respawning)) {
      commands.entity(c.entity).remove<Corpse>().insert(SpareCorpse{}).insert(scene::Visibility::Hidden);
      continue;
    }
    if (is_figure_path(model_path(c.avatar.class_kind))) continue;  // the death clip lays it down
    // Computed afresh from the rotation at death, so rounding doesn't build up over frames.
    c.transform->rotation = toppled(c.corpse.read().rotation, age);
  }
}

}  // namespace brindlemar::client::avatars
