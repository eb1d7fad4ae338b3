#pragma once
// Source morph effects at load: an effect file whose top-level meshes are source morph meshes is
// admitted (morph_admission.hpp), its textures are read from the effect's folder and decoded, and
// its meshes become one shared morph cue. Nothing is half-loaded.
#include <filesystem>
#include <string>
#include <string_view>

#include "client/effects/nif_effect/format/read_effect.hpp"
#include "client/effects/nif_effect/lifetime.hpp"
#include "client/effects/nif_morph/cue.hpp"
#include "engine/base/result.hpp"

namespace brindlemar::client::nif_effect {

inline constexpr const char* kMorphCueSchema = "brindlemar.nif-morph-candidate.v2";

// Why a file's morph meshes were refused. `warned`: the refusal logged its own warning (role and
// lifetime); otherwise the caller logs `text` in the general form (load_warning).
struct MorphRejection {
  std::string text;
  bool warned = false;
};

// Takes the source meshes out of `file` (which keeps an empty list) and builds the cue, or refuses
// it. `path` is the effect file's full path; `label` and `fallback` name what keeps its fallback
// in the warnings. Call only when the file's meshes are source meshes and not empty.
engine::Result<nif_morph::CueHandle, MorphRejection> prepare_source_morph(format::EffectFile& file,
                                                                          format::EffectRole role,
                                                                          const std::filesystem::path& path,
                                                                          std::string_view label,
                                                                          std::string_view fallback);

// "nif_effect: {path}: {error}; {label} keeps its {fallback}".
std::string load_warning(const std::filesystem::path& path, std::string_view error, std::string_view label,
                         std::string_view fallback);

}  // namespace brindlemar::client::nif_effect
