// A capture request checks the window first: a screenshot at another size or scale would not be
// comparable with the others. The image is saved as RGB8 PNG on the engine's screenshot writer.
#include "client/nif_particle_review/capture.hpp"

#include <fmt/format.h>

#include <cmath>

#include "client/camera.hpp"
#include "client/nif_effect/instance.hpp"
#include "client/pause.hpp"
#include "client/review/capture.hpp"
#include "client/review/evidence.hpp"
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

// The one accepted capture size. The literal 1280 and 720 in viewport_settled and in the failure
// text of request have to change with it.
constexpr UVec2 kSize{1280, 720};

// JSON has no notation for infinity or NaN, so such values are written as null.
json::Value finite(float v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }
json::Value finite(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

// The transform is a pointer so that a camera without one still matches and is counted; its matrix
// is then written as null.
struct ReviewCamera {
  using Fields = ecs::Fields<const render::Camera&, const scene::GlobalTransform*>;
  const render::Camera& camera;
  const scene::GlobalTransform* transform;
};

// Meant for any count but one: 0 gives "no primary window", 2 gives "2 primary windows, expected
// one".
std::string count_error(std::size_t n, std::string_view what) {
  return n == 0 ? fmt::format("no {}", what) : fmt::format("{} {}s, expected one", n, what);
}

// Sixteen numbers, column after column, so element 4 is the top of the second column.
json::Value matrix_value(const Mat4& m) {
  json::Array out;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.push_back(m[c][r]);
  return out;
}

// The entity may have ended since its bits were stored, so existence is checked before has looks
// up a component. Bits that were never set count as not alive.
bool alive(ecs::World& w, std::optional<std::uint64_t> bits, auto has) {
  if (!bits) return false;
  const auto e = ecs::Entity::from_bits(*bits);
  return w.exists(e) && has(e);
}

}  // namespace

json::Value window_object(const WindowFacts& w) {
  // An override wins over the base factor. At scale 2 a physical 1280x720 gives a logical 640x360.
  const float scale = w.scale_factor_override.value_or(w.base_scale_factor);
  json::Value target = nullptr, viewport = nullptr;
  if (w.camera_target) target = json::Array{w.camera_target->x, w.camera_target->y};
  if (w.camera_viewport)
    viewport = json::Array{(*w.camera_viewport)[0], (*w.camera_viewport)[1], (*w.camera_viewport)[2], (*w.camera_viewport)[3]};
  json::Value override_value = nullptr;
  if (w.scale_factor_override) override_value = finite(*w.scale_factor_override);
  return json::Object{
      {"base_scale_factor", finite(w.base_scale_factor)},
      {"camera_physical_target", std::move(target)},
      {"camera_physical_viewport", std::move(viewport)},
      {"focused", w.focused},
      {"logical", json::Array{finite(static_cast<float>(w.physical.x) / scale),
                              finite(static_cast<float>(w.physical.y) / scale)}},
      {"physical", json::Array{w.physical.x, w.physical.y}},
      {"requested_physical", json::Array{kSize.x, kSize.y}},
      {"scale_factor", finite(scale)},
      {"scale_factor_override", std::move(override_value)},
  };
}

// An empty optional never equals a value, so a missing override fails even when the base factor is
// 1, and so does a camera whose target or viewport is not known yet.
bool viewport_settled(const WindowFacts& w) {
  const float scale = w.scale_factor_override.value_or(w.base_scale_factor);
  return w.physical == kSize && static_cast<float>(w.physical.x) / scale == 1280.0f &&
         static_cast<float>(w.physical.y) / scale == 720.0f && w.scale_factor_override == 1.0f && scale == 1.0f &&
         w.camera_viewport == std::array<std::uint32_t, 4>{0, 0, 1280, 720} && w.camera_target == kSize;
}

// Not a pure check: it stores the index, so call it once per arrival, as a second call with the
// same index reports a repeat. Liveness counts only for flight captures.
bool arrival_failed(Review& review, const Arrival& a) {
  const bool repeat = !review.callback_indices.insert(a.index).second;
  return repeat || a.width != kSize.x || a.height != kSize.y || a.paused || (a.flight && !a.projectile_and_effect_alive);
}

// Each failed check sets review.failure and returns before anything is spawned or recorded, so a
// refused request uses up no index. A request that passes writes its row and leaves the rest to
// the observers on the screenshot entity.
void request(ecs::World& world, Review& review, std::string_view phase, std::optional<double> age, json::Value row) {
  std::size_t windows = 0;
  const window::Window* win = nullptr;
  // Runs through all matches instead of stopping at the first, so that the failure can name the
  // number found.
  for (const auto& w : ecs::query<const window::Window&, ecs::With<window::PrimaryWindow>>(world)) {
    win = &w;
    ++windows;
  }
  if (windows != 1) {
    review.failure = "review window: " + count_error(windows, "primary window");
    return;
  }
  std::size_t cameras = 0;
  std::optional<ReviewCamera> camera;
  for (auto c : ecs::query<ReviewCamera, ecs::With<PlayerCamera>>(world)) {
    camera.emplace(c);
    ++cameras;
  }
  if (cameras != 1) {
    review.failure = "review camera: " + count_error(cameras, "first-person camera");
    return;
  }
  WindowFacts facts{.physical = win->physical_size(),
                    .base_scale_factor = win->resolution.base_scale_factor,
                    .scale_factor_override = win->resolution.scale_factor_override,
                    .focused = win->focused};
  // Until the camera's values are valid both facts stay empty, and viewport_settled then refuses
  // the capture.
  if (const auto& computed = camera->camera.computed; computed.valid) {
    facts.camera_target = computed.target_size;
    const auto& v = computed.viewport;
    // Stored as edges, not as position and size: a 1280x720 viewport at (0, 0) becomes 0, 0, 1280,
    // 720.
    facts.camera_viewport = std::array<std::uint32_t, 4>{v.physical_position.x, v.physical_position.y,
                                                         v.physical_position.x + v.physical_size.x,
                                                         v.physical_position.y + v.physical_size.y};
  }
  // Built before the check because both the failure text and the recorded row need it.
  json::Value window_value = window_object(facts);
  if (!viewport_settled(facts)) {
    review.failure = "review viewport not settled at 1280x720: " + review::json_line(window_value);
    return;
  }
  if (world.resource<Paused>().value) {
    review.failure = "particle capture paused";
    return;
  }
  // Taken before the new row is appended, so the first capture is 0. The same number names the
  // image file and ties the callback to its request.
  const std::size_t index = review.captures.size();
  const bool flight = phase == "flight";
  const auto projectile = review.projectile;
  const auto root = review.root;
  // Runs after request has returned, so it holds copies. The projectile and root are those of the
  // request, even if the review has since moved on to others.
  const auto on_captured = [index, flight, projectile, root](ecs::Trigger<render::ScreenshotCaptured> t,
                                                             ecs::World& w) {
    // Pause and liveness are read again here, since either can change between the request and the
    // image's arrival.
    const bool paused = w.resource<Paused>().value;
    const bool both = alive(w, projectile, [&](ecs::Entity e) { return w.get<sim::Projectile>(e) != nullptr; }) &&
                      alive(w, root, [&](ecs::Entity e) { return w.get<nif_effect::NifEffectInstance>(e) != nullptr; });
    const Arrival arrival{.index = index, .width = t->width(), .height = t->height(), .paused = paused,
                          .flight = flight, .projectile_and_effect_alive = both};
    auto* r = w.resource_ptr<Review>();
    if (!r) return;
    // A failed arrival is still recorded below, so the log shows which value was wrong.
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
  if (camera->transform) camera_matrix = matrix_value(camera->transform->matrix);
  json::Value actual = nullptr;
  // Copied out here because row is moved into the line further down.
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
  // Recorded before the move on the next line empties it.
  review.record(line);
  review.captures.push_back(std::move(line));
  // Both observers sit on this one screenshot entity, so an image is saved and checked under the
  // index of its own request.
  ecs::observe(world, shot, render::save_to_disk(shot_path(review.directory, index), render::kPngLevelFast));
  ecs::observe(world, shot, on_captured);
}

}  // namespace brindlemar::client::nif_particle_review
