/*
 * Reports how the client was started and ends a bounded run on real time. auto_exit hands the
 * review results, where those resources exist, to timed_exit_success, and that verdict alone picks
 * the success or the error exit; the records logged beside it do not alter the outcome.
 */
#include "client/app/start_mode.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/text_num.hpp"

namespace brindlemar::client {

using namespace engine;

std::optional<float> exit_after_from_text(std::optional<std::string_view> text) {
  return text ? core::parse_f32(*text) : std::nullopt;
}

std::string start_mode_line(const Args& args) {
  if (args.connect) return fmt::format("connect mode: dialing '{}' (see net)", *args.connect);
  if (args.solo) return "solo mode: alone on the chosen map — no bots, no server (see solo)";
  if (args.listen) return "listen mode: hosting in-process — dropping into the arena";
  return "no mode flag given; running the local arena (use --listen)";
}

// Passes when neither review exists. The pool counts only when required_full is set: an incomplete
// one without it does not fail the run.
bool timed_exit_success(const PoolReviewResult* pool, const GhostReviewResult* ghost) {
  if (pool && pool->required_full && !(pool->complete && !pool->failure)) return false;
  return !ghost || (ghost->complete && !ghost->failure);
}

void announce_mode(ecs::Res<Args> args) { spdlog::info("{}", start_mode_line(*args)); }

void cpu_light_clustering(std::optional<ecs::ResMut<render::GlobalClusterSettings>> clusters) {
  if (clusters) (*clusters)->gpu_clustering = false;
}

void auto_exit(ecs::Res<app::Time<app::Real>> real, ecs::Res<AutoExitAfter> after,
               std::optional<ecs::Res<PoolReviewResult>> pool, std::optional<ecs::Res<GhostReviewResult>> ghost,
               ecs::Local<bool> fired, ecs::MessageWriter<app::AppExit> exit) {
  // Elapsed time stays past the limit on later frames, so this flag keeps the records and the exit
  // message to one.
  if (*fired) return;
  // A nan limit fails this test, so it exits at once.
  if (real->elapsed_secs_f64() < static_cast<double>(after->seconds)) return;
  *fired = true;
  // The first star opens the optional, the second the resource handle.
  const bool success = timed_exit_success(pool ? &**pool : nullptr, ghost ? &**ghost : nullptr);
  if (pool) spdlog::info("pool-review-result: {}", core::json::write((*pool)->record("timed-exit")));
  if (ghost) spdlog::info("ghost-review-result: {}", core::json::write((*ghost)->record("timed-exit")));
  spdlog::info("auto-exit: sending AppExit (success={})", success);
  exit.write(success ? app::AppExit::success() : app::AppExit::error(1));
}

}  // namespace brindlemar::client
