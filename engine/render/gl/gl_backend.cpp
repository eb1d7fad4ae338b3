// OpenGL 4.5 core renderer: forward shading into an HDR target with reversed depth, one shadowed
// sun, per-cluster point and spot light lists, bloom, tonemapping, the 2-D overlay and screenshots.
// This file owns the context and says in which order the passes run; each pass has a file of its own.
#include <SDL2/SDL.h>
#include <epoxy/gl.h>
#include <spdlog/spdlog.h>

#include <optional>
#include <string>
#include <utility>

#include "engine/base/log.hpp"
#include "engine/render/frame.hpp"
#include "engine/render/gl/bloom_pass.hpp"
#include "engine/render/gl/gpu_frame.hpp"
#include "engine/render/gl/hdr_target.hpp"
#include "engine/render/gl/main_pass.hpp"
#include "engine/render/gl/mesh_cache.hpp"
#include "engine/render/gl/overlay_pass.hpp"
#include "engine/render/gl/pass_clock.hpp"
#include "engine/render/gl/programs.hpp"
#include "engine/render/gl/readback.hpp"
#include "engine/render/gl/shadow_pass.hpp"
#include "engine/render/gl/texture_cache.hpp"
#include "engine/render/gl/tonemap_pass.hpp"
#include "engine/window/sdl_window.hpp"
#include "engine/window/window.hpp"

namespace engine::render {
namespace {

// The GL context of the primary window; the first member of the backend, so it is deleted after
// every object made in it. On creation it reports the adapter and sets the clip space that reversed
// depth needs.
struct GlContext {
  std::shared_ptr<window::SdlWindowHandle> window;
  SDL_GLContext context;

  GlContext(std::shared_ptr<window::SdlWindowHandle> w, SDL_GLContext c, RenderDiagnostics& d)
      : window(std::move(w)), context(c) {
    d.backend = "OpenGL";
    d.adapter_name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    d.vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    d.api_version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    spdlog::info("render: {} ({}), {}", d.adapter_name, d.vendor, d.api_version);
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  }
  ~GlContext() { SDL_GL_DeleteContext(context); }
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;
  void make_current() const { SDL_GL_MakeCurrent(window->get(), context); }
};

class GlBackend final : public RenderBackendImpl {
 public:
  GlBackend(std::shared_ptr<window::SdlWindowHandle> window, SDL_GLContext ctx, ecs::World& world)
      : context_(std::move(window), ctx, world.resource<RenderDiagnostics>()),
        stats_(world.resource<PipelineCacheStats>().counters),
        textures_(world) {}

  // Every GL object is deleted by its owner's destructor, with the context current.
  ~GlBackend() override { context_.make_current(); }

  bool is_gpu() const override { return true; }

  void prepare(ecs::World& w) override {
    // Several apps (tests, tools) may each hold a context in one process.
    context_.make_current();
    meshes_.apply_events(w);
    textures_.apply_events(w);
    auto& warm = w.resource<PipelineWarmup>();
    for (const ProgramKey& k : warm.keys) programs_.get(k);
    warm.keys.clear();
  }

  void draw(ecs::World& w, FrameData& f) override {
    auto& diag = w.resource<RenderDiagnostics>();
    gl::PassClock clock(w.resource_ptr<RenderProfile>());
    using Pass = RenderProfile::Pass;
    apply_present_mode(w);
    programs_.poll();
    const UVec2 size = f.window_size;
    if (size.x == 0 || size.y == 0) return;
    hdr_.ensure(size);
    gl::DrawCounters counters;

    // The frame's passes, in order.
    frame_.build(f, meshes_, textures_, diag.mesh_uploads);
    clock.lap(Pass::Prepare);
    std::optional<gl::SunShadow> shadow;
    const ExtractedView* main_view = gl::shadow_fit_view(f.views);
    if (const auto& sun = frame_.sun(); sun && sun->shadows && main_view)
      shadow = shadow_pass_.draw(f, *main_view, *sun, frame_, programs_, textures_, counters);
    clock.lap(Pass::Shadow);
    // The window is cleared just before its first draw: a clear in a target of its own would cost the
    // software rasteriser a flush of its own.
    bool window_cleared = false;
    for (const ExtractedView& v : f.views) {
      const gl::ViewRect rect = gl::view_rect(v, size);
      main_pass_.draw(f, v, rect, shadow ? &*shadow : nullptr, hdr_, frame_, programs_, textures_, counters, clock);
      clock.lap(Pass::MainTranslucent);
      gl::BloomResult bloom;
      if (v.bloom && v.bloom->intensity > 0.0f) bloom = bloom_pass_.draw(*v.bloom, hdr_, rect, counters);
      clock.lap(Pass::Bloom);
      if (!std::exchange(window_cleared, true)) clear_window(size);
      tonemap_pass_.draw(v.tonemapping, hdr_, rect, bloom, counters);
      clock.lap(Pass::Tonemap);
    }
    if (!window_cleared) clear_window(size);
    if (f.overlay && !f.overlay->items.empty()) overlay_pass_.draw(*f.overlay, textures_, size, counters);
    clock.lap(Pass::Overlay);
    if (!f.screenshot_requests.empty()) readback_.capture(size, f.screenshot_requests, f.frame);
    clock.lap(Pass::Capture);
    SDL_GL_SwapWindow(context_.window->get());
    meshes_.end_frame();
    clock.lap(Pass::Present);
    clock.end_frame();

    diag.draw_calls = counters.draw_calls;
    diag.shadow_draw_calls = counters.shadow_calls;
    diag.overlay_draw_calls = counters.overlay_calls;
    diag.triangles = counters.triangles;
    diag.tile_lights_dropped = counters.tile_lights_dropped;
    stats_->total.store(programs_.total(), std::memory_order_relaxed);
    stats_->waiting.store(programs_.waiting(), std::memory_order_relaxed);
  }

  std::vector<CapturedScreenshot> collect_screenshots() override { return readback_.collect(); }

 private:
  static void clear_window(UVec2 size) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, static_cast<GLsizei>(size.x), static_cast<GLsizei>(size.y));
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }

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
    if (result != 0) ENGINE_WARN("render: could not set the swap interval: {}", SDL_GetError());
  }

  GlContext context_;
  std::shared_ptr<PipelineCacheCounters> stats_;
  std::optional<window::PresentMode> present_mode_;
  gl::ProgramCache programs_;
  gl::TextureCache textures_;
  gl::MeshCache meshes_;
  gl::GpuFrame frame_;
  gl::HdrTarget hdr_;
  gl::ShadowPass shadow_pass_;
  gl::MainPass main_pass_;
  gl::BloomPass bloom_pass_;
  gl::TonemapPass tonemap_pass_;
  gl::OverlayPass overlay_pass_;
  gl::ScreenshotReadback readback_;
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
