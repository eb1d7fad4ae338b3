#pragma once
// The line that says how the client was started, the renderer's light clustering, and the timed exit
// of bounded runs (BRINDLEMAR_EXIT_AFTER).
#include <optional>
#include <string>
#include <string_view>

#include "client/base/options.hpp"
#include "client/dev/evidence/review_results.hpp"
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

// A review that needs a full pool must have seen it captured cleanly; a ghost review, when there is
// one, must have completed without failure.
bool timed_exit_success(const PoolReviewResult* pool, const GhostReviewResult* ghost);

void announce_mode(engine::ecs::Res<Args> args);
void cpu_light_clustering(std::optional<engine::ecs::ResMut<engine::render::GlobalClusterSettings>> clusters);
void auto_exit(engine::ecs::Res<engine::app::Time<engine::app::Real>> real, engine::ecs::Res<AutoExitAfter> after,
               std::optional<engine::ecs::Res<PoolReviewResult>> pool,
               std::optional<engine::ecs::Res<GhostReviewResult>> ghost, engine::ecs::Local<bool> fired,
               engine::ecs::MessageWriter<engine::app::AppExit> exit);

}  // namespace brindlemar::client
