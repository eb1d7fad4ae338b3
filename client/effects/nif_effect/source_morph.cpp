/*
 * Converts the source morph meshes of one effect file into a shared cue. The checks run from cheap
 * to costly: role and lifetime, mesh admission, then reading and decoding the textures. The meshes
 * are moved out of the file after all of these have passed, so a refusal leaves them in place.
 * Refusals over role or lifetime are logged here, while the others carry their text back to the
 * caller.
 */
#include "client/effects/nif_effect/source_morph.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <memory>
#include <span>
#include <utility>
#include <variant>

#include "client/effects/nif_effect/morph_admission.hpp"
#include "client/effects/nif_morph/source_texture.hpp"
#include "core/file.hpp"
#include "core/num.hpp"
#include "engine/base/fatal.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client::nif_effect {

std::string load_warning(const std::filesystem::path& path, std::string_view error, std::string_view label,
                         std::string_view fallback) {
  return fmt::format("nif_effect: {}: {}; {} keeps its {}", path.string(), error, label, fallback);
}

engine::Result<nif_morph::CueHandle, MorphRejection> prepare_source_morph(format::EffectFile& file,
                                                                          format::EffectRole role,
                                                                          const std::filesystem::path& path,
                                                                          std::string_view label,
                                                                          std::string_view fallback) {
  auto* meshes = std::get_if<std::vector<format::MeshDef>>(&file.meshes);
  ENGINE_CHECK(meshes && !meshes->empty(), "prepare_source_morph needs source morph meshes");
  // Logs the refusal and marks it as warned, so the caller can tell that it needs no second
  // message.
  auto warned = [&](std::string text) {
    ENGINE_WARN("{}", load_warning(path, text, label, fallback));
    return engine::fail(MorphRejection{std::move(text), true});
  };
  // Equality is the refused case: a projectile that is a one-shot, or any other role that is not.
  if ((role == format::EffectRole::Projectile) == file.one_shot)
    return warned("morph projectiles must follow and cues must be one-shots");
  if (file.one_shot) {
    const double lifetime = child_lifetime(file);
    // Written as a negated comparison beside the finite test, so zero, negative, infinite and NaN
    // lifetimes are all refused.
    if (!std::isfinite(lifetime) || !(lifetime > 0.0)) return warned("morph cue needs a positive child lifetime");
  }
  const std::filesystem::path folder = path.parent_path();
  if (auto admitted = admit_source_meshes(file); !admitted) return engine::fail(MorphRejection{admitted.error()});

  // Holds one image per mesh in mesh order, so a mesh and its texture share an index. Any failure
  // returns before the cue exists.
  std::vector<engine::render::Image> textures;
  textures.reserve(meshes->size());
  for (const format::MeshDef& mesh : *meshes) {
    std::string error;
    const auto bytes = core::read_file(folder / mesh.texture, error);
    if (!bytes) return engine::fail(MorphRejection{std::move(error)});
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    auto image = nif_morph::source_texture(std::span(data, bytes->size()), mesh.address, mesh.source_filter);
    if (!image) return engine::fail(MorphRejection{image.error()});
    textures.push_back(std::move(*image));
  }

  auto cue = std::make_shared<nif_morph::MorphCue>();
  cue->file.schema = kMorphCueSchema;
  // The exchange leaves a real empty list in the file, where a plain move would leave its contents
  // unspecified.
  cue->file.meshes = std::exchange(*meshes, {});
  cue->file.units_per_metre = file.units_per_metre;
  cue->file.heading = file.heading;
  cue->file.up = file.up;
  cue->file.one_shot = true;
  cue->source_textures = std::move(textures);
  return nif_morph::CueHandle(std::move(cue));
}

}  // namespace brindlemar::client::nif_effect
