#include "telemetry/perf.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace brindlemar::telemetry {
namespace {

using namespace std::chrono_literals;
namespace json = core::json;

TEST(ParsePerfWindow, ValidSecondsOrTenSeconds) {
  struct Case {
    std::optional<std::string_view> text;
    std::chrono::nanoseconds expected;
  };
  const Case cases[] = {
      {std::nullopt, 10s},   {"", 10s},     {"abc", 10s},   {"0", 10s},
      {"-1", 10s},           {"inf", 10s},  {"NaN", 10s},   {"2.5s", 10s},
      {" \t2.5 \n", 2500ms}, {"+3", 3s},    {"1e-10", 0ns}, {"6e-10", 1ns},
      {"1e300", 10s},        {"\xff", 10s}, {"60", 60s},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_perf_window(c.text), c.expected) << (c.text ? *c.text : "<unset>");
}

TEST(Summarize, NearestRankPercentiles) {
  struct Case {
    std::vector<double> values;
    Summary expected;
  };
  std::vector<double> hundred;
  for (int i = 100; i >= 1; --i) hundred.push_back(i);
  const Case cases[] = {
      {{4, 1, 3, 2}, {4, 2.5, 2, 4, 4, 4}},
      {{7.5}, {1, 7.5, 7.5, 7.5, 7.5, 7.5}},
      {{}, {0, 0, 0, 0, 0, 0}},
      {hundred, {100, 50.5, 50, 95, 99, 100}},
      {{1, 2}, {2, 1.5, 1, 2, 2, 2}},
  };
  for (auto c : cases) {
    const Summary s = summarize(c.values);
    EXPECT_EQ(s.count, c.expected.count);
    EXPECT_EQ(s.avg, c.expected.avg);
    EXPECT_EQ(s.p50, c.expected.p50);
    EXPECT_EQ(s.p95, c.expected.p95);
    EXPECT_EQ(s.p99, c.expected.p99);
    EXPECT_EQ(s.max, c.expected.max);
    EXPECT_TRUE(std::is_sorted(c.values.begin(), c.values.end()));
  }
  EXPECT_EQ(json::write(json::Value(Summary{4, 2.5, 2, 4, 4, 4}.fields("frame"))),
            R"({"frame_avg_ms":2.5,"frame_max_ms":4.0,"frame_p50_ms":2.0,"frame_p95_ms":4.0,)"
            R"("frame_p99_ms":4.0})");
}

TEST(DiagFieldName, LowerCaseDigitsAndUnderscores) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"fps", "diag_fps"},
      {"frame_time", "diag_frame_time"},
      {"render/GPU Time2", "diag_render_gpu_time2"},
      {"caf\xc3\xa9/x", "diag_caf__x"},  // one "_" per character, not per byte
  };
  for (auto [path, name] : cases) EXPECT_EQ(diag_field_name(path), name);
}

// A frame driver: each call advances the real clock by `frame` and the fixed clock by `steps`.
struct Frames {
  PerfWindow window;
  std::uint64_t real_ns = 0;
  std::uint64_t fixed_ns = 0;
  PerfFrame base;

  explicit Frames(std::chrono::nanoseconds length) : window(length) {
    base.fixed_step_ns = 16'666'667;
  }
  std::optional<WindowStats> step(std::uint64_t delta_ns, std::uint64_t fixed_advance_ns) {
    real_ns += delta_ns;
    fixed_ns += fixed_advance_ns;
    PerfFrame f = base;
    f.real_elapsed_ns = real_ns;
    f.real_delta_ns = delta_ns;
    f.fixed_elapsed_ns = fixed_ns;
    return window.frame(f);
  }
};

TEST(PerfWindow, FixedTickCountsRoundHalfUpAndSkipTheFirstFrame) {
  Frames frames(1s);
  constexpr std::uint64_t s = 16'666'667;
  // s is odd: s / 2 is just under half a step, (s + 1) / 2 just over.
  const std::uint64_t advances[] = {s, 0, s, 2 * s, s / 2, (s + 1) / 2, 3 * s / 2, 5 * s};
  std::optional<WindowStats> closed;
  for (auto a : advances) closed = frames.step(10'000'000, a);
  closed = frames.step(1'000'000'000, s);  // closes the window
  ASSERT_TRUE(closed);
  // After the first frame: 0 and under half give 0; s, over half, 1.5s (just under) and the
  // closing s give 1; 2s and 5s give 2 or more.
  EXPECT_EQ(closed->fixed_ticks_0, 2u);
  EXPECT_EQ(closed->fixed_ticks_1, 4u);
  EXPECT_EQ(closed->fixed_ticks_2plus, 2u);
  EXPECT_EQ(closed->frame.count, 9u);

  // The next window counts every frame; the kept fixed reading carries over.
  for (int i = 0; i < 3; ++i) closed = frames.step(400'000'000, s);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->fixed_ticks_0 + closed->fixed_ticks_1 + closed->fixed_ticks_2plus,
            closed->frame.count);

  // A fixed clock that goes back counts as no step; a huge jump does not overflow.
  frames.window.restart();
  frames.step(1, 0);
  frames.fixed_ns = 0;
  frames.step(1, 0);
  frames.fixed_ns = std::numeric_limits<std::uint64_t>::max() - 5;
  closed = frames.step(2'000'000'000, 0);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->fixed_ticks_0, 1u);
  EXPECT_EQ(closed->fixed_ticks_2plus, 1u);
}

TEST(PerfWindow, ClosesAtTheLengthWithStatsAndRates) {
  Frames frames(2s);
  frames.base.bytes_sent = 1000;
  frames.base.bytes_received = 5000;
  frames.base.rollbacks = 7;
  frames.base.rollback_ticks = 100;
  frames.base.material_assets = 40;
  frames.base.entity_count = 123.9;
  std::optional<WindowStats> closed = frames.step(16'000'000, 0);  // opens the window
  EXPECT_FALSE(closed);

  frames.base.focused = true;
  frames.base.material_assets = 10;
  frames.base.rollback_ticks = 103;
  frames.base.particles = 500;
  closed = frames.step(1'000'000'000, 0);
  EXPECT_FALSE(closed);

  frames.base.material_assets = 20;
  frames.base.bytes_sent = 3000;
  frames.base.bytes_received = 9000;
  frames.base.rollbacks = 11;
  frames.base.rollback_ticks = 104;
  frames.base.particles = 100;
  closed = frames.step(1'000'000'000, 0);  // exactly 2 s after the first frame
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->window_s, 2.0);
  EXPECT_EQ(closed->frame.count, 3u);
  EXPECT_EQ(closed->frame.max, 1000.0);
  EXPECT_EQ(closed->frame.p50, 1000.0);
  EXPECT_EQ(closed->focused_frames, 2u);
  EXPECT_EQ(closed->entities, 123u);
  EXPECT_EQ(closed->material_assets, 20u);
  EXPECT_EQ(closed->material_assets_max, 40u);
  EXPECT_EQ(closed->material_assets_min, 10u);
  EXPECT_EQ(closed->particles, 100u);
  EXPECT_EQ(closed->particles_max, 500u);
  EXPECT_EQ(closed->rollbacks, 4u);
  EXPECT_EQ(closed->rollbacks_per_s, 2.0);
  EXPECT_EQ(closed->rollback_depth_max, 3u);
  EXPECT_EQ(closed->bytes_out_per_s, 1000.0);
  EXPECT_EQ(closed->bytes_in_per_s, 2000.0);

  // The next window starts from the closing frame's counters and fresh extremes.
  frames.base.focused = false;
  frames.base.bytes_sent = 3500;
  closed = frames.step(2'000'000'000, 0);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->frame.count, 1u);
  EXPECT_EQ(closed->bytes_out_per_s, 250.0);
  EXPECT_EQ(closed->rollbacks, 0u);
  EXPECT_EQ(closed->rollback_depth_max, 0u);
  EXPECT_EQ(closed->focused_frames, 0u);
  EXPECT_EQ(closed->particles_max, 100u);
}

TEST(PerfWindow, CountersThatRestartDoNotWrap) {
  Frames frames(1s);
  frames.base.rollbacks = 50;
  frames.base.rollback_ticks = 900;
  frames.base.bytes_received = 1'000'000;
  frames.step(1, 0);
  // A reconnect starts every counter again from zero.
  frames.base.rollbacks = 2;
  frames.base.rollback_ticks = 5;
  frames.base.bytes_received = 10;
  const auto closed = frames.step(1'000'000'000, 0);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->rollbacks, 0u);
  EXPECT_EQ(closed->rollback_depth_max, 0u);
  EXPECT_EQ(closed->bytes_in_per_s, 0.0);
}

TEST(PerfWindow, RestartDiscardsTheUnfinishedWindow) {
  Frames frames(10s);
  for (int i = 0; i < 5; ++i) frames.step(1'000'000'000, 16'666'667);
  frames.window.restart();
  EXPECT_EQ(frames.window.length(), 10s);
  std::optional<WindowStats> closed;
  for (int i = 0; i < 11 && !closed; ++i) closed = frames.step(1'000'000'000, 16'666'667);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->frame.count, 11u);  // only frames after the restart
  EXPECT_EQ(closed->fixed_ticks_1, 10u);
  EXPECT_EQ(closed->window_s, 10.0);
}

TEST(PerfFields, OnlineAndWindowFieldsOnlyWhenPresent) {
  WindowStats s;
  s.frame = {4, 2.5, 2, 4, 4, 4};
  s.window_s = 2.0;
  s.focused_frames = 0;
  s.rollbacks = 3;
  s.rollbacks_per_s = 1.5;
  s.rollback_depth_max = 2;
  s.bytes_in_per_s = 10;
  s.bytes_out_per_s = 20;

  PerfView offline;
  offline.players = 6;
  offline.diagnostics = {{"fps", 59.5}, {"Render/Draw", 1.0}};
  const json::Value off = perf_fields(s, offline);
  EXPECT_EQ(off.find("fps")->as_f64(), 2.0);
  EXPECT_EQ(off.find("focused_frac")->as_f64(), 0.0);
  EXPECT_EQ(off.find("frames")->kind(), json::Value::Kind::Unsigned);  // floats once sent
  EXPECT_EQ(off.find("diag_fps")->as_f64(), 59.5);
  EXPECT_EQ(off.find("diag_render_draw")->as_f64(), 1.0);
  for (const char* key :
       {"rtt_ms", "rollbacks", "rollbacks_per_s", "rollback_depth_max", "bytes_in_per_s",
        "bytes_out_per_s", "window_scale", "monitor_hz", "monitor_scale"})
    EXPECT_EQ(off.find(key), nullptr) << key;

  PerfView online;
  online.link_rtt_ms = 42.0;
  online.window_scale = std::numeric_limits<double>::quiet_NaN();
  online.monitor = Monitor{59940, 2.0};
  const json::Value on = perf_fields(s, online);
  EXPECT_EQ(on.find("rtt_ms")->as_f64(), 42.0);
  EXPECT_EQ(on.find("rollbacks")->as_u64(), 3u);
  EXPECT_EQ(on.find("bytes_out_per_s")->as_f64(), 20.0);
  EXPECT_TRUE(on.find("window_scale")->is_null());
  EXPECT_EQ(on.find("monitor_hz")->as_f64(), 59.94);
  EXPECT_EQ(on.find("monitor_scale")->as_f64(), 2.0);
  PerfView no_rate = online;
  no_rate.monitor = Monitor{std::nullopt, 1.0};
  EXPECT_EQ(perf_fields(s, no_rate).find("monitor_hz"), nullptr);

  // A zero-length window that saw no time has no frame rate.
  s.window_s = 0.0;
  EXPECT_TRUE(perf_fields(s, offline).find("fps")->is_null());
}

}  // namespace
}  // namespace brindlemar::telemetry
