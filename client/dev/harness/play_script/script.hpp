#pragma once
// A play script: the steps a scripted run takes through the game as a player would, written as one
// line ("press:Start Demo;press:Hard;match;shot:offline"). Parsing is apart from the driver so the
// grammar is checked without an app.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/result.hpp"

namespace brindlemar::client::play_script {

struct Step {
  enum class Kind : std::uint8_t {
    Press,   // the visible button labelled `text`, pressed as a click does
    Key,     // a named key pressed and released `repeat` times
    Type,    // `text` typed as one key's text
    See,     // wait until a visible text contains `text`
    Absent,  // no visible text contains `text` (the run fails otherwise)
    Match,   // wait until a match runs with the local player in it; its players are logged
    Where,   // the local player's position is logged
    Wait,    // `seconds` of real time
    Shot,    // a screenshot named `text`
  };
  Kind kind = Kind::Wait;
  std::string text;
  unsigned repeat = 1;
  double seconds = 0.0;
  friend bool operator==(const Step&, const Step&) = default;
};

// Keys a script may name: Escape, Enter, Tab, Backspace, Space; "key:Backspace*16" repeats one.
inline constexpr std::string_view kScriptKeys[] = {"Escape", "Enter", "Tab", "Backspace", "Space"};

// Steps are separated by ";"; each is a word, or a word, ":" and its argument. Refuses an unknown
// word, a missing or needless argument, an unknown key and a wait that is not a positive number.
engine::Result<std::vector<Step>, std::string> parse_script(std::string_view text);

// The step as written, for the log.
std::string describe(const Step& step);

}  // namespace brindlemar::client::play_script
