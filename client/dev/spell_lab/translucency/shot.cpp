// One capture: the observation of the stage as the camera sees it, then the screenshot, whose
// callback marks it saved and restarts the quiet time around captures.
#include <fmt/format.h>

#include <cmath>

#include "client/camera/camera.hpp"
#include "client/dev/evidence/capture.hpp"
#include "client/dev/runes/rune_review/json_forms.hpp"
#include "client/dev/spell_lab/translucency/evidence.hpp"
#include "engine/app/time.hpp"
#include "engine/base/fatal.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "engine/window/window.hpp"
#include "sim/components.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::spell_lab::translucency {

using namespace engine;
namespace json = core::json;

namespace {

// The pointer members are optional components: a body without velocity, health or effects still
// matches and is reported with defaults.
struct Actor {
  using Fields = ecs::Fields<ecs::Entity, const scene::Transform&, const sim::Velocity*, const sim::Health*,
                             const sim::StatusEffects*>;
  ecs::Entity entity;
  const scene::Transform& transform;
  const sim::Velocity* velocity;
  const sim::Health* health;
  const sim::StatusEffects* effects;
};

struct Camera {
  using Fields = ecs::Fields<const scene::Transform&, const render::AmbientLight*>;
  const scene::Transform& transform;
  const render::AmbientLight* ambient;
};

json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// A missing velocity is written as zero and missing effects as an empty set, but missing health
// stays null, which keeps it distinct from zero health.
json::Value actor_json(const Actor& a) {
  const Vec3 v = a.velocity ? a.velocity->value : Vec3(0.0f);
  // Static, so the reference bound to it below stays valid and bodies without effects share one
  // empty value.
  static const sim::StatusEffects kNone;
  const sim::StatusEffects& effects = a.effects ? *a.effects : kNone;
  json::Value health;
  // The maximum depends on the effects as well as on the health, so it is asked for with the
  // body's own effects pointer, null included.
  if (a.health) health = json::Object{{"current", a.health->current}, {"max", a.health->maximum(a.effects)}};
  return json::Object{{"entity", a.entity.to_bits()},
                      {"position", rune_review::vec_json(a.transform.translation)},
                      {"velocity", rune_review::vec_json(v)},
                      {"health", std::move(health)},
                      {"effects", rune_review::effects_json(effects)}};
}

}  // namespace

// Completes the capture begun by request_shot. Clearing pending lets the next request through,
// while the new callback time and the zeroed frame count make frame_sample wait again.
void shot_saved(Review& review, std::size_t index, double now) {
  // The check must precede the write, because indexing the vector does not test its bounds.
  if (index >= review.saved.size()) fatal_invariant("translucency-next: a screenshot callback past the stage table");
  review.saved[index] = true;
  review.pending = false;
  review.last_callback = now;
  review.frames_since_callback = 0;
}

// Returns true only when a capture was actually requested. A capture still in flight or a missing
// window gives false and leaves the stage counter alone, so the same stage remains next.
bool request_shot(ecs::World& world, Review& review, const vfx::VfxSnapshot& snapshot, double now) {
  if (review.pending) return false;
  // The number of requests so far is also the index of the next stage, which is why stages are
  // captured strictly in table order.
  const std::size_t i = review.captures_requested;
  const auto names = stages(review.mode);
  // Asking again after the last stage is a programming error, not a failed review, so it stops the
  // program.
  if (i >= names.size()) fatal_invariant("translucency-next: a capture past the stage table");
  const std::string file = stage_file(review.mode, i);

  auto windows = ecs::query<const window::Window&, ecs::With<window::PrimaryWindow>>(world);
  const auto window = windows.single();
  if (!window) {
    // This is recorded as the review's failure, unlike the pending case above, which is an
    // ordinary wait.
    review.fail("window missing");
    return false;
  }
  const window::WindowResolution& res = window->resolution;
  // Logical size is physical size divided by this factor: 1920 pixels at 1.5 give 1280. A zero
  // factor makes the result non-finite, which is written as null.
  const double factor = res.scale_factor();
  json::Value window_json = json::Object{
      {"physical", json::Array{json::Value(res.physical_width), json::Value(res.physical_height)}},
      {"scale_factor", factor},
      {"logical", json::Array{finite_or_null(res.physical_width / factor), finite_or_null(res.physical_height / factor)}}};

  auto cameras = ecs::query<Camera, ecs::With<PlayerCamera>, ecs::Without<sim::Player>>(world);
  // Camera and ambient start as null and stay so when no single camera is found; the capture still
  // goes ahead.
  json::Value camera_json;
  json::Value ambient;
  if (const auto camera = cameras.single()) {
    camera_json = json::Object{{"position", rune_review::vec_json(camera->transform.translation)},
                               {"rotation", rune_review::quat_json(camera->transform.rotation)}};
    if (camera->ambient && std::isfinite(camera->ambient->brightness)) ambient = camera->ambient->brightness;
  }

  json::Array actors;
  auto actor_query = ecs::query<Actor, ecs::With<sim::Player>>(world);
  for (const Actor& a : actor_query) {
    // Other players in the world are left out; only the caster, the target and the two friends
    // count as evidence.
    const bool tracked = a.entity == review.caster || a.entity == review.target ||
                         a.entity == review.friends[0] || a.entity == review.friends[1];
    if (tracked) actors.push_back(actor_json(a));
  }
  json::Array lights;
  for (const auto& light : ecs::query<const render::DirectionalLight&>(world)) lights.push_back(light.illuminance);
  // Without a scale resource the observation reports 1.0.
  const auto* ui = world.resource_ptr<ui::UiScale>();

  // The observation is stored before the screenshot is requested, so it describes the world at
  // request time and exists even if the callback never arrives.
  review.observations.push_back(json::Object{{"stage", names[i]},
                                             {"path", file},
                                             {"request_real_seconds", finite_or_null(now)},
                                             {"window", std::move(window_json)},
                                             {"camera", std::move(camera_json)},
                                             {"actors", std::move(actors)},
                                             {"vfx", vfx::to_json(snapshot)},
                                             {"phase_valid", true},
                                             {"ambient", std::move(ambient)},
                                             {"directional_lights", std::move(lights)},
                                             {"ui_scale", ui ? ui->value : 1.0f}});
  // The callback keeps only the stage index and looks the review up again when it runs. A captured
  // reference could dangle, since the resource may have been removed by then; in that case the
  // callback does nothing.
  review::request_capture(world, review.dir / file, [i](ecs::Trigger<render::ScreenshotCaptured>, ecs::World& w) {
    const auto* real = w.resource_ptr<app::Time<app::Real>>();
    if (auto* r = w.resource_ptr<Review>()) shot_saved(*r, i, real ? real->elapsed_secs_f64() : 0.0);
  });
  // Advanced only after the callback has copied its index, so the callback marks this stage and
  // not the next.
  ++review.captures_requested;
  review.pending = true;
  return true;
}

}  // namespace brindlemar::client::spell_lab::translucency
