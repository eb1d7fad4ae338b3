#pragma once
#include <vector>

#include "tools/gen_arenas/arena.hpp"

namespace gen {

// The arena's top-down picture as PNG bytes; empty when encoding failed.
std::vector<unsigned char> encode_png(const Arena& arena);

}  // namespace gen
