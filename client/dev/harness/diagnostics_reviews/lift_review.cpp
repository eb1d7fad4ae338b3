/*
 * Puts the local player on a levitator tile and plays a timed sequence of inputs while logging
 * height and vertical speed. The system finds the tile and poses the player on its first usable
 * tick, then adds the fixed step to its clock and replaces the whole move intent with what the
 * timeline holds at that time.
 */
#include "client/dev/harness/diagnostics_reviews/lift_review.hpp"

#include <spdlog/spdlog.h>

#include <cmath>

#include "core/text_fmt.hpp"

namespace brindlemar::client::diagnostics {

using namespace engine;

std::optional<Vec3> nearest_levitator(const sim::TileGrid& grid, Vec3 from) {
  std::optional<Vec3> best;
  float best_distance = 0.0f;
  const auto tiles = grid.tiles();
  for (std::int32_t row = 0; row < grid.height(); ++row) {
    for (std::int32_t col = 0; col < grid.width(); ++col) {
      // Tiles lie row by row: in a grid 10 wide, column 3 of row 2 is index 23. The tile value is
      // a set of flags, so the levitator bit is masked out.
      if (!(tiles[static_cast<std::size_t>(row) * grid.width() + static_cast<std::size_t>(col)] & sim::kTileLevitator))
        continue;
      const Vec3 centre = grid.tile_center(col, row);
      const float distance = glm::length(centre - from);
      if (!best || distance < best_distance) {
        best = centre;
        best_distance = distance;
      }
    }
  }
  return best;
}

LiftInputs lift_inputs(float elapsed) {
  // The ends are exclusive: at 3.6 jump is already released, and neither input is held until 5.6.
  return {.jump = elapsed >= 0.6f && elapsed < 3.6f, .descend = elapsed >= 5.6f && elapsed < 10.6f};
}

void review_lift(ecs::Local<LiftElapsed> elapsed, std::optional<ecs::Res<sim::MapDef>> map,
                 ecs::Res<app::Time<app::Fixed>> fixed, ecs::ResMut<LookState> look,
                 ecs::Query<ReviewedPlayer, ecs::With<LocalPlayer>> local) {
  if (!map || !(*map)->grid) return;
  auto player = local.single();
  if (!player) return;
  // Zero means not started. The step added below moves the clock off zero in the same tick, so
  // this runs once; when no levitator is found the clock stays at zero and the search is repeated
  // next tick.
  if (elapsed->value == 0.0f) {
    const auto lift = nearest_levitator(*(*map)->grid, player->transform.read().translation);
    if (!lift) return;
    player->transform->translation = *lift;
    player->velocity->value = Vec3(0.0f);
    look->pitch = -0.8f;
    spdlog::info("lift-review: starting at {}", core::debug(*lift));
  }
  const float step = fixed->timestep_secs();
  elapsed->value += step;
  const LiftInputs held = lift_inputs(elapsed->value);
  *player->intent = sim::MoveIntent{.wish_dir = Vec3(0.0f),
                                    .yaw = look.read().yaw,
                                    .pitch = 0.0f,
                                    .jump = held.jump,
                                    .run = false,
                                    .descend = held.descend};
  // Taking the step off again gives the previous time, so a line is logged when a whole second is
  // crossed.
  if (std::floor(elapsed->value) != std::floor(elapsed->value - step))
    spdlog::info("lift-review: t={:.0f}, y={:.3f}, vertical_speed={:.3f}", std::floor(elapsed->value),
                 player->transform.read().translation.y, player->velocity.read().value.y);
}

}  // namespace brindlemar::client::diagnostics
