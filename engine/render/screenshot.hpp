#pragma once
// Window screenshots. Spawn an entity with Screenshot, attach observers of ScreenshotCaptured to it;
// a later frame delivers the image to them (in attach order) and the request entity is despawned.
//
//   auto e = cmd.spawn(Screenshot::primary_window());
//   e.observe(save_to_disk("/tmp/shot.png"));
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/log.hpp"
#include "engine/base/result.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render_records/image.hpp"

namespace engine::render {

struct Screenshot {
  static Screenshot primary_window() { return {}; }
};

// Entity-targeted event: the captured window, RGBA8 sRGB, top row first, and `frame`, the
// app::FrameCount of the frame whose picture it is (the OpenGL renderer delivers it at that frame's
// end, the null renderer on the next).
struct ScreenshotCaptured {
  ecs::Entity entity;
  Image image;
  std::uint64_t frame = 0;
  std::uint32_t width() const { return image.width; }
  std::uint32_t height() const { return image.height; }
};

// Marks a request already taken by the renderer (its image is on the way).
struct ScreenshotPending {};

// The deflate effort of a PNG (1 to 12): the default packs tighter, the fast level suits a file
// written while a frame waits for it. Above 4 a rendered frame costs several times as long for a few
// percent less.
inline constexpr int kPngLevelDefault = 4;
inline constexpr int kPngLevelFast = 1;

// The RGB8 PNG of `rgba` (width * height * 4 bytes, alpha dropped), in memory; empty when the image is
// empty or short of pixels or the encoder failed.
std::vector<std::uint8_t> encode_png_rgb8(std::uint32_t width, std::uint32_t height,
                                          const std::vector<std::uint8_t>& rgba, int level = kPngLevelDefault);

// Writes `rgba` (width * height * 4 bytes) as an RGB8 PNG, dropping alpha, through a temporary file
// renamed onto `path`; only a regular file there is replaced. The error says why it could not.
Result<void> write_png_rgb8(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                            const std::vector<std::uint8_t>& rgba, int level = kPngLevelDefault);

// Owns the background worker that saves screenshots; joined when the resource is dropped.
class ScreenshotWriter {
 public:
  ScreenshotWriter();
  ~ScreenshotWriter();
  ScreenshotWriter(ScreenshotWriter&&) noexcept;
  ScreenshotWriter& operator=(ScreenshotWriter&&) noexcept;
  // Queues a job; it runs on the worker thread.
  void submit(std::function<void()> job) const;
  // Waits until every queued job has run.
  void wait_idle() const;
  // Jobs report what went wrong here; the program asks after wait_idle, so a failed save is not
  // mistaken for a saved one.
  void note_failure(std::string what) const;
  std::vector<std::string> take_failures() const;

 private:
  struct Worker;
  std::unique_ptr<Worker> worker_;
};

// An observer that saves the delivered image as RGB8 PNG on the writer's worker.
inline auto save_to_disk(std::filesystem::path path, int level = kPngLevelDefault) {
  return [path = std::move(path), level](ecs::Trigger<ScreenshotCaptured> t, ecs::Res<ScreenshotWriter> writer) {
    auto image = std::make_shared<Image>(t->image);
    const ScreenshotWriter* w = &*writer;  // the resource outlives its worker's jobs
    writer->submit([path, image, w, level] {
      if (auto saved = write_png_rgb8(path, image->width, image->height, image->data, level); !saved) {
        ENGINE_ERROR("render: could not write screenshot: {}", saved.error().text);
        w->note_failure(saved.error().text);
      }
    });
  };
}

}  // namespace engine::render
