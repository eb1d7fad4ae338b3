// The capture run's systems: waiting for the candidate scene, the views one after another, the
// screenshot of each with its pose check, and the verdict.
#include "client/dev/terrain/t_map_capture/driver.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cmath>

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/camera/mouse_look.hpp"
#include "client/match/arena/arena_looks.hpp"
#include "client/dev/evidence/capture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/terrain/t_map_capture/views.hpp"
#include "client/dev/terrain/t_map_review/review.hpp"
#include "client/dev/terrain/t_map_review/route_trace.hpp"
#include "client/dev/terrain/terrain_gates.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"
#include "engine/base/log.hpp"
#include "engine/ecs/query.hpp"
#include "sim/components.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client {

using namespace engine;
namespace json = core::json;

namespace t_map_capture {

namespace {

// Serves both as a distance per axis and as an angle in radians.
constexpr float kTolerance = 0.001f;

double real_now(ecs::World& w) { return w.resource<app::Time<app::Real>>().elapsed_secs_f64(); }
json::Value vec(Vec3 v) { return json::Array{v.x, v.y, v.z}; }
json::Value quat(Quat q) { return json::Array{q.x, q.y, q.z, q.w}; }

// Tests each axis separately, so the accepted region is a cube: an offset of 0.0009 on all three
// axes passes although the distance is about 0.0016. A NaN component fails its comparison.
bool near(Vec3 a, Vec3 b) {
  return std::abs(a.x - b.x) <= kTolerance && std::abs(a.y - b.y) <= kTolerance && std::abs(a.z - b.z) <= kTolerance;
}

struct LocalRow {
  using Fields = ecs::Fields<ecs::Entity, const scene::Transform&>;
  ecs::Entity entity;
  const scene::Transform& transform;
};

void exit_with(ecs::World& w, bool passed) { w.write_message(review::exit_for(passed)); }

// The slot the views are in, or none once the last slot has ended.
std::optional<std::size_t> slot(const Driver& d, double now) {
  if (!d.begun()) return std::nullopt;
  const double elapsed = now - *d.capture_started_at;
  const double n = static_cast<double>(d.views.size());
  // The range is half open. With three views, 2.5 slot lengths gives index 2, and exactly 3 gives
  // none. An empty view list never has a slot.
  if (elapsed < 0.0 || elapsed >= kSlotSeconds * n) return std::nullopt;
  return static_cast<std::size_t>(std::floor(elapsed / kSlotSeconds));
}

// Picks the view list, then stamps the player and the start time that slot() counts from. On a
// wrong preset context it sets finished and leaves the views unstarted, so the caller must test
// finished before going on.
void begin_views(ecs::World& w, Driver& d, ecs::Entity player, Vec3 at, std::size_t roots, double now) {
  const sim::MapDef& map = w.resource<sim::MapDef>();
  const auto* site = w.resource_ptr<TSiteReview>();
  // Site views need a review made for this very map and an arena that stages site models;
  // otherwise the ordinary views are used.
  const bool site_props = site && site->map == map.id && arena_looks(map.id).stages_site_models;
  if (d.preset == CapturePreset::RuinsWall8) {
    const auto* review = w.resource_ptr<TMapReview>();
    if (map.id != sim::MapId::RorivuzeziRuins || site_props || !review || !review->supports_ruins_wall8_capture()) {
      d.record(json::Object{{"event", "wrong-preset-context"}, {"presentation_injection", true}, {"preset", "ruins-wall8"}});
      d.finished = true;
      return exit_with(w, false);
    }
    d.views = wall8_views();
  } else if (site_props) {
    d.views = site_views(map);
  } else {
    const auto* look = w.resource_ptr<LookState>();
    d.views = views(map, at, look ? look->yaw : 0.0f);
  }
  d.player = player;
  // Takes the caller's time, so elapsed is exactly zero and view 0 can be applied in the same run.
  d.capture_started_at = now;
  d.record(json::Object{
      {"event", "start"},
      {"expected_captures", d.views.size()},
      {"limits",
       "injected static positions; ordinary game optics/lighting, not matched native optics; no traversal, physics or "
       "motion acceptance"},
      {"map", sim::map_id_name(map.id)},
      {"physics_verified", false},
      {"presentation_injection", true},
      {"preset", preset_name(d.preset)},
      {"scene_roots", roots},
      {"terrain_replacements", 1},
  });
}

// Decides the run's exit status from the files really present, not from the requests alone. With 8
// views, 8 requests and 7 files, the run fails.
void complete(ecs::World& w, Driver& d) {
  std::uint64_t on_disk = 0;
  for (std::size_t i = 0; i < d.views.size(); ++i) {
    std::error_code ec;
    // The error_code overload does not throw on a filesystem error; such a file simply goes
    // uncounted.
    if (std::filesystem::is_regular_file(review::capture_path(d.directory, static_cast<unsigned>(i), d.views[i].name), ec))
      ++on_disk;
  }
  const std::uint64_t n = d.views.size();
  // A run with nothing to capture proves nothing.
  const bool success = n > 0 && on_disk == n && d.captures_requested == n && !d.failed;
  d.record(json::Object{{"captures_on_disk", on_disk},
                        {"captures_requested", d.captures_requested},
                        {"event", "complete"},
                        {"success", success},
                        {"visual_acceptance", false}});
  d.finished = true;
  exit_with(w, success);
}

}  // namespace

const char* preset_name(CapturePreset preset) {
  return preset == CapturePreset::RuinsWall8 ? "RuinsWall8" : "ExistingButtressComplete";
}

// A failed write does not stop the run, but it sets failed, which complete() turns into an
// unsuccessful verdict. The log must already exist, which build() sees to before the Driver is
// inserted.
void Driver::record(const json::Value& line) {
  spdlog::info("T map capture: {}", review::json_line(line));
  if (auto error = review::append_record(directory, line, review::LogOpen::MustExist)) {
    failed = true;
    ENGINE_ERROR("T map capture evidence write: {}", *error);
  }
}

Startup<CapturePreset> capture_preset(const Env& env) {
  // The default is chosen only by leaving the variable unset. Any set value other than ruins-wall8
  // is an error, even the default preset's own name.
  if (!env.is_set(core::Knob::TMapCapturePreset)) return CapturePreset::ExistingButtressComplete;
  const auto value = env.text(core::Knob::TMapCapturePreset);
  if (!value)
    return StartupError(fmt::format("environment variable was not valid unicode: {:?}",
                                    std::string(*env.raw(core::Knob::TMapCapturePreset))));
  // An unset variable gives an empty optional, which equals none of the strings below, so a
  // missing material or candidate is refused like a wrong one.
  const auto material = env.text(core::Knob::TMapMaterial);
  if (*value == "ruins-wall8" && env.text(core::Knob::TMapCandidate) == "ruins" &&
      (material == "material-05" || material == "material-06") && env.is_set(core::Knob::TMapCaptureDir) &&
      !env.is_set(core::Knob::TSiteProps))
    return CapturePreset::RuinsWall8;
  return StartupError(
      "ruins-wall8 requires explicit Ruins05/06 candidate, capture directory and no site-prop preset; quickstart is "
      "enforced by the candidate loader");
}

// The right-hand factor acts first: pitch about X, then yaw about the world's Y, which keeps the
// view free of roll. Yaw of pi/2 with no pitch turns (0, 0, -1) into (-1, 0, 0), and positive
// pitch tilts that forward direction upwards.
Quat view_rotation(float yaw, float pitch) {
  return glm::angleAxis(yaw, Vec3(0, 1, 0)) * glm::angleAxis(pitch, Vec3(1, 0, 0));
}

// The player, the camera position, the camera rotation and the look angles must all agree with the
// view. The camera is expected at the view position raised by the observed eye height, and a
// missing player or camera counts as a mismatch.
bool pose_matches(const CaptureView& view, const ObservedPose& seen) {
  if (!seen.player || !near(*seen.player, view.position)) return false;
  if (!seen.camera || !seen.camera_rotation || !near(*seen.camera, view.position + Vec3(0.0f, seen.eye, 0.0f)))
    return false;
  const Quat expected = view_rotation(view.yaw, view.pitch);
  // A quaternion and its negation are the same rotation, hence the absolute value. Rounding can
  // push the dot product slightly above 1, where acos would return NaN, hence the cap.
  const float dot = std::min(1.0f, std::abs(glm::dot(glm::normalize(*seen.camera_rotation), expected)));
  // Twice the arc cosine is the angle between the two rotations, in radians.
  if (!(2.0f * std::acos(dot) < kTolerance)) return false;
  // The raw angles are compared without wrapping, so a yaw one full turn away does not match even
  // though its rotation is the same.
  return std::abs(seen.yaw - view.yaw) < kTolerance && std::abs(seen.pitch - view.pitch) < kTolerance;
}

// Drives the run in two phases: it first waits for the scene, then applies the view of the current
// slot until the slots run out and complete() gives the verdict. Time is real time, so the slots
// do not follow the simulation clock.
void advance(ecs::World& world) {
  world.resource_scope<Driver>([](ecs::World& w, ecs::Mut<Driver> driver) {
    Driver& d = driver.get_mut();
    if (d.finished) return;
    const double now = real_now(w);
    if (!d.begun()) {
      // The startup timeout counts from the first run of this system, not from program start.
      if (!d.started_at) d.started_at = now;
      const double waiting = now - *d.started_at;
      const auto* review = w.resource_ptr<TMapReview>();
      // Exactly one replacement is accepted; zero or several keep the run waiting until the
      // timeout.
      const bool replaced = review && review->replaced == 1;
      auto locals = ecs::query<LocalRow, ecs::With<LocalPlayer>>(w);
      const auto player = locals.single();
      std::size_t roots = 0;
      auto root_rows = ecs::query<t_map_review::SceneRootRow>(w);
      const bool scenes = t_map_review::scenes_ready(w.resource_ptr<asset::AssetServer>(),
                                                     w.resource_ptr<scene::SceneSpawner>(), root_rows, &roots);
      if (player && replaced && scenes) {
        // Counts consecutive ready checks and stops at 255. A single check that is not ready sets
        // it back to zero, so the scene must hold steady for kReadyChecks runs.
        if (d.ready_frames < 255) ++d.ready_frames;
      } else {
        d.ready_frames = 0;
      }
      if (d.ready_frames >= kReadyChecks) {
        begin_views(w, d, player->entity, player->transform.translation, roots, now);
        // begin_views may have refused the preset, in which case there is no start time to read
        // below.
        if (d.finished) return;
      } else {
        if (waiting > kStartupTimeout) {
          d.record(json::Object{{"candidate_replaced", replaced},
                                {"event", "startup-timeout"},
                                {"player", player.has_value()},
                                {"scene_roots", roots}});
          d.finished = true;
          exit_with(w, false);
        }
        return;
      }
    }
    // Also reached in the run that has just begun the views, so the first pose is set without
    // waiting a frame.
    if (const auto index = slot(d, now)) return apply(w, d, *index);
    // The extra wait after the last slot gives the last screenshot time to reach the disk before
    // complete() counts the files.
    if (now - *d.capture_started_at >= kSlotSeconds * static_cast<double>(d.views.size()) + kCompleteAfterSlots)
      complete(w, d);
  });
}

// Applies the current view again wherever the schedule places it, since other systems may have
// moved the pose after advance() set it. Outside the slots it does nothing.
void hold(ecs::World& world) {
  const auto* d = world.resource_ptr<Driver>();
  if (!d || d->finished) return;
  if (const auto index = slot(*d, real_now(world))) apply(world, *d, *index);
}

// Clears movement, casting, bias requests and velocity for every player entity, not just the local
// one. It is active from the start, also while the scene is still awaited.
void suppress(ecs::World& world) {
  const auto* d = world.resource_ptr<Driver>();
  if (!d || d->finished) return;
  // The fields are pointers so that an entity lacking some of these components is still matched;
  // each one is tested before use.
  struct Actor {
    using Fields = ecs::Fields<sim::MoveIntent*, sim::CastIntent*, sim::BiasIntent*, sim::Velocity*>;
    ecs::Mut<sim::MoveIntent> move;
    ecs::Mut<sim::CastIntent> cast;
    ecs::Mut<sim::BiasIntent> bias;
    ecs::Mut<sim::Velocity> velocity;
  };
  for (auto a : ecs::query<Actor, ecs::With<sim::Player>>(world)) {
    if (a.move) *a.move = sim::MoveIntent{};
    if (a.cast) a.cast->fire = false;
    if (a.bias) a.bias->request = false;
    if (a.velocity) a.velocity->value = Vec3(0.0f);
  }
}

// Takes one screenshot per slot, after comparing the pose seen in the world with the one the view
// asks for.
void capture(ecs::World& world) {
  world.resource_scope<Driver>([](ecs::World& w, ecs::Mut<Driver> driver) {
    Driver& d = driver.get_mut();
    if (d.finished) return;
    const double now = real_now(w);
    const auto index = slot(d, now);
    // The request count doubles as the index of the next view, which prevents a second shot in the
    // same slot. If a stall skips all of slot 1, the count stays at 1 while the index moves to 2,
    // so no more shots are taken and complete() fails the run.
    if (!index || *index != d.captures_requested) return;
    // Waits kCaptureIntoSlot from the start of this slot, so the view has been held for a while
    // before the shot.
    if (now - *d.capture_started_at < kSlotSeconds * static_cast<double>(*index) + kCaptureIntoSlot) return;
    const CaptureView& view = d.views[*index];
    const auto path = review::capture_path(d.directory, static_cast<unsigned>(*index), view.name);

    // Filled from the world, not from the view. Whatever cannot be found stays empty, is recorded
    // as null and makes pose_matches fail.
    ObservedPose seen;
    if (d.player) {
      if (const auto* t = w.get<scene::Transform>(*d.player)) seen.player = t->translation;
      seen.eye = camera::eye_offset(w.get<sim::Posture>(*d.player));
    }
    struct CameraRow {
      using Fields = ecs::Fields<const scene::Transform&>;
      const scene::Transform& transform;
    };
    if (const auto cam = ecs::query<CameraRow, ecs::With<PlayerCamera>>(w).single()) {
      seen.camera = cam->transform.translation;
      seen.camera_rotation = cam->transform.rotation;
    }
    if (const auto* look = w.resource_ptr<LookState>()) {
      seen.yaw = look->yaw;
      seen.pitch = look->pitch;
    }
    const bool matches = pose_matches(view, seen);
    d.record(json::Object{
        {"event", "capture-request"},
        {"name", view.name},
        {"observed_camera_position", seen.camera ? vec(*seen.camera) : json::Value(nullptr)},
        {"observed_camera_rotation", seen.camera_rotation ? quat(*seen.camera_rotation) : json::Value(nullptr)},
        {"observed_pitch", seen.pitch},
        {"observed_player_position", seen.player ? vec(*seen.player) : json::Value(nullptr)},
        {"observed_yaw", seen.yaw},
        {"path", path.string()},
        {"physics_verified", false},
        {"pitch", view.pitch},
        {"pose_matches", matches},
        {"position", vec(view.position)},
        {"presentation_injection", true},
        {"yaw", view.yaw},
    });
    // The shot is still requested after a mismatch, so the evidence stays complete while the final
    // verdict is already lost.
    if (!matches) d.failed = true;
    review::request_capture(w, path);
    ++d.captures_requested;
  });
}

}  // namespace t_map_capture

// Validates the preset first, so a bad one ends the program even when no capture directory is
// given. With a valid preset and no directory, the plugin adds nothing.
void TMapCapturePlugin::build(app::App& app) const {
  using namespace t_map_capture;
  // The error exit is written by a startup system once the app runs. The message type is
  // registered here because these paths return before the registration further down.
  const auto fail_at_start = [&app] {
    app.add_message<app::AppExit>();
    app.add_systems(app::Startup,
                    app::system([](ecs::MessageWriter<app::AppExit> exit) { exit.write(app::AppExit::error(1)); })
                        .in_set(ClientSet::DevTools));
  };
  auto preset = capture_preset(env);
  if (!preset) {
    ENGINE_ERROR("T map capture: invalid named preset: Err({:?})", preset.error().message);
    return fail_at_start();
  }
  const auto dir = env.text(core::Knob::TMapCaptureDir);
  if (!dir) return;
  Driver d;
  d.directory = std::filesystem::path(std::string(*dir));
  d.preset = *preset;
  auto error = review::make_fresh_dir(d.directory);
  // The log is created only if the directory was, and the first error of the two is the one
  // reported.
  if (!error) error = review::create_events_log(d.directory);
  if (error) {
    ENGINE_ERROR("T map capture: cannot create fresh evidence directory: Err({:?})", *error);
    return fail_at_start();
  }
  app.insert_resource(std::move(d));
  app.add_message<app::AppExit>();
  const auto in_game = app::in_state(AppState::InGame);
  app.add_systems(app::PreUpdate, app::system(advance).run_if(in_game).in_set(ClientSet::DevTools));
  // After mouse look and before the camera follows, so neither the mouse nor the step moves the pose.
  app.add_systems(app::Update, app::system(hold)
                                   .in_set(ClientSet::Camera)
                                   .after(camera::mouse_look)
                                   .before(camera::sync_camera)
                                   .run_if(in_game));
  // Placed between the Ai and Input sets, so intents written by Ai are wiped before Input runs.
  app.add_systems(app::FixedUpdate,
                  app::system(suppress)
                      .in_set(ClientSet::DevTools)
                      .after(sim::SimSet::Ai)
                      .before(sim::SimSet::Input)
                      .run_if(in_game));
  // Puts the pose back at the end of each fixed step, after the simulation has had its chance to
  // move the player.
  app.add_systems(app::FixedUpdate, app::system(hold)
                                        .in_set(ClientSet::DevTools)
                                        .after(sim::SimSet::Cleanup)
                                        .run_if(in_game));
  // Runs after the Update schedule, so it observes the camera once hold and sync_camera have
  // finished for the frame.
  app.add_systems(app::PostUpdate, app::system(capture).in_set(ClientSet::DevTools).run_if(in_game));
}

}  // namespace brindlemar::client
