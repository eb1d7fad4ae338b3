#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "engine/render/screenshot.hpp"

using namespace engine::render;
namespace fs = std::filesystem;

TEST(Screenshot, SavedOnlyOntoARegularFileOrNothing) {
  const fs::path dir = fs::temp_directory_path() / ("screenshot-test-" + std::to_string(::getpid()));
  const std::vector<std::uint8_t> rgba(2 * 2 * 4, 200);
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path&)> target;
    bool saved;
  };
  const Case cases[] = {
      {"new file", [](const fs::path& d) { return d / "a.png"; }, true},
      {"old screenshot", [](const fs::path& d) { std::ofstream(d / "a.png") << "old"; return d / "a.png"; }, true},
      {"FIFO, as a device node would be", [](const fs::path& d) { ::mkfifo((d / "f").c_str(), 0600); return d / "f"; },
       false},
      {"directory", [](const fs::path& d) { fs::create_directory(d / "sub"); return d / "sub"; }, false},
      {"missing folder", [](const fs::path& d) { return d / "none" / "a.png"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path target = c.target(dir);
    const fs::file_type before = fs::symlink_status(target).type();
    const auto r = write_png_rgb8(target, 2, 2, rgba);
    EXPECT_EQ(r.ok(), c.saved) << (r.ok() ? "" : r.error().text);
    if (c.saved) {
      EXPECT_GT(fs::file_size(target), 33u);
    } else {
      EXPECT_NE(r.error().text.find(target.string()), std::string::npos) << r.error().text;
      EXPECT_EQ(fs::symlink_status(target).type(), before);
    }
  }
  fs::remove_all(dir);
  EXPECT_FALSE(write_png_rgb8(dir / "x.png", 0, 0, {}).ok());
}

TEST(Screenshot, EncodedPngDecodesToTheRgbOfItsPixels) {
  struct Case {
    std::uint32_t width, height;
    int level;
  };
  const Case cases[] = {{1, 1, kPngLevelFast}, {3, 2, kPngLevelDefault}, {67, 5, kPngLevelFast},
                        {640, 360, kPngLevelFast}, {640, 360, kPngLevelDefault}, {64, 64, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " level " << c.level);
    // Gradients, edges and noise, with an alpha that must not leak into the colours.
    std::vector<std::uint8_t> rgba(std::size_t{c.width} * c.height * 4);
    std::uint32_t noise = 7;
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      noise = noise * 1664525u + 1013904223u;
      const std::size_t px = i / 4;
      rgba[i] = static_cast<std::uint8_t>(i % 4 == 3 ? noise >> 24 : (px % c.width) * 3 + (px / c.width) * (i % 4) + (noise >> 30));
    }
    const std::vector<std::uint8_t> png = encode_png_rgb8(c.width, c.height, rgba, c.level);
    ASSERT_GT(png.size(), 32u);
    int w = 0, h = 0, channels = 0;
    const std::unique_ptr<stbi_uc, void (*)(void*)> rgb(
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 3), stbi_image_free);
    ASSERT_NE(rgb, nullptr) << stbi_failure_reason();
    EXPECT_EQ(channels, 3);
    ASSERT_EQ(w, static_cast<int>(c.width));
    ASSERT_EQ(h, static_cast<int>(c.height));
    std::size_t wrong = 0;
    for (std::size_t p = 0; p < std::size_t{c.width} * c.height; ++p)
      for (std::size_t k = 0; k < 3; ++k) wrong += rgb.get()[p * 3 + k] != rgba[p * 4 + k];
    EXPECT_EQ(wrong, 0u);
    // The last chunk is an empty IEND.
    const std::vector<std::uint8_t> iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_TRUE(std::equal(iend.begin(), iend.end(), png.end() - 12));
  }
  EXPECT_TRUE(encode_png_rgb8(0, 4, {}).empty());
  EXPECT_TRUE(encode_png_rgb8(4, 4, std::vector<std::uint8_t>(4 * 4 * 4 - 1, 0)).empty());
}

TEST(Screenshot, WriterKeepsFailuresUntilAsked) {
  const ScreenshotWriter writer;
  writer.submit([&writer] { writer.note_failure("cannot write /x.png: it is not a regular file"); });
  writer.wait_idle();
  const auto failures = writer.take_failures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "cannot write /x.png: it is not a regular file");
  EXPECT_TRUE(writer.take_failures().empty());
}
