#include "engine/ui/raster.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/render_records/color.hpp"

namespace engine::ui {
namespace {

using render::Draw2dItem;

float coverage(float signed_distance) { return std::clamp(0.5f - signed_distance, 0.0f, 1.0f); }

// Signed distance to a rounded rectangle given by its corners and per-corner radii
// (top-left, top-right, bottom-right, bottom-left); negative inside.
float rounded_rect_distance(Vec2 p, Vec2 lo, Vec2 hi, Vec4 radii) {
  const Vec2 centre = 0.5f * (lo + hi);
  const Vec2 half = 0.5f * (hi - lo);
  if (half.x <= 0.0f || half.y <= 0.0f) return 1e9f;
  const Vec2 q0 = p - centre;
  float r = q0.x < 0.0f ? (q0.y < 0.0f ? radii.x : radii.w) : (q0.y < 0.0f ? radii.y : radii.z);
  r = std::clamp(r, 0.0f, std::min(half.x, half.y));
  const Vec2 q = glm::abs(q0) - half + Vec2(r);
  return glm::length(glm::max(q, Vec2(0.0f))) + std::min(std::max(q.x, q.y), 0.0f) - r;
}

Vec4 shrink_radii(Vec4 radii, float by) { return glm::max(radii - Vec4(by), Vec4(0.0f)); }
Vec4 grow_radii(Vec4 radii, float by) {
  Vec4 out = radii;
  for (int i = 0; i < 4; ++i)
    if (out[i] > 0.0f) out[i] += by;
  return out;
}

Vec4 texel(const render::Image& img, std::int64_t x, std::int64_t y) {
  x = std::clamp<std::int64_t>(x, 0, static_cast<std::int64_t>(img.width) - 1);
  y = std::clamp<std::int64_t>(y, 0, static_cast<std::int64_t>(img.height) - 1);
  const std::size_t bpp = render::bytes_per_pixel(img.format);
  const std::size_t at = (static_cast<std::size_t>(y) * img.width + static_cast<std::size_t>(x)) * bpp;
  if (at + bpp > img.data.size()) return Vec4(0.0f);
  const std::uint8_t* d = img.data.data() + at;
  switch (img.format) {
    case render::TextureFormat::R8Unorm: {
      const float v = d[0] / 255.0f;
      return Vec4(v, v, v, v);
    }
    case render::TextureFormat::Rgba8Unorm: return Vec4(d[0], d[1], d[2], d[3]) / 255.0f;
    case render::TextureFormat::Rgba8UnormSrgb:
      return Vec4(render::srgb_to_linear(d[0] / 255.0f), render::srgb_to_linear(d[1] / 255.0f),
                  render::srgb_to_linear(d[2] / 255.0f), d[3] / 255.0f);
    default: return Vec4(1.0f);
  }
}

Vec4 sample_bilinear(const render::Image& img, Vec2 uv) {
  const Vec2 p = uv * Vec2(img.width, img.height) - Vec2(0.5f);
  const Vec2 f = glm::floor(p);
  const Vec2 t = p - f;
  const auto x = static_cast<std::int64_t>(f.x), y = static_cast<std::int64_t>(f.y);
  return glm::mix(glm::mix(texel(img, x, y), texel(img, x + 1, y), t.x),
                  glm::mix(texel(img, x, y + 1), texel(img, x + 1, y + 1), t.x), t.y);
}

void blend(Vec4& dst, Vec3 color, float alpha) {
  if (!(alpha > 0.0f)) return;
  alpha = std::min(alpha, 1.0f);
  dst = Vec4(Vec3(dst) * (1.0f - alpha) + color * alpha, dst.a + alpha * (1.0f - dst.a));
}

// Colour of a box at a local point: background, border band, outline ring.
void shade_box(const Draw2dItem& it, Vec2 p, Vec4& dst) {
  const Vec2 lo = it.min, hi = it.min + it.size;
  const Vec4 bw = it.border_widths;  // left, top, right, bottom
  const float d_outer = rounded_rect_distance(p, lo, hi, it.corner_radii);
  const Vec2 ilo = lo + Vec2(bw.x, bw.y), ihi = hi - Vec2(bw.z, bw.w);
  const bool bordered = bw != Vec4(0.0f);
  const float d_inner =
      bordered ? rounded_rect_distance(p, ilo, ihi, shrink_radii(it.corner_radii, std::max({bw.x, bw.y, bw.z, bw.w})))
               : d_outer;
  const float outer = coverage(d_outer);
  const float inner = std::min(coverage(d_inner), outer);
  blend(dst, Vec3(it.color), it.color.a * inner);
  if (bordered && outer > inner) {
    // The side whose band the point is deepest in, relative to its width.
    const float dist[4] = {p.x - lo.x, p.y - lo.y, hi.x - p.x, hi.y - p.y};
    int side = -1;
    float best = 1e9f;
    for (int s = 0; s < 4; ++s) {
      if (bw[s] <= 0.0f) continue;
      const float ratio = dist[s] / bw[s];
      if (ratio < best) {
        best = ratio;
        side = s;
      }
    }
    if (side >= 0) blend(dst, Vec3(it.border_color[side]), it.border_color[side].a * (outer - inner));
  }
  if (it.outline_width > 0.0f && it.outline_color.a > 0.0f) {
    const float o = it.outline_offset;
    const float ring_in = coverage(rounded_rect_distance(p, lo - Vec2(o), hi + Vec2(o), grow_radii(it.corner_radii, o)));
    const float w = o + it.outline_width;
    const float ring_out =
        coverage(rounded_rect_distance(p, lo - Vec2(w), hi + Vec2(w), grow_radii(it.corner_radii, w)));
    blend(dst, Vec3(it.outline_color), it.outline_color.a * std::max(0.0f, ring_out - ring_in));
  }
}

}  // namespace

Vec4 RgbaImage::linear_at(std::uint32_t x, std::uint32_t y) const {
  const std::uint8_t* d = pixels.data() + (std::size_t{y} * width + x) * 4;
  return Vec4(render::srgb_to_linear(d[0] / 255.0f), render::srgb_to_linear(d[1] / 255.0f),
              render::srgb_to_linear(d[2] / 255.0f), d[3] / 255.0f);
}

RgbaImage rasterize(const render::Draw2dList& list, const asset::Assets<render::Image>& images, UVec2 size,
                    Vec4 clear_linear) {
  std::vector<Vec4> buf(std::size_t{size.x} * size.y, clear_linear);
  std::vector<std::size_t> order(list.items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto& x = list.items[a];
    const auto& y = list.items[b];
    return x.z != y.z ? x.z < y.z : x.order < y.order;
  });

  for (std::size_t index : order) {
    const Draw2dItem& it = list.items[index];
    const render::Affine2& tr = it.transform;
    const glm::mat2 m(tr.m[0][0], tr.m[0][1], tr.m[1][0], tr.m[1][1]);
    const float det = glm::determinant(m);
    if (!(std::abs(det) > 1e-12f)) continue;
    const glm::mat2 inv = glm::inverse(m);
    const int samples = std::clamp(static_cast<int>(std::ceil(1.0f / std::sqrt(std::abs(det)) - 0.2f)), 1, 4);
    const render::Image* img = it.image ? images.get(it.image) : nullptr;
    if (it.kind != Draw2dItem::Kind::Box && !img) continue;

    // Window-space bounds of the item (with its outline), cut by the clip and the target.
    const float grow = it.kind == Draw2dItem::Kind::Box ? std::max(0.0f, it.outline_offset + it.outline_width) + 1.0f
                                                        : 1.0f;
    Vec2 mn(1e30f), mx(-1e30f);
    const Vec2 lo = it.min - Vec2(grow), hi = it.min + it.size + Vec2(grow);
    for (Vec2 c : {lo, Vec2(hi.x, lo.y), hi, Vec2(lo.x, hi.y)}) {
      const Vec2 p = tr.apply(c);
      mn = glm::min(mn, p);
      mx = glm::max(mx, p);
    }
    mn = glm::max(mn, Vec2(it.clip.x, it.clip.y));
    mx = glm::min(mx, Vec2(it.clip.z, it.clip.w));
    const auto x0 = static_cast<std::int64_t>(std::max(0.0f, std::floor(mn.x)));
    const auto y0 = static_cast<std::int64_t>(std::max(0.0f, std::floor(mn.y)));
    const auto x1 = static_cast<std::int64_t>(std::min(static_cast<float>(size.x), std::ceil(mx.x)));
    const auto y1 = static_cast<std::int64_t>(std::min(static_cast<float>(size.y), std::ceil(mx.y)));

    for (std::int64_t y = y0; y < y1; ++y) {
      for (std::int64_t x = x0; x < x1; ++x) {
        const Vec2 wp(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
        if (wp.x < it.clip.x || wp.y < it.clip.y || wp.x > it.clip.z || wp.y > it.clip.w) continue;
        const Vec2 p = inv * (wp - tr.t);
        Vec4& dst = buf[static_cast<std::size_t>(y) * size.x + static_cast<std::size_t>(x)];
        if (it.kind == Draw2dItem::Kind::Box) {
          shade_box(it, p, dst);
          continue;
        }
        // A shrunken image or glyph is averaged over several points per pixel.
        Vec4 sum(0.0f);
        float hits = 0.0f;
        for (int sy = 0; sy < samples; ++sy) {
          for (int sx = 0; sx < samples; ++sx) {
            const Vec2 sub = wp + (Vec2(static_cast<float>(sx), static_cast<float>(sy)) + Vec2(0.5f)) /
                                      static_cast<float>(samples) - Vec2(0.5f);
            Vec2 f = (inv * (sub - tr.t) - it.min) / it.size;
            if (f.x < 0.0f || f.y < 0.0f || f.x > 1.0f || f.y > 1.0f) continue;
            if (it.flip_x) f.x = 1.0f - f.x;
            if (it.flip_y) f.y = 1.0f - f.y;
            sum += sample_bilinear(*img, glm::mix(Vec2(it.uv.x, it.uv.y), Vec2(it.uv.z, it.uv.w), f));
            hits += 1.0f;
          }
        }
        if (hits == 0.0f) continue;
        const float n = static_cast<float>(samples * samples);
        if (it.kind == Draw2dItem::Kind::Glyph) {
          blend(dst, Vec3(it.color), it.color.a * sum.a / n);
        } else {
          const Vec4 s = sum / hits;
          blend(dst, Vec3(s) * Vec3(it.color), s.a * it.color.a * hits / n);
        }
      }
    }
  }

  RgbaImage out;
  out.width = size.x;
  out.height = size.y;
  out.pixels.resize(buf.size() * 4);
  for (std::size_t i = 0; i < buf.size(); ++i) {
    const Vec4 c = glm::clamp(buf[i], Vec4(0.0f), Vec4(1.0f));
    for (int k = 0; k < 3; ++k)
      out.pixels[i * 4 + static_cast<std::size_t>(k)] =
          static_cast<std::uint8_t>(std::lround(render::linear_to_srgb(c[k]) * 255.0f));
    out.pixels[i * 4 + 3] = static_cast<std::uint8_t>(std::lround(c.a * 255.0f));
  }
  return out;
}

}  // namespace engine::ui
