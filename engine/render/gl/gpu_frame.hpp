#pragma once
// One frame's data on the GPU, shared by every pass: instances and joint palettes in storage buffers,
// lights and materials in uniform blocks, plus the per-pass view block, draw ids and light tiles.
#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/render/frame.hpp"
#include "engine/render/gl/gpu_layouts.hpp"
#include "engine/render/gl/mesh_cache.hpp"
#include "engine/render/gl/texture_cache.hpp"

namespace engine::render::gl {

// Per extracted mesh (same index as FrameData::meshes).
struct MeshFrame {
  GpuMesh* gpu = nullptr;
  std::uint32_t material_slot = 0;
  std::uint32_t material_flags = 0;  // material_flag bits
  std::uint32_t joint_base = 0;      // first palette matrix in the joint buffer
};

// The textures and samplers of one material, by unit.
struct MaterialSlot {
  std::array<GLuint, kMaterialTextureUnits> textures{};
  std::array<GLuint, kMaterialTextureUnits> samplers{};
};

class GpuFrame {
 public:
  GpuFrame();
  ~GpuFrame();
  GpuFrame(const GpuFrame&) = delete;
  GpuFrame& operator=(const GpuFrame&) = delete;

  // Uploads the frame's meshes (where needed), materials, instances, joints and lights.
  void build(const FrameData& f, MeshCache& meshes, const TextureCache& textures, std::uint64_t& mesh_uploads);

  const std::vector<MeshFrame>& meshes() const { return mesh_frame_; }
  const MaterialSlot& material_slot(std::uint32_t i) const { return material_slots_[i]; }
  const MaterialGpu& material(std::uint32_t slot) const { return materials_[slot]; }
  // The directional light that lights and shadows this frame, if any.
  const std::optional<ExtractedLight>& sun() const { return sun_; }
  // Point and spot lights, in light-buffer order: at most kMaxLocalLights, the brightest.
  const std::vector<ExtractedLight>& local_lights() const { return local_lights_; }

  void upload_view(const ViewGpu& view);
  void upload_draw_ids(std::vector<std::uint32_t>& ids);
  // Light colours are kept unexposed; each view uploads them with its own exposure.
  void upload_exposed_lights(float exposure);
  void upload_tile_lights(const std::vector<std::uint32_t>& words);
  void bind() const;
  // The material block of the draws that follow.
  void bind_material(std::uint32_t slot) const;

 private:
  GLuint instance_buf_ = 0, light_buf_ = 0, material_buf_ = 0, joint_buf_ = 0, draw_id_buf_ = 0, view_buf_ = 0,
         tile_buf_ = 0;
  std::vector<MeshFrame> mesh_frame_;
  std::vector<MaterialGpu> materials_;
  std::vector<MaterialSlot> material_slots_;
  std::vector<std::uint32_t> material_flags_;
  std::vector<Mat4> joints_;
  std::vector<LightGpu> lights_cpu_;
  std::vector<ExtractedLight> local_lights_;  // same order as lights_cpu_
  std::optional<ExtractedLight> sun_;
  std::size_t material_stride_ = sizeof(MaterialGpu);
  bool warned_light_limit_ = false;

  // Drops the dimmest point and spot lights beyond what the Lights block holds.
  void keep_brightest_lights();
};

}  // namespace engine::render::gl
