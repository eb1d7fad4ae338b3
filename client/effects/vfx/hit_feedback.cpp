/*
 * Shows damage and death on avatar models through their materials. Each frame avatar_hit_feedback
 * compares health with the value last seen, runs the flash timer, and swaps the model's mesh
 * materials for shared ghost copies or back again. AvatarVisual carries the timer, last health and
 * ghost state between frames, while GhostOf on each mesh remembers its own material. The body
 * material is tinted separately, from the avatar's stored base colour.
 */
#include "client/effects/vfx/hit_feedback.hpp"

#include <cmath>

namespace brindlemar::client::vfx {

using namespace engine;
using render::Color;
using render::StandardMaterial;

namespace {

// Any drop larger than the single-precision epsilon is a hit, however small.
constexpr float kDropEpsilon = 1.1920929e-7f;

using Meshes = ecs::Query<AvatarMesh>;

// The model root first, then its descendants.
void walk_model(ecs::Query<const ecs::Children&>& children, ecs::Entity model, std::vector<ecs::Entity>& out) {
  // The list grows while it is being read, so the loop goes by index: push_back may move the
  // storage and would invalidate iterators.
  out.clear();
  out.push_back(model);
  for (std::size_t i = 0; i < out.size(); ++i)
    if (const auto kids = children.get(out[i]))
      for (ecs::Entity kid : *kids) out.push_back(kid);
}

void put_on_ghost(ecs::Commands& commands, ecs::Entity mesh, AvatarMesh& row, asset::Assets<StandardMaterial>& store,
                  GhostMaterials& ghosts) {
  if (row.ghost) return;
  const asset::Handle<StandardMaterial> own = row.material.read().handle;
  // Copies are keyed by the original material, so meshes sharing one also share its ghost.
  auto found = ghosts.copies.find(own.id());
  if (found == ghosts.copies.end()) {
    const StandardMaterial* source = store.get(own);
    // Without its source material the mesh keeps its look for now; the walk repeats every frame
    // while the avatar is hidden, so it is tried again.
    if (!source) return;
    found = ghosts.copies.emplace(own.id(), store.add(ghost_copy(*source))).first;
  }
  row.material->handle = found->second;
  commands.entity(mesh).insert(GhostOf{own, row.no_shadow}).insert(render::NotShadowCaster{});
}

void take_off_ghost(ecs::Commands& commands, ecs::Entity mesh, AvatarMesh& row) {
  if (!row.ghost) return;
  row.material->handle = row.ghost->own_material;
  auto entity = commands.entity(mesh);
  entity.remove<GhostOf>();
  // A mesh that cast no shadow before the ghost look keeps its marker.
  if (!row.ghost->kept_no_shadow) entity.remove<render::NotShadowCaster>();
}

}  // namespace

StandardMaterial ghost_copy(const StandardMaterial& source) {
  StandardMaterial ghost = source;
  ghost.base_color = Color::linear_rgba(0.0f, 0.0f, 0.0f, 0.2f);
  ghost.alpha_mode = render::AlphaMode::add();
  ghost.emissive = Color::linear_rgba(1.0f, 1.0f, 1.0f, 1.0f);
  ghost.reflectance = 0.0f;
  if (!source.emissive_texture && source.base_color_texture) ghost.emissive_texture = source.base_color_texture;
  return ghost;
}

Color flashed_colour(Color base, float f) {
  Color c = base;
  c.r += (1.0f - c.r) * f;
  c.g += (1.0f - c.g) * f;
  c.b += (1.0f - c.b) * f;
  c.a += (1.0f - c.a) * f;
  return c;
}

void avatar_hit_feedback(ecs::Res<app::Time<>> time, ecs::Commands commands, ecs::Query<HitAvatar> avatars,
                         ecs::Query<const ecs::Children&> children, Meshes meshes,
                         ecs::ResMut<asset::Assets<StandardMaterial>> materials, ecs::Local<GhostMaterials> ghosts) {
  const float dt = time->delta_secs();
  asset::Assets<StandardMaterial>& store = *materials;
  GhostMaterials& g = *ghosts;
  for (HitAvatar a : avatars) {
    const AvatarVisual& seen = a.visual.read();
    const float h = a.health.current;
    // A further drop restarts the flash in full, and this frame's time is taken off at once: at dt
    // = 0.018 the first visible strength is 0.9.
    float timer = h < seen.last_health - kDropEpsilon ? kHitFlashSecs : seen.hit_timer;
    timer -= dt;
    if (!(timer > 0.0f)) timer = 0.0f;
    const float f = std::fmin(std::fmax(timer / kHitFlashSecs, 0.0f), 1.0f);
    const bool hidden = h <= 0.0f || a.respawning;

    // NaN health is kept as seen, so later comparisons stay false as well.
    if (!(seen.last_health == h) && !(std::isnan(seen.last_health) && std::isnan(h))) a.visual->last_health = h;
    // Values are written only when they differ, so an idle avatar's visual is not touched through
    // its mutable access.
    if (seen.hit_timer != timer) a.visual->hit_timer = timer;

    // A hidden model is walked every frame, which also catches meshes added after death; a visible
    // one is walked only while still marked as ghosted.
    if (hidden || seen.ghosted) {
      walk_model(children, seen.model, g.walk);
      for (ecs::Entity e : g.walk) {
        auto row = meshes.get(e);
        if (!row) continue;
        if (hidden) put_on_ghost(commands, e, *row, store, g);
        else take_off_ghost(commands, e, *row);
      }
      if (seen.ghosted != hidden) a.visual->ghosted = hidden;
    }

    if (seen.body_material && store.contains(seen.body_material->id())) {
      StandardMaterial& body = *store.get_mut(*seen.body_material);
      // Mixing starts from the stored colour, not the material's current one, so flashes do not
      // build up and f = 0 restores it exactly.
      body.base_color = flashed_colour(seen.base_colour, f);
      body.emissive = Color::linear_rgba(2.0f * f, 2.0f * f, 2.0f * f, 2.0f * f);
    }
  }
}

}  // namespace brindlemar::client::vfx
