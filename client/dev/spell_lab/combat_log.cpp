// The lab's combat log: every bounce, end, hit, rune trigger, heading twist, buff, cast and healing
// of the frame, one INFO line each.
#include <spdlog/spdlog.h>

#include "client/base/content.hpp"
#include "client/dev/spell_lab/lab_state.hpp"
#include "client/dev/spell_lab/lab_text.hpp"
#include "client/dev/spell_lab/spell_queries.hpp"
#include "client/dev/spell_lab/systems.hpp"
#include "engine/ecs/query.hpp"
#include "sim/combat_messages.hpp"
#include "sim/runes.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

// Looked up by the entity a message names; one without both components gives no result, and the
// extra line about its effects is left out.
struct Actor {
  using Fields = ecs::Fields<const sim::ClassKind&, const sim::StatusEffects&>;
  const sim::ClassKind& class_kind;
  const sim::StatusEffects& effects;
};

// Each message of the frame, in written order.
template <typename M, typename F>
void drain(ecs::World& world, ecs::MessageCursor& cursor, F&& each) {
  // Each message type has its own cursor, kept in LabMemory between calls, so reading one type
  // does not consume another.
  for (const auto& m : world.read_messages<M>(cursor)) each(m);
}

}  // namespace

// Drains one message type after another, so the lines are in written order within a type but not
// across types: a cast is logged after the hits of the same frame, even if it came first.
void log_healing(ecs::World& world) {
  auto& c = world.resource<LabMemory>().log;
  const auto& content = world.resource<LoadedContent>().content;
  drain<sim::SpellBounce>(world, c.bounce, [](const auto& m) {
    // Messages count slots from 0 and the log counts from 1, so spell 0 is printed as slot 1; the
    // same holds for the other slot lines.
    spdlog::info("spell-lab: rebound slot {} at {}", m.spell + 1, vec_text(m.point));
  });
  drain<sim::SpellEnded>(world, c.ended, [](const auto& m) {
    spdlog::info("spell-lab: end slot {} at {}, damaging_hit={}", m.spell + 1, vec_text(m.position), m.silent);
  });
  drain<sim::SpellHit>(world, c.hit, [](const auto& m) {
    spdlog::info("spell-lab: damage slot {} at {} target {}", m.spell + 1, vec_text(m.point), m.target);
  });
  drain<sim::RuneTriggered>(world, c.rune, [](const auto& m) {
    spdlog::info("spell-lab: rune trigger slot {} at {} victim {}", m.spell + 1, vec_text(m.position), m.target);
  });
  drain<sim::HeadingTwisted>(world, c.twist, [](const auto& m) {
    // The factor is 180 divided by pi, turning radians into degrees: an angle of 0.5 prints as
    // 28.65.
    spdlog::info("spell-lab: heading twist {:.2f} degrees on {}", m.angle * 57.29578f, m.target);
  });
  drain<sim::BuffApplied>(world, c.buff, [&](const auto& m) {
    spdlog::info("spell-lab: buff slot {} applied to {}", m.spell + 1, m.target);
    // The effects are read now, not when the message was written, so the list shows what the
    // target carries at the time of logging.
    if (auto actor = ecs::query<Actor>(world).get(m.target))
      spdlog::info("spell-lab: buff target {} live effects {}", m.target, effects_text(actor->effects.active));
  });
  drain<sim::SpellCast>(world, c.cast, [&](const auto& m) {
    spdlog::info("spell-lab: cast slot {}", m.spell + 1);
    auto actor = ecs::query<Actor>(world).get(m.caster);
    // Leaves only this message's callback; the remaining casts are still logged.
    if (!actor) return;
    const data::SpellDef* def = slot_def(content, actor->class_kind, m.spell);
    // The definition depends on the caster's class as well as the slot, and the lookup may give
    // null. Only self buffs that carry an effect get this second line.
    if (def && def->kind == data::SpellKind::SelfBuff && def->effect)
      spdlog::info("spell-lab: mobility {} active {}", def->id, effects_text(actor->effects.active));
  });
  drain<sim::HealingApplied>(world, c.healing, [](const auto& m) {
    spdlog::info("spell-lab: support slot {} restored {:.1f} HP", m.spell + 1, m.amount);
  });
}

}  // namespace brindlemar::client::spell_lab
