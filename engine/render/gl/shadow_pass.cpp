#include "engine/render/gl/shadow_pass.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "engine/render/gl/light_tiles.hpp"
#include "engine/render/gl/texture_cache.hpp"

namespace engine::render::gl {
namespace {

constexpr int kShadowMapSize = 2048;

struct Aabb3 {
  Vec3 min, max;
};

ProgramKey shadow_key(const ExtractedMesh& m, const MeshFrame& mf) {
  ProgramKey k;
  const bool mask = m.material.base->alpha_mode.kind == AlphaMode::Kind::Mask;
  k.pass = PassKind::Shadow;
  k.skinned = m.skin != nullptr;
  k.layout = (k.skinned ? vertex_attr::kJoints : 0u) | (mask ? (mf.gpu->layout & vertex_attr::kUv0) : 0u);
  k.alpha = mask ? AlphaMode::Kind::Mask : AlphaMode::Kind::Opaque;
  k.material = mask ? (mf.material_flags & material_flag::kBaseTexture) : 0u;
  k.material |= mf.material_flags & (material_flag::kDoubleSided | material_flag::kCullFront);
  k.receive_shadows = false;
  return k;
}

// The light-space box around every shadow caster; none when there is no caster or one whose
// bounds do not hold its drawn shape (skinned or morphed).
std::optional<Aabb3> caster_box(const FrameData& f, const Mat4& light_from_world) {
  std::optional<Aabb3> box;
  for (const ExtractedMesh& m : f.meshes) {
    if (!m.casts_shadows) continue;
    if (m.skin || m.morph_targets) return std::nullopt;
    const Mat4 to_light = light_from_world * m.world;
    for (int c = 0; c < 8; ++c) {
      const Vec3 corner = m.bounds.center + m.bounds.half_extents * Vec3(c & 1 ? 1 : -1, c & 2 ? 1 : -1, c & 4 ? 1 : -1);
      const Vec3 p = Vec3(to_light * Vec4(corner, 1.0f));
      if (!box) box = Aabb3{p, p};
      box->min = glm::min(box->min, p);
      box->max = glm::max(box->max, p);
    }
  }
  return box;
}

}  // namespace

const ExtractedView* shadow_fit_view(const std::vector<ExtractedView>& views) {
  const bool any_hdr = std::any_of(views.begin(), views.end(), [](const ExtractedView& v) { return v.camera.hdr; });
  const ExtractedView* best = nullptr;
  std::uint64_t best_area = 0;
  // Views are in draw order, so `>=` lets the later of equals win.
  for (const ExtractedView& v : views) {
    if (any_hdr && !v.camera.hdr) continue;
    const UVec2 size = v.camera.computed.viewport.physical_size;
    const std::uint64_t area = std::uint64_t{size.x} * size.y;
    if (!best || area >= best_area) {
      best = &v;
      best_area = area;
    }
  }
  return best;
}

ShadowPass::ShadowPass() {
  glCreateTextures(GL_TEXTURE_2D, 1, &texture_);
  glTextureStorage2D(texture_, 1, GL_DEPTH_COMPONENT32F, kShadowMapSize, kShadowMapSize);
  set_linear_clamp(texture_);
  glTextureParameteri(texture_, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  // Reversed depth: a point is lit when it is at least as near the light as the stored depth.
  glTextureParameteri(texture_, GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL);
  glCreateFramebuffers(1, &fbo_);
  glNamedFramebufferTexture(fbo_, GL_DEPTH_ATTACHMENT, texture_, 0);
  glNamedFramebufferDrawBuffer(fbo_, GL_NONE);
}

ShadowPass::~ShadowPass() {
  glDeleteFramebuffers(1, &fbo_);
  glDeleteTextures(1, &texture_);
}

SunShadow ShadowPass::draw(const FrameData& f, const ExtractedView& v, const ExtractedLight& sun, GpuFrame& frame,
                           ProgramCache& programs, const TextureCache& textures, DrawCounters& counters) {
  const Vec3 dir = glm::normalize(sun.direction);
  // Fit a sphere around the first 80 units of the camera's view; snapped to texels so it does
  // not shimmer as the camera moves.
  const float reach = std::min(v.far, 80.0f);
  float near_z = 0.1f;
  if (const auto* p = v.projection.perspective()) near_z = p->near;
  const auto corners = v.projection.frustum_corners(-near_z, -reach);
  Vec3 centre(0.0f);
  std::array<Vec3, 8> world{};
  for (std::size_t i = 0; i < 8; ++i) {
    world[i] = Vec3(v.world_from_view * Vec4(corners[i], 1.0f));
    centre += world[i] / 8.0f;
  }
  float radius = 0.0f;
  for (const Vec3& c : world) radius = std::max(radius, glm::length(c - centre));
  radius = std::ceil(radius);
  const Vec3 up = std::abs(dir.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
  Mat4 view_from_world = glm::lookAt(Vec3(0.0f), dir, up);
  const float texel = 2.0f * radius / static_cast<float>(kShadowMapSize);
  Vec3 lc = Vec3(view_from_world * Vec4(centre, 1.0f));
  const float depth_extent = radius + 200.0f;
  OrthographicProjection ortho;
  ortho.near = -lc.z - depth_extent;
  ortho.far = -lc.z + radius;
  // When every caster fits across a map of the same texel size, the map centred on them holds every
  // shadow there is, and it stays put while the camera moves. Its far side lies as far past the
  // casters as the camera's box could reach past them.
  if (const auto box = caster_box(f, view_from_world);
      box && box->max.x - box->min.x <= 2.0f * (radius - texel) && box->max.y - box->min.y <= 2.0f * (radius - texel)) {
    lc.x = 0.5f * (box->min.x + box->max.x);
    lc.y = 0.5f * (box->min.y + box->max.y);
    ortho.near = -box->max.z - 1.0f;
    ortho.far = -box->min.z + radius + depth_extent;
  }
  lc.x = std::floor(lc.x / texel) * texel;
  lc.y = std::floor(lc.y / texel) * texel;
  // Reversed-depth orthographic box around the snapped centre.
  ortho.area = Vec4(lc.x - radius, lc.y - radius, lc.x + radius, lc.y + radius);
  const SunShadow out{texture_, ortho.clip_from_view() * view_from_world, texel};

  const Frustum fr = Frustum::from_clip_from_world(out.light_clip_from_world, Vec3(0), Vec3(0, 0, -1), 0.0f);
  std::vector<DrawEntry> entries;
  for (std::uint32_t i = 0; i < f.meshes.size(); ++i) {
    const ExtractedMesh& m = f.meshes[i];
    if (!m.casts_shadows) continue;
    if (!m.skin && !m.morph_targets && !fr.intersects_obb(m.world, m.bounds.center, m.bounds.half_extents)) continue;
    entries.push_back({shadow_key(m, frame.meshes()[i]), i, 0.0f});
  }
  std::sort(entries.begin(), entries.end(), [&](const DrawEntry& a, const DrawEntry& b) {
    const auto ka = a.key.hash(), kb = b.key.hash();
    if (ka != kb) return ka < kb;
    return frame.meshes()[a.mesh_index].gpu < frame.meshes()[b.mesh_index].gpu;
  });

  drawing_.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ExtractedMesh& m = f.meshes[entries[i].mesh_index];
    const MeshFrame& mf = frame.meshes()[entries[i].mesh_index];
    CasterDraw& d = drawing_[i];
    d.world = m.world;
    d.program = entries[i].key;
    d.mesh = mf.gpu;
    d.mesh_version = mf.gpu->version;
    if (m.skin) d.joints = m.skin->matrices;
    else d.joints.clear();
    d.cutout = {};
    d.cutout_texture = 0;
    if (entries[i].key.alpha == AlphaMode::Kind::Mask) {
      std::memcpy(d.cutout.data(), &frame.material(mf.material_slot), sizeof(MaterialGpu));
      d.cutout_texture = frame.material_slot(mf.material_slot).textures[0];
    }
  }
  if (held_valid_ && held_clip_from_world_ == out.light_clip_from_world && held_ == drawing_) return out;

  draw_ids_.clear();
  std::vector<DrawCall> calls;
  // Shadow calls take their material slot only for masked cut-outs.
  batch(entries, f, frame, true, calls, draw_ids_);
  frame.upload_draw_ids(draw_ids_);
  ViewGpu vg{};
  vg.clip_from_world = out.light_clip_from_world;
  frame.upload_view(vg);
  frame.bind();
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, kShadowMapSize, kShadowMapSize);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClearDepthf(0.0f);
  glClear(GL_DEPTH_BUFFER_BIT);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  // Slope-scaled offset away from the light keeps acne off lit faces.
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(-1.5f, -2.0f);
  // Depth-only variants read no light tiles.
  const std::uint32_t waited = issue(calls, true, glm::uvec4(1, kTileSize, 0, 0), programs, frame, textures, counters);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  held_.swap(drawing_);
  held_clip_from_world_ = out.light_clip_from_world;
  held_valid_ = waited == 0;
  return out;
}
}  // namespace engine::render::gl
