/*
 * Runs one bot's combat turn for one tick and writes the outcome into its move, cast, bias and
 * trigger intents. It first picks an enemy by shot grade and distance, then lets a running support
 * cast or a new support spell claim the tick, and attacks only when neither does. Shot grades are
 * shared through the cache between ticks. Both firing paths end by drawing a new pause, and adding
 * or moving an rng draw changes the later ones.
 */
#include "sim/bots/targets.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "core/num.hpp"
#include "engine/base/fatal.hpp"
#include "sim/bots/routes.hpp"

namespace brindlemar::sim::bots {

namespace {

bool is_support(const SpellDelivery& d) {
  return d.is<SpellDelivery::AllyBuff>() || d.is<SpellDelivery::SelfHeal>() || d.is<SpellDelivery::Transfer>();
}

void keep_still(CombatIntents& out) {
  out.move.wish_dir = Vec3(0.0f);
  out.move.jump = false;
  out.move.run = false;
  out.move.descend = false;
  out.bias.request = false;
}

float yaw_of(Vec3 a) { return std::atan2(-a.x, -a.z); }

// 1/sqrt(d.d) when it is a finite positive normal number.
std::optional<float> inverse_length(float len2) {
  // A zero length divides to infinity and an infinite one to 0; both fail the test, as NaN does,
  // so callers get nullopt instead of a broken direction.
  const float n = 1.0f / std::sqrt(len2);
  if (!std::isnormal(n) || !(n > 0.0f)) return std::nullopt;
  return n;
}

}  // namespace

void draw_fire_pause(BotTrigger& trigger, const DifficultyTuning& tuning, std::uint32_t steps, SimRng& rng) {
  if (steps == 0) {
    trigger.remaining = tuning.fire_delay_min;
    return;
  }
  const std::uint32_t next = rng.next_u32();
  // Adding 1 makes steps itself drawable, so 50 adds 0.00 to 0.50; at the largest value the sum
  // would wrap to 0 and divide by zero, so the raw draw is used.
  const std::uint32_t r = steps == 0xFFFFFFFFu ? next : next % (steps + 1);
  trigger.remaining = tuning.fire_delay_min + static_cast<float>(r) / 100.0f;
}

void combat_step(const CombatBot& bot, CombatIntents out, const CombatWorld& world, BotLosCache& los, SimRng& rng) {
  const DifficultyTuning& tuning = world.tuning;

  // Sight.
  const std::optional<float> tunnel = bot.effects ? bot.effects->tunnel_vision_range() : std::nullopt;
  const bool limited = tunnel.has_value();
  const float sight = tunnel.value_or(0.0f);

  // Shot grades, refreshed on a tick staggered by the bot's index.
  auto& graded = los.per_bot[bot.entity];
  // The constant keeps the unsigned subtraction from going below zero. It leaves 3 on division by
  // 6, so bot index 0 clears on ticks 3, 9 and 15, and index 1 on 4, 10 and 16.
  if ((los.tick + 4294967295ull - std::uint64_t{bot.entity.index}) % 6 == 0) graded.clear();
  auto grade_of = [&](const SupportActor& a) {
    for (const auto& [e, g] : graded)
      if (e == a.entity) return g;
    const std::uint8_t g = bot_shot_visibility(world.grid, world.walls.shapes, bot.position, a.position);
    graded.emplace_back(a.entity, g);
    return g;
  };

  // Target.
  const SupportActor* target = nullptr;
  std::uint8_t target_grade = 0;
  float target_d = 0.0f;
  const float range2 = tuning.engage_range * tuning.engage_range;
  for (const SupportActor& a : world.actors) {
    if (a.entity == bot.entity || a.team == bot.team || !(a.health.current > 0.0f)) continue;
    const Vec3 d = a.position - bot.position;
    if (limited && !(d.x * d.x + d.y * d.y + d.z * d.z <= sight * sight)) continue;
    const float h2 = d.x * d.x + d.z * d.z;
    if (!(h2 <= range2)) continue;
    const std::uint8_t g = grade_of(a);
    if (g == kShotBlocked) continue;
    if (!target) {
      target = &a;
      target_grade = g;
      target_d = h2;
      continue;
    }
    const auto k = core::total_order_key(h2);
    const auto kt = core::total_order_key(target_d);
    // A candidate one grade above the target wins at whatever distance; at equal grades the
    // shorter horizontal distance wins, then the smaller entity.
    const bool better = (g == target_grade + 1) ||
                        (g == target_grade && (k < kt || (k == kt && a.entity < target->entity)));
    if (better) {
      target = &a;
      target_grade = g;
      target_d = h2;
    }
  }

  auto support = [&](bool skip_buffs) {
    const Vec3 forward{-std::sin(out.move.yaw), 0.0f, -std::cos(out.move.yaw)};
    return choose_support(bot.entity, bot.team, bot.position, forward, bot.book->spells, world.actors, world.grid,
                          world.walls, skip_buffs);
  };

  // A cast already running.
  if (bot.casting) {
    if (bot.book && bot.casting->remaining >= 0.0f && is_support(bot.casting->spell.delivery)) {
      // Buffs stay in the choice even with an enemy in view, or a running buff could lose its
      // match. If the choice differs or is empty, the old aim stays and the bot still stands.
      if (const auto choice = support(false); choice && choice->slot == bot.casting->slot) {
        out.cast.aim = choice->aim;
        out.move.yaw = yaw_of(choice->aim);
      }
      keep_still(out);
      return;
    }
  } else if (bot.book) {
    if (const auto choice = support(target != nullptr)) {
      if (choice->slot >= bot.book->spells.size())
        engine::fatal_invariant(fmt::format("bots: support slot {} outside a spellbook of {}", choice->slot,
                                            bot.book->spells.size()));
      const EquippedSpell& spell = bot.book->spells[choice->slot];
      out.cast.slot = choice->slot;
      out.cast.aim = choice->aim;
      out.move.yaw = yaw_of(choice->aim);
      // A spell with a cast time needs a bot at rest: the stop is requested first, and firing
      // waits for a tick when the speed is low enough.
      if (spell.cast_time > 0.0f) {
        keep_still(out);
        if (std::abs(bot.velocity.x) >= kStillSpeed || std::abs(bot.velocity.z) >= kStillSpeed ||
            bot.velocity.y != 0.0f)
          return;
      }
      if (bot.power >= spell.cost && out.trigger.remaining <= 0.0f) {
        out.cast.fire = true;
        draw_fire_pause(out.trigger, tuning, world.pause_steps, rng);
      }
      return;
    }
    if (bot.equipped) {
      // The slot is a uint8, so 255 is the last index it can hold.
      const std::size_t n = std::min<std::size_t>(bot.book->spells.size(), 256);
      for (std::size_t s = 0; s < n; ++s) {
        if (bot.book->spells[s] == *bot.equipped) {
          out.cast.slot = static_cast<std::uint8_t>(s);
          break;
        }
      }
    }
  }

  // Attack.
  if (!target) return;
  const Vec3 d = target->position - bot.position;
  const auto n = inverse_length(d.x * d.x + d.y * d.y + d.z * d.z);
  const Vec3 u = n ? d * *n : Vec3(0.0f);
  Vec3 hz{0.0f};
  if (const auto hn = inverse_length(u.x * u.x + u.z * u.z)) hz = Vec3(u.x * *hn, 0.0f, u.z * *hn);
  const float y0 = out.move.yaw;
  // Measured against the yaw held before this turn. With yaw 0 and the target at +z the dot is -1,
  // so the bot turns but does not fire; straight above, hz is zero and the dot of 0 passes.
  const float facing_dot = hz.x * -std::sin(y0) + hz.z * -std::cos(y0);
  const float yaw = yaw_of(u);
  out.move.yaw = yaw;
  const float cost = bot.equipped ? bot.equipped->cost : kFallbackCost;
  if (!(facing_dot >= 0.0f) || !(bot.power >= cost) || !(out.trigger.remaining <= 0.0f)) return;

  Vec3 aim = u;
  if (tuning.aim_spread > 0.0f && !(u.x == 0.0f && u.y == 0.0f && u.z == 0.0f)) {
    const float e1 = static_cast<float>(rng.next_u32() % 2001) / 2000.0f;
    const float e2 = static_cast<float>(rng.next_u32() % 2001) / 2000.0f;
    const float yaw_err = yaw + tuning.aim_spread * (2.0f * e1 - 1.0f);
    constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
    // The inner clamp keeps a rounded u.y within asin's domain; the outer stops pitch at the
    // vertical, past which the cosine turns negative and the shot would flip backwards.
    const float pitch = std::clamp(std::asin(std::clamp(u.y, -1.0f, 1.0f)) + tuning.aim_spread * (2.0f * e2 - 1.0f),
                                   -kHalfPi, kHalfPi);
    aim = Vec3(-std::sin(yaw_err) * std::cos(pitch), std::sin(pitch), -std::cos(yaw_err) * std::cos(pitch));
  }
  out.cast.aim = aim;
  out.cast.fire = true;
  draw_fire_pause(out.trigger, tuning, world.pause_steps, rng);
}

}  // namespace brindlemar::sim::bots
