// The presentation fidelity review on the null renderer with manual time: its switch-on and
// destination, the readiness wait, the fifteen staged steps and their evidence lines, and the end.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>

#include "client/camera/camera.hpp"
#include "client/dev/harness/fidelity_review/driver.hpp"
#include "client/flow/pause.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/render_records/components.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"
#include "sim/status.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using engine::asset::test_support::TempDir;
using test_support::FlowApp;
using test_support::FlowOptions;
using test_support::LogCapture;
using test_support::Vars;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty list, so callers see no lines instead of an error.
std::vector<std::string> lines_of(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Parses without exceptions: a broken line is reported as a test failure that shows its text.
nlohmann::json parsed(const std::string& line) {
  auto v = nlohmann::json::parse(line, nullptr, false);
  EXPECT_FALSE(v.is_discarded()) << line;
  return v;
}

std::string event_of(const std::string& line) { return parsed(line)["event"].get<std::string>(); }

// try_emplace leaves a key already in extra untouched, so a test can pass its own value for the
// switch or the folder.
Env review_env(const fs::path& dir, Vars extra = {}) {
  extra.try_emplace("BRINDLEMAR_FIDELITY_REVIEW", "1");
  extra.try_emplace("BRINDLEMAR_FIDELITY_REVIEW_DIR", dir.string());
  return Env(std::move(extra));
}

// The switch is compared as exact text. An absent variable or any of the near misses below must
// leave no driver and create no folder.
TEST(FidelityReview, SwitchOnNeedsExactlyOne) {
  TempDir tmp;
  {
    FlowApp app;
    app.add(FidelityReviewPlugin{Env(Vars{{"BRINDLEMAR_FIDELITY_REVIEW_DIR", (tmp.path() / "d").string()}})});
    app.frame();
    EXPECT_FALSE(app.w().contains_resource<ReviewDriver>()) << "no variable, no review";
    EXPECT_FALSE(app.app().exit_requested());
    EXPECT_FALSE(fs::exists(tmp.path() / "d"));
  }
  // The trailing space in "1 " is deliberate: the value is not trimmed before it is compared.
  for (const char* value : {"true", "1 ", "0", ""}) {
    FlowApp app;
    app.add(FidelityReviewPlugin{review_env(tmp.path() / "d", {{"BRINDLEMAR_FIDELITY_REVIEW", value}})});
    EXPECT_FALSE(app.w().contains_resource<ReviewDriver>()) << value;
    EXPECT_FALSE(fs::exists(tmp.path() / "d")) << value;
  }
}

// Both ends of the range are accepted, the values just beyond them are not, and text that is no
// usable number falls back to 1 as well.
TEST(FidelityReview, UiScaleOutsideHalfToThreeIsOne) {
  struct Case {
    const char* text;
    float scale;
  };
  for (const Case& c : {Case{"0.5", 0.5f}, Case{"3", 3.0f}, Case{"1.25", 1.25f}, Case{"3.01", 1.0f},
                        Case{"0.49", 1.0f}, Case{"big", 1.0f}, Case{"NaN", 1.0f}})
    EXPECT_EQ(fidelity_review::ui_scale(Env(Vars{{"BRINDLEMAR_FIDELITY_UI_SCALE", c.text}})), c.scale) << c.text;
  EXPECT_EQ(fidelity_review::ui_scale(Env{}), 1.0f);
}

// Runs the plugin against folders in different states. An unrelated file is tolerated, while a
// shot with a step's name or an existing log refuses the review.
TEST(FidelityReview, DestinationIsJudgedByTheStepShotsAndTheLog) {
  TempDir tmp;
  struct Case {
    const char* what;
    const char* existing;  // a file already in the folder
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"an existing empty folder", nullptr, std::nullopt},
      {"an unrelated file", "notes.txt", std::nullopt},
      {"step 7's shot", "07-orientation-dark-wide.png", "review screenshots already exist"},
      {"an events log", "events.jsonl", "File exists"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a numbered folder of its own, so the log created by one cannot spoil the
    // next.
    const fs::path dir = tmp.path() / std::to_string(n++);
    fs::create_directories(dir);
    // Only the file's name matters to the check; the content is arbitrary.
    if (c.existing) std::ofstream(dir / c.existing) << "x";
    LogCapture log;
    FlowApp app;
    app.add(FidelityReviewPlugin{review_env(dir)});
    app.frame();
    if (!c.error) {
      EXPECT_TRUE(app.w().contains_resource<ReviewDriver>()) << c.what;
      EXPECT_FALSE(app.app().exit_requested()) << c.what;
      continue;
    }
    // A refusal leaves no driver behind. The exit comes from a start-up system, which is why a
    // frame has to run before it can be seen.
    EXPECT_FALSE(app.w().contains_resource<ReviewDriver>()) << c.what;
    ASSERT_TRUE(app.app().exit_requested()) << c.what;
    EXPECT_EQ(app.app().exit_requested()->code, 1) << c.what;
    EXPECT_EQ(test_support::logged(log, "error", "fidelity-review: disabled because evidence destination could not be created: " + *c.error).size(), 1u) << c.what;
  }
  // A folder that cannot be made: its parent is a file.
  std::ofstream(tmp.path() / "file") << "x";
  FlowApp blocked;
  // Creating the folder fails here because a path component is a regular file.
  blocked.add(FidelityReviewPlugin{review_env(tmp.path() / "file" / "d")});
  blocked.frame();
  ASSERT_TRUE(blocked.app().exit_requested());
  EXPECT_EQ(blocked.app().exit_requested()->code, 1);
}

// Only the path is computed here. Two calls in the same process must already differ, otherwise two
// runs could share a folder.
TEST(FidelityReview, WithoutAFolderEachRunGetsItsOwnUnderTemp) {
  const fs::path a = fidelity_review::evidence_dir(Env{});
  const fs::path b = fidelity_review::evidence_dir(Env{});
  EXPECT_NE(a, b);
  for (const fs::path& p : {a, b}) {
    EXPECT_EQ(p.parent_path(), fs::temp_directory_path());
    const std::string name = p.filename().string();
    ASSERT_TRUE(name.starts_with("brindlemar-fidelity-")) << name;
    // The fixed prefix is 20 characters long, so the search starts right after it and finds
    // anything that is not a digit.
    EXPECT_EQ(name.find_first_not_of("0123456789", 20), std::string::npos) << name;
  }
}

// Covers each escape branch: the short forms, both control ranges, printable text beyond ASCII,
// which passes unchanged, and an invalid byte.
TEST(FidelityReview, JsonStringEscapesControlsOnly) {
  struct Case {
    std::string text, literal;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\tb\nc\rd", "\"a\\tb\\nc\\rd\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {std::string(1, '\0'), "\"\\u0000\""},
      {"\x7f", "\"\\u007f\""},
      {"\xc2\x85", "\"\\u0085\""},       // a C1 control
      {"\xc2\xa0\xc3\xa9", "\"\xc2\xa0\xc3\xa9\""},  // printable non-ASCII as it is
      {"bad\xff", "\"bad\xef\xbf\xbd\""},          // invalid UTF-8 replaced
  };
  for (const Case& c : cases) EXPECT_EQ(fidelity_review::json_string(c.text), c.literal) << c.literal;
}

// A local match as far as the review looks at it: the Temple arena with pool 4 listed and pool 9
// not, a local player with a +20 health capacity, a Yellow node, the camera's ambient light and a sun.
struct ReviewRun {
  // The folder and the log capture are declared before the app, so they are destroyed after it and
  // outlive whatever it still writes.
  TempDir dir;
  LogCapture log;
  FlowApp app;
  ecs::Entity player, listed_pool, unlisted_pool, camera, sun;

  // Frames last 0.1 s, so ten make a second and a two-second step spans about twenty. The extra
  // variables reach the plugin, and with_player set to false leaves nobody to become ready.
  explicit ReviewRun(Vars extra = {}, bool with_player = true)
      : app(FlowOptions{.first = AppState::InGame, .window = {1280, 720}, .frame_ns = 100'000'000}) {
    // Deliberately not the Temple's reference yaw, so a test can tell that the review uses the
    // map's value and not the current view.
    app.app().insert_resource(LookState{.yaw = 0.5f});
    app.app().insert_resource(Paused{});
    app.app().insert_resource(sim::MatchState{});
    sim::MapDef map;
    map.id = sim::MapId::VadarovoTemple;
    map.pools = {sim::PoolSite{.id = 4}};
    app.app().insert_resource(map);
    app.add(FidelityReviewPlugin{review_env(dir.path() / "evidence", std::move(extra))});
    if (with_player) {
      sim::StatusEffects effects;
      // Lasts 60 s, longer than the whole review, so the health maximum stays at 100 + 20 = 120 in
      // every step.
      effects.apply(sim::StatusEffect(sim::StatusEffect::HealthCapacity{20.0f}), 60.0f);
      player = app.w().spawn(LocalPlayer{}, sim::Player{}, scene::Transform::from_xyz(1.0f, 2.0f, 3.0f),
                             sim::Health{100.0f, 100.0f}, sim::Power{50.0f, 80.0f}, effects,
                             sim::MoveIntent{.wish_dir = Vec3(1.0f, 0.0f, 0.0f)}, sim::Velocity{Vec3(2.0f)});
    }
    app.w().spawn(sim::BiasNode{.team = sim::Team::Yellow, .id = 2});
    listed_pool = app.w().spawn(sim::Pool{.id = 4});
    // Starts owned and with an odd bias, which makes any staging of this unlisted pool visible.
    unlisted_pool = app.w().spawn(sim::Pool{.id = 9, .bias = 33, .owner = sim::Team::Red});
    camera = app.w().spawn(PlayerCamera{}, render::AmbientLight{});
    sun = app.w().spawn(render::DirectionalLight{});
  }
  fs::path evidence() const { return dir.path() / "evidence"; }
  ReviewDriver& driver() { return app.w().resource<ReviewDriver>(); }
  std::vector<std::string> events() { return lines_of(evidence() / "events.jsonl"); }
  // Frames until the review's clock reads at least `seconds`.
  void run_until(double seconds) {
    // Also stops at an exit request, so asking for 40 s means running to the end of the review.
    // While the review has not started, it keeps making frames.
    while (!app.app().exit_requested() &&
           (!driver().started_at ||
            app.w().resource<app::Time<app::Real>>().elapsed_secs_f64() - *driver().started_at < seconds))
      app.frame();
  }
  double review_clock() { return app.w().resource<app::Time<app::Real>>().elapsed_secs_f64() - *driver().started_at; }
  // One frame whose review clock reads exactly `seconds`, which whole 0.1 s frames rarely give.
  void land_on(double seconds) {
    // Adding the start time and rounding to nanoseconds can miss by a little in floating point.
    // The loop therefore tries the 129 values around the target and takes the one whose
    // subtraction gives exactly the wanted seconds.
    const std::uint64_t now_ns = app.w().resource<app::Time<app::Real>>().elapsed_ns;
    const auto target = static_cast<std::uint64_t>(std::llround((*driver().started_at + seconds) * 1e9));
    for (std::uint64_t ns = target - 64; ns <= target + 64; ++ns)
      if (static_cast<double>(ns) * 1e-9 - *driver().started_at == seconds) {
        // The difference is unsigned, so the target has to lie ahead of the current time.
        app.set_frame_time(ns - now_ns);
        app.frame();
        // Back to the fixture's usual 0.1 s, so later frames are not affected.
        app.set_frame_time(100'000'000);
        return;
      }
    ADD_FAILURE() << "no frame lands on " << seconds;
  }
  // Screenshots are written in the background. Waiting here makes the count of files on disk
  // independent of disk speed.
  void settle_shots() { app.w().resource<render::ScreenshotWriter>().wait_idle(); }
  // The first capture request for the step, or nothing if its shot was never requested.
  std::optional<nlohmann::json> capture_line(std::size_t index) {
    for (const std::string& line : events()) {
      auto v = parsed(line);
      if (v["event"].get<std::string>() == "capture-request" && v["index"].get<std::uint64_t>() == index) return v;
    }
    return std::nullopt;
  }
};

// The first frame has no earlier signature to compare with and is reported as not stable. The
// second one matches it, so readiness, start and the first stage line all fall into that frame,
// four lines in total.
TEST(FidelityReview, StartsOnTheSecondSteadyFrameThenStagesStepZero) {
  ReviewRun run;
  run.app.frame(2);
  const auto lines = run.events();
  ASSERT_EQ(lines.size(), 4u);
  // Only the beginning is compared; the rest of the line is left open.
  EXPECT_TRUE(lines[0].starts_with(R"({"event":"readiness","wait_seconds":0.0000,"timeout_seconds":30,"stable_frame":false,"local_player_count":1,)")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with(R"({"event":"readiness","wait_seconds":0.1000,"timeout_seconds":30,"stable_frame":true,)")) << lines[1];
  EXPECT_EQ(lines[2], R"({"event":"start","presentation_injection":true,"rules_verified":false,"duration_seconds":30,"exit_seconds":32,"overlays":false,"directory":)" +
                          fidelity_review::json_string(run.evidence().string()) + "}");
  EXPECT_EQ(lines[3], R"({"event":"stage","index":0,"name":"baseline-bright","elapsed_seconds":0.0000,"requested_logical_size":[1280,720],"bright":true})");
  EXPECT_FLOAT_EQ(run.driver().reference_yaw, std::numbers::pi_v<float>) << "the Temple's reference yaw";
  EXPECT_EQ(run.driver().start_position, Vec3(1.0f, 2.0f, 3.0f));
  // One more frame with the review under way, so the systems that hold players still have acted on
  // the initial intent and velocity.
  run.app.frame();
  EXPECT_EQ(run.app.w().get<sim::MoveIntent>(run.player)->wish_dir, Vec3(0.0f)) << "players are held still";
  EXPECT_EQ(run.app.w().get<sim::Velocity>(run.player)->value, Vec3(0.0f));
}

// Runs the whole review with overlays and a UI scale, then checks the recorded lines step by step.
// Step i covers 2i to 2i + 2 seconds and its shot is requested at 2i + 1.
TEST(FidelityReview, FifteenStepsStagedAndObservedThenSuccessAt32s) {
  ReviewRun run({{"BRINDLEMAR_FIDELITY_REVIEW_OVERLAYS", "1"}, {"BRINDLEMAR_FIDELITY_UI_SCALE", "1.5"}});
  run.run_until(31.5);
  // All shots are requested by now. They have to be on disk before 32 s, when the review counts
  // them.
  run.settle_shots();
  run.run_until(40.0);
  ASSERT_TRUE(run.app.app().exit_requested());
  EXPECT_TRUE(run.app.app().exit_requested()->is_success());
  const auto lines = run.events();
  const auto complete = parsed(lines.back());
  // The first 46 characters end with the comma after the time, so the counts that follow are
  // checked separately as JSON.
  EXPECT_EQ(lines.back().substr(0, 46), R"({"event":"complete","elapsed_seconds":32.0000,)");
  EXPECT_EQ(complete["captures_requested"].get<std::uint64_t>(), 15u);
  EXPECT_EQ(complete["captures_on_disk"].get<std::uint64_t>(), 15u);
  EXPECT_FALSE(complete["evidence_io_failed"].get<bool>());
  EXPECT_EQ(test_support::logged(run.log, "info", "fidelity-review: {\"event\":\"complete\"").size(), 1u);
  for (std::size_t i = 0; i < fidelity_review::kStepCount; ++i)
    EXPECT_TRUE(fs::is_regular_file(fidelity_review::step_shot(run.evidence(), i))) << i;

  // 0.35 of 120 with the capacity effect; the Yellow node at 40.
  const auto damage = *run.capture_line(1);
  EXPECT_EQ(damage["player"]["health"].dump(), "[42,120]");
  // dump() orders keys alphabetically, so bias comes before team here although the line itself is
  // written the other way round.
  EXPECT_EQ(damage["nodes"].dump(), R"([{"bias":40,"team":2}])");
  EXPECT_EQ(damage["observed_window"]["physical"].dump(), "[640,480]");
  EXPECT_EQ(damage["ui_scale"].get<double>(), 1.5);
  EXPECT_EQ(damage["map"].get<std::string>(), "VadarovoTemple");
  // Pool 4 is Blue's at 80 while pools are held; pool 9 is not the map's and keeps its state.
  EXPECT_EQ(run.capture_line(4)->at("pools").dump(), R"([{"bias":80,"id":4,"team":1},{"bias":33,"id":9,"team":0}])");
  // With pools not held, pool 4 loses its owner and its bias, and pool 9 is the same as in step 4.
  EXPECT_EQ(run.capture_line(0)->at("pools").dump(), R"([{"bias":0,"id":4,"team":null},{"bias":33,"id":9,"team":0}])");
  // A quarter turn from the Temple's pi.
  for (std::size_t i : {7u, 8u}) EXPECT_FLOAT_EQ(static_cast<float>(run.capture_line(i)->at("look_yaw").get<double>()), 4.712389f) << i;
  EXPECT_EQ(run.capture_line(8)->at("ambient_brightness").get<double>(), 700.0);
  EXPECT_EQ(run.capture_line(7)->at("ambient_brightness").get<double>(), 16.0);
  // The overlays.
  EXPECT_TRUE(run.capture_line(9)->at("paused_resource").get<bool>());
  // The winner is always staged as Yellow, and only step 10 ends the match; step 11 is back to
  // Running.
  EXPECT_EQ(run.capture_line(10)->at("phase").get<std::string>(), "Ended { winner: Some(Yellow) }");
  EXPECT_EQ(run.capture_line(11)->at("phase").get<std::string>(), "Running");
  // Markers: no local player while it is missing, raised 4 on the next step.
  EXPECT_TRUE(run.capture_line(12)->at("player").is_null());
  // The start height 2 plus the raise of 4 gives 6; the other two coordinates stay as spawned.
  EXPECT_EQ(run.capture_line(13)->at("player")["position"].dump(), "[1,6,3]");
  // A fraction of 0 empties the health but leaves the maximum at 120.
  EXPECT_EQ(run.capture_line(11)->at("player")["health"].dump(), "[0,120]");
  // The last step has put the local player marker back and left no respawn behind.
  EXPECT_TRUE(run.app.w().has<LocalPlayer>(run.player));
  EXPECT_FALSE(run.app.w().has<sim::Respawning>(run.player));
}

// Without the overlay switch, steps 9 and 10 still run and are shot, but neither the pause nor the
// ended phase is staged.
TEST(FidelityReview, OverlaysOffKeepPauseAndPhase) {
  ReviewRun run;
  // Step 10's shot is requested at 21 s, so its line exists by now.
  run.run_until(21.5);
  EXPECT_FALSE(run.capture_line(9)->at("paused_resource").get<bool>());
  EXPECT_EQ(run.capture_line(10)->at("phase").get<std::string>(), "Running");
  EXPECT_EQ(run.capture_line(9)->at("ambient_brightness").get<double>(), 16.0) << "lighting is still staged";
  EXPECT_FALSE(run.app.w().resource<Paused>().value);
}

// Looks at the entity itself rather than the evidence. The times fall in steps 11, 12 and 13, as
// 22.5, 24.5 and 26.5 divided by 2 show.
TEST(FidelityReview, StepMarkersFollowTheStep) {
  ReviewRun run;
  run.run_until(22.5);  // respawning-active
  ASSERT_TRUE(run.app.w().has<sim::Respawning>(run.player));
  EXPECT_EQ(run.app.w().get<sim::Respawning>(run.player)->remaining, 2.0f) << "kept from running out";
  EXPECT_EQ(run.app.w().get<sim::Health>(run.player)->current, 0.0f);
  run.run_until(24.5);  // missing-local-avatar: staged but unmarked
  EXPECT_FALSE(run.app.w().has<LocalPlayer>(run.player));
  EXPECT_FALSE(run.app.w().has<sim::Respawning>(run.player));
  // Health is still staged to the full 120 without the marker, because the review goes by the
  // entity it remembered at the start.
  EXPECT_EQ(run.app.w().get<sim::Health>(run.player)->current, 120.0f);
  run.run_until(26.5);
  EXPECT_TRUE(run.app.w().has<LocalPlayer>(run.player));
  EXPECT_EQ(run.app.w().get<scene::Transform>(run.player)->translation, Vec3(1.0f, 6.0f, 3.0f));
}

// The step follows from the clock, not from a count of steps done. A long frame therefore passes
// over a step for good, and the missing shot makes the run fail.
TEST(FidelityReview, AFrameGapSkipsAStepAndFailsTheRun) {
  ReviewRun run;
  run.run_until(5.9);
  // Step 3 covers 6 to 8 s. The jump starts in step 2 and lands at 8.2 s, inside step 4.
  run.app.set_frame_time(2'300'000'000);  // 5.9 -> 8.2
  run.app.frame();
  run.app.set_frame_time(100'000'000);
  run.settle_shots();
  run.run_until(31.5);
  run.settle_shots();
  run.run_until(40.0);
  std::vector<std::uint64_t> staged;
  for (const std::string& line : run.events())
    if (event_of(line) == "stage") staged.push_back(parsed(line)["index"].get<std::uint64_t>());
  EXPECT_EQ(staged, (std::vector<std::uint64_t>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
  EXPECT_FALSE(run.capture_line(3));
  const auto complete = parsed(run.events().back());
  EXPECT_EQ(complete["captures_requested"].get<std::uint64_t>(), 14u);
  // All shots that were requested did arrive; the failure comes from having 14 where 15 are
  // expected.
  EXPECT_EQ(complete["captures_on_disk"].get<std::uint64_t>(), 14u);
  EXPECT_EQ(run.app.app().exit_requested()->code, 1);
}

// After the last step come two quiet seconds in which pending shots can finish. The log must not
// grow and the step must stay at 14.
TEST(FidelityReview, NothingIsStagedOrShotBetween30And32) {
  ReviewRun run;
  // Step 14's stage and capture lines were written at about 28 and 29 s, so the count is complete
  // here.
  run.run_until(29.95);
  const std::size_t lines = run.events().size();
  run.run_until(31.9);
  EXPECT_EQ(run.events().size(), lines) << "no stage or capture line after 30 s";
  EXPECT_EQ(run.driver().current_step, 14u);
  EXPECT_FALSE(run.app.app().exit_requested());
}

// Pins both limits at equality: a clock reading of exactly 30 no longer stages, and one of exactly
// 32 already completes.
TEST(FidelityReview, ElapsedExactly30StagesNothingAndExactly32Completes) {
  ReviewRun run;
  run.run_until(29.8);
  run.settle_shots();
  const std::size_t lines = run.events().size();
  run.land_on(30.0);
  // Confirms that the frame hit the limit itself; a reading slightly off would prove nothing about
  // equality.
  EXPECT_EQ(run.review_clock(), 30.0);
  EXPECT_EQ(run.events().size(), lines) << "no stage or capture line at 30.0";
  EXPECT_EQ(run.driver().current_step, 14u);
  // Stops at about 31.9 s, short of the end, so that the next frame can still be sized to land on
  // 32.
  run.run_until(31.85);
  EXPECT_EQ(run.events().size(), lines);
  EXPECT_FALSE(run.app.app().exit_requested());
  run.land_on(32.0);
  EXPECT_EQ(run.review_clock(), 32.0);
  ASSERT_TRUE(run.app.app().exit_requested());
  EXPECT_TRUE(run.app.app().exit_requested()->is_success());
  // Completion adds a single line, and nothing was written between 30 and 32 s.
  ASSERT_EQ(run.events().size(), lines + 1);
  EXPECT_TRUE(run.events().back().starts_with(R"({"event":"complete","elapsed_seconds":32.0000,"captures_requested":15,"captures_on_disk":15,)"))
      << run.events().back();
}

// The final count looks at the files and does not rely on the requests, so a shot deleted after it
// was written counts as missing.
TEST(FidelityReview, AShotMissingAtTheEndFailsTheRun) {
  ReviewRun run;
  run.run_until(31.0);
  // Without this wait the writer could still produce step 5's file after its removal.
  run.settle_shots();
  fs::remove(fidelity_review::step_shot(run.evidence(), 5));
  run.run_until(40.0);
  const auto complete = parsed(run.events().back());
  EXPECT_EQ(complete["captures_requested"].get<std::uint64_t>(), 15u);
  EXPECT_EQ(complete["captures_on_disk"].get<std::uint64_t>(), 14u);
  EXPECT_EQ(run.app.app().exit_requested()->code, 1);
}

// A failed write must not stop the review: the steps and shots go on, and only the exit code tells
// of the loss.
TEST(FidelityReview, ALostEvidenceLineFailsTheRunButItGoesOn) {
  ReviewRun run;
  run.run_until(3.0);
  // On Linux, writing to this device fails with a "no space left" error, which gives a dependable
  // write failure.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  // The move assignment closes the real log, and the driver's EventsFile now owns the new
  // descriptor.
  run.driver().events = fidelity_review::EventsFile(full);
  run.run_until(31.0);
  run.settle_shots();
  run.run_until(40.0);
  EXPECT_FALSE(test_support::logged(run.log, "error", "fidelity-review: evidence write failed: ").empty());
  // The completion line can no longer reach the file, so it is read from its copy in the log.
  const auto echoed = test_support::logged(run.log, "info", "fidelity-review: {\"event\":\"complete\"");
  ASSERT_EQ(echoed.size(), 1u);
  // All 15 shots are there, which leaves the lost line as the only cause of the failure code.
  EXPECT_NE(echoed[0].find("\"captures_on_disk\":15,\"expected\":15,\"evidence_io_failed\":true"), std::string::npos);
  EXPECT_EQ(run.app.app().exit_requested()->code, 1);
}

// Without a local player no frame counts as ready, so the review gives up after the readiness
// timeout and never starts its steps.
TEST(FidelityReview, NoLocalPlayerTimesOutAfter30s) {
  ReviewRun run({}, /*with_player=*/false);
  // 320 frames of 0.1 s are 32 s, enough to pass the 30 s limit.
  run.app.frame(320);
  ASSERT_TRUE(run.app.app().exit_requested());
  EXPECT_EQ(run.app.app().exit_requested()->code, 1);
  const auto lines = run.events();
  std::size_t readiness = 0;
  for (const std::string& line : lines) readiness += event_of(line) == "readiness" ? 1 : 0;
  EXPECT_EQ(readiness, 31u) << "one line per started second, 0 to 30";
  const auto timeout = parsed(lines.back());
  EXPECT_EQ(timeout["event"].get<std::string>(), "startup-timeout");
  EXPECT_EQ(timeout["local_player_count"].get<std::uint64_t>(), 0u);
  // The 51 characters end with the opening quote of the next key, so the wait is checked to four
  // decimals.
  EXPECT_EQ(lines.back().substr(0, 51), R"({"event":"startup-timeout","wait_seconds":30.0000,")");
}

// The scene root has a handle but no spawned instance. Three frames would be enough for a start
// otherwise, since a steady match starts on the second.
TEST(FidelityReview, AnUnspawnedSceneRootIsPendingAndBlocksTheStart) {
  ReviewRun run;
  auto& server = run.app.w().resource<asset::AssetServer>();
  run.app.w().spawn(scene::SceneRoot{server.load<scene::Scene>("models/none.glb")});
  run.app.frame(3);
  EXPECT_FALSE(run.driver().started_at);
  const auto first = parsed(run.events().front());
  EXPECT_EQ(first["scene_roots"].get<std::uint64_t>(), 1u);
  ASSERT_EQ(first["pending"].size(), 1u);
  // The pending entry names the asset path and says that its instance is not ready, so the log
  // shows what the review is waiting for.
  EXPECT_FALSE(first["pending"][0]["instance_ready"].get<bool>());
  EXPECT_EQ(first["pending"][0]["path"].get<std::string>(), "models/none.glb");
}

}  // namespace
}  // namespace brindlemar::client
