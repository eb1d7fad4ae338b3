#include "client/net/input_bridge.hpp"

#include <algorithm>
#include <cmath>

#include "sim/map/arena_traits.hpp"

namespace brindlemar::client {

namespace {

// The refusal the server would give an instant cast, and the cooldown it would start. Nothing to
// predict while a cast is under way, a cooldown is still running, or the slot holds no spell.
void predict_cast(BridgedPlayer& p, engine::ecs::MessageWriter<sim::CastFailed>& failures) {
  if (!p.cast->fire || !p.book || p.cast->slot >= p.book->spells.size() || !p.power || !p.cooldown || p.casting)
    return;
  if (p.cooldown->seconds - kTickSecs > 0.0f) return;
  const sim::EquippedSpell& spell = p.book->spells[p.cast->slot];
  if (spell.delivery.is<sim::SpellDelivery::Unavailable>()) return;

  const bool timed = spell.cast_time > 0.0f && spell.cast_time != kInstantCastSecs;
  if (spell.fatigue) {
    const float need = spell.fatigue->at_level(p.level ? p.level->value : 1);
    if (timed) {
      p.cooldown->seconds = kFatigueLockoutSecs + kTickSecs;
      return;
    }
    if (!p.fatigue || p.power->current < spell.cost || p.fatigue->value < need) {
      p.cooldown->seconds = kFatigueLockoutSecs + kTickSecs;
      failures.write(sim::CastFailed{p.entity});
      return;
    }
    const float base = std::isnan(spell.cooldown) ? kFatigueLockoutSecs : std::max(spell.cooldown, kFatigueLockoutSecs);
    p.cooldown->seconds = base + kTickSecs;
    return;
  }
  if (timed) return;
  if (p.power->current < spell.cost) {
    failures.write(sim::CastFailed{p.entity});
    return;
  }
  p.cooldown->seconds = spell.cooldown + kTickSecs;
}

}  // namespace

void bridge_local_intents(engine::ecs::Query<BridgedPlayer, engine::ecs::With<LocalPlayer>> players,
                          std::optional<engine::ecs::Res<sim::MapDef>> map,
                          engine::ecs::MessageWriter<sim::CastFailed> failures) {
  for (auto p : players) {
    predict_cast(p, failures);
    net::PlayerInput input;
    input.wish_dir = p.move.wish_dir;
    input.aim = p.cast->aim;
    input.yaw = p.move.yaw;
    input.pitch = p.move.pitch;
    input.jump = p.move.jump;
    input.run = p.move.run;
    input.descend = p.move.descend;
    input.fire = p.cast->fire;
    input.spell = p.cast->slot;
    input.bias = p.bias->request;
    p.input->value = input;
    p.cast->fire = false;
    // On a channel map the per-frame input latches the bias request, so one press is one tick's.
    if (map && sim::is_channel_map((*map)->id)) p.bias->request = false;
  }
}

}  // namespace brindlemar::client
