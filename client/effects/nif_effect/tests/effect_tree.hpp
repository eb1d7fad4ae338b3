#pragma once
// A temporary asset tree for effect tests, and a headless app around it with the asset server, the
// image loader and the mesh, material and image stores.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "client/effects/nif_effect/effect_def.hpp"
#include "client/effects/nif_effect/tables.hpp"
#include "client/effects/nif_effect/textures.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/image_loader.hpp"
#include "engine/asset/server.hpp"

namespace brindlemar::client::nif_effect::testing {

namespace fs = std::filesystem;

inline constexpr std::string_view kOneShot = R"({"units_per_metre": 100, "one_shot": true, "duration": 1})";
inline constexpr std::string_view kLooping = R"({"units_per_metre": 100})";
// A one-shot effect with one plane on a board of the given mode.
inline std::string plane_effect(int board_mode = 1, bool one_shot = true) {
  constexpr std::string_view kIdentity = "[[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]";
  return std::string(R"({"units_per_metre": 100, "duration": 1, "one_shot": )") + (one_shot ? "true" : "false") +
         R"(, "meshes": [{"node": {"to_effect": )" + std::string(kIdentity) + R"(, "local": )" +
         std::string(kIdentity) + R"(, "scale": 1, "time": [0, 1]}, "board": {"mode": )" + std::to_string(board_mode) +
         R"(}, "to_board": )" + std::string(kIdentity) +
         R"(, "vertices": [[-1,-1,0],[1,-1,0],[1,1,0]], "triangles": [[0,1,2]], "blend": "alpha",)"
         R"( "apply": "modulate", "emissive": [1, 1, 1], "alpha": 1}]})";
}

class EffectTree {
 public:
  EffectTree() {
    std::string pattern = (fs::temp_directory_path() / "brindlemar-effects-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
  }
  ~EffectTree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  EffectTree(const EffectTree&) = delete;
  EffectTree& operator=(const EffectTree&) = delete;

  const fs::path& root() const { return root_; }
  fs::path full(std::string_view relative) const { return root_ / relative; }

  void write(std::string_view relative, std::string_view text) const {
    const fs::path file = root_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  void remove(std::string_view relative) const { fs::remove(root_ / relative); }
  // A w x h RGBA PNG of one colour.
  void png(std::string_view relative, int w = 4, int h = 4) const {
    const fs::path file = root_ / relative;
    fs::create_directories(file.parent_path());
    const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * 4), 200);
    stbi_write_png(file.c_str(), w, h, 4, pixels.data(), w * 4);
  }

  // A minimal valid file for every path the tables name (flights looping, the rest one-shot) and
  // every rune plane variant.
  void fill_tables() const {
    for (const LoadGroup& g : load_groups(true))
      for (const LoadEntry& e : g.entries)
        if (e.path) {
          write(e.path->substr(0, e.path->find('#')), e.role == EffectRole::Projectile ? kLooping : kOneShot);
        }
    for (const RunePlaneRow& row : rune_planes())
      for (const PlaneVariant& v : plane_variants()) write(rune_plane_path(row.plane, v.suffix), plane_effect());
  }

 private:
  fs::path root_;
};

// A headless app whose asset server reads the tree.
class EffectTreeApp {
 public:
  explicit EffectTreeApp(const fs::path& root) {
    app.add_plugins(engine::asset::AssetPlugin{root, 1}, engine::asset::ImageLoaderPlugin{});
    engine::asset::init_asset<engine::render::Mesh>(app);
    engine::asset::init_asset<engine::render::StandardMaterial>(app);
  }
  engine::ecs::World& w() { return app.world(); }
  const engine::asset::AssetServer& server() { return w().resource<engine::asset::AssetServer>(); }
  MeshStore& meshes() { return w().resource<MeshStore>(); }
  MaterialStore& materials() { return w().resource<MaterialStore>(); }
  ImageStore& images() { return w().resource<ImageStore>(); }
  // Lets the server finish its reads and moves the images into the store.
  void finish_loads() {
    ASSERT_TRUE(server().wait_until_idle(std::chrono::seconds(10)));
    app.update();
  }
  // The context of a library build of the file at `asset_path` below `root`.
  TextureContext context(const fs::path& root, const std::string& asset_path) {
    if (!stand_in_) stand_in_ = images().add(engine::render::Image::solid(1, 1, 255, 255, 255, 255));
    return TextureContext{asset_path, &server(), root / asset_path, &images(), stand_in_, std::nullopt};
  }

  engine::app::App app;

 private:
  ImageHandle stand_in_;
};

}  // namespace brindlemar::client::nif_effect::testing
