// Controller timing and vertex morph evaluation.
#include "client/effects/nif_morph/morph.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/effects/nif_morph/testing/fixtures.hpp"

namespace brindlemar::client::nif_morph {
namespace {

using format::MorphTime;
using format::Vec3;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

MorphTime timing(std::uint32_t cycle, double begin, double end, double frequency = 1.0, double phase = 0.0) {
  return MorphTime{1, cycle, frequency, phase, begin, end};
}

TEST(MorphTime, LocalTimeFoldsByCycleThenClamps) {
  constexpr std::uint32_t kLoop = 0, kReverse = 1, kClamp = 2;
  struct Case {
    MorphTime time;
    double t;
    double local;
  };
  const Case cases[] = {
      {timing(kReverse, 0, 2), 2.0, 2.0},
      {timing(kReverse, 0, 2), 3.0, 1.0},
      {timing(kReverse, 0, 2), 4.0, 0.0},
      {timing(kReverse, 0, 2), 5.0, 1.0},
      {timing(kReverse, 0, 2), 2.5, 1.5},
      {timing(kReverse, 0, 2), 4.5, 0.5},
      {timing(kLoop, 0, 2), 2.5, 0.5},
      {timing(kClamp, 0, 2), 2.5, 2.0},
      // Loop and reverse count from begin; clamp takes the scaled time as it is.
      {timing(kLoop, 1, 3), 0.5, 1.5},
      {timing(kClamp, 1, 3), 0.5, 1.0},
      // An empty range is begin whatever the time and the cycle.
      {timing(kLoop, 1.5, 1.5), 7.25, 1.5},
      {timing(kReverse, 1.5, 1.5), -3.0, 1.5},
      {timing(kClamp, 1.5, 1.5), 0.0, 1.5},
      // A negative scaled time leaves the range and is pinned: to begin, or to end on an odd pass.
      {timing(kLoop, 0, 2), -0.5, 0.0},
      {timing(kReverse, 0, 2), -2.5, 2.0},
      // Frequency multiplies, then phase adds.
      {timing(kClamp, 0, 10, 2.0, 0.5), 1.0, 2.5},
      {MorphTime{0, kClamp, 1.0, 0.0, 0.0, 2.0}, 1.25, 1.25},
  };
  for (const Case& c : cases) {
    const auto local = nif_morph::local(c.time, c.t);
    ASSERT_TRUE(local) << "cycle " << c.time.cycle << " t " << c.t;
    EXPECT_EQ(*local, c.local) << "cycle " << c.time.cycle << " begin " << c.time.begin << " t " << c.t;
  }
}

TEST(MorphTime, RefusesUntracedTimingAndReversedRanges) {
  struct Case {
    MorphTime time;
    double t;
    Text error;
  };
  const Case cases[] = {
      {MorphTime{2, 0, 1, 0, 0, 1}, 0.5, kUntracedMorphTime},
      {MorphTime{1, 3, 1, 0, 0, 1}, 0.5, kUntracedMorphTime},
      {timing(0, 0, 1), kInf, kUntracedMorphTime},
      {timing(0, 0, 1), kNaN, kUntracedMorphTime},
      {timing(0, 1, 0), 0.5, kInvalidMorphTimeRange},
      {MorphTime{0, 2, 1, 0, 1, 0}, 0.5, kInvalidMorphTimeRange},
  };
  for (const Case& c : cases) {
    const auto local = nif_morph::local(c.time, c.t);
    ASSERT_FALSE(local);
    EXPECT_EQ(local.error(), c.error);
  }
}

// A morph of one vertex whose shapes are easy to tell apart: base (1, 0, 0), offsets on y and z.
format::MorphDef one_vertex(std::uint32_t key_type) {
  format::MorphDef m;
  m.time = timing(2, -10, 10);
  m.key_type = key_type;
  m.base = {{1, 0, 0}};
  m.initial = {{5, 5, 5}};
  m.targets = {{{0, 1, 0}}, {{0, 0, 1}}};
  m.raw_targets = {{{1, 0, 0}}, {{0, 2, 0}}, {{0, 0, 4}}};
  return m;
}

using format::value_key;
using format::weight_key;

Vec3 at(const format::MorphDef& m, double t) {
  auto p = positions_at(m, t);
  EXPECT_TRUE(p) << (p ? "" : p.error());
  return p ? p->front() : Vec3{};
}

TEST(MorphPositions, InitialWhileNotRunning) {
  auto m = one_vertex(5);
  m.keys = {weight_key(0, {1, 1, 1}), weight_key(1, {1, 0, 0})};
  m.time.head = 0;
  for (double t : {0.0, 0.5, 3.0}) EXPECT_EQ(at(m, t), (Vec3{5, 5, 5}));
  m.time.head = 1;
  m.keys.resize(1);
  EXPECT_EQ(at(m, 0.5), (Vec3{5, 5, 5}));
}

TEST(MorphPositions, WeightKeysBlendTargetsFromEntryOne) {
  auto m = one_vertex(5);
  // Entry 0 belongs to the base: changing it changes nothing.
  for (double base_weight : {0.0, 1.0, 7.0}) {
    m.keys = {weight_key(0, {base_weight, 1, 0}), weight_key(1, {base_weight, 1, 0})};
    EXPECT_EQ(at(m, 0.5), (Vec3{1, 1, 0}));
    m.keys = {weight_key(0, {base_weight, 0, 0.5}), weight_key(1, {base_weight, 0, 0.5})};
    EXPECT_EQ(at(m, 0.5), (Vec3{1, 0, 0.5f}));
  }
}

TEST(MorphPositions, SegmentsExtrapolateAndStartOnInnerKeys) {
  auto m = one_vertex(5);
  m.keys = {weight_key(1, {0, 0, 0}), weight_key(2, {0, 1, 0})};
  // Local 0.5 lies before the first key: f = -0.5 on the curve 3f^2 - 2f^3, which is 1 there, not 0.
  EXPECT_EQ(at(m, 0.5), (Vec3{1, 1, 0}));
  // Past the last key the last segment goes on: f = 2 gives 12 - 16 = -4.
  EXPECT_EQ(at(m, 3.0), (Vec3{1, -4, 0}));
  // Exactly on an inner key the segment starts there (f = 0).
  m.keys = {weight_key(0, {0, 0, 0}), weight_key(1, {0, 0, 1}), weight_key(2, {0, 1, 0})};
  EXPECT_EQ(at(m, 1.0), (Vec3{1, 0, 1}));
  EXPECT_EQ(at(m, 0.5), (Vec3{1, 0, 0.5f}));
}

TEST(MorphPositions, ValueKeysBlendTheTwoNamedRawTargets) {
  auto m = one_vertex(6);
  m.keys = {value_key(0, 0, 0), value_key(1, 1, 2)};
  // u = 0.5: half of raw targets 0 and 2, nothing of raw target 1.
  EXPECT_EQ(at(m, 0.5), (Vec3{0.5f, 0, 2}));
  // Both keys on raw target 1: its weight is u (0.15625 at f = 0.25), not 1.
  m.keys = {value_key(0, 0, 1), value_key(1, 1, 1)};
  EXPECT_EQ(at(m, 0.25), (Vec3{0, 0.3125f, 0}));
}

TEST(MorphPositions, ReportsItsErrors) {
  auto weight_keys_as_values = one_vertex(5);
  weight_keys_as_values.keys = {value_key(0, 0, 0), value_key(1, 1, 1)};
  auto value_keys_as_weights = one_vertex(6);
  value_keys_as_weights.keys = {weight_key(0, {0, 0, 0}), weight_key(1, {0, 1, 0})};
  auto bad_time = one_vertex(5);
  bad_time.keys = {weight_key(0, {0, 0, 0}), weight_key(1, {0, 1, 0})};
  bad_time.time.cycle = 3;
  auto no_segment = bad_time;
  no_segment.time = timing(2, 0, 1, kNaN);
  struct Case {
    const format::MorphDef* def;
    Text error;
  };
  for (const Case& c : {Case{&weight_keys_as_values, kUnvalidatedMorphDefinition},
                        Case{&value_keys_as_weights, kUnvalidatedMorphDefinition}, Case{&bad_time, kUntracedMorphTime},
                        Case{&no_segment, kNoKeySegment}}) {
    const auto p = positions_at(*c.def, 0.5);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), c.error);
  }
}

// The blend written out coordinate by coordinate, for checking the evaluator's faster loop.
std::vector<Vec3> blended_by_hand(const std::vector<Vec3>& start, const std::vector<std::vector<Vec3>>& shapes,
                                  const std::vector<float>& weight) {
  std::vector<Vec3> out = start;
  for (std::size_t k = 0; k < shapes.size(); ++k)
    for (std::size_t v = 0; v < out.size(); ++v)
      for (std::size_t c = 0; c < 3; ++c)
        out[v][c] = static_cast<float>(static_cast<double>(weight[k]) * static_cast<double>(shapes[k][v][c]) +
                                       static_cast<double>(out[v][c]));
  return out;
}

TEST(MorphPositions, LargeMorphsFollowTheCoordinateRule) {
  // 1,030 vertices: 3,090 coordinates, not a multiple of four.
  const auto weighted = testing::band({.vertices = 1030, .targets = 8});
  const double t = 0.375;  // f = 0.375 between the keys at 0 and 1
  std::vector<float> w;
  for (std::size_t j = 1; j < weighted.morph.keys[0].w.size(); ++j)
    w.push_back(static_cast<float>(hermite(weighted.morph.keys[0].w[j], 0, weighted.morph.keys[1].w[j], 0, t)));
  EXPECT_EQ(*positions_at(weighted.morph, t), blended_by_hand(weighted.morph.base, weighted.morph.targets, w));

  const auto valued = testing::band({.vertices = 1030, .targets = 8, .key_type = 6});
  const double u = hermite(3, 0, 4, 0, 0.5) - 3;  // halfway between the keys on raw targets 3 and 4
  std::vector<float> raw_weight(9, 0.0f);
  raw_weight[3] = static_cast<float>(1.0 - u);
  raw_weight[4] = static_cast<float>(u);
  const std::vector<Vec3> zero(valued.morph.base.size(), Vec3{0, 0, 0});
  EXPECT_EQ(*positions_at(valued.morph, 3.5 / 8.0), blended_by_hand(zero, valued.morph.raw_targets, raw_weight));
}

}  // namespace
}  // namespace brindlemar::client::nif_morph
