#pragma once
// Float and integer rules the game rules, the protocol and the evidence writers share: NaN-aware
// min/max/clamp, saturating conversions and arithmetic, remainders, and the total order of floats.
#include <algorithm>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <ranges>
#include <type_traits>

namespace core {

template <class F>
concept Float = std::same_as<F, float> || std::same_as<F, double>;

// Any integer type that holds numbers (bool and character types excluded).
template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                  !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                  !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

template <class T>
concept Unsigned = Integer<T> && std::unsigned_integral<T>;

// IEEE minNum/maxNum: a NaN operand yields the other operand, so a NaN never wins a comparison.
// Which zero comes back for (-0.0, +0.0) is unspecified. Written out rather than calling
// std::fmin/fmax, which compile to library calls that dominated the terrain queries.
template <Float F>
constexpr F min_num(F a, F b) {
  if (b != b) return a;
  if (a != a) return b;
  return b < a ? b : a;
}
template <Float F>
constexpr F max_num(F a, F b) {
  if (b != b) return a;
  if (a != a) return b;
  return a < b ? b : a;
}

namespace detail {
[[noreturn]] void clamp_bounds_failed(double lo, double hi);

template <Float F>
constexpr F pow2(int n) {
  F r = 1;
  for (int i = 0; i < n; ++i) r *= 2;
  return r;
}
}  // namespace detail

// Aborts when lo > hi or a bound is NaN (a broken invariant, never a data case).
// A NaN value stays NaN.
template <Float F>
F clamp_f(F v, F lo, F hi) {
  if (!(lo <= hi)) [[unlikely]]
    detail::clamp_bounds_failed(static_cast<double>(lo), static_cast<double>(hi));
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

// -1 for negative values, +1 otherwise: zero of either sign and NaN count as +1.
template <Float F>
F sign(F x) {
  return x < F(0) ? F(-1) : F(1);
}

// Float to integer without undefined behaviour: drops the fraction, NaN gives 0, values beyond the
// type's range (including the infinities) give its minimum or maximum.
template <Integer T, Float F>
constexpr T sat_cast(F v) {
  if (v != v) return 0;
  constexpr F above_max = detail::pow2<F>(std::numeric_limits<T>::digits);
  constexpr F at_or_below_min = std::is_signed_v<T> ? -above_max : F(-1);
  if (v >= above_max) return std::numeric_limits<T>::max();
  if (v <= at_or_below_min) return std::numeric_limits<T>::min();
  return static_cast<T>(v);
}

// Nearest integer, halves away from zero, then saturated as sat_cast.
template <Integer T, Float F>
T sat_round(F v) {
  return sat_cast<T>(std::round(v));
}

// Remainder that is never negative for a finite non-zero divisor. Like every float operation it may
// round: a tiny negative dividend can give exactly |b|.
template <Float F>
F rem_euclid(F a, F b) {
  const F r = std::fmod(a, b);
  return r < F(0) ? r + std::fabs(b) : r;
}

// Integer key in the IEEE total order: -NaN < -inf < ... < -0.0 < +0.0 < ... < +inf < +NaN.
inline std::int32_t total_order_key(float v) {
  const auto i = std::bit_cast<std::int32_t>(v);
  return i ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(i >> 31) >> 1);
}
inline std::int64_t total_order_key(double v) {
  const auto i = std::bit_cast<std::int64_t>(v);
  return i ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(i >> 63) >> 1);
}

// Stable sort by the total order of key(x) (a float or double), then by tie(x), which must be
// strictly weakly ordered (an entity, an index, a tuple of total_order_key values). Full ties keep
// their input order.
template <std::ranges::random_access_range R, class KeyFn, class TieFn>
void stable_sort_by_float(R&& range, KeyFn key, TieFn tie) {
  std::ranges::stable_sort(range, [&](const auto& a, const auto& b) {
    const auto ka = total_order_key(std::invoke(key, a));
    const auto kb = total_order_key(std::invoke(key, b));
    if (ka != kb) return ka < kb;
    return std::invoke(tie, a) < std::invoke(tie, b);
  });
}

template <Unsigned T>
constexpr T sat_add(T a, T b) {
  T r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<T>::max() : r;
}
template <Unsigned T>
constexpr T sat_sub(T a, T b) {
  T r;
  return __builtin_sub_overflow(a, b, &r) ? T{0} : r;
}

// Wrap-around order of u16 sequence numbers: a comes before b when b is less than half the ring
// ahead. Exactly half apart, each counts as before the other.
constexpr bool seq_before(std::uint16_t a, std::uint16_t b) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(a - b)) < 0;
}

}  // namespace core
