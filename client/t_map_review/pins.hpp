#pragma once
// Digests the client pins for the candidate files made outside it, passed to every loader so tests
// can pin their own fixtures. The production values live in candidate_pins.hpp.
#include <string_view>

namespace brindlemar::client::t_map_review {

struct CandidatePins {
  std::string_view grid_sha256;       // the source map's GRID.DAT
  std::string_view world_sha256;      // the source map's WORLD.DAT
  std::string_view material02_sha256; // the material-02 receipt
};

struct PinTable {
  CandidatePins temple;
  CandidatePins ruins;
};

}  // namespace brindlemar::client::t_map_review
