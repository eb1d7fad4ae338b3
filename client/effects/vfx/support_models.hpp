#pragma once
// Authored support scenes on the targets of heals, buffs and self-buffs (a ward, a shield, a
// resistance aura): one per target and kind, replaced by a newer one of the same kind, turning slowly
// and gone once the effect that keeps it ends.
#include <optional>

#include "client/base/content.hpp"
#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/vfx/assets.hpp"
#include "client/effects/vfx/authored_review.hpp"
#include "client/effects/vfx/components.hpp"
#include "client/effects/vfx/spell_lookup.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::vfx {

// Which support visual a spell gives its target: plain, one kept by a status, one kept by a
// resistance of one element, or none (a resistance the target does not hold).
struct SupportKind {
  enum class Of : std::uint8_t { Plain, Status, Resistance };
  Of of = Of::Plain;
  std::optional<sim::StatusEffect> effect;  // Status and Resistance
  bool operator==(const SupportKind&) const = default;
};

std::optional<SupportKind> support_kind(const data::SpellDef* spell, const sim::StatusEffects* target_effects);
// The kind an existing visual shows.
SupportKind kind_of(const SupportVisual& visual);
// Whether two kinds replace each other: the same status, the same element, or both plain.
bool same_support_slot(const SupportKind& a, const SupportKind& b);

struct SupportScene {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const engine::ecs::ChildOf&, const SupportVisual&>;
  engine::ecs::Entity entity;
  const engine::ecs::ChildOf& parent;
  const SupportVisual& visual;
};

void spawn_support_models(engine::ecs::Commands commands, engine::ecs::MessageReader<sim::HealingApplied> heals,
                          engine::ecs::MessageReader<sim::BuffApplied> buffs,
                          engine::ecs::MessageReader<sim::SpellCast> casts,
                          engine::ecs::Query<const sim::ClassKind&> classes, engine::ecs::Res<SpellLookup> lookup,
                          engine::ecs::Res<LoadedContent> content, engine::ecs::Query<SupportScene> visuals,
                          engine::ecs::Query<const sim::StatusEffects&> statuses,
                          std::optional<engine::ecs::Res<nif_effect::NifEffects>> effects,
                          std::optional<engine::ecs::Res<VfxAssets>> assets,
                          std::optional<engine::ecs::Res<AuthoredScenesReview>> authored);

struct TurningSupport {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const engine::ecs::ChildOf&, engine::scene::Transform&,
                                     const SupportVisual&>;
  engine::ecs::Entity entity;
  const engine::ecs::ChildOf& parent;
  engine::ecs::Mut<engine::scene::Transform> transform;
  const SupportVisual& visual;
};

struct SupportTarget {
  using Fields = engine::ecs::Fields<const sim::StatusEffects&, const sim::Health*, engine::ecs::Has<sim::Respawning>>;
  const sim::StatusEffects& effects;
  const sim::Health* health;
  bool respawning;
};

// Whether a visual kept by `effect` stays on its target.
bool support_holds(const sim::StatusEffect& effect, const SupportTarget& target);

void animate_support_models(engine::ecs::Res<engine::app::Time<>> time, engine::ecs::Commands commands,
                            engine::ecs::Query<TurningSupport> visuals, engine::ecs::Query<SupportTarget> targets);

}  // namespace brindlemar::client::vfx
