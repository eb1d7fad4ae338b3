/*
 * Takes the client in real time through a fixed series of two-second steps, each with its own
 * window size and presentation, and asks for one screenshot per step. Before the clock starts, two
 * frames in a row must see the same ready player and scene roots. PreUpdate advances the steps,
 * FixedUpdate keeps players still and applies the step again after the simulation, and PostUpdate
 * requests the shots. They share the ReviewDriver resource, where started_at divides waiting from
 * stepping and exit_written stops all of them. The exit code is zero only if every shot was
 * requested and is on disk and no event line failed to write.
 */
#include "client/dev/harness/fidelity_review/driver.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/dev/evidence/capture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "core/num.hpp"
#include "core/text_num.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/server.hpp"
#include "engine/base/log.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "engine/window/window.hpp"
#include "sim/map/map_def.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client {

using namespace engine;

// A failed write does not stop the run. It sets a flag that is never cleared here, and the final
// check then turns the run into a failure. The line has already gone to the ordinary log by then,
// so it is not lost.
void ReviewDriver::record(std::string line) {
  spdlog::info("fidelity-review: {}", line);
  if (auto failed = events.append(line)) {
    evidence_io_failed = true;
    ENGINE_ERROR("fidelity-review: evidence write failed: {}", *failed);
  }
}

namespace fidelity_review {

namespace {

double now(ecs::World& world) { return world.resource<app::Time<app::Real>>().elapsed_secs_f64(); }

// Only queues the exit message. Callers set exit_written along with it, so later frames do nothing
// and the message is written once.
void write_exit(ecs::World& world, bool passed) {
  world.write_message(passed ? app::AppExit::success() : app::AppExit::error(1));
}

std::string bool_text(bool b) { return b ? "true" : "false"; }

// What one waiting frame sees.
struct Readiness {
  std::size_t local_players = 0;
  bool map_present = false;
  std::size_t scene_roots = 0;
  std::vector<std::string> pending;  // one JSON object each
  // Set only when the frame is fully ready, so two equal signatures in a row mean two ready frames
  // with the same player and roots.
  std::optional<ReadinessSignature> signature;
  // The position of the last player counted, so it has a clear meaning only when local_players is
  // 1.
  Vec3 player_at{0.0f};

  // "local_player_count" .. "pending", to follow a line's own keys.
  std::string fragment() const {
    std::string list;
    for (const std::string& p : pending) list += (list.empty() ? "" : ",") + p;
    return fmt::format(R"("local_player_count":{},"map_present":{},"scene_roots":{},"pending":[{}])", local_players,
                       bool_text(map_present), scene_roots, list);
  }
};

struct LocalRow {
  using Fields = ecs::Fields<ecs::Entity, const scene::Transform&, ecs::Has<sim::Health>, ecs::Has<sim::Power>>;
  ecs::Entity entity;
  const scene::Transform& transform;
  bool health;
  bool power;
};

struct RootRow {
  using Fields = ecs::Fields<ecs::Entity, const scene::SceneRoot&, const scene::SceneInstance*>;
  ecs::Entity entity;
  const scene::SceneRoot& root;
  // Null while the root has no instance yet, which counts as not ready.
  const scene::SceneInstance* instance;
};

std::string state_text(const std::optional<asset::LoadState>& state) {
  return state ? fmt::format("Some({})", state->to_string()) : "None";
}

Readiness read_readiness(ecs::World& world) {
  Readiness r;
  std::optional<ecs::Entity> player;
  for (auto row : ecs::query<LocalRow, ecs::With<LocalPlayer>>(world)) {
    // A local player without health or power is not counted, so it holds the start back until both
    // are there.
    if (!row.health || !row.power) continue;
    ++r.local_players;
    player = row.entity;
    r.player_at = row.transform.translation;
  }
  r.map_present = world.contains_resource<sim::MapDef>();
  const auto* server = world.resource_ptr<asset::AssetServer>();
  const auto* spawner = world.resource_ptr<scene::SceneSpawner>();
  std::vector<std::pair<ecs::Entity, asset::AssetId<scene::Scene>>> roots;
  for (auto row : ecs::query<RootRow>(world)) {  // entity order
    ++r.scene_roots;
    // Roots go into the signature list whether ready or not. The steady entity order matters,
    // since the lists of two frames are compared element by element.
    roots.emplace_back(row.entity, row.root.scene.id());
    const bool loaded = server && server->is_loaded_with_dependencies(row.root.scene);
    const bool instance_ready = row.instance && spawner && spawner->instance_is_ready(row.instance->id);
    if (loaded && instance_ready) continue;
    // These texts stand when there is no asset server; the path then falls back to the asset id.
    std::string path = row.root.scene.id().to_string(), load = "AssetServer missing", deps = "AssetServer missing";
    if (server) {
      if (const auto known = server->path(row.root.scene)) path = known->to_string();
      load = state_text(server->load_state(row.root.scene));
      deps = state_text(server->recursive_dependency_load_state(row.root.scene));
    }
    r.pending.push_back(fmt::format(R"({{"entity":{},"path":{},"load_state":{},"recursive_dependencies":{},"instance_ready":{}}})",
                                    json_string(fmt::format("{}", row.entity)), json_string(path), json_string(load),
                                    json_string(deps), bool_text(instance_ready)));
  }
  // A count of exactly 1 guarantees that player is set. A world with no scene roots has nothing
  // pending and counts as ready, with an empty list in its signature.
  if (r.local_players == 1 && r.map_present && r.pending.empty())
    r.signature = ReadinessSignature{*player, std::move(roots)};
  return r;
}

// Sets the primary window's logical size, the physical size following at its scale factor.
void resize_window(ecs::World& world, float width, float height) {
  const auto primary = window::primary_window(world);
  if (!primary) return;
  auto win = world.get_mut<window::Window>(*primary);
  if (!win) return;
  const float s = win->scale_factor();
  // Rounds down to whole pixels: a logical width of 1001 at a factor of 1.5 is 1501.5 and becomes
  // 1501. Without a primary window the step goes on at whatever size there is.
  win->resolution.set_physical_resolution(static_cast<std::uint32_t>(std::floor(width * s)),
                                          static_cast<std::uint32_t>(std::floor(height * s)));
}

// Returns true when the frame goes on into the step clock.
bool wait_for_readiness(ecs::World& world, ReviewDriver& d) {
  const double t = now(world);
  // Waiting is timed from the first frame that gets here. The system runs only in game, so time
  // spent before that does not count towards the timeout.
  if (!d.wait_started_at) d.wait_started_at = t;
  const double wait = t - *d.wait_started_at;
  Readiness r = read_readiness(world);
  // Needs a signature from the previous frame as well, so the start takes at least two frames. A
  // player or root that changed in between makes the wait go on.
  const bool stable = d.readiness_signature && r.signature && *d.readiness_signature == *r.signature;
  if (stable || wait >= d.next_readiness_log) {
    d.record(fmt::format(R"({{"event":"readiness","wait_seconds":{},"timeout_seconds":30,"stable_frame":{},{}}})",
                         seconds4(wait), bool_text(stable), r.fragment()));
    // Limits the waiting lines to about one a second: after a line at 2.3 s the next is due at 3.0
    // s. The stable frame is logged regardless.
    d.next_readiness_log = std::floor(wait) + 1.0;
  }
  // Stored after the comparison above; storing it earlier would compare the frame with itself. A
  // frame that is not ready clears it, and the count of two starts over.
  d.readiness_signature = r.signature;
  if (!stable) {
    // Checked only on unstable frames, so a scene that settles right at the limit still starts.
    if (wait >= kReadyTimeoutSeconds) {
      d.record(fmt::format(R"({{"event":"startup-timeout","wait_seconds":{},"rules_verified":false,{}}})",
                           seconds4(wait), r.fragment()));
      d.exit_written = true;
      write_exit(world, false);
    }
    return false;
  }
  d.start_position = r.player_at;
  const auto* look = world.resource_ptr<LookState>();
  d.reference_yaw = look ? look->yaw : 0.0f;
  // On this map the reference yaw is fixed at pi, whatever the player's look state says.
  if (const auto* map = world.resource_ptr<sim::MapDef>(); map && map->id == sim::MapId::VadarovoTemple)
    d.reference_yaw = std::numbers::pi_v<float>;
  // Uses the time read at the top of this function, so step_clock in the same frame sees an
  // elapsed time of zero and enters step 0 at once.
  d.started_at = t;
  d.record(fmt::format(R"({{"event":"start","presentation_injection":true,"rules_verified":false,"duration_seconds":30,"exit_seconds":32,"overlays":{},"directory":{}}})",
                       bool_text(d.overlays), json_string(d.directory.string())));
  return true;
}

void step_clock(ecs::World& world, ReviewDriver& d) {
  const double elapsed = now(world) - *d.started_at;
  // A NaN or infinite time must not reach the conversion to an index below.
  if (!std::isfinite(elapsed)) return;
  if (elapsed >= 0.0 && elapsed < kDurationSeconds) {
    // Half the elapsed seconds, rounded down, is the step: 7.3 s gives 3.65 and so step 3. The
    // limit on elapsed keeps the index inside STEPS.
    const auto index = static_cast<std::size_t>(std::floor(elapsed * 0.5));
    const ReviewStep& step = STEPS[index];
    // Resizing and the stage line happen once on entering a step, while apply_step runs each
    // frame. A frame long enough to jump over a step leaves it without a shot, and the final count
    // then fails the run.
    if (d.current_step != index) {
      d.current_step = index;
      resize_window(world, step.logical_width, step.logical_height);
      d.record(fmt::format(R"({{"event":"stage","index":{},"name":{},"elapsed_seconds":{},"requested_logical_size":[{},{}],"bright":{}}})",
                           index, json_string(step.name), seconds4(elapsed), num(step.logical_width),
                           num(step.logical_height), bool_text(step.bright)));
    }
    apply_step(world, d, step, elapsed);
  }
  // Between the last step and this point no new step is entered, which leaves time for requested
  // screenshots to reach the disk before they are counted.
  if (elapsed >= kExitSeconds) {
    std::size_t requested = 0, on_disk = 0;
    for (std::size_t i = 0; i < kStepCount; ++i) {
      requested += d.captures_requested[i] ? 1 : 0;
      std::error_code ec;
      // The error_code overload does not throw; a path that cannot be examined counts as missing.
      on_disk += std::filesystem::is_regular_file(step_shot(d.directory, i), ec) ? 1 : 0;
    }
    d.record(fmt::format(R"({{"event":"complete","elapsed_seconds":{},"captures_requested":{},"captures_on_disk":{},"expected":15,"evidence_io_failed":{},"visual_approval":false,"rules_verified":false}})",
                         seconds4(elapsed), requested, on_disk, bool_text(d.evidence_io_failed)));
    d.exit_written = true;
    write_exit(world, requested == kStepCount && on_disk == kStepCount && !d.evidence_io_failed);
  }
}

}  // namespace

void refuse_start(ecs::MessageWriter<app::AppExit> exit) { exit.write(app::AppExit::error(1)); }

// An unset knob and one whose text is not accepted both give a scale of 1.
float ui_scale(const Env& env) {
  const auto text = env.text(core::Knob::FidelityUiScale);
  const auto value = text ? core::knob_real(core::Knob::FidelityUiScale, *text) : std::nullopt;
  return value ? static_cast<float>(*value) : 1.0f;
}

std::filesystem::path evidence_dir(const Env& env) {
  if (const auto dir = env.raw(core::Knob::FidelityReviewDir)) return std::filesystem::path(std::string(*dir));
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // Nanoseconds since the epoch keep the default directories of separate runs apart. A clock set
  // before 1970 would give a negative number, which is raised to 0.
  const auto ns = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  return std::filesystem::temp_directory_path() / fmt::format("brindlemar-fidelity-{}", ns);
}

// Returns the error text, or nothing on success, and only then is events filled. Old screenshots
// are refused because the final count looks only at whether files exist, so leftovers would pass
// for new shots.
std::optional<std::string> prepare_destination(const std::filesystem::path& dir, std::optional<EventsFile>& events) {
  if (auto failed = review::make_dirs(dir)) return failed;
  for (std::size_t i = 0; i < kStepCount; ++i) {
    std::error_code ec;
    if (std::filesystem::exists(step_shot(dir, i), ec)) return std::string("review screenshots already exist");
  }
  std::string error;
  events = EventsFile::create(dir, error);
  if (!events) return error;
  return std::nullopt;
}

void advance_review(ecs::World& world) {
  world.resource_scope<ReviewDriver>([](ecs::World& w, ecs::Mut<ReviewDriver> driver) {
    ReviewDriver& d = *driver;
    if (d.exit_written) return;
    // The frame that becomes ready falls through to step_clock, so the first step begins without a
    // frame's delay.
    if (!d.started_at && !wait_for_readiness(w, d)) return;
    step_clock(w, d);
  });
}

// Covers all players, bots included, and already works while the review waits for readiness.
// Running after Ai and before Input, it wipes what the AI has just decided before the simulation
// takes it up.
void suppress_review_intents(ecs::Res<ReviewDriver> driver, ecs::Query<FrozenPlayer, ecs::With<sim::Player>> players) {
  if (driver->exit_written) return;
  for (auto p : players) {
    if (p.move) *p.move = sim::MoveIntent{};
    // Only the trigger is cleared; the other fields of the cast and bias intents keep their
    // values.
    if (p.cast) p.cast->fire = false;
    if (p.bias) p.bias->request = false;
    if (p.velocity) p.velocity->value = Vec3(0.0f);
  }
}

void hold_presentation(ecs::World& world) {
  world.resource_scope<ReviewDriver>([](ecs::World& w, ecs::Mut<ReviewDriver> driver) {
    const ReviewDriver& d = driver.read();
    if (d.exit_written || !d.current_step || !d.started_at) return;
    // Applies the current step again after the simulation's Cleanup, since fixed steps run after
    // PreUpdate and may have moved what it set. The last step remains current after the step clock
    // stops applying it, so the scene is held until the exit.
    apply_step(w, d, STEPS[*d.current_step], now(w) - *d.started_at);
  });
}

void capture_review(ecs::World& world) {
  world.resource_scope<ReviewDriver>([](ecs::World& w, ecs::Mut<ReviewDriver> driver) {
    ReviewDriver& d = *driver;
    if (d.exit_written || !d.started_at) return;
    const double x = now(w) - *d.started_at;
    if (!std::isfinite(x) || x < 0.0 || x >= kDurationSeconds) return;
    const auto index = static_cast<std::size_t>(std::floor(x * 0.5));
    // The shot waits for the second half of the step, giving the new size and presentation a
    // second to settle: step 3 runs from 6 to 8 s and is captured from 7 s on.
    if (x < kStepSeconds * static_cast<double>(index) + 1.0 || d.captures_requested[index]) return;
    // Marked before the request, so a step is asked for once even if its image never arrives; the
    // count of files at the end reveals that.
    d.captures_requested[index] = true;
    const auto path = step_shot(d.directory, index);
    d.record(observation(w, index, path, x));
    review::request_capture(w, path);
  });
}

}  // namespace fidelity_review

void FidelityReviewPlugin::build(app::App& app) const {
  if (!env.switch_on(core::Knob::FidelityReview)) return;
  const auto dir = fidelity_review::evidence_dir(env);
  std::optional<fidelity_review::EventsFile> events;
  // Without a place for evidence the review is not installed at all. The app exits with code 1 at
  // startup instead of running on as a normal game.
  if (auto failed = fidelity_review::prepare_destination(dir, events)) {
    ENGINE_ERROR("fidelity-review: disabled because evidence destination could not be created: {}", *failed);
    app.add_systems(app::Startup, app::system(fidelity_review::refuse_start).in_set(ClientSet::DevTools));
    return;
  }
  app.insert_resource(ui::UiScale{fidelity_review::ui_scale(env)});
  ReviewDriver driver;
  driver.directory = dir;
  // The optional is sure to hold a file here, because prepare_destination reported no error.
  driver.events = std::move(*events);
  driver.overlays = env.switch_on(core::Knob::FidelityReviewOverlays);
  app.insert_resource(std::move(driver));
  const auto in_game = app::in_state(AppState::InGame);
  app.add_systems(app::PreUpdate, app::system(fidelity_review::advance_review)
                                      .in_set(ClientSet::DevTools)
                                      .run_if(in_game));
  // Both order constraints are needed: before Ai the cleared intents would be filled again, and
  // after Input they would already have been used.
  app.add_systems(app::FixedUpdate, app::system(fidelity_review::suppress_review_intents)
                                        .after(sim::SimSet::Ai)
                                        .before(sim::SimSet::Input)
                                        .in_set(ClientSet::DevTools)
                                        .run_if(in_game));
  app.add_systems(app::FixedUpdate,
                  app::system(fidelity_review::hold_presentation)
                      .in_set(ClientSet::DevTools)
                      .after(sim::SimSet::Cleanup)
                      .run_if(in_game));
  app.add_systems(app::PostUpdate,
                  app::system(fidelity_review::capture_review).in_set(ClientSet::DevTools).run_if(in_game));
}

}  // namespace brindlemar::client
