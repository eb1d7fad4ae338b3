#pragma once
// The glacier corridor review (BRINDLEMAR_REVIEW_GLACIER_CORRIDOR): the local player starts at one of
// 13 fixed poses in the glacier lab; normal input then takes over, and position, velocity and intent
// are logged once a second for 120 seconds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/dev/harness/diagnostics_reviews/lift_review.hpp"
#include "client/base/env.hpp"
#include "client/base/options.hpp"
#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/messages.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::diagnostics {

enum class ReviewGlacierCorridor : std::uint8_t {
  West = 0,
  East = 1,
  WestAperture = 2,
  EastAperture = 3,
  Buttress = 4,
  ButtressPair = 5,
  ButtressLayered = 6,
  ButtressRotated = 7,
  Diagonal = 8,
  Diagonal9 = 9,
  Diagonal10 = 10,
  Diagonal11 = 11,
  Diagonal12 = 12,
};

struct CorridorPose {
  float yaw = 0.0f;
  engine::Vec3 position{0.0f};
};

// The knob text of each variant ("west" ... "diagonal12"), case-sensitive.
std::optional<ReviewGlacierCorridor> corridor_from_text(std::string_view text);
std::string_view corridor_name(ReviewGlacierCorridor variant);
CorridorPose corridor_pose(ReviewGlacierCorridor variant);

inline constexpr float kCorridorSeconds = 120.0f;

// Seconds since the start; none before it.
struct CorridorElapsed {
  std::optional<float> value;
  bool stopped = false;  // the program was told to stop
};

// "debug" text of a move intent: its field names and values.
std::string move_intent_text(const sim::MoveIntent& intent);

void review_glacier_corridor(engine::ecs::Local<CorridorElapsed> elapsed, engine::ecs::Res<ReviewGlacierCorridor> variant,
                             engine::ecs::Res<Args> args, std::optional<engine::ecs::Res<Env>> env,
                             std::optional<engine::ecs::Res<sim::MapDef>> map,
                             engine::ecs::Res<engine::app::Time<engine::app::Fixed>> fixed,
                             engine::ecs::ResMut<LookState> look,
                             engine::ecs::Query<ReviewedPlayer, engine::ecs::With<LocalPlayer>> local,
                             engine::ecs::MessageWriter<engine::app::AppExit> exit);

}  // namespace brindlemar::client::diagnostics
