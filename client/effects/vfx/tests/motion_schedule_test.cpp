// Where the beam, support, wall, bolt, fizzle, trail and debris systems stand in the plugin's schedules
// and which of them run only in the match.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "client/effects/vfx/tests/vfx_world.hpp"

namespace brindlemar::client::vfx {
namespace {

// The line of `system` in a schedule's description ("" when it is not there).
template <typename Schedule>
std::string described(engine::app::App& app, Schedule schedule, std::string_view system) {
  // Returns the whole line, not just a yes or no, so that callers can search it for a run
  // condition or a set name.
  std::istringstream lines(app.schedule(schedule).describe());
  const std::string name = "vfx::" + std::string(system);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(name);
    // The name must be followed by a space or the line's end; otherwise a system whose longer name
    // merely begins with this one would match.
    if (at != std::string::npos && (at + name.size() == line.size() || line[at + name.size()] == ' ')) return line;
  }
  return {};
}

std::size_t place(const std::vector<std::string>& order, std::string_view system) {
  for (std::size_t i = 0; i < order.size(); ++i)
    if (order[i].ends_with(std::string("::") + std::string(system))) return i;
  // A missing system gets the index past the end, which could still satisfy a "comes before"
  // check, so the failure is recorded here as well.
  ADD_FAILURE() << "no system " << system;
  return order.size();
}

TEST(VfxMotionSchedule, ParticleSpawnersFollowTheAdmissionAndTheSupportAnimationItsSpawner) {
  testing::VfxWorld world;
  const auto update = world.app.schedule(engine::app::Update).order();
  for (std::string_view spawner : {"emit_trails", "spawn_beam_vfx", "fizzle_expired_bolts"})
    EXPECT_LT(place(update, "reset_particle_admission"), place(update, spawner)) << spawner;
  EXPECT_LT(place(update, "spawn_support_models"), place(update, "animate_support_models"));
}

TEST(VfxMotionSchedule, OnlyTheFizzleWaitsForTheMatchAndTheDebrisMovesOnTheFixedStep) {
  testing::VfxWorld world;
  // A run condition shows up as " if " in the line. If the system were absent, the line would be
  // empty and this check would fail too.
  EXPECT_NE(described(world.app, engine::app::Update, "fizzle_expired_bolts").find(" if "), std::string::npos);
  for (std::string_view free : {"animate_support_models", "attach_wall_visual", "animate_bolts", "emit_trails",
                                "spawn_support_models", "spawn_pierce_hit_effects", "spawn_beam_vfx", "tick_beams"}) {
    const std::string line = described(world.app, engine::app::Update, free);
    // Needed before the next check, because an empty line contains no " if " and would pass for a
    // system that is not scheduled.
    EXPECT_FALSE(line.empty()) << free;
    EXPECT_EQ(line.find(" if "), std::string::npos) << line;
  }
  EXPECT_NE(described(world.app, engine::app::FixedUpdate, "tick_death_debris").find("Movement"), std::string::npos)
      << world.app.schedule(engine::app::FixedUpdate).describe();
}

}  // namespace
}  // namespace brindlemar::client::vfx
