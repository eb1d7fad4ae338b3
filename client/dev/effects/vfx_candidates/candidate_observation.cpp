/*
 * Builds the JSON record of a running candidate by reading the world and changing nothing. The
 * candidate resource decides whether there is a record at all and supplies the settings; the
 * tagged card meshes supply one row each, so a run whose cards aren't spawned yet gives a count of
 * 0 and an empty list. Both observations take the shared placement keys from one helper and slot
 * their own keys in between by hand.
 */
#include "client/dev/effects/vfx_candidates/candidate_observation.hpp"

#include "client/dev/effects/vfx_candidates/candidates.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
namespace json = core::json;
namespace scene = engine::scene;

namespace {

// The parent is a pointer so that a card without one still matches the query; a card without a
// world transform does not and is left out of the count.
struct Placed {
  using Fields = ecs::Fields<ecs::Entity, const scene::GlobalTransform&, const ecs::ChildOf*>;
  ecs::Entity entity;
  const scene::GlobalTransform& global;
  const ecs::ChildOf* parent;
};

json::Value xyz(engine::Vec3 v) { return json::Array{v.x, v.y, v.z}; }

// The six keys every card row has, in byte order, ready for a card's own keys between them.
struct PlacedKeys {
  json::Value entity;
  json::Value parent_entity;
  json::Value world_position;
  json::Value world_rotation;
  json::Value world_scale;
};

// Splits the world transform into translation, rotation and scale, so the row shows the pose the
// facing systems last wrote. The rotation is written x, y, z, w, and a missing parent becomes null
// so the key stays present.
PlacedKeys placed_keys(const Placed& p) {
  const scene::Transform t = p.global.to_transform();
  return {p.entity.to_bits(), p.parent ? json::Value(p.parent->parent.to_bits()) : json::Value(nullptr),
          xyz(t.translation), json::Array{t.rotation.x, t.rotation.y, t.rotation.z, t.rotation.w}, xyz(t.scale)};
}

}  // namespace

std::optional<json::Value> sunfires_candidate_observation(ecs::World& world) {
  const auto* candidate = world.resource_ptr<SunfiresCandidate>();
  if (!candidate) return std::nullopt;
  json::Array rows;
  for (const Placed& p : ecs::query<Placed, ecs::With<SunfiresBillboard>>(world)) {
    PlacedKeys k = placed_keys(p);
    // The role lookup needs no null check because the query's filter admits only entities with a
    // SunfiresBillboard.
    rows.push_back(json::Object{{"entity", std::move(k.entity)},
                                {"parent_entity", std::move(k.parent_entity)},
                                {"role", world.get<SunfiresBillboard>(p.entity)->role},
                                {"world_position", std::move(k.world_position)},
                                {"world_rotation", std::move(k.world_rotation)},
                                {"world_scale", std::move(k.world_scale)}});
  }
  const std::size_t count = rows.size();
  // Byte order puts "billboard_count" before "billboards", as '_' sorts before 's'; a new key has
  // to go in its sorted place.
  return json::Object{{"billboard_count", count},       {"billboards", std::move(rows)},
                      {"id", candidate->id},            {"scene_path", candidate->scene_path},
                      {"slot", candidate->slot},        {"visual_approval", false}};
}

std::optional<json::Value> firestreak_candidate_observation(ecs::World& world) {
  const auto* candidate = world.resource_ptr<FirestreakCandidate>();
  if (!candidate) return std::nullopt;
  json::Array rows;
  for (const Placed& p : ecs::query<Placed, ecs::With<FirestreakCard>>(world)) {
    const FirestreakCard& card = *world.get<FirestreakCard>(p.entity);
    // A card may outlive its projectile, so existence is checked before the lookup. A projectile
    // that is gone and one without a Velocity both show null.
    const sim::Velocity* velocity =
        world.exists(card.projectile) ? world.get<sim::Velocity>(card.projectile) : nullptr;
    PlacedKeys k = placed_keys(p);
    rows.push_back(json::Object{{"entity", std::move(k.entity)},
                                {"facing_degenerate", card.facing_degenerate},
                                {"parent_entity", std::move(k.parent_entity)},
                                {"projectile_entity", card.projectile.to_bits()},
                                {"role", card.role},
                                {"velocity", velocity ? xyz(velocity->value) : json::Value(nullptr)},
                                {"velocity_fallback", card.velocity_fallback},
                                {"world_position", std::move(k.world_position)},
                                {"world_rotation", std::move(k.world_rotation)},
                                {"world_scale", std::move(k.world_scale)}});
  }
  const std::size_t count = rows.size();
  // An unset gain shows as the 1 the card is drawn with.
  const std::uint8_t gain = candidate->gain_explicit ? candidate->material_gain : 1;
  // A gain set to 1 and an unset gain both show a "material_gain" of 1; "gain_explicit" is what
  // tells them apart.
  return json::Object{{"billboard_count", count},
                      {"billboards", std::move(rows)},
                      {"gain_explicit", candidate->gain_explicit},
                      {"id", candidate->id},
                      {"material_gain", gain},
                      {"orientation_policy", "inferred-directional-roll"},
                      {"scene_path", candidate->scene_path},
                      {"slot", candidate->slot},
                      {"visual_approval", false}};
}

}  // namespace brindlemar::client::vfx
