/*
 * Turns the lab's environment variables into typed values for the scene set-up. The numeric
 * readers share one path: fetch the text, parse it by the knob's own rule, then cast, with an
 * empty optional whenever a step yields nothing. The team reader compares words instead and ends
 * the run on one it does not know.
 */
#include "client/dev/spell_lab/knobs.hpp"

#include <fmt/format.h>

#include <cmath>

#include "client/dev/spell_lab/stop.hpp"
#include "core/text_num.hpp"

namespace brindlemar::client::spell_lab {

namespace {

// A Real knob's value as the 32-bit float it was read as.
std::optional<float> real(const Env& env, core::Knob knob) {
  // Unset and rejected text both come out as nullopt, so callers cannot tell them apart.
  const auto text = env.text(knob);
  const auto value = text ? core::knob_real(knob, *text) : std::nullopt;
  return value ? std::optional(static_cast<float>(*value)) : std::nullopt;
}

// A Whole knob's value; its range fits the type.
template <typename T>
std::optional<T> whole(const Env& env, core::Knob knob) {
  const auto text = env.text(knob);
  const auto value = text ? core::knob_whole(knob, *text) : std::nullopt;
  return value ? std::optional(static_cast<T>(*value)) : std::nullopt;
}

}  // namespace

float dummy_distance(const Env& env) { return real(env, core::Knob::LabDummyDistance).value_or(14.0f); }

float dummy_health(const Env& env, bool lifecycle, float pool) {
  // The variable wins even in the lifecycle review; without it that review gets 1000 and ignores
  // `pool`.
  if (const auto hp = real(env, core::Knob::LabDummyHp)) return *hp;
  return lifecycle ? 1000.0f : pool;
}

std::optional<std::uint32_t> cast_rate(const Env& env) { return whole<std::uint32_t>(env, core::Knob::LabCastRate); }

std::optional<std::uint8_t> vision_tier(const Env& env) { return whole<std::uint8_t>(env, core::Knob::LabVision); }

std::optional<float> pitch_override(const Env& env) {
  const auto deg = real(env, core::Knob::LabPitchDeg);
  if (!deg) return std::nullopt;
  // Degrees times pi/180: 90 becomes about 1.5708.
  return *deg * 0.017453292f;
}

bool mirror_mode(const Env& env) { return env.switch_on(core::Knob::LabBuffDummy); }

TeamOverride team_override(const Env& env) {
  const auto text = env.text(core::Knob::LabTeam);
  // Unset keeps the team, whereas the word "none" removes it. The comparisons are case-sensitive.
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
    // The backslash goes in before the character, so a"b becomes "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace brindlemar::client::spell_lab
