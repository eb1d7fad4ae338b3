#include "sim/status.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

#include "core/num.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::sim {
namespace {

constexpr std::uint64_t kNsPerSecond = 1'000'000'000;

bool positive_finite(float v) { return v > 0.0f && std::isfinite(v); }
bool non_negative_finite(float v) { return v >= 0.0f && std::isfinite(v); }

// What a refresh of a one-entry kind compares: the f32 payload, or the level or degrees.
float strength_of(const StatusEffect& effect) {
  return std::visit(
      [](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, StatusEffect::Resistance>) {
          return p.percent;
        } else {
          float v = 0.0f;
          P::fields(p, [&](auto, auto field) { v = static_cast<float>(field); });
          return v;
        }
      },
      effect.value);
}

// How a kind is admitted.
struct Admission {
  enum Mode : std::uint8_t { Refuse, Stack, OneEntry, Bleed } mode = Refuse;
  float strength = 0.0f;  // compared when a one-entry kind refreshes
};

Admission admission_of(const StatusEffect& effect) {
  using E = StatusEffect;
  return std::visit(
      [](const auto& p) -> Admission {
        using P = std::decay_t<decltype(p)>;
        const auto one = [](bool ok, float strength) {
          return ok ? Admission{Admission::OneEntry, strength} : Admission{};
        };
        if constexpr (std::is_same_v<P, E::Stun>) {
          return {Admission::Stack};
        } else if constexpr (std::is_same_v<P, E::Dot> || std::is_same_v<P, E::Slow> ||
                             std::is_same_v<P, E::Shield>) {
          // A NaN or negative payload here would make health NaN or turn a shield into damage.
          float v = 0.0f;
          P::fields(p, [&](auto, float field) { v = field; });
          return non_negative_finite(v) ? Admission{Admission::Stack} : Admission{};
        } else if constexpr (std::is_same_v<P, E::Resistance>) {
          return one(positive_finite(p.percent), p.percent);
        } else if constexpr (std::is_same_v<P, E::FatigueRecoverySlow>) {
          return one(positive_finite(p.percent) && p.percent < 100.0f, p.percent);
        } else if constexpr (std::is_same_v<P, E::TunnelVision>) {
          return one(p.level >= 1 && p.level <= 3, static_cast<float>(p.level));
        } else if constexpr (std::is_same_v<P, E::HeadingTwist>) {
          return one(p.degrees >= 1 && p.degrees <= 360, static_cast<float>(p.degrees));
        } else if constexpr (std::is_same_v<P, E::AirWalk>) {
          return one(positive_finite(p.speed) && p.speed <= 32.0f, p.speed);
        } else if constexpr (std::is_same_v<P, E::Shadow>) {
          return one(p.level >= 1, static_cast<float>(p.level));
        } else if constexpr (std::is_same_v<P, E::Bleeding>) {
          return positive_finite(p.damage) && p.damage <= 255.0f ? Admission{Admission::Bleed} : Admission{};
        } else {
          // Speed, ImprovedJump, HealthCapacity, PowerCapacity, ArcaneShield, Levitate, Jump.
          float v = 0.0f;
          P::fields(p, [&](auto, float field) { v = field; });
          return one(positive_finite(v), v);
        }
      },
      effect.value);
}

void warn_refused_once(const StatusEffect& effect, float duration) {
  static bool warned = false;
  if (warned) return;
  warned = true;
  ENGINE_WARN("status: refused {} for {} s: non-finite or negative payload or duration (logged once)",
              debug_string(effect), debug_f32(duration));
}

ActiveEffect fresh_entry(const StatusEffect& effect, float duration) {
  ActiveEffect e;
  e.effect = effect;
  e.remaining = duration;
  e.pulse_remaining = positive_finite(duration)
                          ? core::sat_round<std::uint64_t>(static_cast<double>(duration) * 1e9)
                          : 0;
  return e;
}

// The kinds admitted without a strength check; they stack.
bool is_stacking(StatusEffectKind k) {
  return k == StatusEffectKind::Dot || k == StatusEffectKind::Slow || k == StatusEffectKind::Stun ||
         k == StatusEffectKind::Shield;
}

bool same_slot(const StatusEffect& a, const StatusEffect& b) {
  if (a.kind() != b.kind()) return false;
  if (const auto* ra = a.get_if<StatusEffect::Resistance>())
    return ra->element == b.get_if<StatusEffect::Resistance>()->element;
  return true;
}

}  // namespace

bool StatusEffects::apply(const StatusEffect& effect, float duration) {
  const Admission adm = admission_of(effect);
  const bool stacks = is_stacking(effect.kind());
  const bool duration_ok = stacks ? non_negative_finite(duration) : positive_finite(duration);
  if (adm.mode == Admission::Refuse || !duration_ok) {
    if (stacks) warn_refused_once(effect, duration);
    return false;
  }
  switch (adm.mode) {
    case Admission::Stack:
      active.push_back(fresh_entry(effect, duration));
      return true;
    case Admission::Bleed:
      for (const auto& e : active)
        if (e.effect.kind() == StatusEffectKind::Bleeding && e.remaining > 0.0f) return false;
      active.push_back(fresh_entry(effect, duration));
      return true;
    case Admission::OneEntry:
      for (auto& e : active) {
        if (!same_slot(e.effect, effect)) continue;
        if (e.remaining > 0.0f && adm.strength < strength_of(e.effect)) return false;
        // Also on equal strength or a shorter time: the refresh restarts the entry in place.
        e = fresh_entry(effect, duration);
        return true;
      }
      active.push_back(fresh_entry(effect, duration));
      return true;
    case Admission::Refuse:
      break;
  }
  return false;
}

std::optional<float> StatusEffects::tunnel_vision_range() const {
  std::optional<float> range;
  for (const auto& e : active) {
    const auto* tv = e.effect.get_if<StatusEffect::TunnelVision>();
    if (!tv || !(e.remaining > 0.0f) || tv->level < 1 || tv->level > 3) continue;
    const float r = 25.0f - 5.0f * static_cast<float>(tv->level);
    if (!range || r < *range) range = r;
  }
  return range;
}

float StatusEffects::capacity_bonus(StatusEffectKind kind) const {
  float m = 0.0f;
  for (const auto& e : active) {
    if (e.effect.kind() != kind || !(e.remaining > 0.0f)) continue;
    if (const auto* h = e.effect.get_if<StatusEffect::HealthCapacity>()) m = core::max_num(m, h->amount);
    if (const auto* p = e.effect.get_if<StatusEffect::PowerCapacity>()) m = core::max_num(m, p->amount);
  }
  return m;
}

bool StatusEffects::has(StatusEffectKind kind) const {
  return std::any_of(active.begin(), active.end(), [&](const ActiveEffect& e) { return e.effect.kind() == kind; });
}

namespace status {
namespace {

// Largest percent among the active entries that match; NaN percents never win.
template <class Payload, class Pred>
float largest_percent(const std::vector<ActiveEffect>& list, Pred pred) {
  float m = 0.0f;
  for (const auto& e : list) {
    if (!(e.remaining > 0.0f)) continue;
    if (const auto* p = e.effect.get_if<Payload>(); p && pred(*p)) m = core::max_num(m, p->percent);
  }
  return m;
}

// Resistances and the arcane shield reduce a pulse, then shields soak it in list order.
float mitigate_bleed(std::vector<ActiveEffect>& list, float bleed, std::uint8_t element) {
  using R = StatusEffect::Resistance;
  const float all = largest_percent<R>(list, [](const R& r) { return r.element == 0; });
  const float own =
      element == 0 ? 0.0f : largest_percent<R>(list, [&](const R& r) { return r.element == element; });
  const float arcane = largest_percent<StatusEffect::ArcaneShield>(list, [](const auto&) { return true; });
  bleed = core::max_num(bleed * (1.0f - (all + own + arcane) / 100.0f), 0.0f);
  for (auto& e : list) {
    if (!(bleed > 0.0f)) break;
    auto* shield = std::get_if<StatusEffect::Shield>(&e.effect.value);
    if (!shield || !(shield->amount > 0.0f)) continue;
    const float a = core::min_num(bleed, shield->amount);
    shield->amount -= a;
    bleed -= a;
  }
  return bleed;
}

bool expired(const ActiveEffect& e) {
  // A NaN time counts as run out rather than running for ever.
  if (!(e.remaining > 0.0f)) return true;
  const auto* shield = e.effect.get_if<StatusEffect::Shield>();
  return shield && !(shield->amount > 0.0f);
}

}  // namespace

void enforce_stun(Query<const StatusEffects&, MoveIntent*, CastIntent*> actors) {
  for (auto [effects, move, cast] : actors) {
    if (!effects.has(StatusEffectKind::Stun)) continue;
    if (move) move = MoveIntent{};
    if (cast) cast = CastIntent{};
  }
}

void tick_status_effects(
    Res<engine::app::Time<engine::app::Fixed>> time,
    Query<Afflicted> actors,
    MessageWriter<PeriodicHit> hits) {
  const float dt = time->delta_secs();
  const std::uint64_t dt_ns = time->delta_ns;
  for (auto a : actors) {
    if (a.effects.read().active.empty()) continue;
    auto& list = a.effects.get_mut().active;

    // 1. Pulses and damage over time.
    float bleed = 0.0f;
    float dot = 0.0f;
    std::optional<EffectSource> pulsing_source;  // of the last entry that pulsed; may have none
    for (auto& e : list) {
      if (const auto* b = e.effect.get_if<StatusEffect::Bleeding>()) {
        if (!positive_finite(b->damage) || !positive_finite(e.remaining)) {
          e.remaining = 0.0f;
          e.pulse_remaining = 0;
          continue;
        }
        const std::uint64_t step = std::min(e.pulse_remaining, dt_ns);
        const std::uint64_t acc = core::sat_add(e.pulse_elapsed % kNsPerSecond, step);
        const std::uint64_t pulses = acc / kNsPerSecond;
        e.pulse_elapsed = acc % kNsPerSecond;
        e.pulse_remaining -= step;
        e.remaining = static_cast<float>(static_cast<double>(e.pulse_remaining) / 1e9);
        bleed += b->damage * static_cast<float>(pulses);
        if (pulses >= 1) pulsing_source = e.source;
      } else if (const auto* d = e.effect.get_if<StatusEffect::Dot>()) {
        dot += dt * d->dps;
      }
    }

    // 2. Mitigation; shields drain even on a dead actor or one without health.
    if (bleed > 0.0f) {
      const std::uint8_t element = pulsing_source ? pulsing_source->element : std::uint8_t{5};
      bleed = mitigate_bleed(list, bleed, element);
    }

    // 3. Damage, only to the living.
    if (a.health && a.health.read().current > 0.0f) {
      bool alive = true;
      if (dot != 0.0f) {
        a.health->current -= dot;
        alive = a.health.read().current > 0.0f;
      }
      if (bleed > 0.0f && alive) {
        a.health->current -= bleed;
        if (pulsing_source) {
          hits.write(PeriodicHit{
              .source = *pulsing_source,
              .target = a.entity,
              .point = a.transform ? a.transform->translation : Vec3(0.0f),
              .damage = bleed,
              .killed = a.health.read().current <= 0.0f,
              .target_level = a.level ? a.level->value : std::uint8_t{1},
          });
        }
      }
      // Damage over time breaks a cast; a bleeding pulse does not.
      if (dot > 0.0f && a.casting && a.casting.read().remaining >= 0.0f) a.casting->remaining = -1.0f;
      if (dot + bleed > 0.0f && a.last_combat) a.last_combat->value = 0.0f;
    }

    // 4. Countdown; a bleeding follows its nanosecond count instead.
    for (auto& e : list)
      if (e.effect.kind() != StatusEffectKind::Bleeding) e.remaining -= dt;

    // 5. Expiry, keeping the order of the rest.
    std::erase_if(list, expired);
  }
}

void clamp_capacity(Query<const StatusEffects&, Health*, Power*> actors) {
  for (auto [effects, health, power] : actors) {
    if (health) {
      const float m = health.read().maximum(&effects);
      if (health.read().current > m) health->current = m;
    }
    if (power) {
      const float m = power.read().maximum(&effects);
      if (power.read().current > m) power->current = m;
    }
  }
}

void plugin(engine::app::App& app) {
  // The combat plugin registers it too; registering is idempotent, and the bleeding pulses need it
  // whether or not combat is present.
  app.add_message<PeriodicHit>();
}

}  // namespace status
}  // namespace brindlemar::sim
