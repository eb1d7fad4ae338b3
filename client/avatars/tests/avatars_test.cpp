// Class avatars: the model set switch, team skins, the scene set-up, the clip choice and its
// playback, facing and crouch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>

#include "client/avatars/avatar_animation.hpp"
#include "client/avatars/avatars.hpp"
#include "client/avatars/corpses.hpp"
#include "client/testing/match_app.hpp"
#include "engine/ecs/hierarchy.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using avatars::ClipInputs;
using avatars::choose_clip;
namespace clip = avatars::clip;
using test_support::MatchApp;

constexpr float kPi = std::numbers::pi_v<float>;

// Sets or clears one environment variable for the life of the guard.
struct EnvGuard {
  std::string name;
  std::optional<std::string> old;
  EnvGuard(std::string n, std::optional<std::string> value) : name(std::move(n)) {
    // The old value is copied before the change, since the pointer from getenv may not survive a
    // setenv.
    if (const char* v = std::getenv(name.c_str())) old = v;
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  // A variable that was not set before is removed again, not left as an empty string. Guards in
  // nested scopes undo their changes in reverse order.
  ~EnvGuard() {
    if (old) ::setenv(name.c_str(), old->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

TEST(ModelPath, OnlyExactlyZeroPicksTheClassModels) {
  struct Case {
    std::optional<std::string> value;
    bool figures;
  };
  // The value is compared as a whole: "0" switches to the class models, while " 0" with a leading
  // space does not.
  for (const Case& c : {Case{std::nullopt, true}, Case{"", true}, Case{"1", true}, Case{"no", true},
                        Case{" 0", true}, Case{"0", false}}) {
    // The variable changes on each pass, so model_path has to read it anew and not remember the
    // first answer.
    EnvGuard env("BRINDLEMAR_FIGURE_AVATARS", c.value);
    EXPECT_EQ(avatars::is_figure_path(avatars::model_path(sim::ClassKind::Psionic)), c.figures)
        << (c.value ? *c.value : "<unset>");
  }
  EnvGuard env("BRINDLEMAR_FIGURE_AVATARS", std::nullopt);
  // Two classes share one figure file, which is why the skin test below also checks that they
  // don't share a material.
  EXPECT_EQ(avatars::model_path(sim::ClassKind::Wizard), avatars::model_path(sim::ClassKind::Eldritch));
  EXPECT_EQ(avatars::model_path(sim::ClassKind::Healer), "models/figures/fem1.glb");
}

// The skin name is the model path without its extension, then "_body_" and the team. An empty path
// means the model keeps its own material, as it does for Red and for the class models.
TEST(SkinPath, NamedAfterTheModelStemAndTeamRedKeepsItsOwn) {
  EXPECT_EQ(avatars::skin_path("models/figures/robe.glb", sim::Team::Blue), "models/figures/robe_body_blue.png");
  EXPECT_EQ(avatars::skin_path("models/figures/mal2.glb", sim::Team::Yellow), "models/figures/mal2_body_yellow.png");
  EXPECT_EQ(avatars::skin_path("models/figures/robe.glb", sim::Team::Red), "");
  EXPECT_EQ(avatars::skin_path("models/classes/wizard.glb", sim::Team::Blue), "");
}

// The real app in a match, with hand-made avatar scenes whose ready event the test triggers.
struct SceneSetup : ::testing::Test {
  MatchApp m{{"--quickstart"}};
  ecs::World& w() { return m.w(); }

  // A scene root with `players` animation players, each holding one mesh with the body material.
  ecs::Entity scene(sim::ClassKind c, sim::Team team, int players = 1, bool corpse = false) {
    // The root has to exist before it can be named as its own owner, so a placeholder goes in
    // first. Posed later points the owner at a separate entity.
    const ecs::Entity root = w().spawn(AvatarScene{ecs::Entity::PLACEHOLDER, c}, TintTeam{team});
    w().get_mut<AvatarScene>(root)->owner = root;
    // The marker must be on the root before ready() runs, because the set-up picks the first clip
    // by it.
    if (corpse) w().insert(root, Corpse{});
    // The meshes carry the class's own body material, the one the set-up swaps for a team skin.
    const auto body = w().resource<ClassModels>().of(c).body_material;
    for (int i = 0; i < players; ++i) {
      const ecs::Entity p = w().spawn(scene::AnimationPlayer{}, ecs::ChildOf{root});
      w().spawn(scene::MeshMaterial3d{body}, ecs::ChildOf{p});
    }
    // Applies pending work so that the Children lists read by the helpers below are filled in.
    w().flush();
    return root;
  }
  // Stands in for the engine's signal that a scene has loaded. The flush makes changes queued by
  // the handler visible to the checks that follow.
  void ready(ecs::Entity root) {
    w().trigger_targets(scene::SceneInstanceReady{}, root);
    w().flush();
  }
  // Needs a root with at least one child, since the Children component is dereferenced without a
  // test.
  std::vector<ecs::Entity> players_of(ecs::Entity root) {
    std::vector<ecs::Entity> out;
    for (ecs::Entity kid : *w().get<ecs::Children>(root)) out.push_back(kid);
    return out;
  }
  asset::Handle<render::StandardMaterial> mesh_material(ecs::Entity player) {
    return w().get<scene::MeshMaterial3d>(*w().get<ecs::Children>(player)->begin())->handle;
  }
};

// Materials are compared by handle, so equal means one shared asset and not merely two that look
// alike.
TEST_F(SceneSetup, SkinsFollowTheTeamAndAreSharedPerClassAndTeam) {
  const auto& models = w().resource<ClassModels>();
  const ecs::Entity red = scene(sim::ClassKind::Wizard, sim::Team::Red);
  const ecs::Entity blue1 = scene(sim::ClassKind::Wizard, sim::Team::Blue);
  const ecs::Entity blue2 = scene(sim::ClassKind::Wizard, sim::Team::Blue);
  const ecs::Entity eld = scene(sim::ClassKind::Eldritch, sim::Team::Blue);
  for (ecs::Entity e : {red, blue1, blue2, eld}) ready(e);
  const auto wiz_body = models.of(sim::ClassKind::Wizard).body_material;
  EXPECT_EQ(mesh_material(players_of(red)[0]), wiz_body);
  const auto blue = mesh_material(players_of(blue1)[0]);
  EXPECT_NE(blue, wiz_body);
  EXPECT_EQ(mesh_material(players_of(blue2)[0]), blue);
  // Same robe file, a class of its own: its own skin material.
  EXPECT_NE(mesh_material(players_of(eld)[0]), blue);
  // The handle must lead to a material that was really added, with the blue skin as its emissive
  // texture.
  const auto* made = w().resource<asset::Assets<render::StandardMaterial>>().get(blue);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->emissive_texture.path(), "models/figures/robe_body_blue.png");
}

// Covers figures and class models, each alive and as a corpse. A class-model corpse holds a paused
// idle clip because topple_corpses lays it down by rotating the scene; a figure corpse plays its
// death clip once.
TEST_F(SceneSetup, OneAnimatedAvatarPerPlayerWithItsInitialClip) {
  struct Case {
    bool figures;
    bool corpse;
    std::size_t clip;
    scene::RepeatAnimation repeat;
    bool paused;
  };
  for (const Case& c : {Case{true, false, clip::kIdle, scene::RepeatAnimation::Forever, false},
                        Case{true, true, clip::kDeath, scene::RepeatAnimation::Never, false},
                        Case{false, false, clip::kIdle, scene::RepeatAnimation::Forever, false},
                        Case{false, true, clip::kIdle, scene::RepeatAnimation::Never, true}}) {
    // The guard lasts for the whole pass, so the set-up in ready() sees the chosen model set.
    EnvGuard env("BRINDLEMAR_FIGURE_AVATARS", c.figures ? std::nullopt : std::optional<std::string>("0"));
    // The loaded table is the figure set; the class set needs nodes for clip 0 only.
    const ecs::Entity root = scene(sim::ClassKind::Healer, sim::Team::Blue, 2, c.corpse);
    ready(root);
    const auto& model = w().resource<ClassModels>().of(sim::ClassKind::Healer);
    // Two players under one root show that each gets a state of its own, not just the first one
    // found.
    for (ecs::Entity p : players_of(root)) {
      const auto* state = w().get<AnimatedAvatar>(p);
      ASSERT_NE(state, nullptr);
      EXPECT_EQ(state->clip, c.clip);
      EXPECT_EQ(state->figure, c.figures);
      EXPECT_EQ(state->owner, root);
      // The lookup goes by graph node, so a null result means the expected clip was never started
      // on this player.
      const auto* a = w().get<scene::AnimationPlayer>(p)->animation(model.nodes[c.clip]);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->repeat_mode(), c.repeat);
      EXPECT_EQ(a->is_paused(), c.paused);
      EXPECT_TRUE(w().has<scene::AnimationGraphHandle>(p));
    }
  }
}

// A root without AvatarScene sends the same ready event, and its player must not gain any avatar
// state.
TEST_F(SceneSetup, ScenesThatAreNotAvatarsAreLeftAlone) {
  const ecs::Entity root = w().spawn();
  const ecs::Entity p = w().spawn(scene::AnimationPlayer{}, ecs::ChildOf{root});
  w().flush();
  ready(root);
  EXPECT_FALSE(w().has<AnimatedAvatar>(p));
}

// ---- the clip choice ----

ClipInputs figure_at(std::size_t cur) {
  ClipInputs in;
  in.figure = true;
  in.cur = cur;
  // One second is well past the 0.15 s hold, so a row can change clip unless it sets a shorter
  // time itself.
  in.clip_time = 1.0f;
  return in;
}

// Each row changes a few inputs of a settled figure and names the clip and whether it must be
// started. A true start with the same clip means a restart, as for a second cast or another turn.
TEST(ChooseClip, FigureLocomotionTable) {
  struct Case {
    const char* what;
    ClipInputs in;
    std::size_t chosen;
    bool start;
  };
  // Takes the inputs by value, so a row's changes can't leak into the next one.
  auto with = [](ClipInputs in, auto&& f) {
    f(in);
    return in;
  };
  // The rows pin down both limits and priorities. Running starts at 111/32 = 3.46875 while 110/32
  // = 3.4375 still walks, and a turn starts at a quarter of pi, about 0.785, but not at 0.78.
  // Being airborne overrides the short hold and an unfinished turn, and an unfinished turn
  // overrides walking.
  const std::vector<Case> cases = {
      {"idle", figure_at(clip::kIdle), clip::kIdle, false},
      {"falling", with(figure_at(clip::kIdle), [](auto& i) { i.v.y = -1.5f; }), clip::kAirborne, true},
      {"slow vertical keeps airborne", with(figure_at(clip::kAirborne), [](auto& i) { i.v.y = 0.2f; }),
       clip::kAirborne, false},
      {"landed", with(figure_at(clip::kAirborne), [](auto& i) { i.v.y = 0.0f; }), clip::kIdle, true},
      {"channelling", with(figure_at(clip::kIdle), [](auto& i) { i.channelling = true; }), clip::kChannel, true},
      {"run at 111/32", with(figure_at(clip::kWalk), [](auto& i) { i.forward = 111.0f / 32.0f; }), clip::kRun, true},
      {"walk below run", with(figure_at(clip::kIdle), [](auto& i) { i.forward = 110.0f / 32.0f; }), clip::kWalk, true},
      {"walk casting", with(figure_at(clip::kIdle), [](auto& i) { i.forward = 1; i.cast_timer = 0.5f; }),
       clip::kWalkCast, true},
      {"backward", with(figure_at(clip::kIdle), [](auto& i) { i.forward = -1; }), clip::kWalkBack, true},
      {"strafe left", with(figure_at(clip::kIdle), [](auto& i) { i.lateral = -1; }), clip::kStrafeLeft, true},
      {"strafe right casting", with(figure_at(clip::kIdle), [](auto& i) { i.lateral = 1; i.cast_timer = 1; }),
       clip::kStrafeRightCast, true},
      {"standing cast", with(figure_at(clip::kIdle), [](auto& i) { i.cast_timer = 1; }), clip::kCast, true},
      {"cast restarts", with(figure_at(clip::kCast), [](auto& i) { i.cast_timer = 1; i.cast_started = true; }),
       clip::kCast, true},
      {"hold within 0.15 s", with(figure_at(clip::kIdle), [](auto& i) { i.forward = 1; i.clip_time = 0.1f; }),
       clip::kIdle, false},
      {"airborne beats the hold", with(figure_at(clip::kWalk), [](auto& i) { i.v.y = 3; i.clip_time = 0.1f; }),
       clip::kAirborne, true},
      {"turn left", with(figure_at(clip::kIdle), [](auto& i) { i.turn = kPi / 4; }), clip::kTurnLeft, true},
      {"turn right casting", with(figure_at(clip::kIdle), [](auto& i) { i.turn = -1.0f; i.cast_timer = 1; }),
       clip::kTurnRightCast, true},
      {"turn clip restarts", with(figure_at(clip::kTurnLeft), [](auto& i) { i.turn = 1.0f; }), clip::kTurnLeft, true},
      {"small turn", with(figure_at(clip::kIdle), [](auto& i) { i.turn = 0.78f; }), clip::kIdle, false},
      {"no turn crouched", with(figure_at(clip::kIdle), [](auto& i) { i.turn = 1; i.crouched = true; }), clip::kIdle,
       false},
      {"no turn airborne", with(figure_at(clip::kIdle), [](auto& i) { i.turn = 1; i.v.y = 2; }), clip::kAirborne,
       true},
      {"unfinished turn holds", with(figure_at(clip::kTurnLeft), [](auto& i) { i.forward = 1; i.turn_unfinished = true; }),
       clip::kTurnLeft, false},
      {"finished turn walks", with(figure_at(clip::kTurnLeft), [](auto& i) { i.forward = 1; }), clip::kWalk, true},
      {"airborne cuts a turn", with(figure_at(clip::kTurnLeft), [](auto& i) { i.v.y = 2; i.turn_unfinished = true; }),
       clip::kAirborne, true},
  };
  for (const Case& c : cases) {
    const auto out = choose_clip(c.in);
    // The row's label is added to a failure, since the line number is the same for the whole
    // table.
    EXPECT_EQ(out.chosen, c.chosen) << c.what;
    EXPECT_EQ(out.start, c.start) << c.what;
  }
}

TEST(ChooseClip, ClassModelAndGalleryRules) {
  struct Case {
    const char* what;
    ClipInputs in;
    std::size_t chosen;
    bool start;
  };
  ClipInputs base;
  // The current clip is walk, so a row that expects walk with no start shows that the clip is left
  // running and not begun again.
  base.cur = clip::kWalk;
  auto with = [&](auto&& f) {
    ClipInputs in = base;
    f(in);
    return in;
  };
  // Rows with several inputs set test which one wins: death beats speed and a running cast, and
  // the gallery's clip number beats death.
  const std::vector<Case> cases = {
      {"dead shows idle", with([](auto& i) { i.dead = true; i.speed = 3; i.cast_timer = 1; }), clip::kIdle, true},
      {"channel", with([](auto& i) { i.channelling = true; }), clip::kCast, true},
      {"walking", with([](auto& i) { i.speed = 0.2f; }), clip::kWalk, false},
      {"standing", with([](auto&) {}), clip::kIdle, true},
      {"class models never turn", with([](auto& i) { i.turn = 2; i.speed = 1; }), clip::kWalk, false},
      {"gallery", with([](auto& i) { i.lab_clip = 2; i.dead = true; }), clip::kCast, true},
      {"gallery stays", with([](auto& i) { i.lab_clip = 1; }), clip::kWalk, false},
  };
  for (const Case& c : cases) {
    const auto out = choose_clip(c.in);
    EXPECT_EQ(out.chosen, c.chosen) << c.what;
    EXPECT_EQ(out.start, c.start) << c.what;
  }
}

TEST(PlaybackSpeed, ClampsAndFixedRates) {
  using avatars::playback_speed;
  // The same speed of 130 is used for both gaits: walking divides it by 100 for 1.3, running by
  // 200 for 0.65.
  EXPECT_FLOAT_EQ(playback_speed(true, clip::kWalk, 4.0625f * 32, 0, true), 1.3f);
  EXPECT_FLOAT_EQ(playback_speed(true, clip::kRun, 4.0625f * 32, 0, true), 0.65f);
  EXPECT_FLOAT_EQ(playback_speed(true, clip::kWalk, 10, 0, false), 0.5f);       // at least 50/100
  EXPECT_FLOAT_EQ(playback_speed(true, clip::kWalkBack, -100, 0, false), 2.0f);
  EXPECT_FLOAT_EQ(playback_speed(true, clip::kWalkBackCast, 0, 0, false), 1.0f);
  // Casting while strafing has a fixed rate that doesn't depend on the speed, here 0.
  EXPECT_FLOAT_EQ(playback_speed(true, clip::kStrafeLeftCast, 0, 0, false), 1.7666667f);
  EXPECT_FLOAT_EQ(playback_speed(true, clip::kIdle, 0, 0, false), 0.2f);
  EXPECT_FLOAT_EQ(playback_speed(true, clip::kChannel, 0, 0, false), 0.2f);
  EXPECT_FLOAT_EQ(playback_speed(true, clip::kDeath, 0, 0, false), 1.0f);
  // Class models take the second speed argument. A third of it, kept between 0.6 and 2.5, fits
  // these values: 6 gives 2.0, while 0.6 and 30 land on the two ends.
  EXPECT_FLOAT_EQ(playback_speed(false, clip::kWalk, 0, 0.6f, false), 0.6f);
  EXPECT_FLOAT_EQ(playback_speed(false, clip::kWalk, 0, 6.0f, false), 2.0f);
  EXPECT_FLOAT_EQ(playback_speed(false, clip::kWalk, 0, 30.0f, false), 2.5f);
  // The same speed as the row above, but the last flag brings the rate back to 1.0.
  EXPECT_FLOAT_EQ(playback_speed(false, clip::kWalk, 0, 30.0f, true), 1.0f);
  EXPECT_FLOAT_EQ(playback_speed(false, clip::kCast, 0, 3.0f, false), 1.0f);
}

TEST(GaitPhase, KeptProportionallyBetweenGaitClipsOnly) {
  // Clip time wraps before it is scaled: 2.5 s in a 2 s clip is 0.5 s into the second round, a
  // quarter of the way, so the 1 s clip begins at 0.25. In the next row half of 1 s becomes 1.5 of
  // 3 s.
  EXPECT_FLOAT_EQ(*avatars::gait_phase(true, clip::kWalk, clip::kRun, true, 2.5f, 2.0f, 1.0f), 0.25f);
  EXPECT_FLOAT_EQ(*avatars::gait_phase(true, clip::kRun, clip::kWalkBack, true, 0.5f, 1.0f, 3.0f), 1.5f);
  // Strafing is not a gait clip, so no phase is carried over. The rows below get no value for a
  // false fourth argument, an unknown length and a class model.
  EXPECT_FALSE(avatars::gait_phase(true, clip::kWalk, clip::kStrafeLeft, true, 0.5f, 1, 1));
  EXPECT_FALSE(avatars::gait_phase(true, clip::kWalk, clip::kRun, false, 0.5f, 1, 1));
  EXPECT_FALSE(avatars::gait_phase(true, clip::kWalk, clip::kRun, true, 0.5f, 0, 1));  // not loaded
  EXPECT_FALSE(avatars::gait_phase(false, clip::kWalk, clip::kWalk, true, 0.5f, 1, 1));
}

TEST(SmoothVelocity, FirstFrameTeleportsAndTheWalkBand) {
  using avatars::smooth_velocity;
  const Vec3 zero(0.0f);
  // Without an earlier position there is nothing to measure, so the old velocity is returned as it
  // was.
  EXPECT_EQ(smooth_velocity(Vec3(1, 0, 0), std::nullopt, Vec3(5, 0, 0), 0.1f), Vec3(1, 0, 0));
  // A frame of zero length must not be divided by, so the old velocity stands here as well.
  EXPECT_EQ(smooth_velocity(Vec3(1, 0, 0), Vec3(0), Vec3(5, 0, 0), 0.0f), Vec3(1, 0, 0));
  // 100 units in 0.1 s would be 1000 units/s. Such a jump gives zero, and even the earlier
  // velocity of 3 is dropped.
  EXPECT_EQ(smooth_velocity(Vec3(3, 0, 0), Vec3(0), Vec3(100, 0, 0), 0.1f), zero);  // a teleport
  EXPECT_EQ(smooth_velocity(zero, Vec3(0), Vec3(0.001f, 0, 0), 0.1f), zero);         // below 0.3
  // Settled at 4 units/s: inside the band, pulled down to exactly 110/32.
  const Vec3 s = smooth_velocity(Vec3(4, 0, 0), Vec3(0), Vec3(0.4f, 0, 0), 0.1f);
  // This is the highest speed the clip table above still treats as walking, a step below the run
  // limit of 111/32.
  EXPECT_FLOAT_EQ(s.x, 3.4375f);
  // One frame from rest follows the time constant of 0.08 s.
  const Vec3 t = smooth_velocity(zero, Vec3(0), Vec3(0.6f, 0, 0), 0.1f);
  // The measured speed is 6 and the share taken is 1 - exp(-1.25), about 0.71, so the result is
  // near 4.28. That lies outside the band which pulled 4 down to 3.4375.
  EXPECT_NEAR(t.x, 6.0f * (1.0f - std::exp(-0.1f / 0.08f)), 1e-4f);
}

TEST(WrapAngle, IntoHalfOpenRange) {
  EXPECT_FLOAT_EQ(avatars::wrap_angle(0.5f), 0.5f);
  EXPECT_NEAR(avatars::wrap_angle(2 * kPi - 0.1f), -0.1f, 1e-5f);
  EXPECT_NEAR(avatars::wrap_angle(-2 * kPi + 0.1f), 0.1f, 1e-5f);
  // Half a turn comes back as -pi, so the lower end belongs to the range and the upper end does
  // not.
  EXPECT_NEAR(avatars::wrap_angle(kPi), -kPi, 1e-5f);
}

// ---- the systems on live entities ----

struct Posed : SceneSetup {
  ecs::Entity owner, root, player;
  Posed() {
    owner = w().spawn(sim::Velocity{}, sim::CastIntent{}, sim::Posture{}, scene::Transform{});
    root = scene(sim::ClassKind::Wizard, sim::Team::Red);
    // The owner is changed before ready(), because the set-up copies it into the player's
    // AnimatedAvatar.
    w().get_mut<AvatarScene>(root)->owner = owner;
    // The same one-unit drop below the body that spawn_corpses uses for the local player.
    w().insert(root, scene::Transform::from_xyz(0, -1, 0));
    ready(root);
    player = players_of(root)[0];
  }
  const AnimatedAvatar& state() { return *w().get<AnimatedAvatar>(player); }
};

TEST_F(Posed, FacesTheAimAndCrouchesAndCastsRestartTheClip) {
  w().get_mut<sim::CastIntent>(owner)->aim = Vec3(1, 0, 0);
  w().get_mut<sim::Posture>(owner)->crouched = true;
  m.app->update();
  const scene::Transform& t = *w().get<scene::Transform>(root);
  const Vec3 fwd = t.forward();
  // One update is enough to face +X, so the turn towards the aim is not spread over several
  // frames.
  EXPECT_NEAR(fwd.x, 1.0f, 1e-5f);
  EXPECT_FLOAT_EQ(t.scale.y, avatars::kCrouchScale);

  w().get_mut<sim::Posture>(owner)->crouched = false;
  for (int i = 0; i < 10; ++i) m.app->update();  // past the 0.15 s hold of a fresh clip
  w().write_message(sim::SpellCast{owner});
  m.app->update();
  EXPECT_EQ(state().clip, clip::kCast);
  EXPECT_FLOAT_EQ(w().get<scene::Transform>(root)->scale.y, 1.0f);
  // A dead owner's cast is ignored.
  w().insert(owner, sim::Respawning{1.0f});
  // Clears what the earlier cast left behind, so a timer above zero at the end could only come
  // from the new message.
  w().get_mut<AnimatedAvatar>(player)->cast_timer = 0.0f;
  for (int i = 0; i < 20; ++i) m.app->update();
  w().write_message(sim::SpellCast{owner});
  m.app->update();
  EXPECT_EQ(state().cast_timer, 0.0f);
}

TEST_F(Posed, AvatarsOfReviewedOrMissingOwnersAreLeftAlone) {
  w().insert(owner, avatars::PosedFromOutside{});
  // At 4 units/s the avatar would leave its idle clip if it were driven, and 20 updates take it
  // past the hold.
  w().get_mut<sim::Velocity>(owner)->value = Vec3(0, 0, -4);
  for (int i = 0; i < 20; ++i) m.app->update();
  EXPECT_EQ(state().clip, clip::kIdle);
  // The root is not a child of this owner, so the avatar outlives it and its state can still be
  // read.
  w().despawn(owner);
  m.app->update();
  EXPECT_EQ(state().clip, clip::kIdle);
}

TEST_F(Posed, ATransformDrivenOwnerWalksFromItsMotion) {
  // With no Velocity to read, the avatar's motion has to come from the change in the owner's
  // position.
  w().remove<sim::Velocity>(owner);
  for (int i = 0; i < 30; ++i) {
    w().get_mut<scene::Transform>(owner)->translation.z -= 2.0f / 60.0f;
    m.app->update();
  }
  // Steps of 2/60 at 60 updates a second make 2 units/s. Thirty of them last 0.5 s, about six time
  // constants of 0.08 s, so the smoothed value is well within the 0.05 allowed.
  EXPECT_NEAR(state().velocity.z, -2.0f, 0.05f);
  // 2 units/s is under the run limit of 111/32, so the walk clip is the right one.
  EXPECT_EQ(state().clip, clip::kWalk);
}

}  // namespace
}  // namespace brindlemar::client
