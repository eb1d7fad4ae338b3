// Playing the trigger visual: which triggers start one, its frames, samples and fade over game time,
// its end, the facing, and what leaving the match clears.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cmath>
#include <functional>

#include "client/camera/camera.hpp"
#include "client/dev/runes/rune_trigger_visuals/playback.hpp"
#include "client/dev/runes/rune_trigger_visuals/plugin.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"

namespace brindlemar::client::rune_trigger_visuals {
namespace {

using namespace engine;
using ecs::Entity;
using test_support::FlowApp;
using test_support::FlowOptions;

// Nanoseconds in a millisecond; frame times are given in nanoseconds.
constexpr std::uint64_t kMs = 1'000'000;

// A match with the review ledger and the generated candidate validated.
struct Review {
  // Every frame advances game time by 50 ms unless a test changes it, so frame counts below
  // translate directly to ages: 7 frames are 0.35 s.
  FlowApp app{FlowOptions{.first = AppState::Menu, .dev_root = BRINDLEMAR_SOURCE_DIR "/dev-assets", .frame_ns = 50 * kMs}};
  // The resources go in before enter(), so they are in place when the match starts. With
  // wait_ready false the candidate may still be loading when the constructor returns.
  explicit Review(bool wait_ready = true, std::optional<RuneTriggerEnvelope> envelope = {}) {
    app.add(RuneTriggerVisualPlugin{});
    app.w().insert_resource(RuneTriggerVisualReview{});
    if (envelope) app.w().insert_resource(*envelope);
    enter();
    if (wait_ready) settle();
  }
  // Frames until the candidate is ready or refused, giving the loading threads a moment each.
  void settle() {
    // The limit is 20 s of real time, separate from game time, which moves on with each frame. The
    // loop also stops at the first error or at the limit, so returning does not prove success;
    // tests that depend on it assert ready.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !ledger().ready && ledger().errors.empty() && std::chrono::steady_clock::now() < end;) {
      app.frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Setting NextState only requests the switch; the frame after it carries it out.
  void enter() {
    app.w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
    app.frame();
  }
  void leave() {
    app.w().resource_mut<app::NextState<AppState>>()->set(AppState::Menu);
    app.frame();
  }
  ecs::World& w() { return app.w(); }
  RuneTriggerVisualReview& ledger() { return w().resource<RuneTriggerVisualReview>(); }
  // Only queues the message; a test must run a frame before looking for its effect. The reference
  // spell decides whether a visual starts.
  void fire(std::uint16_t spell, Vec3 at = Vec3(2, 0.1f, -3)) {
    sim::RuneTriggered t;
    t.reference_spell = spell;
    t.position = at;
    w().write_message(t);
  }
  std::vector<Entity> visuals() {
    std::vector<Entity> out;
    for (auto [e, v] : ecs::query<Entity, const RuneTriggerVisual&>(w())) out.push_back(e);
    return out;
  }
  // The frame indices of the cards shown.
  std::vector<std::size_t> shown() {
    std::vector<std::size_t> out;
    for (auto [frame, vis] : ecs::query<const TriggerFrame&, const scene::Visibility&>(w()))
      if (vis == scene::Visibility::Inherited) out.push_back(frame.index);
    return out;
  }
};

// Follows one local trigger from its spawn to its removal, including the entities and the material
// it owned.
TEST(TriggerPlayback, AnOfflineExplosionPlaysItsNineFramesAndEnds) {
  Review r;
  ASSERT_TRUE(r.ledger().ready);
  r.fire(277);
  r.app.frame();
  ASSERT_EQ(r.ledger().spawned.size(), 1u);
  // An offline trigger has no network event id, hence the nullopt.
  EXPECT_EQ(r.ledger().spawned[0], (TriggerCueKey{std::nullopt, Vec3(2, 0.1f, -3), 277}));
  const auto visuals = r.visuals();
  ASSERT_EQ(visuals.size(), 1u);
  EXPECT_EQ(r.w().get<scene::Transform>(visuals[0])->translation, Vec3(2, 0.1f, -3));
  EXPECT_EQ(r.w().get<ecs::Name>(visuals[0])->value, "RuneExplosionTrigger_Review");
  EXPECT_EQ(r.shown(), std::vector<std::size_t>{0});
  // Kept now because the component holding the handle is gone by the time the material's removal
  // is checked.
  const auto material = r.w().get<RuneTriggerVisual>(visuals[0])->material.id();

  // Nine cards over 0.9 s last 0.1 s each, so an age of 0.35 s falls in the fourth card, index 3.
  r.app.frame(7);  // 0.35 s
  EXPECT_EQ(r.shown(), std::vector<std::size_t>{3});
  while (r.visuals().size() == 1 && r.w().get<RuneTriggerVisual>(visuals[0])->age < 0.85f) r.app.frame();
  // The loop leaves at an age of about 0.85 s; two more 50 ms frames reach about 0.95 s, past the
  // 0.9 s end with room for float rounding.
  r.app.frame(2);
  EXPECT_TRUE(r.visuals().empty());
  EXPECT_EQ((ecs::query<Entity, ecs::With<TriggerFrame>>(r.w()).count()), 0u);
  ASSERT_EQ(r.ledger().cleaned.size(), 1u);
  EXPECT_EQ(r.ledger().cleaned[0].reason, "lifetime");
  EXPECT_GE(r.ledger().cleaned[0].age, 0.9f);
  // The visual's material must leave the store with it, or each explosion would leave one behind.
  EXPECT_FALSE(r.w().resource<asset::Assets<render::StandardMaterial>>().contains(material));
}

TEST(TriggerPlayback, ASteadyPlaybackRecordsNineSamples) {
  Review r;
  // At 30 ms a card stays up for three or four frames, yet the ledger must hold one sample per
  // card. The 40 frames below cover 1.2 s, longer than the whole playback.
  r.app.set_frame_time(30 * kMs);
  r.fire(93);
  r.app.frame(40);
  ASSERT_EQ(r.ledger().samples.size(), 9u);
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(r.ledger().samples[i].frame, i);
    // Exactly one card may be visible at each sample; two would mean the old card was not hidden
    // when the next appeared.
    EXPECT_EQ(r.ledger().samples[i].visible_frames, 1u);
  }
  EXPECT_EQ(r.ledger().samples[0].age, 0.0f);
}

// Checks the opacity function alone first, then that a playing visual's material really receives
// its result.
TEST(TriggerPlayback, TheEnvelopes) {
  struct Case {
    RuneTriggerEnvelope envelope;
    float age, opacity;
  };
  // The SoftFade values fit a smoothstep fall from 0.6 s to 0.9 s. At 0.85 s the progress t is
  // 0.8333, and 1 - (3t² - 2t³) gives 0.0741; at 0.75 s t is 0.5 and so is the opacity. A NaN age
  // must give 0 rather than spread into the material.
  const Case cases[] = {{RuneTriggerEnvelope::SoftFade, 0.3f, 1.0f},  {RuneTriggerEnvelope::SoftFade, 0.6f, 1.0f},
                        {RuneTriggerEnvelope::SoftFade, 0.75f, 0.5f}, {RuneTriggerEnvelope::SoftFade, 0.85f, 0.0740741f},
                        {RuneTriggerEnvelope::Legacy, 0.85f, 1.0f},   {RuneTriggerEnvelope::SoftFade, NAN, 0.0f}};
  for (const Case& c : cases) EXPECT_NEAR(envelope_opacity(c.envelope, c.age), c.opacity, 1e-5f) << c.age;

  for (auto envelope : {RuneTriggerEnvelope::SoftFade, RuneTriggerEnvelope::Legacy}) {
    Review r(true, envelope);
    r.fire(278);
    r.app.frame();
    const Entity v = r.visuals().at(0);
    // The visual spawned at age 0 in the frame before, so 15 frames of 50 ms bring it to 0.75 s,
    // where SoftFade is at half.
    r.app.frame(15);  // 0.75 s
    const auto& visual = *r.w().get<RuneTriggerVisual>(v);
    const auto* m = r.w().resource<asset::Assets<render::StandardMaterial>>().get(visual.material);
    // The envelope scales the material's starting alpha rather than replacing it.
    EXPECT_NEAR(m->base_color.a, visual.base_alpha * (envelope == RuneTriggerEnvelope::Legacy ? 1.0f : 0.5f), 1e-4f);
  }
}

// Two kinds of rejection are kept apart: triggers that simply do not apply leave no error, while
// malformed ones are reported. Each case gets a new Review, so errors cannot carry over.
TEST(TriggerPlayback, TriggersThatStartNothing) {
  struct Case {
    const char* what;
    std::function<void(Review&)> act;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"slowplan rune", [](Review& r) { r.fire(280); }, {}},
      {"burn rune", [](Review& r) { r.fire(282); }, {}},
      {"a NaN position", [](Review& r) { r.fire(277, Vec3(NAN, 0, 0)); }, {"Invalid Explosion Rune presentation cue"}},
      {"online cue 0", [](Review& r) {
         // An entity with both components makes the app count as a connected client.
         r.w().spawn(netcode::ClientMarker{}, netcode::Connected{});
         r.w().write_message(net::RuneTriggerCue{.id = 0, .spell = 277});
       }, {"Invalid Explosion Rune presentation cue"}},
      {"local trigger while connected", [](Review& r) {
         r.w().spawn(netcode::ClientMarker{}, netcode::Connected{});
         // While connected, only the server's cue may start a visual; the local trigger is passed
         // over without an error.
         r.fire(277);
       }, {}},
  };
  for (const Case& c : cases) {
    Review r;
    c.act(r);
    r.app.frame();
    EXPECT_TRUE(r.visuals().empty()) << c.what;
    EXPECT_TRUE(r.ledger().spawned.empty()) << c.what;
    EXPECT_EQ(r.ledger().errors, c.errors) << c.what;
  }
  // The counterpart to the rejected cue 0: with a nonzero id the online cue starts a visual, and
  // the id is kept in its key.
  Review r;
  r.w().spawn(netcode::ClientMarker{}, netcode::Connected{});
  r.w().write_message(net::RuneTriggerCue{.id = 41, .spell = 277, .position = Vec3(1, 0, 1)});
  r.app.frame();
  ASSERT_EQ(r.ledger().spawned.size(), 1u);
  EXPECT_EQ(r.ledger().spawned[0].network_event_id, 41u);
}

TEST(TriggerPlayback, ATriggerBeforeTheCandidateIsReadyIsDroppedForGood) {
  Review r(false);
  ASSERT_FALSE(r.ledger().ready);
  r.fire(277);
  r.app.frame();
  EXPECT_EQ(r.ledger().errors,
            std::vector<std::string>{"Explosion Rune triggered before candidate preload; event dropped without delayed restart"});
  // settle() stops as soon as the ledger holds an error, so leaving this one in would end the wait
  // at once.
  r.ledger().errors.clear();  // let it finish loading
  r.settle();
  ASSERT_TRUE(r.ledger().ready);
  EXPECT_TRUE(r.visuals().empty()) << "no delayed start";
}

// Leaving mid-playback must clean up as the normal end does, but with its own reason. Loading is a
// separate matter: the request flag resets, while the validated candidate stays usable for the
// next match.
TEST(TriggerPlayback, LeavingTheMatchClearsAndReenteringDoesNotLoadAgain) {
  Review r;
  r.fire(277);
  r.app.frame(3);
  const auto material = r.w().get<RuneTriggerVisual>(r.visuals().at(0))->material.id();
  r.leave();
  EXPECT_TRUE(r.visuals().empty());
  ASSERT_EQ(r.ledger().cleaned.size(), 1u);
  EXPECT_EQ(r.ledger().cleaned[0].reason, "state_exit");
  EXPECT_FALSE(r.w().resource<asset::Assets<render::StandardMaterial>>().contains(material));
  EXPECT_FALSE(r.ledger().requested);
  r.enter();
  r.app.frame();
  // A TriggerStaging entity here would mean that the candidate was being loaded a second time.
  EXPECT_EQ((ecs::query<Entity, ecs::With<TriggerStaging>>(r.w()).count()), 0u) << "already ready: no preload";
}

// Three cameras compete: an inactive one that must be skipped, one under a tilted parent and one
// without a parent.
TEST(TriggerPlayback, TheFirstActivePlayerCameraTurnsTheVisuals) {
  Review r;
  const Quat first = glm::angleAxis(0.5f, Vec3(0, 1, 0)), second = glm::angleAxis(1.0f, Vec3(1, 0, 0));
  const Quat tilt = glm::angleAxis(0.25f, Vec3(0, 0, 1));
  r.w().spawn(PlayerCamera{}, render::Camera{.is_active = false}, scene::Transform{});
  const Entity holder = r.w().spawn(scene::Transform{Vec3(0), tilt});
  const Entity a = r.w().spawn(PlayerCamera{}, render::Camera{}, scene::Transform{Vec3(0), first}, ecs::ChildOf{holder});
  const Entity b = r.w().spawn(PlayerCamera{}, render::Camera{}, scene::Transform{Vec3(0), second});
  // The active camera the query meets first; its world rotation composes its holder's.
  Quat expected = second;
  // The test runs the same kind of query instead of assuming an order, since either active camera
  // may come first.
  for (auto [e, cam] : ecs::query<Entity, const render::Camera&, ecs::With<PlayerCamera>>(r.w()))
    if (cam.is_active && (e == a || e == b)) {
      // The parent's rotation goes on the left. Using the camera's local rotation alone would miss
      // the holder's tilt.
      expected = e == a ? tilt * first : second;
      break;
    }
  r.fire(277);
  r.app.frame(2);
  const Quat got = r.w().get<scene::Transform>(r.visuals().at(0))->rotation;
  // A quaternion and its negative describe the same rotation, so the dot product may be 1 or -1.
  EXPECT_NEAR(std::fabs(glm::dot(got, expected)), 1.0f, 1e-6f);
  // Facing the camera changes the rotation only; the visual stays where the rune triggered.
  EXPECT_EQ(r.w().get<scene::Transform>(r.visuals().at(0))->translation, Vec3(2, 0.1f, -3));
}

}  // namespace
}  // namespace brindlemar::client::rune_trigger_visuals
