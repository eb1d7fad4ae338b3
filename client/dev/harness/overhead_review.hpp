#pragma once
// The overhead map review (BRINDLEMAR_REVIEW_OVERHEAD=<height>): once a match has run 10 s, the
// first-person camera is taken over for four views of the arena, 60 frames each, a shot on the 30th:
// an orthographic plan from straight above (its world rectangle written to "overhead.json") and three
// oblique views of the red node, the blue node and the centre. The interface is hidden throughout;
// the run ends with success after the last view.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "client/camera/camera.hpp"
#include "client/base/env.hpp"
#include "client/base/startup_error.hpp"
#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render/camera.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "engine/window/window.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {

namespace overhead_review {

inline constexpr int kViewCount = 4;
inline constexpr std::uint32_t kFramesPerView = 60;
inline constexpr std::uint32_t kShotFrame = 30;
inline constexpr double kWaitSeconds = 10.0;

// The view names, which are also the shot files' stems.
std::string_view view_name(unsigned view);

}  // namespace overhead_review

// The review's state.
struct Overhead {
  std::optional<engine::render::Projection> saved_projection;
  unsigned view = 0;  // 4 and above: done
  std::filesystem::path directory;
  float height = 0.0f;
  std::uint32_t frames = 0;
};

namespace overhead_review {

// The review's state when BRINDLEMAR_REVIEW_OVERHEAD is set, its folder made; none when it is not.
Startup<std::optional<Overhead>> configure(const Env& env);

// The arena's ground extent on x and z: the outer edge of the tile grid, else -30..30.
struct Extent {
  float x0, z0, x1, z1;
};
Extent ground_extent(const sim::MapDef& map);

// The plan view's world rectangle for a window of `aspect`, covering the extent.
Extent plan_rect(const Extent& ground, float aspect);

// The overhead.json line: {"x0":..,"z0":..,"x1":..,"z1":..,"height":..} and "\n".
std::string plan_line(const Extent& rect, float height);

// The direction from a target up to an oblique camera.
engine::Vec3 oblique_direction();
// How far from `target` the oblique camera stands: just short of terrain along the direction, at
// least 1, and 16 when nothing is within 16 (or there is no grid).
float oblique_distance(const sim::MapDef& map, engine::Vec3 target);
// What oblique view 1..3 looks at.
engine::Vec3 oblique_target(const sim::MapDef& map, unsigned view);

struct ReviewCamera {
  using Fields = engine::ecs::Fields<engine::scene::Transform&, engine::render::Projection&>;
  engine::ecs::Mut<engine::scene::Transform> transform;
  engine::ecs::Mut<engine::render::Projection> projection;
};

void drive(engine::ecs::Res<engine::app::Time<engine::app::Real>> real, std::optional<engine::ecs::Res<sim::MapDef>> map,
           engine::ecs::ResMut<Overhead> overhead,
           engine::ecs::Query<const engine::window::Window&, engine::ecs::With<engine::window::PrimaryWindow>> windows,
           engine::ecs::Query<ReviewCamera, engine::ecs::With<PlayerCamera>> cameras,
           engine::ecs::Query<engine::scene::Visibility&, engine::ecs::With<engine::ui::Node>,
                              engine::ecs::Without<engine::ecs::ChildOf>> roots,
           engine::ecs::MessageWriter<engine::app::AppExit> exit, engine::ecs::Commands cmd);

}  // namespace overhead_review

struct OverheadReviewPlugin {
  std::optional<Overhead> review;
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
