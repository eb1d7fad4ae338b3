/*
 * Gives a wall that has no visual yet the model of its spell, looked up under the Healer class. A
 * wall whose look or model is missing is skipped and still matches the next time.
 */
#include "client/vfx/attach_wall.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;

void attach_wall_visual(ecs::Commands commands, ecs::Res<SpellLookup> lookup,
                        ecs::Query<BareWall, ecs::Without<WallVisual>> walls) {
  for (auto w : walls) {
    const auto index = resolve_look(*lookup, sim::ClassKind::Healer, w.wall.spell);
    if (!index) continue;
    const auto* model = at_slot(lookup->model_scenes, sim::ClassKind::Healer, w.wall.spell);
    if (!model || !*model) continue;
    queue_wall_visual(commands, w.entity, **model, *index);
  }
}

}  // namespace brindlemar::client::vfx
