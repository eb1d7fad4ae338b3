#pragma once
// Images uploaded as textures, and samplers shared by descriptor.
#include <epoxy/gl.h>

#include <memory>
#include <unordered_map>

#include "engine/ecs/world.hpp"
#include "engine/render/plugin.hpp"

namespace engine::render::gl {

struct GpuTexture {
  GLuint texture = 0;
  GpuImageInfo info;
  // The anisotropy the mesh shaders filter this texture with themselves (1: the sampler's own
  // filtering is all). Set on a software rasteriser only; see TextureCache.
  float shader_anisotropy = 1.0f;
};

// Linear filtering clamped at the edges: the sampling state of targets that later passes read.
void set_linear_clamp(GLuint texture);

// On a software rasteriser the sampler's anisotropic filter walks the whole footprint texel by texel,
// several times the cost of the trilinear probes a GPU's filter takes, so there the samplers filter
// trilinearly and the mesh shaders take the probes (GpuTexture::shader_anisotropy).
class TextureCache {
 public:
  // Learns whether anisotropic filtering is offered and reports it in RenderDiagnostics.
  explicit TextureCache(ecs::World& world);
  ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // Uploads images as soon as they appear or change, every level; drops removed ones.
  void apply_events(ecs::World& world);
  const GpuTexture* find(asset::AssetId<Image> id) const;
  GLuint sampler(const SamplerDescriptor& d, bool mipmapped);
  // 1×1 white, bound where a material has no texture.
  GLuint white() const { return white_; }
  GLuint default_sampler() const { return default_sampler_; }

 private:
  struct SamplerKey {
    SamplerDescriptor d;
    bool mipmapped;
    bool operator==(const SamplerKey&) const = default;
  };
  struct SamplerKeyHash {
    std::size_t operator()(const SamplerKey& k) const;
  };

  void upload(asset::AssetId<Image> id, const Image& img, const SamplerDescriptor& def);

  bool anisotropy_ = false;
  bool shader_anisotropy_ = false;  // a software rasteriser: the shaders filter anisotropically
  float max_anisotropy_ = 1.0f;
  std::shared_ptr<GpuImages::Shared> registry_;
  std::unordered_map<asset::AssetId<Image>, GpuTexture> textures_;
  std::unordered_map<SamplerKey, GLuint, SamplerKeyHash> samplers_;
  ecs::MessageCursor cursor_;
  GLuint white_ = 0, default_sampler_ = 0;
};

}  // namespace engine::render::gl
