/*
 * Dresses a conjured wall by marking it and hanging its spell's scene beneath it as a child, with
 * an observer on that child that runs spell_scene_ready.
 */
#include "client/effects/vfx/wall_visual.hpp"

#include <string>

#include "client/effects/vfx/components.hpp"
#include "client/effects/vfx/scene_ready.hpp"
#include "client/effects/vfx/spell_looks.hpp"
#include "engine/base/fatal.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/observer.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
namespace scene = engine::scene;

void dress_wall(ecs::World& world, ecs::Entity wall, const SceneHandle& handle, std::uint32_t look) {
  // Checked before the wall is looked up, so a bad row stops the program even when the wall is
  // already gone.
  if (look >= kSpellLookCount) engine::fatal_invariant("vfx: a wall visual of a look beyond the table");
  if (!world.exists(wall)) return;
  world.insert(wall, WallVisual{});
  world.insert(wall, scene::Visibility::Inherited);
  const SpellLook& row = spell_look(look);
  // The child keeps an identity transform, so the scene stands where the wall stands.
  const ecs::Entity child = world.spawn(scene::SceneRoot{handle},
                                        SpellScenePolicy{std::string(row.name), 0, row.family, false, false},
                                        scene::Transform{}, scene::Visibility::Inherited, ecs::ChildOf{wall});
  ecs::observe(world, child, spell_scene_ready);
}

}  // namespace brindlemar::client::vfx
