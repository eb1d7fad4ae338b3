#include "core/num.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kNaND = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfD = std::numeric_limits<double>::infinity();

// Same value including the sign of zero, or both NaN.
template <class F>
bool same(F a, F b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

TEST(MinMaxNum, NaNOperandYieldsTheOther) {
  struct Case {
    float a, b, min, max;
  };
  const Case cases[] = {
      {1.0f, 2.0f, 1.0f, 2.0f},      {2.0f, 1.0f, 1.0f, 2.0f},
      {kNaN, 3.0f, 3.0f, 3.0f},      {3.0f, kNaN, 3.0f, 3.0f},
      {-kInf, kNaN, -kInf, -kInf},   {kInf, -kInf, -kInf, kInf},
      {-5.0f, 0.0f, -5.0f, 0.0f},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(same(core::min_num(c.a, c.b), c.min)) << c.a << ", " << c.b;
    EXPECT_TRUE(same(core::max_num(c.a, c.b), c.max)) << c.a << ", " << c.b;
  }
  EXPECT_TRUE(std::isnan(core::min_num(kNaN, kNaN)));
  EXPECT_EQ(core::max_num(kNaND, -1.0), -1.0);
  // The damage floor max(x, 0) never lets NaN through.
  EXPECT_EQ(core::max_num(kNaN * 0.5f, 0.0f), 0.0f);
  // The ray walk: min(tx, tz, T) with a NaN step still reaches T.
  EXPECT_EQ(core::max_num(core::min_num(core::min_num(kNaN, kNaN), 7.0f), 2.0f), 7.0f);
  // Either zero may come back, but it compares equal to zero.
  EXPECT_EQ(core::max_num(-0.0f, 0.0f), 0.0f);
}

TEST(ClampF, RaisesLowersAndKeepsNaN) {
  struct Case {
    float v, lo, hi, want;
  };
  const Case cases[] = {
      {0.5f, 0.0f, 1.0f, 0.5f},  {-1.0f, 0.0f, 1.0f, 0.0f},  {2.0f, 0.0f, 1.0f, 1.0f},
      {kInf, 0.0f, 1.0f, 1.0f},  {-kInf, 0.0f, 1.0f, 0.0f},  {kNaN, 0.0f, 1.0f, kNaN},
      {-0.0f, 0.0f, 1.0f, -0.0f}, {3.0f, 2.0f, 2.0f, 2.0f},  {5.0f, -kInf, kInf, 5.0f},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(same(core::clamp_f(c.v, c.lo, c.hi), c.want)) << c.v << " in " << c.lo << ".." << c.hi;
  EXPECT_EQ(core::clamp_f(1e300, 0.0, 1.0), 1.0);
}

TEST(ClampFDeathTest, InvalidBoundsAbort) {
  EXPECT_DEATH(core::clamp_f(0.5f, 1.0f, 0.0f), "clamp_f: invalid bounds");
  EXPECT_DEATH(core::clamp_f(0.5f, kNaN, 1.0f), "clamp_f");
  EXPECT_DEATH(core::clamp_f(0.5, 0.0, kNaND), "clamp_f");
}

TEST(Sign, ZeroOfEitherSignIsPositive) {
  struct Case {
    float x, want;
  };
  const Case cases[] = {{3.0f, 1.0f},   {-3.0f, -1.0f}, {0.0f, 1.0f},  {-0.0f, 1.0f},
                        {kInf, 1.0f},   {-kInf, -1.0f}, {kNaN, 1.0f},
                        {-std::numeric_limits<float>::denorm_min(), -1.0f}};
  for (const auto& c : cases) EXPECT_EQ(core::sign(c.x), c.want) << c.x;
  EXPECT_EQ(core::sign(-0.0), 1.0);
}

TEST(SatCast, SaturatesEveryWidthFromFloatAndDouble) {
  // One row per input; expected results per target type.
  struct Case {
    double v;
    std::int8_t i8;
    std::uint8_t u8;
    std::int16_t i16;
    std::uint16_t u16;
    std::int32_t i32;
    std::uint32_t u32;
    std::int64_t i64;
    std::uint64_t u64;
  };
  constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
  constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
  constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {kNaND, 0, 0, 0, 0, 0, 0, 0, 0},
      {kInfD, 127, 255, 32767, 65535, 2147483647, 4294967295u, i64max, u64max},
      {-kInfD, -128, 0, -32768, 0, -2147483647 - 1, 0, i64min, 0},
      {-0.0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0.999, 0, 0, 0, 0, 0, 0, 0, 0},
      {-0.999, 0, 0, 0, 0, 0, 0, 0, 0},
      {-1.0, -1, 0, -1, 0, -1, 0, -1, 0},
      {2.7, 2, 2, 2, 2, 2, 2, 2, 2},
      {-2.7, -2, 0, -2, 0, -2, 0, -2, 0},
      {127.9, 127, 127, 127, 127, 127, 127, 127, 127},
      {128.0, 127, 128, 128, 128, 128, 128, 128, 128},
      {-128.9, -128, 0, -128, 0, -128, 0, -128, 0},
      {-129.0, -128, 0, -129, 0, -129, 0, -129, 0},
      {255.5, 127, 255, 255, 255, 255, 255, 255, 255},
      {256.0, 127, 255, 256, 256, 256, 256, 256, 256},
      {65536.0, 127, 255, 32767, 65535, 65536, 65536, 65536, 65536},
      {4294967295.0, 127, 255, 32767, 65535, 2147483647, 4294967295u, 4294967295, 4294967295u},
      {4294967296.0, 127, 255, 32767, 65535, 2147483647, 4294967295u, 4294967296, 4294967296u},
      {-2147483649.0, -128, 0, -32768, 0, -2147483647 - 1, 0, -2147483649, 0},
      {9223372036854775808.0, 127, 255, 32767, 65535, 2147483647, 4294967295u, i64max,
       9223372036854775808u},
      {18446744073709549568.0, 127, 255, 32767, 65535, 2147483647, 4294967295u, i64max,
       18446744073709549568u},
      {18446744073709551616.0, 127, 255, 32767, 65535, 2147483647, 4294967295u, i64max, u64max},
      {-9223372036854775808.0, -128, 0, -32768, 0, -2147483647 - 1, 0, i64min, 0},
      {-1e300, -128, 0, -32768, 0, -2147483647 - 1, 0, i64min, 0},
  };
  for (const auto& c : cases) {
    const double v = c.v;
    EXPECT_EQ(core::sat_cast<std::int8_t>(v), c.i8) << v;
    EXPECT_EQ(core::sat_cast<std::uint8_t>(v), c.u8) << v;
    EXPECT_EQ(core::sat_cast<std::int16_t>(v), c.i16) << v;
    EXPECT_EQ(core::sat_cast<std::uint16_t>(v), c.u16) << v;
    EXPECT_EQ(core::sat_cast<std::int32_t>(v), c.i32) << v;
    EXPECT_EQ(core::sat_cast<std::uint32_t>(v), c.u32) << v;
    EXPECT_EQ(core::sat_cast<std::int64_t>(v), c.i64) << v;
    EXPECT_EQ(core::sat_cast<std::uint64_t>(v), c.u64) << v;
    // Every row is exact in f32 or lands on the same side of each bound, except the rows that
    // only double resolves.
    const auto f = static_cast<float>(v);
    if (static_cast<double>(f) == v || std::isnan(v)) {
      EXPECT_EQ(core::sat_cast<std::int8_t>(f), c.i8) << v;
      EXPECT_EQ(core::sat_cast<std::uint16_t>(f), c.u16) << v;
      EXPECT_EQ(core::sat_cast<std::int32_t>(f), c.i32) << v;
      EXPECT_EQ(core::sat_cast<std::uint32_t>(f), c.u32) << v;
      EXPECT_EQ(core::sat_cast<std::int64_t>(f), c.i64) << v;
      EXPECT_EQ(core::sat_cast<std::uint64_t>(f), c.u64) << v;
    }
  }
  // f32 edges that double does not show: the largest floats below 2^31 and 2^64.
  EXPECT_EQ(core::sat_cast<std::int32_t>(2147483520.0f), 2147483520);
  EXPECT_EQ(core::sat_cast<std::int32_t>(2147483648.0f), 2147483647);
  EXPECT_EQ(core::sat_cast<std::uint64_t>(18446742974197923840.0f), 18446742974197923840u);
  EXPECT_EQ(core::sat_cast<std::uint64_t>(18446744073709551616.0f), u64max);
  static_assert(core::sat_cast<std::uint8_t>(300.0f) == 255);
}

TEST(SatRound, HalvesAwayFromZeroThenSaturate) {
  struct Case {
    float v;
    std::int32_t i32;
    std::uint8_t u8;
  };
  const Case cases[] = {
      {0.5f, 1, 1},       {1.5f, 2, 2},     {2.5f, 3, 3},        {-0.5f, -1, 0},
      {-2.5f, -3, 0},     {0.49999997f, 0, 0}, {254.5f, 255, 255}, {255.5f, 256, 255},
      {-0.0f, 0, 0},      {kNaN, 0, 0},     {kInf, 2147483647, 255}, {-kInf, -2147483647 - 1, 0},
      {3e9f, 2147483647, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core::sat_round<std::int32_t>(c.v), c.i32) << c.v;
    EXPECT_EQ(core::sat_round<std::uint8_t>(c.v), c.u8) << c.v;
  }
  // Quantised yaw: yaw / 10430.378 style values rounded to i16.
  EXPECT_EQ(core::sat_round<std::int16_t>(40000.0), 32767);
  EXPECT_EQ(core::sat_round<std::int16_t>(-32768.4), -32768);
}

TEST(RemEuclid, NeverNegativeForFiniteDivisor) {
  struct Case {
    float a, b, want;
  };
  const Case cases[] = {
      {5.0f, 3.0f, 2.0f},    {-1.0f, 3.0f, 2.0f},  {-1.0f, -3.0f, 2.0f},  {5.0f, -3.0f, 2.0f},
      // An exact multiple keeps the -0.0 that fmod gives a negative dividend.
      {-3.0f, 3.0f, -0.0f},  {-0.0f, 1.0f, -0.0f}, {0.25f, 1.0f, 0.25f},  {-0.25f, 1.0f, 0.75f},
      {kNaN, 1.0f, kNaN},    {1.0f, kNaN, kNaN},   {kInf, 1.0f, kNaN},    {1.0f, 0.0f, kNaN},
      {2.0f, kInf, 2.0f},    {-2.0f, kInf, kInf},
      // A tiny negative dividend rounds up to the divisor itself.
      {-1e-30f, 1.0f, 1.0f},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(same(core::rem_euclid(c.a, c.b), c.want)) << c.a << " rem " << c.b;
  EXPECT_EQ(core::rem_euclid(-7.5, 2.0), 0.5);
  // fmod keeps the dividend's sign; rem_euclid does not.
  EXPECT_EQ(std::fmod(-1.0f, 3.0f), -1.0f);
}

TEST(TotalOrder, KeysFollowIeeeTotalOrder) {
  const float ascending[] = {-kNaN,
                             -kInf,
                             -std::numeric_limits<float>::max(),
                             -1.0f,
                             -std::numeric_limits<float>::denorm_min(),
                             -0.0f,
                             0.0f,
                             std::numeric_limits<float>::denorm_min(),
                             1.0f,
                             std::numeric_limits<float>::max(),
                             kInf,
                             kNaN};
  ASSERT_TRUE(std::signbit(-kNaN));
  for (std::size_t i = 1; i < std::size(ascending); ++i)
    EXPECT_LT(core::total_order_key(ascending[i - 1]), core::total_order_key(ascending[i])) << i;
  const double ascending_d[] = {-kNaND, -kInfD, -1.0, -0.0, 0.0, 1e-310, 1.0, kInfD, kNaND};
  for (std::size_t i = 1; i < std::size(ascending_d); ++i)
    EXPECT_LT(core::total_order_key(ascending_d[i - 1]), core::total_order_key(ascending_d[i])) << i;
}

TEST(TotalOrder, StableSortByFloatThenTie) {
  struct Item {
    float distance;
    int entity;
    int arrival;  // input position, to check stability
  };
  std::vector<Item> items{{2.0f, 5, 0}, {kNaN, 1, 1}, {-0.0f, 9, 2}, {0.0f, 3, 3},
                          {2.0f, 4, 4}, {1.0f, 7, 5}, {2.0f, 4, 6}, {-kInf, 8, 7}};
  core::stable_sort_by_float(items, &Item::distance, &Item::entity);
  std::vector<int> arrival;
  for (const auto& it : items) arrival.push_back(it.arrival);
  // -inf, -0.0, +0.0, 1, then the three 2.0s by entity (4, 4 in input order, 5), NaN last.
  EXPECT_EQ(arrival, (std::vector<int>{7, 2, 3, 5, 4, 6, 0, 1}));

  // Several float keys: (distance, x) with the second also in total order.
  struct Candidate {
    float distance, x;
  };
  std::vector<Candidate> c{{1.0f, kNaN}, {1.0f, -2.0f}, {0.5f, 9.0f}, {1.0f, 3.0f}};
  core::stable_sort_by_float(c, &Candidate::distance,
                             [](const Candidate& v) { return core::total_order_key(v.x); });
  EXPECT_EQ(c[0].x, 9.0f);
  EXPECT_EQ(c[1].x, -2.0f);
  EXPECT_EQ(c[2].x, 3.0f);
  EXPECT_TRUE(std::isnan(c[3].x));
}

TEST(Saturating, AddAndSubClampAtTheEnds) {
  EXPECT_EQ(core::sat_add<std::uint16_t>(65535, 1), 65535);
  EXPECT_EQ(core::sat_add<std::uint16_t>(65534, 1), 65535);
  EXPECT_EQ(core::sat_add<std::uint16_t>(100, 200), 300);
  EXPECT_EQ(core::sat_sub<std::uint16_t>(0, 1), 0);
  EXPECT_EQ(core::sat_add<std::uint32_t>(4294967295u, 4294967295u), 4294967295u);
  EXPECT_EQ(core::sat_add<std::uint32_t>(4294967294u, 1u), 4294967295u);
  EXPECT_EQ(core::sat_sub<std::uint32_t>(3u, 5u), 0u);
  EXPECT_EQ(core::sat_sub<std::uint32_t>(5u, 3u), 2u);
  constexpr auto u64max = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(core::sat_add<std::uint64_t>(u64max - 1, 2), u64max);
  EXPECT_EQ(core::sat_sub<std::uint64_t>(0, u64max), 0u);
  EXPECT_EQ(core::sat_sub<std::uint64_t>(u64max, u64max), 0u);
  EXPECT_EQ(core::sat_add<std::uint8_t>(250, 10), 255);
  EXPECT_EQ(core::sat_sub<std::uint8_t>(0, 1), 0);
}

TEST(SeqBefore, WrapsAroundTheU16Ring) {
  struct Case {
    std::uint16_t a, b;
    bool before;
  };
  const Case cases[] = {
      {1, 2, true},       {2, 1, false},        {5, 5, false},      {65535, 0, true},
      {0, 65535, false},  {65000, 100, true},   {100, 65000, false}, {0, 32767, true},
      {32767, 0, false},
      // Exactly half the ring apart: each is "before" the other.
      {0, 32768, true},   {32768, 0, true},
  };
  for (const auto& c : cases) EXPECT_EQ(core::seq_before(c.a, c.b), c.before) << c.a << " " << c.b;
}

}  // namespace
