#pragma once
// A contact sheet of every effect the library loads from an asset tree: one still per file (per
// tint for the cast and fixtures), labelled, in the tables' order.
#include <filesystem>
#include <string>
#include <vector>

#include "client/effects/nif_effect/nif_effects.hpp"

namespace brindlemar::tools::effect_shots {

struct SheetEntry {
  std::string label;
  client::nif_effect::EffectHandle effect;
  double age = 0;     // seconds into the effect
  float travel = 0;   // metres a second its emitter moves (flights)
  float height = 0;   // metres above the floor: flights and hits in the air, the rest on the ground
};

// The loaded library's effects, each file once, with the age that shows it best.
std::vector<SheetEntry> sheet_entries(const client::nif_effect::NifEffects& effects);

// Renders the sheet of the tree at `assets` into `out`, tiles of width x height, only the effects
// whose label contains one of the comma-separated texts of `filter`; the exit status.
int run_sheet(const std::filesystem::path& assets, const std::filesystem::path& out, std::uint32_t width,
              std::uint32_t height, std::uint32_t columns, std::string_view filter);

}  // namespace brindlemar::tools::effect_shots
