#pragma once
// The one procedure behind both effect builds: refuse what the runtime cannot play (the first
// problem found, as one line), and prepare every texture, material and mesh of the looks once. The
// asset side is handed in, so the same steps also run as checks alone, with no stores and no files.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/effects/nif_effect/effect_def.hpp"

namespace brindlemar::client::nif_effect {

// Effects the runtime would have to simulate without bound are refused: more particles than this in
// one system, or a preroll that is not finite or longer than kMaxPreroll seconds.
inline constexpr std::uint64_t kMaxParticles = 4096;
inline constexpr float kMaxPreroll = 60.0f;

// What a build makes besides checking.
struct BuildAssets {
  std::function<ImageHandle(std::string_view name, const std::optional<format::SourceSampler>& sampler)> texture;
  std::function<MaterialHandle(ImageHandle texture, format::Blend blend)> quad_material;
  std::function<MaterialHandle(ImageHandle texture, engine::Vec4 base_colour, format::MeshBlend blend)> mesh_material;
  std::function<MeshHandle(engine::render::Mesh mesh)> mesh;
};

// Builds the effect, consuming the file; on failure the partial looks are dropped with their handles.
engine::Result<EffectDef, std::string> build_effect(format::EffectFile file, const BuildAssets& assets);

// The build's checks alone, in its order, making nothing.
engine::Result<void, std::string> check_effect(const format::EffectFile& file);

// The texture a system draws with: its own name, none for null, else the file's texture.
std::optional<std::string> system_texture(const format::SystemDef& system, const format::EffectFile& file);

}  // namespace brindlemar::client::nif_effect
