// Remote players shown from their views: poses to transforms, capture and status views to the
// components every player has, respawning ended by restored health, captures of the predicted
// player left to the server; and the client's network plugin group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/netcode/plugin.hpp"
#include "engine/netcode/markers.hpp"
#include "net/client_net_plugins.hpp"
#include "net/client_views.hpp"
#include "net/component_payloads.hpp"
#include "net/input_apply.hpp"
#include "net/protocol_plugin.hpp"
#include "net/tick_paced_send.hpp"

using namespace brindlemar;
using namespace brindlemar::net;
using engine::Quat;
using engine::Vec3;
using engine::ecs::Entity;
using engine::scene::Transform;

namespace {

// The remaining time of an effect that has no end.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

sim::StatusEffect slow(float percent) { return sim::StatusEffect::Slow{percent}; }

}  // namespace

TEST(RemoteViews, PoseToTransform) {
  struct Case {
    const char* what;
    NetPose pose;
    Vec3 translation;
    Quat rotation;  // w, x, y, z
  };
  // Positions count 1024 steps to the unit, so -1024 is -1.0 and 512 is 0.5. The heading counts
  // 65536 steps to a full turn: 16384 is 90 degrees, whose quaternion holds the cosine and sine of
  // 45 degrees, 0.7071068, in w and y.
  const Case cases[] = {
      {"a position, no turn", {-1024, 0, 2048, 0, 0}, {-1.0f, 0.0f, 2.0f}, Quat(1.0f, 0.0f, 0.0f, 0.0f)},
      {"a quarter turn", {512, -512, 0, 16384, 0}, {0.5f, -0.5f, 0.0f}, Quat(0.7071068f, 0.0f, 0.7071068f, 0.0f)},
      {"half a turn", {0, 0, 0, 32768, 0}, {0.0f, 0.0f, 0.0f}, Quat(0.0f, 0.0f, 1.0f, 0.0f)},
      {"the pitch is not shown", {0, 0, 0, 0, 9000}, {0.0f, 0.0f, 0.0f}, Quat(1.0f, 0.0f, 0.0f, 0.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Transform t = views::pose_transform(c.pose);
    EXPECT_EQ(t.translation, c.translation);
    // Only w and y depend on the angle and may carry rounding. The turn is about the y axis alone,
    // so x and z must be exactly zero.
    EXPECT_NEAR(t.rotation.w, c.rotation.w, 1e-6f);
    EXPECT_EQ(t.rotation.x, 0.0f);
    EXPECT_NEAR(t.rotation.y, c.rotation.y, 1e-6f);
    EXPECT_EQ(t.rotation.z, 0.0f);
    EXPECT_EQ(t.scale, Vec3(1.0f));
  }
}

TEST(RemoteViews, StatusEntriesExpireByTheLocalTick) {
  const sim::EffectSource source{std::nullopt, Entity{3, 0}.to_bits(), 2, 1};
  struct Case {
    const char* what;
    std::optional<std::uint16_t> expires;
    std::uint16_t now;
    float remaining;
    std::uint64_t pulse_remaining;
  };
  // Expiry ticks have 16 bits and wrap, so the distance is taken modulo 65536 and read as signed:
  // from 65530 to 4 is 10 ticks ahead, from 65530 to 65520 is 10 ticks ago. At 60 ticks a second,
  // ten ticks are a sixth of a second; 166'666'672 is that time in nanoseconds after float
  // rounding. Without an end, or with no time left, the pulse time is 0.
  const Case cases[] = {
      {"ten ticks ahead across the wrap", 4, 65530, 10.0f / 60.0f, 166'666'672},
      {"one second ahead", 1060, 1000, 1.0f, 1'000'000'000},
      {"no end", std::nullopt, 1000, kInf, 0},
      {"ended ten ticks ago", 65520, 65530, -10.0f / 60.0f, 0},
      {"ends now", 1000, 1000, 0.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const sim::ActiveEffect e = views::active_effect(StatusViewEntry{slow(20.0f), source, c.expires}, c.now);
    EXPECT_EQ(e.effect, slow(20.0f));
    EXPECT_EQ(e.source, std::optional(source));
    EXPECT_EQ(e.remaining, c.remaining);
    EXPECT_EQ(e.pulse_elapsed, 0u);
    EXPECT_EQ(e.pulse_remaining, c.pulse_remaining);
  }
}

// An app with the views plugin only, stepped a fixed step per frame.
class ViewsApp : public ::testing::Test {
 protected:
  // Changes seen on the watched entity during one frame.
  struct Seen {
    int transforms_changed = 0;
    int channels_changed = 0;
  };

  ViewsApp() {
    // Time moves by exactly one fixed step per update, so the tests do not depend on the real
    // clock.
    app.insert_resource(engine::app::TimeUpdateStrategy::manual(engine::app::kFixedStepNs));
    app.insert_resource(engine::netcode::LocalTimeline{});
    app.init_resource<Seen>();
    app.add_plugins(ClientViewsPlugin{});
    // Counts in PostUpdate, after the poses have been applied in Update. The entity is captured by
    // value, so the system holds no pointer to the fixture.
    app.add_systems(engine::app::PostUpdate,
                    [watched = watched](engine::ecs::ResMut<Seen> seen,
                       engine::ecs::Query<Entity, engine::ecs::Changed<Transform>> transforms,
                       engine::ecs::Query<Entity, engine::ecs::Changed<sim::BiasChannel>> channels) {
                      for (Entity e : transforms) seen->transforms_changed += e == watched;
                      for (Entity e : channels) seen->channels_changed += e == watched;
                    });
    app.update();  // the first frame has no time to step
  }

  // Clears the counters first, so the result covers this frame alone. It is returned as a copy and
  // stays as it was when later frames run.
  Seen frame() {
    app.world().resource<Seen>() = {};
    app.update();
    return app.world().resource<Seen>();
  }
  template <class C>
  void set(const C& value) {
    // Inserting marks the component as changed even when the value is equal; the tests for
    // unchanged results rely on this.
    app.world().insert(watched, value);
  }
  template <class C>
  const C* get() {
    return app.world().get<C>(watched);
  }

  engine::app::App app;
  // Must stay below app: members are initialized in declaration order, and this one spawns into
  // app's world. Both are ready before the constructor body captures the entity.
  Entity watched = app.world().spawn(sim::Player{});
};

TEST_F(ViewsApp, PosesBecomeTransformsAndAnUnchangedResultLeavesThemUnmarked) {
  set(NetPose{1024, 0, 0, 0, 0});
  EXPECT_EQ(frame().transforms_changed, 1) << "the first pose creates the transform";
  EXPECT_EQ(get<Transform>()->translation, Vec3(1.0f, 0.0f, 0.0f));
  EXPECT_EQ(frame().transforms_changed, 0) << "no new pose";
  set(NetPose{2048, 0, 0, 16384, 0});
  EXPECT_EQ(frame().transforms_changed, 1);
  EXPECT_EQ(get<Transform>()->translation, Vec3(2.0f, 0.0f, 0.0f));
  set(NetPose{2048, 0, 0, 16384, 77});  // only the pitch, which is not shown
  // The pose is new but gives an equal transform, and that must not count as a change.
  EXPECT_EQ(frame().transforms_changed, 0);
}

TEST_F(ViewsApp, CaptureViewsBecomeChannelsWithoutProgress) {
  const sim::BiasTarget nexus = sim::BiasTarget::Nexus{2, sim::Team::Yellow};
  set(sim::BiasChannel{nexus, sim::Team::Blue, Vec3(4.0f), 123});
  set(BiasView{nexus, sim::Team::Blue});
  EXPECT_EQ(frame().channels_changed, 1);
  // The view carries only target and team, so the position 4 and progress 123 set before are reset
  // to zero.
  EXPECT_EQ(*get<sim::BiasChannel>(), (sim::BiasChannel{nexus, sim::Team::Blue, Vec3(0.0f), 0}));

  set(BiasView{nexus, sim::Team::Blue});  // changed, but the channel already shows it
  EXPECT_EQ(frame().channels_changed, 0);

  set(BiasView{std::nullopt, std::nullopt});
  EXPECT_EQ(frame().channels_changed, 1);
  // An empty view resets the channel to its default; the component itself stays on the player.
  EXPECT_EQ(*get<sim::BiasChannel>(), sim::BiasChannel{});

  // An entity that has a view but no channel yet is given one.
  const Entity fresh = app.world().spawn(BiasView{sim::BiasTarget::Earthnode{4}, sim::Team::Red});
  frame();
  EXPECT_EQ(*app.world().get<sim::BiasChannel>(fresh),
            (sim::BiasChannel{sim::BiasTarget::Earthnode{4}, sim::Team::Red, Vec3(0.0f), 0}));
}

TEST_F(ViewsApp, StatusViewsReplaceTheEffects) {
  // The local tick is wider than the 16 bits of an expiry. Its low 16 bits are 65530 here, so
  // expiry 4 again lies ten ticks ahead.
  app.world().resource<engine::netcode::LocalTimeline>().tick = 0x1'0000 + 65530;
  set(StatusView{{{slow(20.0f), std::nullopt, std::uint16_t{4}}, {slow(10.0f), std::nullopt, std::nullopt}}});
  frame();
  ASSERT_EQ(get<sim::StatusEffects>()->active.size(), 2u);
  EXPECT_EQ(get<sim::StatusEffects>()->active[0].remaining, 10.0f / 60.0f);
  EXPECT_EQ(get<sim::StatusEffects>()->active[1].remaining, kInf);

  set(StatusView{});
  frame();
  // The empty view replaces the old list, so both effects go while the component remains.
  EXPECT_TRUE(get<sim::StatusEffects>()->active.empty());
}

TEST_F(ViewsApp, RespawningEndsWhenHealthIsRestored) {
  struct Case {
    float health;
    bool respawning;
  };
  // Zero and negative health keep the player respawning, and any positive amount ends it, however
  // small. NaN ends it too, as a comparison with zero is false for it.
  const Case cases[] = {{0.0f, true}, {-3.0f, true}, {0.5f, false}, {0.1f, false}, {kNaN, false}};
  std::vector<Entity> players;
  for (const Case& c : cases) players.push_back(app.world().spawn(sim::Health{c.health, 100.0f}, sim::Respawning{2.0f}));
  frame();
  for (std::size_t i = 0; i < players.size(); ++i)
    EXPECT_EQ(app.world().has<sim::Respawning>(players[i]), cases[i].respawning) << cases[i].health;
}

TEST_F(ViewsApp, CaptureCooldownsOfPredictedPlayersGoAtEachFixedStep) {
  // The two entities differ only in the Predicted marker, so the marker alone decides which
  // cooldown is removed.
  const Entity predicted = app.world().spawn(sim::BiasCooldown{3.0f}, engine::netcode::Predicted{});
  const Entity remote = app.world().spawn(sim::BiasCooldown{3.0f});
  frame();
  EXPECT_FALSE(app.world().has<sim::BiasCooldown>(predicted));
  EXPECT_TRUE(app.world().has<sim::BiasCooldown>(remote));
}

TEST(ClientNetPlugins, AddsTheClientSideInItsOrder) {
  engine::app::App app;
  app.add_plugins(ClientNetPlugins{});
  for (const char* plugin : {"engine::netcode::NetClientPlugin", "brindlemar::net::ProtocolPlugin",
                             "brindlemar::net::ClientViewsPlugin", "brindlemar::net::NetInputApplyPlugin",
                             "brindlemar::net::TickPacedSendPlugin", "brindlemar::net::LinkBytesPlugin"})
    EXPECT_TRUE(app.is_plugin_added(plugin)) << plugin;
  const auto& protocol = app.world().resource<engine::netcode::Protocol>();
  EXPECT_EQ(app.world().resource<engine::netcode::NetRegistry>().components.size(), kReplicatedComponentCount);
  // The input message is registered last, so its kind is the highest and the kinds of the other
  // messages do not shift because of it.
  EXPECT_TRUE(protocol.message(static_cast<engine::netcode::MessageKind>(protocol.message_count() - 1))
                  .name.starts_with("netcode/InputMessage"));

  // Remote poses are written after the networking library has interpolated them.
  const auto order = app.schedule(engine::app::Update).order();
  // Finds the first system whose name contains the text, or the end of the order when there is
  // none.
  const auto at = [&](std::string_view name) {
    return std::find_if(order.begin(), order.end(), [&](const std::string& s) { return s.find(name) != std::string::npos; });
  };
  ASSERT_NE(at("interpolate_components"), order.end());
  // Without this check a missing apply_poses would yield the end iterator, and the comparison
  // below would pass for the wrong reason.
  ASSERT_NE(at("apply_poses"), order.end());
  EXPECT_LT(at("interpolate_components"), at("apply_poses"));
}
