// libFuzzer target: picture files as the image loader decodes them. Whatever the header and the
// compressed data say, a decode takes no more memory than its header's size allows (the fuzzer's
// memory limit catches one that does), and what decodes holds exactly its pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "engine/asset/image_loader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = engine::asset::decode_image(std::span<const std::uint8_t>(data, size), {});
  if (const auto* image = std::get_if<engine::render::Image>(&result)) {
    if (image->data.size() != std::size_t{image->width} * image->height * 4) std::abort();
    if (std::size_t{image->width} * image->height * 4 > engine::asset::kMaxImageBytes) std::abort();
  }
  return 0;
}
