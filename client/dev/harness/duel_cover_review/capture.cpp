// The stage driver, once a frame after transform propagation: the deadlines, the observer's pose,
// one screenshot per reached stage with its request line, and the callback that marks it saved.
#include <spdlog/spdlog.h>

#include <cmath>

#include "client/camera/camera.hpp"
#include "client/dev/harness/duel_cover_review/review.hpp"
#include "client/dev/evidence/capture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/ui/node.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client::duel_cover_review {

using namespace engine;
namespace json = core::json;

namespace {

// Real time bounds the whole run, while fixed time measures the behaviour since seeding. They may
// drift apart, so each limit has to be compared on its own clock.
double real_now(ecs::World& w) { return w.resource<app::Time<app::Real>>().elapsed_secs_f64(); }
double fixed_now(ecs::World& w) { return w.resource<app::Time<app::Fixed>>().elapsed_secs_f64(); }

json::Value vec(Vec3 v) { return json::Array{v.x, v.y, v.z}; }

// The logical size is derived from the physical one: 2560 pixels at a scale of 2 are written as
// 1280. Without a primary window the entry is null and the request is still recorded.
json::Value window_object(ecs::World& w) {
  const auto primary = window::primary_window(w);
  if (!primary) return nullptr;
  const auto& win = *w.get<window::Window>(*primary);
  const UVec2 physical = win.physical_size();
  const float s = win.scale_factor();
  return json::Object{
      {"logical", json::Array{static_cast<float>(physical.x) / s, static_cast<float>(physical.y) / s}},
      {"physical", json::Array{physical.x, physical.y}},
      {"scale_factor", s},
  };
}

json::Value ui_scale(ecs::World& w) {
  const auto* scale = w.resource_ptr<ui::UiScale>();
  return scale ? json::Value(scale->value) : json::Value(nullptr);
}

// Compares the whole transform for exact equality, without tolerance. No single player camera also
// counts as out of place.
bool observer_in_place(ecs::World& w) {
  auto cameras = ecs::query<const scene::Transform&, ecs::With<PlayerCamera>>(w);
  const auto camera = cameras.single();
  return camera && *camera == observer_pose();
}

void request_stage(ecs::World& w, Review& r, const CoverSnapshot& s) {
  // Taken before the counter moves on, since it names the file, picks the stage and tells the
  // later callback which shot it belongs to.
  const auto k = static_cast<unsigned>(r.captures_requested);
  if (k == 2) r.shadow_yellow_distance = glm::length(s.position - s.yellow_position);
  r.record(capture_request(w, r, s));
  // The callback keeps only the index and looks the review up again when it runs. It has to run
  // after this function returns: it clears capture_pending, which is set below.
  review::request_capture(w, review::capture_path(r.dir, k, kStageNames[k]),
                          [k](ecs::Trigger<render::ScreenshotCaptured>, ecs::World& world) {
                            auto* review = world.resource_ptr<Review>();
                            if (!review || k >= kStages) return;
                            review->saved_callbacks[k] = true;
                            review->capture_pending = false;
                            spdlog::info("DUEL_COVER_REVIEW screenshot callback shot={} real={}", k,
                                         real_now(world));
                          });
  ++r.captures_requested;
  r.capture_pending = true;
}

}  // namespace

// Reads the shot number from captures_requested, so it must be called before the counter is
// raised.
json::Value capture_request(ecs::World& w, const Review& r, const CoverSnapshot& s) {
  const auto k = static_cast<unsigned>(r.captures_requested);
  const Quat q = observer_pose().rotation;
  return json::Object{
      {"camera_position", vec(kObserverEye)},
      {"camera_rotation", json::Array{q.x, q.y, q.z, q.w}},
      {"detached_observer", true},
      {"kind", "capture-request"},
      {"phase_valid", true},
      {"selected_cover", selected_cover_value(r)},
      {"shot", k},
      {"snapshot", json_snapshot(w, s)},
      {"stage", k < kStages ? json::Value(kStageNames[k]) : json::Value(nullptr)},
      {"ui_scale", ui_scale(w)},
      {"window", window_object(w)},
  };
}

json::Value selected_cover_value(const Review& r) {
  if (!r.selected_cover) return nullptr;
  return json::Array{r.selected_cover->pillar, vec(r.selected_cover->spot)};
}

// At most one stage is requested per frame, and none while a screenshot is outstanding. The
// deadlines come first so that a review stuck waiting for its seed or for a callback still ends.
void capture(ecs::World& world) {
  world.resource_scope<Review>([](ecs::World& w, ecs::Mut<Review> review) {
    Review& r = review.get_mut();
    if (r.finished) return;
    const double real = real_now(w);
    if (real > kRealDeadline || (!r.seeded() && real > kUnseededDeadline) ||
        (r.seeded_at && fixed_now(w) - *r.seeded_at > kFixedDeadline))
      r.failure = "bounded readiness/behavior/capture deadline";
    if (r.failure) return finish(w, r, false);
    if (!r.seeded() || r.capture_pending) return;
    auto taken = snapshot(w, r);
    // Text instead of a snapshot is an error, unless the duel is still waiting; then the next
    // frame tries again, within the deadlines.
    if (auto* text = std::get_if<std::string>(&taken)) {
      if (duel_waiting(w)) return;
      r.failure = *text;
      return finish(w, r, false);
    }
    if (!observer_in_place(w)) {
      r.failure = "observer camera pose differs";
      return finish(w, r, false);
    }
    // Reached only with no capture pending, so success is declared on a later frame, once the
    // callback of the last shot has come.
    if (r.captures_requested == kStages) return finish(w, r, true);
    const CoverSnapshot& s = std::get<CoverSnapshot>(taken);
    // An invalid phase is not a failure. The stage stays due and is tried again each frame until
    // it fits or a deadline passes.
    if (phase_valid(w, r, s)) request_stage(w, r, s);
  });
}

}  // namespace brindlemar::client::duel_cover_review
