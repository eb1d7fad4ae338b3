// The guards and the GPU verdict each frame, the pose samples, and the undoing on leaving the game.
#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "client/dev/terrain/t_floor53_mip_review/review.hpp"

namespace brindlemar::client::t_floor53_mip_review {

using namespace engine;
namespace json = core::json;

namespace {

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The duration is split into whole seconds and the nanosecond remainder, and each part is
// converted to float on its own. For example, 2.5 s becomes 2 plus 500000000 / 1e9.
float seconds_since(std::chrono::steady_clock::time_point start) {
  const auto d = std::chrono::steady_clock::now() - start;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(d - whole);
  return static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1e9f;
}

double wall_epoch_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0.0;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole);
  return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

}  // namespace

// Runs its guards in order: map, then material binding, then the probe's verdict. The first two
// stay in force after gpu_ready is set, so a binding lost later still fails the review. Once
// failed is set, nothing more is checked or reported.
void check_ready(ecs::ResMut<Review> review, ecs::Res<Probe> probe, ecs::Query<MaterialBinding> bindings,
                 ecs::Res<sim::MapDef> map, ecs::Res<asset::Assets<render::StandardMaterial>> materials,
                 ecs::MessageWriter<app::AppExit> exit) {
  const Review& r = review.read();
  if (r.failed) return;
  if (map->id != sim::MapId::VadarovoTemple) return fail(review.get_mut(), exit, "map changed during isolated review");
  if (r.active) {
    const auto bound = bindings.get(r.active->primitive);
    if (!bound || !bound->material || bound->material->handle != r.active->clone_material)
      return fail(review.get_mut(), exit, "selected primitive lost cloned material binding");
    // Stays false when the clone is no longer in the asset store or image_slots yields its other
    // alternative, so both cases fail just like a handle that differs.
    bool exact = false;
    if (const render::StandardMaterial* clone = materials->get(r.active->clone_material)) {
      const auto slots = image_slots(*clone);
      const auto* handles = std::get_if<0>(&slots);
      exact = handles && *handles == r.active->clone_images;
    }
    if (!exact)
      return fail(review.get_mut(), exit, "selected material lost exact three-image binding");
  }
  if (r.gpu_ready) return;
  ProbeResult seen;
  {
    // The result is shared under a mutex. Copying it out keeps the lock short, and the code below
    // works on the copy with no lock held.
    std::lock_guard lock(probe->result->mutex);
    seen = probe->result->result;
  }
  if (auto* images = std::get_if<json::Array>(&seen.value)) {
    // Setting this makes later calls return before the probe is read, so GPU_READY is emitted once
    // until clear_scene resets the flag.
    review->gpu_ready = true;
    emit(json::Object{{"NO_SHIP", true},
                      {"event", "GPU_READY"},
                      {"images", *images},
                      {"mode", mode_name(r.mode)},
                      {"selected_primitive_material_binding_verified", true}});
    return;
  }
  if (auto* why = std::get_if<std::string>(&seen.value)) return fail(review.get_mut(), exit, *why);
  // Reached only while the probe holds neither images nor an error text. The message tells which
  // stage stalled: with an active clone the upload is awaited, without one the scene or its source
  // images.
  if (seconds_since(r.started) > kStartupTimeoutSeconds)
    fail(review.get_mut(), exit,
         r.active ? "timed out awaiting concrete GPU image upload"
                  : "timed out awaiting selected SceneInstanceReady and validated source images");
}

// Emits one pose record per kPosePeriod, and only after check_ready has accepted the GPU images
// and while the game is in play.
void sample_pose(ecs::ResMut<Review> review, ecs::Res<app::Time<app::Real>> time, ecs::Res<app::State<AppState>> state,
                 PoseData pose) {
  const Review& r = review.read();
  const double now = time->elapsed_secs_f64();
  if (!r.gpu_ready || r.failed || state->current != AppState::InGame || now < r.next_pose_at) return;
  const auto window = pose.window.single();
  const auto player = pose.player.single();
  const auto camera = pose.camera.single();
  if (!window || !player || !camera) return;
  const scene::Transform split = camera->transform.to_transform();
  const Vec3 at = player->transform.translation, eye = split.translation;
  const Quat q = split.rotation;
  // NaN and infinity have no JSON number form, so a pose containing one is dropped whole.
  if (!finite(at) || !finite(eye) || !std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) ||
      !std::isfinite(q.w) || !std::isfinite(pose.look->yaw) || !std::isfinite(pose.look->pitch))
    return;
  // Moved forward only after every check has passed, so a missing window, player or camera, or a
  // non-finite value, is retried on the next run and does not cost a full period.
  review->next_pose_at = now + kPosePeriod;
  const UVec2 pixels = window->window.physical_size();
  emit(json::Object{{"app_real_seconds", now},
                    {"camera", json::Array{eye.x, eye.y, eye.z}},
                    {"camera_rotation", json::Array{q.x, q.y, q.z, q.w}},
                    {"event", "pose"},
                    {"pitch", pose.look->pitch},
                    {"player", json::Array{at.x, at.y, at.z}},
                    {"wall_epoch_seconds", wall_epoch_seconds()},
                    {"window_pixels", json::Array{pixels.x, pixels.y}},
                    {"yaw", pose.look->yaw}});
}

void clear_scene(ecs::ResMut<Review> review, ecs::ResMut<Probe> probe, ecs::Query<MaterialSlot> bindings,
                 ecs::ResMut<asset::Assets<render::StandardMaterial>> materials,
                 ecs::ResMut<asset::Assets<render::Image>> images) {
  std::optional<Active> active = std::move(review->active);
  // Moving from an optional leaves it engaged with a moved-from value, so it must be emptied
  // explicitly or check_ready would still see an active clone.
  review->active.reset();
  if (active) {
    // The original material goes back before the clone and its images are removed, so the
    // primitive is not left pointing at a removed asset. If the primitive is gone, the assets are
    // still removed.
    if (auto bound = bindings.get(active->primitive); bound && bound->material)
      bound->material->handle = active->original_material;
    materials->remove(active->clone_material.id());
    for (const auto& image : active->clone_images) images->remove(image.id());
  }
  probe->images.reset();
  {
    std::lock_guard lock(probe->result->mutex);
    probe->result->result = ProbeResult{};
  }
  review->gpu_ready = false;
  // Restarts the startup timeout, so time spent in the previous scene does not count against the
  // next one. The failed flag is left as it was.
  review->started = std::chrono::steady_clock::now();
  review->next_pose_at = 0.0;
}

}  // namespace brindlemar::client::t_floor53_mip_review
