#pragma once
// The line that says how the client was started, the renderer's light clustering, and the timed exit
// of bounded runs (BRINDLEMAR_EXIT_AFTER).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/base/options.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render/plugin.hpp"

namespace brindlemar::client {

// Seconds of real time after which the app ends itself.
struct AutoExitAfter {
  float seconds = 0.0f;
};

// The whole text as a 32-bit float (inf and nan included, no spaces); none otherwise.
std::optional<float> exit_after_from_text(std::optional<std::string_view> text);

// The one line of the start mode, in the order connect, solo, listen, else the local arena.
std::string start_mode_line(const Args& args);

// A run that ends on the timed exit and judges itself there (a developer run): asked once when the
// timer fires, it logs its own result and says whether the run passed.
using TimedExitVerdict = std::function<bool(const engine::ecs::World&)>;
// Resource: the run's verdicts, asked in the order they were added; with none the timed exit succeeds.
struct TimedExitVerdicts {
  std::vector<TimedExitVerdict> verdicts;
};
void add_timed_exit_verdict(engine::app::App& app, TimedExitVerdict verdict);

void announce_mode(engine::ecs::Res<Args> args);
void cpu_light_clustering(std::optional<engine::ecs::ResMut<engine::render::GlobalClusterSettings>> clusters);
// Exclusive, as each verdict reads what its run keeps.
void auto_exit(engine::ecs::World& world, engine::ecs::Local<bool> fired);

}  // namespace brindlemar::client
