/*
 * Turns heals, buffs and self-buffs into authored scenes parented to their targets. Spawning first
 * boils the frame's messages down to one event per target and kind, then resolves each event's
 * look and scene, removes the visual it replaces and spawns the new one as a child. The effect
 * stored in SupportVisual links the two systems: spawning rebuilds a visual's kind from it to find
 * what to replace, and the per-frame pass compares it with the target's active effects. Visuals
 * without an effect only turn there and end through their Lifetime.
 */
#include "client/effects/vfx/support_models.hpp"

#include <vector>

#include "client/effects/nif_effect/status_overlays.hpp"
#include "client/effects/vfx/cue_components.hpp"
#include "client/effects/vfx/scene_ready.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
namespace scene = engine::scene;
using engine::Vec3;

namespace {

// In the target's local space, because the scene is spawned as its child.
constexpr Vec3 kSupportPoint(0.0f, -0.96f, 0.0f);
constexpr float kTurnRate = 0.65f;  // radians per second

// Null when the class has no definition or the slot is past its list, so callers must test the
// result. The pointer refers into the loaded content and is not a copy.
const data::SpellDef* spell_at(const LoadedContent& content, sim::ClassKind class_kind, std::uint8_t slot) {
  const data::ClassDef* def = content.content.find_class(class_kind);
  if (!def || slot >= def->spells.size()) return nullptr;
  return &def->spells[slot];
}

sim::ClassKind class_or(ecs::Query<const sim::ClassKind&>& classes, ecs::Entity e, sim::ClassKind fallback) {
  const sim::ClassKind* kind = classes.get(e);
  return kind ? *kind : fallback;
}

// The slot indexes the spell list of the caster's class, not the target's.
struct SupportEvent {
  ecs::Entity caster;
  ecs::Entity target;
  std::uint8_t slot = 0;
  SupportKind kind;
};

}  // namespace

// A missing spell or one without an effect counts as plain rather than as none, so it can still
// show a scene. Only a resistance the target does not hold gives no value.
std::optional<SupportKind> support_kind(const data::SpellDef* spell, const sim::StatusEffects* target_effects) {
  if (!spell || !spell->effect) return SupportKind{};
  const sim::StatusEffect& effect = *spell->effect;
  const auto* resistance = effect.get_if<sim::StatusEffect::Resistance>();
  // Only a projectile's status keeps its visual alive. Any other spell with such an effect becomes
  // plain and is bound by time alone.
  if (!resistance)
    return spell->kind == data::SpellKind::Projectile ? SupportKind{SupportKind::Of::Status, effect} : SupportKind{};
  // The target must already hold the resistance when this runs; an entry whose time has run out
  // does not count.
  if (target_effects)
    for (const sim::ActiveEffect& active : target_effects->active)
      if (active.remaining > 0.0f && active.effect == effect) return SupportKind{SupportKind::Of::Resistance, effect};
  return std::nullopt;
}

// Must classify an effect the way support_kind does, or a new event would not find the visual it
// should replace.
SupportKind kind_of(const SupportVisual& visual) {
  if (!visual.effect) return SupportKind{};
  if (visual.effect->kind() == sim::StatusEffectKind::Resistance)
    return SupportKind{SupportKind::Of::Resistance, visual.effect};
  return SupportKind{SupportKind::Of::Status, visual.effect};
}

// A resistance compares by element alone, so two strengths of one element replace each other,
// while a status must match in full. The dereferences rely on a Resistance kind carrying its
// effect, as both makers above ensure.
bool same_support_slot(const SupportKind& a, const SupportKind& b) {
  if (a.of != b.of) return false;
  if (a.of == SupportKind::Of::Resistance)
    return a.effect->get_if<sim::StatusEffect::Resistance>()->element ==
           b.effect->get_if<sim::StatusEffect::Resistance>()->element;
  return a.effect == b.effect;
}

void spawn_support_models(ecs::Commands commands, ecs::MessageReader<sim::HealingApplied> heals,
                          ecs::MessageReader<sim::BuffApplied> buffs, ecs::MessageReader<sim::SpellCast> casts,
                          ecs::Query<const sim::ClassKind&> classes, ecs::Res<SpellLookup> lookup,
                          ecs::Res<LoadedContent> content, ecs::Query<SupportScene> visuals,
                          ecs::Query<const sim::StatusEffects&> statuses,
                          std::optional<ecs::Res<nif_effect::NifEffects>> effects,
                          std::optional<ecs::Res<VfxAssets>> assets,
                          std::optional<ecs::Res<AuthoredScenesReview>> authored) {
  // A soft-fade support review judges the authored support scenes themselves, so there they show
  // even where the library's overlay plays too.
  const bool authored_review = authored || (assets && (*assets)->soft_glow_image.has_value());
  // A later event for the same target and kind takes the place of an earlier one.
  std::vector<SupportEvent> events;
  const auto gather = [&](ecs::Entity caster, ecs::Entity target, std::uint8_t slot) {
    const data::SpellDef* spell = spell_at(*content, class_or(classes, caster, sim::ClassKind::Healer), slot);
    const std::optional<SupportKind> kind = support_kind(spell, statuses.get(target));
    if (!kind) return;
    for (SupportEvent& e : events)
      if (e.target == target && same_support_slot(e.kind, *kind)) {
        // Overwrites in place, so the newest caster and slot decide the look and the scene.
        e = SupportEvent{caster, target, slot, *kind};
        return;
      }
    events.push_back(SupportEvent{caster, target, slot, *kind});
  };
  // Reading order sets precedence: buffs override heals and self-buffs override both when target
  // and kind match, whatever order they were sent in.
  for (const sim::HealingApplied& heal : heals.read()) gather(heal.caster, heal.target, heal.spell);
  for (const sim::BuffApplied& buff : buffs.read()) gather(buff.caster, buff.target, buff.spell);
  for (const sim::SpellCast& cast : casts.read()) {
    const data::SpellDef* spell = spell_at(*content, class_or(classes, cast.caster, sim::ClassKind::Psionic), cast.spell);
    if (spell && spell->kind == data::SpellKind::SelfBuff && spell->effect) gather(cast.caster, cast.caster, cast.spell);
  }

  for (const SupportEvent& event : events) {
    const sim::ClassKind class_kind = class_or(classes, event.caster, sim::ClassKind::Healer);
    const auto index = resolve_look(*lookup, class_kind, event.slot);
    if (!index) continue;
    const SpellLook& look = spell_look(*index);
    const data::SpellDef* spell = spell_at(*content, class_kind, event.slot);
    // When the library already shows an overlay for this spell, the scene is skipped. The skip
    // comes before the despawn below, so an older visual is left alone.
    if (effects && spell && !authored_review) {
      const auto& overlays = (*effects)->overlays;
      const bool shown = spell->kind == data::SpellKind::Projectile
                             ? nif_effect::overlay::status_overlay_loaded(overlays, spell->id)
                             : nif_effect::overlay::hit_overlay_loaded(overlays, spell->id);
      if (shown) continue;
    }
    const bool impact = spell && spell->kind == data::SpellKind::Projectile;
    const auto* scene_slot = impact ? at_slot(lookup->impact_scenes, class_kind, event.slot)
                                    : at_slot(lookup->model_scenes, class_kind, event.slot);
    // Null means the slot is past the list; an empty entry means the spell has no scene. Either
    // way the existing visual stays.
    if (!scene_slot || !*scene_slot) continue;
    const float duration = !spell ? 1.0f : impact ? spell->effect_duration : spell->lifetime;

    for (auto v : visuals)
      if (v.parent.parent == event.target && same_support_slot(kind_of(v.visual), event.kind))
        commands.entity(v.entity).despawn();

    const bool resistance = event.kind.of == SupportKind::Of::Resistance;
    float s = 1.0f;
    if (resistance) {
      const int tag = event.kind.effect->get_if<sim::StatusEffect::Resistance>()->element;
      // Widens by element: tags up to 1 give 1.0, tag 2 gives 1.025, tag 3 and above give 1.05.
      // Height is not scaled.
      s = 1.0f + 0.025f * static_cast<float>(std::min(std::max(tag - 1, 0), 2));
    }
    VfxSceneOrigin origin;
    if (!resistance) origin.lifetime = duration;
    origin.role = "support";
    origin.caster = event.caster;
    origin.point = kSupportPoint;
    origin.class_kind = class_kind;
    origin.slot = event.slot;
    auto child = commands.spawn(scene::SceneRoot{**scene_slot},
                                SpellScenePolicy{std::string(look.name), 0, look.family, false, false},
                                SupportVisual{event.kind.effect}, std::move(origin),
                                scene::Transform{kSupportPoint, engine::Quat(1.0f, 0.0f, 0.0f, 0.0f), Vec3(s, 1.0f, s)},
                                ecs::ChildOf{event.target});
    child.observe(spell_scene_ready);
    // A resistance gets no Lifetime, since animate_support_models removes it once the effect ends.
    // A status visual has both limits, and the earlier one wins.
    if (resistance)
      child.observe(disable_protection_shadows);
    else
      child.insert(sim::Lifetime{duration});
  }
}

// A target without a health component is not taken for dead.
bool support_holds(const sim::StatusEffect& effect, const SupportTarget& target) {
  if (target.health && !(target.health->current > 0.0f)) return false;
  if (target.respawning) return false;
  for (const sim::ActiveEffect& active : target.effects.active)
    if (active.remaining > 0.0f && active.effect == effect) return true;
  return false;
}

void animate_support_models(ecs::Res<engine::app::Time<>> time, ecs::Commands commands,
                            ecs::Query<TurningSupport> visuals, ecs::Query<SupportTarget> targets) {
  const float dt = time->delta_secs();
  for (auto v : visuals) {
    if (v.visual.effect) {
      // No result means the target is gone or lacks StatusEffects; the visual then goes too.
      const auto target = targets.get(v.parent.parent);
      if (!target || !support_holds(*v.visual.effect, *target)) {
        commands.entity(v.entity).despawn();
        continue;
      }
    }
    // Adds to the stored rotation, so the speed does not depend on frame rate; a full turn takes
    // about 9.7 seconds.
    v.transform->rotation = glm::angleAxis(kTurnRate * dt, Vec3(0.0f, 1.0f, 0.0f)) * v.transform.read().rotation;
  }
}

}  // namespace brindlemar::client::vfx
