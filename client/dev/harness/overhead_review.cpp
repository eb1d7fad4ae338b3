/*
 * Poses the player's camera for a fixed series of views, captures each one and then ends the
 * program. configure builds the Overhead state from the environment, the plugin inserts it, and
 * drive works through it with two counters: the view, and the frames spent in it. The geometry
 * helpers hold no state, so drive can compute the same pose again each frame.
 */
#include "client/dev/harness/overhead_review.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/dev/evidence/capture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "core/text_fmt.hpp"
#include "core/text_num.hpp"
#include "engine/base/log.hpp"
#include "sim/nav.hpp"

namespace brindlemar::client {

using namespace engine;

namespace overhead_review {

namespace {

// Indexed by the view number, so the order must agree with drive, where 0 is the plan, and with
// oblique_target, which gives 1 and 2 the first two nodes.
constexpr std::array<std::string_view, kViewCount> kViews = {"plan", "oblique_red", "oblique_blue", "oblique_centre"};
constexpr float kObliqueReach = 16.0f;

// Width and height travel in x and y; z is unused. Without a single primary window there is no
// size, and drive waits.
std::optional<Vec3> unique_window_size(ecs::Query<const window::Window&, ecs::With<window::PrimaryWindow>>& windows) {
  const window::Window* w = windows.single();
  if (!w) return std::nullopt;
  return Vec3(w->width(), w->height(), 0.0f);
}

}  // namespace

std::string_view view_name(unsigned view) { return view < kViews.size() ? kViews[view] : "done"; }

Startup<std::optional<Overhead>> configure(const Env& env) {
  const auto text = env.raw(core::Knob::ReviewOverhead);
  // An unset knob is no error: it yields an empty optional, and the plugin then installs nothing.
  if (!text) return std::optional<Overhead>{};
  const auto metres = core::knob_real(core::Knob::ReviewOverhead, *text);
  if (!metres) return StartupError("BRINDLEMAR_REVIEW_OVERHEAD must be a height in metres");
  const auto height = static_cast<float>(*metres);
  const std::filesystem::path dir(env.raw(core::Knob::ShotDir).value_or("/tmp"));
  if (auto failed = review::make_dirs(dir)) return StartupError("BRINDLEMAR_SHOT_DIR is writable", {*failed});
  return std::optional<Overhead>{Overhead{.directory = dir, .height = height}};
}

Extent ground_extent(const sim::MapDef& map) {
  if (!map.grid) return {-30.0f, -30.0f, 30.0f, 30.0f};
  const Vec3 first = map.grid->tile_center(0, 0);
  const Vec3 last = map.grid->tile_center(map.grid->width() - 1, map.grid->height() - 1);
  // The tile centres lie 1 inside the outer edge, so a first centre at -29 gives an edge at -30.
  return {first.x - 1.0f, first.z - 1.0f, last.x + 1.0f, last.z + 1.0f};
}

Extent plan_rect(const Extent& ground, float aspect) {
  const float cx = (ground.x0 + ground.x1) * 0.5f;
  const float cz = (ground.z0 + ground.z1) * 0.5f;
  // Takes the larger of the two heights needed, so both spans fit. Ground of 60 by 60 at 16:9
  // needs 33.75 for x and 60 for z, so h is 60 and w about 106.7.
  const float h = std::max((ground.x1 - ground.x0) / aspect, ground.z1 - ground.z0);
  const float w = aspect * h;
  return {cx - w / 2.0f, cz - h / 2.0f, cx + w / 2.0f, cz + h / 2.0f};
}

std::string plan_line(const Extent& r, float height) {
  return fmt::format("{{\"x0\":{},\"z0\":{},\"x1\":{},\"z1\":{},\"height\":{}}}\n", core::display(r.x0),
                     core::display(r.z0), core::display(r.x1), core::display(r.z1), core::display(height));
}

// The horizontal part has length √2, about 1.414, the same as the rise, so the camera looks down
// at about 45 degrees.
Vec3 oblique_direction() { return glm::normalize(Vec3(1.0f, 1.414f, 1.0f)); }

float oblique_distance(const sim::MapDef& map, Vec3 target) {
  if (!map.grid) return kObliqueReach;
  const auto hit = map.grid->ray_impact(target, oblique_direction(), kObliqueReach);
  // Terrain hit at 10 puts the camera at 9.7, and a hit at 0.8 is raised to 1.
  return hit ? std::max(hit->distance - 0.3f, 1.0f) : kObliqueReach;
}

Vec3 oblique_target(const sim::MapDef& map, unsigned view) {
  if (view == 1) return map.nodes[0];
  if (view == 2) return map.nodes[1];
  // View 3 looks at the mean of the three nodes, moved to passable ground where the grid offers
  // some, since the mean itself may fall inside terrain.
  const Vec3 mean = (map.nodes[0] + map.nodes[1] + map.nodes[2]) / 3.0f;
  if (map.grid)
    if (const auto snapped = sim::snap_to_passable(*map.grid, mean)) return *snapped;
  return mean;
}

void drive(ecs::Res<app::Time<app::Real>> real, std::optional<ecs::Res<sim::MapDef>> map, ecs::ResMut<Overhead> overhead,
           ecs::Query<const window::Window&, ecs::With<window::PrimaryWindow>> windows,
           ecs::Query<ReviewCamera, ecs::With<PlayerCamera>> cameras,
           ecs::Query<scene::Visibility&, ecs::With<ui::Node>, ecs::Without<ecs::ChildOf>> roots,
           ecs::MessageWriter<app::AppExit> exit, ecs::Commands cmd) {
  // Runs before the wait and on every frame, so interface roots added later are hidden too.
  // Reading first avoids writing to those already hidden.
  for (auto visibility : roots)
    if (visibility.read() != scene::Visibility::Hidden) *visibility = scene::Visibility::Hidden;
  if (real->elapsed_secs_f64() < kWaitSeconds) return;
  const auto window = unique_window_size(windows);
  auto camera = cameras.single();
  if (!window || !camera) return;
  Overhead& state = *overhead;
  // Saved once, before the plan view replaces it with an orthographic one; the oblique views put
  // it back.
  if (!state.saved_projection) state.saved_projection = camera->projection.read();
  if (state.view >= kViewCount) {
    exit.write(app::AppExit::success());
    return;
  }
  // Stands in when there is no map resource. It is static because arena refers to it.
  static const sim::MapDef kNoMap{};
  const sim::MapDef& arena = map ? **map : kNoMap;
  // The camera is turned a quarter turn down about x, so the top of the picture faces -z, the
  // rectangle's z0 side.
  if (state.view == 0) {
    const Extent rect = plan_rect(ground_extent(arena), window->x / window->y);
    render::OrthographicProjection ortho;
    ortho.near = 0.0f;
    // The camera stands at y = height, so the far plane lies 100 below y = 0.
    ortho.far = state.height + 100.0f;
    ortho.viewport_origin = Vec2(0.5f, 0.5f);
    ortho.scale = 1.0f;
    // Only the vertical span is set. The width follows from the window, whose aspect plan_rect
    // already used.
    ortho.fixed_vertical = rect.z1 - rect.z0;
    *camera->projection = render::Projection(ortho);
    *camera->transform = scene::Transform{Vec3((rect.x0 + rect.x1) * 0.5f, state.height, (rect.z0 + rect.z1) * 0.5f),
                                          glm::angleAxis(-glm::half_pi<float>(), Vec3(1.0f, 0.0f, 0.0f)), Vec3(1.0f)};
    // The rectangle is written on the view's first frame only, though the pose is set on each.
    if (state.frames == 0)
      if (auto failed = review::write_result(state.directory, "overhead.json", plan_line(rect, state.height))) {
        ENGINE_ERROR("overhead review: write overhead.json: {}", *failed);
        exit.write(app::AppExit::error(1));
        state.view = kViewCount + 1;  // nothing more is posed or shot
        return;
      }
  } else {
    *camera->projection = *state.saved_projection;
    const Vec3 target = oblique_target(arena, state.view);
    const Vec3 eye = target + oblique_direction() * oblique_distance(arena, target);
    *camera->transform = scene::Transform{eye, Quat(1.0f, 0.0f, 0.0f, 0.0f), Vec3(1.0f)}.looking_at(target);
  }
  state.frames += 1;
  if (state.frames == kShotFrame) {
    const auto path = state.directory / fmt::format("{}.png", view_name(state.view));
    spdlog::info("overhead review: capturing {}", path.string());
    review::request_capture(cmd, path);
  }
  // The 30 frames after the shot let the capture finish before the camera moves or the program
  // exits.
  if (state.frames >= kFramesPerView) {
    state.view += 1;
    state.frames = 0;
  }
}

}  // namespace overhead_review

void OverheadReviewPlugin::build(app::App& app) const {
  if (!review) return;
  app.insert_resource(*review);
  // Must follow sync_camera, which would otherwise overwrite the review's pose in the same frame.
  app.add_systems(app::Update, app::system(overhead_review::drive).in_set(ClientSet::DevTools)
                                   .after(camera::sync_camera)
                                   .run_if(app::in_state(AppState::InGame)));
}

}  // namespace brindlemar::client
