// The damage flash review on a manual clock: its start-up checks, the stages and their times, what a
// capture must see of the overlay, the transfer cost, every failure and every finishing rule, and
// whole runs beside the real flash with the screenshot files written by hand.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>
#include <string>
#include <unistd.h>

#include "client/effects/damage_feedback/plugin.hpp"
#include "client/dev/harness/damage_flash_review/review.hpp"
#include "client/testing/flow_app.hpp"
#include "core/file.hpp"
#include "engine/render/screenshot.hpp"

namespace brindlemar::client::damage_feedback {
namespace {

using namespace engine;
namespace fs = std::filesystem;
namespace json = core::json;
using test_support::FlowApp;
using test_support::FlowOptions;

// Tests the review in two layers. Case tables call the rule functions directly with hand-made
// states and times, so no app or clock is involved; the later runs drive a test app in 10 ms
// frames and read the review's state, its exit request and its result file. Each test that touches
// the disk gets its own folder, named after the process id and the test and emptied first, so
// parallel processes and leftovers do not mix. That matters because the review refuses a directory
// that already has an entry.
fs::path fresh_root(const std::string& name) {
  const fs::path root = fs::temp_directory_path() / ("damage-review-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(root);
  fs::create_directories(root);
  return root;
}

Env env_of(std::map<std::string, std::string, std::less<>> vars) { return Env(std::move(vars)); }

// Each case is wrong in one respect, or right, and names the message expected for it. Cases that
// fail on the mode or the host still pass a usable directory where the directory is not the point,
// so the message shows which check refused them.
TEST(DamageReviewSwitch, ChecksInOrder) {
  const fs::path root = fresh_root("switch");
  // A plain file used as a parent folder below, so that creating the directory under it fails.
  std::ofstream(root / "file") << "x";
  fs::create_directories(root / "used");
  std::ofstream(root / "used" / "old.png") << "x";
  const std::string bleed_host = "BRINDLEMAR_LAB_LOCAL_BLEEDING";
  struct Case {
    const char* what;
    std::map<std::string, std::string, std::less<>> vars;
    std::optional<std::string> error;  // the start of the message
    std::optional<ReviewMode> mode;    // none with no error: the review is off
  };
  const std::string dir = "BRINDLEMAR_DAMAGE_FLASH_SHOT_DIR";
  const std::string flag = "BRINDLEMAR_REVIEW_DAMAGE_FLASH";
  const std::map<std::string, std::string, std::less<>> transfer_host = {{"BRINDLEMAR_HEALER_SIGHT_MATRIX", "1"},
                                                                         {"BRINDLEMAR_HEALER_SIGHT_REVIEW", "1"},
                                                                         {"BRINDLEMAR_LAB_PROTECTION", "1"}};
  // Map insertion keeps an existing key, so the values in the first map win over those in the
  // second. The first map is taken by value and can be changed without touching the caller's.
  auto with = [](std::map<std::string, std::string, std::less<>> a,
                 const std::map<std::string, std::string, std::less<>>& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"unset", {{bleed_host, "1"}}, std::nullopt, std::nullopt},
      {"not valid UTF-8 counts as unset", {{flag, "\xff"}}, std::nullopt, std::nullopt},
      {"capitalised", {{flag, "Bleeding"}, {bleed_host, "1"}}, "BRINDLEMAR_REVIEW_DAMAGE_FLASH must be", std::nullopt},
      {"bleeding without its host", {{flag, "bleeding"}, {dir, (root / "a").string()}},
       "damage-flash review accompanies", std::nullopt},
      {"bleeding host switched with 'true'", {{flag, "bleeding"}, {bleed_host, "true"}, {dir, (root / "a").string()}},
       "damage-flash review accompanies", std::nullopt},
      {"bleeding beside the healer matrix",
       {{flag, "bleeding"}, {bleed_host, "1"}, {"BRINDLEMAR_HEALER_SIGHT_MATRIX", "1"}, {dir, (root / "a").string()}},
       "damage-flash review accompanies", std::nullopt},
      {"transfer without protection",
       {{flag, "transfer"}, {"BRINDLEMAR_HEALER_SIGHT_MATRIX", "1"}, {"BRINDLEMAR_HEALER_SIGHT_REVIEW", "1"},
        {dir, (root / "a").string()}},
       "damage-flash review accompanies", std::nullopt},
      {"no directory", {{flag, "bleeding"}, {bleed_host, "1"}}, "damage-flash review requires fresh screenshot directory",
       std::nullopt},
      {"directory under a file", {{flag, "bleeding"}, {bleed_host, "1"}, {dir, (root / "file" / "shots").string()}},
       "damage-flash review directory: ", std::nullopt},
      {"directory with an entry", {{flag, "bleeding"}, {bleed_host, "1"}, {dir, (root / "used").string()}},
       "damage-flash evidence directory must be empty", std::nullopt},
      {"bleeding, parents made", {{flag, "bleeding"}, {bleed_host, "1"}, {dir, (root / "b" / "c").string()}},
       std::nullopt, ReviewMode::Bleeding},
      {"transfer", with({{flag, "transfer"}, {dir, (root / "d").string()}}, transfer_host), std::nullopt,
       ReviewMode::Transfer},
  };
  // Three outcomes are told apart: an error, a success holding no review (switched off), and a
  // success holding one. The last is checked for its mode and for the directory having been
  // created.
  for (const Case& c : cases) {
    const auto got = damage_review_from(env_of(c.vars));
    if (c.error) {
      ASSERT_FALSE(got.ok()) << c.what;
      // Searching backwards from position 0 can only match at the very start, so this is a prefix
      // test. The rest of the message, such as the system's reason for a failed directory, stays
      // free.
      EXPECT_EQ(got.error().joined().rfind(*c.error, 0), 0u) << c.what << ": " << got.error().joined();
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error().joined();
    ASSERT_EQ(got->has_value(), c.mode.has_value()) << c.what;
    if (!c.mode) continue;
    EXPECT_EQ((*got)->mode, *c.mode) << c.what;
    EXPECT_TRUE(fs::is_directory((*got)->dir)) << c.what;
  }
  EXPECT_TRUE(fs::exists(root / "used" / "old.png"));  // a refused directory is left as it was
  fs::remove_all(root);
}

// The start is fixed at 10 for all cases, so the baseline falls due at 10.5. The post-event cases
// use 12.101 rather than 12.1 because 12.1 - 12.0 comes out slightly below 0.1 in doubles, and the
// comparison would then fail.
TEST(DamageReviewStages, DueTimesInOrder) {
  struct Case {
    const char* what;
    bool baseline_taken;
    std::uint64_t captures;
    std::optional<double> event_at;
    double now;  // started at 10
    const char* stage;  // nullptr: none left
    bool due;
  };
  const Case cases[] = {
      {"baseline early", false, 0, std::nullopt, 10.49, "baseline", false},
      {"baseline at 0.5 s", false, 0, std::nullopt, 10.5, "baseline", true},
      {"baseline never after an event", false, 0, 10.2, 12.0, "baseline", false},
      {"first event capture waits for the event", true, 0, std::nullopt, 30.0, "event-100ms", false},
      {"event-100ms early", true, 0, 12.0, 12.09, "event-100ms", false},
      {"event-100ms", true, 0, 12.0, 12.101, "event-100ms", true},
      {"event-300ms", true, 1, 12.0, 12.301, "event-300ms", true},
      {"event-600ms early", true, 2, 12.0, 12.59, "event-600ms", false},
      {"event-600ms", true, 2, 12.0, 12.601, "event-600ms", true},
      {"all requested", true, 3, 12.0, 13.0, nullptr, false},
  };
  for (const Case& c : cases) {
    DamageReview r;
    r.started_at = 10.0;
    r.baseline_taken = c.baseline_taken;
    r.captures = c.captures;
    r.event_at = c.event_at;
    // The stage pointer must come from here: the due check recognises the baseline by its address
    // in the table, which a hand-made stage with the same values would not have.
    const ReviewStage* stage = r.next_stage();
    if (!c.stage) {
      EXPECT_EQ(stage, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(stage, nullptr) << c.what;
    EXPECT_EQ(stage->name, c.stage) << c.what;
    EXPECT_EQ(r.stage_due(*stage, c.now), c.due) << c.what;
  }
}

// A capture is right when the overlay belongs to the actor and its tint fits the stage. Visibility
// and alpha are varied separately, because a visible overlay with alpha 0 and a hidden one with
// alpha 0.05 must both be refused while the flash is expected.
TEST(DamageReviewCapture, OverlayAgainstTheStage) {
  const ecs::Entity me{3, 0}, other{4, 0};
  const ReviewActor well{me, sim::Team::Red, 100, 100, true, false, nullptr};
  // Each copy differs from the healthy actor in one field, so a refusal can only come from that
  // field. Both are used with an overlay that would otherwise be valid.
  ReviewActor ghost = well;
  ghost.respawning = true;
  ReviewActor broken = well;
  broken.health_valid = false;
  // Index 0 is the stage before the event; 1 and 3 are the first and last after it. In bleeding
  // mode the flash must show at index 1 and be gone at index 3.
  const ReviewStage& baseline = kReviewStages[0];
  const ReviewStage& at100 = kReviewStages[1];
  const ReviewStage& at600 = kReviewStages[3];
  struct Case {
    const char* what;
    ReviewMode mode;
    const ReviewStage& stage;
    ReviewActor actor;
    OverlaySeen overlay;
    bool valid;
  };
  const Case cases[] = {
      {"bleeding flash shown", ReviewMode::Bleeding, at100, well, {me, 0.074f, true}, true},
      {"bleeding at the maximum alpha", ReviewMode::Bleeding, at100, well, {me, 0.18f, true}, true},
      {"bleeding above the maximum", ReviewMode::Bleeding, at100, well, {me, 0.1801f, true}, false},
      {"bleeding visible but clear", ReviewMode::Bleeding, at100, well, {me, 0.0f, true}, false},
      {"bleeding tinted but hidden", ReviewMode::Bleeding, at100, well, {me, 0.05f, false}, false},
      {"bleeding faded at 600 ms", ReviewMode::Bleeding, at600, well, {me, 0.0f, false}, true},
      {"bleeding still tinted at 600 ms", ReviewMode::Bleeding, at600, well, {me, 0.01f, true}, false},
      {"hidden but a trace of alpha", ReviewMode::Bleeding, baseline, well, {me, 0.0001f, false}, false},
      {"transfer never tinted", ReviewMode::Transfer, at100, well, {me, 0.0f, false}, true},
      {"transfer tinted", ReviewMode::Transfer, at100, well, {me, 0.05f, true}, false},
      {"overlay of another player", ReviewMode::Bleeding, at100, well, {other, 0.074f, true}, false},
      {"overlay without owner", ReviewMode::Transfer, baseline, well, {std::nullopt, 0.0f, false}, false},
      {"respawning actor", ReviewMode::Transfer, baseline, ghost, {me, 0.0f, false}, false},
      {"actor without usable health", ReviewMode::Transfer, baseline, broken, {me, 0.0f, false}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(capture_valid(c.mode, c.stage, c.actor, c.overlay), c.valid) << c.what;
}

// Slot 1 is the transfer and slot 0 keeps its default delivery, which gives the tests one slot of
// each kind. With two slots in all, a heal naming slot 7 also exercises the bounds check.
sim::SpellBook transfer_book() {
  sim::SpellBook book;
  book.spells.resize(2);
  book.spells[1].delivery = sim::SpellDelivery::Transfer{};
  return book;
}

// Each case feeds a sequence of steps to one review and compares the state left at the end, so
// carried-over values such as the previous health, the pinned identity and the first event time
// are tested too.
TEST(DamageReviewObserve, EventsCostsAndFailures) {
  const ecs::Entity me{3, 0}, ally{4, 0}, enemy{5, 0};
  const sim::SpellBook book = transfer_book();
  struct Step {
    double now;
    float health;
    std::vector<sim::SpellHit> hits;
    std::vector<sim::HealingApplied> heals;
    // The defaults describe the usual actor; only the cases about respawning, identity or team
    // spell these fields out.
    bool respawning = false;
    ecs::Entity entity{3, 0};
    sim::Team team = sim::Team::Red;
  };
  struct Case {
    const char* what;
    ReviewMode mode;
    std::vector<Step> steps;
    std::optional<double> event_at;
    std::uint32_t hits, transfers;
    float cost;
    std::optional<std::string> failure;
  };
  // The attacker comes first and the target second, so only the first of these two hits concerns
  // the actor.
  const sim::SpellHit on_me{enemy, me};
  const sim::SpellHit on_ally{enemy, ally};
  // The actor heals the ally for 12 with slot 1. The healed amount differs from the health drops
  // below, so a cost taken from it by mistake would show.
  const sim::HealingApplied transfer{me, ally, 12.0f, 1};
  // The cost is the drop between neighbouring steps: 100 to 92.5 gives 7.5. With two transfers the
  // last one wins: health goes 100, 95, 95, 91, so the cost is 95 - 91 = 4 and the event moves
  // from 1.1 to 1.3. The case with five heals breaks one condition per entry: target, slot kind,
  // amount, slot range, caster. Its drop from 100 to 90 must still raise no failure.
  const Case cases[] = {
      {"the first hit is the event", ReviewMode::Bleeding,
       {{1.0, 100, {}, {}}, {1.5, 90, {on_me}, {}}, {2.0, 80, {on_me, on_ally}, {}}}, 1.5, 2, 0, 0, std::nullopt},
      {"hits on others do not count", ReviewMode::Bleeding, {{1.0, 100, {on_ally}, {}}}, std::nullopt, 0, 0, 0,
       std::nullopt},
      {"transfers are not watched while bleeding", ReviewMode::Bleeding, {{1.0, 100, {}, {}}, {1.1, 90, {}, {transfer}}},
       std::nullopt, 0, 0, 0, std::nullopt},
      {"a transfer costs the drop of its step", ReviewMode::Transfer, {{1.0, 100, {}, {}}, {1.1, 92.5f, {}, {transfer}}},
       1.1, 0, 1, 7.5f, std::nullopt},
      {"the latest transfer is the event", ReviewMode::Transfer,
       {{1.0, 100, {}, {}}, {1.1, 95, {}, {transfer}}, {1.2, 95, {}, {}}, {1.3, 91, {}, {transfer}}}, 1.3, 0, 2, 4.0f,
       std::nullopt},
      {"a transfer in the first step has no cost", ReviewMode::Transfer, {{1.0, 100, {}, {transfer}}}, std::nullopt, 0,
       0, 0, "Transfer did not lower caster health"},
      {"a transfer that did not lower health", ReviewMode::Transfer, {{1.0, 100, {}, {}}, {1.1, 100, {}, {transfer}}},
       std::nullopt, 0, 0, 0, "Transfer did not lower caster health"},
      {"healing oneself, another slot, nothing healed: not a transfer", ReviewMode::Transfer,
       {{1.0, 100, {}, {}},
        {1.1, 90, {}, {{me, me, 5.0f, 1}, {me, ally, 5.0f, 0}, {me, ally, 0.0f, 1}, {me, ally, 5.0f, 7}, {ally, enemy, 5.0f, 1}}}},
       std::nullopt, 0, 0, 0, std::nullopt},
      {"real damage in the transfer review", ReviewMode::Transfer, {{1.0, 100, {on_me}, {}}}, 1.0, 1, 0, 0,
       "negative Transfer review received real damage"},
      {"a respawning actor", ReviewMode::Bleeding, {{1.0, 100, {}, {}}, {1.1, 100, {on_me}, {}, true}}, std::nullopt, 0,
       0, 0, "invalid/ghost review actor"},
      {"a dead actor", ReviewMode::Bleeding, {{1.0, 0, {on_me}, {}}}, std::nullopt, 0, 0, 0,
       "invalid/ghost review actor"},
      {"another local player", ReviewMode::Bleeding, {{1.0, 100, {}, {}}, {1.1, 100, {}, {}, false, ecs::Entity{9, 0}}},
       std::nullopt, 0, 0, 0, "review identity/team changed"},
      {"a change of team", ReviewMode::Bleeding,
       {{1.0, 100, {}, {}}, {1.1, 100, {}, {}, false, ecs::Entity{3, 0}, sim::Team::Blue}}, std::nullopt, 0, 0, 0,
       "review identity/team changed"},
  };
  for (const Case& c : cases) {
    DamageReview r;
    r.mode = c.mode;
    for (const Step& s : c.steps) {
      // Health above 0 stands in for the validity that the live snapshot derives from the flash
      // strength; this is what makes the dead actor invalid.
      const ReviewActor actor{s.entity, s.team, s.health, 100, s.health > 0, s.respawning, &book};
      observe_step(r, s.now, actor, s.hits, s.heals);
    }
    // Holds for the failing cases too, because the start is stamped before the actor is judged.
    EXPECT_EQ(r.started_at, c.steps.front().now) << c.what;
    EXPECT_EQ(r.event_at, c.event_at) << c.what;
    EXPECT_EQ(r.actual_hits, c.hits) << c.what;
    EXPECT_EQ(r.actual_transfers, c.transfers) << c.what;
    // Exact comparison works here because the healths and their differences are exactly
    // representable as floats.
    EXPECT_EQ(r.actual_transfer_cost, c.cost) << c.what;
    EXPECT_EQ(r.failure, c.failure) << c.what;
  }
}

// The first call has no actor, so the clock starts but nobody is pinned and the hit is ignored.
// The second has a valid actor that the hit targets, so only the finished flag can keep the count
// at 0.
TEST(DamageReviewObserve, NothingOnceFinishedOrWithoutAPlayer) {
  DamageReview r;
  const sim::SpellHit hit{ecs::Entity{5, 0}, ecs::Entity{3, 0}};
  observe_step(r, 1.0, std::nullopt, std::span(&hit, 1), {});
  EXPECT_EQ(r.started_at, 1.0);
  EXPECT_FALSE(r.actor);
  r.finished = true;
  observe_step(r, 2.0, ReviewActor{ecs::Entity{3, 0}, sim::Team::Red, 100, 100, true, false, nullptr},
               std::span(&hit, 1), {});
  EXPECT_EQ(r.actual_hits, 0u);
}

// Whether the captures are complete is passed in as a plain value, so no files are needed. The
// limits are tried at their edges: with the event at 3, time 4.99 keeps waiting and 5.0 finishes.
// Two transfers with complete captures do not finish early, since the evidence asks for exactly
// one, and they fail once the 2 s are over.
TEST(DamageReviewFinish, Rules) {
  struct Case {
    const char* what;
    ReviewMode mode;
    std::optional<double> event_at;  // started at 0
    double now;
    std::optional<std::string> failure;
    std::uint32_t hits, transfers;
    float cost;
    bool complete;
    std::optional<FinishCall> want;
  };
  const Case cases[] = {
      {"waiting for the event", ReviewMode::Bleeding, std::nullopt, 5.0, std::nullopt, 0, 0, 0, false, std::nullopt},
      {"the 110 s deadline", ReviewMode::Bleeding, std::nullopt, 110.0, std::nullopt, 0, 0, 0, false,
       FinishCall{false, false}},
      {"a failure before the event", ReviewMode::Bleeding, std::nullopt, 3.0, "x", 0, 0, 0, false,
       FinishCall{false, false}},
      {"a failure after the event", ReviewMode::Bleeding, 3.0, 3.2, "x", 1, 0, 0, false, FinishCall{false, false}},
      {"2 s after the event", ReviewMode::Bleeding, 3.0, 5.0, std::nullopt, 1, 0, 0, false, FinishCall{false, false}},
      {"still within 2 s", ReviewMode::Bleeding, 3.0, 4.99, std::nullopt, 1, 0, 0, false, std::nullopt},
      {"bleeding complete", ReviewMode::Bleeding, 3.0, 3.7, std::nullopt, 1, 0, 0, true, FinishCall{true, true}},
      {"complete with a failure", ReviewMode::Bleeding, 3.0, 3.7, "x", 1, 0, 0, true, FinishCall{false, true}},
      {"transfer complete", ReviewMode::Transfer, 3.0, 3.7, std::nullopt, 0, 1, 4.0f, true, FinishCall{true, true}},
      {"two transfers are not enough evidence", ReviewMode::Transfer, 3.0, 3.7, std::nullopt, 0, 2, 4.0f, true,
       std::nullopt},
      {"two transfers at the 2 s limit", ReviewMode::Transfer, 3.0, 5.0, std::nullopt, 0, 2, 4.0f, true,
       FinishCall{false, true}},
  };
  for (const Case& c : cases) {
    DamageReview r;
    r.mode = c.mode;
    r.started_at = 0.0;
    r.event_at = c.event_at;
    r.failure = c.failure;
    r.actual_hits = c.hits;
    r.actual_transfers = c.transfers;
    r.actual_transfer_cost = c.cost;
    const auto got = finish_decision(r, c.now, c.complete);
    // Both sides must agree on having a decision before either is dereferenced below.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->passed, c.want->passed) << c.what;
    EXPECT_EQ(got->saved_captures, c.want->saved_captures) << c.what;
  }
}

// The shortest file the completeness check accepts: signature, an IHDR chunk and an empty IEND.
void write_png(const fs::path& path) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  // The lengths are given explicitly because these literals contain zero bytes; built from a bare
  // pointer, the strings would end at the first one.
  bytes += std::string("\0\0\0\x0dIHDR", 8) + std::string(13, '\1') + std::string(4, '\0');
  bytes += std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  std::ofstream(path, std::ios::binary) << bytes;
}

// A match beside the real flash: the review configured from its environment, frames of real time
// chosen by the test, hits written by hand and the screenshot files written as the engine would. The
// engine's own screenshot writer is held back until the end, so no file appears unless the test
// writes it.
struct ReviewRun {
  fs::path dir;
  FlowApp app{FlowOptions{.first = AppState::Menu, .frame_ns = 10'000'000}};
  ecs::Entity player, enemy;
  double now = 0;
  // Blocks the writer's first job until the destructor opens it, which keeps the engine's own
  // files away for the length of a test.
  std::promise<void> writer_gate;

  // The review gets a subfolder that does not exist yet and creates it itself. The folder above
  // belongs to the test alone, so the destructor can remove it even when a test has replaced the
  // subfolder with a file.
  explicit ReviewRun(const std::string& name) : dir(fresh_root(name) / "shots") {
    app.add(DamageFeedbackPlugin{});
    const auto ok = configure_damage_review(
        app.app(), env_of({{"BRINDLEMAR_REVIEW_DAMAGE_FLASH", "bleeding"},
                           {"BRINDLEMAR_LAB_LOCAL_BLEEDING", "1"},
                           {"BRINDLEMAR_DAMAGE_FLASH_SHOT_DIR", dir.string()}}));
    EXPECT_TRUE(ok.ok());
    // The future is shared so that the job holding it can be copied. It is submitted before any
    // frame runs, ahead of the first screenshot.
    app.w().resource<render::ScreenshotWriter>().submit(
        [gate = writer_gate.get_future().share()] { gate.wait(); });
    player = app.w().spawn(LocalPlayer{}, sim::Team::Red, sim::Health{100.0f, 100.0f});
    enemy = app.w().spawn(sim::Team::Blue, sim::Health{100.0f, 100.0f});
    app.w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
    app.frame(2);
  }
  // The order matters: the gate opens first, or waiting for the writer would never return, and the
  // folder goes only once the writer is idle, or a late screenshot could be written after the
  // removal.
  ~ReviewRun() {
    writer_gate.set_value();
    app.w().resource<render::ScreenshotWriter>().wait_idle();
    std::error_code ec;
    fs::remove_all(dir.parent_path(), ec);
  }
  const DamageReview& review() { return app.w().resource<DamageReview>(); }
  // Frames of 10 ms until the review's clock has moved `seconds` on.
  void run(double seconds) {
    // Adding 0.5 before the cast rounds to the nearest frame, so a product that lands just below a
    // whole number does not lose one. For example 0.05 s gives 5 frames.
    for (int i = 0; i < static_cast<int>(seconds * 100 + 0.5); ++i) app.frame();
  }
  void hit() { app.w().write_message(sim::SpellHit{enemy, player}); }
  // The paths come from the review's own observations, so files appear only for captures it has
  // requested, under the names its completeness check looks for.
  void save_requested() {
    for (const json::Value& o : review().observations) write_png(*o.find("path")->as_string());
  }
  // The exit code asked for, none without a request.
  std::optional<std::uint8_t> exit_code() {
    const auto e = app.app().exit_requested();
    return e ? std::optional(e->code) : std::nullopt;
  }
  // Text that does not parse is reported as a test failure and yields a null value, so the caller
  // still gets something to look into.
  json::Value result() {
    std::ifstream in(dir / "review-result.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto v = json::read(text);
    EXPECT_TRUE(v) << text;
    return v ? *v.value : json::Value();
  }
};

// Lists the captures in the order taken and marks the refused ones, so one comparison covers both
// sequence and validity.
std::vector<std::string> stages(const DamageReview& r) {
  std::vector<std::string> out;
  for (const json::Value& o : r.observations)
    out.push_back(*o.find("stage")->as_string() + (*o.find("valid")->as_bool() ? "" : " invalid"));
  return out;
}

// The baseline is taken in the first second, and 0.7 s after the hit the last capture has been
// requested. Then only the files are missing. They are written well inside the 2 s limit after the
// event, and the next frames find them and finish with a pass, which requests no exit.
TEST(DamageReviewRun, OneHitPassesAndLeavesTheExitToItsHost) {
  ReviewRun run("pass");
  run.run(1.0);
  run.hit();
  run.run(0.7);
  EXPECT_EQ(stages(run.review()),
            (std::vector<std::string>{"baseline", "event-100ms", "event-300ms", "event-600ms"}));
  EXPECT_FALSE(run.review().finished);  // the files are not there yet
  run.save_requested();
  run.run(0.05);
  ASSERT_TRUE(run.review().finished);
  EXPECT_EQ(run.exit_code(), std::nullopt);
  const json::Value r = run.result();
  EXPECT_EQ(r.find("passed")->as_bool(), true);
  EXPECT_EQ(r.find("saved_captures")->as_bool(), true);
  EXPECT_TRUE(r.find("failure")->is_null());
  EXPECT_EQ(*r.find("schema")->as_string(), "brindlemar.damage-flash-review.v1");
  EXPECT_EQ(*r.find("mode")->as_string(), "Bleeding");
  // The limit is a float widened to double on its way into the result; the double literal 0.18 is
  // a different number and would not compare equal.
  EXPECT_EQ(r.find("modern_max_alpha")->as_f64(), static_cast<double>(0.18f));
  EXPECT_EQ(r.find("actual_hits")->as_u64(), 1u);
  const json::Array& obs = *r.find("observations")->as_array();
  ASSERT_EQ(obs.size(), 4u);
  // No event has happened at the baseline, so there is no age to report.
  EXPECT_TRUE(obs[0].find("age_after_event")->is_null());
  EXPECT_EQ(obs[0].find("visible")->as_bool(), false);
  // The captures at 100 and 300 ms fall within the fade; the one at 600 ms, checked below, must
  // already be clear.
  for (int i : {1, 2}) {
    EXPECT_EQ(obs[i].find("visible")->as_bool(), true) << i;
    EXPECT_GT(*obs[i].find("alpha")->as_f64(), 0.0) << i;
    EXPECT_LE(*obs[i].find("alpha")->as_f64(), static_cast<double>(0.18f)) << i;
  }
  EXPECT_EQ(obs[3].find("alpha")->as_f64(), 0.0);
  EXPECT_EQ(json::write(*obs[0].find("window_physical")), "[1280,720]");
  EXPECT_EQ(json::write(*obs[0].find("hp")), "[100.0,100.0]");
  EXPECT_EQ(*obs[1].find("path")->as_string(), (run.dir / "event-100ms.png").string());
}

// Hits come 0.2 s apart, but in bleeding mode the event time stays with the first, so the last
// capture is due 0.6 s after that one. By then later hits have renewed the tint, and a stage that
// expects a clear screen refuses it. The failure ends the run at once, without waiting for the
// missing files.
TEST(DamageReviewRun, HitsFasterThanTheFadeFailAtSixHundredMs) {
  ReviewRun run("repeat");
  run.run(1.0);
  for (int i = 0; i < 4; ++i) {
    run.hit();
    run.run(0.2);
  }
  EXPECT_EQ(stages(run.review()),
            (std::vector<std::string>{"baseline", "event-100ms", "event-300ms", "event-600ms invalid"}));
  ASSERT_TRUE(run.review().finished);
  EXPECT_EQ(run.review().failure, "incorrect tint at event-600ms");
  EXPECT_EQ(run.exit_code(), 1);
  EXPECT_EQ(run.result().find("passed")->as_bool(), false);
}

// The hit at 0.2 s comes before the baseline is due at 0.5 s. From then on the baseline cannot
// fall due, and the later stages wait behind it, so nothing is captured. The run ends only through
// the limit after the event: still open after 1.9 s, over after 2.1 s.
TEST(DamageReviewRun, AHitBeforeTheBaselineEndsTwoSecondsLaterUnsaved) {
  ReviewRun run("early");
  run.run(0.2);
  run.hit();
  run.run(1.9);
  EXPECT_FALSE(run.review().finished);
  run.run(0.2);
  ASSERT_TRUE(run.review().finished);
  EXPECT_EQ(stages(run.review()), std::vector<std::string>{});
  const json::Value r = run.result();
  EXPECT_EQ(r.find("passed")->as_bool(), false);
  EXPECT_EQ(r.find("saved_captures")->as_bool(), false);
  EXPECT_EQ(run.exit_code(), 1);
}

// With the overlay entity gone there is nothing to capture, yet the review's clock still runs. It
// must wait quietly at first and then give its own reason at the deadline.
TEST(DamageReviewRun, WithoutTheOverlayItGivesUpAtTheDeadline) {
  ReviewRun run("no-overlay");
  for (auto e : ecs::query<ecs::Entity, ecs::With<DamageFlash>>(run.app.w())) run.app.w().despawn(e);
  run.run(0.1);
  EXPECT_FALSE(run.review().finished);
  // One frame of 110 s, given in nanoseconds, reaches the deadline without thousands of small
  // ones.
  run.app.set_frame_time(110'000'000'000);
  run.app.frame();
  ASSERT_TRUE(run.review().finished);
  EXPECT_EQ(run.review().failure, "review actor or screen overlay absent at deadline");
  EXPECT_EQ(run.exit_code(), 1);
  const json::Value r = run.result();
  EXPECT_EQ(r.find("saved_captures")->as_bool(), false);
  EXPECT_EQ(r.find("observations")->as_array()->size(), 0u);
}

// The captures are requested but their files never written, so the review runs into the 2 s limit.
// By then its folder has become a plain file and the result cannot be saved inside it. The review
// must still count as finished and ask for exit code 1.
TEST(DamageReviewRun, AResultThatCannotBeWrittenFails) {
  ReviewRun run("unwritable");
  run.run(1.0);
  run.hit();
  run.run(0.7);
  std::error_code ec;
  fs::remove_all(run.dir, ec);
  std::ofstream(run.dir) << "a file where the folder was";
  run.run(2.0);
  ASSERT_TRUE(run.review().finished);
  EXPECT_EQ(run.exit_code(), 1);
  // The failed save must leave the file in its place rather than swap it for a folder.
  EXPECT_TRUE(fs::is_regular_file(run.dir));
}

}  // namespace
}  // namespace brindlemar::client::damage_feedback
