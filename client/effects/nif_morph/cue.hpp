#pragma once
// A loaded morph cue: the cue's part of its effect file, its decoded source textures, and the image
// handles its live instances share. Built once by the effect loader and shared read-only; only the
// upload cache changes afterwards, behind its lock.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/effects/nif_effect/format/morph.hpp"
#include "core/json.hpp"
#include "engine/asset/handle.hpp"
#include "engine/render_records/image.hpp"

namespace brindlemar::client::nif_morph {

struct CueFile {
  std::string schema;
  std::vector<core::json::Value> systems;
  std::vector<nif_effect::format::MeshDef> meshes;
  float units_per_metre = 1.0f;  // source units per world unit
  nif_effect::format::Vec3 heading{1.0f, 0.0f, 0.0f};
  nif_effect::format::Vec3 up{0.0f, 0.0f, 1.0f};
  bool one_shot = true;
};

struct MorphCue {
  CueFile file;
  // One per mesh, in mesh order: single-level (or mipmapped) RGBA8 with its sampler.
  std::vector<engine::render::Image> source_textures;

  // The uploaded copies of source_textures; empty until the first spawn.
  struct UploadCache {
    std::mutex mutex;
    std::vector<engine::asset::Handle<engine::render::Image>> images;
  };
  mutable UploadCache uploads;
};

using CueHandle = std::shared_ptr<const MorphCue>;

}  // namespace brindlemar::client::nif_morph
