/*
 * Turns the live world and the review's state into one JSON value per capture. snapshot() queries
 * glyphs, runes, cameras and floor tiles, resolves their materials through the asset store and
 * copies the outcome fields out of Review. It calls trigger_snapshot() only for a trigger review
 * and the pip snapshot only for a pip review, and writes null for the one not asked for.
 * trigger_snapshot() starts from the ledger's own JSON and adds the live visuals and their
 * materials. A mesh or material that does not resolve drops its row, while a missing store, ledger
 * or clock that is needed is fatal.
 */
#include "client/dev/runes/rune_review/snapshot.hpp"

#include <algorithm>

#include "client/camera/camera.hpp"
#include "client/dev/runes/rune_pips/snapshot.hpp"
#include "client/dev/runes/rune_review/json_forms.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/base/fatal.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "sim/runes.hpp"

namespace brindlemar::client::rune_review {

using namespace engine;
using ecs::Entity;
namespace json = core::json;
namespace rtv = rune_trigger_visuals;
using Materials = asset::Assets<render::StandardMaterial>;

namespace {

// trigger_snapshot() finds the frame cards by this name prefix alone, so a card spawned under
// another name drops out of "materials" without an error. frame_rows() goes by parentage instead
// and would still list it.
constexpr std::string_view kFramePrefix = "RuneExplosionTrigger_Frame_";

// The members stand in the order of Fields. A reference is a required component and a pointer an
// optional one: a glyph without a parent gives no row, while one that is not ready yet still does,
// with "ready" false and null counts.
struct GlyphRow {
  using Fields = ecs::Fields<Entity, const rune_visuals::RuneGlyph&, const rune_visuals::RuneGlyphReady*,
                             const scene::Transform&, const ecs::ChildOf&>;
  Entity entity;
  const rune_visuals::RuneGlyph& glyph;
  const rune_visuals::RuneGlyphReady* ready;
  const scene::Transform& transform;
  const ecs::ChildOf& parent;
};

struct RuneRow {
  using Fields = ecs::Fields<Entity, const sim::PlacedRune&, const scene::Transform&>;
  Entity entity;
  const sim::PlacedRune& rune;
  const scene::Transform& transform;
};

struct TileRow {
  using Fields = ecs::Fields<const CheckerMaterial&, const scene::MeshMaterial3d&, const scene::Transform&>;
  const CheckerMaterial& checker;
  const scene::MeshMaterial3d& material;
  const scene::Transform& transform;
};

// The parent is optional because a trigger visual normally stands on its own. If it were required,
// the independent visuals would vanish from "active"; as it is, they show a null parent and a
// parented one is exposed.
struct VisualRow {
  using Fields = ecs::Fields<Entity, const rtv::RuneTriggerVisual&, const scene::Transform&, const ecs::ChildOf*>;
  Entity entity;
  const rtv::RuneTriggerVisual& visual;
  const scene::Transform& transform;
  const ecs::ChildOf* parent;
};

const Materials& materials_of(const ecs::World& world) {
  const auto* store = world.resource_ptr<Materials>();
  if (!store) fatal_invariant("Assets<StandardMaterial>");
  return *store;
}

// Walks up from the entity's parent; the entity itself is never tested.
bool under_glyph(const ecs::World& world, Entity e) {
  // For a mesh B under A under a glyph, the walk tests A, then the glyph, and returns true. It
  // returns false at the first entity without a parent link, and it relies on the hierarchy having
  // no cycle.
  const auto* link = world.get<ecs::ChildOf>(e);
  while (link) {
    const Entity up = link->parent;
    // The link may name a parent that has been despawned, so existence is tested before any
    // component is looked up on it.
    if (!world.exists(up)) return false;
    if (world.has<rune_visuals::RuneGlyph>(up)) return true;
    link = world.get<ecs::ChildOf>(up);
  }
  return false;
}

// Gives one row per direct child that has both a mesh and a material; deeper descendants are not
// visited. A visual without children yields an empty array before the mesh store is asked for, so
// that store is required only when there is something to measure.
json::Value frame_rows(const ecs::World& world, Entity visual) {
  json::Array rows;
  const auto* kids = world.get<ecs::Children>(visual);
  if (!kids) return rows;
  const auto* meshes = world.resource_ptr<asset::Assets<render::Mesh>>();
  if (!meshes) fatal_invariant("Assets<Mesh>");
  for (Entity child : kids->list) {
    const auto* mesh3d = world.get<render::Mesh3d>(child);
    const auto* material = world.get<scene::MeshMaterial3d>(child);
    if (!mesh3d || !material) continue;
    const render::Mesh* mesh = meshes->get(mesh3d->handle);
    // A mesh without positions must be skipped: the bounds below would keep their infinite
    // starting values and "dimensions" would come out infinite.
    if (!mesh || mesh->positions.empty()) continue;
    // Starting from opposite infinities lets the first point set both corners. Points (-1, 0, 0)
    // and (1, 0, 2) give lo (-1, 0, 0), hi (1, 0, 2) and dimensions (2, 0, 2). This is the mesh's
    // own space; the child's transform is not applied.
    Vec3 lo(std::numeric_limits<float>::infinity()), hi(-std::numeric_limits<float>::infinity());
    for (const Vec3& p : mesh->positions) {
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
    }
    const auto* name = world.get<ecs::Name>(child);
    const auto* visibility = world.get<scene::Visibility>(child);
    // "visible" reflects the child's own component only: a child without Visibility counts as not
    // visible, and a hidden ancestor is not taken into account.
    rows.push_back(json::Object{{"dimensions", vec_json(hi - lo)},
                                {"entity", entity_json(child)},
                                {"material", asset_text(material->handle)},
                                {"mesh", asset_text(mesh3d->handle)},
                                {"name", name ? json::Value(name->value) : json::Value()},
                                {"visible", visibility && *visibility != scene::Visibility::Hidden}});
  }
  return rows;
}

}  // namespace

json::Value trigger_snapshot(ecs::World& world) {
  const auto* ledger = world.resource_ptr<rtv::RuneTriggerVisualReview>();
  if (!ledger) fatal_invariant("RuneTriggerVisualReview");
  json::Value out = ledger_json(*ledger);
  json::Array active;
  for (auto row : ecs::query<VisualRow>(world)) {
    active.push_back(json::Object{{"age", row.visual.age},
                                  {"cue", cue_json(row.visual.cue)},
                                  {"entity", entity_json(row.entity)},
                                  {"frame", row.visual.frame},
                                  {"frames", frame_rows(world, row.entity)},
                                  {"parent", row.parent ? entity_json(row.parent->parent) : json::Value()},
                                  {"position", vec_json(row.transform.translation)},
                                  {"rotation", quat_json(row.transform.rotation)}});
  }
  json::Array materials;
  // Cards may share a material, so records are kept one per asset id: four cards on two materials
  // give two records, in the order the query first meets them.
  std::vector<asset::AssetId<render::StandardMaterial>> seen;
  for (auto [name, material] : ecs::query<const ecs::Name&, const scene::MeshMaterial3d&>(world)) {
    if (!name.value.starts_with(kFramePrefix)) continue;
    const auto id = material.handle.id();
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    // The id is noted before the record is built, so a material that does not resolve is tried
    // once and not again for each card that uses it.
    seen.push_back(id);
    auto record = material_record(world, material.handle);
    if (!record) continue;
    record->set("material", asset_text(material.handle));
    materials.emplace_back(std::move(*record));
  }
  out["active"] = std::move(active);
  out["materials"] = std::move(materials);
  return out;
}

// The review comes in as an argument because the driver takes it out of the world for its step, so
// it can't be counted on as a resource here.
json::Value snapshot(ecs::World& world, const Review& review, const std::string& name) {
  json::Array glyphs, runes, cameras, checker, glyph_materials;
  for (auto row : ecs::query<GlyphRow>(world)) {
    glyphs.push_back(json::Object{
        {"candidate", row.glyph.candidate},
        {"entity", entity_json(row.entity)},
        {"family", row.glyph.family},
        {"local_position", vec_json(row.transform.translation)},
        {"material_count", row.ready ? json::Value(row.ready->material_count) : json::Value()},
        {"mesh_count", row.ready ? json::Value(row.ready->mesh_count) : json::Value()},
        {"parent", entity_json(row.parent.parent)},
        {"ready", row.ready != nullptr},
        {"reference_spell", row.glyph.reference_spell},
        {"team", sim::name_of(row.glyph.team)}});
  }
  for (auto row : ecs::query<RuneRow>(world))
    runes.push_back(json::Object{{"entity", entity_json(row.entity)},
                                 {"position", vec_json(row.transform.translation)},
                                 {"rotation", quat_json(row.transform.rotation)},
                                 {"rune", placed_rune_json(row.rune)}});
  for (const auto& t : ecs::query<const scene::Transform&, ecs::With<PlayerCamera>>(world))
    cameras.push_back(json::Object{{"position", vec_json(t.translation)}, {"rotation", quat_json(t.rotation)}});

  const Materials& materials = materials_of(world);
  // Unlike the frame cards, these are not reduced to distinct materials: each record carries its
  // entity, so two meshes under a glyph that share a material give two records.
  std::vector<std::pair<Entity, asset::Handle<render::StandardMaterial>>> pairs;
  for (auto [e, material] : ecs::query<Entity, const scene::MeshMaterial3d&>(world))
    if (under_glyph(world, e)) pairs.emplace_back(e, material.handle);
  for (const auto& [e, handle] : pairs) {
    auto record = material_record(world, handle, ShortImage::Zero);
    if (!record) continue;
    record->set("entity", entity_json(e));
    glyph_materials.emplace_back(std::move(*record));
  }

  for (auto row : ecs::query<TileRow>(world)) {
    // Colour and unlit are read from the material asset as it is now, not derived from the tile's
    // alternate flag, so the record shows what the floor was really given at this capture.
    const render::StandardMaterial* m = materials.get(row.material.handle);
    if (!m) continue;
    checker.push_back(json::Object{{"alternate", row.checker.alternate},
                                   {"base_color_srgba", rgba_json(m->base_color.to_srgba())},
                                   {"material", asset_text(row.material.handle)},
                                   {"position", vec_json(row.transform.translation)},
                                   {"unlit", m->unlit}});
  }

  // Stays null when no target has been chosen or the target has no Transform.
  json::Value target_position;
  if (review.target)
    if (const auto* t = world.get<scene::Transform>(*review.target)) target_position = vec_json(t->translation);
  const auto* real = world.resource_ptr<app::Time<app::Real>>();
  if (!real) fatal_invariant("Time<Real>");

  // The local arrays are moved in, but the review's values are copied, since later captures need
  // them again. The "_at_trigger" fields hold Review's defaults, zero or an empty array, until
  // they are set, so in an earlier capture a zero there is not a measurement.
  return json::Object{
      {"cameras", std::move(cameras)},
      {"casts", review.cast},
      {"checker", std::move(checker)},
      {"glyphs", std::move(glyphs)},
      {"heading_turns", review.heading_turns},
      {"materials", std::move(glyph_materials)},
      {"name", name},
      {"pip_candidate", review.pip_candidate ? "rune-pips-02" : "rune-pips-01"},
      {"pip_layout", review.pip_layout ? "separated" : "source"},
      {"pip_visual", review.pip_review ? rune_pips::snapshot(world) : json::Value()},
      {"real_seconds", real->elapsed_secs_f64()},
      {"runes", std::move(runes)},
      {"target_effects_at_trigger", review.target_effects_at_trigger},
      {"target_fatigue_at_trigger", review.target_fatigue_at_trigger},
      {"target_hp_at_trigger", review.target_hp_at_trigger},
      {"target_position", std::move(target_position)},
      {"trigger_actor_cleared", review.trigger_actor_cleared},
      {"trigger_visual", review.trigger_review ? trigger_snapshot(world) : json::Value()},
      {"triggers", json::Array(review.triggers.begin(), review.triggers.end())},
  };
}

}  // namespace brindlemar::client::rune_review
