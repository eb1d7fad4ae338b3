#pragma once
// A review screenshot written off the frame: the observer clones the captured image and hands it to
// the screenshot writer's worker, which drops alpha and writes the PNG. Failures are logged with the
// review's own prefix; the review finds out through its PNG check.
#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/spdlog.h>

#include "client/dev/effects/spell_motion_review/review.hpp"
#include "engine/app/time.hpp"
#include "engine/base/log.hpp"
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
        ENGINE_ERROR("{} conversion failed: {} bytes for a {}x{} RGBA8 image", prefix, image->data.size(),
                     image->width, image->height);
        return;
      }
      if (auto saved = engine::render::write_png_rgb8(path, image->width, image->height, image->data,
                                                      engine::render::kPngLevelFast);
          !saved)
        ENGINE_ERROR("{} save failed: {}", prefix, saved.error().text);
    });
  };
}

// The callback of capture `index`: records it in the review (a repeat sets `duplicate`), checks the
// image is 1280x720 (else the failure `wrong_size` gives for its size) and logs "capture-callback".
template <typename WrongSize>
auto callback_observer(std::uint64_t index, double started, std::string duplicate, WrongSize wrong_size) {
  return [index, started, duplicate = std::move(duplicate), wrong_size](
             engine::ecs::Trigger<engine::render::ScreenshotCaptured> t, engine::ecs::World& world) {
    auto* review = world.resource_ptr<Review>();
    if (!review) return;
    if (!review->callback_indices.insert(index).second) review->failure = duplicate;
    if (t->width() != kWidth || t->height() != kHeight) review->failure = wrong_size(t->width(), t->height());
    const auto* real = world.resource_ptr<engine::app::Time<engine::app::Real>>();
    review->record(core::json::Object{
        {"callback_frame", world.resource<engine::app::FrameCount>().value},
        {"callback_real_seconds", real ? finite(real->elapsed_secs_f64() - started) : core::json::Value(nullptr)},
        {"event", "capture-callback"},
        {"height", t->height()},
        {"index", index},
        {"screenshot_entity", t->entity.to_bits()},
        {"width", t->width()}});
  };
}

}  // namespace brindlemar::client::spell_motion_review
