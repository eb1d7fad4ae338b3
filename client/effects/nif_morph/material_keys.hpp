#pragma once
// A morph mesh's colour and opacity tracks: their load-time check, their samples, and the colour of
// the cue's material.
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "client/effects/nif_morph/morph.hpp"

namespace brindlemar::client::nif_morph {

inline constexpr Text kKeysWithoutTiming = "material keys require their controller timing";
inline constexpr Text kInvalidTiming = "unsupported/invalid controller timing";
inline constexpr Text kMalformedMaterialKeys = "malformed material keys";

// Linear RGBA, each channel in 0..1 unless it is NaN.
using Rgba = std::array<float, 4>;

// Whether `time` is a timing the loader admits: head and cycle in range, finite numbers, and a
// running controller's range not reversed.
bool sound_timing(const format::MorphTime& time);

// Checks one track: `components` is 1 for opacity, 3 for colour.
Eval<void> validate_material_keys(const std::vector<format::MaterialKey>& keys,
                                  const std::optional<format::MorphTime>& time, std::size_t components);

// The track's value at playback time t; none when the track does not apply.
std::optional<std::vector<double>> material_value(const std::vector<format::MaterialKey>& keys,
                                                  const std::optional<format::MorphTime>& time, double t);

// The mesh's colour and opacity at t, clamped to 0..1.
Rgba colour_at(const format::MeshDef& mesh, double t);

// Whether the mesh gets lit vertex colours: a source material, vertex colour mode 4, modulate.
bool has_lit_colours(const format::MeshDef& mesh);

// The material's base colour at t: colour_at, white with that opacity for a mesh with lit colours.
Rgba material_colour_at(const format::MeshDef& mesh, double t);
// The base colour at spawn (t = 0).
inline Rgba material_colour(const format::MeshDef& mesh) { return material_colour_at(mesh, 0.0); }

}  // namespace brindlemar::client::nif_morph
