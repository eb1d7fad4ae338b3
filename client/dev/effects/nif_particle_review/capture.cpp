// A capture request checks the window first: a screenshot at another size or scale would not be
// comparable with the others. The image is saved as RGB8 PNG on the engine's screenshot writer.
#include "client/dev/effects/nif_particle_review/capture.hpp"

#include <fmt/format.h>

#include <cmath>

#include "client/camera/camera.hpp"
#include "client/effects/nif_effect/instance.hpp"
#include "client/flow/pause.hpp"
#include "client/dev/evidence/capture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/camera.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::nif_particle_review {

using namespace engine;
namespace json = core::json;

namespace {

// The exact image size, in pixels, that a returned screenshot must have to be accepted.
constexpr UVec2 kSize{1280, 720};

// JSON has no form for NaN or infinity, so those become null.
json::Value finite(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

struct ReviewCamera {
  using Fields = ecs::Fields<const render::Camera&, const scene::GlobalTransform*>;
  // Being a reference, this makes the struct non-assignable, which is why request fills its
  // optional with emplace.
  const render::Camera& camera;
  const scene::GlobalTransform* transform;
};

// The existence test must come before `has`, since the id was stored earlier and its entity may
// have been despawned. An id that was never set counts as not alive.
bool alive(ecs::World& w, std::optional<std::uint64_t> bits, auto has) {
  if (!bits) return false;
  const auto e = ecs::Entity::from_bits(*bits);
  return w.exists(e) && has(e);
}

}  // namespace

// Also records the index, so call it exactly once per arrival: a second call with index 3 fails as
// a repeat even if the image is good. A missing projectile or effect matters only for flight
// captures.
bool arrival_failed(Review& review, const Arrival& a) {
  const bool repeat = !review.callback_indices.insert(a.index).second;
  return repeat || a.width != kSize.x || a.height != kSize.y || a.paused || (a.flight && !a.projectile_and_effect_alive);
}

// Checks window, camera, viewport and pause before it spawns anything. A failed check sets
// review.failure and returns, leaving no screenshot entity and no capture row, so the indices stay
// without gaps.
void request(ecs::World& world, Review& review, std::string_view phase, std::optional<double> age, json::Value row) {
  std::size_t windows = 0;
  const window::Window* win = nullptr;
  for (const auto& w : ecs::query<const window::Window&, ecs::With<window::PrimaryWindow>>(world)) {
    win = &w;
    ++windows;
  }
  if (windows != 1) {
    review.failure = "review window: " + review::count_error(windows, "primary window");
    return;
  }
  std::size_t cameras = 0;
  std::optional<ReviewCamera> camera;
  for (auto c : ecs::query<ReviewCamera, ecs::With<PlayerCamera>>(world)) {
    camera.emplace(c);
    ++cameras;
  }
  if (cameras != 1) {
    review.failure = "review camera: " + review::count_error(cameras, "first-person camera");
    return;
  }
  const WindowFacts facts = review::window_facts(*win, camera->camera);
  json::Value window_value = window_object(facts);
  if (!viewport_settled(facts)) {
    review.failure = "review viewport not settled at 1280x720: " + review::json_line(window_value);
    return;
  }
  if (world.resource<Paused>().value) {
    review.failure = "particle capture paused";
    return;
  }
  // The row's future position in captures. It also names the image file and identifies the
  // callback, so the row must be appended before the next request.
  const std::size_t index = review.captures.size();
  const bool flight = phase == "flight";
  const auto projectile = review.projectile;
  const auto root = review.root;
  // Captures copies, because it runs after this function has returned; the review itself is looked
  // up again by then.
  const auto on_captured = [index, flight, projectile, root](ecs::Trigger<render::ScreenshotCaptured> t,
                                                             ecs::World& w) {
    // Pause and liveness are read when the image arrives, not when it was requested, so a flight
    // that ends in between is caught.
    const bool paused = w.resource<Paused>().value;
    const bool both = alive(w, projectile, [&](ecs::Entity e) { return w.get<sim::Projectile>(e) != nullptr; }) &&
                      alive(w, root, [&](ecs::Entity e) { return w.get<nif_effect::NifEffectInstance>(e) != nullptr; });
    const Arrival arrival{.index = index, .width = t->width(), .height = t->height(), .paused = paused,
                          .flight = flight, .projectile_and_effect_alive = both};
    auto* r = w.resource_ptr<Review>();
    // If the review resource has been removed meanwhile, the late image is ignored.
    if (!r) return;
    // A failed arrival is still recorded below, so the log shows which condition broke.
    if (arrival_failed(*r, arrival)) r->failure = "invalid callback, viewport, pause or ended flight capture";
    r->record(json::Object{{"event", "capture-callback"},
                           {"frame", w.resource<app::FrameCount>().value},
                           {"height", arrival.height},
                           {"index", index},
                           {"paused", paused},
                           {"projectile_and_effect_alive", both},
                           {"screenshot_entity", t->entity.to_bits()},
                           {"width", arrival.width}});
  };
  const ecs::Entity shot = world.spawn(render::Screenshot::primary_window());
  json::Value camera_matrix = nullptr;
  if (camera->transform) camera_matrix = review::matrix_value(camera->transform->matrix);
  json::Value actual = nullptr;
  // Must be read before `row` is moved into the line's snapshot. The age stays null when the row
  // has no elapsed_seconds.
  if (const auto* elapsed = row.find("elapsed_seconds")) actual = *elapsed;
  const auto& real = world.resource<app::Time<app::Real>>();
  json::Object line{
      {"actual_source_age", std::move(actual)},
      {"camera_world_matrix", std::move(camera_matrix)},
      {"event", "capture-request"},
      {"frame", world.resource<app::FrameCount>().value},
      {"history_rows", review.history_rows},
      {"index", index},
      {"paused", false},
      {"phase", phase},
      {"real_seconds", finite(real.elapsed_secs_f64() - review.started_at)},
      {"requested_source_age", age ? json::Value(*age) : json::Value(nullptr)},
      {"screenshot_entity", shot.to_bits()},
      {"snapshot", std::move(row)},
      {"window", std::move(window_value)},
  };
  // Record first, then move: the push below empties `line`.
  review.record(line);
  review.captures.push_back(std::move(line));
  // Both observers hang on this one screenshot entity: the first writes the file under the
  // capture's index, the second checks the arrival.
  ecs::observe(world, shot, render::save_to_disk(shot_path(review.directory, index), render::kPngLevelFast));
  ecs::observe(world, shot, on_captured);
}

}  // namespace brindlemar::client::nif_particle_review
