#include "engine/render/gl/texture_cache.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#include "engine/base/log.hpp"

namespace engine::render::gl {
namespace {

struct FormatGl {
  GLenum internal, format, type;
};
FormatGl gl_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::Rgba8Unorm: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba8UnormSrgb: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::R8Unorm: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba16Float: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case TextureFormat::Rgba32Float: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
  }
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

// Mesa's software rasterisers.
bool software_rasteriser() {
  const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") || std::strstr(name, "swrast"));
}

// The anisotropy a sampler asks for, where it filters linearly between levels of a mip chain: the
// filtering anisotropy refines.
float anisotropy_of(const SamplerDescriptor& d, bool mipmapped, float max_anisotropy) {
  if (!mipmapped || d.anisotropy_clamp <= 1 || d.min_filter != FilterMode::Linear) return 1.0f;
  return std::min(static_cast<float>(d.anisotropy_clamp), max_anisotropy);
}

GLenum gl_address(AddressMode m) {
  switch (m) {
    case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
    case AddressMode::Repeat: return GL_REPEAT;
    case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
    case AddressMode::ClampToBorder: return GL_CLAMP_TO_BORDER;
  }
  return GL_CLAMP_TO_EDGE;
}

}  // namespace

void set_linear_clamp(GLuint texture) {
  glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

std::size_t TextureCache::SamplerKeyHash::operator()(const SamplerKey& k) const {
  std::size_t h = static_cast<std::size_t>(k.d.address_u) | static_cast<std::size_t>(k.d.address_v) << 2 |
                  static_cast<std::size_t>(k.d.address_w) << 4 | static_cast<std::size_t>(k.d.mag_filter) << 6 |
                  static_cast<std::size_t>(k.d.min_filter) << 7 | static_cast<std::size_t>(k.d.mipmap_filter) << 8 |
                  static_cast<std::size_t>(k.mipmapped) << 9 | static_cast<std::size_t>(k.d.anisotropy_clamp) << 10;
  return h ^ std::hash<float>{}(k.d.lod_min_clamp) ^ (std::hash<float>{}(k.d.lod_max_clamp) << 1);
}

TextureCache::TextureCache(ecs::World& world) : registry_(world.resource<GpuImages>().shared) {
  anisotropy_ = epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
  if (anisotropy_) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &max_anisotropy_);
  else spdlog::info("render: anisotropic filtering is not offered; samplers use plain filtering");
  shader_anisotropy_ = anisotropy_ && software_rasteriser();
  auto& d = world.resource<RenderDiagnostics>();
  d.anisotropy_supported = anisotropy_;
  d.max_anisotropy = max_anisotropy_;

  const std::array<std::uint8_t, 4> px{255, 255, 255, 255};
  glCreateTextures(GL_TEXTURE_2D, 1, &white_);
  glTextureStorage2D(white_, 1, GL_RGBA8, 1, 1);
  glTextureSubImage2D(white_, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  default_sampler_ = sampler(SamplerDescriptor{}, false);
}

TextureCache::~TextureCache() {
  for (auto& [id, t] : textures_) glDeleteTextures(1, &t.texture);
  for (auto& [k, s] : samplers_) glDeleteSamplers(1, &s);
  glDeleteTextures(1, &white_);
}

void TextureCache::apply_events(ecs::World& w) {
  auto* events = w.messages<asset::AssetEvent<Image>>();
  if (!events) return;
  auto& diag = w.resource<RenderDiagnostics>();
  auto* store = w.resource_ptr<asset::Assets<Image>>();
  const SamplerDescriptor def = w.resource<DefaultImageSampler>().descriptor;
  for (const auto& e : events->read(cursor_)) {
    using K = asset::AssetEvent<Image>::Kind;
    if (e.kind == K::Added || e.kind == K::Modified) {
      if (const Image* img = store ? store->get(e.id) : nullptr) {
        upload(e.id, *img, def);
        ++diag.image_uploads;
      }
    } else if (e.kind == K::Removed) {
      auto it = textures_.find(e.id);
      if (it != textures_.end()) {
        glDeleteTextures(1, &it->second.texture);
        textures_.erase(it);
        std::lock_guard lock(registry_->mutex);
        registry_->images.erase(e.id);
      }
    }
  }
}

const GpuTexture* TextureCache::find(asset::AssetId<Image> id) const {
  auto it = textures_.find(id);
  return it == textures_.end() ? nullptr : &it->second;
}

GLuint TextureCache::sampler(const SamplerDescriptor& d, bool mipmapped) {
  const SamplerKey key{d, mipmapped};
  auto it = samplers_.find(key);
  if (it != samplers_.end()) return it->second;
  GLuint s;
  glCreateSamplers(1, &s);
  glSamplerParameteri(s, GL_TEXTURE_WRAP_S, static_cast<GLint>(gl_address(d.address_u)));
  glSamplerParameteri(s, GL_TEXTURE_WRAP_T, static_cast<GLint>(gl_address(d.address_v)));
  glSamplerParameteri(s, GL_TEXTURE_WRAP_R, static_cast<GLint>(gl_address(d.address_w)));
  glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, d.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
  GLint min = d.min_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST;
  if (mipmapped) {
    const bool lin = d.min_filter == FilterMode::Linear, mip = d.mipmap_filter == FilterMode::Linear;
    min = lin ? (mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
              : (mip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  }
  glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, min);
  glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, d.lod_min_clamp);
  glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, d.lod_max_clamp);
  if (anisotropy_ && !shader_anisotropy_ && d.anisotropy_clamp > 1)
    glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY, std::min(static_cast<float>(d.anisotropy_clamp), max_anisotropy_));
  samplers_.emplace(key, s);
  return s;
}

void TextureCache::upload(asset::AssetId<Image> id, const Image& img, const SamplerDescriptor& def) {
  auto& t = textures_[id];
  if (t.texture) glDeleteTextures(1, &t.texture);
  const FormatGl fmt = gl_format(img.format);
  const std::uint32_t levels = std::max(1u, img.mip_level_count);
  const std::uint32_t w = std::max(1u, img.width), h = std::max(1u, img.height);
  const std::uint32_t layers = std::max(1u, img.layers);
  const GLenum target = layers > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
  glCreateTextures(target, 1, &t.texture);
  if (layers > 1)
    glTextureStorage3D(t.texture, static_cast<GLsizei>(levels), fmt.internal, static_cast<GLsizei>(w),
                       static_cast<GLsizei>(h), static_cast<GLsizei>(layers));
  else
    glTextureStorage2D(t.texture, static_cast<GLsizei>(levels), fmt.internal, static_cast<GLsizei>(w),
                       static_cast<GLsizei>(h));
  if (img.format == TextureFormat::R8Unorm) {
    const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
    glTextureParameteriv(t.texture, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Mip-major data: each level holds every layer.
  const std::uint32_t bpp = bytes_per_pixel(img.format);
  std::size_t offset = 0;
  bool complete = true;
  for (std::uint32_t l = 0; l < levels; ++l) {
    const std::uint32_t lw = std::max(1u, w >> l), lh = std::max(1u, h >> l);
    const std::size_t bytes = std::size_t{lw} * lh * layers * bpp;
    if (offset + bytes > img.data.size()) {
      complete = false;
      break;
    }
    if (layers > 1)
      glTextureSubImage3D(t.texture, static_cast<GLint>(l), 0, 0, 0, static_cast<GLsizei>(lw),
                          static_cast<GLsizei>(lh), static_cast<GLsizei>(layers), fmt.format, fmt.type,
                          img.data.data() + offset);
    else
      glTextureSubImage2D(t.texture, static_cast<GLint>(l), 0, 0, static_cast<GLsizei>(lw),
                          static_cast<GLsizei>(lh), fmt.format, fmt.type, img.data.data() + offset);
    offset += bytes;
  }
  if (!complete && !img.data.empty())
    ENGINE_WARN("render: image {} has {} bytes, fewer than its {} levels need", id.to_string(), img.data.size(),
                levels);
  GLint tex_levels = 0;
  glGetTextureParameteriv(t.texture, GL_TEXTURE_IMMUTABLE_LEVELS, &tex_levels);
  const SamplerDescriptor& d = img.sampler.descriptor ? *img.sampler.descriptor : def;
  t.info = GpuImageInfo{w, h, layers, levels, static_cast<std::uint32_t>(tex_levels), img.format, t.texture,
                        sampler(d, levels > 1), complete && !img.data.empty()};
  t.shader_anisotropy = shader_anisotropy_ ? anisotropy_of(d, levels > 1, max_anisotropy_) : 1.0f;
  std::lock_guard lock(registry_->mutex);
  registry_->images[id] = t.info;
}

}  // namespace engine::render::gl
