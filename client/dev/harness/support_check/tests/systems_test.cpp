// The support-spell check in a small world: who takes which role and where they stand, the role
// names on the event lines, a refused cast judged at its time-out, and the bot mode's screenshot limit.
#include <gtest/gtest.h>

#include <fstream>

#include "client/avatars/avatar_visual.hpp"
#include "client/camera/camera.hpp"
#include "client/base/content.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/harness/support_check/check.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/scene/transform.hpp"
#include "sim/bots.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::support_check {
namespace {

using namespace engine;
using asset::test_support::TempDir;
using test_support::FlowApp;
using test_support::FlowOptions;

// Unlock level 1 keeps the level limit out of these tests, so a spell becomes a step or not by its
// kind and id alone.
data::SpellDef spell(std::string id, data::SpellKind kind) {
  data::SpellDef s;
  s.id = std::move(id);
  s.kind = kind;
  s.unlock_level = 1;
  s.damage = -10.0f;
  return s;
}

// A local Red Healer, a Red Eldritch, a Red Healer bot, a Blue player and a Yellow one, all bots
// but the first; an eighth of a second of real time a frame, so every time is exact.
struct Scene {
  // 0.125 is a power of two, so adding it up gives no rounding error and the tests can compare
  // times such as 0.5 and 6.375 exactly.
  FlowApp app{FlowOptions{.first = AppState::InGame, .frame_ns = 125'000'000}};
  TempDir root;
  ecs::Entity local, teammate, healer, enemy, extra;

  explicit Scene(const char* mode, bool with_healer = true) {
    app.app().init_resource<LookState>();
    app.app().init_resource<SelectedSpell>();
    // The four message types that observe turns into log lines; the tests write them by hand in
    // place of a running fight.
    app.app().add_message<sim::SpellCast>();
    app.app().add_message<sim::HealingApplied>();
    app.app().add_message<sim::BuffApplied>();
    app.app().add_message<sim::CastFailed>();
    data::ClassDef healer_class{.kind = sim::ClassKind::Healer, .name = "Healer"};
    // The position here is the slot that casts and steps refer to: 0 is bolt, 1 is heal_i, 2 is
    // share.
    healer_class.spells = {spell("bolt", data::SpellKind::Projectile), spell("heal_i", data::SpellKind::Heal),
                           spell("share", data::SpellKind::Transfer)};
    // With a single spell, slot 1 does not exist for an Eldritch, and there is no Wizard class at
    // all although the enemy is one. The observe test relies on both gaps to get an unknown spell
    // name.
    data::ClassDef eldritch_class{.kind = sim::ClassKind::Eldritch, .name = "Eldritch"};
    eldritch_class.spells = {spell("hex", data::SpellKind::Projectile)};
    app.app().insert_resource(LoadedContent{data::GameContent{{healer_class, eldritch_class}}});
    auto check = read_check(mode, (root.path() / "evidence").c_str());
    // The first star opens the result and the second the optional inside it, so a Scene needs a
    // non-null mode and a directory that does not exist yet.
    app.app().insert_resource(std::move(**check));
    app.frame();
    local = player(sim::Team::Red, sim::ClassKind::Healer, {1.0f, 3.0f, 1.0f});
    app.w().insert(local, LocalPlayer{});
    // player() makes everyone a bot, so the local player has to lose that component again.
    app.w().remove<sim::Bot>(local);
    // The Yellow Eldritch is spawned ahead of the Red one and shares its class, so a teammate
    // chosen by class without regard to team could turn out to be this one.
    extra = player(sim::Team::Yellow, sim::ClassKind::Eldritch, {9.0f, 0.0f, 9.0f});
    teammate = player(sim::Team::Red, sim::ClassKind::Eldritch, {2.0f, 0.0f, 2.0f});
    // A default entity stands for the missing healer; tests without one must not look up its
    // components.
    healer = with_healer ? player(sim::Team::Red, sim::ClassKind::Healer, {3.0f, 0.0f, 3.0f}) : ecs::Entity{};
    enemy = player(sim::Team::Blue, sim::ClassKind::Wizard, {4.0f, 0.0f, 4.0f});
  }
  ecs::World& w() { return app.w(); }
  ecs::Entity player(sim::Team team, sim::ClassKind kind, Vec3 at) {
    // The starting values are deliberately not neutral: partial health, power and fatigue, and
    // intents that already fire, move and jump. A reset or refill done by the check therefore
    // shows up as a change.
    return w().spawn(sim::Player{}, team, kind, scene::Transform::from_translation(at), sim::Health{80.0f, 100.0f},
                     sim::Power{5.0f, 50.0f}, sim::Fatigue{20.0f}, sim::StatusEffects{}, sim::Velocity{},
                     AvatarVisual{.last_health = 80.0f}, sim::Bot{}, sim::CastIntent{.fire = true},
                     sim::MoveIntent{.wish_dir = Vec3(1.0f), .jump = true});
  }
  Check& check() { return w().resource<Check>(); }
  // Reads the log from disk again on each call, so it shows what has been written so far. If the
  // file does not exist the list is empty.
  std::vector<std::string> lines() {
    std::ifstream in(check().dir / "events.jsonl");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::vector<std::string> lines_with(const std::string& needle) {
    std::vector<std::string> out;
    for (const std::string& line : lines())
      if (line.find(needle) != std::string::npos) out.push_back(line);
    return out;
  }
  Vec3 at(ecs::Entity e) { return w().get<scene::Transform>(e)->translation; }
  // The three systems in their frame order: drive, the frame (the steps), observe.
  void run(int frames) {
    // Drive runs before the frame moves the clock and observe after it. After n frames from t = 0
    // the last drive saw (n - 1) / 8 seconds and the last observe n / 8: with 33 frames, 4.0 and
    // 4.125. The frame counts in the tests below depend on this offset.
    for (int i = 0; i < frames; ++i) {
      drive(w());
      app.frame();
      observe(w());
    }
  }
};

std::string bits(ecs::Entity e) { return std::to_string(e.to_bits()); }

TEST(SupportCheckArrange, KeepsTheFourRolesStandsThemByTheTableAndWoundsTheTeammate) {
  struct Case {
    const char* mode;
    bool bot;
  };
  for (const Case& c : {Case{"player", false}, Case{"bot", true}}) {
    // A new Scene for each mode, since arrange removes players and moves the rest.
    Scene s(c.mode);
    arrange(s.w());
    ASSERT_TRUE(s.check().arranged) << c.mode;
    EXPECT_FALSE(s.w().exists(s.extra)) << c.mode;
    EXPECT_EQ(s.w().exists(s.healer), c.bot) << "the healer stays only as the bot mode's healer bot";
    // The teammate and the enemy must stand still for the pictures: they lose their bot component,
    // and the intents they were spawned with are cleared, or the last order would go on being
    // carried out.
    for (ecs::Entity e : {s.teammate, s.enemy}) {
      EXPECT_FALSE(s.w().has<sim::Bot>(e)) << c.mode;
      EXPECT_EQ(*s.w().get<sim::CastIntent>(e), sim::CastIntent{}) << c.mode;
      EXPECT_EQ(*s.w().get<sim::MoveIntent>(e), sim::MoveIntent{}) << c.mode;
    }
    // All of them end at height 3, where the local player was spawned, although the others started
    // at 0.
    EXPECT_EQ(s.at(s.local), Vec3(-7.0f, 3.0f, 0.0f));
    EXPECT_EQ(s.at(s.teammate), Vec3(c.bot ? 0.0f : -2.0f, 3.0f, 0.0f)) << c.mode;
    EXPECT_EQ(s.at(s.enemy), Vec3(-2.0f, 3.0f, 6.0f));
    if (c.bot) {
      EXPECT_TRUE(s.w().has<sim::Bot>(s.healer)) << "the healer bot keeps its brain";
      EXPECT_EQ(s.at(s.healer), Vec3(-3.5f, 3.0f, -2.5f));
    }
    // Only the teammate is wounded, from 80 down to 40; the enemy keeps its 80. The avatar's
    // remembered health has to go down together with the real one.
    EXPECT_EQ(s.w().get<sim::Health>(s.teammate)->current, 40.0f);
    EXPECT_EQ(s.w().get<AvatarVisual>(s.teammate)->last_health, 40.0f) << "the drop is not shown as a hit";
    EXPECT_EQ(s.w().get<sim::Health>(s.enemy)->current, 80.0f);
    // The steps are pairs of slot and spell id. In bot mode the list is empty because the healer
    // bot casts by itself, and in player mode healer_bot is null because that player was removed.
    EXPECT_EQ(s.lines(), std::vector<std::string>{
                             "{\"enemy\":" + bits(s.enemy) + ",\"event\":\"arranged\",\"healer_bot\":" +
                             (c.bot ? bits(s.healer) : "null") + ",\"local\":" + bits(s.local) + ",\"mode\":\"" +
                             c.mode + "\",\"steps\":" + (c.bot ? "[]" : "[[1,\"heal_i\"],[2,\"share\"]]") +
                             ",\"teammate\":" + bits(s.teammate) + "}"});
  }
  // Without a non-local Red Healer nothing is arranged, in either mode.
  for (const char* mode : {"player", "bot"}) {
    Scene s(mode, false);
    arrange(s.w());
    EXPECT_FALSE(s.check().arranged) << mode;
    // The Yellow player is still there and the log is empty, so the roles are looked for before
    // anyone is removed or anything is written.
    EXPECT_TRUE(s.w().exists(s.extra));
    EXPECT_TRUE(s.lines().empty());
  }
}

TEST(SupportCheckObserve, EveryLineNamesItsEntitiesByRole) {
  Scene s("bot");
  arrange(s.w());
  // An entity with no components has neither a role nor a class, so its line must fall back to
  // "other" and "?" instead of failing.
  const ecs::Entity stranger = s.w().spawn();
  // The five casts use the same slot 1, so the spell names in the lines differ only through the
  // caster's class.
  for (ecs::Entity caster : {s.local, s.teammate, s.enemy, s.healer, stranger})
    s.w().write_message(sim::SpellCast{caster, Vec3(0.0f), Vec3(0.0f, 0.0f, -1.0f), 1});
  s.w().write_message(sim::HealingApplied{s.healer, s.teammate, 12.5f, 1});
  // Slot 2 is share. The state in the line is the target's, here the enemy with its untouched 80
  // of 100.
  s.w().write_message(sim::BuffApplied{s.local, s.enemy, 2});
  s.w().write_message(sim::CastFailed{s.local});
  observe(s.w());
  const auto lines = s.lines();
  // The arranged line comes first as lines[0], then five casts, one healing, one buff and one
  // failed cast.
  ASSERT_EQ(lines.size(), 9u);
  const std::string cast = R"(","dir":[0.0,0.0,-1.0],"event":"cast","spell":")";
  EXPECT_EQ(lines[1], R"({"caster":"local)" + cast + R"(heal_i","t":0.0})");
  EXPECT_EQ(lines[2], R"({"caster":"teammate)" + cast + R"(?","t":0.0})") << "the Eldritch has one spell";
  EXPECT_EQ(lines[3], R"({"caster":"ENEMY)" + cast + R"(?","t":0.0})") << "no Wizard in this content";
  EXPECT_EQ(lines[4], R"({"caster":"healer-bot)" + cast + R"(heal_i","t":0.0})");
  EXPECT_EQ(lines[5], R"({"caster":"other)" + cast + R"(?","t":0.0})");
  EXPECT_EQ(lines[6], R"({"amount":12.5,"caster":"healer-bot","event":"healing","spell":"heal_i","t":0.0,"target":"teammate"})");
  EXPECT_EQ(lines[7], R"({"caster":"local","event":"buff","spell":"share","state":{"hp":80.0,"max":100.0,"statuses":[]},)"
                      R"("t":0.0,"target":"ENEMY"})");
  EXPECT_EQ(lines[8], R"({"caster":"local","event":"cast-failed","t":0.0})");
  // The healer bot's cast is photographed half a second later, after the baseline.
  ASSERT_EQ(s.check().pending_shots.size(), 2u);
  EXPECT_EQ(s.check().pending_shots[1].due, 0.5);
  EXPECT_EQ(s.check().pending_shots[1].label, "heal_i");
}

TEST(SupportCheckDrive, ARefusedCastIsJudgedAtItsTimeOutWithoutALanding) {
  Scene s("player");
  arrange(s.w());
  s.run(33);  // drive sees t = 4.0: step 0 is prepared
  ASSERT_EQ(s.check().phase, StepPhase::Prepared);
  // The first step is heal_i, slot 1. Preparing it replaces whatever the local player had: health
  // goes from 80 to 60, power from 5 to its maximum of 50, fatigue from 20 to 100, and the fire
  // intent is cleared so that nothing is cast early.
  EXPECT_EQ(s.w().resource<SelectedSpell>().value, 1u);
  EXPECT_FLOAT_EQ(s.w().get<sim::Health>(s.local)->current, 60.0f);
  EXPECT_EQ(s.w().get<sim::Power>(s.local)->current, 50.0f);
  EXPECT_EQ(s.w().get<sim::Fatigue>(s.local)->value, 100.0f);
  EXPECT_FALSE(s.w().get<sim::CastIntent>(s.local)->fire);
  // The cast is due at 6.4, which falls between two frames: at 6.375 the step still waits, and 6.5
  // is the first frame past it.
  s.run(19);  // t = 6.375
  EXPECT_EQ(s.check().phase, StepPhase::Prepared);
  s.run(1);  // t = 6.5: the cast is requested
  ASSERT_EQ(s.check().phase, StepPhase::CastRequested);
  EXPECT_TRUE(s.w().get<sim::CastIntent>(s.local)->fire);
  EXPECT_EQ(s.check().teammate_hp_before, 40.0f);
  // The refusal is written by hand. It is logged once but does not count as a landing, so the step
  // stays open until its time-out at 8.0.
  s.w().write_message(sim::CastFailed{s.local});
  s.run(10);  // observe sees t = 7.875: not yet judged
  EXPECT_TRUE(s.lines_with("\"event\":\"step\"").empty());
  EXPECT_EQ(s.lines_with("\"event\":\"cast-failed\"").size(), 1u);
  s.run(1);  // t = 8.0
  const auto steps = s.lines_with("\"event\":\"step\"");
  ASSERT_EQ(steps.size(), 1u);
  // Nothing landed, so landed_t is null, yet the step still gets its line and its picture at the
  // time-out.
  EXPECT_NE(steps[0].find("\"landed_t\":null"), std::string::npos) << steps[0];
  EXPECT_NE(steps[0].find("\"shot_t\":8.0"), std::string::npos) << steps[0];
  EXPECT_NE(steps[0].find("\"spell\":\"heal_i\""), std::string::npos) << steps[0];
  EXPECT_NE(steps[0].find("\"teammate_hp_before\":40.0"), std::string::npos) << steps[0];
  // Judging a step moves on to the next one, which has to be prepared afresh.
  EXPECT_EQ(s.check().step, 1u);
  EXPECT_EQ(s.check().phase, StepPhase::Unprepared);
  EXPECT_EQ(s.check().shots_taken, 1u) << "the step's screenshot";
  EXPECT_TRUE(s.lines_with("baseline").empty()) << "player mode takes no baseline";
}

TEST(SupportCheckObserve, TheBotModeTakesAtMostEightScreenshotsOnePerFrame) {
  Scene s("bot");
  arrange(s.w());
  // Nine casts at t = 0 put nine pictures, due at 0.5, behind the baseline, which makes ten in the
  // list.
  for (int i = 0; i < 9; ++i) s.w().write_message(sim::SpellCast{s.healer, Vec3(0.0f), Vec3(0.0f, 0.0f, -1.0f), 1});
  observe(s.w());
  ASSERT_EQ(s.check().pending_shots.size(), 10u);
  // The casts' pictures have been due since 0.5, but only the head of the list is looked at, so
  // the baseline holds them back until it is due itself.
  s.run(11);  // t = 1.375: the baseline is not yet due, and it leads the list
  EXPECT_EQ(s.check().shots_taken, 0u);
  // Observe now sees t = 1.5 and takes the baseline; the overdue ones follow in later frames.
  s.run(1);
  EXPECT_EQ(s.check().shots_taken, 1u);
  s.run(1);
  EXPECT_EQ(s.check().shots_taken, 2u) << "one a frame";
  // Twenty more frames would be enough for the eight that are left, so it is the limit that stops
  // after six of them, not the time.
  s.run(20);
  EXPECT_EQ(s.check().shots_taken, 8u);
  const auto stills = s.lines_with("\"event\":\"still\"");
  ASSERT_EQ(stills.size(), 8u);
  // The file numbers count from 0 in the order taken, so the eighth picture is 07.
  EXPECT_NE(stills[0].find("\"file\":\"bot-00-baseline.png\""), std::string::npos) << stills[0];
  EXPECT_NE(stills[7].find("\"file\":\"bot-07-heal_i.png\""), std::string::npos) << stills[7];
  EXPECT_EQ(s.check().pending_shots.size(), 2u) << "the ninth and tenth are never taken";
  EXPECT_TRUE(s.lines_with("\"event\":\"step\"").empty());
}

}  // namespace
}  // namespace brindlemar::client::support_check
