#pragma once
// The authored morph cues: one archetype per function, and the textures they name.
#include "client/effects/nif_effect/format/effect_file.hpp"
#include "tools/gen_art/image.hpp"

namespace brindlemar::tools::gen_effects {

namespace format = client::nif_effect::format;

// A whirlwind: a funnel that widens, rises and spins for 2 s, with an inner swirl that turns the
// other way and is gone at 1.5 s.
format::EffectFile whirl_ring();
// A wind splash: a ring stepped through three shapes by value keys, mapped by the view direction.
format::EffectFile wind_splash();
// A lesser wind splash: a curl of ribbons that rises on a cubic path.
format::EffectFile wind_curl();
// A wound burst: a ring that bursts outwards from gold to red while it rises.
format::EffectFile wound_burst();
// Bleeding: `ribbons` hanging drops that lengthen and sway; `lit` ones take the scene's light.
format::EffectFile bleeding(std::uint32_t ribbons, bool lit);

// 64 x 64 textures.
gen_art::Image wind_streak_texture();
gen_art::Image wind_splash_texture();
gen_art::Image wound_texture();
gen_art::Image bleed_texture();

}  // namespace brindlemar::tools::gen_effects
