#pragma once
// The crosshair's colour choice and its per-user file ".brindlemar/crosshair" under HOME, which holds
// the label alone.
#include <array>
#include <cstdint>
#include <string_view>

namespace brindlemar::client {

// Resource; "Team tint" unless the player chose another.
enum class CrosshairStyle : std::uint8_t {
  TeamTint = 0,
  Team = 1,
  HalfWhiteHalfTeam = 2,
  White = 3,
  Red = 4,
  Green = 5,
  Yellow = 6,
  Cyan = 7,
};

inline constexpr std::array<std::string_view, 8> kCrosshairLabels = {
    "Team tint", "Team", "Half white / half team", "White", "Red", "Green", "Yellow", "Cyan"};

constexpr std::string_view crosshair_label(CrosshairStyle s) { return kCrosshairLabels[static_cast<std::uint8_t>(s)]; }

// The next style in the order above; after "Cyan" comes "Team tint".
constexpr CrosshairStyle next_crosshair(CrosshairStyle s) {
  return static_cast<CrosshairStyle>((static_cast<std::uint8_t>(s) + 1) % kCrosshairLabels.size());
}

// The style a file's content names: the label with white space trimmed at both ends, compared exactly;
// anything else, or content that is not UTF-8, is "Team tint".
CrosshairStyle parse_crosshair(std::string_view content);

// The style in the per-user file; "Team tint" without HOME or a readable file. Says nothing.
CrosshairStyle load_crosshair();

// Writes the label as the file's whole content (folders made as needed, failures to make them
// ignored); a failed write is logged. Without HOME it writes nothing and says nothing.
void save_crosshair(CrosshairStyle style);

}  // namespace brindlemar::client
