#pragma once
// A review screenshot written off the frame: the observer clones the captured image and hands it to
// the screenshot writer's worker, which drops alpha and writes the PNG. Failures are logged with the
// review's own prefix; the review finds out through its PNG check.
#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/spdlog.h>

#include "engine/ecs/ecs.hpp"
#include "engine/render/screenshot.hpp"

namespace brindlemar::client::spell_motion_review {

// `prefix` starts both log texts, e.g. "Motion screenshot": "<prefix> conversion failed: ..." when the
// image is not RGBA8 of its size, "<prefix> save failed: ..." when the file cannot be written.
inline auto save_observer(std::filesystem::path path, std::string prefix) {
  return [path = std::move(path), prefix = std::move(prefix)](engine::ecs::Trigger<engine::render::ScreenshotCaptured> t,
                                                               engine::ecs::Res<engine::render::ScreenshotWriter> writer) {
    auto image = std::make_shared<engine::render::Image>(t->image);
    writer->submit([path, image, prefix] {
      if (image->data.size() != static_cast<std::size_t>(image->width) * image->height * 4) {
        spdlog::error("{} conversion failed: {} bytes for a {}x{} RGBA8 image", prefix, image->data.size(),
                      image->width, image->height);
        return;
      }
      if (auto saved = engine::render::write_png_rgb8(path, image->width, image->height, image->data,
                                                      engine::render::kPngLevelFast);
          !saved)
        spdlog::error("{} save failed: {}", prefix, saved.error().text);
    });
  };
}

}  // namespace brindlemar::client::spell_motion_review
