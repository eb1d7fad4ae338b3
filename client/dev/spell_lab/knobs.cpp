#include "client/dev/spell_lab/knobs.hpp"

#include <fmt/format.h>

#include <cmath>

#include "client/dev/spell_lab/stop.hpp"
#include "core/text_num.hpp"

namespace brindlemar::client::spell_lab {

float dummy_distance(const Env& env) {
  const auto text = env.text("BRINDLEMAR_LAB_DUMMY_DISTANCE");
  const auto d = text ? core::parse_f32(*text) : std::nullopt;
  return d && std::isfinite(*d) && *d > 1.0f ? *d : 14.0f;
}

float dummy_health(const Env& env, bool lifecycle, float pool) {
  const auto text = env.text("BRINDLEMAR_LAB_DUMMY_HP");
  const auto hp = text ? core::parse_f32(*text) : std::nullopt;
  if (hp && std::isfinite(*hp) && *hp >= 1.0f) return *hp;
  return lifecycle ? 1000.0f : pool;
}

std::optional<std::uint32_t> cast_rate(const Env& env) {
  const auto text = env.text("BRINDLEMAR_LAB_CAST_RATE");
  const auto trimmed = text ? core::trim_white_space(*text) : std::nullopt;
  const auto rate = trimmed ? core::parse_uint<std::uint32_t>(*trimmed) : std::nullopt;
  if (rate && *rate >= 1 && *rate <= 60) return rate;
  return std::nullopt;
}

std::optional<std::uint8_t> vision_tier(const Env& env) {
  const auto text = env.text("BRINDLEMAR_LAB_VISION");
  const auto tier = text ? core::parse_uint<std::uint8_t>(*text) : std::nullopt;
  if (tier && *tier >= 1 && *tier <= 3) return tier;
  return std::nullopt;
}

std::optional<float> pitch_override(const Env& env) {
  const auto text = env.text("BRINDLEMAR_LAB_PITCH_DEG");
  const auto deg = text ? core::parse_f32(*text) : std::nullopt;
  if (!deg) return std::nullopt;
  return *deg * 0.017453292f;
}

bool mirror_mode(const Env& env) { return env.switch_on("BRINDLEMAR_LAB_BUFF_DUMMY"); }

TeamOverride team_override(const Env& env) {
  const auto text = env.text("BRINDLEMAR_LAB_TEAM");
  if (!text) return KeepTeam{};
  if (*text == "red") return sim::Team::Red;
  if (*text == "blue") return sim::Team::Blue;
  if (*text == "yellow") return sim::Team::Yellow;
  if (*text == "none") return RemoveTeam{};
  stop(fmt::format("BRINDLEMAR_LAB_TEAM {}: expected red, yellow, blue or none", quoted(*text)));
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace brindlemar::client::spell_lab
