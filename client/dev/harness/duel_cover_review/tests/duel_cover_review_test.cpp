// The duel cover review: its observation, stages, deadlines and result on a small hand-made duel,
// then the whole run of the assembled program, the stock bot against a passive human.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/app/assembly.hpp"
#include "client/camera/camera.hpp"
#include "client/dev/harness/duel_cover_review/review.hpp"
#include "client/dev/install.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/testing/support.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/ui/node.hpp"
#include "engine/window/window.hpp"
#include "sim/bots.hpp"
#include "sim/components.hpp"
#include "sim/duel.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client::duel_cover_review {
namespace {

using namespace engine;
namespace json = core::json;
namespace fs = std::filesystem;
using asset::test_support::TempDir;

// Binary mode keeps the bytes as they were written, which the check on the last character of
// result.json relies on. A file that cannot be opened gives an empty string rather than an error.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A parse failure is recorded with the file's text but does not stop the test: the caller gets a
// default Value. Callers that dereference find() at once rely on the key being there.
json::Value read_json(const fs::path& file) {
  const std::string text = read_text(file);
  auto read = json::read(text);
  EXPECT_TRUE(read) << file << ": " << text;
  return read ? *read.value : json::Value();
}

// A running duel on the duel arena with the seeded Red human and Blue bot at their spots, the three
// nodes and the observer camera in place; nothing runs but what a test calls.
struct Staged {
  // Members are destroyed in reverse order, so the directory outlives the app and the Review whose
  // dir points into it.
  TempDir temp;
  app::App app;
  // Bound to the app declared just above, so the two must stay in this order. A copied Staged
  // would still refer to the source's world.
  ecs::World& w = app.world();
  ecs::Entity human, bot, camera;
  std::array<ecs::Entity, 3> nodes;

  Staged() {
    w.insert_resource(app::Time<app::Real>{});
    w.insert_resource(app::Time<app::Fixed>{});
    // No plugin is added to this app, so the message queues that the tests write to and read from
    // have to be registered by hand.
    w.register_message<sim::BiasOutcome>();
    w.register_message<app::AppExit>();
    const sim::MapDef map = sim::map_def(sim::MapId::DuelArena);
    w.insert_resource(map);
    sim::DuelConfig config;
    config.fill_bots = false;
    w.insert_resource(config);
    w.insert_resource(sim::DuelPhase{sim::DuelPhase::Running});
    // One number serves as team, node index and place in the map's table, so nodes[2] is the
    // Yellow node. All three start at full bias 100, which the first observation demands of
    // Yellow.
    for (std::uint8_t t = 0; t < 3; ++t)
      nodes[t] = w.spawn(sim::BiasNode{static_cast<sim::Team>(t), t, 100},
                         scene::Transform::from_translation(map.nodes[t]));
    // The default intents are what a passive human looks like. Tests break the fixture by changing
    // one of them after a first observation has accepted it.
    human = w.spawn(sim::Player{}, sim::Team::Red, sim::DuelSlot{0}, scene::Transform::from_translation(kHumanSpot),
                    sim::Health{19.0f, 19.0f}, sim::MoveIntent{}, sim::CastIntent{}, sim::BiasIntent{});
    // The bot's first goal is the Yellow node, which is no cover spot, so no cover is selected
    // until a test moves the goal.
    bot = w.spawn(sim::Player{}, sim::Team::Blue, sim::DuelSlot{1}, sim::Bot{},
                  sim::BotNav{.goal = map.nodes[2]}, scene::Transform::from_translation(kBotSpot), sim::Velocity{},
                  sim::Health{19.0f, 19.0f}, sim::Power{27.04f, 27.04f, 10.0f});
    camera = w.spawn(PlayerCamera{}, observer_pose());
    // The review is filled in as it would stand after seeding: both actors known and seeded_at at
    // zero, so the time a test advances is also the time since seeding.
    Review r;
    r.dir = temp.path() / "evidence";
    fs::create_directory(r.dir);
    // The log has to be created here, after its directory, because appending a line never creates
    // it. A returned value would be an error, hence EXPECT_FALSE.
    EXPECT_FALSE(review::create_events_log(r.dir));
    r.human = human;
    r.bot = bot;
    r.seeded_at = 0.0;
    w.insert_resource(std::move(r));
  }

  Review& review() { return w.resource<Review>(); }
  void at(ecs::Entity e, Vec3 p) { w.get_mut<scene::Transform>(e)->translation = p; }
  void goal(Vec3 g) { w.get_mut<sim::BotNav>(bot)->goal = g; }
  // The two clocks move independently, so a test can reach the limit of one without the other. The
  // cast to whole nanoseconds cuts off the fraction, so the deadline cases stay at least 0.02 s
  // away from the exact limits.
  void advance(double real_seconds, double fixed_seconds) {
    w.resource<app::Time<app::Real>>().advance_by(static_cast<std::uint64_t>(real_seconds * 1e9));
    w.resource<app::Time<app::Fixed>>().advance_by(static_cast<std::uint64_t>(fixed_seconds * 1e9));
  }
  // The streamed std::get<std::string> is evaluated only when the expectation fails, so it does
  // not throw on a good snapshot. After a failure the return itself throws and ends the test.
  CoverSnapshot snap() {
    auto taken = snapshot(w, review());
    EXPECT_TRUE(std::holds_alternative<CoverSnapshot>(taken)) << std::get<std::string>(taken);
    return std::get<CoverSnapshot>(taken);
  }
  // Filters the lines held in memory, not the log on disk, and keeps their order. An event without
  // a text "kind" is passed over.
  std::vector<json::Value> lines(std::string_view kind) {
    std::vector<json::Value> out;
    for (const json::Value& e : review().events)
      if (const auto* k = e.find("kind"); k && k->as_string() && *k->as_string() == kind) out.push_back(e);
    return out;
  }
  // Gives the code of the first exit in the queue, or nothing when none was written. A second exit
  // would go unnoticed here, so the deadline test also checks the queue's length.
  std::optional<std::uint8_t> exit_code() {
    const auto* exits = w.messages<app::AppExit>();
    for (const app::AppExit& e : exits->since(0)) return e.code;
    return std::nullopt;
  }
  json::Value result() { return read_json(review().dir / "result.json"); }
};

// Feeds four goals through observe, one at a time, and checks that the choice made on the way is
// not replaced by a later one.
TEST(DuelCoverReview, TheFirstCoverSpotTheBotHeadsForIsKeptForTheRun) {
  Staged s;
  // The Yellow node first: no spot. Then a spot of pillar 3, then one of pillar 2: the first stays.
  const Vec3 pillar3 = cover_spots(3)[1];
  const Vec3 pillar2 = cover_spots(2)[3];
  EXPECT_EQ(pillar3, Vec3(10.0f, 1.0f, 8.7f));
  // The goal 0.002 off the spot comes before the exact one, so finding exactly pillar3 afterwards
  // shows that the table's own point is kept and not the bot's slightly shifted goal.
  for (const Vec3 g : {s.w.resource<sim::MapDef>().nodes[2], pillar3 + Vec3(0.002f, 0, 0), pillar3, pillar2}) {
    s.goal(g);
    observe(s.w);
  }
  ASSERT_FALSE(s.review().failure) << *s.review().failure;
  ASSERT_TRUE(s.review().selected_cover);
  EXPECT_EQ(s.review().selected_cover->pillar, 3);
  EXPECT_EQ(s.review().selected_cover->spot, pillar3);
  // The z value is the float nearest to 8.7 widened to a double, which is why it prints as
  // 8.699999809265137.
  EXPECT_EQ(json::write(selected_cover_value(s.review())), "[3,[10.0,1.0,8.699999809265137]]");

  // Every spot of the table is found at its own place, 0.7 outside its pillar's faces.
  for (std::size_t p = 0; p < 4; ++p)
    for (const Vec3 spot : cover_spots(p)) {
      const auto found = cover_spot_at(spot);
      ASSERT_TRUE(found);
      EXPECT_EQ(found->pillar, p);
      EXPECT_EQ(found->spot, spot);
    }
  EXPECT_EQ(cover_spots(0)[0], Vec3(-10.0f, 1.0f, -8.7f));
  // Height counts in the match too: x and z are those of the spot checked above, but 0.1 in y is
  // already too far.
  EXPECT_FALSE(cover_spot_at(Vec3(-10.0f, 1.1f, -8.7f)));
}

TEST(DuelCoverReview, YellowOutcomesCountOnlyAfterTheShadowShotAndTheLatestWins) {
  Staged s;
  // This stage is used for the failure alone. The rest of the test works on a fresh one, whose
  // Yellow node starts at 100.
  s.w.get_mut<sim::BiasNode>(s.nodes[2])->bias = 95;
  // Yellow must be full at the first observation.
  observe(s.w);
  EXPECT_EQ(s.review().failure, "Yellow was not initially full");

  Staged t;
  auto write = [&](ecs::Entity who, std::uint8_t node, std::uint8_t amount, std::uint8_t bias, bool success,
                   bool hostile) {
    t.w.messages<sim::BiasOutcome>()->write(sim::BiasOutcome{who, node, amount, bias, success, hostile});
  };
  observe(t.w);
  ASSERT_FALSE(t.review().failure);
  // The full bias is demanded at the first observation only. From here on the node may fall, and
  // 90 agrees with the outcome of 10 written below.
  t.w.get_mut<sim::BiasNode>(t.nodes[2])->bias = 90;
  // Before the shadow shot a good outcome is read past and never recorded.
  write(t.bot, 2, 10, 90, true, true);
  observe(t.w);
  EXPECT_TRUE(t.lines("actual-positive-yellow").empty());
  EXPECT_FALSE(t.review().positive_outcome);

  // Having this distance is what marks the shadow shot as taken, so outcomes count from here on.
  // It is set directly, without going through the earlier stages.
  t.review().shadow_yellow_distance = 12.0f;
  t.w.get_mut<sim::BiasNode>(t.nodes[2])->bias = 80;
  struct Written {
    const char* what;
    bool human, success, hostile;
    std::uint8_t node, amount, bias;
  };
  // Each row breaks a single condition of a good outcome and keeps the others: from the bot,
  // successful, hostile, on node 2, a non-zero amount, and a new bias below 100 but not below the
  // node's current 80.
  const Written ignored[] = {
      {"the human's", true, true, true, 2, 10, 80},   {"a failed roll", false, false, true, 2, 10, 80},
      {"a friendly roll", false, true, false, 2, 10, 80}, {"another node", false, true, true, 0, 10, 80},
      {"nothing moved", false, true, true, 2, 0, 80},  {"bias back at 100", false, true, true, 2, 10, 100},
      {"below the node's bias now", false, true, true, 2, 10, 79},
  };
  // The ignored outcomes go into the queue ahead of the good ones, so the next observe has to read
  // past all seven to reach the outcome with amount 10.
  for (const Written& o : ignored) write(o.human ? t.human : t.bot, o.node, o.amount, o.bias, o.success, o.hostile);
  // Two good ones in one step: the first now, the second next step, and it replaces the first.
  write(t.bot, 2, 10, 80, true, true);
  // A new bias of 81 is above the node's 80 and still counts, since only a value below the node's
  // present bias is turned down.
  write(t.bot, 2, 7, 81, true, true);
  observe(t.w);
  auto found = t.lines("actual-positive-yellow");
  ASSERT_EQ(found.size(), 1u);
  // The keys come out in alphabetical order, and the player is written as the entity's bits.
  EXPECT_EQ(json::write(*found[0].find("outcome")),
            fmt::format(R"({{"amount":10,"hostile":true,"new_bias":80,"node":2,"player":{},"success":true}})",
                        t.bot.to_bits()));
  EXPECT_EQ(found[0].find("snapshot")->find("yellow_bias")->as_u64(), 80u);
  observe(t.w);
  found = t.lines("actual-positive-yellow");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(t.review().positive_outcome->find("amount")->as_u64(), 7u);
  // The queue is used up by now, so a further step must not record the last outcome again.
  observe(t.w);
  EXPECT_EQ(t.lines("actual-positive-yellow").size(), 2u);
  ASSERT_FALSE(t.review().failure);
  // Every line is in the events log too, in order.
  std::ifstream log(t.review().dir / "events.jsonl");
  std::size_t n = 0;
  // at() throws if the log has more lines than the list in memory; the count compared after the
  // loop catches a log with fewer.
  for (std::string line; std::getline(log, line); ++n) EXPECT_EQ(line, review::json_line(t.review().events.at(n)));
  EXPECT_EQ(n, t.review().events.size());
}

TEST(DuelCoverReview, ALostEventsLogFailsTheRunButKeepsTheLine) {
  Staged s;
  // Removing the log after Staged created it makes the first append fail.
  fs::remove(s.review().dir / "events.jsonl");
  observe(s.w);
  EXPECT_EQ(s.review().failure, "cannot append review event");
  // The trace line stays in memory although it could not be written to disk, so it can still be
  // looked up there.
  EXPECT_EQ(s.lines("trace").size(), 1u);
  // Appending never makes the log again.
  EXPECT_FALSE(fs::exists(s.review().dir / "events.jsonl"));
}

TEST(DuelCoverReview, ThePassiveHumanAndBothActorsAreHeldToTheFixture) {
  struct Case {
    const char* what;
    std::function<void(Staged&)> change;
    // How many shots have been asked for when the change happens. With 2 the shadow shot is still
    // to come and the human must stay alive; with 3 it has been requested and the human's death no
    // longer matters, while the bot's still does.
    std::uint64_t captures;
    std::optional<std::string> failure;
  };
  // Wraps a change to the human's MoveIntent as a change to the whole stage. The inner lambda
  // holds f by value, because the parameter is gone by the time a case runs.
  const auto intent = [](std::function<void(sim::MoveIntent&)> f) {
    return [f](Staged& s) { f(*s.w.get_mut<sim::MoveIntent>(s.human)); };
  };
  const Case cases[] = {
      {"a touched keyboard", intent([](sim::MoveIntent& m) { m.wish_dir = Vec3(0, 0, -1); }), 0,
       "passive human input changed"},
      {"a jump", intent([](sim::MoveIntent& m) { m.jump = true; }), 0, "passive human input changed"},
      {"a descent", intent([](sim::MoveIntent& m) { m.descend = true; }), 0, "passive human input changed"},
      {"a cast", [](Staged& s) { s.w.get_mut<sim::CastIntent>(s.human)->fire = true; }, 0,
       "passive human input changed"},
      {"a bias request", [](Staged& s) { s.w.get_mut<sim::BiasIntent>(s.human)->request = true; }, 0,
       "passive human input changed"},
      {"a turned view and run", intent([](sim::MoveIntent& m) {
         // Looking around and the run flag do not count as input. Only a wish direction, jump,
         // descend, cast or bias request breaks the passive human.
         m.yaw = 1.0f;
         m.pitch = -0.3f;
         m.run = true;
       }), 0, std::nullopt},
      {"the human dead before the shadow shot", [](Staged& s) { s.w.get_mut<sim::Health>(s.human)->current = 0; },
       2, "threat died/respawned before actual-shadow image"},
      {"the human respawning before it", [](Staged& s) { s.w.insert(s.human, sim::Respawning{3.0f}); }, 0,
       "threat died/respawned before actual-shadow image"},
      {"the human dead after it was asked for", [](Staged& s) { s.w.get_mut<sim::Health>(s.human)->current = 0; },
       3, std::nullopt},
      {"the bot dead", [](Staged& s) { s.w.get_mut<sim::Health>(s.bot)->current = 0; }, 3,
       "review bot died/respawned"},
      {"the bot guarding home", [](Staged& s) { s.w.get_mut<sim::Bot>(s.bot)->home_guard = true; }, 0,
       "stock attacker role changed"},
      {"the bot sunk into the floor", [](Staged& s) { s.at(s.bot, kBotSpot - Vec3(0, 0.5f, 0)); }, 0,
       "bot outside support/headroom"},
      {"a second Yellow node",
       [](Staged& s) { s.w.spawn(sim::BiasNode{sim::Team::Yellow, 2, 100}, scene::Transform{}); }, 0,
       "canonical node census changed"},
      {"a third player", [](Staged& s) { s.w.spawn(sim::Player{}); }, 0, "wrong player/slot census"},
      {"seats swapped", [](Staged& s) { s.w.get_mut<sim::DuelSlot>(s.bot)->seat = 0; }, 0,
       "actor identity/team/slot changed"},
      {"the duel over", [](Staged& s) { s.w.resource<sim::DuelPhase>() = sim::DuelPhase{sim::DuelPhase::Draw}; }, 0,
       "map/phase context changed"},
      // While the duel waits for its seats nothing counts.
      {"the duel waiting", [](Staged& s) {
         s.w.resource<sim::DuelPhase>() = sim::DuelPhase{sim::DuelPhase::Waiting};
         // This wish direction would fail a running duel, as the first row shows, so the missing
         // failure is due to the Waiting phase.
         s.w.get_mut<sim::MoveIntent>(s.human)->wish_dir = Vec3(1, 0, 0);
       }, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    Staged s;
    // The untouched stage must be accepted first, so that a failure after the second observe can
    // only come from the change.
    observe(s.w);
    ASSERT_FALSE(s.review().failure) << c.what;
    s.review().captures_requested = c.captures;
    c.change(s);
    observe(s.w);
    EXPECT_EQ(s.review().failure, c.failure) << c.what;
  }
}

TEST(DuelCoverReview, TheShadowStageNeedsTheSelectedPillarBetweenBothEyesAndTheBot) {
  struct Case {
    const char* what;
    std::uint8_t pillar;
    // The selected spot, then where the bot and the human really stand; the first two differ in
    // the rows that test the distance to the spot.
    Vec3 spot, bot, human;
    bool reached;
  };
  const Vec3 behind1 = cover_spots(1)[1];  // (10, 1, -5.3), south of the human at (10, 1, -12)
  // The offsets 0.55 and 0.7 lie on either side of the allowed distance from the spot. In the
  // fourth row a pillar does block the view, but it is pillar 1 while pillar 0 was selected. In
  // the fifth the human shares the bot's z of -5.3, so the sight line passes beside the pillar,
  // and in the last the two nearly coincide.
  const Case cases[] = {
      {"at its spot behind pillar 1", 1, behind1, behind1, Vec3(10, 1, -12), true},
      {"0.55 from it, still hidden", 1, behind1, behind1 + Vec3(0, 0, 0.55f), Vec3(10, 1, -12), true},
      {"0.7 from it", 1, behind1, behind1 + Vec3(0, 0, 0.7f), Vec3(10, 1, -12), false},
      {"the impact on another pillar", 0, behind1, behind1, Vec3(10, 1, -12), false},
      {"in plain sight", 1, behind1, behind1, Vec3(4, 1, -5.3f), false},
      {"the human beside it", 1, behind1, behind1, behind1 + Vec3(0, 0, 0.0005f), false},
  };
  for (const Case& c : cases) {
    Staged s;
    s.at(s.bot, c.bot);
    s.at(s.human, c.human);
    s.review().selected_cover = sim::CoverSpot{c.pillar, c.spot};
    // Two shots already requested make the shadow stage the one that phase_valid judges.
    s.review().captures_requested = 2;
    CoverSnapshot snap = s.snap();
    // The flag is set by hand so that positions alone decide the first check. Cleared again below,
    // it must refuse even the rows whose positions are right.
    snap.scene_ready = true;
    EXPECT_EQ(phase_valid(s.w, s.review(), snap), c.reached) << c.what;
    snap.scene_ready = false;
    EXPECT_FALSE(phase_valid(s.w, s.review(), snap)) << c.what;
  }
}

TEST(DuelCoverReview, DeadlinesAndAMovedObserverFinishTheRunFailed) {
  struct Case {
    const char* what;
    bool seeded;
    // Seconds put on the real and the fixed clock. A seeded run ends at 60 s fixed or 90 s real,
    // an unseeded one at 15 s real; the row with 60.0 real and 59.98 fixed shows that the 60 s
    // limit is not on real time.
    double real, fixed;
    std::function<void(Staged&)> change;
    std::optional<std::string> failure;  // none: the run goes on
  };
  const std::string deadline = "bounded readiness/behavior/capture deadline";
  const Case cases[] = {
      {"60 s of fixed time and no cover", true, 61.0, 60.02, {}, deadline},
      {"just under 60 s", true, 60.0, 59.98, {}, std::nullopt},
      {"90 s of real time", true, 90.02, 1.0, {}, deadline},
      {"unseeded at 15 s", false, 15.02, 0.0, {}, deadline},
      {"unseeded at 14.9 s", false, 14.9, 0.0, {}, std::nullopt},
      {"a deadline while a shot is pending", true, 61.0, 60.02, [](Staged& s) { s.review().capture_pending = true; },
       deadline},
      {"the observer moved", true, 1.0, 1.0,
       [](Staged& s) { s.w.get_mut<scene::Transform>(s.camera)->translation.y += 0.001f; },
       "observer camera pose differs"},
      {"a second camera", true, 1.0, 1.0, [](Staged& s) { s.w.spawn(PlayerCamera{}, observer_pose()); },
       "observer camera pose differs"},
  };
  for (const Case& c : cases) {
    Staged s;
    if (!c.seeded) {
      // Staged starts out as seeded. Clearing both fields brings back the state before seeding,
      // where the shorter limit holds.
      s.review().human.reset();
      s.review().seeded_at.reset();
    }
    s.advance(c.real, c.fixed);
    // Most rows have no change, and calling an empty std::function would throw.
    if (c.change) c.change(s);
    capture(s.w);
    EXPECT_EQ(s.review().finished, c.failure.has_value()) << c.what;
    if (!c.failure) continue;
    EXPECT_EQ(s.exit_code(), 1) << c.what;
    const json::Value r = s.result();
    EXPECT_EQ(*r.find("failure")->as_string(), *c.failure) << c.what;
    EXPECT_EQ(r.find("passed")->as_bool(), false) << c.what;
    // Failing asks for no further shot, so the count stays at zero and the list of images is
    // empty.
    EXPECT_EQ(r.find("captures_requested")->as_u64(), 0u) << c.what;
    EXPECT_TRUE(r.find("images")->as_array()->empty()) << c.what;
    // Finished: nothing more happens.
    capture(s.w);
    // A finished review must not write a second exit, however often capture still runs.
    EXPECT_EQ(s.w.messages<app::AppExit>()->len(), 1u) << c.what;
  }
}

TEST(DuelCoverReview, TheCaptureLineSaysWhatTheWindowAndInterfaceScaleWere) {
  Staged s;
  s.review().selected_cover = sim::CoverSpot{3, cover_spots(3)[1]};
  // One shot already requested makes this the request for shot 1, the approach to the cover.
  s.review().captures_requested = 1;
  const CoverSnapshot snap = s.snap();
  json::Value line = capture_request(s.w, s.review(), snap);
  // The stage has neither a primary window nor a UiScale resource yet. Both are reported as null
  // and the line is still produced.
  EXPECT_TRUE(line.find("window")->is_null());
  EXPECT_TRUE(line.find("ui_scale")->is_null());
  EXPECT_EQ(*line.find("stage")->as_string(), "approaching-cover");
  EXPECT_EQ(line.find("shot")->as_u64(), 1u);
  EXPECT_EQ(json::write(*line.find("camera_position")), "[15.0,10.0,15.0]");

  window::Window win;
  win.resolution = window::WindowResolution(1280, 720);
  // The override divides the physical size: 1280 by 720 at a factor of 2 gives a logical 640 by
  // 360.
  win.resolution.scale_factor_override = 2.0f;
  s.w.spawn(win, window::PrimaryWindow{});
  // JSON has no way to write NaN, so such a scale has to come out as null.
  s.w.insert_resource(ui::UiScale{std::numeric_limits<float>::quiet_NaN()});
  line = capture_request(s.w, s.review(), snap);
  EXPECT_EQ(json::write(*line.find("window")), R"({"logical":[640.0,360.0],"physical":[1280,720],"scale_factor":2.0})");
  EXPECT_TRUE(line.find("ui_scale")->is_null());
  s.w.insert_resource(ui::UiScale{1.5f});
  EXPECT_EQ(capture_request(s.w, s.review(), snap).find("ui_scale")->as_f64(), 1.5);
  // Two primary windows are none.
  s.w.spawn(win, window::PrimaryWindow{});
  EXPECT_TRUE(capture_request(s.w, s.review(), snap).find("window")->is_null());
}

TEST(DuelCoverReview, OnlyFiveWholeShotsPass) {
  struct Case {
    const char* what;
    std::function<void(Staged&)> change;
    bool passed;
    // How many images the result lists. A truncated file is still listed and a deleted one is not,
    // so five images alone do not make a pass.
    std::size_t images;
  };
  const auto shot = [](Staged& s, unsigned k) { return review::capture_path(s.review().dir, k, kStageNames[k]); };
  const Case cases[] = {
      {"all five", [](Staged&) {}, true, 5},
      {"a truncated shot", [&](Staged& s) { fs::resize_file(shot(s, 3), fs::file_size(shot(s, 3)) - 1); }, false, 5},
      {"a deleted shot", [&](Staged& s) { fs::remove(shot(s, 0)); }, false, 4},
      {"a callback missing", [](Staged& s) { s.review().saved_callbacks[4] = false; }, false, 5},
  };
  for (const Case& c : cases) {
    Staged s;
    std::vector<std::uint8_t> rgba(64 * 48 * 4);
    // Cutting i * 37 to a byte gives a varied pattern: at i = 7 the product 259 becomes 3.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 37);
    for (unsigned k = 0; k < kStages; ++k) ASSERT_TRUE(render::write_png_rgb8(shot(s, k), 64, 48, rgba));
    // With all stages requested and their callbacks in, the next capture call has nothing left to
    // wait for and writes the result.
    s.review().captures_requested = kStages;
    s.review().saved_callbacks.fill(true);
    c.change(s);
    capture(s.w);
    ASSERT_TRUE(s.review().finished) << c.what;
    EXPECT_EQ(s.exit_code(), c.passed ? 0 : 1) << c.what;
    const std::string text = read_text(s.review().dir / "result.json");
    EXPECT_NE(text.back(), '\n') << c.what;
    const json::Value r = s.result();
    EXPECT_EQ(r.find("passed")->as_bool(), c.passed) << c.what;
    // A bad shot makes passed false without a failure text; that text is for runs that were broken
    // off.
    EXPECT_TRUE(r.find("failure")->is_null()) << c.what;
    EXPECT_EQ(r.find("images")->as_array()->size(), c.images) << c.what;
    EXPECT_EQ(*r.find("schema")->as_string(), "brindlemar.duel-cover-review.v1") << c.what;
    // Stays false even on a pass: the run vouches for complete shots, not for how they look.
    EXPECT_EQ(r.find("visual_approval")->as_bool(), false) << c.what;
  }
}

// ---------------------------------------------------------------- the whole run

TEST(DuelCoverReview, TheStockBotHidesBehindAPillarThenBiasesYellow) {
  struct Case {
    sim::Difficulty difficulty;
    bool pp_full;
    const char* difficulty_name;
  };
  // The two cases vary difficulty and starting power together, so both values of each are covered
  // by two runs.
  for (const Case& c : {Case{sim::Difficulty::VeryEasy, true, "VeryEasy"}, Case{sim::Difficulty::Hard, false, "Hard"}}) {
    SCOPED_TRACE(c.difficulty_name);
    TempDir temp;
    // The evidence directory is not created here; the assembled program has to make it under the
    // temporary one.
    const DuelCoverRequest request{temp.path() / "evidence", c.difficulty, c.pp_full};
    dev::Tools tools;
    tools.duel_cover = request;
    auto built = build_app(test_support::args_of({"--quickstart", "--map", "duel"}), test_support::headless_defaults(),
                           std::nullopt, Env(test_support::Vars{{"BRINDLEMAR_MAP", "duel"}}), tools);
    ASSERT_TRUE(built) << built.error().message;
    app::App& app = **built;
    // Each update advances time by exactly one fixed step, so the run does not depend on the speed
    // of the machine. The cap of 6000 updates below ends a run that never asks to exit.
    app.insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
    for (int i = 0; i < 6000 && !app.exit_requested(); ++i) app.update();
    ASSERT_TRUE(app.exit_requested());
    const json::Value r = read_json(request.dir / "result.json");
    EXPECT_EQ(r.find("passed")->as_bool(), true) << json::write(r, {.pretty = true});
    EXPECT_EQ(app.exit_requested()->code, 0);
    EXPECT_EQ(r.find("captures_requested")->as_u64(), 5u);
    EXPECT_EQ(json::write(*r.find("saved_callbacks")), "[true,true,true,true,true]");
    EXPECT_EQ(r.find("images")->as_array()->size(), 5u);
    EXPECT_EQ(*r.find("difficulty")->as_string(), c.difficulty_name);
    EXPECT_EQ(*r.find("initial_bot_PP")->as_string(), c.pp_full ? "stock full" : "empty QA");
    ASSERT_FALSE(r.find("selected_cover")->is_null());

    const json::Array& events = *r.find("events")->as_array();
    ASSERT_FALSE(events.empty());
    const double first_power = *events.front().find("snapshot")->find("power")->find("current")->as_f64();
    // An equality of two conditions: the first recorded power must be below 1 when the bot starts
    // empty, and at least 1 when it starts full.
    EXPECT_EQ(first_power < 1.0, !c.pp_full) << first_power;
    std::vector<std::string> stages;
    bool outcome = false;
    for (const json::Value& e : events) {
      if (*e.find("kind")->as_string() == "capture-request") stages.push_back(*e.find("stage")->as_string());
      outcome = outcome || *e.find("kind")->as_string() == "actual-positive-yellow";
    }
    // Comparing whole lists demands each stage exactly once and in order; a repeated or skipped
    // capture request would fail here.
    EXPECT_EQ(stages, std::vector<std::string>(kStageNames.begin(), kStageNames.end()));
    EXPECT_TRUE(outcome);
    std::ifstream log(request.dir / "events.jsonl");
    std::size_t lines = 0;
    for (std::string line; std::getline(log, line);) ++lines;
    EXPECT_EQ(lines, events.size());
  }
}

}  // namespace
}  // namespace brindlemar::client::duel_cover_review
