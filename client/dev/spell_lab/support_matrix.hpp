#pragma once
// Which authored support scene a support matrix capture shows: the one scene record of a matrix
// buff's real cast, bound to the target, fully ready and drawn with blended materials.
#include <cstddef>
#include <vector>

#include "client/dev/spell_lab/healer_matrix.hpp"
#include "client/effects/vfx/observation.hpp"
#include "data/content.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::spell_lab {

// Every material available, blended, with a finite alpha in (0, 1], finite base and emissive
// colours, an unlit flag and no shadow; false for an empty list.
bool support_materials_ok(const std::vector<vfx::VfxMaterialObservation>& materials);

// Whether `scene` is the support look of matrix spell `k` (0 to 4) on the target, given the
// target's active effects and the spell's content record.
bool support_scene_filter(const vfx::VfxSceneObservation& scene, std::size_t k, const HealerMatrix& matrix,
                          const std::vector<sim::ActiveEffect>& target_effects, const data::SpellDef& spell);

}  // namespace brindlemar::client::spell_lab
