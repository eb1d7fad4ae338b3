#include "engine/render/gl/shadow_pass.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "engine/render/gl/light_tiles.hpp"
#include "engine/render/gl/texture_cache.hpp"

namespace engine::render::gl {
namespace {

constexpr int kShadowMapSize = 2048;

struct Aabb3 {
  Vec3 min{std::numeric_limits<float>::max()}, max{-std::numeric_limits<float>::max()};
  void add(Vec3 p) {
    min = glm::min(min, p);
    max = glm::max(max, p);
  }
  void add(const Aabb3& b) {
    if (b.empty()) return;
    add(b.min);
    add(b.max);
  }
  bool empty() const { return min.x > max.x; }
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

// The light-space box of what a caster draws: its bounds through its transform or, skinned, through
// every matrix of its palette (a skinned vertex is a weighted mean of its joints' placements of it,
// so it lies within their hull). None for a morphed caster: its offsets may leave its bounds.
std::optional<Aabb3> light_box(const ExtractedMesh& m, const Mat4& light_from_world) {
  if (m.morph_targets) return std::nullopt;
  Aabb3 box;
  auto add_corners = [&](const Mat4& to_light) {
    for (int c = 0; c < 8; ++c) {
      const Vec3 corner = m.bounds.center + m.bounds.half_extents * Vec3(c & 1 ? 1 : -1, c & 2 ? 1 : -1, c & 4 ? 1 : -1);
      box.add(Vec3(to_light * Vec4(corner, 1.0f)));
    }
  };
  if (m.skin) {
    if (m.skin->matrices.empty()) return std::nullopt;
    for (const Mat4& joint : m.skin->matrices) add_corners(light_from_world * joint);
  } else {
    add_corners(light_from_world * m.world);
  }
  return box;
}

// A depth target of `size` texels and the framebuffer that draws into it.
ShadowPass::Target make_target(UVec2 size) {
  ShadowPass::Target t;
  glCreateTextures(GL_TEXTURE_2D, 1, &t.texture);
  glTextureStorage2D(t.texture, 1, GL_DEPTH_COMPONENT32F, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
  set_linear_clamp(t.texture);
  glCreateFramebuffers(1, &t.fbo);
  glNamedFramebufferTexture(t.fbo, GL_DEPTH_ATTACHMENT, t.texture, 0);
  glNamedFramebufferDrawBuffer(t.fbo, GL_NONE);
  return t;
}

// The main pass samples a map through a depth comparison.
void compare_depths(const ShadowPass::Target& t) {
  glTextureParameteri(t.texture, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  // Reversed depth: a point is lit when it is at least as near the light as the stored depth.
  glTextureParameteri(t.texture, GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL);
}

bool fits_across(const Aabb3& box, float across) {
  return box.max.x - box.min.x <= across && box.max.y - box.min.y <= across;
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
  map_ = make_target(UVec2(kShadowMapSize));
  compare_depths(map_);
}

ShadowPass::~ShadowPass() {
  for (Target* t : {&map_, &still_, &live_}) {
    if (t->fbo) glDeleteFramebuffers(1, &t->fbo);
    if (t->texture) glDeleteTextures(1, &t->texture);
  }
}

void ShadowPass::describe(const std::vector<DrawEntry>& entries, const FrameData& f, const GpuFrame& frame,
                          std::vector<CasterDraw>& out) const {
  out.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ExtractedMesh& m = f.meshes[entries[i].mesh_index];
    const MeshFrame& mf = frame.meshes()[entries[i].mesh_index];
    CasterDraw& d = out[i];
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
}

void ShadowPass::ensure_still(UVec2 size) {
  if (still_.texture && glm::all(glm::greaterThanEqual(still_capacity_, size))) return;
  for (Target* t : {&still_, &live_}) {
    if (t->fbo) glDeleteFramebuffers(1, &t->fbo);
    if (t->texture) glDeleteTextures(1, &t->texture);
  }
  // Grown with room to spare, so a caster that grows the box a little does not make them again.
  still_capacity_ = glm::min(glm::max(size + size / 4u, still_capacity_), UVec2(kMaxStillMap));
  still_capacity_ = glm::max(still_capacity_, size);
  still_ = make_target(still_capacity_);
  live_ = make_target(still_capacity_);
  compare_depths(live_);
  // What the live map held is gone.
  held_valid_ = false;
}

std::uint32_t ShadowPass::draw_into(const Target& target, UVec2 size, bool keep, const std::vector<DrawEntry>& entries,
                                    const FrameData& f, const Mat4& light_clip_from_world, GpuFrame& frame,
                                    ProgramCache& programs, const TextureCache& textures, DrawCounters& counters) {
  draw_ids_.clear();
  std::vector<DrawCall> calls;
  // Shadow calls take their material slot only for masked cut-outs.
  batch(entries, f, frame, true, calls, draw_ids_);
  frame.upload_draw_ids(draw_ids_);
  ViewGpu vg{};
  vg.clip_from_world = light_clip_from_world;
  frame.upload_view(vg);
  frame.bind();
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  if (!keep) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
    glClearDepthf(0.0f);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
  }
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  // Slope-scaled offset away from the light keeps acne off lit faces.
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(-1.5f, -2.0f);
  // Depth-only variants read no light tiles.
  const std::uint32_t waited = issue(calls, true, glm::uvec4(1, kTileSize, 0, 0), programs, frame, textures, counters);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  return waited;
}

SunShadow ShadowPass::draw(const FrameData& f, const ExtractedView& v, const ExtractedLight& sun, GpuFrame& frame,
                           ProgramCache& programs, const TextureCache& textures, DrawCounters& counters) {
  ++frame_;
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

  // Which casters are still, and the light-space boxes of the still ones and of the others.
  std::vector<char> still(f.meshes.size(), 0);
  std::vector<Aabb3> boxes(f.meshes.size());
  Aabb3 still_box, moving_box;
  bool boxes_known = true;
  for (std::uint32_t i = 0; i < f.meshes.size(); ++i) {
    const ExtractedMesh& m = f.meshes[i];
    if (!m.casts_shadows) continue;
    describe({DrawEntry{shadow_key(m, frame.meshes()[i]), i, 0.0f}}, f, frame, drawing_);
    History& h = history_[m.entity];
    const bool continued = h.seen != 0 && h.seen + 1 == frame_;
    h.still = !continued ? kStillFrames : h.last == drawing_[0] ? std::min(h.still + 1, kStillFrames) : 0;
    h.last = std::move(drawing_[0]);
    h.seen = frame_;
    still[i] = !m.skin && !m.morph_targets && h.still >= kStillFrames;
    if (const auto box = light_box(m, view_from_world)) {
      boxes[i] = *box;
      (still[i] ? still_box : moving_box).add(*box);
    } else {
      boxes_known = false;
    }
  }
  std::erase_if(history_, [&](const auto& entry) { return entry.second.seen != frame_; });

  // Three ways to place the map. With nothing moving and every caster inside a map of the view's
  // texel size, the map is centred on the casters: it holds every shadow and stays put while the
  // camera moves. With casters moving, the map covers the still casters at that texel size (up to
  // kMaxStillMap texels a side), with a depth range that holds what moves above them: the still
  // casters are drawn into a map of their own once, and each frame the moving casters go over it,
  // after the texels the last frame's moving casters covered are copied back from it. Else the map
  // follows the view and is drawn whole.
  Aabb3 all = still_box;
  all.add(moving_box);
  bool from_still = false;
  Vec2 origin(0.0f);
  UVec2 size(kShadowMapSize);
  if (boxes_known && moving_box.empty() && !all.empty() && fits_across(all, 2.0f * (radius - texel))) {
    // Its far side lies as far past the casters as the camera's box could reach past them.
    lc.x = 0.5f * (all.min.x + all.max.x);
    lc.y = 0.5f * (all.min.y + all.max.y);
    ortho.near = -all.max.z - 1.0f;
    ortho.far = -all.min.z + radius + depth_extent;
  } else if (boxes_known && !moving_box.empty() && !still_box.empty()) {
    // On the view's texel grid, a texel of room round the still casters.
    const Vec2 still_origin = glm::floor(Vec2(still_box.min) / texel - 1.0f) * texel;
    const UVec2 still_size = UVec2(glm::ceil((Vec2(still_box.max) - still_origin) / texel)) + 1u;
    const float headroom = radius;  // towards the sun, for what moves above the still casters
    from_still = still_size.x <= kMaxStillMap && still_size.y <= kMaxStillMap &&
                 moving_box.max.z <= still_box.max.z + headroom - 1.0f;
    if (from_still) {
      ensure_still(still_size);
      // The whole map, which may have room beyond the casters: the main pass reads all of it.
      origin = still_origin;
      size = still_capacity_;
      ortho.near = -still_box.max.z - headroom;
      ortho.far = -still_box.min.z + radius + depth_extent;
    }
  }
  if (from_still) {
    ortho.area = Vec4(origin, origin + Vec2(size) * texel);
  } else {
    lc.x = std::floor(lc.x / texel) * texel;
    lc.y = std::floor(lc.y / texel) * texel;
    // Reversed-depth orthographic box around the snapped centre.
    ortho.area = Vec4(lc.x - radius, lc.y - radius, lc.x + radius, lc.y + radius);
  }
  const Mat4 clip = ortho.clip_from_view() * view_from_world;
  const SunShadow out{(from_still ? live_ : map_).texture, clip, texel};

  const Frustum fr = Frustum::from_clip_from_world(clip, Vec3(0), Vec3(0, 0, -1), 0.0f);
  std::vector<DrawEntry> still_entries, entries;
  std::vector<Rect> rects;  // what the moving casters cover in the map, texels
  for (std::uint32_t i = 0; i < f.meshes.size(); ++i) {
    const ExtractedMesh& m = f.meshes[i];
    if (!m.casts_shadows) continue;
    if (!m.skin && !m.morph_targets && !fr.intersects_obb(m.world, m.bounds.center, m.bounds.half_extents)) continue;
    const bool into_still = from_still && still[i];
    (into_still ? still_entries : entries).push_back({shadow_key(m, frame.meshes()[i]), i, 0.0f});
    if (from_still && !into_still) {
      // Two texels of room: rasterisation may touch the texel beside an edge.
      const glm::ivec2 lo = glm::ivec2(glm::floor((Vec2(boxes[i].min) - origin) / texel)) - 2;
      const glm::ivec2 hi = glm::ivec2(glm::ceil((Vec2(boxes[i].max) - origin) / texel)) + 2;
      Rect r{glm::max(lo, glm::ivec2(0)), glm::min(hi, glm::ivec2(size))};
      if (r.hi.x > r.lo.x && r.hi.y > r.lo.y) rects.push_back(r);
    }
  }
  auto by_program = [&](const DrawEntry& a, const DrawEntry& b) {
    const auto ka = a.key.hash(), kb = b.key.hash();
    if (ka != kb) return ka < kb;
    return frame.meshes()[a.mesh_index].gpu < frame.meshes()[b.mesh_index].gpu;
  };
  std::sort(still_entries.begin(), still_entries.end(), by_program);
  std::sort(entries.begin(), entries.end(), by_program);

  bool still_drawn = false;
  if (from_still) {
    describe(still_entries, f, frame, drawing_);
    if (!still_valid_ || still_clip_from_world_ != clip || still_held_ != drawing_) {
      const std::uint32_t waited =
          draw_into(still_, size, false, still_entries, f, clip, frame, programs, textures, counters);
      still_held_.swap(drawing_);
      still_clip_from_world_ = clip;
      still_valid_ = waited == 0;
      still_drawn = true;
    }
  }
  describe(entries, f, frame, drawing_);
  const bool same_map = held_valid_ && held_from_still_ == from_still && held_clip_from_world_ == clip;
  if (!still_drawn && same_map && held_ == drawing_) return out;
  std::uint32_t waited = 0;
  if (from_still) {
    // Copies cost the software rasteriser a memory copy each; drawing the still casters again costs
    // every one of their triangles.
    auto copy_back = [&](const Rect& r) {
      glCopyImageSubData(still_.texture, GL_TEXTURE_2D, 0, r.lo.x, r.lo.y, 0, live_.texture, GL_TEXTURE_2D, 0, r.lo.x,
                         r.lo.y, 0, r.hi.x - r.lo.x, r.hi.y - r.lo.y, 1);
    };
    if (still_drawn || !same_map) copy_back(Rect{glm::ivec2(0), glm::ivec2(size)});
    else
      for (const Rect& r : held_rects_) copy_back(r);
    if (!entries.empty()) waited = draw_into(live_, size, true, entries, f, clip, frame, programs, textures, counters);
  } else {
    waited = draw_into(map_, size, false, entries, f, clip, frame, programs, textures, counters);
  }
  held_.swap(drawing_);
  held_rects_.swap(rects);
  held_clip_from_world_ = clip;
  held_from_still_ = from_still;
  held_valid_ = waited == 0 && (!from_still || still_valid_);
  return out;
}

}  // namespace engine::render::gl
