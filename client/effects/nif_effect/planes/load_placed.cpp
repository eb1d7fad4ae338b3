/*
 * Loads the plane effects for placed runes, going through each table row and each variant. A file
 * is read, built into a definition and then listed under each rune of its row. Failures are logged
 * and skipped, so one bad file costs only its own variant.
 */
#include "client/effects/nif_effect/planes/load_placed.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "client/effects/nif_effect/library.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client::nif_effect::planes {

namespace fs = std::filesystem;

namespace {

// The error code overload reports trouble without throwing; a failed status query counts as
// unreadable.
bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && fs::exists(status);
}

}  // namespace

LoadCounts load_placed(NifEffects& effects, const engine::asset::AssetServer& server, MeshStore& meshes,
                       MaterialStore& materials) {
  LoadCounts counts;
  const fs::path root = asset_root(server);
  for (const RunePlaneRow& row : rune_planes())
    for (const PlaneVariant& variant : plane_variants()) {
      const std::string path = rune_plane_path(row.plane, variant.suffix);
      const fs::path full = root / path;
      // Only the neutral file is optional; a missing team file is a failure like any other.
      if (variant.suffix.empty() && !metadata_readable(full)) continue;
      const auto warn = [&](std::string_view error) {
        ENGINE_WARN("nif_effect: {}: {}; runes [{}] show no placed look", full.string(), error,
                    fmt::join(row.runes, ", "));
      };
      // Counted before the read, so failed files are included and the gap to effects_built is the
      // number of failures.
      ++counts.files_read;
      auto file = format::read_effect(full, EffectRole::Death);
      if (!file) {
        warn(file.error().text);
        continue;
      }
      TextureContext context{path, &server, {}, nullptr, {}, std::nullopt};
      auto built = EffectDef::build(std::move(*file), context, materials, meshes);
      if (!built) {
        warn(built.error());
        continue;
      }
      ++counts.effects_built;
      const EffectHandle effect = std::make_shared<const EffectDef>(std::move(*built));
      // The runes share one definition through the handle: a row of three runes adds three entries
      // per variant but builds once.
      for (const std::uint16_t rune : row.runes) effects.rune_planes.push_back({rune, variant.team, effect});
    }
  return counts;
}

}  // namespace brindlemar::client::nif_effect::planes
