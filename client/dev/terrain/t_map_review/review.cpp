/*
 * Compares the map id and the whole terrain scene string, so only the Ruins 05 and 06 scenes pass.
 */
#include "client/dev/terrain/t_map_review/review.hpp"

namespace brindlemar::client {

bool TMapReview::supports_ruins_wall8_capture() const {
  return map.id == sim::MapId::RorivuzeziRuins && (terrain_scene == "dev://maps/grid02/t-ruins-material-05.glb#Scene0" ||
                                                   terrain_scene == "dev://maps/grid02/t-ruins-material-06.glb#Scene0");
}

}  // namespace brindlemar::client
