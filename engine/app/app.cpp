#include "engine/app/app.hpp"

#include <algorithm>
#include <chrono>

#include "engine/app/one_shot.hpp"
#include "engine/base/log.hpp"

namespace engine::app {
namespace {

std::uint64_t monotonic_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void copy_clock(ecs::World& world, const TimeBase& from) {
  auto& generic = world.resource<Time<>>();
  generic.delta_ns = from.delta_ns;
  generic.elapsed_ns = from.elapsed_ns;
}

}  // namespace

bool run_system(ecs::World& world, SystemId id) {
  auto* registry = world.resource_ptr<OneShotSystems>();
  if (!registry || id >= registry->systems.size()) {
    ENGINE_WARN("app: one-shot system {} is not registered", id);
    return false;
  }
  // The registry may grow while the system runs; hold the system, not a reference into the vector.
  ecs::System* sys = registry->systems[id].get();
  return ecs::run_system_once(world, *sys);
}

App::App() : world_(std::make_unique<ecs::World>()) {
  world_->insert_resource(Schedules{});
  world_->insert_resource(Time<Real>{});
  world_->insert_resource(Time<Virtual>{});
  world_->insert_resource(Time<Fixed>{});
  world_->insert_resource(Time<>{});
  world_->insert_resource(FrameCount{});
  world_->insert_resource(TimeUpdateStrategy::automatic());
  world_->register_message<AppExit>();
  for (const auto& label :
       {to_schedule(PreStartup), to_schedule(Startup), to_schedule(PostStartup), to_schedule(First),
        to_schedule(PreUpdate), to_schedule(StateTransition), to_schedule(FixedFirst), to_schedule(FixedPreUpdate),
        to_schedule(FixedUpdate), to_schedule(FixedPostUpdate), to_schedule(FixedLast), to_schedule(Update),
        to_schedule(PostUpdate), to_schedule(Last)}) {
    schedule_entry(label);
  }
}

App::~App() {
  // Observers and commands may refer to resources; drop the world before anything else.
  world_.reset();
}

bool App::register_plugin(const std::string& name, bool unique) {
  const bool present = std::find(plugins_.begin(), plugins_.end(), name) != plugins_.end();
  if (present && unique) {
    spdlog::debug("app: plugin {} already added; skipped", name);
    return false;
  }
  if (!present) plugins_.push_back(name);
  return true;
}

bool App::is_plugin_added(std::string_view name) const {
  return std::find(plugins_.begin(), plugins_.end(), name) != plugins_.end();
}

App& App::add_group(PluginGroupBuilder builder) {
  for (auto& entry : builder.entries_)
    if (entry.enabled) entry.add(*this);
  return *this;
}

Schedule& App::schedule_entry(const ScheduleLabel& label) {
  return world_->resource<Schedules>().entry(label);
}

void App::run_startup() {
  started_ = true;
  run_schedule(*world_, to_schedule(StateTransition));
  run_schedule(*world_, to_schedule(PreStartup));
  run_schedule(*world_, to_schedule(Startup));
  run_schedule(*world_, to_schedule(PostStartup));
}

void App::advance_time() {
  auto& w = *world_;
  const auto strategy = w.resource<TimeUpdateStrategy>();
  auto& real = w.resource<Time<Real>>();
  std::uint64_t now = 0;
  if (strategy.mode == TimeUpdateStrategy::Mode::Automatic) {
    now = monotonic_ns();
  } else {
    now = (real.started ? real.last_update_ns : 0) + strategy.manual_ns;
  }
  if (!real.started) {
    // The first frame has no delta.
    real.started = true;
    real.first_update_ns = now;
    real.last_update_ns = now;
    real.delta_ns = 0;
  } else {
    real.advance_by(now >= real.last_update_ns ? now - real.last_update_ns : 0);
    real.last_update_ns = now;
  }
  auto& virt = w.resource<Time<Virtual>>();
  std::uint64_t d = 0;
  if (!virt.paused && virt.capture) {
    const auto& fixed = w.resource<Time<Fixed>>();
    d = virt.next_capture_delta(fixed.timestep_ns, fixed.overstep_ns);
  } else if (!virt.paused) {
    const std::uint64_t capped = std::min(real.delta_ns, virt.max_delta_ns);
    d = virt.relative_speed == 1.0
            ? capped
            : static_cast<std::uint64_t>(static_cast<double>(capped) * std::max(virt.relative_speed, 0.0));
  }
  virt.advance_by(d);
  copy_clock(w, virt);
}

void App::run_fixed_loop() {
  auto& w = *world_;
  const std::uint64_t virtual_delta = w.resource<Time<Virtual>>().delta_ns;
  w.resource<Time<Fixed>>().accumulate(virtual_delta);
  std::uint32_t steps = 0;
  for (;;) {
    auto& fixed = w.resource<Time<Fixed>>();
    if (fixed.overstep_ns < fixed.timestep_ns) break;
    if (steps == fixed.max_steps_per_frame) {
      const std::uint64_t dropped = fixed.overstep_ns - fixed.overstep_ns % fixed.timestep_ns;
      fixed.overstep_ns %= fixed.timestep_ns;
      static bool warned = false;
      if (!warned) {
        warned = true;
        ENGINE_WARN("app: the fixed step fell behind; dropped {:.3f} s of simulation time",
                    static_cast<double>(dropped) * 1e-9);
      }
      break;
    }
    fixed.expend();
    copy_clock(w, fixed);
    run_schedule(w, to_schedule(FixedFirst));
    run_schedule(w, to_schedule(FixedPreUpdate));
    run_schedule(w, to_schedule(FixedUpdate));
    run_schedule(w, to_schedule(FixedPostUpdate));
    run_schedule(w, to_schedule(FixedLast));
    fixed_ran_since_message_update_ = true;
    ++steps;
  }
  copy_clock(w, w.resource<Time<Virtual>>());
}

void App::update() {
  auto& w = *world_;
  if (!started_) run_startup();
  advance_time();
  // Messages age only when the fixed loop has had a chance to read them.
  if (fixed_ran_since_message_update_) {
    w.update_messages();
    fixed_ran_since_message_update_ = false;
  }
  run_schedule(w, to_schedule(First));
  run_schedule(w, to_schedule(PreUpdate));
  run_schedule(w, to_schedule(StateTransition));
  run_fixed_loop();
  run_schedule(w, to_schedule(Update));
  run_schedule(w, to_schedule(PostUpdate));
  run_schedule(w, to_schedule(Last));
  ++w.resource<FrameCount>().value;
  w.flush();
  w.sort_storages();
  if (!exit_) {
    for (const AppExit& e : w.messages<AppExit>()->read(exit_cursor_)) {
      exit_ = e;
      break;
    }
  } else {
    w.messages<AppExit>()->mark_read(exit_cursor_);
  }
}

AppExit App::run() {
  while (!exit_) update();
  return *exit_;
}

}  // namespace engine::app
