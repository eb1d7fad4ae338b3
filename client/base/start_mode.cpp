/*
 * Words the start-up line, switches the renderer's light clustering off the GPU, and ends bounded
 * runs. Runs that judge themselves add a verdict to a shared resource beforehand; when real time
 * reaches the limit, the exit system asks them and turns the answers into the app's exit status.
 */
#include "client/base/start_mode.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/knobs.hpp"
#include "core/text_num.hpp"

namespace brindlemar::client {

using namespace engine;

std::optional<float> exit_after_from_text(std::optional<std::string_view> text) {
  // Absent text and text the number parser refuses both give none.
  const auto secs = text ? core::knob_real(core::Knob::ExitAfter, *text) : std::nullopt;
  return secs ? std::optional(static_cast<float>(*secs)) : std::nullopt;
}

std::string start_mode_line(const Args& args) {
  if (args.connect) return fmt::format("connect mode: dialing '{}' (see net)", *args.connect);
  if (args.solo) return "solo mode: alone on the chosen map — no bots, no server (see solo)";
  if (args.listen) return "listen mode: hosting in-process — dropping into the arena";
  return "no mode flag given; running the local arena (use --listen)";
}

void add_timed_exit_verdict(app::App& app, TimedExitVerdict verdict) {
  // The resource has to exist before it is looked up on the next line.
  app.init_resource<TimedExitVerdicts>();
  app.world().resource<TimedExitVerdicts>().verdicts.push_back(std::move(verdict));
}

void announce_mode(ecs::Res<Args> args) { spdlog::info("{}", start_mode_line(*args)); }

void cpu_light_clustering(std::optional<ecs::ResMut<render::GlobalClusterSettings>> clusters) {
  // Does nothing when the settings resource is absent, as the parameter is optional.
  if (clusters) (*clusters)->gpu_clustering = false;
}

void auto_exit(ecs::World& world, ecs::Local<bool> fired) {
  // The flag outlives each run of the system, so if more frames follow the exit message, the
  // verdicts are not asked and the message is not sent again.
  if (*fired) return;
  const ecs::World& w = world;
  // A nan limit fails this test, so it exits at once.
  if (w.resource<app::Time<app::Real>>().elapsed_secs_f64() < static_cast<double>(w.resource<AutoExitAfter>().seconds))
    return;
  *fired = true;
  // Every verdict is asked, so each run logs its result whatever the others said.
  bool success = true;
  if (const auto* verdicts = w.resource_ptr<TimedExitVerdicts>())
    for (const TimedExitVerdict& verdict : verdicts->verdicts) success = verdict(w) && success;
  spdlog::info("auto-exit: sending AppExit (success={})", success);
  world.write_message(success ? app::AppExit::success() : app::AppExit::error(1));
}

}  // namespace brindlemar::client
