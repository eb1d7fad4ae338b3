#include "core/num.hpp"
#include "sim/map/glacier_buttress.hpp"

#include <cmath>

#include "sim/map/detail/solid_math.hpp"

namespace brindlemar::sim {

using namespace map_detail;

namespace {

// The footprint's lowest local v sets both the half-width (1.0 at v = -1 narrowing to 0.25 at
// v = 1) and the underside (slope 5 up to v = -0.75, then 15/7); the top is always oy + 5.
std::optional<SolidInterval> buttress_span(float u, float v, float oy, float r) {
  if (v + r <= -0.999999f || v - r >= 0.999999f) return std::nullopt;
  const float b = core::max_num(v - r, -1.0f);
  if (std::fabs(u) - r >= 0.625f - 0.375f * b - kEps) return std::nullopt;
  const float rise = core::min_num((b + 1.0f) * 5.0f, (15.0f * b + 20.0f) / 7.0f);
  return SolidInterval{oy + rise, oy + 5.0f};
}

bool origin_ok(Vec3 o) { return noted(finite3(o.x, o.y, o.z)); }

}  // namespace

std::optional<SolidInterval> GlacierButtress::solid_interval(Vec3 c, float r) const {
  if (!valid_probe(c, r) || !origin_ok(origin)) return kBlockedInterval;
  return buttress_span(c.x - origin.x, c.z - origin.z, origin.y, r);
}

std::optional<SolidInterval> PlacedGlacierButtress::solid_interval(Vec3 c, float r) const {
  const Vec3 o = shape.origin;
  if (!valid_probe(c, r) || !origin_ok(o)) return kBlockedInterval;
  const Local2 l = turn_in(c.x - o.x, c.z - o.z, quarter_turns);
  return buttress_span(l.u, l.v, o.y, r);
}

bool PlacedGlacierButtress::overlaps_box(Vec3 c, float r, float h) const {
  if (!valid_box(c, r, h) || !origin_ok(shape.origin)) return true;
  const auto span = solid_interval(c, r);
  return span && c.y + h > span->lo + kEps && c.y - h < span->hi - kEps;
}

std::optional<Contact> profile_segment_contact(const PlacedGlacierButtress& buttress, Vec3 from,
                                               Vec3 to, float r, float h) {
  const Vec3 o = buttress.shape.origin;
  const std::uint8_t q = buttress.quarter_turns;
  if (!valid_box(from, r, h) || !noted(finite3(to.x, to.y, to.z)) || !origin_ok(o))
    return contact_at_start();
  if (broad_miss(o, from, to, r, h)) return std::nullopt;
  if (buttress.overlaps_box(from, r, h)) return contact_at_start();
  const Local2 a = turn_in(from.x - o.x, from.z - o.z, q);
  const Local2 b = turn_in(to.x - o.x, to.z - o.z, q);
  const Vec3 p0{a.u, from.y - o.y, a.v};
  const Vec3 d = Vec3{b.u, to.y - o.y, b.v} - p0;

  // The buttress grown by the box, cut along v into three convex slabs: the flat foot, the
  // steep first rise and the long rise. Grazing a face parallel to the segment is no contact,
  // except on the inner slab boundaries, where a segment lying on the boundary still counts.
  struct Slab {
    float v_lo, v_hi, a, w, b, c;
  };
  const float outer_lo = -1.0f - r;
  const float outer_hi = r + 1.0f;
  const float w = 1.375f * r + 0.625f;
  const Slab slabs[3] = {
      {outer_lo, r - 1.0f, 0.0f, r + 1.0f, 0.0f, 0.0f},
      {r - 1.0f, r - 0.75f, 0.375f, w, 5.0f, 5.0f - 5.0f * r},
      {r - 0.75f, outer_hi, 0.375f, w, 15.0f / 7.0f, (20.0f - 15.0f * r) / 7.0f},
  };
  auto face_rule = [](bool outer) { return outer ? Parallel::MissUnlessInside : Parallel::MissOnlyOutside; };
  std::optional<Contact> best;
  for (const Slab& s : slabs) {
    if (s.v_hi - s.v_lo <= kEps) continue;
    const ClipPlane planes[6] = {
        {0.0f, 0.0f, -1.0f, -s.v_lo, face_rule(s.v_lo == outer_lo)},
        {0.0f, 0.0f, 1.0f, s.v_hi, face_rule(s.v_hi == outer_hi)},
        {1.0f, 0.0f, s.a, s.w},
        {-1.0f, 0.0f, s.a, s.w},
        {0.0f, 1.0f, 0.0f, 5.0f + h},
        {0.0f, -1.0f, s.b, h - s.c},
    };
    const auto hit = clip_segment(planes, p0, d);
    if (hit && (!best || hit->t < best->t)) best = hit;
  }
  if (best) best->normal = turn_out(best->normal, q);
  return best;
}

}  // namespace brindlemar::sim
