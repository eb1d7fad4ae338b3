// brindlemar-gen-audio: writes a WAV file into <dev-assets>/audio for every clip the game names, from
// the built-in table and the content's cast, hit and bounce stems.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>

#include "client/audio/clips.hpp"
#include "tools/gen_audio/synth.hpp"
#include "tools/gen_audio/wav_writer.hpp"
#include "engine/base/file_write.hpp"
#include "tools/common/command_line.hpp"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace brindlemar;
  CLI::App cli{"Writes the game's sound clips"};
  fs::path content_file = "assets/data/content.ron";
  fs::path dev_assets = "dev-assets";
  cli.add_option("--content", content_file, "the content file")->check(CLI::ExistingFile);
  cli.add_option("--dev-assets", dev_assets, "the developer asset tree");
  if (const auto stop = brindlemar::tools::parse_command_line(cli, argc, argv)) return *stop;

  std::ifstream in(content_file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  data::GameContent content;
  try {
    content = data::GameContent::from_ron(text);
  } catch (const std::exception& e) {
    fmt::print(stderr, "gen-audio: {} cannot be read: {}\n", content_file.string(), e.what());
    return 1;
  }
  const fs::path dir = dev_assets / "audio";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    fmt::print(stderr, "gen-audio: cannot make the folder {}: {}\n", dir.string(), ec.message());
    return 1;
  }
  std::set<std::string> written;
  std::size_t bytes = 0;
  for (const auto& entry : client::audio::clip_table(content)) {
    if (!written.insert(entry.name).second) continue;
    const auto wav = gen_audio::wav_pcm16(gen_audio::synthesize(entry.name), gen_audio::kRate);
    const fs::path file = dir / (entry.name + ".wav");
    if (auto saved = engine::write_file_atomically(file, std::span<const std::uint8_t>(wav)); !saved) {
      fmt::print(stderr, "gen-audio: {}\n", saved.error().text);
      return 1;
    }
    bytes += wav.size();
  }
  fmt::print("gen-audio: {} clips, {} KiB in {}\n", written.size(), bytes / 1024, dir.string());
  return 0;
}
