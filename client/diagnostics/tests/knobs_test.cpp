// The diagnostics' knobs as start-up reads them: which texts switch what on, the refusals, and the
// screenshot directory made on the way.
#include <gtest/gtest.h>

#include <fstream>

#include "client/diagnostics/knobs.hpp"
#include "client/testing/support.hpp"
#include "engine/asset/tests/test_dir.hpp"

namespace brindlemar::client::diagnostics {
namespace {

namespace fs = std::filesystem;
using engine::asset::test_support::TempDir;
using test_support::LogCapture;
using test_support::Vars;

DiagnosticsKnobs read(Vars vars) {
  auto knobs = read_diagnostics_knobs(Env(std::move(vars)));
  EXPECT_TRUE(knobs) << (knobs ? "" : knobs.error().joined());
  return knobs ? *knobs : DiagnosticsKnobs{};
}

std::optional<ShotSchedule> shots(Vars vars) { return read_shot_schedule(Env(std::move(vars))); }

std::string refusal(Vars vars) {
  auto knobs = read_diagnostics_knobs(Env(std::move(vars)));
  return knobs ? "accepted" : knobs.error().joined();
}

TEST(DiagnosticsKnobs, PresenceKnobsAreOnForAnyValue) {
  for (const std::string value : {"0", "", "1", "\xff"}) {
    const auto knobs = read({{"BRINDLEMAR_LOG_LOOK", value}, {"BRINDLEMAR_LOG_PROJECTILE_MOTION", value}});
    EXPECT_TRUE(knobs.look && knobs.projectile_motion) << "'" << value << "'";
  }
  const auto none = read({});
  EXPECT_FALSE(none.spike_threshold_ms || none.look || none.projectile_motion || shots({}));
  // A text knob holding bytes that are not UTF-8 counts as unset, silently.
  EXPECT_FALSE(read({{"BRINDLEMAR_LOG_SPIKES", "\xfe"}}).spike_threshold_ms);
}

TEST(DiagnosticsKnobs, SpikeThresholds) {
  EXPECT_EQ(read({{"BRINDLEMAR_LOG_SPIKES", "16.7"}}).spike_threshold_ms, 16.7f);
  EXPECT_EQ(refusal({{"BRINDLEMAR_LOG_SPIKES", ""}}), "BRINDLEMAR_LOG_SPIKES=<ms>: cannot parse float from empty string");
  EXPECT_EQ(refusal({{"BRINDLEMAR_LOG_SPIKES", "fast"}}), "BRINDLEMAR_LOG_SPIKES=<ms>: invalid float literal");
}

TEST(DiagnosticsKnobs, ScreenshotMarksAndTheirDirectory) {
  TempDir tmp;
  LogCapture log;
  {
    const auto schedule = shots({{"BRINDLEMAR_SHOTS", "5,1,1"}, {"BRINDLEMAR_SHOT_DIR", (tmp.path() / "shots").string()}});
    ASSERT_TRUE(schedule);
    EXPECT_EQ(schedule->marks, (std::vector<float>{1.0f, 5.0f}));
    EXPECT_EQ(schedule->next, 0u);
    EXPECT_TRUE(fs::is_directory(tmp.path() / "shots"));
  }
  EXPECT_EQ(shots({{"BRINDLEMAR_SHOTS", "3"}})->directory, fs::path("/tmp"));
  {
    // No mark parses: one warning for the empty piece, no schedule, no directory.
    EXPECT_FALSE(shots({{"BRINDLEMAR_SHOTS", ""}, {"BRINDLEMAR_SHOT_DIR", (tmp.path() / "never").string()}}));
    EXPECT_FALSE(fs::exists(tmp.path() / "never"));
    EXPECT_EQ(test_support::logged(log, "warning", "BRINDLEMAR_SHOTS"),
              std::vector<std::string>{"BRINDLEMAR_SHOTS: skipping unparseable mark ''"});
  }
  {
    // A directory that cannot be made warns and keeps the schedule.
    tmp.write("file", "x");
    const std::string blocked = (tmp.path() / "file/shots").string();
    const auto schedule = shots({{"BRINDLEMAR_SHOTS", "2"}, {"BRINDLEMAR_SHOT_DIR", blocked}});
    ASSERT_TRUE(schedule);
    EXPECT_EQ(schedule->directory, fs::path(blocked));
    const auto warned = test_support::logged(log, "warning", "BRINDLEMAR_SHOT_DIR " + blocked + ": ");
    EXPECT_EQ(warned.size(), 1u);
  }
}

}  // namespace
}  // namespace brindlemar::client::diagnostics
