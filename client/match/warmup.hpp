#pragma once
// The render warm-up: behind a loading overlay, wait for the match's scenes, draw every avatar and
// effect once without fog and once with it until the renderer stops creating pipelines, clear the
// stage away, then hand over to the countdown. Pipelines still created later are logged.
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "client/camera/camera.hpp"
#include "client/base/env.hpp"
#include "client/match/warmup_stage.hpp"
#include "client/base/holds.hpp"
#include "client/base/options.hpp"
#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/scene.hpp"
#include "engine/ui/node.hpp"
#include "net/dial.hpp"

namespace brindlemar::client {

// While present the client does not dial a game server; the warm-up holds it together with Warmup.
using net::HoldDial;

// Pipeline counts the renderer writes after each frame and the match reads; relaxed, lock-free.
struct PipelineCounts {
  struct Counters {
    std::atomic<std::size_t> total{0};
    std::atomic<std::size_t> waiting{0};
  };
  std::shared_ptr<Counters> counters = std::make_shared<Counters>();
  std::size_t total() const { return counters->total.load(std::memory_order_relaxed); }
  std::size_t waiting() const { return counters->waiting.load(std::memory_order_relaxed); }
};

struct LoadingOverlay {};
struct LoadBarFill {};

namespace warmup {

inline constexpr std::uint32_t kQuietRuns = 8;
inline constexpr float kTimeoutSeconds = 20.0f;
inline constexpr std::size_t kDespawnBudget = 400;

// An Override knob: "1" on, "0" off, anything else the default — off for review and capture runs, on
// otherwise. Without Args (no real start-up) it is always on.
bool knob_on(const Args* args, core::Knob knob, const Env& env);
// Reads the start-up snapshot of the environment when there is one, else the process's.
bool knob_on(const Args* args, core::Knob knob, const Env* env);

// One run of the phase machine before Done: activity, transition and time-out. True when the phase
// changed.
struct PhaseInputs {
  std::size_t total = 0, waiting = 0;
  bool stage = false;
  std::size_t roots = 0, settled = 0;
  float now = 0.0f;
};
bool step_phase(Warmup& w, const PhaseInputs& in);

// The loading bar's fill in percent.
float progress(Warmup::Phase phase, std::size_t settled, std::size_t roots);

// How many of the stage's children (given their subtree sizes, in order) go this run.
std::size_t children_to_despawn(std::span<const std::size_t> sizes, std::size_t budget = kDespawnBudget);

// The fog that makes the renderer build the fogged variant of every pipeline.
engine::render::DistanceFog warmup_fog();

void begin(engine::ecs::Commands commands, engine::ecs::Res<engine::app::Time<engine::app::Real>> time,
           std::optional<engine::ecs::Res<Args>> args, std::optional<engine::ecs::Res<Env>> env);

struct RootRow {
  using Fields = engine::ecs::Fields<const engine::scene::SceneRoot&, engine::ecs::Has<WarmScene>>;
  const engine::scene::SceneRoot& root;
  bool warm;
};
void advance(engine::ecs::Commands commands, engine::ecs::Res<engine::app::Time<engine::app::Real>> time,
             engine::ecs::ResMut<Warmup> warmup, engine::ecs::Res<PipelineCounts> counts,
             engine::ecs::Res<engine::asset::AssetServer> server, engine::ecs::Query<RootRow> roots,
             engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<PlayerCamera>> cameras,
             engine::ecs::Query<engine::ui::Node&, engine::ecs::With<LoadBarFill>> bars,
             engine::ecs::Query<const engine::ecs::Children&> children);

void finish(engine::ecs::Commands commands, std::optional<engine::ecs::Res<Warmup>> warmup,
            engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<LoadingOverlay>> overlays);

void count_pipelines(engine::ecs::Res<engine::render::PipelineCacheStats> cache, engine::ecs::Res<PipelineCounts> counts);
void report_late(engine::ecs::Res<PipelineCounts> counts, std::optional<engine::ecs::Res<Warmup>> warmup,
                 engine::ecs::Local<std::uint64_t> last_seen);

}  // namespace warmup

struct WarmupPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
