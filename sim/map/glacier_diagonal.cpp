#include "sim/map/glacier_diagonal.hpp"

#include <cmath>

#include "sim/map/detail/solid_math.hpp"

namespace brindlemar::sim {

using namespace map_detail;

bool GlacierDiagonal::overlaps_box(Vec3 c, float r, float h) const {
  if (!valid_box(c, r, h) || !noted(finite3(origin.x, origin.y, origin.z))) return true;
  const float u = c.x - origin.x;
  const float v = c.z - origin.z;
  const float reach = r + 1.0f - kEps;
  return std::fabs(u) < reach && std::fabs(v) < reach && u + v < 2.0f * r - kEps &&
         c.y + h > origin.y + kEps && c.y - h < origin.y + 5.0f - kEps;
}

std::optional<SolidInterval> PlacedGlacierDiagonal::solid_interval(Vec3 c, float r) const {
  const Vec3 o = shape.origin;
  if (!valid_probe(c, r) || !noted(finite3(o.x, o.y, o.z))) return kBlockedInterval;
  const Local2 l = turn_in(c.x - o.x, c.z - o.z, quarter_turns);
  const float reach = r + 1.0f - kEps;
  if (std::fabs(l.u) >= reach || std::fabs(l.v) >= reach || l.u + l.v >= 2.0f * r - kEps)
    return std::nullopt;
  return SolidInterval{o.y, o.y + 5.0f};
}

bool PlacedGlacierDiagonal::overlaps_box(Vec3 c, float r, float h) const {
  const Vec3 o = shape.origin;
  if (!noted(finite3(c.x, c.y, c.z)) || !noted(finite3(o.x, o.y, o.z))) return true;
  const Local2 l = turn_in(c.x - o.x, c.z - o.z, quarter_turns);
  return GlacierDiagonal{Vec3{0.0f, o.y, 0.0f}}.overlaps_box(Vec3{l.u, c.y, l.v}, r, h);
}

std::optional<Contact> PlacedGlacierDiagonal::segment_contact(Vec3 from, Vec3 to, float r,
                                                              float h) const {
  const Vec3 o = shape.origin;
  if (!valid_box(from, r, h) || !noted(finite3(to.x, to.y, to.z)) || !noted(finite3(o.x, o.y, o.z)))
    return contact_at_start();
  if (broad_miss(o, from, to, r, h)) return std::nullopt;
  const Local2 a = turn_in(from.x - o.x, from.z - o.z, quarter_turns);
  const Local2 b = turn_in(to.x - o.x, to.z - o.z, quarter_turns);
  if (GlacierDiagonal{Vec3{0.0f, o.y, 0.0f}}.overlaps_box(Vec3{a.u, from.y, a.v}, r, h))
    return contact_at_start();
  const Vec3 p0{a.u, from.y - o.y, a.v};
  const Vec3 p1{b.u, to.y - o.y, b.v};
  const float side = r + 1.0f;
  const ClipPlane planes[7] = {
      {-1.0f, 0.0f, 0.0f, side}, {1.0f, 0.0f, 0.0f, side},        {0.0f, 0.0f, -1.0f, side},
      {0.0f, 0.0f, 1.0f, side},  {1.0f, 0.0f, 1.0f, 2.0f * r},    {0.0f, -1.0f, 0.0f, h},
      {0.0f, 1.0f, 0.0f, 5.0f + h},
  };
  auto hit = clip_segment(planes, p0, p1 - p0);
  if (hit) hit->normal = turn_out(hit->normal, quarter_turns);
  return hit;
}

}  // namespace brindlemar::sim
