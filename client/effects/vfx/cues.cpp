/*
 * Turns three message streams into short-lived visuals. Bounces and ended projectiles resolve a
 * caster class and a look, then prefer an effect from the library and fall back to the class's
 * authored scene in the same slot, while team deaths come from the library alone. The fallback
 * path runs through spawn_cue_root and attach_cue_scene, which give the root its Lifetime and put
 * the scene on the root or on a posed child. When the authored review resource is present, bounces
 * and ends treat the library as absent, so the authored scenes show. An end also checks for a team
 * effect, because spawn_team_death_cues shows that one from its own message.
 */
#include "client/effects/vfx/cues.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "client/effects/nif_effect/placement.hpp"
#include "client/effects/spell_motion_dispatch/cue_pose.hpp"
#include "client/effects/vfx/cast_impact.hpp"
#include "client/effects/vfx/scene_ready.hpp"
#include "client/effects/vfx/spell_looks.hpp"
#include "core/vec.hpp"
#include "engine/app/state.hpp"
#include "engine/ecs/observer.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
namespace scene = engine::scene;
using engine::Vec3;

namespace {

constexpr float kDegrees = std::numbers::pi_v<float> / 180.0f;
// World units, inclusive: a second bounce exactly 2 units from the first still counts as the same
// one.
constexpr float kDuplicateDistance = 2.0f;
constexpr float kBounceWindow = 0.1f;  // seconds a bounce effect counts as recent
constexpr float kBounceReach = 20.0f;  // bounces farther from the local player on either axis are not shown

const engine::app::StateScoped<AppState> kInMatch{AppState::InGame};

// Null for an unknown class or a slot past the end of its spell list, so callers must test the
// result before they use the spell's id.
const data::SpellDef* spell_at(const LoadedContent& content, sim::ClassKind class_kind, std::uint8_t slot) {
  const data::ClassDef* def = content.content.find_class(class_kind);
  if (!def || slot >= def->spells.size()) return nullptr;
  return &def->spells[slot];
}

// The first entry with a matching id wins, and an id without an entry gives a null handle, which
// callers read as "use the authored scene" or "no rider".
template <typename List>
nif_effect::EffectHandle effect_for(const List& list, std::string_view id) {
  for (const auto& entry : list)
    if (entry.spell == id) return entry.effect;
  return nullptr;
}

nif_effect::EffectHandle team_effect_for(const nif_effect::NifEffects& effects, std::string_view id, sim::Team team) {
  for (const nif_effect::TeamSpellEffect& e : effects.team_deaths)
    if (e.spell == id && e.team == team) return e.effect;
  return nullptr;
}

// A NaN or infinite lifetime fails as well as zero and negative ones; callers then show no cue.
bool usable_lifetime(float seconds) { return std::isfinite(seconds) && seconds > 0.0f; }

// Checks authored motion before anything is thrown. The count bounds how many roots one death
// spawns, and a bounce must keep a share of speed in (0, 1], so restitution 0 is rejected while 1
// passes. The bounce count must be 1 to 32, or 255.
bool motion_in_range(const data::DeathMotion& m) {
  const auto within = [](float v, float lo, float hi) { return v >= lo && v <= hi; };  // NaN fails
  if (m.count < 1 || m.count > 32) return false;
  if (!within(m.speed, 0, 1000) || !within(m.gravity, 0, 1000)) return false;
  if (!within(m.horizontal_spread, 0, 360) || !within(m.vertical_spread, 0, 180)) return false;
  if (m.bounce) {
    if (!(m.bounce->restitution > 0.0f && m.bounce->restitution <= 1.0f)) return false;
    const std::uint8_t n = m.bounce->remaining;
    if (n != 255 && (n < 1 || n > 32)) return false;
  }
  return true;
}

// A zero direction leaves the transform unrotated, since looking at its own position would define
// no facing.
scene::Transform looking_along(Vec3 point, Vec3 direction) {
  scene::Transform t = scene::Transform::from_translation(point);
  if (glm::dot(direction, direction) > 0.0f) t.look_at(point + direction);
  return t;
}

spell_motion::MotionMode mode_of(const std::optional<ecs::Res<spell_motion::MotionMode>>& mode) {
  return mode ? **mode : spell_motion::MotionMode::Current;
}

// Starts as neither applied nor ready with no meshes visited, so the scene's materials still count
// as untreated.
SpellScenePolicy policy_of(std::uint32_t look_index) {
  const SpellLook& look = spell_look(look_index);
  return SpellScenePolicy{std::string(look.name), 0, look.family, false, false};
}

// Spawns the root of one cue and hangs its scene under it.
ecs::Entity spawn_cue_root(ecs::Commands& commands, const scene::Transform& at, const TimedScene& entry,
                           VfxSceneOrigin origin, std::uint32_t look_index, const std::optional<std::string>& model_id) {
  // The origin is a by-value copy, so callers leave its lifetime empty and the record always
  // matches the Lifetime on the root.
  origin.lifetime = entry.lifetime;
  const ecs::Entity root = commands.spawn(at, sim::Lifetime{entry.lifetime}, origin, kInMatch).id();
  attach_cue_scene(commands, root, entry.scene, policy_of(look_index), origin, model_id, entry.lifetime);
  return root;
}

}  // namespace

// Takes the text between the last slash and the last dot, so "cues/orb.v2.glb" gives "orb.v2". The
// pose is sampled at time 0 only to learn whether the table knows this stem under the mode; the
// pose itself is dropped. No server, no path or no extension gives none, and the scene then hangs
// unposed.
std::optional<std::string> late_cue_model_id(const engine::asset::AssetServer* server, const SceneHandle& scene,
                                             spell_motion::MotionMode mode, float lifetime) {
  if (!server) return std::nullopt;
  const auto path = server->path(scene);
  if (!path) return std::nullopt;
  std::string_view file = path->path();
  if (const auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  const auto dot = file.rfind('.');
  if (dot == std::string_view::npos || file == "..") return std::nullopt;
  std::string stem(file.substr(0, dot));
  if (!spell_motion_dispatch::cue_model_pose(stem, mode, 0.0f, lifetime)) return std::nullopt;
  return stem;
}

// A posed model needs its own child because the root's transform already holds the cue's place and
// heading, and debris motion rewrites it. The policy, the scene and the ready observer must sit on
// the same entity, whichever branch runs.
void attach_cue_scene(ecs::Commands& commands, ecs::Entity root, const SceneHandle& scene, SpellScenePolicy policy,
                      const VfxSceneOrigin& origin, const std::optional<std::string>& model_id, float lifetime) {
  commands.entity(root).insert(scene::Visibility::Inherited);
  if (model_id) {
    const ecs::Entity child =
        commands
            .spawn(scene::SceneRoot{scene}, std::move(policy), VfxSceneOrigin(origin), LateCueMotion{*model_id, lifetime},
                   scene::Transform{}, scene::Visibility::Inherited)
            .id();
    commands.entity(child).set_parent(root).observe(spell_scene_ready);
  } else {
    commands.entity(root).insert(scene::SceneRoot{scene}).insert(std::move(policy)).observe(spell_scene_ready);
  }
}

void spawn_bounce_models(ecs::Commands commands, ecs::MessageReader<sim::SpellBounce> bounces,
                         ecs::Res<SpellLookup> lookup, ecs::Query<const sim::ClassKind&> classes, BounceInputs in,
                         ecs::Query<const scene::Transform&, ecs::With<LocalPlayer>> local,
                         ecs::Query<ecs::Entity, ecs::With<BouncePuff>> puffs, ecs::Local<RecentBounces> recent) {
  const float now = in.time ? (*in.time)->elapsed_secs() : 0.0f;
  // Old entries go before any message is read, so the duplicate test below sees only bounces from
  // the last 0.1 s.
  std::erase_if(recent->entries, [&](const RecentBounces::Entry& e) { return now - e.time > kBounceWindow; });
  std::size_t live = puffs.count();
  std::optional<Vec3> player;
  for (const scene::Transform& t : local) player = t.translation;
  const sim::TileGrid* grid = in.map && (*in.map)->grid ? &*(*in.map)->grid : nullptr;

  for (const sim::SpellBounce& bounce : bounces.read()) {
    const sim::ClassKind class_kind = caster_class(classes, bounce.owner);
    const auto look = resolve_look(*lookup, class_kind, bounce.spell);
    if (!look) continue;
    const data::SpellDef* spell = in.content ? spell_at(**in.content, class_kind, bounce.spell) : nullptr;
    const nif_effect::EffectHandle effect =
        spell && in.effects && !in.authored ? effect_for((*in.effects)->bounces, spell->id) : nif_effect::EffectHandle();
    const Vec3 v = bounce.direction;
    if (effect) {
      // Needs both a vertical and a horizontal part: (3, 2, 0) passes, (3, 0, 1) and (0, 2, 0) do
      // not.
      const bool slanted = v.y != 0.0f && (v.x != 0.0f || v.z != 0.0f);
      // Same caster, same slot and close by. A repeat 1.5 units away within the window is dropped,
      // one 2.5 units away is shown.
      const bool duplicate = std::any_of(recent->entries.begin(), recent->entries.end(), [&](const auto& e) {
        return e.caster == bounce.owner && e.slot == bounce.spell &&
               glm::length(e.point - bounce.point) <= kDuplicateDistance;
      });
      // Tested per axis, so the region is a square around the player; without a local player every
      // bounce counts as near.
      const bool near = !player || (std::abs(bounce.point.x - player->x) <= kBounceReach &&
                                    std::abs(bounce.point.z - player->z) <= kBounceReach);
      // A library effect that fails a gate shows nothing at all; it does not fall back to the
      // authored scene. Dropped bounces are not recorded, so they do not prolong the duplicate
      // window.
      if (!slanted || duplicate || live >= kMaxBouncePuffs || !near) continue;
      recent->entries.push_back({bounce.owner, bounce.spell, bounce.point, now});
      // Counts the puffs queued in this run, which the query total taken before the loop cannot
      // include, so one batch of messages cannot pass the cap.
      ++live;
      const Vec3 at = nif_effect::child_fx_position(spell->id, false, bounce.point, grid, v.x, v.z);
      commands.spawn(nif_effect::facing(effect, {nif_effect::EffectAnchor::Fixed{at}}, v.x, v.z), scene::Transform{},
                     scene::Visibility::Inherited, BouncePuff{}, kInMatch);
      continue;
    }
    const auto* entry = at_slot(lookup->bounce_scenes, class_kind, bounce.spell);
    if (!entry || !*entry || !usable_lifetime((*entry)->lifetime)) continue;
    const TimedScene& model = **entry;
    const auto id = late_cue_model_id(in.server ? &in.server->get() : nullptr, model.scene, mode_of(in.mode),
                                      model.lifetime);
    spawn_cue_root(commands, looking_along(bounce.point, v), model,
                   VfxSceneOrigin{std::nullopt, "bounce", bounce.owner, bounce.point, class_kind, bounce.spell}, *look,
                   id);
  }
}

void spawn_death_models(ecs::Commands commands, ecs::MessageReader<sim::SpellEnded> ends, ecs::Res<SpellLookup> lookup,
                        ecs::Query<const sim::ClassKind&> classes, ecs::Res<LoadedContent> content,
                        ecs::ResMut<VfxRng> rng, DeathInputs in, ecs::Query<RiderTarget> targets) {
  const sim::TileGrid* grid = in.map && (*in.map)->grid ? &*(*in.map)->grid : nullptr;
  const nif_effect::NifEffects* effects = in.effects && !in.authored ? &in.effects->get() : nullptr;
  for (const sim::SpellEnded& end : ends.read()) {
    // An end without an owner uses the placeholder, for which caster_class falls back to Wizard.
    const ecs::Entity caster = end.owner.value_or(ecs::Entity::PLACEHOLDER);
    const sim::ClassKind class_kind = caster_class(classes, caster);
    const auto look = resolve_look(*lookup, class_kind, end.spell);
    if (!look) continue;
    const data::SpellDef* spell = spell_at(*content, class_kind, end.spell);
    const Vec3 heading = core::normalize_or_zero(end.velocity);
    const bool damaged = end.silent;

    bool death_effect = false;
    if (spell && effects)
      if (nif_effect::EffectHandle effect = effect_for(effects->deaths, spell->id)) {
        // Set once the library has an effect for this spell, which turns off the authored death
        // scene below but leaves the hit scene alone.
        death_effect = true;
        const Vec3 at = nif_effect::child_fx_position(spell->id, true, end.position, grid, heading.x, heading.z);
        commands.spawn(nif_effect::facing(effect, {nif_effect::EffectAnchor::Fixed{at}}, heading.x, heading.z),
                       scene::Transform{}, scene::Visibility::Inherited, kInMatch);
      }

    bool rider = false;
    if (spell && effects && damaged && end.struck)
      if (nif_effect::EffectHandle effect = effect_for(effects->riders, spell->id))
        if (auto target = targets.get(*end.struck)) {
          rider = true;
          Vec3 d(0.0f);
          // The rider follows the target's aim if its flat length exceeds 0.1, else its movement;
          // the squared limit is 0.01. A target without a velocity gets no direction, even when it
          // aims, and the effect sits right on it.
          if (target->velocity) {
            const Vec3 aim = target->intent ? target->intent->aim : Vec3(0.0f);
            const Vec3 aim_flat(aim.x, 0.0f, aim.z);
            const Vec3 moving(target->velocity->value.x, 0.0f, target->velocity->value.z);
            const Vec3 chosen = glm::dot(aim_flat, aim_flat) > 0.01f ? aim_flat : moving;
            if (glm::dot(chosen, chosen) > 0.01f) d = core::normalize_or_zero(chosen);
          }
          // Sets the effect slightly behind the target: a flat aim of (3, 0, 4) gives d = (0.6, 0,
          // 0.8) and an offset of (-0.09375, 0, -0.125).
          const Vec3 at = target->transform.translation - 0.15625f * d;
          commands.spawn(nif_effect::facing(effect, {nif_effect::EffectAnchor::Fixed{at}}, d.x, d.z),
                         scene::Transform{}, scene::Visibility::Inherited, kInMatch);
        }

    bool team_death = false;
    if (effects && end.identity && end.identity->team)
      if (const data::SpellDef* shown = spell_at(*content, end.identity->class_kind, end.spell))
        team_death = static_cast<bool>(team_effect_for(*effects, shown->id, *end.identity->team));

    struct Kind {
      const char* label;
      bool enabled;
      const std::vector<std::optional<TimedScene>>* entries;
      const data::DeathMotion* motion;
    };
    const auto index = static_cast<std::size_t>(class_kind);
    const data::DeathMotion* motion = spell && spell->death_motion ? &*spell->death_motion : nullptr;
    // The two kinds are independent, so one end can show both a death and a hit scene. Only the
    // death scene can be thrown as debris.
    const Kind kinds[] = {{"death", !death_effect && !team_death, &lookup->death_scenes[index], motion},
                          {"hit", damaged && !rider, &lookup->hit_scenes[index], nullptr}};
    // Points back along the flight horizontally but keeps the vertical part: heading (0.6, -0.8,
    // 0) gives (-0.6, -0.8, 0). A zero heading falls back to -Z so that the angles below have a
    // base direction.
    const Vec3 b = heading.x == 0.0f && heading.y == 0.0f && heading.z == 0.0f ? Vec3(0.0f, 0.0f, -1.0f)
                                                                         : Vec3(-heading.x, heading.y, -heading.z);
    for (const Kind& kind : kinds) {
      if (!kind.enabled || end.spell >= kind.entries->size()) continue;
      const std::optional<TimedScene>& entry = (*kind.entries)[end.spell];
      if (!entry || !usable_lifetime(entry->lifetime)) continue;
      // Motion out of range drops the whole cue instead of showing it standing still.
      if (kind.motion && !motion_in_range(*kind.motion)) continue;
      const auto id = late_cue_model_id(in.server ? &in.server->get() : nullptr, entry->scene, mode_of(in.mode),
                                        entry->lifetime);
      const VfxSceneOrigin origin{std::nullopt, kind.label, caster, end.position, class_kind, end.spell};
      if (!kind.motion) {
        spawn_cue_root(commands, looking_along(end.position, b), *entry, origin, *look, id);
        continue;
      }
      const data::DeathMotion& m = *kind.motion;
      const float h = m.horizontal_spread, v = m.vertical_spread;
      for (std::uint8_t i = 0; i < m.count; ++i) {
        const float r1 = rng->next();
        const float r2 = rng->next();
        // Yaw 0 faces -Z, matching the rebuild of dir below. With a spread of 90, a draw of 0
        // turns the piece -45 degrees, 0.5 leaves it on the axis and 0.75 turns it +22.5.
        const float yaw = std::atan2(b.x, -b.z) + (-h / 2.0f + h * r1) * kDegrees;
        // The clamp matters because rounding can leave a normalized component just above 1, where
        // asin gives NaN.
        const float pitch = std::asin(std::clamp(b.y, -1.0f, 1.0f)) + (-v / 2.0f + v * r2) * kDegrees;
        const Vec3 dir(std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch));
        const ecs::Entity root = spawn_cue_root(commands, looking_along(end.position, dir), *entry, origin, *look, id);
        // dir has unit length, so each piece starts at exactly the authored speed. Without a
        // bounce block it gets no bounces and ends at its first impact.
        commands.entity(root).insert(DeathDebris{m.bounce.has_value(), m.bounce ? m.bounce->restitution : 0.0f,
                                                 m.bounce ? m.bounce->remaining : std::uint8_t{0}, m.speed * dir,
                                                 m.gravity});
      }
    }
  }
}

void spawn_team_death_cues(ecs::Commands commands, ecs::MessageReader<sim::ProjectileDeathCue> cues,
                           ecs::Res<LoadedContent> content, std::optional<ecs::Res<nif_effect::NifEffects>> effects,
                           std::optional<ecs::Res<sim::MapDef>> map) {
  const sim::TileGrid* grid = map && (*map)->grid ? &*(*map)->grid : nullptr;
  for (const sim::ProjectileDeathCue& cue : cues.read()) {
    if (!cue.identity || !cue.identity->team || !effects) continue;
    const data::SpellDef* spell = spell_at(*content, cue.identity->class_kind, cue.spell);
    if (!spell) continue;
    const nif_effect::EffectHandle effect = team_effect_for(**effects, spell->id, *cue.identity->team);
    // The effect must carry its own child placement, and the cue a heading, or nothing is spawned;
    // there is no authored fallback on this path.
    if (!effect || !cue.heading || !effect->child_placement) continue;
    const auto& placement = *effect->child_placement;
    const Vec3 h = *cue.heading;
    const Vec3 at = nif_effect::place_child(cue.position, grid, h.x, h.z, placement.cast_distance,
                                            placement.elevation, placement.tall);
    commands.spawn(nif_effect::facing(effect, {nif_effect::EffectAnchor::Fixed{at}}, h.x, h.z), scene::Transform{},
                   scene::Visibility::Inherited, kInMatch);
  }
}

}  // namespace brindlemar::client::vfx
