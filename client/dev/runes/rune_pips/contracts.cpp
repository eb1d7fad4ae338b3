/*
 * Judges a loaded pip mesh and its mask image with checks that only read their arguments.
 * mesh_contract moves from counts to positions, normals, triangles and UVs; image_contract moves
 * from size and sampler to pixels. Each stops at the first broken rule and returns its text, which
 * check_root hands to fail. The order matters, because the early count and size rules keep the
 * later indexing in bounds.
 */
#include "client/dev/runes/rune_pips/contracts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace brindlemar::client::rune_pips {

using engine::Vec2;
using engine::Vec3;
namespace render = engine::render;

namespace {

constexpr float kEps = 0.00001f;
constexpr float kDepth = 0.0625f;

// The tolerance is absolute and inclusive. A NaN compares false, so it is near nothing and breaks
// the rule that tests it.
bool near(float a, float b) { return std::fabs(a - b) <= kEps; }
bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

std::optional<std::string> mesh_contract(const render::Mesh& mesh, std::uint8_t repeats) {
  const float n = static_cast<float>(repeats);
  const float width = n * 0.0625f;
  const auto& p = mesh.positions;
  if (p.empty()) return "Pip mesh has no positions";
  if (mesh.uv0.empty()) return "Pip mesh has no UVs";
  if (mesh.topology != render::PrimitiveTopology::TriangleList || p.size() != 4 || mesh.uv0.size() != 4 ||
      mesh.indices.size() != 6)
    return "Pip row requires four vertices and two triangles";
  // Has to come before the min/max pass, which could skip over a NaN depending on argument order.
  if (!std::all_of(p.begin(), p.end(), finite)) return "Nonfinite pip vertex";

  Vec3 lo = p[0], hi = p[0];
  for (const Vec3& v : p) {
    lo = glm::min(lo, v);
    hi = glm::max(hi, v);
  }
  // centre is the sum of both ends, twice the midpoint, so the midpoint may be off zero by only
  // half of kEps. With repeats 2 the extent must be 0.125 by 0 by 0.0625.
  const Vec3 extent = hi - lo, centre = lo + hi;
  if (!near(extent.x, width) || !near(extent.y, 0.0f) || !near(extent.z, kDepth) || !near(centre.x, 0.0f) ||
      !near(centre.y, 0.0f) || !near(centre.z, 0.0f))
    return fmt::format("Pip row must be centered XZ with dimensions [{}, {}, {}]", width, 0.0f, kDepth);
  for (const Vec3& v : p)
    if (!near(std::fabs(v.y), 0.0f) || !near(std::fabs(v.x), width / 2) || !near(std::fabs(v.z), kDepth / 2))
      return "Pip vertices must be the four planar rectangle corners";
  // The magnitudes are settled by now, so the two signs alone name a corner; fewer than four pairs
  // means two vertices share one.
  std::set<std::pair<bool, bool>> corners;
  for (const Vec3& v : p) corners.insert({v.x >= 0.0f, v.z >= 0.0f});
  if (corners.size() != 4) return "Pip rectangle has duplicate corners";

  if (mesh.normals.empty()) return "Pip mesh has no normals";
  if (mesh.normals.size() != 4 ||
      !std::all_of(mesh.normals.begin(), mesh.normals.end(),
                   [](Vec3 nrm) { return finite(nrm) && glm::length(nrm - Vec3(0, 1, 0)) <= kEps; }))
    return "Pip normals must face +Y";

  const auto& idx = mesh.indices;
  float area = 0.0f;
  for (std::size_t t = 0; t < 2; ++t) {
    const std::uint32_t* tri = &idx[t * 3];
    if (std::any_of(tri, tri + 3, [&](std::uint32_t i) { return i >= p.size(); }))
      return "Pip triangle index is outside its four vertices";
    const Vec3 a = p[tri[0]], b = p[tri[1]], c = p[tri[2]];
    // The Y component of (b - a) x (c - a): positive when the triangle faces up, and twice its
    // area. The negated test below also turns away a zero-area triangle.
    const float winding = (b.z - a.z) * (c.x - a.x) - (b.x - a.x) * (c.z - a.z);
    if (!(winding > 0.0f)) return "Pip winding must face +Y";
    area += winding * 0.5f;
  }
  const std::set<std::uint32_t> used(idx.begin(), idx.end());
  // With repeats 2 each triangle adds 0.00390625, and the sum must be 0.125 * 0.0625 = 0.0078125.
  if (used.size() != 4 || std::fabs(area - width * kDepth) > 0.000001f)
    return "Pip triangles do not cover the rectangle once";
  std::vector<std::uint32_t> shared;
  for (std::size_t k = 0; k < 3; ++k)
    if (std::find(idx.begin() + 3, idx.end(), idx[k]) != idx.end()) shared.push_back(idx[k]);
  // Opposite corners of a rectangle centred on the origin cancel out, so a zero sum tells the
  // diagonal from an edge.
  if (shared.size() != 2 || glm::length(p[shared[0]] + p[shared[1]]) > kEps)
    return "Pip triangles must share the rectangle diagonal";

  for (const Vec2& uv : mesh.uv0) {
    if (!near(uv.x, 0.0f) && !near(uv.x, n)) return "Pip U endpoints do not repeat the selected count";
    if (!near(uv.y, 0.0f) && !near(uv.y, 1.0f)) return "Pip V endpoints must span 0..1";
  }
  std::set<std::pair<bool, bool>> uv_corners;
  for (const Vec2& uv : mesh.uv0) uv_corners.insert({near(uv.x, n), near(uv.y, 1.0f)});
  if (uv_corners.size() != 4) return "Pip UV corners are incomplete";
  // Ties each UV to its own vertex, which the endpoint checks cannot do. With repeats 2, x =
  // -0.0625 needs U 0 and x = 0.0625 needs U 2; z = -0.03125 needs V 0 and z = 0.03125 needs V 1.
  for (std::size_t i = 0; i < 4; ++i)
    if (!near(mesh.uv0[i].x, (p[i].x / width + 0.5f) * n) || !near(mesh.uv0[i].y, p[i].z * 16.0f + 0.5f))
      return "Pip UV repeats must follow X without folds; V must follow Z";
  return std::nullopt;
}

std::optional<std::string> image_contract(const render::Image& image, bool second_candidate) {
  constexpr std::uint32_t kSide = 128, kBorder = 8;
  if (image.width != kSide || image.height != kSide) return "Pip mask must be 128 by 128";
  if (image.sampler.is_default()) return "Pip mask requires an explicit repeat sampler";
  // The default sampler has returned above, so the descriptor can be dereferenced here.
  const render::SamplerDescriptor& s = *image.sampler.descriptor;
  if (s.address_u != render::AddressMode::Repeat || s.address_v != render::AddressMode::Repeat ||
      s.mag_filter != render::FilterMode::Linear || s.min_filter != render::FilterMode::Linear)
    return "Pip sampler must preserve repeat U/V and linear filtering";
  // The exact length, 128 * 128 * 4 = 65536 bytes, keeps the pixel loop inside data.
  if (render::bytes_per_pixel(image.format) != 4 || image.data.size() != std::size_t{kSide} * kSide * 4)
    return "Pip mask requires readable 128-square RGBA pixels";

  // One pass gathers every fact; the rules are then judged in their order.
  std::uint8_t alpha_lo = 255, alpha_hi = 0, grey_lo = 255, grey_hi = 0;
  bool mono = true, border_clear = true;
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x) {
      const std::uint8_t* px = &image.data[(std::size_t{y} * kSide + x) * 4];
      alpha_lo = std::min(alpha_lo, px[3]);
      alpha_hi = std::max(alpha_hi, px[3]);
      // Only the first channel is tracked. It speaks for all three once mono holds, which is why
      // mono is judged before these bounds.
      grey_lo = std::min(grey_lo, px[0]);
      grey_hi = std::max(grey_hi, px[0]);
      mono = mono && px[0] == px[1] && px[1] == px[2];
      // True for rows and columns 0..7 and 120..127.
      const bool border = y < kBorder || y >= kSide - kBorder || x < kBorder || x >= kSide - kBorder;
      border_clear = border_clear && !(border && px[3] != 0);
    }
  if (alpha_lo != 0 || alpha_hi != 184) return "Pip mask alpha must preserve original candidate bounds 0..184";
  if (!mono) return "Pip texture must preserve a neutral monochrome mask";
  const std::uint8_t grey_min = second_candidate ? 112 : 255;
  if (grey_lo != grey_min || grey_hi != 255)
    return fmt::format("{} requires texture RGB bounds {}..255", second_candidate ? "rune-pips-02" : "rune-pips-01",
                       grey_min);
  if (!border_clear) return "Pip mask requires its 8-pixel transparent border";
  return std::nullopt;
}

}  // namespace brindlemar::client::rune_pips
