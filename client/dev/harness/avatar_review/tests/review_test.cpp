// The avatar review: its PNG walk, the callback's phase order, its deadlines on a manual clock, and
// the subjects' count, hierarchy walk and transform form.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "client/avatars/avatars.hpp"
#include "client/dev/harness/avatar_review/review.hpp"
#include "client/base/match_choices.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/render/screenshot.hpp"

namespace brindlemar::client::avatar_review {
namespace {

using namespace engine;
using asset::test_support::TempDir;
using test_support::FlowApp;
using test_support::FlowOptions;

// A file that cannot be opened gives an empty vector, not an error, so a test notices it only
// through its checks on the bytes.
std::vector<std::uint8_t> read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The highest byte goes first, the order PNG uses for its numbers: 13 becomes 00 00 00 0D.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
// Appends length, type, data and CRC, so a chunk takes 12 bytes more than its data. The length
// counts the data alone; the file sizes and offsets in the test below rest on this.
void chunk(std::vector<std::uint8_t>& out, const char* type, std::vector<std::uint8_t> data, bool iend_crc = false) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  if (iend_crc) out.insert(out.end(), {0xAE, 0x42, 0x60, 0x82});
  else put32(out, 0);  // the walk never compares other CRCs
}
// A PNG of the given chunks between IHDR (4×3) and IEND.
std::vector<std::uint8_t> png_of(std::vector<std::pair<const char*, std::size_t>> middle) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, 4);
  put32(ihdr, 3);
  // These five bytes bring the IHDR data to 13, so the chunk takes 25 bytes and the next one
  // starts at offset 8 + 25 = 33.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  // The data is a filler of sevens, not compressed pixels, so these images exercise the chunk
  // structure and nothing else.
  for (auto [type, n] : middle) chunk(out, type, std::vector<std::uint8_t>(n, 7));
  chunk(out, "IEND", {}, true);
  return out;
}

TEST(AvatarReviewPng, TheChunkWalkAcceptsOnlyAWholeImageOfTheCapturedSize) {
  TempDir dir;
  const auto path = dir.path() / "shot.png";
  ASSERT_TRUE(render::write_png_rgb8(path, 4, 3, std::vector<std::uint8_t>(4 * 3 * 4, 200), render::kPngLevelFast));
  const auto saved = read_all(path);
  EXPECT_TRUE(png_valid(saved, 4, 3));
  EXPECT_FALSE(png_valid(saved, 5, 3)) << "IHDR size differs from the image";
  EXPECT_FALSE(png_valid(saved, 0, 3));
  auto trailing = saved;
  trailing.push_back(0);
  EXPECT_FALSE(png_valid(trailing, 4, 3)) << "a byte after IEND";

  const auto good = png_of({{"IDAT", 12}});
  // 8 for the signature, 25 for IHDR, 12 + 12 for IDAT and 12 for IEND make 69. The later cases
  // change single bytes by offset and need this layout.
  ASSERT_EQ(good.size(), 69u);
  EXPECT_TRUE(png_valid(good, 4, 3));
  EXPECT_FALSE(png_valid(png_of({{"tEXt", 12}}), 4, 3)) << "no IDAT";
  EXPECT_FALSE(png_valid(png_of({{"IDAT", 0}, {"tEXt", 12}}), 4, 3)) << "only an empty IDAT";
  EXPECT_FALSE(png_valid(png_of({{"IDAT", 4}, {"IHDR", 13}}), 4, 3)) << "a second IHDR";
  const auto smallest = png_of({{"IDAT", 0}});
  ASSERT_EQ(smallest.size(), 57u);
  auto fifty_six = png_of({{"IDAT", 11}});
  // The image was 8 + 25 + 23 + 12 = 68 bytes long. Cutting it to 56 takes off exactly the IEND
  // chunk and leaves one byte less than the smallest image above.
  fifty_six.resize(56);
  EXPECT_FALSE(png_valid(fifty_six, 4, 3)) << "56 bytes";
  auto overrun = good;
  // IDAT's length field starts at offset 33, so its lowest byte is at 36. The length goes from 12
  // to 200, far past the end of a 69-byte file.
  overrun[33 + 3] = 200;  // IDAT claims more than the file holds
  EXPECT_FALSE(png_valid(overrun, 4, 3));
  auto bad_crc = good;
  bad_crc.back() ^= 1;
  EXPECT_FALSE(png_valid(bad_crc, 4, 3)) << "the IEND bytes are compared whole";
}

Driver driver_in(const std::filesystem::path& dir) {
  Driver d;
  d.dir = dir;
  // O_EXCL makes the open fail if the events file is already there, so two drivers cannot share a
  // folder; the wrong-size driver below gets its own for that reason.
  d.events = EventsFile(::open((dir / "events.jsonl").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  return d;
}

std::vector<std::string> lines(const std::filesystem::path& dir) {
  std::ifstream in(dir / "events.jsonl");
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(AvatarReviewCallback, AValidShotOutOfPhaseOrderIsRecordedButFailsTheRun) {
  TempDir dir;
  Driver d = driver_in(dir.path());
  const auto path = dir.path() / "01-idle.png";
  ASSERT_TRUE(render::write_png_rgb8(path, 4, 3, std::vector<std::uint8_t>(48, 9), render::kPngLevelFast));
  accept_screenshot(d, path, 0, 4, 3);
  EXPECT_EQ(d.saved_callbacks, 1u);
  EXPECT_FALSE(d.failed);
  accept_screenshot(d, path, 0, 4, 3);  // a second callback for a phase already accepted
  EXPECT_EQ(d.saved_callbacks, 1u);
  EXPECT_TRUE(d.failed);
  const auto out = lines(dir.path());
  ASSERT_EQ(out.size(), 2u);
  // The refused callback still gets its line. The image itself is good, so valid_png is true; the
  // count stays at 1, and the failure shows only in the driver's flag.
  EXPECT_EQ(out[1], R"({"dimensions":[4,3],"event":"screenshot_saved_callback","path":")" + path.string() +
                        R"(","phase":"Idle","saved_callbacks":1,"valid_png":true})");
  const auto other = dir.path() / "b";
  std::filesystem::create_directory(other);
  Driver wrong_size = driver_in(other);
  // The file on disk is 4 wide and the caller claims 8, so the callback is not counted even though
  // its phase is the expected one.
  accept_screenshot(wrong_size, path, 0, 8, 3);
  EXPECT_TRUE(wrong_size.failed);
  EXPECT_EQ(wrong_size.saved_callbacks, 0u);
  accept_screenshot(wrong_size, dir.path() / "missing.png", 0, 4, 3);
  EXPECT_NE(lines(other).back().find(R"("valid_png":false)"), std::string::npos);
}

struct Lab {
  // A frame advances the clock by one second, so frame counts in these tests read as seconds.
  FlowApp app{FlowOptions{.first = AppState::InGame, .frame_ns = 1'000'000'000}};
  TempDir dir;
  Lab(bool lab) {
    if (lab) app.app().insert_resource(AvatarLab{});
    app.app().insert_resource(driver_in(dir.path()));
    app.frame();
  }
  // The pass runs before its frame and sees the time the previous frame left, so the nth pass
  // comes n - 1 seconds after the first. A message written in a pass is there for the frame that
  // follows.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      prepare(app.w());
      app.frame();
    }
  }
  Driver& driver() { return app.w().resource<Driver>(); }
  double now() { return app.w().resource<app::Time<app::Real>>().elapsed_secs_f64(); }
};

TEST(AvatarReviewDeadlines, WithoutTheLabOrWithoutSubjectsWithin30sTheRunFailsOnce) {
  Lab without(false);
  without.frames(1);
  EXPECT_TRUE(without.driver().finished);
  EXPECT_EQ(lines(without.dir.path()),
            std::vector<std::string>{R"({"event":"fail","reason":"BRINDLEMAR_AVATAR_REVIEW_DIR requires --avatar-lab"})"});

  Lab waiting(true);
  waiting.frames(29);  // a second a frame: not yet 30 s since the first pass
  EXPECT_FALSE(waiting.driver().finished);
  EXPECT_TRUE(lines(waiting.dir.path()).empty());
  // These four passes fall 29 to 32 s after the first, which crosses the limit. At least one of
  // them comes after the failure, so the single line expected below also shows that it is not
  // repeated.
  waiting.frames(4);
  EXPECT_TRUE(waiting.driver().finished);
  EXPECT_EQ(lines(waiting.dir.path()),
            std::vector<std::string>{R"({"event":"fail","reason":"evidence failure or real-time review timeout"})"});

  Lab failed(true);
  failed.app.w().resource<Driver>().failed = true;  // a lost line or a bad screenshot
  failed.frames(1);
  EXPECT_TRUE(failed.driver().finished);
}

TEST(AvatarReviewDeadlines, FifteenSecondsAfterReadyOrFortyFiveInAllEndTheRun) {
  struct Case {
    const char* what;
    double ready_after;  // seconds after the first pass
    int last_alive;      // seconds after the first pass at which the run still goes on
  };
  // In the first case 10 + 15 = 25 comes before 45, so the wait after ready ends the run. In the
  // second 40 + 15 = 55 would be too late, so the overall limit ends it.
  for (const Case& c : {Case{"15 s after ready", 10.0, 25}, Case{"45 s in all", 40.0, 45}}) {
    Lab lab(true);
    lab.frames(1);
    const double start = *lab.driver().started_at;
    lab.driver().ready_at = start + c.ready_after;
    while (lab.now() - start < c.last_alive) lab.frames(1);
    // The clock now stands at the limit, but the last pass ran a second earlier. The next pass is
    // therefore the one that sees the limit itself.
    ASSERT_EQ(lab.now() - start, c.last_alive) << c.what;
    lab.frames(1);  // the pass at exactly the limit
    EXPECT_FALSE(lab.driver().finished) << c.what << ": the limits are strict";
    lab.frames(1);
    EXPECT_TRUE(lab.driver().finished) << c.what;
    EXPECT_EQ(lines(lab.dir.path()),
              std::vector<std::string>{R"({"event":"fail","reason":"evidence failure or real-time review timeout"})"})
        << c.what;
    ASSERT_TRUE(lab.app.app().exit_requested());
    EXPECT_EQ(lab.app.app().exit_requested()->code, 1);
  }
}

TEST(AvatarReviewComplete, TwoSecondsAfterTheLastRequestTheCompleteLineEndsTheRunWithItsVerdict) {
  // The counts agree in both rounds, so the verdict and the exit code depend on the failed flag
  // alone.
  for (const bool failed : {false, true}) {
    Lab lab(true);
    Driver& d = lab.driver();
    d.requested = 3;
    d.saved_callbacks = 3;
    d.failed = failed;
    d.last_request_at = lab.now();
    lab.app.frame();  // one second later
    capture(lab.app.w());
    EXPECT_FALSE(lab.driver().finished);
    EXPECT_TRUE(lines(lab.dir.path()).empty());
    lab.app.frame();  // two seconds later
    // Exactly two seconds is enough here, unlike the strict deadlines above. The extra frame that
    // follows gives the app a turn before its exit request is read.
    capture(lab.app.w());
    lab.app.frame();
    EXPECT_TRUE(lab.driver().finished);
    EXPECT_EQ(lines(lab.dir.path()),
              std::vector<std::string>{std::string(R"({"event":"complete","requested":3,"saved_callbacks":3,"success":)") +
                                       (failed ? "false" : "true") + "}"});
    ASSERT_TRUE(lab.app.app().exit_requested());
    EXPECT_EQ(lab.app.app().exit_requested()->code, failed ? 1 : 0);
    capture(lab.app.w());
    EXPECT_EQ(lines(lab.dir.path()).size(), 1u) << "nothing after the end";
  }
}

TEST(AvatarReviewSubjects, FewerThanFourTaggedScenesWaitAndMoreFail) {
  FlowApp app{FlowOptions{.first = AppState::InGame}};
  ecs::World& w = app.w();
  const auto tagged = [&](sim::ClassKind c) {
    // The marker sits on the scene's owner, not on the scene, and it is what makes the scene a
    // subject.
    const ecs::Entity owner = w.spawn(avatars::PosedFromOutside{});
    w.spawn(AvatarScene{owner, c});
  };
  // If this one counted, the three tagged scenes below would already come to four; the wait
  // expected after them shows that it is left out.
  w.spawn(AvatarScene{w.spawn(), sim::ClassKind::Healer});  // an ordinary avatar: not a subject
  for (sim::ClassKind c : {sim::ClassKind::Wizard, sim::ClassKind::Psionic, sim::ClassKind::Eldritch}) tagged(c);
  EXPECT_TRUE(std::holds_alternative<NotYet>(loaded(w, {}, 0)));
  tagged(sim::ClassKind::Healer);
  tagged(sim::ClassKind::Healer);
  const Loaded five = loaded(w, {}, 0);
  ASSERT_TRUE(std::holds_alternative<Broken>(five));
  EXPECT_EQ(std::get<Broken>(five).reason, "expected exactly four tagged lab scenes");
}

TEST(AvatarReviewSubjects, DescendantsComeOffAStackAndTransformsKeepTheirKeyOrder) {
  ecs::World w;
  const ecs::Entity a = w.spawn(), b = w.spawn(), c = w.spawn(), d = w.spawn();
  EXPECT_TRUE(descendants(w, a).empty());
  w.add_child(a, b);
  w.add_child(b, c);
  EXPECT_EQ(descendants(w, a), (std::vector{b, c}));
  w.remove_parent(c);
  w.add_child(a, c);
  w.add_child(b, d);
  // Children are listed when their parent's turn comes, so c, a direct child of a, stands before
  // d. Listing each subtree in full first would give b, d, c.
  EXPECT_EQ(descendants(w, a), (std::vector{b, c, d}));
  EXPECT_EQ(core::json::write(transform_json(scene::Transform{})),
            R"({"rotation_xyzw":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0],"translation":[0.0,0.0,0.0]})");
  scene::Transform odd;
  odd.translation.x = std::nanf("");
  EXPECT_EQ(core::json::write(transform_json(odd).find("translation")->as_array()->front()), "null");
}

}  // namespace
}  // namespace brindlemar::client::avatar_review
