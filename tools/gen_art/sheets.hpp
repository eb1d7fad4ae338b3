#pragma once
// Contact sheets of the generated models, for looking at them.

#include <filesystem>
#include <vector>

#include "tools/gen_art/catalogue.hpp"

namespace brindlemar::gen_art {

// One sheet per avatar (every clip, several frames, the team looks) and one per prop and spell
// family; returns the number of sheets written.
std::size_t write_sheets(const std::vector<OutputFile>& files, const std::filesystem::path& dir);

}  // namespace brindlemar::gen_art
