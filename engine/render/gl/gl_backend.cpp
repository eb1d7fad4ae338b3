// OpenGL 4.5 core renderer: forward shading into an HDR target with reversed depth, one shadowed
// sun, per-object point-light lists, bloom, tonemapping, the 2-D overlay and PBO screenshots.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "engine/render/frame.hpp"
#include "engine/render/gl/shaders.hpp"
#include "engine/window/sdl_window.hpp"
#include "engine/window/window.hpp"

namespace engine::render {
namespace {

using ecs::Entity;

constexpr int kShadowMapSize = 2048;
// Point and spot lights are listed per 32 x 32 pixel tile of each view.
constexpr std::uint32_t kTileSize = 32;
constexpr std::uint32_t kTileStride = 32;  // words per tile: a count and up to 31 lights
constexpr std::size_t kPboRing = 6;
constexpr GLuint kBindInstances = 0, kBindLights = 1, kBindMaterials = 2, kBindJoints = 3, kBindItems = 4,
                 kBindDrawIds = 5, kBindTileLights = 6;

// ---------------------------------------------------------------- GPU records

struct GpuMesh {
  GLuint vao = 0;
  std::array<GLuint, 7> vbo{};
  GLuint ebo = 0;
  std::uint32_t vertex_count = 0, index_count = 0;
  GLenum index_type = GL_UNSIGNED_INT;
  GLenum mode = GL_TRIANGLES;
  std::uint32_t layout = 0;
  bool dirty = false;
};

struct GpuTexture {
  GLuint texture = 0;
  GpuImageInfo info;
};

struct Program {
  GLuint id = 0, vs = 0, fs = 0;
  enum class State { Compiling, Ready, Failed } state = State::Compiling;
};

struct InstanceGpu {
  Mat4 world;
  Mat4 normal_matrix;
  std::uint32_t info[4];
};
struct LightGpu {
  Vec4 position_range, color_kind, direction, spot;
};
struct MaterialGpu {
  Vec4 base_color, emissive, params, uv_transform;
};
struct ViewGpu {
  Mat4 clip_from_world;
  Mat4 light_clip_from_world;
  Vec4 camera_position, ambient, sun_direction, sun_color, shadow_params, fog_color, fog_light_color, fog_params;
  std::uint32_t fog_kind[4];
};
struct ItemGpu {
  Vec4 rect, xform, translate, clip, color, border, border_color[4], radii, outline, outline_color, uv;
};

// A draw in one pass: `count` instances from draw_ids[first].
struct DrawCall {
  ProgramKey key;
  std::uint32_t material_slot = 0;
  GpuMesh* mesh = nullptr;
  std::uint32_t first = 0, count = 0;
  std::uint32_t joint_base = 0;
  float depth_bias = 0.0f;
  std::optional<Face> cull;
  float sort_depth = 0.0f;  // view depth of the first instance
};

struct MaterialSlot {
  std::array<GLuint, 5> textures{};   // base, emissive, mr, normal, occlusion
  std::array<GLuint, 5> samplers{};
};

struct PendingShot {
  GLuint pbo = 0;
  GLsync fence = nullptr;
  std::uint32_t width = 0, height = 0;
  std::uint64_t sequence = 0;
  std::vector<Entity> entities;
};

GLuint compile_shader(GLenum type, const std::string& src) {
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  return s;
}

bool shader_ok(GLuint s, const char* what) {
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[4096];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    spdlog::error("render: {} shader failed to compile: {}", what, log);
  }
  return ok != 0;
}

GLuint link_program(GLuint vs, GLuint fs) {
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  return p;
}

bool program_ok(GLuint p) {
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[4096];
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    spdlog::error("render: program failed to link: {}", log);
  }
  return ok != 0;
}

GLuint build_simple(const char* vs_src, const char* fs_src) {
  GLuint vs = compile_shader(GL_VERTEX_SHADER, vs_src);
  GLuint fs = compile_shader(GL_FRAGMENT_SHADER, fs_src);
  shader_ok(vs, "vertex");
  shader_ok(fs, "fragment");
  GLuint p = link_program(vs, fs);
  program_ok(p);
  glDeleteShader(vs);
  glDeleteShader(fs);
  return p;
}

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

GLenum gl_address(AddressMode m) {
  switch (m) {
    case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
    case AddressMode::Repeat: return GL_REPEAT;
    case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
    case AddressMode::ClampToBorder: return GL_CLAMP_TO_BORDER;
  }
  return GL_CLAMP_TO_EDGE;
}

struct SamplerKey {
  SamplerDescriptor d;
  bool mipmapped;
  bool operator==(const SamplerKey&) const = default;
};
struct SamplerKeyHash {
  std::size_t operator()(const SamplerKey& k) const {
    std::size_t h = static_cast<std::size_t>(k.d.address_u) | static_cast<std::size_t>(k.d.address_v) << 2 |
                    static_cast<std::size_t>(k.d.address_w) << 4 | static_cast<std::size_t>(k.d.mag_filter) << 6 |
                    static_cast<std::size_t>(k.d.min_filter) << 7 | static_cast<std::size_t>(k.d.mipmap_filter) << 8 |
                    static_cast<std::size_t>(k.mipmapped) << 9 | static_cast<std::size_t>(k.d.anisotropy_clamp) << 10;
    return h ^ std::hash<float>{}(k.d.lod_min_clamp) ^ (std::hash<float>{}(k.d.lod_max_clamp) << 1);
  }
};

// ---------------------------------------------------------------- the backend

class GlBackend final : public RenderBackendImpl {
 public:
  GlBackend(std::shared_ptr<window::SdlWindowHandle> window, SDL_GLContext ctx, ecs::World& world)
      : window_(std::move(window)), ctx_(ctx) {
    auto& d = world.resource<RenderDiagnostics>();
    d.backend = "OpenGL";
    d.adapter_name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    d.vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    d.api_version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    anisotropy_ = epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                  epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
    if (anisotropy_) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &max_anisotropy_);
    else spdlog::info("render: anisotropic filtering is not offered; samplers use plain filtering");
    d.anisotropy_supported = anisotropy_;
    d.max_anisotropy = max_anisotropy_;
    parallel_compile_ = epoxy_has_gl_extension("GL_KHR_parallel_shader_compile");
    if (parallel_compile_) glMaxShaderCompilerThreadsKHR(0xFFFFFFFFu);
    glGetIntegerv(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT, &ssbo_align_);
    stats_ = world.resource<PipelineCacheStats>().counters;
    gpu_images_ = world.resource<GpuImages>().shared;
    spdlog::info("render: {} ({}), {}", d.adapter_name, d.vendor, d.api_version);

    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glCreateVertexArrays(1, &empty_vao_);
    for (GLuint* b : {&instance_buf_, &light_buf_, &material_buf_, &joint_buf_, &item_buf_, &draw_id_buf_, &view_buf_,
                      &tile_buf_})
      glCreateBuffers(1, b);
    const std::vector<std::uint32_t> empty_tiles(kTileStride, 0u);
    glNamedBufferData(tile_buf_, static_cast<GLsizeiptr>(empty_tiles.size() * 4), empty_tiles.data(), GL_STREAM_DRAW);
    bloom_down_ = build_simple(gl::kFullscreenVertex, gl::kBloomDownFragment);
    bloom_up_ = build_simple(gl::kFullscreenVertex, gl::kBloomUpFragment);
    tonemap_ = build_simple(gl::kFullscreenVertex, gl::kTonemapFragment);
    overlay_ = build_simple(gl::kOverlayVertex, gl::kOverlayFragment);
    make_default_textures();
    make_shadow_map();
    pbos_.resize(kPboRing);
    for (auto& p : pbos_) glCreateBuffers(1, &p.pbo);
  }

  ~GlBackend() override {
    SDL_GL_MakeCurrent(window_->get(), ctx_);
    for (auto& [id, m] : meshes_) free_mesh(m);
    for (auto& [id, t] : textures_) glDeleteTextures(1, &t.texture);
    for (auto& [k, s] : samplers_) glDeleteSamplers(1, &s);
    for (auto& [k, p] : programs_) glDeleteProgram(p.id);
    for (auto& p : pbos_) {
      if (p.fence) glDeleteSync(p.fence);
      glDeleteBuffers(1, &p.pbo);
    }
    free_targets();
    SDL_GL_DeleteContext(ctx_);
  }

  bool is_gpu() const override { return true; }

  void prepare(ecs::World& w) override {
    // Several apps (tests, tools) may each hold a context in one process.
    SDL_GL_MakeCurrent(window_->get(), ctx_);
    auto& diag = w.resource<RenderDiagnostics>();
    // Meshes: drop or mark for re-upload; first use uploads the rest.
    if (auto* events = w.messages<asset::AssetEvent<Mesh>>()) {
      for (const auto& e : events->read(mesh_cursor_)) {
        auto it = meshes_.find(e.id);
        if (it == meshes_.end()) continue;
        if (e.kind == asset::AssetEvent<Mesh>::Kind::Modified) it->second.dirty = true;
        else if (e.kind == asset::AssetEvent<Mesh>::Kind::Removed) {
          free_mesh(it->second);
          meshes_.erase(it);
        }
      }
    }
    // Images are uploaded as soon as they appear or change, every level.
    auto* store = w.resource_ptr<asset::Assets<Image>>();
    const SamplerDescriptor def = w.resource<DefaultImageSampler>().descriptor;
    if (auto* events = w.messages<asset::AssetEvent<Image>>()) {
      for (const auto& e : events->read(image_cursor_)) {
        using K = asset::AssetEvent<Image>::Kind;
        if (e.kind == K::Added || e.kind == K::Modified) {
          if (const Image* img = store ? store->get(e.id) : nullptr) {
            upload_image(e.id, *img, def);
            ++diag.image_uploads;
          }
        } else if (e.kind == K::Removed) {
          auto it = textures_.find(e.id);
          if (it != textures_.end()) {
            glDeleteTextures(1, &it->second.texture);
            textures_.erase(it);
            std::lock_guard lock(gpu_images_->mutex);
            gpu_images_->images.erase(e.id);
          }
        }
      }
    }
    // Warm-up requests.
    auto& warm = w.resource<PipelineWarmup>();
    for (const ProgramKey& k : warm.keys) program(k);
    warm.keys.clear();
  }

  void draw(ecs::World& w, FrameData& f) override {
    auto& diag = w.resource<RenderDiagnostics>();
    draw_calls_ = shadow_calls_ = overlay_calls_ = 0;
    triangles_ = 0;
    mesh_uploads_ = &diag.mesh_uploads;
    apply_present_mode(w);
    poll_programs();
    const UVec2 size = f.window_size;
    if (size.x == 0 || size.y == 0) return;
    ensure_targets(size);

    build_frame_data(f);
    bool shadow = false;
    if (sun_ && sun_->shadows && !f.views.empty()) shadow = draw_shadow_map(f);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (const ExtractedView& v : f.views) draw_view(f, v, shadow);
    if (f.overlay && !f.overlay->items.empty()) draw_overlay(*f.overlay, f, size);
    if (!f.screenshot_requests.empty()) start_readback(size, f.screenshot_requests);
    SDL_GL_SwapWindow(window_->get());

    diag.draw_calls = draw_calls_;
    diag.shadow_draw_calls = shadow_calls_;
    diag.overlay_draw_calls = overlay_calls_;
    diag.triangles = triangles_;
    std::size_t waiting = 0;
    for (auto& [k, p] : programs_) waiting += p.state == Program::State::Compiling;
    stats_->total.store(programs_.size(), std::memory_order_relaxed);
    stats_->waiting.store(waiting, std::memory_order_relaxed);
  }

  std::vector<CapturedScreenshot> collect_screenshots() override {
    std::vector<CapturedScreenshot> out;
    out.swap(overflow_);
    // Oldest request first, whatever slot it landed in.
    std::vector<PendingShot*> order;
    for (auto& p : pbos_)
      if (p.fence) order.push_back(&p);
    std::sort(order.begin(), order.end(), [](const PendingShot* a, const PendingShot* b) { return a->sequence < b->sequence; });
    for (PendingShot* slot : order) {
      PendingShot& p = *slot;
      const GLenum r = glClientWaitSync(p.fence, 0, 0);
      if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED) break;  // keep request order
      finish_readback(p, out);
    }
    return out;
  }

 private:
  // ---------------------------------------------------------------- resources

  void make_default_textures() {
    auto make = [](std::array<std::uint8_t, 4> px, GLenum ifmt) {
      GLuint t;
      glCreateTextures(GL_TEXTURE_2D, 1, &t);
      glTextureStorage2D(t, 1, ifmt, 1, 1);
      glTextureSubImage2D(t, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
      return t;
    };
    white_ = make({255, 255, 255, 255}, GL_RGBA8);
    SamplerDescriptor d;
    default_sampler_ = sampler(d, false);
  }

  void make_shadow_map() {
    glCreateTextures(GL_TEXTURE_2D, 1, &shadow_tex_);
    glTextureStorage2D(shadow_tex_, 1, GL_DEPTH_COMPONENT32F, kShadowMapSize, kShadowMapSize);
    glTextureParameteri(shadow_tex_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(shadow_tex_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(shadow_tex_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(shadow_tex_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTextureParameteri(shadow_tex_, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    // Reversed depth: a point is lit when it is at least as near the light as the stored depth.
    glTextureParameteri(shadow_tex_, GL_TEXTURE_COMPARE_FUNC, GL_GEQUAL);
    glCreateFramebuffers(1, &shadow_fbo_);
    glNamedFramebufferTexture(shadow_fbo_, GL_DEPTH_ATTACHMENT, shadow_tex_, 0);
    glNamedFramebufferDrawBuffer(shadow_fbo_, GL_NONE);
  }

  void free_targets() {
    if (hdr_fbo_) glDeleteFramebuffers(1, &hdr_fbo_);
    if (hdr_color_) glDeleteTextures(1, &hdr_color_);
    if (hdr_depth_) glDeleteTextures(1, &hdr_depth_);
    for (auto& m : bloom_mips_) {
      glDeleteFramebuffers(1, &m.fbo);
      glDeleteTextures(1, &m.tex);
    }
    bloom_mips_.clear();
    hdr_fbo_ = hdr_color_ = hdr_depth_ = 0;
  }

  void ensure_targets(UVec2 size) {
    if (size == target_size_ && hdr_fbo_) return;
    free_targets();
    target_size_ = size;
    const auto w = static_cast<GLsizei>(size.x), h = static_cast<GLsizei>(size.y);
    glCreateTextures(GL_TEXTURE_2D, 1, &hdr_color_);
    glTextureStorage2D(hdr_color_, 1, GL_RGBA16F, w, h);
    glTextureParameteri(hdr_color_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(hdr_color_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTextureParameteri(hdr_color_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(hdr_color_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glCreateTextures(GL_TEXTURE_2D, 1, &hdr_depth_);
    glTextureStorage2D(hdr_depth_, 1, GL_DEPTH_COMPONENT32F, w, h);
    glCreateFramebuffers(1, &hdr_fbo_);
    glNamedFramebufferTexture(hdr_fbo_, GL_COLOR_ATTACHMENT0, hdr_color_, 0);
    glNamedFramebufferTexture(hdr_fbo_, GL_DEPTH_ATTACHMENT, hdr_depth_, 0);
  }

  // Bloom mips for a view of `size` pixels: the largest side of mip 0 is `max_dim`.
  void ensure_bloom(UVec2 size, std::uint32_t max_dim) {
    const float s = static_cast<float>(max_dim) / static_cast<float>(std::max(size.x, size.y));
    const UVec2 top = glm::max(UVec2(glm::round(Vec2(size) * std::min(s, 1.0f))), UVec2(1));
    if (!bloom_mips_.empty() && bloom_mips_[0].size == top) return;
    for (auto& m : bloom_mips_) {
      glDeleteFramebuffers(1, &m.fbo);
      glDeleteTextures(1, &m.tex);
    }
    bloom_mips_.clear();
    UVec2 cur = top;
    while (cur.x >= 4 && cur.y >= 4 && bloom_mips_.size() < 10) {
      BloomMip m;
      m.size = cur;
      glCreateTextures(GL_TEXTURE_2D, 1, &m.tex);
      glTextureStorage2D(m.tex, 1, GL_R11F_G11F_B10F, static_cast<GLsizei>(cur.x), static_cast<GLsizei>(cur.y));
      glTextureParameteri(m.tex, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTextureParameteri(m.tex, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTextureParameteri(m.tex, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTextureParameteri(m.tex, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glCreateFramebuffers(1, &m.fbo);
      glNamedFramebufferTexture(m.fbo, GL_COLOR_ATTACHMENT0, m.tex, 0);
      bloom_mips_.push_back(m);
      cur /= 2u;
    }
  }

  GLuint sampler(const SamplerDescriptor& d, bool mipmapped) {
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
    if (anisotropy_ && d.anisotropy_clamp > 1)
      glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY, std::min(static_cast<float>(d.anisotropy_clamp), max_anisotropy_));
    samplers_.emplace(key, s);
    return s;
  }

  void upload_image(asset::AssetId<Image> id, const Image& img, const SamplerDescriptor& def) {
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
      spdlog::warn("render: image {} has {} bytes, fewer than its {} levels need", id.to_string(), img.data.size(),
                   levels);
    GLint tex_levels = 0;
    glGetTextureParameteriv(t.texture, GL_TEXTURE_IMMUTABLE_LEVELS, &tex_levels);
    const SamplerDescriptor& d = img.sampler.descriptor ? *img.sampler.descriptor : def;
    t.info = GpuImageInfo{w, h, layers, levels, static_cast<std::uint32_t>(tex_levels), img.format, t.texture,
                          sampler(d, levels > 1), complete && !img.data.empty()};
    std::lock_guard lock(gpu_images_->mutex);
    gpu_images_->images[id] = t.info;
  }

  void free_mesh(GpuMesh& m) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(static_cast<GLsizei>(m.vbo.size()), m.vbo.data());
    if (m.ebo) glDeleteBuffers(1, &m.ebo);
    m = GpuMesh{};
  }

  GpuMesh* gpu_mesh(asset::AssetId<Mesh> id, const Mesh& mesh) {
    auto it = meshes_.find(id);
    if (it != meshes_.end() && !it->second.dirty) return &it->second;
    GpuMesh& g = meshes_[id];
    upload_mesh(g, mesh);
    ++*mesh_uploads_;
    return &g;
  }

  void upload_mesh(GpuMesh& g, const Mesh& m) {
    if (!g.vao) {
      glCreateVertexArrays(1, &g.vao);
      glCreateBuffers(static_cast<GLsizei>(g.vbo.size()), g.vbo.data());
      glCreateBuffers(1, &g.ebo);
    }
    g.dirty = false;
    g.layout = vertex_layout_of(m);
    g.vertex_count = static_cast<std::uint32_t>(m.positions.size());
    auto attr = [&](GLuint loc, GLuint buf, const void* data, std::size_t bytes, GLint comps, GLenum type, bool integer,
                    GLsizei stride) {
      glNamedBufferData(buf, static_cast<GLsizeiptr>(bytes), data, GL_DYNAMIC_DRAW);
      glVertexArrayVertexBuffer(g.vao, loc, buf, 0, stride);
      if (integer) glVertexArrayAttribIFormat(g.vao, loc, comps, type, 0);
      else glVertexArrayAttribFormat(g.vao, loc, comps, type, GL_FALSE, 0);
      glVertexArrayAttribBinding(g.vao, loc, loc);
      glEnableVertexArrayAttrib(g.vao, loc);
    };
    attr(0, g.vbo[0], m.positions.data(), m.positions.size() * sizeof(Vec3), 3, GL_FLOAT, false, sizeof(Vec3));
    if (g.layout & vertex_attr::kNormal)
      attr(1, g.vbo[1], m.normals.data(), m.normals.size() * sizeof(Vec3), 3, GL_FLOAT, false, sizeof(Vec3));
    if (g.layout & vertex_attr::kUv0)
      attr(2, g.vbo[2], m.uv0.data(), m.uv0.size() * sizeof(Vec2), 2, GL_FLOAT, false, sizeof(Vec2));
    if (g.layout & vertex_attr::kColor)
      attr(3, g.vbo[3], m.colors.data(), m.colors.size() * sizeof(Vec4), 4, GL_FLOAT, false, sizeof(Vec4));
    if (g.layout & vertex_attr::kTangent)
      attr(4, g.vbo[4], m.tangents.data(), m.tangents.size() * sizeof(Vec4), 4, GL_FLOAT, false, sizeof(Vec4));
    if (g.layout & vertex_attr::kJoints) {
      attr(5, g.vbo[5], m.joint_indices.data(), m.joint_indices.size() * sizeof(glm::u16vec4), 4, GL_UNSIGNED_SHORT,
           true, sizeof(glm::u16vec4));
      attr(6, g.vbo[6], m.joint_weights.data(), m.joint_weights.size() * sizeof(Vec4), 4, GL_FLOAT, false,
           sizeof(Vec4));
    }
    g.index_count = static_cast<std::uint32_t>(m.indices.size());
    if (!m.indices.empty()) {
      const bool wide = m.wide_indices || m.positions.size() > 65536;
      if (wide) {
        glNamedBufferData(g.ebo, static_cast<GLsizeiptr>(m.indices.size() * 4), m.indices.data(), GL_DYNAMIC_DRAW);
        g.index_type = GL_UNSIGNED_INT;
      } else {
        std::vector<std::uint16_t> narrow(m.indices.begin(), m.indices.end());
        glNamedBufferData(g.ebo, static_cast<GLsizeiptr>(narrow.size() * 2), narrow.data(), GL_DYNAMIC_DRAW);
        g.index_type = GL_UNSIGNED_SHORT;
      }
      glVertexArrayElementBuffer(g.vao, g.ebo);
    }
    switch (m.topology) {
      case PrimitiveTopology::TriangleList: g.mode = GL_TRIANGLES; break;
      case PrimitiveTopology::TriangleStrip: g.mode = GL_TRIANGLE_STRIP; break;
      case PrimitiveTopology::LineList: g.mode = GL_LINES; break;
      case PrimitiveTopology::LineStrip: g.mode = GL_LINE_STRIP; break;
      case PrimitiveTopology::PointList: g.mode = GL_POINTS; break;
    }
  }

  // ---------------------------------------------------------------- programs

  std::uint16_t hook_id(std::string_view hook) {
    if (hook.empty()) return 0;
    for (std::size_t i = 0; i < hooks_.size(); ++i)
      if (hooks_[i] == hook) return static_cast<std::uint16_t>(i + 1);
    hooks_.emplace_back(hook);
    return static_cast<std::uint16_t>(hooks_.size());
  }

  std::string defines(const ProgramKey& k) {
    std::string d;
    auto def = [&](bool on, const char* name) {
      if (on) d += std::string("#define ") + name + "\n";
    };
    const bool shadow = k.pass == PassKind::Shadow;
    def(k.layout & vertex_attr::kNormal, "HAS_NORMAL");
    def(k.layout & vertex_attr::kUv0, "HAS_UV");
    def(k.layout & vertex_attr::kColor, "HAS_COLOR");
    def(k.layout & vertex_attr::kTangent, "HAS_TANGENT");
    def(k.skinned, "SKINNED");
    def(shadow, "SHADOW_PASS");
    def(k.material & material_flag::kUnlit, "UNLIT");
    def(k.material & material_flag::kBaseTexture, "BASE_TEXTURE");
    def(k.material & material_flag::kEmissiveTexture, "EMISSIVE_TEXTURE");
    def(k.material & material_flag::kMetallicRoughnessTexture, "MR_TEXTURE");
    def((k.material & material_flag::kNormalMap) && (k.layout & vertex_attr::kTangent), "NORMAL_MAP");
    def(k.material & material_flag::kOcclusionTexture, "OCCLUSION_TEXTURE");
    def(k.fog, "FOG");
    def(k.receive_shadows, "RECEIVE_SHADOWS");
    def(k.alpha == AlphaMode::Kind::Mask || k.alpha == AlphaMode::Kind::AlphaToCoverage, "ALPHA_MASK");
    def(k.alpha == AlphaMode::Kind::Blend, "BLEND_ALPHA");
    def(k.alpha == AlphaMode::Kind::Premultiplied, "BLEND_PREMULTIPLIED");
    def(k.alpha == AlphaMode::Kind::Add, "BLEND_ADD");
    def(k.alpha == AlphaMode::Kind::Multiply, "BLEND_MULTIPLY");
    if (k.hook) d += "#define EXTENSION_HOOK " + replace_newlines(hooks_[k.hook - 1]) + "\n";
    return d;
  }

  static std::string replace_newlines(std::string s) {
    for (char& c : s)
      if (c == '\n') c = ' ';
    return s;
  }

  // The program of a key when it is ready to draw; compiles it on first use.
  Program* program(const ProgramKey& k) {
    auto it = programs_.find(k);
    if (it == programs_.end()) {
      Program p;
      const std::string head = std::string(gl::kCommonGlsl);
      const std::string defs = defines(k);
      // The #version line must come first; defines go after the common block's first line.
      auto with_defs = [&](const char* body) {
        const auto nl = head.find('\n', 1);
        return head.substr(0, nl + 1) + defs + head.substr(nl + 1) + body;
      };
      p.vs = compile_shader(GL_VERTEX_SHADER, with_defs(gl::kMeshVertex));
      p.fs = compile_shader(GL_FRAGMENT_SHADER, with_defs(gl::kMeshFragment));
      p.id = link_program(p.vs, p.fs);
      it = programs_.emplace(k, p).first;
      if (!parallel_compile_) finish_program(it->second);
    }
    Program& p = it->second;
    if (p.state == Program::State::Compiling && parallel_compile_) {
      GLint done = 0;
      glGetProgramiv(p.id, GL_COMPLETION_STATUS_KHR, &done);
      if (done) finish_program(p);
    }
    return p.state == Program::State::Ready ? &p : nullptr;
  }

  void finish_program(Program& p) {
    const bool ok = shader_ok(p.vs, "vertex") && shader_ok(p.fs, "fragment") && program_ok(p.id);
    glDeleteShader(p.vs);
    glDeleteShader(p.fs);
    p.vs = p.fs = 0;
    p.state = ok ? Program::State::Ready : Program::State::Failed;
  }

  void poll_programs() {
    if (!parallel_compile_) return;
    for (auto& [k, p] : programs_) {
      if (p.state != Program::State::Compiling) continue;
      GLint done = 0;
      glGetProgramiv(p.id, GL_COMPLETION_STATUS_KHR, &done);
      if (done) finish_program(p);
    }
  }

  // ---------------------------------------------------------------- per-frame data

  struct MeshFrame {
    GpuMesh* gpu = nullptr;
    std::uint32_t material_slot = 0;
    std::uint32_t material_flags = 0;
    std::uint32_t joint_base = 0;
    Vec3 center{0.0f};
    float radius = 0.0f;
  };

  std::uint32_t texture_flag(const asset::Handle<Image>& h, std::uint32_t flag, int unit, MaterialSlot& slot) {
    if (!h) return 0;
    auto it = textures_.find(h.id());
    if (it == textures_.end() || it->second.info.layers != 1) return 0;
    slot.textures[static_cast<std::size_t>(unit)] = it->second.texture;
    slot.samplers[static_cast<std::size_t>(unit)] = it->second.info.sampler_id;
    return flag;
  }

  void build_frame_data(FrameData& f) {
    mesh_frame_.assign(f.meshes.size(), MeshFrame{});
    materials_.clear();
    material_slots_.clear();
    material_flags_.clear();
    std::unordered_map<std::uint64_t, std::uint32_t> slot_of;
    std::vector<InstanceGpu> instances(f.meshes.size());
    joints_.clear();

    // Lights: the brightest shadowed directional light is the sun; point and spot go to the list.
    sun_.reset();
    std::vector<LightGpu> lights;
    std::vector<const ExtractedLight*> local;
    for (const ExtractedLight& l : f.lights) {
      if (l.kind == ExtractedLight::Kind::Directional) {
        if (!sun_ || (l.shadows && !sun_->shadows)) sun_ = l;
        continue;
      }
      LightGpu g;
      g.position_range = Vec4(l.position, l.range);
      g.color_kind = Vec4(l.color, l.kind == ExtractedLight::Kind::Spot ? 1.0f : 0.0f);
      g.direction = Vec4(glm::normalize(l.direction), 0.0f);
      const float cos_outer = std::cos(l.outer_angle), cos_inner = std::cos(l.inner_angle);
      const float scale = 1.0f / std::max(cos_inner - cos_outer, 1e-4f);
      g.spot = Vec4(scale, -cos_outer * scale, 0.0f, 0.0f);
      lights.push_back(g);
      local.push_back(&l);
    }
    if (lights.empty()) lights.push_back(LightGpu{});
    lights_cpu_ = lights;
    local_lights_.clear();
    for (const ExtractedLight* l : local) local_lights_.push_back(*l);

    for (std::size_t i = 0; i < f.meshes.size(); ++i) {
      const ExtractedMesh& m = f.meshes[i];
      MeshFrame& mf = mesh_frame_[i];
      mf.gpu = gpu_mesh(m.mesh_id, *m.mesh);
      auto [it, fresh] = slot_of.emplace(m.material.key, static_cast<std::uint32_t>(materials_.size()));
      if (fresh) {
        const StandardMaterial& s = *m.material.base;
        MaterialGpu g;
        g.base_color = s.base_color.to_linear();
        g.emissive = s.emissive.to_linear();
        g.params = Vec4(std::clamp(s.perceptual_roughness, 0.089f, 1.0f), s.metallic, s.reflectance,
                        s.alpha_mode.cutoff);
        g.uv_transform = Vec4(s.uv_scale, s.uv_offset);
        MaterialSlot slot;
        std::uint32_t flags = 0;
        flags |= texture_flag(s.base_color_texture, material_flag::kBaseTexture, 0, slot);
        flags |= texture_flag(s.emissive_texture, material_flag::kEmissiveTexture, 1, slot);
        flags |= texture_flag(s.metallic_roughness_texture, material_flag::kMetallicRoughnessTexture, 2, slot);
        flags |= texture_flag(s.normal_map_texture, material_flag::kNormalMap, 3, slot);
        flags |= texture_flag(s.occlusion_texture, material_flag::kOcclusionTexture, 4, slot);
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
      inst.normal_matrix = Mat4(glm::transpose(glm::inverse(Mat3(m.world))));
      inst.info[0] = 0;
      inst.info[1] = m.receives_shadows ? 1u : 0u;
      inst.info[2] = inst.info[3] = 0;
      Vec3 centre = Vec3(m.world * Vec4(m.bounds.center, 1.0f));
      const float scale = std::max({glm::length(Vec3(m.world[0])), glm::length(Vec3(m.world[1])),
                                    glm::length(Vec3(m.world[2]))});
      float radius = glm::length(m.bounds.half_extents) * scale;
      if (m.skin) {
        mf.joint_base = static_cast<std::uint32_t>(joints_.size());
        const std::size_t n = std::min(m.skin->matrices.size(), kMaxJoints);
        joints_.insert(joints_.end(), m.skin->matrices.begin(), m.skin->matrices.begin() + static_cast<std::ptrdiff_t>(n));
        // Skinned bounds follow the first joint; be generous.
        centre = Vec3(m.skin->matrices[0][3]);
        radius = std::max(radius, 2.0f);
      }
      mf.center = centre;
      mf.radius = radius;
    }
    if (instances.empty()) instances.push_back(InstanceGpu{});
    if (materials_.empty()) materials_.push_back(MaterialGpu{});
    if (joints_.empty()) joints_.push_back(Mat4(1.0f));
    glNamedBufferData(instance_buf_, static_cast<GLsizeiptr>(instances.size() * sizeof(InstanceGpu)), instances.data(),
                      GL_STREAM_DRAW);
    glNamedBufferData(material_buf_, static_cast<GLsizeiptr>(materials_.size() * sizeof(MaterialGpu)), materials_.data(),
                      GL_STREAM_DRAW);
    glNamedBufferData(joint_buf_, static_cast<GLsizeiptr>(joints_.size() * sizeof(Mat4)), joints_.data(), GL_STREAM_DRAW);
  }

  ProgramKey main_key(const ExtractedMesh& m, const MeshFrame& mf, const ExtractedView& v, bool shadow_map) {
    ProgramKey k;
    k.layout = mf.gpu->layout & ~vertex_attr::kJoints;
    k.skinned = m.skin != nullptr;
    if (k.skinned) k.layout |= vertex_attr::kJoints;
    k.material = mf.material_flags;
    k.alpha = m.material.base->alpha_mode.kind;
    k.pass = PassKind::Main;
    k.fog = v.fog.has_value() && (mf.material_flags & material_flag::kFogEnabled);
    k.receive_shadows = shadow_map && !(mf.material_flags & material_flag::kUnlit);
    if (m.material.specialization.depth) {
      k.depth_override = true;
      k.depth = *m.material.specialization.depth;
    }
    k.hook = hook_id(m.material.specialization.fragment_hook);
    return k;
  }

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

  // Groups consecutive compatible entries into instanced calls and appends their ids.
  struct Entry {
    ProgramKey key;
    std::uint32_t mesh_index;
    float sort;
  };
  void batch(const std::vector<Entry>& entries, const FrameData& f, bool instancing, std::vector<DrawCall>& calls) {
    for (const Entry& e : entries) {
      const MeshFrame& mf = mesh_frame_[e.mesh_index];
      const ExtractedMesh& m = f.meshes[e.mesh_index];
      if (instancing && !calls.empty()) {
        DrawCall& last = calls.back();
        // Depth-only copies share a call whatever their material, unless it cuts them out.
        const bool same_material = last.material_slot == mf.material_slot ||
                                   (e.key.pass == PassKind::Shadow && e.key.alpha != AlphaMode::Kind::Mask);
        if (last.key == e.key && last.mesh == mf.gpu && same_material && !m.skin &&
            last.first + last.count == draw_ids_.size()) {
          ++last.count;
          draw_ids_.push_back(e.mesh_index);
          continue;
        }
      }
      DrawCall c;
      c.key = e.key;
      c.mesh = mf.gpu;
      c.material_slot = mf.material_slot;
      c.first = static_cast<std::uint32_t>(draw_ids_.size());
      c.count = 1;
      c.joint_base = mf.joint_base;
      c.depth_bias = m.material.base->depth_bias;
      c.sort_depth = e.sort;
      c.cull = m.material.base->double_sided ? std::nullopt : m.material.base->cull_mode;
      draw_ids_.push_back(e.mesh_index);
      calls.push_back(c);
    }
  }

  void upload_draw_ids() {
    if (draw_ids_.empty()) draw_ids_.push_back(0);
    glNamedBufferData(draw_id_buf_, static_cast<GLsizeiptr>(draw_ids_.size() * 4), draw_ids_.data(), GL_STREAM_DRAW);
  }

  void bind_frame_buffers() {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kBindInstances, instance_buf_);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kBindLights, light_buf_);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kBindMaterials, material_buf_);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kBindJoints, joint_buf_);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kBindDrawIds, draw_id_buf_);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kBindTileLights, tile_buf_);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, view_buf_);
  }

  void set_state(const DrawCall& c, bool shadow_pass) {
    const AlphaMode::Kind a = c.key.alpha;
    DepthState depth{true, !(a == AlphaMode::Kind::Blend || a == AlphaMode::Kind::Premultiplied ||
                             a == AlphaMode::Kind::Add || a == AlphaMode::Kind::Multiply)};
    if (c.key.depth_override) depth = c.key.depth;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(depth.test ? (c.key.depth_override ? GL_GEQUAL : GL_GREATER) : GL_ALWAYS);
    glDepthMask(depth.write ? GL_TRUE : GL_FALSE);
    if (!c.cull) glDisable(GL_CULL_FACE);
    else {
      glEnable(GL_CULL_FACE);
      glCullFace(*c.cull == Face::Back ? GL_BACK : GL_FRONT);
    }
    if (shadow_pass) {
      // Depth-only passes keep the polygon offset their caller chose.
      glDisable(GL_BLEND);
      return;
    }
    if (c.depth_bias != 0.0f) {
      glEnable(GL_POLYGON_OFFSET_FILL);
      glPolygonOffset(0.0f, c.depth_bias);
    } else {
      glDisable(GL_POLYGON_OFFSET_FILL);
    }
    switch (a) {
      case AlphaMode::Kind::Blend:
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
      case AlphaMode::Kind::Premultiplied:
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
      case AlphaMode::Kind::Add:
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        break;
      case AlphaMode::Kind::Multiply:
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_ZERO, GL_ONE);
        break;
      default: glDisable(GL_BLEND);
    }
  }

  // `depth_only`: no colour state; `shadow_map`: counted as shadow draws.
  void issue(const std::vector<DrawCall>& calls, bool depth_only, bool shadow_map = false) {
    const bool shadow_pass = depth_only;
    GLuint bound_program = 0;
    std::uint32_t bound_material = 0xFFFFFFFFu;
    for (const DrawCall& c : calls) {
      Program* p = program(c.key);
      if (!p) continue;  // still compiling: skip this frame
      if (p->id != bound_program) {
        glUseProgram(p->id);
        glUniform4ui(3, tiles_uniform_.x, tiles_uniform_.y, tiles_uniform_.z, tiles_uniform_.w);
        bound_program = p->id;
        bound_material = 0xFFFFFFFFu;
      }
      if (c.material_slot != bound_material) {
        const MaterialSlot& s = material_slots_[c.material_slot];
        for (GLuint u = 0; u < 5; ++u) {
          glBindTextureUnit(u, s.textures[u] ? s.textures[u] : white_);
          glBindSampler(u, s.textures[u] ? s.samplers[u] : default_sampler_);
        }
        glUniform1ui(1, c.material_slot);
        bound_material = c.material_slot;
      }
      set_state(c, shadow_pass);
      glUniform1ui(0, c.first);
      glUniform1ui(2, c.joint_base);
      glBindVertexArray(c.mesh->vao);
      if (c.mesh->index_count) {
        glDrawElementsInstanced(c.mesh->mode, static_cast<GLsizei>(c.mesh->index_count), c.mesh->index_type, nullptr,
                                static_cast<GLsizei>(c.count));
        triangles_ += std::uint64_t{c.mesh->index_count} / 3 * c.count;
      } else {
        glDrawArraysInstanced(c.mesh->mode, 0, static_cast<GLsizei>(c.mesh->vertex_count), static_cast<GLsizei>(c.count));
        triangles_ += std::uint64_t{c.mesh->vertex_count} / 3 * c.count;
      }
      ++draw_calls_;
      if (shadow_map) ++shadow_calls_;
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
  }

  // ---------------------------------------------------------------- shadow map

  bool draw_shadow_map(const FrameData& f) {
    const ExtractedView& v = f.views.front();
    const Vec3 dir = glm::normalize(sun_->direction);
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
    lc.x = std::floor(lc.x / texel) * texel;
    lc.y = std::floor(lc.y / texel) * texel;
    const float depth_extent = radius + 200.0f;
    // Reversed-depth orthographic box around the snapped centre.
    OrthographicProjection ortho;
    ortho.near = -lc.z - depth_extent;
    ortho.far = -lc.z + radius;
    ortho.area = Vec4(lc.x - radius, lc.y - radius, lc.x + radius, lc.y + radius);
    light_clip_from_world_ = ortho.clip_from_view() * view_from_world;
    shadow_texel_ = texel;

    const Frustum fr = Frustum::from_clip_from_world(light_clip_from_world_, Vec3(0), Vec3(0, 0, -1), 0.0f);
    std::vector<Entry> entries;
    for (std::uint32_t i = 0; i < f.meshes.size(); ++i) {
      const ExtractedMesh& m = f.meshes[i];
      if (!m.casts_shadows) continue;
      if (!m.skin && !fr.intersects_obb(m.world, m.bounds.center, m.bounds.half_extents)) continue;
      entries.push_back({shadow_key(m, mesh_frame_[i]), i, 0.0f});
    }
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
      const auto ka = a.key.hash(), kb = b.key.hash();
      if (ka != kb) return ka < kb;
      return mesh_frame_[a.mesh_index].gpu < mesh_frame_[b.mesh_index].gpu;
    });
    draw_ids_.clear();
    std::vector<DrawCall> calls;
    batch(entries, f, true, calls);
    // Shadow calls take their material slot only for masked cut-outs.
    upload_draw_ids();
    ViewGpu vg{};
    vg.clip_from_world = light_clip_from_world_;
    glNamedBufferData(view_buf_, sizeof vg, &vg, GL_STREAM_DRAW);
    bind_frame_buffers();
    glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo_);
    glViewport(0, 0, kShadowMapSize, kShadowMapSize);
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glClearDepthf(0.0f);
    glClear(GL_DEPTH_BUFFER_BIT);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // Slope-scaled offset away from the light keeps acne off lit faces.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(-1.5f, -2.0f);
    issue(calls, true, true);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    return true;
  }

  // ---------------------------------------------------------------- one view

  void draw_view(const FrameData& f, const ExtractedView& v, bool shadow_map) {
    const Viewport& vp = v.camera.computed.viewport;
    const GLint x = static_cast<GLint>(vp.physical_position.x);
    const GLint y = static_cast<GLint>(target_size_.y - vp.physical_position.y - vp.physical_size.y);
    const auto w = static_cast<GLsizei>(vp.physical_size.x), h = static_cast<GLsizei>(vp.physical_size.y);

    const Mat4 view_from_world = glm::inverse(v.world_from_view);
    const Vec3 cam_pos = Vec3(v.world_from_view[3]);
    const Vec3 forward = -glm::normalize(Vec3(v.world_from_view[2]));
    std::vector<Entry> opaque, translucent;
    for (std::uint32_t i : v.visible) {
      const ExtractedMesh& m = f.meshes[i];
      const ProgramKey k = main_key(m, mesh_frame_[i], v, shadow_map);
      const float depth = glm::dot(Vec3(m.world * Vec4(m.bounds.center, 1.0f)) - cam_pos, forward);
      if (m.material.base->alpha_mode.is_translucent()) translucent.push_back({k, i, depth});
      else opaque.push_back({k, i, depth});
    }
    std::sort(opaque.begin(), opaque.end(), [&](const Entry& a, const Entry& b) {
      const auto ka = a.key.hash(), kb = b.key.hash();
      if (ka != kb) return ka < kb;
      const auto& ma = mesh_frame_[a.mesh_index];
      const auto& mb = mesh_frame_[b.mesh_index];
      if (ma.material_slot != mb.material_slot) return ma.material_slot < mb.material_slot;
      if (ma.gpu != mb.gpu) return ma.gpu < mb.gpu;
      return a.sort < b.sort;
    });
    std::stable_sort(translucent.begin(), translucent.end(), [](const Entry& a, const Entry& b) { return a.sort > b.sort; });
    draw_ids_.clear();
    std::vector<DrawCall> opaque_calls, translucent_calls;
    batch(opaque, f, true, opaque_calls);
    batch(translucent, f, false, translucent_calls);
    // Nearest batches first so early depth rejection spares shading behind them. (A depth
    // pre-pass costs more than it saves on software rasterisers: vertex work doubles.)
    std::stable_sort(opaque_calls.begin(), opaque_calls.end(),
                     [](const DrawCall& a, const DrawCall& b) { return a.sort_depth < b.sort_depth; });
    upload_draw_ids();

    ViewGpu vg{};
    vg.clip_from_world = v.clip_from_view * view_from_world;
    vg.light_clip_from_world = light_clip_from_world_;
    vg.camera_position = Vec4(cam_pos, 1.0f);
    vg.ambient = Vec4(Vec3(v.ambient.color.to_linear()) * v.ambient.brightness * v.exposure, 0.0f);
    if (sun_) {
      vg.sun_direction = Vec4(glm::normalize(sun_->direction), 1.0f);
      vg.sun_color = Vec4(sun_->color * v.exposure, 0.0f);
      vg.shadow_params = Vec4(sun_->depth_bias, sun_->normal_bias, shadow_texel_, shadow_map ? 1.0f : 0.0f);
    }
    if (v.fog) {
      vg.fog_color = v.fog->color.to_linear();
      vg.fog_light_color = v.fog->directional_light_color.to_linear();
      vg.fog_params = Vec4(v.fog->falloff.start, v.fog->falloff.end, v.fog->falloff.density,
                           v.fog->directional_light_exponent);
      vg.fog_kind[0] = static_cast<std::uint32_t>(v.fog->falloff.kind);
    }
    glNamedBufferData(view_buf_, sizeof vg, &vg, GL_STREAM_DRAW);
    upload_exposed_lights(v.exposure);
    upload_tile_lights(v, view_from_world, x, y, w, h);
    bind_frame_buffers();
    glBindTextureUnit(5, shadow_tex_);
    glBindSampler(5, 0);

    glBindFramebuffer(GL_FRAMEBUFFER, hdr_fbo_);
    glViewport(x, y, w, h);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    if (v.clear) {
      glClearColor(v.clear_color.r, v.clear_color.g, v.clear_color.b, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDepthMask(GL_TRUE);
    glClearDepthf(0.0f);
    glClear(GL_DEPTH_BUFFER_BIT);
    issue(opaque_calls, false);
    issue(translucent_calls, false);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    bloom_composite_ = 0.0f;
    if (v.bloom && v.bloom->intensity > 0.0f) draw_bloom(*v.bloom, x, y, w, h);

    // Tonemap into the window.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(x, y, w, h);
    glUseProgram(tonemap_);
    glBindTextureUnit(0, hdr_color_);
    glBindSampler(0, 0);
    glUniform4f(0, static_cast<float>(x) / static_cast<float>(target_size_.x),
                static_cast<float>(y) / static_cast<float>(target_size_.y),
                static_cast<float>(w) / static_cast<float>(target_size_.x),
                static_cast<float>(h) / static_cast<float>(target_size_.y));
    glUniform1i(1, static_cast<int>(v.tonemapping));
    // Bloom: weight of the largest mip, and whether the scene keeps (1 - weight) of itself.
    glUniform2f(2, bloom_composite_, bloom_energy_conserving_ ? 1.0f : 0.0f);
    if (bloom_composite_ > 0.0f) glBindTextureUnit(1, bloom_mips_[0].tex);
    glBindSampler(1, 0);
    glBindVertexArray(empty_vao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++draw_calls_;
  }

  // Which lights can reach each tile: the screen rectangle of each light's sphere, conservatively.
  void upload_tile_lights(const ExtractedView& v, const Mat4& view_from_world, GLint x, GLint y, GLsizei w, GLsizei h) {
    const auto tiles_x = (static_cast<std::uint32_t>(w) + kTileSize - 1) / kTileSize;
    const auto tiles_y = (static_cast<std::uint32_t>(h) + kTileSize - 1) / kTileSize;
    tile_words_.assign(std::size_t{tiles_x} * tiles_y * kTileStride, 0u);
    float near = 0.1f;
    if (const auto* p = v.projection.perspective()) near = p->near;
    for (std::uint32_t li = 0; li < local_lights_.size(); ++li) {
      const ExtractedLight& l = local_lights_[li];
      const Vec3 c = Vec3(view_from_world * Vec4(l.position, 1.0f));
      const float r = l.range;
      if (c.z - r > -near) continue;  // wholly behind the near plane
      Vec2 lo(-1.0f), hi(1.0f);
      if (c.z + r < -near) {
        lo = Vec2(1e9f);
        hi = Vec2(-1e9f);
        for (int k = 0; k < 8; ++k) {
          const Vec3 corner = c + Vec3(k & 1 ? r : -r, k & 2 ? r : -r, k & 4 ? r : -r);
          const Vec4 clip = v.clip_from_view * Vec4(corner, 1.0f);
          const Vec2 ndc = Vec2(clip) / clip.w;
          lo = glm::min(lo, ndc);
          hi = glm::max(hi, ndc);
        }
        lo = glm::max(lo, Vec2(-1.0f));
        hi = glm::min(hi, Vec2(1.0f));
        if (lo.x > hi.x || lo.y > hi.y) continue;
      }
      const auto tx0 = static_cast<std::uint32_t>((lo.x * 0.5f + 0.5f) * static_cast<float>(w)) / kTileSize;
      const auto ty0 = static_cast<std::uint32_t>((lo.y * 0.5f + 0.5f) * static_cast<float>(h)) / kTileSize;
      const auto tx1 = std::min(tiles_x - 1, static_cast<std::uint32_t>((hi.x * 0.5f + 0.5f) * static_cast<float>(w)) / kTileSize);
      const auto ty1 = std::min(tiles_y - 1, static_cast<std::uint32_t>((hi.y * 0.5f + 0.5f) * static_cast<float>(h)) / kTileSize);
      for (std::uint32_t ty = ty0; ty <= ty1; ++ty)
        for (std::uint32_t tx = tx0; tx <= tx1; ++tx) {
          std::uint32_t* tile = &tile_words_[(std::size_t{ty} * tiles_x + tx) * kTileStride];
          if (tile[0] + 1 >= kTileStride) {
            if (!warned_tile_overflow_) spdlog::warn("render: more than {} lights reach one screen tile; extra lights are dropped there", kTileStride - 1);
            warned_tile_overflow_ = true;
            continue;
          }
          tile[1 + tile[0]++] = li;
        }
    }
    glNamedBufferData(tile_buf_, static_cast<GLsizeiptr>(tile_words_.size() * 4), tile_words_.data(), GL_STREAM_DRAW);
    tiles_uniform_ = glm::uvec4(tiles_x, kTileSize, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  }

  // Light colours are stored unexposed; each view uploads them with its own exposure.
  void upload_exposed_lights(float exposure) {
    std::vector<LightGpu> lights = lights_cpu_;
    for (auto& l : lights) l.color_kind = Vec4(Vec3(l.color_kind) * exposure, l.color_kind.w);
    glNamedBufferData(light_buf_, static_cast<GLsizeiptr>(lights.size() * sizeof(LightGpu)), lights.data(),
                      GL_STREAM_DRAW);
  }

  // ---------------------------------------------------------------- bloom

  struct BloomMip {
    GLuint tex = 0, fbo = 0;
    UVec2 size{0};
  };

  void draw_bloom(const Bloom& b, GLint x, GLint y, GLsizei w, GLsizei h) {
    ensure_bloom(UVec2(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)), b.max_mip_dimension);
    if (bloom_mips_.empty()) return;
    glBindVertexArray(empty_vao_);
    glDisable(GL_BLEND);
    glUseProgram(bloom_down_);
    glUniform4f(3, b.prefilter.threshold, b.prefilter.threshold_softness, 0, 0);
    for (std::size_t i = 0; i < bloom_mips_.size(); ++i) {
      const BloomMip& dst = bloom_mips_[i];
      glBindFramebuffer(GL_FRAMEBUFFER, dst.fbo);
      glViewport(0, 0, static_cast<GLsizei>(dst.size.x), static_cast<GLsizei>(dst.size.y));
      if (i == 0) {
        glBindTextureUnit(0, hdr_color_);
        glUniform4f(0, static_cast<float>(x) / static_cast<float>(target_size_.x),
                    static_cast<float>(y) / static_cast<float>(target_size_.y),
                    static_cast<float>(w) / static_cast<float>(target_size_.x),
                    static_cast<float>(h) / static_cast<float>(target_size_.y));
        glUniform2f(1, 1.0f / static_cast<float>(target_size_.x), 1.0f / static_cast<float>(target_size_.y));
        glUniform1i(2, 1);
      } else {
        const BloomMip& src = bloom_mips_[i - 1];
        glBindTextureUnit(0, src.tex);
        glUniform4f(0, 0, 0, 1, 1);
        glUniform2f(1, 1.0f / static_cast<float>(src.size.x), 1.0f / static_cast<float>(src.size.y));
        glUniform1i(2, 0);
      }
      glDrawArrays(GL_TRIANGLES, 0, 3);
      ++draw_calls_;
    }
    glUseProgram(bloom_up_);
    glEnable(GL_BLEND);
    const float max_mip = static_cast<float>(bloom_mips_.size() - 1);
    const bool energy = b.composite_mode == BloomCompositeMode::EnergyConserving;
    for (std::size_t i = bloom_mips_.size() - 1; i > 0; --i) {
      const BloomMip& src = bloom_mips_[i];
      const BloomMip& dst = bloom_mips_[i - 1];
      const float k = b.mip_blend_factor(static_cast<float>(i - 1), max_mip);
      glBlendColor(k, k, k, k);
      glBlendFunc(GL_CONSTANT_COLOR, energy ? GL_ONE_MINUS_CONSTANT_COLOR : GL_ONE);
      glBindFramebuffer(GL_FRAMEBUFFER, dst.fbo);
      glViewport(0, 0, static_cast<GLsizei>(dst.size.x), static_cast<GLsizei>(dst.size.y));
      glBindTextureUnit(0, src.tex);
      glUniform2f(1, 1.0f / static_cast<float>(src.size.x), 1.0f / static_cast<float>(src.size.y));
      glDrawArrays(GL_TRIANGLES, 0, 3);
      ++draw_calls_;
    }
    // The largest mip is composited by the tonemapping pass, which reads the view anyway.
    bloom_composite_ = b.mip_blend_factor(0.0f, max_mip);
    bloom_energy_conserving_ = energy;
    glDisable(GL_BLEND);
  }

  // ---------------------------------------------------------------- overlay

  void draw_overlay(const Draw2dList& list, const FrameData& f, UVec2 size) {
    std::vector<const Draw2dItem*> items;
    items.reserve(list.items.size());
    for (const auto& it : list.items) items.push_back(&it);
    std::stable_sort(items.begin(), items.end(), [](const Draw2dItem* a, const Draw2dItem* b) {
      if (a->z != b->z) return a->z < b->z;
      return a->order < b->order;
    });
    std::vector<ItemGpu> gpu(items.size());
    std::vector<GLuint> tex(items.size(), white_);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const Draw2dItem& it = *items[i];
      ItemGpu& g = gpu[i];
      g.rect = Vec4(it.min, it.size);
      g.xform = Vec4(it.transform.m[0][0], it.transform.m[0][1], it.transform.m[1][0], it.transform.m[1][1]);
      g.translate = Vec4(it.transform.t, static_cast<float>(it.kind),
                         static_cast<float>((it.flip_x ? 1 : 0) | (it.flip_y ? 2 : 0)));
      g.clip = it.clip;
      g.color = it.color;
      g.border = it.border_widths;
      for (int s = 0; s < 4; ++s) g.border_color[s] = it.border_color[s];
      g.radii = it.corner_radii;
      g.outline = Vec4(it.outline_width, it.outline_offset, 0, 0);
      g.outline_color = it.outline_color;
      g.uv = it.uv;
      if (it.kind != Draw2dItem::Kind::Box) {
        auto t = it.image ? textures_.find(it.image.id()) : textures_.end();
        if (t != textures_.end()) tex[i] = t->second.texture;
      }
    }
    (void)f;
    glNamedBufferData(item_buf_, static_cast<GLsizeiptr>(gpu.size() * sizeof(ItemGpu)), gpu.data(), GL_STREAM_DRAW);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kBindItems, item_buf_);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(overlay_);
    glUniform2f(0, static_cast<float>(size.x), static_cast<float>(size.y));
    glBindVertexArray(empty_vao_);
    glBindSampler(0, default_sampler_);
    // One instanced call per run of items that share a texture (boxes fit any run).
    std::size_t start = 0;
    while (start < items.size()) {
      GLuint run_tex = tex[start];
      std::size_t end = start + 1;
      while (end < items.size()) {
        const bool is_box = items[end]->kind == Draw2dItem::Kind::Box;
        if (!is_box && tex[end] != run_tex) {
          if (run_tex != white_) break;
          // The run so far holds boxes only: adopt this texture.
          bool only_boxes = true;
          for (std::size_t k = start; k < end; ++k) only_boxes &= items[k]->kind == Draw2dItem::Kind::Box;
          if (!only_boxes) break;
          run_tex = tex[end];
        }
        ++end;
      }
      glBindTextureUnit(0, run_tex);
      glUniform1ui(1, static_cast<GLuint>(start));
      glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, static_cast<GLsizei>(end - start));
      ++draw_calls_;
      ++overlay_calls_;
      start = end;
    }
    glDisable(GL_BLEND);
  }

  // ---------------------------------------------------------------- screenshots

  void start_readback(UVec2 size, const std::vector<Entity>& entities) {
    PendingShot* slot = nullptr;
    for (auto& p : pbos_)
      if (!p.fence) {
        slot = &p;
        break;
      }
    if (!slot) {
      // Every slot is in flight: wait for the oldest rather than drop a request.
      slot = &*std::min_element(pbos_.begin(), pbos_.end(),
                                [](const PendingShot& a, const PendingShot& b) { return a.sequence < b.sequence; });
      glClientWaitSync(slot->fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000);
      finish_readback(*slot, overflow_);
    }
    const std::size_t bytes = std::size_t{size.x} * size.y * 4;
    glNamedBufferData(slot->pbo, static_cast<GLsizeiptr>(bytes), nullptr, GL_STREAM_READ);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, slot->pbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    slot->fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    slot->width = size.x;
    slot->height = size.y;
    slot->entities = entities;
    slot->sequence = ++sequence_;
  }

  void finish_readback(PendingShot& p, std::vector<CapturedScreenshot>& out) {
    const std::size_t row = std::size_t{p.width} * 4;
    std::vector<std::uint8_t> pixels(row * p.height);
    const auto* src = static_cast<const std::uint8_t*>(
        glMapNamedBufferRange(p.pbo, 0, static_cast<GLsizeiptr>(pixels.size()), GL_MAP_READ_BIT));
    if (src) {
      // GL rows run bottom-up; images run top-down.
      for (std::uint32_t y = 0; y < p.height; ++y)
        std::memcpy(pixels.data() + row * y, src + row * (p.height - 1 - y), row);
      glUnmapNamedBuffer(p.pbo);
    }
    for (Entity e : p.entities) {
      CapturedScreenshot s;
      s.entity = e;
      s.image.width = p.width;
      s.image.height = p.height;
      s.image.format = TextureFormat::Rgba8UnormSrgb;
      s.image.data = pixels;
      out.push_back(std::move(s));
    }
    glDeleteSync(p.fence);
    p.fence = nullptr;
    p.entities.clear();
  }

  // ---------------------------------------------------------------- present mode

  void apply_present_mode(ecs::World& w) {
    auto e = window::primary_window(w);
    if (!e) return;
    const auto mode = w.get<window::Window>(*e)->present_mode;
    if (present_mode_ == mode) return;
    present_mode_ = mode;
    int result = 0;
    switch (mode) {
      case window::PresentMode::AutoVsync:
        result = SDL_GL_SetSwapInterval(-1);
        if (result != 0) result = SDL_GL_SetSwapInterval(1);
        break;
      case window::PresentMode::Fifo: result = SDL_GL_SetSwapInterval(1); break;
      case window::PresentMode::AutoNoVsync:
      case window::PresentMode::Immediate:
        result = SDL_GL_SetSwapInterval(0);
        if (result != 0 && mode == window::PresentMode::AutoNoVsync) result = SDL_GL_SetSwapInterval(1);
        break;
    }
    if (result != 0) spdlog::warn("render: could not set the swap interval: {}", SDL_GetError());
  }

  // ---------------------------------------------------------------- members

  std::shared_ptr<window::SdlWindowHandle> window_;
  SDL_GLContext ctx_;
  bool anisotropy_ = false;
  float max_anisotropy_ = 1.0f;
  bool parallel_compile_ = false;
  GLint ssbo_align_ = 16;
  std::optional<window::PresentMode> present_mode_;
  std::shared_ptr<PipelineCacheCounters> stats_;
  std::shared_ptr<GpuImages::Shared> gpu_images_;

  std::unordered_map<asset::AssetId<Mesh>, GpuMesh> meshes_;
  std::unordered_map<asset::AssetId<Image>, GpuTexture> textures_;
  std::unordered_map<SamplerKey, GLuint, SamplerKeyHash> samplers_;
  std::unordered_map<ProgramKey, Program> programs_;
  std::vector<std::string> hooks_;
  ecs::MessageCursor mesh_cursor_, image_cursor_;

  GLuint empty_vao_ = 0, white_ = 0, default_sampler_ = 0;
  GLuint instance_buf_ = 0, light_buf_ = 0, material_buf_ = 0, joint_buf_ = 0, item_buf_ = 0, draw_id_buf_ = 0,
         view_buf_ = 0;
  GLuint bloom_down_ = 0, bloom_up_ = 0, tonemap_ = 0, overlay_ = 0;
  GLuint hdr_fbo_ = 0, hdr_color_ = 0, hdr_depth_ = 0;
  GLuint shadow_fbo_ = 0, shadow_tex_ = 0;
  UVec2 target_size_{0};
  std::vector<BloomMip> bloom_mips_;

  std::vector<PendingShot> pbos_;
  std::vector<CapturedScreenshot> overflow_;
  std::uint64_t sequence_ = 0;

  // Per frame.
  std::vector<MeshFrame> mesh_frame_;
  std::vector<MaterialGpu> materials_;
  std::vector<MaterialSlot> material_slots_;
  std::vector<std::uint32_t> material_flags_;
  std::vector<Mat4> joints_;
  std::vector<std::uint32_t> draw_ids_;
  std::vector<LightGpu> lights_cpu_;
  std::vector<ExtractedLight> local_lights_;  // same order as lights_cpu_
  std::vector<std::uint32_t> tile_words_;
  GLuint tile_buf_ = 0;
  bool warned_tile_overflow_ = false;
  std::optional<ExtractedLight> sun_;
  Mat4 light_clip_from_world_{1.0f};
  float shadow_texel_ = 0.0f;
  glm::uvec4 tiles_uniform_{1, kTileSize, 0, 0};
  float bloom_composite_ = 0.0f;
  bool bloom_energy_conserving_ = true;
  std::uint32_t draw_calls_ = 0, shadow_calls_ = 0, overlay_calls_ = 0;
  std::uint64_t triangles_ = 0;
  std::uint64_t* mesh_uploads_ = nullptr;
};

}  // namespace

std::unique_ptr<RenderBackendImpl> make_gl_backend(ecs::World& world, std::string& error) {
  auto* windows = world.resource_ptr<window::SdlWindows>();
  auto primary = window::primary_window(world);
  if (!windows || !primary) {
    error = "no SDL window";
    return nullptr;
  }
  auto handle = windows->get(*primary);
  if (!handle) {
    error = "the primary window has no SDL window";
    return nullptr;
  }
  SDL_GLContext ctx = SDL_GL_CreateContext(handle->get());
  if (!ctx) {
    error = SDL_GetError();
    return nullptr;
  }
  SDL_GL_MakeCurrent(handle->get(), ctx);
  if (epoxy_gl_version() < 45) {
    error = "OpenGL " + std::to_string(epoxy_gl_version()) + " is below 4.5";
    SDL_GL_DeleteContext(ctx);
    return nullptr;
  }
  return std::make_unique<GlBackend>(std::move(handle), ctx, world);
}

}  // namespace engine::render
