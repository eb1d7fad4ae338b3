// The store's history and moving average, and the two plugins fed by a running app.
#include <gtest/gtest.h>

#include "engine/app/app.hpp"
#include "engine/diagnostics/plugins.hpp"
#include "engine/diagnostics/store.hpp"

namespace engine::diagnostics {
namespace {

TEST(Diagnostic, TheAverageStartsAtTheFirstMeasurementAndWeighsEachNextOneByTheFactor) {
  Diagnostic d("x", 3, 0.5);
  EXPECT_FALSE(d.smoothed());
  EXPECT_FALSE(d.value());
  d.add_measurement(10.0);
  EXPECT_DOUBLE_EQ(*d.smoothed(), 10.0);
  d.add_measurement(20.0);
  EXPECT_DOUBLE_EQ(*d.smoothed(), 15.0);
  d.add_measurement(std::nan(""));  // not a measurement
  EXPECT_DOUBLE_EQ(*d.value(), 20.0);
  d.add_measurement(30.0);
  d.add_measurement(40.0);
  EXPECT_DOUBLE_EQ(*d.smoothed(), 31.25);
  // The history keeps the newest three.
  EXPECT_EQ(d.history(), (std::deque<double>{20.0, 30.0, 40.0}));
  EXPECT_DOUBLE_EQ(*d.average(), 30.0);
}

TEST(Diagnostic, TheDefaultsAreAHistoryOf120AndTheWeightTwoIn121) {
  Diagnostic d("x");
  for (int i = 0; i < 200; ++i) d.add_measurement(i);
  EXPECT_EQ(d.history().size(), 120u);
  EXPECT_DOUBLE_EQ(d.smoothing(), 2.0 / 121.0);
}

TEST(DiagnosticsStore, ARegisteredPathKeepsItsHistoryWhenAddedAgain) {
  DiagnosticsStore store;
  store.add(Diagnostic("fps")).add_measurement(60.0);
  store.add(Diagnostic("fps"));
  EXPECT_DOUBLE_EQ(*store.value("fps"), 60.0);
  EXPECT_FALSE(store.value("unknown"));
  store.add_measurement("unknown", 1.0);  // ignored
  EXPECT_FALSE(store.get("unknown"));
}

TEST(DiagnosticsPlugins, FrameTimeFromTheRealClockAndTheEntityCountAtTheEndOfTheFrame) {
  app::App app;
  app.insert_resource(app::TimeUpdateStrategy::manual(20'000'000));
  app.add_plugins(FrameTimeDiagnosticsPlugin{}, EntityCountDiagnosticsPlugin{});
  app.world().spawn();
  app.world().spawn();
  app.update();
  const auto& store = app.world().resource<DiagnosticsStore>();
  // The first frame has no delta.
  EXPECT_FALSE(store.smoothed("fps"));
  EXPECT_FALSE(store.smoothed("frame_time"));
  EXPECT_DOUBLE_EQ(*store.value("entity_count"), 2.0);
  app.update();
  app.update();
  EXPECT_NEAR(*store.smoothed("fps"), 50.0, 1e-9);
  EXPECT_NEAR(*store.smoothed("frame_time"), 20.0, 1e-9);
  EXPECT_EQ(store.get("frame_time")->history().size(), 2u);
}

}  // namespace
}  // namespace engine::diagnostics
