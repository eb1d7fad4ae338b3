// Casts, refused casts, hits and bounces as the listener hears them.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include "client/audio/combat_sounds.hpp"
#include "client/audio/tests/audio_world.hpp"

namespace brindlemar::client {
namespace {

using namespace audio_fixture;
using engine::Vec3;
using ::testing::ElementsAre;
using ::testing::FloatNear;
using ::testing::IsEmpty;


sim::SpellCast cast_at(engine::ecs::Entity caster, Vec3 at, std::uint8_t slot = 0) {
  return sim::SpellCast{caster, at, Vec3(0.0f), slot};
}

TEST(CastSounds, TheTwoNearestWithinReachFallingOffWithDistance) {
  AudioWorld world;
  world.send(cast_at(world.enemy, Vec3(40, 0, 0)));
  world.send(cast_at(world.enemy, Vec3(0, 0, 10)));
  world.send(cast_at(world.enemy, Vec3(5, 0, 0), 1));
  EXPECT_THAT(world.step(), ElementsAre(Sound("cast_firebolt", 1.0f), Sound("cast_fire", 1.0f - 0.85f * 2 / 22)));
  EXPECT_FLOAT_EQ(audio::cast_volume(30.0f), 0.15f);
  EXPECT_FLOAT_EQ(audio::cast_volume(35.0f), 0.15f);
}

TEST(CastSounds, OwnCastsAndRefusalsEachHaveTheirOwnWindow) {
  AudioWorld world;
  world.send(cast_at(world.local, Vec3(0.0f)));
  world.send(sim::CastFailed{world.local});
  EXPECT_THAT(world.step(), ElementsAre(Sound("cast_fire", 1.0f), Sound("no_cast", 0.8f)));
  world.step();  // 0.1 s
  world.send(cast_at(world.local, Vec3(0.0f)));
  world.send(sim::CastFailed{world.local});
  world.send(sim::CastFailed{world.enemy});
  EXPECT_THAT(world.step(), IsEmpty()) << "0.2 s after the first";
  for (int i = 0; i < 3; ++i) world.step();
  // 0.6 s: a cast too far away still opens a new window, so the near one right after is cut.
  world.send(cast_at(world.local, Vec3(100, 0, 0)));
  EXPECT_THAT(world.step(), IsEmpty());
  world.send(cast_at(world.local, Vec3(0.0f)));
  EXPECT_THAT(world.step(), IsEmpty());
}

TEST(ImpactSounds, LocalHitsOwnHitsAndOthersByDistance) {
  AudioWorld world;
  const auto other = world.w().spawn(sim::Player{}, sim::ClassKind::Wizard);
  struct Case {
    const char* what;
    sim::SpellHit hit;
    std::vector<Heard> heard;
  };
  const Vec3 lateral(0.0f, 0.0f, 1.0f);
  const Case cases[] = {
      {"own hit far away", {world.local, other, Vec3(50, 0, 0), lateral, std::nullopt, std::nullopt, 0},
       {{"fire_hit", 0.8f}}},
      {"other at 20", {world.enemy, other, Vec3(20, 0, 0), lateral, std::nullopt, std::nullopt, 1},
       {{"impact_hit", 0.35f}}},
      {"other at 20.01", {world.enemy, other, Vec3(20.01f, 0, 0), lateral, std::nullopt, std::nullopt, 0}, {}},
      {"a rune hit is no tick", {world.enemy, other, Vec3(1, 0, 0), Vec3(0.0f), std::nullopt, 7, 2},
       {{"rune_burn", 0.35f}}},
  };
  for (const Case& c : cases) {
    world.send(c.hit);
    EXPECT_EQ(world.step(), c.heard) << c.what;
  }
}

// The periodic tick of a status effect is the hit whose markers are set: not heard, unless it lands on
// the local player, which always hears "damage_taken", with or without a listener.
TEST(ImpactSounds, PeriodicTicksAreSilentExceptOnTheLocalPlayer) {
  AudioWorld world;
  const auto other = world.w().spawn(sim::Player{}, sim::ClassKind::Wizard);
  const Vec3 at(2, 0, 0);
  world.send(sim::PeriodicHit{.target = other, .point = at, .damage = 1.0f});
  world.send(sim::SpellHit{world.local, other, at, Vec3(0.0f), std::nullopt, std::nullopt, 0});
  EXPECT_THAT(world.step(), IsEmpty());

  world.w().despawn(world.camera);
  world.send(sim::PeriodicHit{.target = world.local, .point = at, .damage = 1.0f});
  world.send(sim::SpellHit{world.enemy, world.local, at, Vec3(0.0f), std::nullopt, std::nullopt, 0});
  EXPECT_THAT(world.step(), ElementsAre(Sound("damage_taken", 1.0f)));
}

TEST(WorldImpactSounds, GroundDistanceFlatBouncesAndTheThreeLoudest) {
  AudioWorld world;
  const Vec3 up_and_on(0.6f, 0.8f, 0.0f);
  // 10 units across and 30 below: height is ignored.
  world.send(sim::SpellBounce{world.enemy, Vec3(10, -30, 0), up_and_on, 0});
  EXPECT_THAT(world.step(), ElementsAre(Sound("fire_bounce", 0.2625f)));

  world.send(sim::SpellBounce{world.enemy, Vec3(1, 0, 0), Vec3(1, 0, 0), 0});
  world.send(sim::SpellBounce{world.enemy, Vec3(1, 0, 0), Vec3(0, 1, 0), 0});
  EXPECT_THAT(world.step(), IsEmpty()) << "flat or straight up";

  for (float x : {12.0f, 2.0f, 8.0f, 16.0f}) world.send(sim::SpellBounce{world.enemy, Vec3(x, 0, 0), up_and_on, 0});
  EXPECT_THAT(world.step(), ElementsAre(Sound("fire_bounce", 0.35f), Sound("fire_bounce", 0.35f * 0.9f),
                                        Sound("fire_bounce", 0.35f * 0.6f)));

  // Ends: own ones louder; a damaging end and a spell without its own hit sound are not heard here.
  sim::SpellEnded end{.owner = world.local, .position = Vec3(3, 0, 0), .spell = 0};
  sim::SpellEnded damaging = end;
  damaging.silent = true;
  sim::SpellEnded plain = end;
  plain.spell = 1;
  world.send(end);
  world.send(damaging);
  world.send(plain);
  EXPECT_THAT(world.step(), ElementsAre(Sound("fire_hit", 0.8f)));
}

}  // namespace
}  // namespace brindlemar::client
