/*
 * Picks between a spell's own look and the art a developer run puts in its place; the lists are
 * searched in order, so the first match wins. Looks come back as references into the override list
 * or the look table, so none may be kept past a change to that list.
 */
#include "client/effects/vfx/overrides.hpp"

namespace brindlemar::client::vfx {

const SpellLook& slot_look(std::uint32_t index, sim::ClassKind class_kind, std::uint8_t slot, const ArtOverrides* art) {
  if (art)
    for (const ArtOverride& o : art->art)
      if (o.look && o.look_row == index && o.class_kind == class_kind && o.slot == slot) return *o.look;
  return spell_look(index);
}

const SpellLook& visual_look(const ProjectileVisual& visual, const ArtOverrides* art) {
  // An empty model_id equals no name, so a projectile with a borrowed look keeps its row.
  const SpellLook& row = spell_look(visual.look);
  if (art)
    for (const ArtOverride& o : art->art)
      if (o.look && o.look_row && visual.model_id == spell_look(*o.look_row).name && row.name == visual.model_id)
        return *o.look;
  return row;
}

const SpellLook& row_look(std::uint32_t index, const std::vector<ArtOverride>& art) {
  for (const ArtOverride& o : art)
    if (o.look && o.look_row == index) return *o.look;
  return spell_look(index);
}

void replace_model_scene(SpellLookup& lookup, sim::ClassKind kind, std::uint8_t slot, const SceneHandle& scene) {
  auto& scenes = lookup.model_scenes[static_cast<std::size_t>(kind)];
  // The scene list follows the last class of the kind and may be shorter than the first one's.
  if (scenes.size() <= slot) scenes.resize(std::size_t{slot} + 1);
  scenes[slot] = scene;
}

}  // namespace brindlemar::client::vfx
