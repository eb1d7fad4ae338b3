// The arcane team cue review on a bare world, frame by frame: the cast and cue anchors, the six
// captures and their callbacks, the deadline, the failures that end it and the summary it writes.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "client/base/app_state.hpp"
#include "client/dev/harness/arcane_team_review.hpp"
#include "client/dev/evidence/png_check.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/screenshot.hpp"

namespace brindlemar::client::arcane_team_review {
namespace {

using namespace engine;
namespace fs = std::filesystem;
namespace json = core::json;
using asset::test_support::TempDir;

// Plays the engine's part around observe. frame moves the clock and runs one pass, deliver answers
// the screenshot requests, and exits, lines and summary read back what the review produced.
// Requests stay open until deliver is called, so a test can hold callbacks back or leave some out.
struct ReviewWorld {
  TempDir tmp;
  // Built from tmp, so it must stay declared after it.
  fs::path dir = tmp.path() / "evidence";
  ecs::World w;
  ecs::Entity local;
  // Kept between calls, so exits() returns only the messages written since the last call.
  ecs::MessageCursor exit_cursor;
  // The captures already answered, so that none is answered twice and deliver's limit counts over
  // the whole run.
  std::set<ecs::Entity> delivered;

  // Without a team the local player has no team component at all, which the review has to report
  // as "None".
  explicit ReviewWorld(std::optional<sim::Team> team = sim::Team::Red) {
    fs::create_directory(dir);
    w.insert_resource(app::Time<app::Real>{});
    w.insert_resource(app::FrameCount{});
    w.insert_resource(render::ScreenshotWriter{});
    w.register_message<app::AppExit>();
    w.register_message<sim::SpellCast>();
    w.register_message<sim::ProjectileDeathCue>();
    w.register_message<sim::SpellEnded>();
    local = w.spawn(LocalPlayer{});
    if (team) w.insert(local, *team);
    setup(w, dir);
  }
  Review& review() { return w.resource<Review>(); }
  void cast(ecs::Entity caster) { w.write_message(sim::SpellCast{caster, Vec3(1, 2, 3), Vec3(1, 0, 0), 7}); }
  // The cause and the parent heading keep their defaults, which appear in the cue line as
  // PayloadContact and null.
  void cue(ecs::Entity owner) {
    sim::ProjectileDeathCue c;
    c.owner = owner;
    c.position = Vec3(4, 1, 0);
    c.identity = sim::ProjectileCastIdentity{sim::ClassKind::Eldritch, sim::Team::Red};
    w.write_message(c);
  }
  // One frame at review time `t`.
  void frame(double t) {
    auto& clock = w.resource<app::Time<app::Real>>();
    // The clock takes a difference, not a time: going from 1.0 to 1.1 advances it by about
    // 100,000,000 ns. Times must not go backwards within a test, because the unsigned subtraction
    // would wrap round to a huge step.
    clock.advance_by(static_cast<std::uint64_t>(t * 1e9) - clock.elapsed_ns);
    ++w.resource<app::FrameCount>().value;
    observe(w);
  }
  // The engine delivers the captures requested so far, `limit` of them in all.
  void deliver(std::size_t limit = kShots.size()) {
    // The requests are collected before the first one is triggered, so no callback changes the
    // world while the query is still running over it.
    std::vector<ecs::Entity> shots;
    for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<render::Screenshot>>(w))
      if (!delivered.contains(e) && delivered.size() + shots.size() < limit) shots.push_back(e);
    for (ecs::Entity e : shots) {
      delivered.insert(e);
      w.trigger_targets(render::ScreenshotCaptured{e, render::Image::solid(4, 4, 10, 20, 30, 255)}, e);
    }
    // Waits for the image writer, so that a test can look at the files straight away and the next
    // frame does not depend on how fast they were written.
    w.resource<render::ScreenshotWriter>().wait_idle();
  }
  std::vector<app::AppExit> exits() {
    std::vector<app::AppExit> out;
    for (const auto& e : w.messages<app::AppExit>()->read(exit_cursor)) out.push_back(e);
    return out;
  }
  // Returns the log's lines for one kind of event, in order. Lines that do not parse are skipped,
  // but each one that does must have a string under "event".
  std::vector<json::Value> lines(std::string_view event) {
    std::vector<json::Value> out;
    std::ifstream in(dir / "events.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto v = json::read(line);
      if (v && *v.value->find("event")->as_string() == event) out.push_back(*v.value);
    }
    return out;
  }
  // Gives a JSON null if the summary is missing or cannot be read.
  json::Value summary() {
    std::ifstream in(dir / "summary.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::read(text.str()).value.value_or(json::Value(nullptr));
  }
};

// Frames at these review times, with what happens in each.
struct Step {
  double t;
  int casts = 0;
  int cues = 0;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  // The exact failure text, or nothing if the run should succeed.
  std::optional<std::string> failure;
  unsigned captures;
  bool complete;
  unsigned callbacks = 6;  // the engine delivers no more than these
};

std::vector<Step> every_frame(double from, double to, std::vector<Step> events) {
  std::vector<Step> out = std::move(events);
  // Repeated adding of 0.1 builds up rounding error, and the small margin keeps the last frame
  // from being lost to it.
  for (double t = from; t <= to + 1e-9; t += 0.1) out.push_back({t});
  // The frames must be in time order for the clock. The events were put in first and the sort is
  // stable, so at equal times an event's frame comes before the plain one.
  std::stable_sort(out.begin(), out.end(), [](const Step& a, const Step& b) { return a.t < b.t; });
  return out;
}

TEST(ArcaneTeamReview, RunsEndWithTheirVerdict) {
  // Two captures hang on the cast and the other four on the cue, so a run without a cue stops at
  // two. With only five callbacks for six captures the run may not complete either, although each
  // picture was requested.
  const std::vector<Case> cases = {
      {"a cast and a cue", every_frame(1.1, 3.0, {{1.0, 1, 0}, {1.5, 0, 1}}), std::nullopt, 6, true},
      {"no cast", every_frame(0.0, 30.0, {}), "deadline: 0 captures, cue None", 0, false},
      {"no death cue", every_frame(1.1, 30.0, {{1.0, 1, 0}}), "deadline: 2 captures, cue None", 2, false},
      {"a callback missing", every_frame(1.1, 30.0, {{1.0, 1, 0}, {1.5, 0, 1}}), "deadline: 6 captures, cue Some(1.5)",
       6, false, 5},
      {"two casts in a frame", {{1.0, 2, 0}}, "more than one local cast", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReviewWorld r;
    for (const Step& s : c.steps) {
      // A finished run gets no more casts, cues or frames from the loop.
      if (r.review().finished) break;
      for (int i = 0; i < s.casts; ++i) r.cast(r.local);
      for (int i = 0; i < s.cues; ++i) r.cue(r.local);
      r.frame(s.t);
      // The callbacks come after the frame that requested the captures, so the review can notice
      // the last one only in a later frame.
      if (!r.review().finished) r.deliver(c.callbacks);
    }
    // If the run has already finished inside the loop, this frame must not send a second exit,
    // which the count below checks.
    if (!c.failure) r.frame(c.steps.back().t + 0.1);  // the frame that sees the last callback
    ASSERT_TRUE(r.review().finished);
    EXPECT_EQ(r.review().failure, c.failure);
    EXPECT_EQ(r.review().captures, c.captures);
    const auto exits = r.exits();
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].is_success(), c.complete);
    const json::Value summary = r.summary();
    EXPECT_EQ(summary.find("complete")->as_bool(), c.complete);
    EXPECT_EQ(summary.find("failure")->is_null(), !c.failure);
    // Stays "manual" for complete and failed runs alike: the verdict covers the captures, not how
    // they look.
    EXPECT_EQ(*summary.find("visual_acceptance")->as_string(), "manual");
    EXPECT_EQ(*summary.find("caster_team")->as_string(), "Some(Red)");
    EXPECT_EQ(r.lines("capture").size(), c.captures);
    // No capture means no image file either.
    if (c.captures == 0) {
      EXPECT_FALSE(fs::exists(r.dir / "00-flight-a.png"));
    }
  }
}

TEST(ArcaneTeamReview, TwoCastsInAFrameAreBothRecordedAndEndThatFrame) {
  ReviewWorld r;
  r.cast(r.local);
  r.cast(r.local);
  r.frame(1.0);
  const auto casts = r.lines("cast");
  // The second cast ends the run, but both must be in the log to show why.
  ASSERT_EQ(casts.size(), 2u);
  EXPECT_EQ(json::write(casts[0]),
            R"j({"caster_team":"Some(Red)","dir":[1.0,0.0,0.0],"event":"cast","origin":[1.0,2.0,3.0],"slot":7,"t":1.0})j");
  // Only one frame has run, so the summary was written in the very frame that failed.
  EXPECT_TRUE(fs::exists(r.dir / "summary.json"));
}

TEST(ArcaneTeamReview, OthersCastsAndCuesAreIgnored) {
  ReviewWorld r;
  const ecs::Entity other = r.w.spawn();
  r.cast(other);
  r.cue(other);
  r.frame(1.0);
  EXPECT_FALSE(r.review().cast_at);
  EXPECT_FALSE(r.review().first_cue_at);
  // Two local players: no local entity, so a cast then is consumed and ignored.
  r.w.spawn(LocalPlayer{});
  // The cast comes from the same entity that would have counted a frame earlier; only the second
  // local player makes it ambiguous.
  r.cast(r.local);
  r.frame(1.1);
  EXPECT_FALSE(r.review().cast_at);
  EXPECT_TRUE(r.lines("cast").empty());
}

TEST(ArcaneTeamReview, ALateCaptureKeepsItsIndexAndCountsItsDelay) {
  ReviewWorld r;
  r.cast(r.local);
  // Cast and cue are both at 1.0, so nothing is due in the first frame, and by 1.5 several
  // captures are late at once.
  r.cue(r.local);  // the cue before any flight capture was due: flight captures still come first
  r.frame(1.0);
  r.frame(1.5);
  r.frame(1.6);
  r.frame(1.7);
  const auto captures = r.lines("capture");
  // One capture a frame, at 1.5, 1.6 and 1.7, however many are overdue.
  ASSERT_EQ(captures.size(), 3u);
  EXPECT_EQ(*captures[0].find("name")->as_string(), "flight-a");
  // flight-a is due 0.12 after the cast, at 1.12, and is taken at 1.5, so it is 0.38 late. It was
  // taken in the second frame.
  EXPECT_NEAR(*captures[0].find("late")->as_f64(), 0.38, 1e-6);
  EXPECT_EQ(*captures[0].find("frame")->as_u64(), 2u);
  EXPECT_EQ(*captures[1].find("name")->as_string(), "flight-b");
  // flight-b is due at 1.35 and taken at 1.6.
  EXPECT_NEAR(*captures[1].find("late")->as_f64(), 0.25, 1e-6);
  EXPECT_EQ(*captures[2].find("name")->as_string(), "cue-0.03");
  // Due at 1.03, earlier than both flight captures, yet taken last at 1.7: the order is that of
  // the list, not of the due times.
  EXPECT_NEAR(*captures[2].find("late")->as_f64(), 0.67, 1e-6);
  r.deliver();
  // The number in a file name is the capture's place in the list, which being late does not
  // change.
  EXPECT_TRUE(review::complete_png(r.dir / "00-flight-a.png"));
  EXPECT_TRUE(review::complete_png(r.dir / "02-cue-0.03.png"));
  EXPECT_EQ(r.review().callbacks, 3u);
}

TEST(ArcaneTeamReview, AnUnwritableSummaryFailsACompleteRun) {
  ReviewWorld r;
  // A directory with the file's name makes it impossible to open the summary for writing, whatever
  // the user's rights are.
  fs::create_directory(r.dir / "summary.json");
  r.cast(r.local);
  r.frame(1.0);
  r.cue(r.local);
  for (double t = 1.1; t < 4.0 && !r.review().finished; t += 0.1) {
    r.frame(t);
    r.deliver();
  }
  ASSERT_TRUE(r.review().finished);
  // The review itself found nothing wrong, so failure stays empty and only the exit code tells
  // that the summary was lost.
  EXPECT_FALSE(r.review().failure);
  const auto exits = r.exits();
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].code, 1);
}

TEST(ArcaneTeamReview, AnUnwritableEventsLogEndsTheRunThatFrame) {
  ReviewWorld r;
  // The same trick for the log: the first line the review tries to append, the cast's, fails.
  fs::create_directory(r.dir / "events.jsonl");
  r.cast(r.local);
  r.frame(1.0);
  EXPECT_TRUE(r.review().finished);
  EXPECT_EQ(r.review().failure, "cannot append arcane evidence");
  EXPECT_EQ(r.exits().at(0).code, 1);
  // The summary is a file of its own, so it can still be written and says that the run is not
  // complete.
  EXPECT_FALSE(*r.summary().find("complete")->as_bool());
}

TEST(ArcaneTeamReview, TheCueLineCarriesItsIdentity) {
  // The local player has no team here, so the Red in the line can only come from the cue's own
  // identity. There has been no cast either, and the cue is recorded all the same.
  ReviewWorld r(std::nullopt);
  r.cue(r.local);
  r.frame(2.0);
  const auto cues = r.lines("death-cue");
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(json::write(cues[0]),
            R"j({"cause":"PayloadContact","event":"death-cue","identity":"Some(ProjectileCastIdentity { class: Eldritch, team: Red })","parent_heading":null,"pos":[4.0,1.0,0.0],"t":2.0})j");
  EXPECT_EQ(r.review().first_cue_at, 2.0);
  EXPECT_EQ(team_text(std::nullopt), "None");
}

json::Value draw(bool visible, float x) {
  json::Array m(16, json::Value(0.0f));
  // Elements 12 to 14 of the matrix hold the translation. Only x varies, so it tells in the
  // expected rows which draw was chosen.
  m[12] = x;
  m[13] = 2.0f;
  m[14] = 3.0f;
  return json::Object{{"blend", "Add"}, {"colour", json::Array{1.0f, 0.0f, 0.0f, 1.0f}}, {"view_visible", visible},
                      {"world_matrix", std::move(m)}};
}

TEST(ArcaneTeamReview, InstanceRowsChooseTheirDraw) {
  struct RowCase {
    const char* name;
    // The draws of two systems, which the choice treats as one list: in the first case the visible
    // draw with x = 3 in the second system wins over x = 1 in the first, and x = 4 comes later but
    // is hidden.
    json::Array draws_a, draws_b;
    std::string visible_draw;
  };
  const std::vector<RowCase> cases = {
      {"the last visible one", {draw(true, 1), draw(false, 2)}, {draw(true, 3), draw(false, 4)},
       R"j({"blend":"Add","colour":[1.0,0.0,0.0,1.0],"view_visible":true,"world_translation":[3.0,2.0,3.0]})j"},
      {"none visible: the last one", {draw(false, 1)}, {draw(false, 5)},
       R"j({"blend":"Add","colour":[1.0,0.0,0.0,1.0],"view_visible":false,"world_translation":[5.0,2.0,3.0]})j"},
      {"no draws", {}, {}, "null"},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    const json::Value instance = json::Object{
        {"entity", 42u},
        {"fixed_at", json::Array{1.0f, 0.0f, 2.0f}},
        {"systems", json::Array{json::Object{{"draws", c.draws_a}, {"parts", json::Array{1, 2}}},
                                json::Object{{"draws", c.draws_b}, {"parts", json::Array{3}}}}}};
    const json::Value row = instance_row(instance);
    EXPECT_EQ(json::write(*row.find("visible_draw")), c.visible_draw);
    // Two parts in the first system and one in the second.
    EXPECT_EQ(*row.find("live_particles")->as_u64(), 3u);
    EXPECT_TRUE(row.find("team_death")->is_null());  // missing keys are null
  }
  json::Value no_matrix = draw(true, 0);
  (*no_matrix.as_object())["world_matrix"] = nullptr;
  // A draw without a matrix is still chosen and keeps its row; only its translation becomes null.
  // The instance has no parts or entity here either.
  const json::Value row = instance_row(
      json::Object{{"systems", json::Array{json::Object{{"draws", json::Array{no_matrix}}}}}});
  EXPECT_TRUE(row.find("visible_draw")->find("world_translation")->is_null());
}

TEST(ArcaneTeamReview, SetUpRefusesARelativeOrUsedDirectory) {
  TempDir tmp;
  // Returns the error's message, or an empty string if prepare accepted the value.
  const auto refusal = [](std::string value) {
    auto prepared = prepare(Env({{"BRINDLEMAR_ARCANE_TEAM_SHOT_DIR", std::move(value)}}));
    return prepared ? std::string() : prepared.error().message;
  };
  EXPECT_EQ(refusal("shots"), "absolute shot directory");
  EXPECT_EQ(refusal(""), "absolute shot directory");
  EXPECT_EQ(refusal(tmp.path().string()), "fresh arcane evidence folder");
  // Only the last directory of the path is created, so a missing parent is refused. This has to
  // come before the next check, which creates "a".
  EXPECT_EQ(refusal((tmp.path() / "a" / "b").string()),
            "fresh arcane evidence folder");
  EXPECT_EQ(refusal((tmp.path() / "a").string()), "");
  EXPECT_TRUE(fs::is_directory(tmp.path() / "a"));
  // Without the variable prepare succeeds but holds nothing, which means the review is off.
  auto off = prepare(Env());
  ASSERT_TRUE(off);
  EXPECT_FALSE(*off);
}

}  // namespace
}  // namespace brindlemar::client::arcane_team_review
