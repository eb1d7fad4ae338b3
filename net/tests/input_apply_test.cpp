// The network input turned into the rules' intents at the start of each fixed step, and the send
// sets paced by the ticks that ran.
#include <gtest/gtest.h>

#include <vector>

#include "engine/netcode/sets.hpp"
#include "engine/netcode/timeline.hpp"
#include "net/input_apply.hpp"
#include "net/tick_paced_send.hpp"
#include "sim/sets.hpp"

using namespace brindlemar;
using namespace brindlemar::net;
using engine::app::App;
using engine::ecs::Entity;
using engine::netcode::InputState;
using engine::netcode::Predicted;

namespace {

// What the first simulation set sees of one entity, step by step.
struct Seen {
  Entity watched;
  std::vector<sim::MoveIntent> moves;
  int changed = 0;  // steps in which its MoveIntent counted as changed
};

// The Changed filter yields an entity only if its MoveIntent was written since this system last
// ran, so a step without a write adds nothing to Seen.
void watch(engine::ecs::ResMut<Seen> seen,
           engine::ecs::Query<Entity, const sim::MoveIntent&, engine::ecs::Changed<sim::MoveIntent>> changed) {
  for (auto [e, move] : changed) {
    if (e != seen->watched) continue;
    seen->moves.push_back(move);
    ++seen->changed;
  }
}

// Runs the input plugin in a small app with three players: one plain, one predicted, and one
// without bias and cast intents.
class InputApply : public ::testing::Test {
 protected:
  InputApply() {
    app.add_plugins(NetInputApplyPlugin{});
    // Each update moves the clock by exactly one fixed step, so after the first frame one update
    // is one step and the tests can count steps by counting updates.
    app.insert_resource(engine::app::TimeUpdateStrategy::manual(engine::app::kFixedStepNs));
    // Placed in a simulation set, so it records what the rules would see; had the input been
    // applied after this set, it would record the old intent.
    app.add_systems(engine::app::FixedUpdate, engine::app::system(watch).in_set(sim::SimSet::Ai));
    auto& w = app.world();
    remote = w.spawn(InputState<PlayerInput>{}, sim::MoveIntent{}, sim::BiasIntent{}, sim::CastIntent{});
    // Starts with its bias request set, so that an input without a request would show if it were
    // wrongly copied over.
    predicted = w.spawn(InputState<PlayerInput>{}, sim::MoveIntent{}, sim::BiasIntent{true}, sim::CastIntent{}, Predicted{});
    without_bias = w.spawn(InputState<PlayerInput>{}, sim::MoveIntent{});
    app.insert_resource(Seen{remote});
    app.update();  // the first frame has no delta, so no step
  }

  // The input stays on the entity after the step, and later updates apply it again until it is
  // replaced.
  void step(Entity e, const PlayerInput& input) {
    app.world().get_mut<InputState<PlayerInput>>(e)->value = input;
    app.update();
  }
  template <class C>
  const C& get(Entity e) {
    return *app.world().get<C>(e);
  }

  App app;
  Entity remote, predicted, without_bias;
};

PlayerInput moving(bool fire, bool bias, std::uint8_t spell) {
  PlayerInput in;
  in.wish_dir = {1.0f, 0.0f, -2.0f};
  in.aim = {0.0f, 0.5f, 1.0f};
  in.yaw = 1.5f;
  in.pitch = -0.5f;
  in.run = true;
  in.fire = fire;
  in.bias = bias;
  in.spell = spell;
  return in;
}

// What moving must turn into: the direction is passed on at its own length, not normalized, and
// the aim is missing because it goes to the CastIntent.
const sim::MoveIntent kMoving{{1.0f, 0.0f, -2.0f}, 1.5f, -0.5f, false, true, false};

}  // namespace

TEST_F(InputApply, MovementOfEveryPlayerIsWrittenBeforeTheRulesRun) {
  for (Entity e : {remote, predicted, without_bias}) app.world().get_mut<InputState<PlayerInput>>(e)->value = moving(false, false, 0);
  app.update();
  for (Entity e : {remote, predicted, without_bias}) EXPECT_EQ(get<sim::MoveIntent>(e), kMoving);
  // Exactly one entry also confirms that the fixture's first frame ran no step.
  ASSERT_EQ(app.world().resource<Seen>().moves.size(), 1u);
  EXPECT_EQ(app.world().resource<Seen>().moves[0], kMoving);

  // The same input again still counts as a change.
  app.update();
  // Change is counted by the write and not by comparing values. Skipping the write when the intent
  // is equal would leave this at 1.
  EXPECT_EQ(app.world().resource<Seen>().changed, 2);
}

TEST_F(InputApply, CaptureRequestsFollowTheInputOnlyWhereNotPredicted) {
  step(remote, moving(false, true, 0));
  EXPECT_TRUE(get<sim::BiasIntent>(remote).request);
  step(remote, moving(false, false, 0));
  EXPECT_FALSE(get<sim::BiasIntent>(remote).request);  // back to false with the input

  // The predicted player is tried both ways, a set request under an input without one and then the
  // reverse, so that a copy in either direction would fail.
  step(predicted, moving(false, false, 0));
  EXPECT_TRUE(get<sim::BiasIntent>(predicted).request);
  app.world().get_mut<sim::BiasIntent>(predicted)->request = false;
  step(predicted, moving(false, true, 0));
  EXPECT_FALSE(get<sim::BiasIntent>(predicted).request);
}

// A press latches fire until the casting rule clears it, so letting go of the button before that
// does not lose the cast. The aim and the spell keep following the latest input meanwhile: after
// the second step the spell is 4 and fire is still set.
TEST_F(InputApply, CastRequestsStayUntilTakenAndLeavePredictedPlayersAlone) {
  step(remote, moving(true, false, 255));
  EXPECT_EQ(get<sim::CastIntent>(remote), (sim::CastIntent{{0.0f, 0.5f, 1.0f}, 255, true}));
  step(remote, moving(false, false, 4));
  EXPECT_EQ(get<sim::CastIntent>(remote), (sim::CastIntent{{0.0f, 0.5f, 1.0f}, 4, true}));  // still pending

  app.world().get_mut<sim::CastIntent>(remote)->fire = false;  // the casting rule took it
  step(remote, moving(false, false, 4));
  // Once taken, the request must not come back by itself; this input has fire off, so nothing sets
  // it again.
  EXPECT_FALSE(get<sim::CastIntent>(remote).fire);

  step(predicted, moving(true, false, 7));
  EXPECT_EQ(get<sim::CastIntent>(predicted), sim::CastIntent{});
}

namespace {

struct SetRuns {
  int prepare = 0, build = 0, pings = 0;
};

}  // namespace

// One system in each of the three sets counts its runs, while the test moves the timeline's tick
// by hand in place of a running fixed schedule.
TEST(TickPacedSend, SendSetsRunOnlyInFramesInWhichATickRan) {
  using engine::netcode::NetSet;
  App app;
  app.init_resource<engine::netcode::LocalTimeline>();
  app.init_resource<SetRuns>();
  app.add_plugins(TickPacedSendPlugin{});
  using engine::app::system;
  app.add_systems(engine::app::PostUpdate,
                  system([](engine::ecs::ResMut<SetRuns> r) { ++r->prepare; }).in_set(NetSet::PrepareInput));
  app.add_systems(engine::app::PostUpdate,
                  system([](engine::ecs::ResMut<SetRuns> r) { ++r->build; }).in_set(NetSet::BuildPackets));
  app.add_systems(engine::app::PostUpdate,
                  system([](engine::ecs::ResMut<SetRuns> r) { ++r->pings; }).in_set(NetSet::SendPings));

  // Ticks seen by successive frames; the first frame always sends.
  const std::uint32_t ticks[] = {0, 0, 1, 1, 1, 5, 6, 6};
  const int runs_after[] = {1, 1, 2, 2, 2, 3, 4, 4};
  for (std::size_t i = 0; i < std::size(ticks); ++i) {
    // Set before the update, because the counted sets run in PostUpdate of that same frame.
    app.world().resource<engine::netcode::LocalTimeline>().tick = ticks[i];
    app.update();
    const SetRuns& r = app.world().resource<SetRuns>();
    EXPECT_EQ(r.prepare, runs_after[i]) << "frame " << i;
    EXPECT_EQ(r.build, runs_after[i]) << "frame " << i;
    EXPECT_EQ(r.pings, runs_after[i]) << "frame " << i;
  }
}
