#pragma once
// The lift review (BRINDLEMAR_REVIEW_LIFT=1): the local player is put on the nearest levitator tile
// with the view pitched down, holds jump and later descend on a fixed timeline, and its height and
// vertical speed are logged once a second.
#include <optional>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::diagnostics {

// The centre of the levitator tile nearest to `from`; the first in row-major order on a tie.
std::optional<engine::Vec3> nearest_levitator(const sim::TileGrid& grid, engine::Vec3 from);

// The inputs the timeline holds at `elapsed` seconds: jump from 0.6 to 3.6, descend from 5.6 to 10.6.
struct LiftInputs {
  bool jump = false;
  bool descend = false;
  friend bool operator==(const LiftInputs&, const LiftInputs&) = default;
};
LiftInputs lift_inputs(float elapsed);

// Seconds since the review started; 0 while not started.
struct LiftElapsed {
  float value = 0.0f;
};

struct ReviewedPlayer {
  using Fields = engine::ecs::Fields<engine::scene::Transform&, sim::MoveIntent&, sim::Velocity&>;
  engine::ecs::Mut<engine::scene::Transform> transform;
  engine::ecs::Mut<sim::MoveIntent> intent;
  engine::ecs::Mut<sim::Velocity> velocity;
};

void review_lift(engine::ecs::Local<LiftElapsed> elapsed, std::optional<engine::ecs::Res<sim::MapDef>> map,
                 engine::ecs::Res<engine::app::Time<engine::app::Fixed>> fixed, engine::ecs::ResMut<LookState> look,
                 engine::ecs::Query<ReviewedPlayer, engine::ecs::With<LocalPlayer>> local);

}  // namespace brindlemar::client::diagnostics
