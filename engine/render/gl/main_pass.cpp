/*
 * Draws one view in a fixed sequence: each visible mesh gets a program key and a view depth, the
 * sorted entries become batches, and the view's own buffers are filled before anything is issued.
 * Point and spot lights are binned into tiles here, since the tiles depend on this view's camera
 * and rectangle. The draw id list and tile storage are members, refilled by each call. Opaque
 * batches are issued before translucent ones, and the GL state is reset at the end.
 */
#include "engine/render/gl/main_pass.hpp"

#include <algorithm>

#include <glm/gtc/matrix_access.hpp>

#include "engine/render/gl/opaque_statistics.hpp"

namespace engine::render::gl {
namespace {

ProgramKey main_key(const ExtractedMesh& m, const MeshFrame& mf, const ExtractedView& v, bool shadow_map, bool sun,
                    ProgramCache& programs) {
  ProgramKey k;
  // The joint bit follows the skin, not the vertex data: a mesh with joint attributes but no skin
  // gets the same key as one without them.
  k.layout = mf.gpu->layout & ~vertex_attr::kJoints;
  k.skinned = m.skin != nullptr;
  if (k.skinned) k.layout |= vertex_attr::kJoints;
  k.material = mf.material_flags;
  k.alpha = m.material.base->alpha_mode.kind;
  k.pass = PassKind::Main;
  k.fog = v.fog.has_value() && (mf.material_flags & material_flag::kFogEnabled);
  if (k.fog) {
    k.fog_kind = v.fog->falloff.kind;
    // Additive and multiplied surfaces fade out into fog of any colour.
    const bool blended = k.alpha == AlphaMode::Kind::Add || k.alpha == AlphaMode::Kind::Multiply;
    k.fog_inscatter = sun && !blended && v.fog->directional_light_color.a > 0.0f;
  }
  // Unlit materials keep the same key whether or not a shadow map exists.
  k.receive_shadows = shadow_map && !(mf.material_flags & material_flag::kUnlit);
  if (m.material.specialization.depth) {
    k.depth_override = true;
    k.depth = *m.material.specialization.depth;
  }
  k.hook = programs.hook_id(m.material.specialization.fragment_hook);
  return k;
}

ViewGpu view_block(const ExtractedView& v, const Mat4& view_from_world, const ExtractedLight* sun,
                   const SunShadow* shadow) {
  // Zeroed first, so a view without sun, shadow or fog uploads zeros there; the 1 in
  // sun_direction.w and in shadow_params.w is set only when there is a sun or a shadow map.
  ViewGpu vg{};
  vg.clip_from_world = v.clip_from_view * view_from_world;
  vg.camera_position = Vec4(Vec3(v.world_from_view[3]), 1.0f);
  // Ambient and sun colours are multiplied by the view's exposure here, as upload_exposed_lights
  // does for the local lights, so the two must use the same value.
  vg.ambient = Vec4(Vec3(v.ambient.color.to_linear()) * v.ambient.brightness * v.exposure, 0.0f);
  if (shadow) vg.light_clip_from_world = shadow->light_clip_from_world;
  if (sun) {
    vg.sun_direction = Vec4(glm::normalize(sun->direction), 1.0f);
    vg.sun_color = Vec4(sun->color * v.exposure, 0.0f);
    vg.shadow_params = Vec4(sun->depth_bias, sun->normal_bias, shadow ? shadow->texel : 0.0f, shadow ? 1.0f : 0.0f);
  }
  if (v.fog) {
    vg.fog_color = v.fog->color.to_linear();
    vg.fog_light_color = v.fog->directional_light_color.to_linear();
    vg.fog_params = Vec4(v.fog->falloff.start, v.fog->falloff.end, v.fog->falloff.density,
                         v.fog->directional_light_exponent);
    vg.fog_kind[0] = static_cast<std::uint32_t>(v.fog->falloff.kind);
  }
  return vg;
}

}  // namespace

void MainPass::draw(const FrameData& f, const ExtractedView& v, const ViewRect& rect, const SunShadow* shadow,
                    const HdrTarget& hdr, GpuFrame& frame, ProgramCache& programs, const TextureCache& textures,
                    DrawCounters& counters, PassClock& clock) {
  const Mat4 view_from_world = glm::inverse(v.world_from_view);
  const Vec3 cam_pos = Vec3(v.world_from_view[3]);
  // The camera looks down its local -Z, so forward is the negated third column.
  const Vec3 forward = -glm::normalize(Vec3(v.world_from_view[2]));
  const auto& meshes = frame.meshes();
  std::vector<DrawEntry> opaque, translucent;
  for (std::uint32_t i : v.visible) {
    const ExtractedMesh& m = f.meshes[i];
    const ProgramKey k = main_key(m, meshes[i], v, shadow != nullptr, frame.sun().has_value(), programs);
    // Depth is measured along the view direction, not as distance: a centre 10 units ahead and 5
    // to the side sorts as 10.
    const float depth = glm::dot(Vec3(m.world * Vec4(m.bounds.center, 1.0f)) - cam_pos, forward);
    if (m.material.base->alpha_mode.is_translucent()) translucent.push_back({k, i, depth});
    else opaque.push_back({k, i, depth});
  }
  // Grouping comes before depth: entries with the same program, material and mesh end up side by
  // side, and nearness only orders entries within such a group.
  std::sort(opaque.begin(), opaque.end(), [&](const DrawEntry& a, const DrawEntry& b) {
    const auto ka = a.key.hash(), kb = b.key.hash();
    if (ka != kb) return ka < kb;
    const auto& ma = meshes[a.mesh_index];
    const auto& mb = meshes[b.mesh_index];
    if (ma.material_slot != mb.material_slot) return ma.material_slot < mb.material_slot;
    if (ma.gpu != mb.gpu) return ma.gpu < mb.gpu;
    return a.sort < b.sort;
  });
  // Blending depends on order, so the farthest comes first; the stable sort keeps entries of equal
  // depth in visible order.
  std::stable_sort(translucent.begin(), translucent.end(),
                   [](const DrawEntry& a, const DrawEntry& b) { return a.sort > b.sort; });
  draw_ids_.clear();
  std::vector<DrawCall> opaque_calls, translucent_calls;
  // Both lists share one id buffer, so it is cleared before the first batch and uploaded after the
  // second.
  batch(opaque, f, frame, true, opaque_calls, draw_ids_);
  batch(translucent, f, frame, false, translucent_calls, draw_ids_);
  // Nearest batches first so early depth rejection spares shading behind them. (A depth pre-pass
  // saves about a tenth of the opaque pass's CPU in the keep and the glacier, but adds more wall
  // than that: on a software rasteriser the vertex work, on the drawing thread, doubles.)
  std::stable_sort(opaque_calls.begin(), opaque_calls.end(),
                   [](const DrawCall& a, const DrawCall& b) { return a.sort_depth < b.sort_depth; });
  frame.upload_draw_ids(draw_ids_);

  const auto& sun = frame.sun();
  // A projection that isn't perspective has no near distance to read here, so its slices start
  // from 0.1.
  float near = 0.1f;
  if (const auto* p = v.projection.perspective()) near = p->near;
  bin_lights(frame.local_lights(), view_from_world, v.clip_from_view, near, v.far,
             UVec2(static_cast<std::uint32_t>(rect.w), static_cast<std::uint32_t>(rect.h)), tiles_);
  counters.tile_lights_dropped += tiles_.dropped;
  ViewGpu view = view_block(v, view_from_world, sun ? &*sun : nullptr, shadow);
  // View-space z is negative in front of the camera, so the row is negated: a point 5 units ahead
  // has z = -5 and depth 5.
  view.depth_row = -glm::row(view_from_world, 2);
  view.light_slices = Vec4(tiles_.slices.near, tiles_.slices.scale, 0.0f, 0.0f);
  frame.upload_view(view);
  frame.upload_exposed_lights(v.exposure);
  frame.upload_tile_lights(tiles_.words);
  frame.bind();
  // Binding 0 clears whatever map an earlier view left on the unit; sampler 0 leaves filtering and
  // comparison to the texture's own parameters.
  glBindTextureUnit(kShadowMapUnit, shadow ? shadow->map : 0);
  glBindSampler(kShadowMapUnit, 0);

  glBindFramebuffer(GL_FRAMEBUFFER, hdr.framebuffer());
  glViewport(rect.x, rect.y, rect.w, rect.h);
  // glClear ignores the viewport but obeys the scissor, so this keeps the clears below from wiping
  // other views in the shared target.
  glEnable(GL_SCISSOR_TEST);
  glScissor(rect.x, rect.y, rect.w, rect.h);
  if (v.clear) {
    glClearColor(v.clear_color.r, v.clear_color.g, v.clear_color.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // glClear also obeys the depth mask, so writes must be on first. Depth is cleared even when the
  // view keeps its colour.
  glDepthMask(GL_TRUE);
  // Cleared to 0 instead of GL's default 1, so 0 stands for the farthest depth and nearer surfaces
  // need larger values.
  glClearDepthf(0.0f);
  glClear(GL_DEPTH_BUFFER_BIT);
  // Window coordinates count from the target's corner, tiles from the view's, so the origin goes
  // along: pixel 700 of a view starting at 640 lies in column 60 / 32 = 1.
  const glm::uvec4 grid(tiles_.tiles_x, kTileSize, static_cast<std::uint32_t>(rect.x), static_cast<std::uint32_t>(rect.y));
  OpaqueStatistics statistics(clock.statistics());
  issue(opaque_calls, false, grid, programs, frame, textures, counters);
  // Finished before the translucent batches are issued, so the statistics cover the opaque ones
  // alone.
  statistics.finish(v, rect, hdr, tiles_, frame.local_lights());
  clock.lap(RenderProfile::Pass::MainOpaque);
  issue(translucent_calls, false, grid, programs, frame, textures, counters);
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
}

}  // namespace engine::render::gl
