#include "client/effects/vfx/attach_wall.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;

void attach_wall_visual(ecs::Commands commands, ecs::Res<SpellLookup> lookup,
                        ecs::Query<BareWall, ecs::Without<WallVisual>> walls, ecs::Query<const sim::ClassKind&> classes) {
  for (auto w : walls) {
    // The slot is an index into the owner's own spell list: read in another class's list it would
    // dress a Wizard's ice wall as the Healer's earth wall.
    const auto owner = classes.get(ecs::Entity::from_bits(w.wall.owner));
    const sim::ClassKind class_kind = owner ? sim::ClassKind(*owner) : sim::ClassKind::Healer;
    const auto index = resolve_look(*lookup, class_kind, w.wall.spell);
    if (!index) continue;
    const auto* model = at_slot(lookup->model_scenes, class_kind, w.wall.spell);
    if (!model || !*model) continue;
    queue_wall_visual(commands, w.entity, **model, *index);
  }
}

}  // namespace brindlemar::client::vfx
