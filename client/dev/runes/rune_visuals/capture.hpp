#pragma once
// The screenshot callback of the live rune review: saves the capture where it was asked for, then
// judges it (size, a complete file, a name not seen before), records the name and lets the review's
// driver go on. The review's state type R has `output_dir` (path), `saved` (names in order),
// `failure` (optional text) and `capture_pending` (bool); the last finding of a call wins.
#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/ecs/system.hpp"
#include "engine/render/screenshot.hpp"

namespace brindlemar::client::rune_visuals {

inline constexpr engine::UVec2 kCaptureSize{1280, 720};

// What the callback found; empty when the capture is sound.
std::optional<std::string> judge_capture(const engine::render::Image& image, const std::filesystem::path& output_dir,
                                         const std::string& name, const std::vector<std::string>& saved);

template <typename R>
auto capture_callback(std::string name, std::filesystem::path path) {
  return [name = std::move(name), path = std::move(path)](engine::ecs::Trigger<engine::render::ScreenshotCaptured> shot,
                                                          engine::ecs::ResMut<R> review) {
    const engine::render::Image& image = shot->image;
    // Saved here and now, quickly, so the file can be judged in the same call.
    (void)engine::render::write_png_rgb8(path, image.width, image.height, image.data,
                                         engine::render::kPngLevelFast);
    if (auto finding = judge_capture(image, review.read().output_dir, name, review.read().saved))
      review->failure = std::move(*finding);
    review->saved.push_back(name);
    review->capture_pending = false;
  };
}

}  // namespace brindlemar::client::rune_visuals
