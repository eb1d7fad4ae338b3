// The phases of the cue's short life. Bounds are compared as 32-bit floats, as written.
#include <array>

#include "client/dev/effects/spell_motion_review_terminal/terminal.hpp"

namespace brindlemar::client::spell_motion_review::terminal {

// The extra capture with the soft fade is the faint tail.
std::uint64_t ready_count(bool soft) { return soft ? 4 : 3; }

// Indices past the table fall back to the last name instead of reading out of bounds.
std::string_view phase_name(std::uint64_t index, bool soft) {
  static constexpr std::array<std::string_view, 4> legacy = {"early", "mid", "near-end", "after-expiry"};
  static constexpr std::array<std::string_view, 5> faded = {"early", "mid", "near-end", "faint-tail", "after-expiry"};
  if (soft) return index < faded.size() ? faded[index] : "after-expiry";
  return index < legacy.size() ? legacy[index] : "after-expiry";
}

std::optional<float> phase_deadline(std::uint64_t index, bool soft) {
  switch (index) {
    case 0: return 0.15f;
    case 1: return 0.35f;
    case 2: return 0.5f;
    // Index 3 is the faint tail with the soft fade, but the after-expiry picture without it, which
    // has no live age to miss.
    case 3: return soft ? std::optional<float>(0.5f) : std::nullopt;
    default: return std::nullopt;
  }
}

bool active_phase_accepts(std::uint64_t index, bool soft, float age) {
  switch (index) {
    case 0: return 0.0f <= age && age <= 0.15f;
    case 1: return 0.2f <= age && age <= 0.35f;
    case 2: return 0.38f <= age && age < 0.5f;
    case 3: return soft && 0.48f <= age && age < 0.5f;
    default: return false;
  }
}

}  // namespace brindlemar::client::spell_motion_review::terminal
