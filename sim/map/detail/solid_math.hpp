#pragma once
// Shared pieces of the glacier solid tests: quarter turns and segment clipping by planes.
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/num.hpp"
#include "sim/map/detail/num.hpp"
#include "sim/map/detail/odd_input.hpp"
#include "sim/map/terrain_surface.hpp"

namespace brindlemar::sim::map_detail {

struct Local2 {
  float u;
  float v;
};

// World offsets (dx, dz) into a solid's local axes.
inline Local2 turn_in(float dx, float dz, std::uint8_t q) {
  switch (q) {
    case 1: return {-dz, dx};
    case 2: return {-dx, -dz};
    case 3: return {dz, -dx};
    default: return {dx, dz};
  }
}

// A local normal (nu, ny, nv) back into world axes.
inline Vec3 turn_out(Vec3 n, std::uint8_t q) {
  switch (q) {
    case 1: return {n.z, n.y, -n.x};
    case 2: return {-n.x, n.y, -n.z};
    case 3: return {-n.z, n.y, n.x};
    default: return n;
  }
}

inline bool noted(bool ok) {
  if (!ok) [[unlikely]]
    note_odd_input(OddInput::SolidTest);
  return ok;
}

inline bool valid_probe(Vec3 c, float radius) {
  return noted(finite3(c.x, c.y, c.z) && std::isfinite(radius) && radius >= 0.0f);
}

inline bool valid_box(Vec3 c, float radius, float half_height) {
  return noted(finite3(c.x, c.y, c.z) && std::isfinite(radius) && radius >= 0.0f && std::isfinite(half_height) &&
               half_height >= 0.0f);
}

// What a solid test answers for input outside its contract: fully blocked. The contact form
// is also the answer for a box that already overlaps the solid where it starts.
inline constexpr SolidInterval kBlockedInterval{-kInf, kInf};
inline Contact contact_at_start() { return Contact{0.0f, Vec3{0.0f}}; }

// How a plane treats a segment running parallel to it.
enum class Parallel : std::uint8_t {
  MissUnlessInside,  // missed when num <= eps (an outer face: grazing is no contact)
  MissOnlyOutside,   // missed when num < -eps (an inner slab boundary: lying on it still counts)
};

// n.p <= k in local (u, y, v), p relative to the solid's origin.
struct ClipPlane {
  float nu, ny, nv, k;
  Parallel parallel = Parallel::MissUnlessInside;
};

inline float dot3(float au, float ay, float av, Vec3 b) { return au * b.x + ay * b.y + av * b.z; }

// Segment p0 -> p0 + d against the convex piece bounded by the planes.
template <int N>
std::optional<Contact> clip_segment(const ClipPlane (&planes)[N], Vec3 p0, Vec3 d) {
  float t_in = -kInf;
  float t_out = kInf;
  Vec3 normal{0.0f};
  for (const ClipPlane& pl : planes) {
    const float den = dot3(pl.nu, pl.ny, pl.nv, d);
    const float num = pl.k - dot3(pl.nu, pl.ny, pl.nv, p0);
    if (std::fabs(den) < kEps) {
      const bool miss = pl.parallel == Parallel::MissUnlessInside ? num <= kEps : num < -kEps;
      if (miss) return std::nullopt;
      continue;
    }
    const float t = num / den;
    if (den < 0.0f) {
      if (t > t_in) {
        t_in = t;
        const float len = std::sqrt(pl.nu * pl.nu + pl.ny * pl.ny + pl.nv * pl.nv);
        normal = Vec3{pl.nu / len, pl.ny / len, pl.nv / len};
      }
    } else {
      t_out = core::min_num(t_out, t);
    }
  }
  if (t_in > 1.000001f || t_out <= 0.0f || t_out - t_in <= kEps) return std::nullopt;
  const float t = core::max_num(t_in, 0.0f);
  if (!(t <= 1.0f)) return std::nullopt;
  return Contact{t, normal};
}

// Cheap rejection before any clipping: both end points beyond one side of the solid's
// widened bounds.
inline bool broad_miss(Vec3 origin, Vec3 from, Vec3 to, float r, float h) {
  const float pad = (r + 1.0f + h) * 0.0001f;
  const float m = r + 1.0f + pad;
  if (from.x < origin.x - m && to.x < origin.x - m) return true;
  if (from.x > origin.x + m && to.x > origin.x + m) return true;
  if (from.z < origin.z - m && to.z < origin.z - m) return true;
  if (from.z > origin.z + m && to.z > origin.z + m) return true;
  const float below = origin.y - (h + pad);
  const float above = origin.y + 5.0f + h + pad;
  if (from.y < below && to.y < below) return true;
  if (from.y > above && to.y > above) return true;
  return false;
}

}  // namespace brindlemar::sim::map_detail
