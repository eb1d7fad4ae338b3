// The recast's per-frame drive: count the caster's real casts, collect its walls and move the phase.
#include <vector>

#include "client/dev/evidence/png_check.hpp"
#include "client/dev/spell_lab/named_capture.hpp"
#include "client/dev/spell_lab/named_wall_recast/sequence.hpp"
#include "engine/ecs/query.hpp"
#include "sim/combat_messages.hpp"
#include "sim/model/spell.hpp"

namespace brindlemar::client::spell_lab::named_wall_recast {

using namespace engine;

namespace {

// Moves a wall recast forward by one step per frame, using only what the world shows: cast
// messages, the walls that exist and the capture's saved pictures. The sequence is taken out of
// the world, advanced, its notes handed to the capture's events file, and then put back. A failure
// stops further steps but keeps the sequence, so its reason can still be reported.
struct WallRow {
  using Fields = ecs::Fields<ecs::Entity, const sim::ConjuredWall&>;
  ecs::Entity entity;
  const sim::ConjuredWall& wall;
};

// Both owner and slot must match, so another caster's walls or a different wall spell of this
// caster do not count.
std::vector<ecs::Entity> owned_walls(ecs::World& world, const Sequence& s) {
  std::vector<ecs::Entity> out;
  for (auto w : ecs::query<WallRow>(world))
    if (w.wall.owner == s.caster.to_bits() && w.wall.spell == s.wall_slot) out.push_back(w.entity);
  return out;
}

void read_casts(ecs::World& world, Sequence& s) {
  const auto* casts = world.messages<sim::SpellCast>();
  if (!casts) return;
  for (const sim::SpellCast& cast : casts->read(s.cast_cursor)) {
    if (cast.caster != s.caster) continue;
    if (cast.spell == s.wall_slot) {
      ++s.wall_casts;
      // Noted after the increment, so the record carries the new count.
      s.note(world, "actual-wall-SpellCast");
    } else if (cast.spell == s.dismiss_slot) {
      ++s.dismiss_casts;
      s.note(world, "actual-dismiss-SpellCast");
    }
  }
}

void advance(ecs::World& world, Sequence& s, bool cast_gate, bool bright_saved) {
  read_casts(world, s);
  // Checked in every phase, Complete included: a third wall cast after a finished recast still
  // fails it.
  if (s.wall_casts > 2 || s.dismiss_casts > 1) return s.fail("unexpected extra admitted wall/dismiss casts");
  const std::vector<ecs::Entity> walls = owned_walls(world, s);
  switch (s.phase) {
    case Phase::First:
      select_and_request(world, s, s.wall_slot, cast_gate);
      // This holds on each frame until the bright picture is saved, so a first wall that expires
      // early fails the run here.
      if (s.wall_casts == 1) {
        if (walls.size() != 1) return s.fail("first actual cast needs exactly one owned wall");
        s.first_wall = walls.front();
      }
      if (bright_saved) {
        s.phase = Phase::SelectDismiss;
        // Clearing the flag lets the next phase ask for its own cast; otherwise select_and_request
        // would return early.
        s.fire_requested = false;
        s.note(world, "bright-saved-select-dismiss");
      }
      break;
    case Phase::SelectDismiss:
      // Removing the wall does not wait for the capture's gate.
      select_and_request(world, s, s.dismiss_slot, true);
      if (s.fire_requested) s.phase = Phase::WaitDismiss;
      break;
    case Phase::WaitDismiss:
      // The cast message may come before the wall is gone, so this phase waits for both.
      if (s.dismiss_casts == 1 && walls.empty() && s.first_wall && !world.has<sim::ConjuredWall>(*s.first_wall)) {
        s.phase = Phase::SelectWall;
        s.fire_requested = false;
        s.removed_after_dismiss = true;
        s.note(world, "first-owned-wall-gone-after-real-dismiss");
      }
      break;
    case Phase::SelectWall:
      if (!walls.empty()) return s.fail("wall unexpectedly exists before recast");
      select_and_request(world, s, s.wall_slot, cast_gate);
      // Leaving at once matters: the empty-wall check above would otherwise fail on the new wall.
      if (s.fire_requested) s.phase = Phase::WaitSecond;
      break;
    case Phase::WaitSecond:
      if (s.wall_casts == 2) {
        // The new wall must be a different entity, which rules out counting the first one twice.
        if (walls.size() != 1 || (s.first_wall && walls.front() == *s.first_wall))
          return s.fail("recast must create exactly one new owned wall");
        s.second_wall = walls.front();
        s.phase = Phase::Complete;
        s.note(world, "second-owned-wall-created");
      }
      break;
    case Phase::Complete:
      break;
  }
}

}  // namespace

void drive(ecs::World& world) {
  auto taken = world.remove_resource<Sequence>();
  if (!taken) return;
  Sequence& s = *taken;
  auto* capture = world.resource_ptr<NamedSpellCapture>();
  if (!capture) {
    s.fail("named capture context lost");
    world.insert_resource(std::move(s));
    return;
  }
  const bool cast_gate = capture->cast_gate;
  // The counters are tested first, so the picture file is not examined before its request and
  // callback have happened.
  const bool bright_saved =
      capture->requests >= 2 && capture->saved_callbacks >= 2 && review::complete_png(capture->capture_file(1));
  if (!s.failure) advance(world, s, cast_gate, bright_saved);
  // Looked up again because advance had the whole world to change, and the earlier pointer might
  // no longer hold.
  if ((capture = world.resource_ptr<NamedSpellCapture>())) {
    for (const auto& note : s.notes) capture->record(note);
    s.notes.clear();
  }
  world.insert_resource(std::move(s));
}

}  // namespace brindlemar::client::spell_lab::named_wall_recast
