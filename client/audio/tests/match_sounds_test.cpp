// Deaths, respawns, capture rolls, a Nexus falling, the match end, the ambient loop and the ducking.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "client/audio/match_sounds.hpp"
#include "client/audio/tests/audio_world.hpp"

namespace brindlemar::client {
namespace {

using namespace audio_fixture;
using engine::Vec3;
using ::testing::ElementsAre;
using ::testing::IsEmpty;


TEST(DeathSounds, EachDeathScreamsAndEachRespawnChimes) {
  AudioWorld world;
  // The second round fails if a death or a respawn is sounded only the first time it happens to a
  // player.
  for (int round = 0; round < 2; ++round) {
    world.w().insert(world.local, sim::Respawning{3.0f});
    EXPECT_THAT(world.step(), ElementsAre(Sound("male_death1", 1.0f))) << round;
    EXPECT_THAT(world.step(), IsEmpty());
    world.w().remove<sim::Respawning>(world.local);
    EXPECT_THAT(world.step(), ElementsAre(Sound("livegiving_success", 0.8f))) << round;
  }
}

TEST(DeathSounds, RemoteScreamsByGroundDistanceOnlyAfterBeingSeenAlive) {
  AudioWorld world;
  struct Case {
    float x;
    std::optional<float> volume;
  };
  // The volumes fit 1.5 * (1 - d / 64), capped at 1: 20 units give 1.03, so 1; 50 give 1.5 *
  // 0.21875 = 0.328125; 64 give 0, and no sound is started.
  for (const Case& c : {Case{20.0f, 1.0f}, Case{50.0f, 0.328125f}, Case{64.0f, std::nullopt}}) {
    // Every remote player stands 40 units up. At x = 20 the straight distance would be about 44.7,
    // yet the scream is at full volume, so height is left out.
    const auto remote = world.w().spawn(sim::Player{}, sim::ClassKind::Wizard, sim::Health{10.0f, 10.0f},
                                        engine::scene::Transform::from_xyz(c.x, 40.0f, 0.0f));
    // This frame sees the player alive. Without it the drop to 0 health would look like joining
    // dead and stay silent.
    world.step();
    world.w().get_mut<sim::Health>(remote)->current = 0.0f;
    const auto heard = world.step();
    if (c.volume) EXPECT_THAT(heard, ElementsAre(Sound("male_death1", *c.volume))) << c.x;
    else EXPECT_THAT(heard, IsEmpty()) << c.x;
    world.w().despawn(remote);
  }
  world.w().spawn(sim::Player{}, sim::Health{0.0f, 10.0f}, engine::scene::Transform{});
  EXPECT_THAT(world.step(), IsEmpty()) << "joined already dead";
}

TEST(ObjectiveSounds, CaptureRollsAndAFallingNexus) {
  AudioWorld world;
  world.send(sim::BiasOutcome{.actor = world.local, .amount = 5, .success = true});
  world.send(sim::BiasOutcome{.actor = world.local, .amount = 0, .success = true});
  world.send(sim::PoolBiasOutcome{.actor = world.local, .success = false});
  world.send(sim::PoolBiasOutcome{.actor = world.enemy, .amount = 9, .success = true});
  // Four outcomes give two sounds: a success that moved nothing is silent, and so is the enemy's,
  // however large its amount.
  EXPECT_THAT(world.step(), ElementsAre(Sound("prayer", 0.9f), Sound("no_cast", 0.7f)));

  const auto node = world.w().spawn(sim::BiasNode{.team = sim::Team::Blue, .bias = 30});
  std::vector<std::size_t> destroyed;
  // The counts follow the step down to 0: 30 is quiet, 0 sounds, 20 is quiet but arms the node
  // again, and the next 0 sounds.
  for (std::uint8_t bias : {30, 0, 20, 0}) {
    world.w().get_mut<sim::BiasNode>(node)->bias = bias;
    destroyed.push_back(world.step().size());
  }
  EXPECT_EQ(destroyed, (std::vector<std::size_t>{0, 1, 0, 1}));
  // A node that starts at 0 has made no such step, so nothing is heard.
  world.w().spawn(sim::BiasNode{.team = sim::Team::Yellow, .bias = 0});
  EXPECT_THAT(world.step(), IsEmpty()) << "first seen destroyed";
}

TEST(MatchEndSounds, OncePerEnd) {
  AudioWorld world;
  auto set_phase = [&](sim::MatchPhase phase) { world.w().resource_mut<sim::MatchState>()->phase = phase; };
  // Without a winner the defeat clip plays at 0.6. The local player is Red, so below a Red win
  // plays victory and a Blue win defeat, both at 1.
  set_phase(sim::MatchPhase::Ended{});
  EXPECT_THAT(world.step(), ElementsAre(Sound("defeat", 0.6f)));
  EXPECT_THAT(world.step(), IsEmpty());
  set_phase(sim::MatchPhase::Running{});
  // A frame in the running phase has to pass between two ends, or the second would count as the
  // one already heard.
  world.step();
  set_phase(sim::MatchPhase::Ended{sim::Team::Red});
  EXPECT_THAT(world.step(), ElementsAre(Sound("victory", 1.0f)));
  set_phase(sim::MatchPhase::Running{});
  world.step();
  set_phase(sim::MatchPhase::Ended{sim::Team::Blue});
  EXPECT_THAT(world.step(), ElementsAre(Sound("defeat", 1.0f)));
}

TEST(AmbientLoop, LivesWithTheMatch) {
  AudioWorld world;
  // Counted by marker, so entering the match again has to give exactly one loop and not a second
  // beside an old one.
  auto loops = [&] { return engine::ecs::query<engine::ecs::Entity, engine::ecs::With<audio::AmbientLoop>>(world.w()).count(); };
  EXPECT_EQ(loops(), 1u);
  world.leave_game();
  EXPECT_EQ(loops(), 0u);
  world.enter_game();
  EXPECT_EQ(loops(), 1u);
}

// Every sink carries the global volume once; the death view silences, then lowers, everything but the
// local scream.
TEST(Ducking, DeathViewPhasesScaleEverySinkButTheScream) {
  AudioWorld world;
  const auto& assets = world.w().resource<audio::AudioAssets>();
  // Both players loop because step() despawns the one-shots it finds, and their sinks are needed
  // through the whole test.
  const auto music = world.w().spawn(engine::audio::AudioPlayer{*assets.get("lobby_music")}, audio::looping(0.5f));
  const auto scream = world.w().spawn(audio::DeathScream{}, engine::audio::AudioPlayer{*assets.get("male_death1")},
                                      audio::looping(1.0f));
  // Valid only once a frame has given the player its sink, hence the step before the first use.
  auto gain = [&](engine::ecs::Entity e) { return world.w().get<engine::audio::AudioSink>(e)->volume().to_linear(); };
  world.step();
  EXPECT_FLOAT_EQ(gain(music), 0.7f * 0.5f);
  EXPECT_FLOAT_EQ(gain(scream), 0.7f);
  // Each factor applies to the undimmed volume, not to the last result: after the 0 of stage 1,
  // stage 2 gives 0.056 * 0.35 = 0.0196, and stage 0 brings back 0.35.
  for (auto [phase, factor] : {std::pair{1, 0.0f}, std::pair{2, 0.056f}, std::pair{0, 1.0f}}) {
    world.w().insert_resource(DeathView{.stage = static_cast<DeathStage>(phase)});
    world.step();
    EXPECT_FLOAT_EQ(gain(music), factor * 0.7f * 0.5f) << phase;
    EXPECT_FLOAT_EQ(gain(scream), 0.7f) << phase;
  }
}

}  // namespace
}  // namespace brindlemar::client
