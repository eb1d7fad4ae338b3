#pragma once
// Recolouring an effect for a class or a fixture colour.
#include <cstdint>

#include "client/effects/nif_effect/format/effect_file.hpp"

namespace brindlemar::client::nif_effect {

// Every scene mesh and particle system takes the colour (red in bits 0 to 7, green 8 to 15, blue 16
// to 23, each divided by 255) as its emissive and, when lit, as its diffuse, with alpha 1 and no
// colour, alpha or diffuse keys. Textures, flipbooks, clone and source morph meshes keep theirs.
void tint_cast(format::EffectFile& file, std::uint32_t colour);

// The alpha of every particle system and scene mesh.
void set_alpha(format::EffectFile& file, float alpha);

}  // namespace brindlemar::client::nif_effect
