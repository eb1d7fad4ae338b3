#pragma once
// What the generator writes under assets/effects/: one table of effect files and one of textures,
// each entry naming the function that builds it. Later effect families add rows.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/nif_effect/format/read_effect.hpp"
#include "engine/base/result.hpp"
#include "tools/gen_art/image.hpp"

namespace brindlemar::tools::gen_effects {

namespace format = client::nif_effect::format;

struct EffectEntry {
  std::string_view path;    // under assets/effects/
  format::EffectRole role;  // what the effect library loads it for
  format::EffectFile (*build)();
};

struct TextureEntry {
  std::string_view path;  // under assets/effects/
  gen_art::Image (*draw)();
};

const std::vector<EffectEntry>& effect_files();
const std::vector<TextureEntry>& textures();

// Every generated file's bytes by its path under assets/effects/.
std::map<std::string, std::vector<std::uint8_t>> render_all();

// Writes render_all() under `effects_root`, each file through a temporary and a rename onto a regular
// file only; returns the number of files written, or why one could not be.
engine::Result<std::size_t> write_all(const std::filesystem::path& effects_root);

}  // namespace brindlemar::tools::gen_effects
