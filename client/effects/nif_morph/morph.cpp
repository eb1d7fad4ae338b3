/*
 * Evaluates a vertex morph at a playback time. positions_at maps the time through local() to
 * controller time, finds the key segment, and hands both keys and the fraction between them to one
 * of two blends: weight_blend adds weighted offsets to the base shape, value_blend mixes two whole
 * shapes. Both use hermite for the curve and add_weighted for the sums. Definitions that do not
 * fit together come back as error texts, not as a stop.
 */
#include "client/effects/nif_morph/morph.hpp"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <variant>

namespace brindlemar::client::nif_morph {

// The cubic in nested form: f = 0 gives p0 and f = 1 gives p1 whatever the tangents. From 0 to 1
// with zero tangents, f = 0.25 gives 0.25 * 0.25 * (3 - 0.5) = 0.15625.
double hermite(double p0, double m0, double p1, double m1, double f) {
  const double d = p1 - p0;
  return p0 + f * (m0 + f * ((3.0 * d - (2.0 * m0 + m1)) + f * (m0 + m1 - 2.0 * d)));
}

// Scales and shifts t, then fits it into the range by cycle: 0 wraps, 1 runs back on odd passes, 2
// only clamps. With range 0..2, frequency 1, phase 0 and t = 2.5, these give 0.5, 1.5 and 2.
Eval<double> local(const format::MorphTime& time, double t) {
  if (time.head > 1 || !std::isfinite(t) || time.cycle >= 3) return engine::fail(kUntracedMorphTime);
  if (time.end < time.begin) return engine::fail(kInvalidMorphTimeRange);
  const double s = t * time.frequency + time.phase;
  double x = s;
  if (time.cycle != 2) {
    const double span = time.end - time.begin;
    // A range of zero length would make both fmod and the division below meaningless, so it yields
    // begin and counts as an even pass.
    const double g = span == 0.0 ? time.begin : time.begin + std::fmod(s, span);
    const bool odd_pass = span != 0.0 && std::fmod(std::trunc(s / span), 2.0) != 0.0;
    x = time.cycle == 1 && odd_pass ? time.begin + (time.end - g) : g;
  }
  // Cycle 2 gets its limits only here. The other cycles need this too, since fmod keeps the sign
  // of a negative s.
  if (x < time.begin) x = time.begin;
  if (x > time.end) x = time.end;
  return x;
}

namespace {

// coordinate + weight * offset in double, rounded to f32 (no fused multiply-add).
float blend(float coordinate, float weight, float offset) {
  return static_cast<float>(static_cast<double>(weight) * static_cast<double>(offset) +
                            static_cast<double>(coordinate));
}

// out[i] += weight * shape[i] for every coordinate both hold, each in double and rounded to f32.
// Four coordinates at a time through vector types: the same IEEE operations, lane by lane.
void add_weighted(std::vector<format::Vec3>& out, const std::vector<format::Vec3>& shape, float weight) {
  static_assert(sizeof(format::Vec3) == 3 * sizeof(float));
  using F4 = float __attribute__((vector_size(16)));
  using D4 = double __attribute__((vector_size(32)));
  // Counts floats, not vectors, up to the shorter list; the assertion above is what lets both be
  // walked as flat runs of floats. Three positions make 9 floats: two passes of four, then one in
  // the scalar loop.
  const std::size_t n = 3 * (shape.size() < out.size() ? shape.size() : out.size());
  // Taking front() of an empty list is undefined, so this must come first.
  if (n == 0) return;
  float* to = out.front().data();
  const float* by = shape.front().data();
  const double w = weight;
  const D4 w4 = {w, w, w, w};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    F4 a, b;
    std::memcpy(&a, to + i, sizeof a);
    std::memcpy(&b, by + i, sizeof b);
    const D4 sum = w4 * __builtin_convertvector(b, D4) + __builtin_convertvector(a, D4);
    const F4 r = __builtin_convertvector(sum, F4);
    std::memcpy(to + i, &r, sizeof r);
  }
  for (; i < n; ++i) to[i] = blend(to[i], weight, by[i]);
}

// Index of the first key of the segment that holds `x`; none only for a NaN time.
std::optional<std::size_t> segment_of(const std::vector<format::MorphKey>& keys, double x) {
  // Needs at least two keys, or n - 2 would wrap; positions_at checks that. A time exactly on an
  // inner key belongs to the segment that key starts.
  const std::size_t n = keys.size();
  if (x <= keys.front().time) return 0;
  if (x >= keys.back().time) return n - 2;
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (keys[i].time <= x && x < keys[i + 1].time) return i;
  return std::nullopt;
}

Eval<std::vector<format::Vec3>> weight_blend(const format::MorphDef& def, const format::MorphKey& a,
                                             const format::MorphKey& b, double f) {
  const auto& m0 = std::get<std::vector<double>>(a.tout);
  const auto& m1 = std::get<std::vector<double>>(b.tin);
  const std::size_t count = a.w.size();
  if (b.w.size() < count || m0.size() < count || m1.size() < count) return engine::fail(kUnvalidatedMorphDefinition);
  std::vector<float> weight(count);
  for (std::size_t j = 0; j < count; ++j) weight[j] = static_cast<float>(hermite(a.w[j], m0[j], b.w[j], m1[j], f));
  // Targets are offsets here, so the sum starts from the base. Weight 0 has no target: targets[k]
  // takes weight k + 1.
  std::vector<format::Vec3> out = def.base;
  for (std::size_t k = 0; k < def.targets.size() && k + 1 < count; ++k)
    add_weighted(out, def.targets[k], weight[k + 1]);
  return out;
}

Eval<std::vector<format::Vec3>> value_blend(const format::MorphDef& def, const format::MorphKey& a,
                                            const format::MorphKey& b, double f) {
  const std::size_t raw = def.raw_targets.size();
  if (a.target >= raw || b.target >= raw) return engine::fail(kUnvalidatedMorphDefinition);
  const double curve = hermite(a.v, std::get<double>(a.tout), b.v, std::get<double>(b.tin), f);
  // Turns the curve's value into a share of the way from a to b, so the two key values must
  // differ. With values 1 and 3 and a curve at 1.5, u is 0.25 and the shapes get 0.75 and 0.25.
  const double u = (curve - a.v) / (b.v - a.v);
  std::vector<float> weight(raw, 0.0f);
  weight[a.target] = static_cast<float>(1.0 - u);
  weight[b.target] = static_cast<float>(u);
  std::vector<format::Vec3> out(def.base.size(), format::Vec3{0.0f, 0.0f, 0.0f});
  for (std::size_t k = 0; k < raw; ++k) add_weighted(out, def.raw_targets[k], weight[k]);
  return out;
}

}  // namespace

Eval<std::vector<format::Vec3>> positions_at(const format::MorphDef& def, double t) {
  // A stopped controller or a lone key gives the stored initial shape before the timing is looked
  // at, so bad timing is no error here.
  if (def.time.head == 0 || def.keys.size() < 2) return def.initial;
  const auto x = local(def.time, t);
  if (!x) return engine::fail(x.error());
  const auto i = segment_of(def.keys, *x);
  if (!i) return engine::fail(kNoKeySegment);
  const format::MorphKey& a = def.keys[*i];
  const format::MorphKey& b = def.keys[*i + 1];
  const double f = (*x - a.time) / (b.time - a.time);
  // The kind of tangent in a picks the blend; key_type and b must agree with it, because the
  // blends take the variant's content without asking.
  const bool weights = std::holds_alternative<std::vector<double>>(a.tout);
  const bool shapes_match = weights ? def.key_type == 5 && std::holds_alternative<std::vector<double>>(b.tin)
                                    : def.key_type == 6 && std::holds_alternative<double>(b.tin);
  if (!shapes_match) return engine::fail(kUnvalidatedMorphDefinition);
  return weights ? weight_blend(def, a, b, f) : value_blend(def, a, b, f);
}

}  // namespace brindlemar::client::nif_morph
