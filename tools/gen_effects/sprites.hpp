#pragma once
// The 64 x 64 sprites of particle, scene and plane effects: white shapes that the effects colour,
// and the three elemental shield textures that "#texture" paths put on a shield.
#include <cstdint>

#include "tools/gen_art/image.hpp"

namespace brindlemar::tools::gen_effects {

gen_art::Image glow_sprite();    // a soft round glow
gen_art::Image ring_sprite();    // a soft ring
gen_art::Image streak_sprite();  // a glow drawn out along u
gen_art::Image spark_sprite();   // a four-pointed spark
gen_art::Image glyph_sprite(std::uint32_t points);  // a star of `points` points, a rune plane's glyph

gen_art::Image heat_shield();   // warm orange hexagons
gen_art::Image light_shield();  // pale gold hexagons
gen_art::Image cold_shield();   // icy blue hexagons

}  // namespace brindlemar::tools::gen_effects
