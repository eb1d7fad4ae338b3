#pragma once
// What a developer run changes in the visual effects (the spell lab's captures of candidate art),
// through hooks it places before they start: the switches its capture asks for, art in place of a
// spell slot's (a model scene, and a look where one is given), and the materials of the scenes that
// show that art. The effects swap the art in and mark what shows it; they name no run. Without the
// hooks the visual effects are the game's own.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/effects/vfx/assets.hpp"
#include "client/effects/vfx/components.hpp"
#include "client/effects/vfx/scene_materials.hpp"
#include "client/effects/vfx/spell_looks.hpp"
#include "client/effects/vfx/spell_lookup.hpp"
#include "data/content.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::vfx {

// Art in place of one spell slot's.
struct ArtOverride {
  sim::ClassKind class_kind = sim::ClassKind::Wizard;
  std::uint8_t slot = 0;
  SceneHandle scene;                           // shown in place of the slot's model scene
  std::optional<std::string> model_id;         // a projectile must show this model for its scene to count
  std::optional<std::uint32_t> look_row;       // the row whose look is replaced, with `look`
  std::optional<SpellLook> look;
};

// Resource: the art in place, as the run's hook gave it at start-up; absent when there is none.
struct ArtOverrides {
  std::vector<ArtOverride> art;
};

// What dressing a ready scene works with; `meshes` are the scene's meshes, all materials loaded.
struct OverridePass {
  engine::ecs::Entity scene;
  const std::vector<engine::ecs::Entity>& meshes;
  SceneMeshes& materials_of;
  engine::ecs::Query<SceneNames>& names;
  engine::asset::Assets<engine::render::StandardMaterial>& store;
  SpellMaterialCache& cache;
  engine::ecs::Commands& commands;
};

// Resource: the developer run's hooks, each asked at its place as the effects start and run.
struct VfxDeveloperHooks {
  // First of all at start-up: the switches (it stops the program on a combination it refuses).
  std::function<VfxSwitches()> switches;
  // Once the spell lookup is built: the art to put in place of slots' models; it may insert resources
  // of its own.
  std::function<std::vector<ArtOverride>(const data::GameContent&, const SceneLoad&, engine::ecs::Commands&)> art;
  // On the model scene of a projectile that shows an override, as the projectile is dressed.
  std::function<void(engine::ecs::World&, engine::ecs::Entity scene, const OverrideScene&)> mark;
  // For each ready scene that shows an override, in place of the effect materials.
  std::function<void(const OverrideScene&, const OverridePass&)> dress;
};

// The look drawn for `index` on a class's slot: the override's on its slot and row, else the row's.
const SpellLook& slot_look(std::uint32_t index, sim::ClassKind class_kind, std::uint8_t slot, const ArtOverrides* art);
// The look a dressed projectile flies with: the override's when it shows the override's row by that
// row's own model, else its row's.
const SpellLook& visual_look(const ProjectileVisual& visual, const ArtOverrides* art);
// The look whose bolt materials row `index` gets: the override's for its row, else the row's.
const SpellLook& row_look(std::uint32_t index, const std::vector<ArtOverride>& art);

// Puts `scene` in place of a class's slot's model scene in `lookup`.
void replace_model_scene(SpellLookup& lookup, sim::ClassKind kind, std::uint8_t slot, const SceneHandle& scene);

}  // namespace brindlemar::client::vfx
