/*
 * Packs a frame's meshes, materials, joints and lights into the GL buffers that the shaders read.
 * build runs first and fills arrays that share indices: a mesh's position in FrameData is also its
 * instance, and materials with the same key share one slot. Lights stay on the CPU until
 * upload_exposed_lights scales them by an exposure. View, draw ids and tile lists have uploads of
 * their own, bind attaches everything but the material, and bind_material selects that by slot.
 */
#include "engine/render/gl/gpu_frame.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "engine/base/log.hpp"
#include "engine/render/gl/light_tiles.hpp"
#include "engine/render/program_key.hpp"

namespace engine::render::gl {
namespace {

// Binds the texture to its unit of the slot and gives the shader's anisotropy for it (1 without).
std::uint32_t texture_flag(const TextureCache& textures, const asset::Handle<Image>& h, std::uint32_t flag, int unit,
                           MaterialSlot& slot, float& anisotropy) {
  anisotropy = 1.0f;
  if (!h) return 0;
  const GpuTexture* t = textures.find(h.id());
  // A texture that is not found, or that has several layers, counts as absent: its flag stays
  // clear and the slot's unit is left untouched.
  if (!t || t->info.layers != 1) return 0;
  slot.textures[static_cast<std::size_t>(unit)] = t->texture;
  slot.samplers[static_cast<std::size_t>(unit)] = t->info.sampler_id;
  anisotropy = t->shader_anisotropy;
  return flag | (anisotropy > 1.0f ? material_flag::kAnisotropic : 0u);
}

template <typename T>
void upload(GLuint buffer, const std::vector<T>& data) {
  // The whole storage is replaced, so the size may change from one upload to the next. An empty
  // vector would leave a buffer without storage, which is why callers pad theirs.
  glNamedBufferData(buffer, static_cast<GLsizeiptr>(data.size() * sizeof(T)), data.data(), GL_STREAM_DRAW);
}

}  // namespace

GpuFrame::GpuFrame() {
  for (GLuint* b : {&instance_buf_, &light_buf_, &material_buf_, &joint_buf_, &draw_id_buf_, &view_buf_, &tile_buf_})
    glCreateBuffers(1, b);
  // Gives the tile buffer storage before the first upload_tile_lights.
  upload(tile_buf_, std::vector<std::uint32_t>(kTileStride, 0u));
  GLint align = 1;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
  const auto a = static_cast<std::size_t>(std::max(align, 1));
  // Rounds the size up to a multiple of the alignment: 100 bytes at an alignment of 64 become (100
  // + 63) / 64 * 64 = 128.
  material_stride_ = (sizeof(MaterialGpu) + a - 1) / a * a;
}

GpuFrame::~GpuFrame() {
  for (GLuint b : {instance_buf_, light_buf_, material_buf_, joint_buf_, draw_id_buf_, view_buf_, tile_buf_})
    glDeleteBuffers(1, &b);
}

void GpuFrame::build(const FrameData& f, MeshCache& meshes, const TextureCache& textures,
                     std::uint64_t& mesh_uploads) {
  mesh_frame_.assign(f.meshes.size(), MeshFrame{});
  materials_.clear();
  material_slots_.clear();
  material_flags_.clear();
  std::unordered_map<std::uint64_t, std::uint32_t> slot_of;
  std::vector<InstanceGpu> instances(f.meshes.size());
  joints_.clear();

  // Lights: the brightest shadowed directional light is the sun; point and spot go to the list.
  sun_.reset();
  lights_cpu_.clear();
  local_lights_.clear();
  for (const ExtractedLight& l : f.lights) {
    if (l.kind == ExtractedLight::Kind::Directional) {
      // The first directional light is taken, and only a shadowed one can replace an unshadowed
      // one: from unshadowed A, shadowed B and shadowed C, B stays. The other directional lights
      // are dropped.
      if (!sun_ || (l.shadows && !sun_->shadows)) sun_ = l;
      continue;
    }
    LightGpu g;
    g.position_range = Vec4(l.position, l.range);
    g.color_kind = Vec4(l.color, l.kind == ExtractedLight::Kind::Spot ? 1.0f : 0.0f);
    g.direction = Vec4(glm::normalize(l.direction), 0.0f);
    const float cos_outer = std::cos(l.outer_angle), cos_inner = std::cos(l.inner_angle);
    // Scale and offset turn the cosine of an angle into a cone falloff of 0 at the outer edge and
    // 1 at the inner. With cosines 0.5 and 0.75 the scale is 4 and the offset -2. The lower bound
    // avoids dividing by zero when both angles are equal.
    const float scale = 1.0f / std::max(cos_inner - cos_outer, 1e-4f);
    // A light without range reaches nothing.
    const float inv_range = l.range > 0.0f ? 1.0f / l.range : std::numeric_limits<float>::max();
    g.spot = Vec4(scale, -cos_outer * scale, inv_range, 0.0f);
    lights_cpu_.push_back(g);
    local_lights_.push_back(l);
  }
  // Must come before any light upload, which writes into an array of exactly kMaxLocalLights
  // entries.
  if (local_lights_.size() > kMaxLocalLights) keep_brightest_lights();

  for (std::size_t i = 0; i < f.meshes.size(); ++i) {
    const ExtractedMesh& m = f.meshes[i];
    MeshFrame& mf = mesh_frame_[i];
    mf.gpu = m.morph_targets ? meshes.morphed(m.entity, m.mesh_id, *m.mesh, *m.morph_targets, *m.morph_weights,
                                               mesh_uploads)
                             : meshes.get(m.mesh_id, *m.mesh, mesh_uploads);
    // The size is the slot a new material will get; for a known key emplace changes nothing and
    // returns the earlier slot.
    auto [it, fresh] = slot_of.emplace(m.material.key, static_cast<std::uint32_t>(materials_.size()));
    if (fresh) {
      const StandardMaterial& s = *m.material.base;
      MaterialGpu g;
      g.base_color = s.base_color.to_linear();
      g.emissive = s.emissive.to_linear();
      g.params = Vec4(std::clamp(s.perceptual_roughness, 0.089f, 1.0f), s.metallic, s.reflectance,
                      s.alpha_mode.cutoff);
      g.uv_transform = Vec4(s.uv_scale, s.uv_offset);
      g.uv_turn = Vec4(std::cos(s.uv_rotation), std::sin(s.uv_rotation), 0.0f, 0.0f);
      MaterialSlot slot;
      std::uint32_t flags = 0;
      // The unit numbers are indices into the slot's arrays, and issue binds each entry to the
      // unit of the same number.
      flags |= texture_flag(textures, s.base_color_texture, material_flag::kBaseTexture, 0, slot, g.anisotropy.x);
      flags |= texture_flag(textures, s.emissive_texture, material_flag::kEmissiveTexture, 1, slot, g.anisotropy.y);
      flags |= texture_flag(textures, s.metallic_roughness_texture, material_flag::kMetallicRoughnessTexture, 2, slot,
                            g.anisotropy.z);
      flags |= texture_flag(textures, s.normal_map_texture, material_flag::kNormalMap, 3, slot, g.anisotropy.w);
      // The four anisotropy components are taken by now, so the fifth texture's value travels in
      // uv_turn.z.
      flags |= texture_flag(textures, s.occlusion_texture, material_flag::kOcclusionTexture, 4, slot, g.uv_turn.z);
      if (s.unlit) flags |= material_flag::kUnlit;
      if (s.double_sided || !s.cull_mode) flags |= material_flag::kDoubleSided;
      if (s.cull_mode == Face::Front && !s.double_sided) flags |= material_flag::kCullFront;
      if (s.fog_enabled) flags |= material_flag::kFogEnabled;
      if (s.depth_bias != 0.0f) flags |= material_flag::kDepthBias;
      materials_.push_back(g);
      material_slots_.push_back(slot);
      material_flags_.push_back(flags);
    }
    mf.material_slot = it->second;
    mf.material_flags = material_flags_[it->second];

    InstanceGpu& inst = instances[i];
    inst.world = m.world;
    // The inverse transpose keeps normals perpendicular under uneven scale: stretching x by 2
    // turns normal (1, 1, 0) into (0.5, 1, 0), still at right angles to the stretched tangent (2,
    // -1, 0).
    inst.normal_matrix = Mat4(glm::transpose(glm::inverse(Mat3(m.world))));
    inst.info[0] = 0;
    inst.info[1] = m.receives_shadows ? 1u : 0u;
    inst.info[2] = inst.info[3] = 0;
    if (m.skin) {
      // Skins lie end to end in one array: after a first skin of 20 matrices, the second has
      // joint_base 20. Matrices beyond kMaxJoints are left out.
      mf.joint_base = static_cast<std::uint32_t>(joints_.size());
      const std::size_t n = std::min(m.skin->matrices.size(), kMaxJoints);
      joints_.insert(joints_.end(), m.skin->matrices.begin(), m.skin->matrices.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }
  // One filler element each, so that an empty scene still has storage to bind.
  if (instances.empty()) instances.push_back(InstanceGpu{});
  if (materials_.empty()) materials_.push_back(MaterialGpu{});
  if (joints_.empty()) joints_.push_back(Mat4(1.0f));
  upload(instance_buf_, instances);
  upload(joint_buf_, joints_);
  // Each material at an offset its own uniform-block binding may start at.
  std::vector<std::byte> padded(materials_.size() * material_stride_);
  for (std::size_t i = 0; i < materials_.size(); ++i)
    std::memcpy(padded.data() + i * material_stride_, &materials_[i], sizeof(MaterialGpu));
  upload(material_buf_, padded);
}

void GpuFrame::keep_brightest_lights() {
  if (!warned_light_limit_) {
    ENGINE_WARN("render: {} point and spot lights; the {} brightest light the frame", local_lights_.size(),
                kMaxLocalLights);
    warned_light_limit_ = true;
  }
  // Both lists are compacted in place and must stay parallel. This needs ascending indices, so
  // that no source is overwritten before it is read: with 0, 2, 3 kept, entry 1 takes 2 and entry
  // 2 takes 3.
  const std::vector<std::uint32_t> kept = brightest_lights(local_lights_, kMaxLocalLights);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    local_lights_[k] = local_lights_[kept[k]];
    lights_cpu_[k] = lights_cpu_[kept[k]];
  }
  local_lights_.resize(kept.size());
  lights_cpu_.resize(kept.size());
}

void GpuFrame::upload_view(const ViewGpu& view) {
  glNamedBufferData(view_buf_, sizeof view, &view, GL_STREAM_DRAW);
}

void GpuFrame::upload_draw_ids(std::vector<std::uint32_t>& ids) {
  // The filler goes into the caller's own vector, so its size is 1 afterwards.
  if (ids.empty()) ids.push_back(0);
  upload(draw_id_buf_, ids);
}

void GpuFrame::upload_exposed_lights(float exposure) {
  // The whole block, as the shaders declare it.
  std::vector<LightGpu> lights(kMaxLocalLights);
  for (std::size_t i = 0; i < lights_cpu_.size(); ++i) {
    lights[i] = lights_cpu_[i];
    // Scales from the unexposed copy, so repeated calls with different exposures do not build up.
    // The w component holds the spot flag and must not be scaled.
    lights[i].color_kind = Vec4(Vec3(lights_cpu_[i].color_kind) * exposure, lights_cpu_[i].color_kind.w);
  }
  upload(light_buf_, lights);
}

void GpuFrame::bind_material(std::uint32_t slot) const {
  // The offset must use the same stride as the padded copy in build, which keeps it a multiple of
  // the required alignment.
  glBindBufferRange(GL_UNIFORM_BUFFER, kBindMaterial, material_buf_, static_cast<GLintptr>(slot * material_stride_),
                    sizeof(MaterialGpu));
}

void GpuFrame::upload_tile_lights(const std::vector<std::uint32_t>& words) { upload(tile_buf_, words); }

// These bindings cover whole buffers and follow their size, so a later upload to the same buffer
// needs no new bind.
void GpuFrame::bind() const {
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kBindInstances, instance_buf_);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kBindJoints, joint_buf_);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kBindDrawIds, draw_id_buf_);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kBindTileLights, tile_buf_);
  glBindBufferBase(GL_UNIFORM_BUFFER, kBindView, view_buf_);
  glBindBufferBase(GL_UNIFORM_BUFFER, kBindLights, light_buf_);
}

}  // namespace engine::render::gl
