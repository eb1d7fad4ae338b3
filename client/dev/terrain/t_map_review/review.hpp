#pragma once
// The admitted terrain candidate and the fixed description of the two candidates.
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/map/map_def.hpp"

namespace brindlemar::client {

// Resource, present only while a candidate is admitted.
struct TMapReview {
  sim::MapDef map;            // the shipped map with the candidate's grid, site heights and pools
  std::string source_scene;   // the shipped terrain scene the candidate replaces
  std::string terrain_scene;  // the candidate scene of the admitted stage
  std::uint32_t replaced = 0; // shipped terrain roots replaced in the current match

  // The Ruins wall8 successor stages allow the wall8 capture presets.
  bool supports_ruins_wall8_capture() const;
};

namespace t_map_review {

struct CandidateDescriptor {
  std::string_view id;
  std::string_view grid_folder;
  std::string_view source_scene;
  std::string_view grid_sha256;
  std::string_view world_sha256;
  float origin = 0.0f;
  sim::MapId map = sim::MapId::VadarovoTemple;
};

}  // namespace t_map_review

}  // namespace brindlemar::client
