// Files from outside that ask for more than they hold, loaded as the game loads them, once, with the
// outcome and the wall time printed; the peak memory is read from outside. Run by hand, making the
// file first so that its making is not measured:
//   build/default/bench/hostile_files_bench make image|materials|content DIR [amount]
//   /usr/bin/time -v build/default/bench/hostile_files_bench load image|materials|content DIR
// `image` is DIR/big.png, a PNG of one flat grey, amount x amount (16384 unless told), loaded through
// the asset server; `materials` DIR/many.gltf, `amount` materials (100,000) that no mesh uses beside
// one triangle; `content` DIR/content.ron, a content file of `amount` MB (200) holding one class whose
// spell list repeats, read by the content plugin's reader.
#include <fmt/format.h>
#include <stb_image_write.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/base/content.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/image_loader.hpp"
#include "engine/asset/server.hpp"
#include "engine/scene/gltf.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One flat colour, written row by row through stb's encoder into memory.
std::string flat_png(int side) {
  std::string out;
  const std::vector<unsigned char> pixels(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0x40);
  stbi_write_png_to_func(
      [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<char*>(data), size); },
      &out, side, side, 1, pixels.data(), side);
  return out;
}

std::string many_materials(long count) {
  std::string materials;
  for (long i = 0; i < count; ++i)
    materials += fmt::format(R"({}{{"name":"M{}","pbrMetallicRoughness":{{"baseColorFactor":[1,0.5,0.25,1]}}}})",
                             i ? "," : "", i);
  // One triangle whose positions are implicit zeros, so the file needs no buffer.
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
         R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],)"
         R"("accessors":[{"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[0,0,0]}],)"
         R"("materials":[)" +
         materials + "]}";
}

void write_big_content(const fs::path& file, long megabytes) {
  const std::string spell =
      R"((id: "bolt", name: "Bolt", kind: Projectile, power_cost: 5.0, cast_time: 0.0, cooldown: 1.0, damage: 10.0),)";
  std::string block;
  while (block.size() < (1u << 20)) block += spell;
  std::ofstream out(file, std::ios::binary);
  out << R"((classes: [(kind: Wizard, name: "W", power_regen: 8.0, spells: [)";
  for (long i = 0; i < megabytes; ++i) out << block;
  out << "])])";
}

// Loads `path` below `root` through an asset server with the glTF and image loaders, and says how it ended.
template <typename T>
std::string load_through_server(const fs::path& root, const std::string& path) {
  engine::app::App app;
  app.add_plugins(engine::asset::AssetPlugin{root, 1}, engine::scene::GltfPlugin{});
  auto& server = app.world().resource<engine::asset::AssetServer>();
  const auto handle = server.load<T>(path);
  if (!server.wait_until_idle(std::chrono::minutes(10))) return "still loading after 10 minutes";
  app.update();
  const auto state = server.load_state(handle);
  return state && state->is_failed() ? "refused: " + state->error : "loaded";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string step = argc > 1 ? argv[1] : "", mode = argc > 2 ? argv[2] : "";
  if (argc < 4 || (step != "make" && step != "load") || (mode != "image" && mode != "materials" && mode != "content")) {
    std::fputs("usage: hostile_files_bench make|load image|materials|content DIR [amount]\n", stderr);
    return 2;
  }
  const fs::path root = argv[3];
  const long amount = argc > 4 ? std::stol(argv[4]) : 0;
  const std::string file = mode == "image" ? "big.png" : mode == "materials" ? "many.gltf" : "content.ron";
  if (step == "make") {
    fs::create_directories(root);
    if (mode == "image") write(root / file, flat_png(amount ? static_cast<int>(amount) : 16384));
    else if (mode == "materials") write(root / file, many_materials(amount ? amount : 100'000));
    else write_big_content(root / file, amount ? amount : 200);
    fmt::print("{}: {} bytes\n", (root / file).string(), fs::file_size(root / file));
    return 0;
  }
  const auto start = Clock::now();
  std::string outcome;
  if (mode == "image") outcome = load_through_server<engine::render::Image>(root, file);
  else if (mode == "materials") outcome = load_through_server<engine::scene::Gltf>(root, file);
  else outcome = brindlemar::client::load_content(root / file).content.classes.empty() ? "refused (see the log)" : "loaded";
  fmt::print("{} in {:.2f} s\n", outcome.substr(0, 300), std::chrono::duration<double>(Clock::now() - start).count());
  return 0;
}
