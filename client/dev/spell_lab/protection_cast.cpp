// The protection review's caster: one stage every 4 s, its real cast at the stage time, and the
// verdict with the exit.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "client/base/app_state.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/evidence/png_check.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/dev/spell_lab/evidence_paths.hpp"
#include "client/dev/spell_lab/hold.hpp"
#include "client/dev/spell_lab/protection.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/base/log.hpp"
#include "engine/ecs/query.hpp"
#include "sim/components.hpp"
#include "sim/model/spell.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

// Runs the review by the lab clock: auto_protection_cast advances it, selects the slot of the
// current stage, raises fire once per stage and from 24 s on decides the exit code. The facts it
// judges by come from the other systems: log_protection_review sets applied, death_cleared and
// revived_clear, and capture_protection_review counts the requested captures. captures_saved is
// asked only once those flags all hold.
struct ProtectionCaster {
  using Fields = ecs::Fields<const sim::SpellBook&, sim::CastIntent&>;
  const sim::SpellBook& book;
  ecs::Mut<sim::CastIntent> intent;
};

// Without a directory there is nothing to wait for, so the answer is true. Otherwise all stages
// must have been requested and each file must pass complete_png; one failure means not yet.
bool captures_saved(const ProtectionSequence& p) {
  if (!p.shot_dir) return true;
  if (p.captures_requested != kProtectionStages.size()) return false;
  for (const std::string& file : capture_files(kProtectionStages))
    if (!review::complete_png(*p.shot_dir / file)) return false;
  return true;
}

}  // namespace

void auto_protection_cast(ecs::World& world) {
  auto* sequence = world.resource_ptr<ProtectionSequence>();
  if (!sequence || !world.resource<SpellLabConfig>().protection || match_held(world)) return;
  auto caster = ecs::query<ProtectionCaster, ecs::With<LocalPlayer>>(world).single();
  if (!caster) return;
  auto& clock = world.resource<LabClock>();
  // The returns above come first, so this step is skipped while the match is held or no single
  // local player is found, and the whole timetable shifts with it.
  clock.elapsed += world.resource<app::Time<>>().delta_secs();
  const float t = clock.elapsed;
  // Four seconds a stage: t = 6.3 gives floor(1.575) = 1, resist_cold. From 16 s on the min holds
  // the last stage, which keeps the index inside slots.
  const auto stage = std::min<std::size_t>(static_cast<std::size_t>(std::floor(t * 0.25f)), 3);
  const std::size_t f = sequence->slots[stage];
  if (f >= caster->book.spells.size()) {
    ENGINE_ERROR("spell-lab: protection review slot{} is unavailable; stopping", f);
    world.write_message(app::AppExit::error(1));
    return;
  }
  // slot starts at 0, a real slot, so slot_set is what tells "nothing chosen yet" apart and gets
  // the first selection logged.
  if (!clock.slot_set || clock.slot != f) {
    clock.slot_set = true;
    clock.slot = f;
    spdlog::info("spell-lab: protection select {} slot{} at{:.2f}s", kProtectionStageNames[stage], f + 1, t);
  }
  auto& selected = world.resource<SelectedSpell>();
  if (selected.value != f) selected.value = f;
  // The first frame at or past the cast time fires, and requested blocks the later ones. Stage 0
  // can still fire until 4 s, when the next stage takes over; the last one until the lethal moment
  // at 19 s.
  if (t >= kProtectionCastTimes[stage] && t < kProtectionLethalAt && !sequence->requested[stage]) {
    sequence->requested[stage] = true;
    caster->intent->fire = true;
    spdlog::info("spell-lab: protection request {} at{:.2f}s via regular CastIntent", kProtectionStageNames[stage], t);
  }

  if (sequence->finished || t < kProtectionVerdictAt) return;
  // Missing evidence is not waited for: passed stays false and the run fails at the first check
  // from 24 s on.
  const bool evidence = std::all_of(sequence->applied.begin(), sequence->applied.end(), [](bool b) { return b; }) &&
                        sequence->death_cleared && sequence->revived_clear;
  bool passed = false;
  if (evidence) {
    passed = captures_saved(*sequence);
    // Screenshots are written asynchronously: the last ones get until 25 s.
    if (!passed && t < kProtectionLastChance) return;
  }
  // Set along with the exit message, so later frames return above and the verdict is logged and
  // sent once.
  sequence->finished = true;
  const auto exit = review::exit_for(passed);
  const auto& a = sequence->applied;
  spdlog::info(
      "spell-lab: protection review exit at {:.2f}s: {}; actual applied=[{}, {}, {}, {}], death_cleared={}, "
      "revived_clear={}, screenshots_requested={}/{}",
      t, passed ? "Success" : "Error(1)", a[0], a[1], a[2], a[3], sequence->death_cleared, sequence->revived_clear,
      sequence->captures_requested, kProtectionStages.size());
  world.write_message(exit);
}

}  // namespace brindlemar::client::spell_lab
