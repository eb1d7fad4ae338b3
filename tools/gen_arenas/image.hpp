#pragma once
#include <string>

#include "tools/gen_arenas/arena.hpp"

namespace gen {

// Writes the arena's top-down PNG; false when the file cannot be written.
bool write_png(const Arena& arena, const std::string& path);

}  // namespace gen
