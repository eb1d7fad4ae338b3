// Status and hit overlays as scripted timelines: which effect shows on whom, when, and when the
// request ends.
#include "client/effects/nif_effect/status_overlays.hpp"

#include <gtest/gtest.h>

#include <set>

#include "client/effects/nif_effect/tests/effect_world.hpp"

namespace brindlemar::client::nif_effect {
namespace {

using engine::Vec3;
using testing::EffectApp;
namespace ecs = engine::ecs;
namespace scene = engine::scene;

constexpr double kFrame = 0.125;  // exact in binary, so timers end on whole frames
const sim::StatusEffect kCramp = sim::StatusEffect::Stun{};
// The 1 is the element resisted. It matches the element given to the flame and heat spells below,
// while cold_bolt has 2.
const sim::StatusEffect kHeatResistance = sim::StatusEffect::Resistance{1, 25.0f};

data::SpellDef spell(const char* id, data::SpellKind kind, std::uint8_t element = 0,
                     std::optional<sim::StatusEffect> effect = std::nullopt) {
  data::SpellDef s;
  s.id = id;
  s.kind = kind;
  s.element = element;
  s.effect = effect;
  return s;
}

// The values are indices into the wizard's spell list, since the messages name a spell by its
// slot. Keep both in the same order, or a test will hit with a different spell than it names.
enum Slot : std::uint8_t { FlameArrow, Fireball, Cramp, ResistHeat, TransferII, HeatBolt, ColdBolt };

// A world with one wizard and one target whose overlays can be read back by path. Tests write
// messages or set statuses, step whole frames, and then ask what is worn and which requests are
// alive.
struct StatusApp : EffectApp {
  StatusApp() {
    app.add_message<sim::SpellHit>();
    app.add_message<sim::HealingApplied>();
    app.add_message<sim::BuffApplied>();
    app.add_message<sim::RuneTriggered>();
    app.add_message<net::RuneTriggerCue>();
    // Timers are ticked after requests start and before overlays are driven, and all of it comes
    // before spawn_nif_quads. The frame counts in the tests below rest on this order.
    app.add_systems(engine::app::PostUpdate,
                    engine::app::chain(start_status_overlays, tick_overlay_timers, drive_status_overlays)
                        .before(spawn_nif_quads));
    data::ClassDef wizard;
    wizard.kind = sim::ClassKind::Wizard;
    wizard.spells = {spell("flame_arrow", data::SpellKind::Projectile, 1),
                     spell("fireball", data::SpellKind::Projectile, 1),
                     spell("cramp", data::SpellKind::Projectile, 0, kCramp),
                     spell("resist_heat", data::SpellKind::SelfBuff, 0, kHeatResistance),
                     spell("transfer_ii", data::SpellKind::Transfer),
                     spell("heat_bolt", data::SpellKind::Projectile, 1),
                     spell("cold_bolt", data::SpellKind::Projectile, 2)};
    LoadedContent content;
    content.content.classes.push_back(wizard);
    app.insert_resource(std::move(content));
    const EffectHandle e = effect(testing::file_with({testing::particle_system()}));
    // These are the looks the tests can see. An overlay with any other path has no entry here, so
    // add its path before testing a further spell.
    for (const char* path : {"effects/burning.json", "effects/fire_orb_i_bounce.json", "effects/crampe.json",
                             "effects/cramph.json", "effects/eshld1h.json#eheat.png", "effects/eshld1.json#eheat.png",
                             "effects/receive.json"}) {
      // One definition per look, so an overlay's look can be told by its effect.
      w().resource<NifEffects>().overlays.push_back({path, std::make_shared<EffectDef>(*e)});
    }
    // The caster stands at z 5 and the target at the origin, so the default hit direction of minus
    // z points from the caster to the target.
    caster = w().spawn(scene::Transform::from_xyz(0, 0, 5), sim::ClassKind::Wizard);
    target = w().spawn(scene::Transform{});
  }

  // The look of the overlay an actor wears, "" for none; more than one is a failure.
  std::string worn(ecs::Entity actor) {
    std::string out;
    int count = 0;
    for (auto [e, of, instance] : ecs::query<ecs::Entity, const CastOverlayOf&, const NifEffectInstance&>(w())) {
      if (of.actor != actor) continue;
      ++count;
      // The definition pointer leads back to the path, which works because each entry above
      // received its own copy of the definition.
      for (const OverlayEffect& look : w().resource<NifEffects>().overlays)
        if (look.effect == instance.effect) out = look.path;
    }
    // Two overlays at once would leave only one of them in the result, so the count is checked
    // here for every caller.
    EXPECT_LE(count, 1) << "actor wears " << count << " overlays";
    return out;
  }
  // The pointers refer to components in the world and are only good until the next step. Ask again
  // after stepping.
  std::vector<const StatusOverlay*> requests(ecs::Entity actor) {
    std::vector<const StatusOverlay*> out;
    for (const StatusOverlay& r : ecs::query<const StatusOverlay&>(w()))
      if (r.target == actor) out.push_back(&r);
    return out;
  }
  // Only messages are written here. Nothing shows until the next step reads them.
  void hit(std::uint8_t slot, Vec3 direction = {0, 0, -1}) {
    w().write_message(sim::SpellHit{caster, target, Vec3(0.0f), direction, std::nullopt, std::nullopt, slot});
  }
  void set_status(sim::StatusEffect effect, float remaining) {
    // Inserts a component with this one status, so a second call leaves only the newer status on
    // the target.
    sim::StatusEffects statuses;
    statuses.active.push_back({effect, remaining});
    w().insert(target, statuses);
  }
  // Steps `frames` frames, recording the look worn after each.
  std::vector<std::string> run(int frames) {
    std::vector<std::string> out;
    for (int i = 0; i < frames; ++i) {
      step(kFrame);
      out.push_back(worn(target));
    }
    return out;
  }
  ecs::Entity caster, target;
};

TEST(StatusOverlays, FlameArrowFlashesThenBurnsUntilTwoSeconds) {
  StatusApp app;
  app.hit(FlameArrow);
  // Entry f is the state after frame f + 1. Eighteen frames of 125 ms reach 2250 ms, just past the
  // expected end.
  const auto seen = app.run(18);
  // Frame 1 shows the half-second flash; it ends at frame 5, where the lasting burn takes over.
  for (int f = 0; f < 4; ++f) EXPECT_EQ(seen[f], "effects/fire_orb_i_bounce.json") << f;
  for (int f = 4; f < 16; ++f) EXPECT_EQ(seen[f], "effects/burning.json") << f;
  // Entry 0 is the first show, and 16 frames of 125 ms later the full 2000 ms have passed, so the
  // burn is already gone in that frame.
  EXPECT_EQ(seen[16], "");  // 2000 ms after the first show
  EXPECT_TRUE(app.requests(app.target).empty());
}

TEST(StatusOverlays, FireballPulsesAtTheRowTimesAndEndsAtItsDuration) {
  StatusApp app;
  app.hit(Fireball);
  std::vector<float> pulses;  // the request's elapsed ms in the frames a new burn appeared
  std::set<ecs::Entity> known;
  float last_elapsed = 0;
  // At most 40 frames, or 5 s, so a request that never ends stops the loop and fails the last
  // check instead of hanging the test.
  for (int f = 0; f < 40; ++f) {
    app.step(kFrame);
    const auto r = app.requests(app.target);
    if (r.empty()) break;
    // Elapsed time is optional, and -1 stands for a request that has none yet, a value no expected
    // pulse has.
    last_elapsed = r[0]->elapsed.value_or(-1);
    for (auto [e, of] : ecs::query<ecs::Entity, const CastOverlayOf&>(app.w()))
      if (known.insert(e).second) pulses.push_back(last_elapsed);
  }
  // A pulse comes in the first frame at or past its time. With 125 ms frames, 999 is passed at 8 x
  // 125 = 1000, and likewise 1999 at 2000 and 2999 at 3000.
  EXPECT_EQ(pulses, (std::vector<float>{1000, 2000, 3000}));  // the frames passing 999, 1999, 2999
  // 3875 is one frame short of 4000, so the request was last seen there and was removed in the
  // very frame that reached its duration.
  EXPECT_FLOAT_EQ(last_elapsed, 3875);  // gone in the frame reaching 4000
}

TEST(StatusOverlays, CrampShowsAtOncePulsesAndEndsWithItsStatus) {
  StatusApp app;
  app.set_status(kCramp, 6.0f);
  app.step(kFrame);
  EXPECT_EQ(app.worn(app.target), "effects/cramph.json");
  ecs::Entity request;
  // The entity is remembered because a count of one cannot tell a kept request from one that was
  // replaced.
  for (auto [e, r] : ecs::query<ecs::Entity, const StatusOverlay&>(app.w())) request = e;
  // Counting down starts nothing new.
  app.w().get_mut<sim::StatusEffects>(app.target)->active[0].remaining = 5.5f;
  // Eight frames make one second with 5.5 s remaining, less than the 6 s it started with. A drop
  // in remaining time must not be taken for a new application.
  app.run(8);
  EXPECT_EQ(app.requests(app.target).size(), 1u);
  EXPECT_TRUE(app.w().exists(request));
  // Refreshed to a longer time: a new request replaces the old one.
  app.w().get_mut<sim::StatusEffects>(app.target)->active[0].remaining = 6.0f;
  app.step(kFrame);
  EXPECT_EQ(app.requests(app.target).size(), 1u);
  // Remaining time went up from 5.5 to 6, which counts as a refresh: still one request, but on a
  // different entity.
  EXPECT_FALSE(app.w().exists(request));
  // The status is removed: the request ends early.
  app.w().get_mut<sim::StatusEffects>(app.target)->active.clear();
  // The request is dropped in the first frame without the status and does not wait for its own
  // duration.
  app.step(kFrame);
  EXPECT_TRUE(app.requests(app.target).empty());
}

TEST(StatusOverlays, ShieldFlaresOnlyForItsElement) {
  StatusApp app;
  app.set_status(kHeatResistance, 300.0f);
  // 25 frames of 125 ms are 3.125 s, so the first show is over while the 300 s resistance is still
  // active.
  app.run(25);  // the 3 s first show has ended
  EXPECT_EQ(app.worn(app.target), "");
  // The bolt's element 2 does not match the resisted element 1, so the shield stays dark.
  app.hit(ColdBolt);
  app.step(kFrame);
  EXPECT_EQ(app.worn(app.target), "");
  // The direction rises as much as it goes forward, which gives the hit angle of 45 degrees
  // expected below.
  app.hit(HeatBolt, glm::normalize(Vec3(0, 1, -1)));
  app.step(kFrame);
  EXPECT_EQ(app.worn(app.target), "effects/eshld1h.json#eheat.png");
  // The flare still has its full 2 s in the frame it appears, because timers are ticked before
  // overlays are driven. The first frame is therefore not taken off.
  for (auto [timer, of] : ecs::query<const OverlayTimer&, const CastOverlayOf&>(app.w()))
    EXPECT_FLOAT_EQ(timer.remaining, 2.0f);
  // The hit adds no request of its own. The angle is stored on the request the shield already had.
  ASSERT_EQ(app.requests(app.target).size(), 1u);
  EXPECT_NEAR(app.requests(app.target)[0]->hit_angle, 45.0f, 1e-3f);
}

TEST(StatusOverlays, TransferShowsOnTargetAndCaster) {
  StatusApp app;
  // One message has to start two requests, one on each actor, and each with its own table row.
  app.w().write_message(sim::BuffApplied{app.caster, app.target, TransferII});
  app.step(kFrame);
  EXPECT_EQ(app.worn(app.target), "effects/receive.json");
  EXPECT_EQ(app.worn(app.caster), "effects/receive.json");
  EXPECT_EQ(app.requests(app.target).at(0)->row->group, 21);
  // Compares addresses, so the request has to point at this very row of the table and not at an
  // equal one.
  EXPECT_EQ(app.requests(app.caster).at(0)->row, &receive_overlays()[1]);
}

TEST(StatusOverlays, NothingOnTheLocalPlayerAndDespawnedTargetsDrop) {
  StatusApp app;
  // The same hit that starts a request in the first test must start none once the target is marked
  // as the local player.
  app.w().insert(app.target, LocalPlayer{});
  app.hit(FlameArrow);
  app.step(kFrame);
  EXPECT_TRUE(app.requests(app.target).empty());
  EXPECT_EQ(app.worn(app.target), "");

  const ecs::Entity other = app.w().spawn(scene::Transform{});
  // Written out because hit() always aims at the fixture's target. Fireball lasts 4000 ms, so when
  // its request is gone one frame after the despawn, that cannot be its normal end.
  app.w().write_message(sim::SpellHit{app.caster, other, Vec3(0.0f), Vec3(0, 0, -1), std::nullopt, std::nullopt, Fireball});
  app.step(kFrame);
  ASSERT_EQ(app.requests(other).size(), 1u);
  app.w().despawn(other);
  app.step(kFrame);
  EXPECT_TRUE(app.requests(other).empty());
}

TEST(StatusOverlays, LoadedQueries) {
  // The effects are null, so these queries have to answer from the paths alone.
  std::vector<OverlayEffect> looks{{"effects/fire_orb_i_bounce.json", nullptr}, {"effects/crampe.json", nullptr}};
  EXPECT_TRUE(overlay::hit_overlay_loaded(looks, "flame_arrow"));
  EXPECT_FALSE(overlay::hit_overlay_loaded(looks, "fireball"));  // no hit record
  EXPECT_FALSE(overlay::hit_overlay_loaded(looks, "unknown"));
  EXPECT_FALSE(overlay::status_overlay_loaded(looks, "flame_arrow"));  // started by events
  // Only one of the cramp looks is in the list, and that is enough for a yes: the look shown
  // first, cramph, is absent here.
  EXPECT_TRUE(overlay::status_overlay_loaded(looks, "cramp"));  // its lasting effect is loaded
  EXPECT_FALSE(overlay::status_overlay_loaded(looks, "haste_i"));  // hit only, not loaded
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
