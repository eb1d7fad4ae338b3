// The menu reviews: the layout measurement on small trees of our own, and both reviews driving the
// assembled program's real menu on the null renderer with a manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "client/app/assembly.hpp"
#include "client/dev/harness/controls_menu_review/measure.hpp"
#include "client/dev/harness/controls_menu_review/review.hpp"
#include "client/screens/menu/duel.hpp"
#include "client/dev/harness/controls_menu_review/duel_menu_review.hpp"
#include "client/camera/mouse_sensitivity.hpp"
#include "client/testing/flow_app.hpp"
#include "client/testing/support.hpp"
#include "client/screens/ui/plugin.hpp"
#include "core/json.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
namespace eui = engine::ui;
namespace json = core::json;
namespace fs = std::filesystem;
using controls_menu_review::Rect;
using controls_menu_review::Region;
using engine::asset::test_support::TempDir;

// ---------------------------------------------------------------- the measurement

std::vector<std::string> problems_of(const json::Value& record) {
  // Needs a record whose "problems" is an array of strings, since nothing is checked before it is
  // dereferenced. An empty array gives an empty vector.
  std::vector<std::string> out;
  for (const json::Value& p : *record.find("problems")->as_array()) out.push_back(*p.as_string());
  return out;
}

// Counts by prefix, so a test can name a kind of problem without spelling out whatever detail the
// message carries after it.
std::size_t count_starting(const std::vector<std::string>& problems, std::string_view prefix) {
  return static_cast<std::size_t>(
      std::count_if(problems.begin(), problems.end(), [&](const std::string& p) { return p.starts_with(prefix); }));
}

// The main menu's row as the measurement finds it: a row holding "Controls" and "Quit", each a
// button with a text child, on a 1280 by 720 window. `edit` shapes it before the first layout.
struct RowFixture {
  test_support::FlowApp app{test_support::FlowOptions{.first = AppState::Menu}};
  ecs::Entity row, controls, quit;

  // `edit` runs once `row`, `controls` and `quit` are all set and before the first frame, so it
  // may use any of them and the layout is first computed with its changes in place.
  explicit RowFixture(const std::function<void(RowFixture&)>& edit = {}) {
    app.add(UiPlugin{});
    app.w().init_resource<MouseSensitivity>();
    eui::Node row_node;
    row_node.width = eui::px(400);
    row_node.height = eui::px(100);
    // The padding takes 10 px at the top and at the bottom, which leaves 80 of the 100 px of
    // height: exactly two 40 px buttons in a column, with no gap and no slack.
    row_node.padding = eui::UiRect::all(eui::px(10));
    row_node.flex_direction = eui::FlexDirection::Column;
    row = app.w().spawn(row_node);
    controls = button(row, "Controls");
    quit = button(row, "Quit");
    if (edit) edit(*this);
    app.frame(2);
  }
  ecs::Entity button(ecs::Entity parent, std::string label) {
    eui::Node node;
    node.width = eui::px(200);
    node.height = eui::px(40);
    const ecs::Entity b = app.w().spawn(eui::Button{}, node);
    app.w().add_child(parent, b);
    const ecs::Entity t = app.w().spawn(eui::Node{}, eui::Text{std::move(label)}, eui::TextFont{.font_size = 16});
    app.w().add_child(b, t);
    return b;
  }
  // Relies on `button` having added the text as the first child; an entity without children must
  // not be passed.
  ecs::Entity label_of(ecs::Entity b) { return app.w().get<ecs::Children>(b)->list.front(); }
  // Moves an entity with a transform instead of its node's fields, so a test can displace one row
  // and leave the sizes set in the constructor alone.
  void shift(ecs::Entity e, float x, float y) {
    app.w().insert(e, eui::UiTransform::from_translation(eui::px(x), eui::px(y)));
  }
  // A failed measurement is reported as a test failure here, but a record with an empty problem
  // list still comes back, so that `problems_of` has an array to read.
  json::Value measure() {
    auto r = controls_menu_review::renderer_bounds(app.w(), Region::ControlsRow);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : json::Value(json::Object{{"problems", json::Array{}}});
  }
};

TEST(MenuLayoutMeasurement, AWellLaidRowPassesWithItsLabelsAndRows) {
  RowFixture f;
  const json::Value record = f.measure();
  EXPECT_TRUE(problems_of(record).empty()) << json::write(record);
  EXPECT_EQ(record.find("passed")->as_bool(), true);
  EXPECT_EQ(record.find("buttons")->as_u64(), 2u);
  // Each of the two buttons counts as a row of its own, because the fixture stacks them in a
  // column.
  EXPECT_EQ(record.find("rows")->as_array()->size(), 2u);
  EXPECT_EQ(json::write(*record.find("button_labels")), R"(["Controls","Quit"])");
  EXPECT_EQ(json::write(*record.find("physical_window")), "[1280.0,720.0]");
}

TEST(MenuLayoutMeasurement, RowsOverlapOnlyWithCommonAreaAndPokeOutOnlyPastTwoPixels) {
  struct Case {
    const char* name;
    float dx, dy;  // the second row moved by this much
    std::size_t overlaps;
    std::size_t outside;
  };
  // The rows are stacked edge to edge inside the root's content box, which starts 10 px in.
  for (const Case c : {Case{"sharing an edge", 0, 0, 0, 0}, Case{"one pixel over the first", 0, -1, 1, 0},
                       Case{"two pixels out of the content box", -2, 0, 0, 0},
                       Case{"two and a half pixels out", -2.5f, 0, 0, 1}}) {
    // Measured from the root's corner, the second row starts at y = 10 + 40 = 50, where the first
    // ends. Moved by -1 it starts at 49 and shares a strip one pixel high. Moved by -2 in x its
    // left edge is at 8 against a content box starting at 10, just within the allowance; -2.5 puts
    // it at 7.5, which is past it.
    RowFixture f([&](RowFixture& r) { r.shift(r.quit, c.dx, c.dy); });
    const auto problems = problems_of(f.measure());
    // Both counts are checked in every case, so a row that overlaps must not also be reported as
    // outside, nor the other way round.
    EXPECT_EQ(count_starting(problems, "overlapping card rows at"), c.overlaps) << c.name;
    EXPECT_EQ(count_starting(problems, "card child"), c.outside) << c.name;
  }
}

TEST(MenuLayoutMeasurement, TheRootIsTheOnlyVisibleLabelsButtonsParent) {
  struct Case {
    const char* name;
    std::function<void(RowFixture&)> edit;
    std::string error;
  };
  // Each edit breaks a different step of finding the root: two visible labels, no visible label,
  // and one visible label whose parent is no longer a button. The exact error text tells the three
  // apart.
  const Case cases[] = {
      {"a second visible Controls", [](RowFixture& r) { r.button(r.row, "Controls"); },
       R"(expected one visible "Controls"; found 2)"},
      {"none visible", [](RowFixture& r) { r.app.w().insert(r.controls, scene::Visibility::Hidden); },
       R"(expected one visible "Controls"; found 0)"},
      {"a label outside any button", [](RowFixture& r) { r.app.w().remove<eui::Button>(r.controls); },
       "label does not belong to existing Button"},
  };
  for (const Case& c : cases) {
    RowFixture f(c.edit);
    auto r = controls_menu_review::renderer_bounds(f.app.w(), Region::ControlsRow);
    // This has to stop the test, because the next line reads an error that exists only when the
    // measurement failed.
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
  // A hidden duplicate does not count.
  RowFixture hidden([](RowFixture& r) {
    const auto extra = r.button(r.row, "Controls");
    // Only the button is hidden, not the text child that holds the word, so the count passes only
    // if a label under a hidden parent is treated as hidden too.
    r.app.w().insert(extra, scene::Visibility::Hidden);
  });
  EXPECT_TRUE(controls_menu_review::renderer_bounds(hidden.app.w(), Region::ControlsRow).ok());
}

TEST(MenuLayoutMeasurement, LabelsOutsideTheFontPolicyOrTheirBoxAreProblems) {
  struct Case {
    const char* name;
    std::string quit_label;
    float quit_width;  // of the label's node; 0 leaves it to the text
    bool font_problem;
    bool overflow;
  };
  // The accented letter and the no-break space are written as their UTF-8 bytes, two for each
  // character. Both lie outside ASCII, while the line feed is allowed although it is not a
  // printable character.
  for (const Case& c : {Case{"plain", "Quit", 0, false, false}, Case{"a line feed", "Qu\nit", 0, false, false},
                        Case{"an accented letter", "Quitt\xc3\xa9", 0, true, false},
                        Case{"a no-break space", "Qu\xc2\xa0it", 0, true, false},
                        Case{"a box narrower than its text", "Quit the game now", 40, false, true}}) {
    RowFixture f([&](RowFixture& r) {
      const ecs::Entity label = r.label_of(r.quit);
      // Replaces the text on the existing label, so the button keeps a single text child and only
      // the wording differs from the plain row.
      r.app.w().insert(label, eui::Text{c.quit_label});
      if (c.quit_width > 0) {
        eui::Node narrow;
        narrow.width = eui::px(c.quit_width);
        r.app.w().insert(label, narrow);
        // Without this the words could be broken over several lines to fit the 40 px; kept on one
        // line, the text has to run past the box.
        r.app.w().insert(label, eui::TextLayout{eui::Justify::Left, eui::LineBreak::NoWrap});
      }
    });
    const auto problems = problems_of(f.measure());
    EXPECT_EQ(count_starting(problems, "reviewed label outside printable ASCII"), c.font_problem ? 1u : 0u) << c.name;
    EXPECT_EQ(count_starting(problems, "text overflow/clipping"), c.overflow ? 1u : 0u) << c.name;
    // Only the first case keeps the wording the row is expected to have. The other four must each
    // report it once, whether or not they also break the font or overflow rule.
    EXPECT_EQ(count_starting(problems, "unexpected button labels"), c.quit_label == "Quit" ? 0u : 1u) << c.name;
  }
}

TEST(MenuLayoutMeasurement, RectanglesAndTheTwoPixelAllowance) {
  const Rect outer{{0, 0}, {100, 50}};
  // Reaches exactly 2 px past the outer rectangle on all four sides, so the limit itself is still
  // inside.
  EXPECT_TRUE(controls_menu_review::contained(outer, {{-2, -2}, {102, 52}}));
  EXPECT_FALSE(controls_menu_review::contained(outer, {{-2.5f, 0}, {10, 10}}));
  // A corner that is not a finite number must never count as contained, or a broken layout could
  // pass as a good one.
  EXPECT_FALSE(controls_menu_review::contained(outer, {{0, 0}, {std::nanf(""), 10}}));
  EXPECT_FALSE(controls_menu_review::contained(outer, {{0, 0}, {INFINITY, 10}}));
  // A quarter turn, then a shift: the corners are carried and the bounds follow.
  const eui::Affine2 turn{glm::mat2(0, 1, -1, 0), {10, 0}};
  // The matrix is given by columns, so a point (x, y) goes to (10 - y, x). The corners (0,0),
  // (4,0), (0,2) and (4,2) become (10,0), (10,4), (8,0) and (8,4), whose bounds run from (8,0) to
  // (10,4).
  const Rect r = controls_menu_review::transformed_rect(turn, {{0, 0}, {4, 2}});
  EXPECT_EQ(r, (Rect{{8, 0}, {10, 4}}));
  EXPECT_EQ(json::write(controls_menu_review::rect_value(r)), R"({"max":[10.0,4.0],"min":[8.0,0.0]})");
  EXPECT_TRUE(controls_menu_review::reviewed_label_supported(""));
  // The tilde is the last printable ASCII character and the space the first, so this covers both
  // ends of the range as well as the line feed. The tab below shows that other control characters
  // are refused.
  EXPECT_TRUE(controls_menu_review::reviewed_label_supported("a\nb ~"));
  EXPECT_FALSE(controls_menu_review::reviewed_label_supported("tab\there"));
}

// ---------------------------------------------------------------- the two reviews, end to end

// The assembled program with one review's variable, one frame every 50 ms, run to its exit.
struct ReviewRun {
  // Declared before `dir`, which is built from it, and before `app`, so that the program is
  // destroyed first and its folder removed afterwards.
  TempDir temp;
  // Only named here and not created, because the reviews insist on making a fresh folder
  // themselves under a parent that exists.
  fs::path dir = temp.path() / "evidence";
  std::unique_ptr<app::App> app;
  std::optional<app::AppExit> exit;

  explicit ReviewRun(std::string variable, std::optional<fs::path> home = std::nullopt) {
    std::map<std::string, std::string, std::less<>> vars{{variable, dir.string()}};
    // HOME is set only when a test passes one; the other runs have no home folder among their
    // variables.
    if (home) vars["HOME"] = home->string();
    auto built = build_app({}, test_support::headless_defaults(), std::nullopt, Env(std::move(vars)),
                           *developer_tools());
    // A constructor cannot use a fatal assertion, so the failure is recorded and `app` stays null.
    // `run` then does nothing, and the missing exit stops the test.
    if (!built) {
      ADD_FAILURE() << built.error().message;
      return;
    }
    app = std::move(*built);
    // The strategy takes nanoseconds: 50'000'000 is 50 ms per update, however long the frame
    // really takes.
    app->insert_resource(app::TimeUpdateStrategy::manual(50'000'000));
  }
  // Frames until the exit, at most `limit`; `each` runs after every frame.
  void run(int limit = 2000, const std::function<void(ecs::World&)>& each = {}) {
    // The default limit of 2000 frames at 50 ms each covers 100 seconds of the manual clock.
    // Running out of frames leaves `exit` empty, which the tests treat as a failure.
    for (int i = 0; app && i < limit && !exit; ++i) {
      app->update();
      // Waits for the screenshots to reach the disk in every frame, so the outcome does not depend
      // on disk speed and `each` finds finished files.
      app->world().resource<render::ScreenshotWriter>().wait_idle();
      // Runs before the exit is read, so it also sees the world of the last frame.
      if (each) each(app->world());
      exit = app->exit_requested();
    }
  }
  json::Value result() {
    std::ifstream in(dir / "review-result.json");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The text must be non-empty and must not end in a line feed. The empty test comes first
    // because `back()` may not be called on an empty string; a missing file also ends up here as
    // empty text.
    EXPECT_FALSE(text.empty() || text.back() == '\n') << "a result with no final line feed";
    auto read = json::read(text);
    EXPECT_TRUE(read) << text;
    return read ? *read.value : json::Value();
  }
};

TEST(ControlsMenuReview, EightShotsAtFourSizesAndTheSavedSensitivityUntouched) {
  TempDir home;
  ReviewRun run("BRINDLEMAR_CONTROLS_MENU_REVIEW_DIR", home.path());
  run.run();
  ASSERT_TRUE(run.exit);
  EXPECT_EQ(run.exit->code, 0);
  const json::Value r = run.result();
  EXPECT_EQ(r.find("passed")->as_bool(), true) << json::write(r, {.pretty = true});
  // Four sizes with two shots each make the eight shots, and the way back is checked once for each
  // size.
  EXPECT_EQ(r.find("back_checks")->as_u64(), 4u);
  EXPECT_EQ(json::write(*r.find("settings_before")), R"({"exists":false})");
  EXPECT_EQ(json::write(*r.find("settings_after")), R"({"exists":false})");
  const auto& observations = *r.find("observations")->as_array();
  ASSERT_EQ(observations.size(), 8u);
  // The shots come in pairs, the main menu on the even numbers and the controls on the odd ones,
  // and must be listed in that order.
  for (unsigned k = 0; k < 8; ++k) {
    EXPECT_EQ(observations[k].find("shot")->as_u64(), k);
    EXPECT_EQ(*observations[k].find("screen")->as_string(), k % 2 ? "Controls" : "Main");
  }
  EXPECT_EQ(menu_review::path("d", 0, controls_menu_review::kShotNames), "d/00-640x480-scale1-main-entry.png");
  EXPECT_EQ(menu_review::path("d", 7, controls_menu_review::kShotNames), "d/07-1280x720-scale2-controls.png");
  EXPECT_EQ(r.find("images")->as_array()->size(), 8u);
}

TEST(ControlsMenuReview, TheFingerprintsOfTheSavedFile) {
  TempDir home;
  // No home folder, a home without the file, and a file with contents are three different answers,
  // so a file that appears or vanishes changes the fingerprint just as an edit does.
  EXPECT_EQ(json::write(*controls_menu_review::settings_fingerprint(std::nullopt)), R"({"home_present":false})");
  EXPECT_EQ(json::write(*controls_menu_review::settings_fingerprint(home.path())), R"({"exists":false})");
  home.write(".brindlemar/mouse_sensitivity", "abc");
  // The digest is the well-known SHA-256 value for the three bytes "abc".
  EXPECT_EQ(json::write(*controls_menu_review::settings_fingerprint(home.path())),
            R"({"bytes":3,"exists":true,"sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"})");
  // A folder where the file should be does not read.
  TempDir odd;
  fs::create_directories(odd.path() / ".brindlemar/mouse_sensitivity");
  EXPECT_FALSE(controls_menu_review::settings_fingerprint(odd.path()).ok());
}

TEST(ControlsMenuReview, ASavedFileRewrittenAlikeDuringTheRunFailsIt) {
  TempDir home;
  home.write(".brindlemar/mouse_sensitivity", sensitivity_file_text(MouseSensitivity{}));
  ReviewRun run("BRINDLEMAR_CONTROLS_MENU_REVIEW_DIR", home.path());
  bool rewritten = false;
  run.run(2000, [&](ecs::World& w) {
    // The same values in another form, once the card has been visited.
    if (!rewritten && w.resource<controls_menu_review::Review>().back_checks == 1) {
      home.write(".brindlemar/mouse_sensitivity", "1.0\n1.0\n1\n0\n0\n");
      rewritten = true;
    }
  });
  ASSERT_TRUE(run.exit);
  EXPECT_EQ(run.exit->code, 1);
  const json::Value r = run.result();
  EXPECT_EQ(r.find("passed")->as_bool(), false);
  EXPECT_EQ(r.find("sensitivity_unchanged")->as_bool(), false);
  // The changed file fails the verdict but does not cut the run short: all four sizes are still
  // visited.
  EXPECT_EQ(r.find("back_checks")->as_u64(), 4u);
}

TEST(ControlsMenuReview, AShotSpoiledAfterItsSaveHoldsTheRunToTheDeadline) {
  ReviewRun run("BRINDLEMAR_CONTROLS_MENU_REVIEW_DIR");
  const fs::path spoiled = menu_review::path(run.dir, 4, controls_menu_review::kShotNames);
  run.run(2000, [&](ecs::World& w) {
    // The saved flag is tested first because `file_size` throws when the file does not exist. Once
    // cut to 40 bytes the file no longer meets the condition, so it is shortened once.
    if (w.resource<controls_menu_review::Review>().saved[4] && fs::file_size(spoiled) > 40)
      fs::resize_file(spoiled, 40);
  });
  ASSERT_TRUE(run.exit);
  EXPECT_EQ(run.exit->code, 1);
  const json::Value r = run.result();
  EXPECT_EQ(r.find("passed")->as_bool(), false);
  // Shots 0 to 3 complete two sizes and so two checks. Shot 4 is observed but never accepted,
  // which leaves five observations and the third check undone.
  EXPECT_EQ(r.find("back_checks")->as_u64(), 2u);
  EXPECT_EQ(r.find("observations")->as_array()->size(), 5u);
  // Listed still, since it reads.
  EXPECT_EQ(r.find("images")->as_array()->size(), 5u);
}

TEST(ControlsMenuReview, AnExistingFolderRefusesStartUp) {
  // The temporary folder itself is used as the output directory, so it exists before the program
  // starts.
  TempDir t;
  auto app = build_app({}, test_support::headless_defaults(), std::nullopt,
                       Env({{"BRINDLEMAR_CONTROLS_MENU_REVIEW_DIR", t.path().string()}}), *developer_tools());
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.error().message, "controls review requires a fresh directory with existing parent");
  // The outer message is the review's own, while the single cause is the system's wording for a
  // path that already exists.
  ASSERT_EQ(app.error().causes.size(), 1u);
  EXPECT_EQ(app.error().causes[0], "File exists");
}

// A resolver that answers at once, as the session's does for an address that cannot parse.
menu::ServerResolver immediate_resolver() {
  // The promise is fulfilled before its future is returned, so the answer is ready at the first
  // look. The future keeps the result alive after the local promise is gone.
  return {[](std::string text) {
    std::promise<menu::ResolveResult> p;
    p.set_value(parse_server_addr(text));
    return p.get_future();
  }};
}

TEST(DuelMenuReview, EightShotsTheRefusalInTheHintAndTheFooterAtEverySize) {
  ReviewRun run("BRINDLEMAR_DUEL_MENU_REVIEW_DIR");
  // Inserted after assembly but before the first update, so the review never runs a frame without
  // it.
  run.app->insert_resource(immediate_resolver());
  run.run();
  ASSERT_TRUE(run.exit);
  EXPECT_EQ(run.exit->code, 0);
  const json::Value r = run.result();
  EXPECT_EQ(r.find("passed")->as_bool(), true) << json::write(r, {.pretty = true});
  EXPECT_EQ(r.find("back_footer_checks")->as_u64(), 4u);
  EXPECT_EQ(r.find("requested")->as_u64(), 8u);
  // The expected hint comes from the same parser the resolver uses, so the menu must show the
  // parser's error word for word.
  const std::string refusal = parse_server_addr(duel_menu_review::kRefusedAddress).error();
  const auto& observations = *r.find("observations")->as_array();
  ASSERT_EQ(observations.size(), 8u);
  // Visits the odd shots 1, 3, 5 and 7, each showing the refusal, and compares the address in the
  // shot before it, which must still be the seeded one.
  for (unsigned k = 1; k < 8; k += 2) {
    EXPECT_EQ(*observations[k].find("hint")->as_string(), refusal) << k;
    EXPECT_EQ(*observations[k].find("address")->as_string(), duel_menu_review::kRefusedAddress);
    EXPECT_EQ(*observations[k - 1].find("address")->as_string(), duel_menu_review::kSeededAddress);
  }
  EXPECT_EQ(menu_review::path("d", 5, duel_menu_review::kShotNames), "d/05-640x480-scale2-error.png");
}

TEST(DuelMenuReview, AWindowThatKeepsItsSizeFailsThoseShotsButTheRunCompletes) {
  ReviewRun run("BRINDLEMAR_DUEL_MENU_REVIEW_DIR");
  run.app->insert_resource(immediate_resolver());
  // Runs after every frame, so whatever size the review asks for is undone before the next update.
  run.run(2000, [](ecs::World& w) {
    // A window manager that refuses every size but its own.
    w.get_mut<window::Window>(*window::primary_window(w))->resolution.set_physical_resolution(1280, 720);
  });
  ASSERT_TRUE(run.exit);
  EXPECT_EQ(run.exit->code, 1);
  const json::Value r = run.result();
  EXPECT_EQ(r.find("passed")->as_bool(), false);
  EXPECT_EQ(r.find("observations")->as_array()->size(), 8u);
  std::size_t refused = 0;
  // Each observation carries its own measurement record, so the mismatches are added up over all
  // eight shots.
  for (const json::Value& o : *r.find("observations")->as_array())
    for (const auto& p : problems_of(*o.find("renderer_bounds")))
      refused += p == "observed logical window/UiScale differ from requested capture" ? 1 : 0;
  // The four shots that asked for 640 by 480.
  EXPECT_EQ(refused, 4u);
}

TEST(DuelMenuReview, AFooterShownOnACompactMenuStopsTheRunWithoutAResult) {
  ReviewRun run("BRINDLEMAR_DUEL_MENU_REVIEW_DIR");
  run.app->insert_resource(immediate_resolver());
  run.run(2000, [](ecs::World& w) {
    // Shown again after every frame, so a menu that hides its footer does not settle the matter
    // for the next one.
    for (auto v : ecs::query<scene::Visibility&, ecs::With<MenuFooter>>(w)) v = scene::Visibility::Visible;
  });
  ASSERT_TRUE(run.exit);
  EXPECT_EQ(run.exit->code, 1);
  // This failure ends the run without writing a verdict, so the exit code is the only outcome to
  // read.
  EXPECT_FALSE(fs::exists(run.dir / "review-result.json"));
}

TEST(DuelMenuReview, NeedsAFreshFolderWithAnExistingParent) {
  engine::asset::test_support::TempDir t;
  // Creates the folder, which is what makes the first path in the loop below a refused one. The
  // other two have a missing parent and no path at all.
  EXPECT_TRUE(duel_menu_review::make_evidence_dir(t.path() / "evidence").ok());
  for (const auto& bad : {t.path() / "evidence", t.path() / "missing/evidence", std::filesystem::path()}) {
    const auto made = duel_menu_review::make_evidence_dir(bad);
    ASSERT_FALSE(made.ok()) << bad;
    EXPECT_EQ(made.error().message, "duel menu review needs a fresh output directory with existing parent");
  }
  // Through assembly: installed before the menu builds, or start-up ends.
  auto app = build_app({}, test_support::headless_defaults(), std::nullopt,
                       Env({{"BRINDLEMAR_DUEL_MENU_REVIEW_DIR", (t.path() / "second").string()}}), *developer_tools());
  ASSERT_TRUE(app.ok()) << app.error().message;
  EXPECT_EQ((*app)->world().resource<duel_menu_review::Review>().directory, t.path() / "second");
  // The first assembly has already created this folder, so the same settings are refused the
  // second time.
  auto again = build_app({}, test_support::headless_defaults(), std::nullopt,
                         Env({{"BRINDLEMAR_DUEL_MENU_REVIEW_DIR", (t.path() / "second").string()}}), *developer_tools());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "duel menu review needs a fresh output directory with existing parent");
}

}  // namespace
}  // namespace brindlemar::client
