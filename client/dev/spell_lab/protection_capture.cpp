// The protection review's captures: each stage's screenshot once the lab clock reaches its moment.
#include <spdlog/spdlog.h>

#include "client/dev/evidence/capture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/spell_lab/evidence_paths.hpp"
#include "client/dev/spell_lab/protection.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "engine/ecs/commands.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

// Walks a cursor, captures_requested, through the parallel tables of moments and stage names, so a
// stage is asked for once and in table order. auto_protection_cast advances the clock read here,
// and captures_saved compares the same cursor with the number of stages before it looks for the
// files.
void capture_protection_review(ecs::World& world) {
  auto& sequence = world.resource<ProtectionSequence>();
  if (!sequence.shot_dir) return;
  const float t = world.resource<LabClock>().elapsed;
  ecs::Commands commands(world, world.commands());
  // A loop rather than a single test: after a long frame several moments may have passed, and each
  // gets its request in the same call.
  while (sequence.captures_requested < kProtectionStages.size() &&
         t >= kProtectionMoments[sequence.captures_requested]) {
    const auto index = static_cast<unsigned>(sequence.captures_requested);
    const auto path = review::capture_path(*sequence.shot_dir, index, kProtectionStages[index]);
    spdlog::info("spell-lab: protection screenshot {} requested at{:.2f}s => {}", kProtectionStages[index], t,
                 path.string());
    review::request_capture(commands, path);
    ++sequence.captures_requested;
  }
  world.flush();
}

}  // namespace brindlemar::client::spell_lab
