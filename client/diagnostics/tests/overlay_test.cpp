// The overlay's lines, the net graph's windows, the step counter and F3 in a running app, and the
// frame-spike log's threshold.
#include <gtest/gtest.h>

#include "client/diagnostics/frame_logs.hpp"
#include "client/diagnostics/netgraph.hpp"
#include "client/diagnostics/overlay.hpp"
#include "client/diagnostics/plugin.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/ecs/query.hpp"
#include "sim/combat_messages.hpp"
#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>

namespace brindlemar::client::diagnostics {
namespace {

using namespace engine;
using test_support::FlowApp;
using test_support::FlowOptions;
using test_support::LogCapture;

// The buffer starts with old content, so each comparison through this helper also proves that the
// writer clears it first.
std::string text_of(const OverlayFrame& frame, const NetGraph& graph = {}, std::optional<double> rtt = {}) {
  std::string out = "left over";
  write_overlay_text(out, frame, graph, rtt);
  return out;
}

// The default frame has no round-trip time and must end after the step count; the second frame
// passes one and gets the network lines.
TEST(OverlayText, FiveLinesOfflineAndTwoMoreWithALink) {
  EXPECT_EQ(text_of({}),
            "Brindlemar diagnostics (F3)\nFPS    0.0  ( 0.00 ms)\nentities 0\npos  x 0.00  y 0.00  z 0.00\nsim tick 0");
  NetGraph graph;
  graph.rollbacks_per_second = 2.25;
  graph.depth_max = 3.0;
  graph.received_per_second = 12345.0;
  graph.sent_per_second = 950.0;
  const OverlayFrame frame{.fps = 60.0, .frame_ms = 16.666, .entities = 1234, .position = {1.005f, -2.5f, 300.125f},
                           .sim_tick = 98765};
  // The values sit on rounding edges. 1.005f is stored slightly below 1.005 and shows 1.00, while
  // 300.125 and 2.25 are exact ties that go to the even digit, 300.12 and 2.2. The 950 bytes per
  // second become 0.95, which as a double lies just under the tie and shows 0.9.
  EXPECT_EQ(text_of(frame, graph, 41.6),
            "Brindlemar diagnostics (F3)\nFPS   60.0  (16.67 ms)\nentities 1234\n"
            "pos  x 1.00  y -2.50  z 300.12\nsim tick 98765\n"
            "rtt 42 ms  rollbacks 2.2/s  depth max 3\nnet in 12.3 KB/s  out 0.9 KB/s");
  // Widths pad, never cut.
  EXPECT_TRUE(text_of({.fps = 12345.678, .frame_ms = 123.456}).starts_with(
      "Brindlemar diagnostics (F3)\nFPS 12345.7  (123.46 ms)\n"));
}

// The samples at 0.5 and 0.99 seconds fall inside the first window, so the rates must still be 0
// after them.
TEST(NetGraph, RatesComeFromWindowsOfAtLeastOneSecondTheFirstFromStartUp) {
  NetGraph g;
  g.sample(0, 0, 1000, 5000, 0.0);
  g.sample(0, 0, 1500, 6000, 0.5);
  EXPECT_EQ(g.sent_per_second, 0.0);
  g.sample(0, 0, 2000, 9000, 0.99);
  EXPECT_EQ(g.received_per_second, 0.0);
  // This sample closes the window at 1.25 seconds: sent grew from 1000 to 2250 and received from
  // 5000 to 9000, each divided by 1.25 and not by 1.
  g.sample(4, 10, 2250, 9000, 1.25);
  EXPECT_DOUBLE_EQ(g.sent_per_second, 1250.0 / 1.25);
  EXPECT_DOUBLE_EQ(g.received_per_second, 4000.0 / 1.25);
  EXPECT_DOUBLE_EQ(g.rollbacks_in_window, 4.0);
  EXPECT_DOUBLE_EQ(g.rollbacks_per_second, 4.0 / 1.25);
  EXPECT_EQ(g.window_start, 1.25);
  // The next window starts from there.
  g.sample(4, 10, 2250, 9000, 2.0);
  // At 2.0 only 0.75 seconds have passed since 1.25, so the earlier rate still stands.
  EXPECT_DOUBLE_EQ(g.sent_per_second, 1250.0 / 1.25);
  // Exactly one second after 1.25 is enough to close: 3250 - 2250 bytes and 5 - 4 rollbacks.
  g.sample(5, 10, 3250, 9000, 2.25);
  EXPECT_DOUBLE_EQ(g.sent_per_second, 1000.0);
  EXPECT_DOUBLE_EQ(g.rollbacks_per_second, 1.0);
}

// The growths of 3, 5 and 2 add up to 10, so an expected maximum of 5 tells the largest from the
// sum.
TEST(NetGraph, DepthMaxIsTheLargestSingleGrowthInAWindowNotItsSum) {
  NetGraph g;
  // The first sample only sets the baselines. The window still counts from 0.0, which is why the
  // sample at 1.0 closes it.
  g.sample(0, 0, 0, 0, 0.1);
  g.sample(1, 3, 0, 0, 0.2);  // +3
  g.sample(2, 8, 0, 0, 0.3);  // +5
  g.sample(3, 10, 0, 0, 0.4);  // +2
  g.sample(3, 10, 0, 0, 1.0);
  EXPECT_EQ(g.depth_max, 5.0);
  EXPECT_EQ(g.depth_peak, 0u);
  // The peak was reset at the close, so the growth from 10 to 11 gives 1 and the earlier 5 does
  // not carry over.
  g.sample(4, 11, 0, 0, 2.0);
  EXPECT_EQ(g.depth_max, 1.0);
}

TEST(NetGraph, CountersBelowTheirBaselineGiveZeroForThatWindow) {
  // A new link counts from zero again: bytes and rollbacks below the baseline give 0, not a wrap.
  NetGraph g;
  g.sample(100, 500, 80'000, 90'000, 0.0);
  // All four counters have dropped. The window reports zeros, but its close also takes these low
  // values as the new baselines.
  g.sample(2, 4, 10, 20, 1.0);
  EXPECT_EQ(g.sent_per_second, 0.0);
  EXPECT_EQ(g.received_per_second, 0.0);
  EXPECT_EQ(g.rollbacks_per_second, 0.0);
  EXPECT_EQ(g.depth_max, 0.0);
  // Measured from the new baselines: 1010 - 10 bytes, 6 - 2 rollbacks and 10 - 4 resimulated ticks
  // in one second.
  g.sample(6, 10, 1010, 2020, 2.0);
  EXPECT_DOUBLE_EQ(g.sent_per_second, 1000.0);
  EXPECT_DOUBLE_EQ(g.rollbacks_per_second, 4.0);
  EXPECT_DOUBLE_EQ(g.depth_max, 6.0);
}

TEST(FrameSpikes, OnlyFramesStrictlyAboveTheThreshold) {
  // The frame time is in seconds and the threshold in milliseconds; 16.7 ms against 16.7 must not
  // count as a spike despite float rounding.
  EXPECT_FALSE(is_frame_spike(16'700'000 * 1e-9f, 16.7f));
  EXPECT_TRUE(is_frame_spike(16'800'000 * 1e-9f, 16.7f));
  // A threshold of 0 reports any frame that took time, but not one of zero length.
  EXPECT_TRUE(is_frame_spike(1e-6f, 0.0f));
  EXPECT_FALSE(is_frame_spike(0.0f, 0.0f));

  test_support::LogCapture log;
  FlowApp app(FlowOptions{.first = AppState::InGame, .frame_ns = 16'800'000});
  DiagnosticsKnobs knobs;
  knobs.spike_threshold_ms = 16.7f;
  app.add(DiagnosticsPlugin{knobs});
  app.frame(2);  // the first frame has no delta
  EXPECT_EQ(test_support::logged(log, "info", "frame spike"), std::vector<std::string>{"frame spike: 16.8 ms"});
  // Frames exactly at the threshold add no line, so the count stays at 1.
  app.set_frame_time(16'700'000);
  app.frame(2);
  EXPECT_EQ(test_support::logged(log, "info", "frame spike").size(), 1u);
}

// One camera and one projectile exist, so each log should gain one line per frame.
TEST(FrameLogs, LookLinesPerCameraAndProjectileLinesPerProjectile) {
  LogCapture log;
  FlowApp app(FlowOptions{.first = AppState::InGame, .frame_ns = 16'000'000});
  DiagnosticsKnobs knobs;
  knobs.look = true;
  knobs.projectile_motion = true;
  app.add(DiagnosticsPlugin{knobs});
  // Turned 0.5 rad about the vertical, then pitched down: the yaw is still 0.5.
  const Quat turn = glm::angleAxis(0.5f, Vec3(0, 1, 0)) * glm::angleAxis(-0.3f, Vec3(1, 0, 0));
  app.w().spawn(PlayerCamera{}, scene::Transform::from_rotation(turn));
  const auto bolt = app.w().spawn(sim::Projectile{}, scene::Transform::from_xyz(1.0f, 2.5f, -3.25f));
  app.frame();
  // The motion and the click are fed in before the second frame, so they appear in the second look
  // line.
  app.w().write_message(window::MouseMotion{Vec2(3.0f, -1.0f)});
  app.mouse(window::MouseButton::Left);
  app.frame();
  const auto looks = test_support::logged(log, "info", "look: ");
  ASSERT_EQ(looks.size(), 2u);
  EXPECT_EQ(looks[1], "look: dt 16.000 ms yaw 0.50000 raw 3.0 lmb 1 PRESS");
  // The button is still held but no longer newly pressed, and no new motion came: raw returns to
  // 0.0 and PRESS disappears while lmb stays 1.
  app.frame();
  EXPECT_EQ(test_support::logged(log, "info", "look: ").back(), "look: dt 16.000 ms yaw 0.50000 raw 0.0 lmb 1");
  const auto motion = test_support::logged(log, "info", "projectile motion: ");
  ASSERT_EQ(motion.size(), 3u);
  EXPECT_EQ(motion.back(), fmt::format("projectile motion: {} dt 16.000 ms at 1.0000 2.5000 -3.2500", bolt));
}

// An app in the menu with all knobs at their defaults. The node is spawned by a Startup system, so
// a test runs a frame before asking for it.
struct Diagnosed {
  FlowApp app{FlowOptions{.first = AppState::Menu}};
  Diagnosed() { app.add(DiagnosticsPlugin{}); }
  ecs::Entity node() { return *ecs::query<ecs::Entity, ecs::With<DiagnosticsText>>(app.w()).single(); }
  scene::Visibility visibility() { return *app.w().get<scene::Visibility>(node()); }
  std::string text() { return app.w().get<ui::Text>(node())->value; }
  bool shown() { return app.w().resource<OverlayShown>().value; }
};

TEST(Overlay, F3ShowsAndHidesItAndTheTextKeepsItsLastContent) {
  Diagnosed d;
  d.app.frame(3);
  EXPECT_FALSE(d.shown());
  EXPECT_EQ(d.visibility(), scene::Visibility::Hidden);
  EXPECT_EQ(d.text(), "");
  const auto* font = d.app.w().get<ui::TextFont>(d.node());
  EXPECT_EQ(font->font_size, 14.0f);
  EXPECT_EQ(*d.app.w().get<ui::Pickable>(d.node()), ui::Pickable::ignore());

  d.app.key(window::KeyCode::F3);
  d.app.frame();
  EXPECT_TRUE(d.shown());
  EXPECT_EQ(d.visibility(), scene::Visibility::Visible);
  const std::string shown = d.text();
  EXPECT_TRUE(shown.starts_with("Brindlemar diagnostics (F3)\nFPS   60.0  (16.67 ms)\nentities ")) << shown;
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 4) << "offline: five lines";

  // The key has to be released for a frame, or the second press would not count as just pressed
  // and the overlay would stay up.
  d.app.key(window::KeyCode::F3, false);
  d.app.frame();
  d.app.key(window::KeyCode::F3);
  d.app.frame();
  EXPECT_FALSE(d.shown());
  EXPECT_EQ(d.visibility(), scene::Visibility::Hidden);
  const std::string hidden = d.text();
  // The step counter keeps running in these frames, so a rewritten text would differ.
  d.app.frame(3);
  EXPECT_EQ(d.text(), hidden) << "not rewritten while hidden";
}

TEST(Overlay, TheStepCounterCountsInTheMenusToo) {
  Diagnosed d;
  d.app.frame(10);
  const auto ticks = d.app.w().resource<SimTick>().value;
  // A range, because fixed steps need not fall one to a frame.
  EXPECT_GE(ticks, 8u);
  EXPECT_LE(ticks, 10u);
  // At the largest value one more step would wrap to 0; the counter has to stay where it is.
  d.app.w().resource<SimTick>().value = std::numeric_limits<std::uint64_t>::max();
  d.app.frame();
  EXPECT_EQ(d.app.w().resource<SimTick>().value, std::numeric_limits<std::uint64_t>::max());
}

TEST(Overlay, TheSamplerRunsEveryFrameWithoutTheOverlay) {
  Diagnosed d;
  d.app.w().insert_resource(net::LinkBytes{.sent = 100, .received = 300});
  d.app.frame();
  EXPECT_TRUE(d.app.w().resource<NetGraph>().started);
  // The 1200 bytes of growth over a first window only slightly longer than a second give a rate
  // above 1000. The 62 frames end before a second window can close and replace it with 0.
  d.app.w().insert_resource(net::LinkBytes{.sent = 1300, .received = 300});
  d.app.frame(62);  // past one second of real time
  EXPECT_GT(d.app.w().resource<NetGraph>().sent_per_second, 1000.0);
}

}  // namespace
}  // namespace brindlemar::client::diagnostics
