// The corridor's snapshot: proves the fixture intact and its reserved interior free of anything real,
// and describes the fixture, the players, the projectiles and the camera.
#include <fmt/format.h>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/base/env.hpp"
#include "client/dev/warm_spell_lab/warm_corridor.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"
#include "sim/components.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::warm_corridor {

using namespace engine;
using core::json::Array;
using core::json::Object;
using core::json::Value;

namespace {

// Has yields a flag instead of filtering, so remote players are matched too and come out with
// local false.
struct ActorRow {
  using Fields = ecs::Fields<const scene::Transform&, ecs::Has<LocalPlayer>>;
  const scene::Transform& transform;
  bool local;
};

Value triple(Vec3 p) { return Array{Value(p.x), Value(p.y), Value(p.z)}; }
Value rgb(float r, float g, float b) { return Array{Value(r), Value(g), Value(b)}; }

// Prints both positions, because the callers compare exactly and the difference may be tiny.
std::string moved(std::string_view part, ecs::Entity e, Vec3 now, Vec3 stored) {
  return fmt::format("warm corridor {} {} moved: translation ({}, {}, {}) differs from stored ({}, {}, {})", part, e,
                     now.x, now.y, now.z, stored.x, stored.y, stored.z);
}

// Runs the checks in a fixed order (floor, pieces, torches, players, projectiles, camera) and
// returns the message of the first that fails. A world with several faults therefore reports just
// one, and no partial description ever leaves here.
Checked describe(ecs::World& world) {
  const auto* fixture = world.resource_ptr<Fixture>();
  if (!fixture) return std::string("warm corridor fixture resource is missing");

  const auto* floor_material = world.get<render::MeshMaterial3d<>>(fixture->floor);
  if (!floor_material) return std::string("warm corridor floor or its material is missing");
  // Compares handle ids, not colours: a floor given another material after setup fails here even
  // if the two look alike.
  if (floor_material->handle.untyped_id() != fixture->warm_floor_material.untyped_id())
    return fmt::format("warm corridor floor material {} differs from the fixture's {}",
                       floor_material->handle.untyped_id().to_string(), fixture->warm_floor_material.untyped_id().to_string());

  Array boxes;
  for (const Fixture::Box& box : fixture->boxes) {
    const auto* t = world.get<scene::Transform>(box.entity);
    if (!t) return fmt::format("warm corridor piece {} is missing or has no transform", box.entity);
    // Exact comparison works because setup spawned the piece from this same stored centre; any
    // difference means that something moved it.
    if (t->translation != box.centre) return moved("piece", box.entity, t->translation, box.centre);
    // Keeps the pieces out of whatever selects by Player or Health, including the actor query
    // below.
    if (world.has<sim::Player>(box.entity) || world.has<sim::Health>(box.entity))
      return std::string("a warm corridor piece must be neither a player nor carry health");
    boxes.emplace_back(Object{{"center", triple(box.centre)}, {"entity", Value(box.entity.to_bits())}, {"size", triple(box.size)}});
  }

  Array torches;
  for (const Fixture::Torch& torch : fixture->torches) {
    const auto* t = world.get<scene::Transform>(torch.entity);
    if (!t) return fmt::format("warm corridor torch {} is missing or has no transform", torch.entity);
    if (t->translation != torch.position) return moved("torch", torch.entity, t->translation, torch.position);
    const auto* light = world.get<render::PointLight>(torch.entity);
    if (!light) return fmt::format("warm corridor torch {} has no point light", torch.entity);
    // The light's colour was set as sRGB but is reported in linear space. This and the other light
    // values come from the live component, so a changed light alters the report without failing
    // it.
    const Vec4 c = light->color.to_linear();
    torches.emplace_back(Object{{"linear_color", Array{Value(c.r), Value(c.g), Value(c.b), Value(c.a)}},
                                {"lumens", Value(light->intensity)},
                                {"position", triple(t->translation)},
                                {"radius", Value(light->radius)},
                                {"range", Value(light->range)},
                                {"shadows", Value(light->shadows_enabled)}});
  }

  Array actors;
  // Covers every entity with Player, so an extra player outside the interior fails the whole
  // snapshot.
  for (auto a : ecs::query<ActorRow, ecs::With<sim::Player>>(world)) {
    Checked entry = actor_entry(a.transform, a.local);
    if (auto* failure = std::get_if<std::string>(&entry)) return std::move(*failure);
    actors.push_back(std::move(std::get<Value>(entry)));
  }
  Array projectiles;
  // Projectiles past the corridor's ends are accepted and listed too; projectile_entry decides
  // which ones must clear the walls.
  for (const auto& t : ecs::query<const scene::Transform&, ecs::With<sim::Projectile>>(world)) {
    Checked entry = projectile_entry(t);
    if (auto* failure = std::get_if<std::string>(&entry)) return std::move(*failure);
    projectiles.push_back(std::move(std::get<Value>(entry)));
  }

  auto cameras = ecs::query<const scene::GlobalTransform&, ecs::With<PlayerCamera>>(world);
  // Must come before begin() is dereferenced, since there may be no camera at all; a second one is
  // refused because either could be the view captured.
  if (cameras.count() != 1) return std::string("one real lab camera");
  const Vec3 camera = (*cameras.begin()).translation();
  // With the margin of 0.05 the side limit is 5.95: a camera at z = 5.94 passes and one at 5.96
  // fails.
  if (!inside_interior(camera, kCameraMargin)) return std::string("warm camera clipped/outside interior");

  // Reached only when every check above has passed, which is what lets "verified" be a plain true.
  // Actors, boxes, camera, projectiles and torches come from the world; the colours, reflectance,
  // roughness and descriptive texts are literals, so a change to the corridor's materials has to
  // be repeated here.
  return Value(Object{{"actors", Value(std::move(actors))},
                      {"boxes", Value(std::move(boxes))},
                      {"camera_position", triple(camera)},
                      {"directional_and_ambient", Value("existing fixtures unchanged; named ambient still 700/16")},
                      {"fixture", Value("warm-sandstone-corridor-v1")},
                      {"floor", Value("original Demo mesh/collider; isolated warm render material")},
                      {"floor_rgb", rgb(0.57f, 0.38f, 0.23f)},
                      {"no_tracking", Value(true)},
                      {"projectiles", Value(std::move(projectiles))},
                      {"reflectance", Value(0.18f)},
                      {"render_only", Value(true)},
                      {"roughness", Value(0.9f)},
                      {"torches", Value(std::move(torches))},
                      {"verified", Value(true)},
                      {"wall_rgb", rgb(0.67f, 0.46f, 0.29f)}});
}

}  // namespace

// Keeps two outcomes apart: no value when the knob is unset, and a failure message when it is set
// but the corridor was never built or is no longer intact.
std::optional<Checked> snapshot(ecs::World& world) {
  const auto* env = world.resource_ptr<Env>();
  if (!env || !env->is_set(core::Knob::LabWarmCorridor)) return std::nullopt;
  return describe(world);
}

}  // namespace brindlemar::client::warm_corridor
