#pragma once
// The timed-effect value carried by buffs, on-hit effects and runes: one of 18 kinds with its
// payload. Written forms: debug text, externally tagged JSON, and the compact wire encoding.
#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/model/wire.hpp"

namespace brindlemar::sim {

enum class StatusEffectKind : std::uint8_t {
  Dot = 0,
  Slow,
  Speed,
  ImprovedJump,
  HealthCapacity,
  PowerCapacity,
  Stun,
  Shield,
  Resistance,
  ArcaneShield,
  Levitate,
  FatigueRecoverySlow,
  TunnelVision,
  HeadingTwist,
  AirWalk,
  Bleeding,
  Shadow,
  Jump,
};
inline constexpr std::size_t kStatusEffectKindCount = 18;

// Each payload lists its fields in declaration order through `fields(self, f)`, which calls
// f(name, field) per field; the written forms and the content reader are built on that.
#define BRINDLEMAR_ONE_FIELD_EFFECT(Kind, Type, field)                                 \
  struct Kind {                                                                        \
    Type field = 0;                                                                    \
    static constexpr std::string_view kName = #Kind;                                   \
    template <class Self, class F>                                                     \
    static void fields(Self& self, F&& f) {                                            \
      f(#field, self.field);                                                           \
    }                                                                                  \
    friend bool operator==(const Kind&, const Kind&) = default;                        \
  }

// Payloads, one per kind; `StatusEffect::Speed` and the like name them.
namespace status_payload {
BRINDLEMAR_ONE_FIELD_EFFECT(Dot, float, dps);
BRINDLEMAR_ONE_FIELD_EFFECT(Slow, float, factor);
BRINDLEMAR_ONE_FIELD_EFFECT(Speed, float, percent);
BRINDLEMAR_ONE_FIELD_EFFECT(ImprovedJump, float, percent);
BRINDLEMAR_ONE_FIELD_EFFECT(HealthCapacity, float, amount);
BRINDLEMAR_ONE_FIELD_EFFECT(PowerCapacity, float, amount);
struct Stun {
  static constexpr std::string_view kName = "Stun";
  template <class Self, class F>
  static void fields(Self&, F&&) {}
  friend bool operator==(const Stun&, const Stun&) = default;
};
BRINDLEMAR_ONE_FIELD_EFFECT(Shield, float, amount);
struct Resistance {
  std::uint8_t element = 0;
  float percent = 0;
  static constexpr std::string_view kName = "Resistance";
  template <class Self, class F>
  static void fields(Self& self, F&& f) {
    f("element", self.element);
    f("percent", self.percent);
  }
  friend bool operator==(const Resistance&, const Resistance&) = default;
};
BRINDLEMAR_ONE_FIELD_EFFECT(ArcaneShield, float, percent);
BRINDLEMAR_ONE_FIELD_EFFECT(Levitate, float, speed);
BRINDLEMAR_ONE_FIELD_EFFECT(FatigueRecoverySlow, float, percent);
BRINDLEMAR_ONE_FIELD_EFFECT(TunnelVision, std::uint8_t, level);
BRINDLEMAR_ONE_FIELD_EFFECT(HeadingTwist, std::uint16_t, degrees);
BRINDLEMAR_ONE_FIELD_EFFECT(AirWalk, float, speed);
BRINDLEMAR_ONE_FIELD_EFFECT(Bleeding, float, damage);
BRINDLEMAR_ONE_FIELD_EFFECT(Shadow, std::uint8_t, level);
BRINDLEMAR_ONE_FIELD_EFFECT(Jump, float, percent);

}  // namespace status_payload

struct StatusEffect {
  using Dot = status_payload::Dot;
  using Slow = status_payload::Slow;
  using Speed = status_payload::Speed;
  using ImprovedJump = status_payload::ImprovedJump;
  using HealthCapacity = status_payload::HealthCapacity;
  using PowerCapacity = status_payload::PowerCapacity;
  using Stun = status_payload::Stun;
  using Shield = status_payload::Shield;
  using Resistance = status_payload::Resistance;
  using ArcaneShield = status_payload::ArcaneShield;
  using Levitate = status_payload::Levitate;
  using FatigueRecoverySlow = status_payload::FatigueRecoverySlow;
  using TunnelVision = status_payload::TunnelVision;
  using HeadingTwist = status_payload::HeadingTwist;
  using AirWalk = status_payload::AirWalk;
  using Bleeding = status_payload::Bleeding;
  using Shadow = status_payload::Shadow;
  using Jump = status_payload::Jump;

  // Alternatives in tag order: the variant index is the tag.
  using Value = std::variant<Dot, Slow, Speed, ImprovedJump, HealthCapacity, PowerCapacity, Stun, Shield,
                             Resistance, ArcaneShield, Levitate, FatigueRecoverySlow, TunnelVision,
                             HeadingTwist, AirWalk, Bleeding, Shadow, Jump>;
  Value value;

  StatusEffect() = default;
  template <class Payload>
    requires std::is_constructible_v<Value, Payload>
  StatusEffect(Payload payload) : value(payload) {}

  StatusEffectKind kind() const { return static_cast<StatusEffectKind>(value.index()); }
  std::uint8_t tag() const { return static_cast<std::uint8_t>(value.index()); }

  template <class Payload>
  const Payload* get_if() const {
    return std::get_if<Payload>(&value);
  }

  // The kind with every payload field zero.
  static StatusEffect zero_of(StatusEffectKind kind);

  friend bool operator==(const StatusEffect&, const StatusEffect&) = default;
};

#undef BRINDLEMAR_ONE_FIELD_EFFECT

static_assert(std::variant_size_v<StatusEffect::Value> == kStatusEffectKindCount);

inline constexpr std::array<std::string_view, kStatusEffectKindCount> kStatusEffectNames = {
    StatusEffect::Dot::kName,          StatusEffect::Slow::kName,          StatusEffect::Speed::kName,
    StatusEffect::ImprovedJump::kName, StatusEffect::HealthCapacity::kName, StatusEffect::PowerCapacity::kName,
    StatusEffect::Stun::kName,         StatusEffect::Shield::kName,        StatusEffect::Resistance::kName,
    StatusEffect::ArcaneShield::kName, StatusEffect::Levitate::kName,      StatusEffect::FatigueRecoverySlow::kName,
    StatusEffect::TunnelVision::kName, StatusEffect::HeadingTwist::kName,  StatusEffect::AirWalk::kName,
    StatusEffect::Bleeding::kName,     StatusEffect::Shadow::kName,        StatusEffect::Jump::kName};

constexpr std::string_view name_of(StatusEffectKind kind) {
  return kStatusEffectNames[static_cast<std::uint8_t>(kind)];
}
std::optional<StatusEffectKind> status_effect_kind_from_name(std::string_view name);

// "Stun", or the kind followed by its fields in braces: "Resistance { element: 1, percent: 25.0 }".
std::string debug_string(const StatusEffect& effect);

// "Stun", or {"Speed": {"percent": 20.0}}; floats are widened to 64 bits.
void to_json(nlohmann::json& j, const StatusEffect& effect);

// Tag as a variable-length integer, then the payload: 8-bit fields as one byte, `degrees` as a
// variable-length integer of 1 to 3 bytes, floats as 4 bytes little-endian.
void encode(std::vector<std::uint8_t>& out, const StatusEffect& effect);
std::optional<StatusEffect> decode_status_effect(WireReader& in);

// Shortest text that reads back, keeping ".0" on whole numbers ("20.0", "NaN", "inf").
std::string debug_f32(float value);

}  // namespace brindlemar::sim

template <>
struct fmt::formatter<brindlemar::sim::StatusEffect> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(const brindlemar::sim::StatusEffect& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(brindlemar::sim::debug_string(e), ctx);
  }
};
