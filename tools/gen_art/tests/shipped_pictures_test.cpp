// Every picture we ship, as a file or embedded in a model, decodes through the game's decoder to
// exactly the pixels stb_image gives, the decoder the game used before libpng and libjpeg: moving
// changed no pixel, and a picture the generator writes later is held to the same.

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <tiny_gltf.h>

#include "engine/asset/image_loader.hpp"
#include "tools/gen_art/tests/shipped_files.hpp"

namespace brindlemar::gen_art {
namespace {

namespace fs = std::filesystem;

// Why the two decoders disagree about `bytes`, or "" when they give the same pixels.
std::string disagreement(std::span<const std::uint8_t> bytes) {
  const auto ours = engine::asset::decode_image(bytes, {});
  int w = 0, h = 0, channels = 0;
  stbi_uc* theirs = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (const auto* refused = std::get_if<engine::asset::LoadError>(&ours)) {
    if (theirs) stbi_image_free(theirs);
    return "refused: " + refused->message;
  }
  if (!theirs) return std::string("stb_image refuses it: ") + stbi_failure_reason();
  const auto& image = std::get<engine::render::Image>(ours);
  const std::vector<std::uint8_t> expected(theirs, theirs + std::size_t(w) * std::size_t(h) * 4);
  stbi_image_free(theirs);
  if (image.width != std::uint32_t(w) || image.height != std::uint32_t(h))
    return "decoded as " + std::to_string(image.width) + "x" + std::to_string(image.height) + ", stb_image gives " +
           std::to_string(w) + "x" + std::to_string(h);
  const auto [mine, its] = std::mismatch(image.data.begin(), image.data.end(), expected.begin());
  if (mine == image.data.end()) return "";
  return "sample " + std::to_string(mine - image.data.begin()) + " is " + std::to_string(*mine) + ", stb_image gives " +
         std::to_string(*its);
}

TEST(ShippedPictures, DecodeToTheSamePixelsAsStbImage) {
  const fs::path source = BRINDLEMAR_SOURCE_DIR;
  std::set<std::string> compared;
  const fs::path roots[] = {BRINDLEMAR_ASSETS_DIR, BRINDLEMAR_DEV_ASSETS_DIR, source / "bench/frame_pictures"};
  for (const fs::path& root : roots) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const fs::path& path = entry.path();
      const std::string ext = path.extension().string(), name = fs::relative(path, source).string();
      if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
        EXPECT_EQ(disagreement(read_bytes(path.string())), "") << name;
        compared.insert(name);
      } else if (ext == ".glb") {
        const tinygltf::Model model = load_glb(path.string());
        for (std::size_t i = 0; i < model.images.size(); ++i) {
          const int view_index = model.images[i].bufferView;
          if (view_index < 0) continue;
          const auto& view = model.bufferViews[std::size_t(view_index)];
          const auto& buffer = model.buffers[std::size_t(view.buffer)].data;
          EXPECT_EQ(disagreement(std::span(buffer).subspan(view.byteOffset, view.byteLength)), "")
              << name << " image " << i;
          compared.insert(name + " image " + std::to_string(i));
        }
      }
    }
  }
  // The walk saw the pictures of each kind we ship.
  for (const char* picture : {"assets/ui/lobby_backdrop.png", "assets/effects/glow.png",
                              "dev-assets/video/intro_frames/element-209.png", "bench/frame_pictures/demo-after.png",
                              "assets/models/maps/duel/duel-arena.glb image 3",
                              "dev-assets/spell-candidates/rune-pips-02/rune-pips-3.glb image 0"})
    EXPECT_TRUE(compared.contains(picture)) << picture;
}

}  // namespace
}  // namespace brindlemar::gen_art
