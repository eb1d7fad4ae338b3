/*
 * Constant lookups take a spell to its pip selector, and a candidate with a pip count to the scene
 * path and node name of that row. The count links them: spell 279 selects 3 pips, which leads to
 * the file rune-pips-3.glb and, for the first candidate, the node FX_RunePips_3_01.
 */
#include <fmt/format.h>

#include "client/dev/runes/rune_pips/components.hpp"

namespace brindlemar::client::rune_pips {

std::string_view layout_name(RunePipLayout layout) {
  return layout == RunePipLayout::Separated ? "separated" : "source";
}

std::string_view candidate_id(RunePipCandidate candidate) {
  return candidate == RunePipCandidate::RunePips02 ? "rune-pips-02" : "rune-pips-01";
}

// A spell outside the list gives nullopt, which the tests expect to end as a recorded error and no
// row.
std::optional<PipSelector> pip_selector(std::uint16_t reference_spell) {
  switch (reference_spell) {
    case 8: case 280: return PipSelector{118, 2};
    case 93: case 94: case 239: case 277: case 291: return PipSelector{115, 1};
    case 230: case 266: case 284: return PipSelector{106, 1};
    case 267: return PipSelector{108, 1};
    case 269: return PipSelector{110, 1};
    case 271: return PipSelector{111, 1};
    case 272: case 274: return PipSelector{113, 2};
    case 275: return PipSelector{114, 1};
    case 278: return PipSelector{119, 2};
    case 279: return PipSelector{117, 3};
    case 282: return PipSelector{116, 1};
    default: return std::nullopt;
  }
}

std::string pip_scene_path(RunePipCandidate candidate, std::uint8_t repeats) {
  // fmt prints a uint8_t as a number, not as a character.
  return fmt::format("dev://spell-candidates/{}/rune-pips-{}.glb#Scene0", candidate_id(candidate), repeats);
}

std::string pip_node_name(std::uint8_t repeats, RunePipCandidate candidate) {
  return fmt::format("FX_RunePips_{}_{}", repeats, candidate == RunePipCandidate::RunePips02 ? "02" : "01");
}

}  // namespace brindlemar::client::rune_pips
