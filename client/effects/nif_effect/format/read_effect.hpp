#pragma once
// Reading one effect file for the role it is loaded for.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "client/effects/nif_effect/format/effect_file.hpp"
#include "engine/base/result.hpp"

namespace brindlemar::client::nif_effect::format {

// What an effect file is loaded for. Every role but Projectile needs a one-shot effect.
enum class EffectRole : std::uint8_t {
  Projectile,
  Death,
  Bounce,
  Cast,
  Overlay,
  Rider,
  PierceHit,
  Fixture,
};
// The variant name: "Projectile", "Death", ...
std::string_view name(EffectRole role);

// The text of one effect file: exactly one EffectFile value with only white space around it. A
// failure is the reader's description with " at line L column C" of the offending value.
engine::Result<EffectFile> parse_effect(std::string_view text);

// Reads the file at `path` for `role`. The path's file name may end in "#" and a texture name
// ("effects/eshld1.json#eheat.png"): the file before the first "#" is read, and the effect's
// top-level texture, every system's texture and every source mesh's texture become that name
// (flipbook frames, clone, scene and plane meshes and instances keep theirs). A file that cannot
// be read gives the system's description of the failure; a role other than Projectile refuses an
// effect that is not one-shot with "{role} effect is not one_shot", before any texture is
// replaced. Logs nothing.
engine::Result<EffectFile> read_effect(const std::filesystem::path& path, EffectRole role);

}  // namespace brindlemar::client::nif_effect::format
