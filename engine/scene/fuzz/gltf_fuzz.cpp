// libFuzzer target: glTF files (binary when the input starts with "glTF", else JSON) loaded through
// the asset server as the game loads them, and the first scene of what loads instanced into the
// world. Each input is a file of its own, removed again with everything it loaded. A loader that
// throws is a finding: the server catches it, and the player would read the exception's own text.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/scene/gltf.hpp"

using namespace engine;
using namespace std::chrono_literals;

namespace {

struct Loader {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("gltf-fuzz-" + std::to_string(::getpid()));
  app::App app;
  std::uint64_t next = 0;

  Loader() {
    std::filesystem::create_directories(root);
    app.add_plugins(asset::AssetPlugin{root, 1}, scene::GltfPlugin{});
  }
  ~Loader() { std::filesystem::remove_all(root); }

  asset::AssetServer& server() { return app.world().resource<asset::AssetServer>(); }
  void settle() {
    for (int i = 0; i < 2; ++i) {
      if (!server().wait_until_idle(60s)) std::abort();
      app.update();
    }
  }
};

// Never destroyed (the asset server's workers may still run at exit); its folder goes at exit.
Loader& loader() {
  static Loader* l = [] {
    auto* made = new Loader;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(loader().root, ec);
    });
    return made;
  }();
  return *l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Loader& l = loader();
  const bool binary = size >= 4 && std::equal(data, data + 4, "glTF");
  const std::string name = "f" + std::to_string(l.next++) + (binary ? ".glb" : ".gltf");
  std::ofstream(l.root / name, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  {
    const auto file = l.server().load<scene::Gltf>(name);
    l.settle();
    const auto state = l.server().load_state(file);
    if (state && state->error.starts_with(name + ": loader failed: ")) {
      std::fprintf(stderr, "the loader threw: %s\n", state->error.substr(0, 300).c_str());
      std::abort();
    }
    const auto* gltf = l.app.world().resource<asset::Assets<scene::Gltf>>().get(file);
    if (gltf && !gltf->scenes.empty()) {
      const ecs::Entity instance = l.app.world().spawn(scene::SceneRoot{gltf->scenes.front()});
      l.settle();
      l.app.world().despawn(instance);
    }
  }
  l.settle();
  std::filesystem::remove(l.root / name);
  return 0;
}
