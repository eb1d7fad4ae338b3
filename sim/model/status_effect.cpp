#include "sim/model/status_effect.hpp"

#include <nlohmann/json.hpp>

#include <type_traits>
#include <utility>

namespace brindlemar::sim {
namespace {

template <std::size_t... I>
StatusEffect zero_of_impl(std::size_t index, std::index_sequence<I...>) {
  StatusEffect out;
  ((index == I ? (out.value.template emplace<I>(), 0) : 0), ...);
  return out;
}

}  // namespace

StatusEffect StatusEffect::zero_of(StatusEffectKind kind) {
  return zero_of_impl(static_cast<std::size_t>(kind), std::make_index_sequence<kStatusEffectKindCount>{});
}

std::optional<StatusEffectKind> status_effect_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kStatusEffectNames.size(); ++i)
    if (kStatusEffectNames[i] == name) return static_cast<StatusEffectKind>(i);
  return std::nullopt;
}

std::string debug_f32(float value) {
  if (value != value) return "NaN";
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".eni") == std::string::npos) text += ".0";
  return text;
}

std::string debug_string(const StatusEffect& effect) {
  return std::visit(
      [](const auto& payload) {
        using P = std::decay_t<decltype(payload)>;
        std::string out(P::kName);
        bool first = true;
        P::fields(payload, [&](std::string_view name, const auto& field) {
          out += first ? " { " : ", ";
          first = false;
          out += name;
          out += ": ";
          if constexpr (std::is_same_v<std::decay_t<decltype(field)>, float>)
            out += debug_f32(field);
          else
            out += fmt::format("{}", field);
        });
        if (!first) out += " }";
        return out;
      },
      effect.value);
}

void to_json(nlohmann::json& j, const StatusEffect& effect) {
  std::visit(
      [&](const auto& payload) {
        using P = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<P, StatusEffect::Stun>) {
          j = std::string(P::kName);
        } else {
          nlohmann::json fields = nlohmann::json::object();
          P::fields(payload, [&](std::string_view name, const auto& field) {
            if constexpr (std::is_same_v<std::decay_t<decltype(field)>, float>)
              fields[std::string(name)] = static_cast<double>(field);
            else
              fields[std::string(name)] = field;
          });
          j = nlohmann::json::object({{std::string(P::kName), std::move(fields)}});
        }
      },
      effect.value);
}

void encode(std::vector<std::uint8_t>& out, const StatusEffect& effect) {
  write_varint(out, effect.tag());
  std::visit(
      [&](const auto& payload) {
        using P = std::decay_t<decltype(payload)>;
        P::fields(payload, [&](std::string_view, const auto& field) {
          using F = std::decay_t<decltype(field)>;
          if constexpr (std::is_same_v<F, float>)
            write_f32_le(out, field);
          else if constexpr (std::is_same_v<F, std::uint16_t>)
            write_varint(out, field);
          else
            out.push_back(field);
        });
      },
      effect.value);
}

std::optional<StatusEffect> decode_status_effect(WireReader& in) {
  const auto tag = in.varint(5, 0xFFFFFFFFu);
  if (!tag) return std::nullopt;
  if (*tag >= kStatusEffectKindCount) {
    in.fail(WireError::InvalidTag);
    return std::nullopt;
  }
  StatusEffect effect = StatusEffect::zero_of(static_cast<StatusEffectKind>(*tag));
  std::visit(
      [&](auto& payload) {
        using P = std::decay_t<decltype(payload)>;
        P::fields(payload, [&](std::string_view, auto& field) {
          using F = std::decay_t<decltype(field)>;
          if constexpr (std::is_same_v<F, float>) {
            if (auto v = in.f32_le()) field = *v;
          } else if constexpr (std::is_same_v<F, std::uint16_t>) {
            if (auto v = in.varint(3, 0xFFFF)) field = static_cast<std::uint16_t>(*v);
          } else {
            if (auto v = in.byte()) field = *v;
          }
        });
      },
      effect.value);
  if (in.error() != WireError::None) return std::nullopt;
  return effect;
}

}  // namespace brindlemar::sim
