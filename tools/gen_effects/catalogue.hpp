#pragma once
// What the generator writes under assets/effects/: every file the effect library's tables name,
// each built by the archetype its catalogue row gives, and the textures they draw with.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/effects/nif_effect/format/read_effect.hpp"
#include "engine/base/result.hpp"
#include "sim/model/team.hpp"
#include "tools/gen_art/image.hpp"
#include "tools/gen_effects/json_write.hpp"

namespace brindlemar::tools::gen_effects {

namespace format = client::nif_effect::format;

// One row of the catalogue: a path as the tables write it below effects/ ("{team}" kept, no
// "#texture"), or a rune plane's name, and how its files are built and written.
struct EffectEntry {
  std::string_view pattern;
  format::EffectFile (*build)(std::optional<sim::Team> team);
  Form form = Form::Objects;
};

// One file to write: its path below effects/, what the library loads it for, its team, its row.
struct EffectFileSpec {
  std::string path;
  format::EffectRole role;
  std::optional<sim::Team> team;
  std::string pattern;
};

struct TextureEntry {
  std::string_view path;  // under assets/effects/
  gen_art::Image (*draw)();
};

const std::vector<EffectEntry>& catalogue();
const std::vector<TextureEntry>& textures();

// Every file the library's tables name, once, in the tables' order, rune planes last.
std::vector<EffectFileSpec> effect_files();
// The catalogue row of a file; none when the catalogue has no row for its pattern.
const EffectEntry* entry_for(const EffectFileSpec& file);
// The file's record; a file without a catalogue row is a broken invariant.
format::EffectFile build(const EffectFileSpec& file);

// Every generated file's bytes by its path under assets/effects/.
std::map<std::string, std::vector<std::uint8_t>> render_all();

// Writes render_all() under `effects_root`, each file through a temporary and a rename onto a regular
// file only; returns the number of files written, or why one could not be.
engine::Result<std::size_t> write_all(const std::filesystem::path& effects_root);

}  // namespace brindlemar::tools::gen_effects
