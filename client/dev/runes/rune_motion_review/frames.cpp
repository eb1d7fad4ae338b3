/*
 * Turns one moment of the review into a JSON record and adds the entities and materials it meets
 * to the review's tracking lists. frame_snapshot first walks the live trigger visuals, then feeds
 * their trees and materials into the lists, then reads the cards, the source counts, the camera
 * and the clocks. The request id is the number of records in review.frames, which this code reads
 * but does not extend, so the caller must append the result before the next call for ids to
 * advance. The source clean-up result rests on the entity list that verify_glyphs in prepare.cpp
 * fills.
 */
#include "client/dev/runes/rune_motion_review/frames.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "client/camera/camera.hpp"
#include "client/dev/runes/rune_review/json_forms.hpp"
#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/base/fatal.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/camera.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "sim/runes.hpp"

namespace brindlemar::client::rune_motion_review {

using namespace engine;
using ecs::Entity;
namespace json = core::json;
namespace rtv = rune_trigger_visuals;
using rune_review::entity_json;
using rune_review::quat_json;
using rune_review::vec_json;
using MaterialHandle = asset::Handle<render::StandardMaterial>;

namespace {

constexpr std::string_view kFramePrefix = "RuneExplosionTrigger_Frame_";

// Scaling each column to length 1 takes the scale out before the quaternion is made: an x axis of
// (2, 0, 0) becomes (1, 0, 0). Needs axes of non-zero length and a basis without mirroring, since
// a quaternion can hold a rotation only.
Quat rotation_of(const Mat4& m) {
  Mat3 basis(m);
  for (int c = 0; c < 3; ++c) basis[c] = glm::normalize(basis[c]);
  return glm::quat_cast(basis);
}

// A missing component gives an empty value under its key, so the record has the same keys for any
// child. "visible" is the exception: without a Visibility component it is false.
json::Value child_record(const ecs::World& world, Entity child) {
  const auto* meshes = world.resource_ptr<asset::Assets<render::Mesh>>();
  if (!meshes) fatal_invariant("Assets<Mesh>");
  json::Value dimensions;
  if (const auto* mesh3d = world.get<render::Mesh3d>(child))
    if (const render::Mesh* mesh = meshes->get(mesh3d->handle); mesh && !mesh->positions.empty()) {
      // The bounds start inverted so that the first vertex replaces both. The check for empty
      // positions above matters, because without a vertex hi - lo would be minus infinity. The
      // size is in the mesh's own space, before any scale: x from -0.5 to 0.5 gives 1.
      Vec3 lo(std::numeric_limits<float>::infinity()), hi(-std::numeric_limits<float>::infinity());
      for (const Vec3& p : mesh->positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
      }
      dimensions = vec_json(hi - lo);
    }
  const auto* material = world.get<scene::MeshMaterial3d>(child);
  const auto* name = world.get<ecs::Name>(child);
  const auto* global = world.get<scene::GlobalTransform>(child);
  const auto* visibility = world.get<scene::Visibility>(child);
  const auto* inherited = world.get<scene::InheritedVisibility>(child);
  const auto* view = world.get<scene::ViewVisibility>(child);
  return json::Object{
      {"dimensions", std::move(dimensions)},
      {"entity", entity_json(child)},
      {"inherited_visible", inherited ? json::Value(inherited->visible) : json::Value()},
      {"material", material ? json::Value(rune_review::asset_text(material->handle)) : json::Value()},
      {"name", name ? json::Value(name->value) : json::Value()},
      {"position", global ? vec_json(global->translation()) : json::Value()},
      {"rotation", global ? quat_json(rotation_of(global->matrix)) : json::Value()},
      {"transform_space", "world"},
      {"view_visible", view ? json::Value(view->visible) : json::Value()},
      {"visible", visibility && *visibility != scene::Visibility::Hidden},
  };
}

// The two pointer fields may be null, so a visual with no parent or no children still gets a
// record.
struct VisualRow {
  using Fields = ecs::Fields<Entity, const rtv::RuneTriggerVisual&, const scene::GlobalTransform&, const ecs::ChildOf*,
                             const ecs::Children*>;
  Entity entity;
  const rtv::RuneTriggerVisual& visual;
  const scene::GlobalTransform& global;
  const ecs::ChildOf* parent;
  const ecs::Children* children;
};

}  // namespace

std::string frame_name(std::size_t request_id) { return fmt::format("frame-{:03}", request_id); }

// Needs a hierarchy without cycles: an entity already in the list is still descended into, so a
// loop would never end. That descent is what lets a later call pick up children added since the
// last one.
void track_tree(const ecs::World& world, Entity root, std::vector<Entity>& list) {
  std::vector<Entity> stack{root};
  while (!stack.empty()) {
    const Entity e = stack.back();
    stack.pop_back();
    if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
    // Pushed in reverse because the stack pops from the back: children A, B go on as B, A, and A
    // with its subtree comes out first.
    if (const auto* kids = world.get<ecs::Children>(e)) stack.insert(stack.end(), kids->list.rbegin(), kids->list.rend());
  }
}

std::optional<json::Object> material_snapshot(const ecs::World& world, const MaterialHandle& handle) {
  auto record = rune_review::material_record(world, handle);
  if (record) record->set("material", rune_review::asset_text(handle));
  return record;
}

// Repeats are found by asset id, so handles A, B, A give the states of A and B. An id is marked as
// seen before its lookup, so an absent material is not looked up again.
json::Array material_list(const ecs::World& world, const std::vector<MaterialHandle>& handles) {
  json::Array out;
  std::vector<asset::AssetId<render::StandardMaterial>> seen;
  for (const MaterialHandle& h : handles) {
    if (std::find(seen.begin(), seen.end(), h.id()) != seen.end()) continue;
    seen.push_back(h.id());
    if (auto state = material_snapshot(world, h)) out.emplace_back(std::move(*state));
  }
  return out;
}

json::Value frame_snapshot(ecs::World& world, Review& review, const Now& now) {
  json::Array active;
  std::vector<std::pair<Entity, MaterialHandle>> visuals;
  for (auto row : ecs::query<VisualRow>(world)) {
    json::Array children;
    if (row.children)
      for (Entity child : row.children->list) children.push_back(child_record(world, child));
    auto state = material_snapshot(world, row.visual.material);
    // "material" names the handle even when the asset has no record; "material_state" is then
    // empty. The envelope is written "soft_fade" here, while the review's option is spelt
    // "soft-fade".
    active.push_back(json::Object{
        {"age", row.visual.age},
        {"children", std::move(children)},
        {"cue", rune_review::cue_json(row.visual.cue)},
        {"entity", entity_json(row.entity)},
        {"envelope", row.visual.envelope == rtv::RuneTriggerEnvelope::SoftFade ? "soft_fade" : "legacy"},
        {"frame", row.visual.frame},
        {"material", rune_review::asset_text(row.visual.material)},
        {"material_state", state ? json::Value(std::move(*state)) : json::Value()},
        {"opacity", row.visual.opacity},
        {"parent", row.parent ? entity_json(row.parent->parent) : json::Value()},
        {"position", vec_json(row.global.translation())},
        {"rotation", quat_json(rotation_of(row.global.matrix))},
    });
    visuals.emplace_back(row.entity, row.visual.material);
  }
  // Runs at each snapshot and only adds, so the lists keep entities and materials that have since
  // left the scene.
  for (const auto& [e, material] : visuals) {
    track_tree(world, e, review.tracked_entities);
    track_tree(world, e, review.tracked_trigger_entities);
    const bool known = std::any_of(review.tracked_trigger_materials.begin(), review.tracked_trigger_materials.end(),
                                   [&](const MaterialHandle& h) { return h.id() == material.id(); });
    if (!known) review.tracked_trigger_materials.push_back(material);
  }
  // Cards are gathered from the whole world by name, not just from under the active visuals. A
  // name equal to the bare prefix counts too.
  std::vector<MaterialHandle> card_materials;
  for (auto [name, material] : ecs::query<const ecs::Name&, const scene::MeshMaterial3d&>(world))
    if (name.value.size() > kFramePrefix.size() - 1 && name.value.starts_with(kFramePrefix))
      card_materials.push_back(material.handle);

  const std::size_t runes = world.count<sim::PlacedRune>();
  const std::size_t glyphs = world.count<rune_visuals::RuneGlyph>();
  // none_of is true for an empty list, so the emptiness test keeps the result false until some
  // source has been tracked. After that, one surviving tracked entity, placed rune or glyph is
  // enough to make it false.
  const bool source_clean =
      !review.tracked_source_entities.empty() &&
      std::none_of(review.tracked_source_entities.begin(), review.tracked_source_entities.end(),
                   [&](Entity e) { return world.exists(e); }) &&
      runes == 0 && glyphs == 0;

  // Takes the first active player camera; with none, the value stays empty.
  json::Value camera;
  for (auto [cam, global] : ecs::query<const render::Camera&, const scene::GlobalTransform&, ecs::With<PlayerCamera>>(world)) {
    if (!cam.is_active) continue;
    camera = json::Object{{"position", vec_json(global.translation())}, {"rotation", quat_json(rotation_of(global.matrix))}};
    break;
  }
  const auto* frames = world.resource_ptr<app::FrameCount>();
  const auto* virtual_clock = world.resource_ptr<app::Time<app::Virtual>>();
  if (!frames) fatal_invariant("FrameCount");
  if (!virtual_clock) fatal_invariant("Time<Virtual>");
  // With seven records already held, this one gets id 7 and the name "frame-007".
  const std::size_t request_id = review.frames.size();
  // "elapsed" is 0 until the trigger has started. "target_health" is the value stored in the
  // review, not a fresh reading of the target.
  return json::Object{
      {"active", std::move(active)},
      {"camera", std::move(camera)},
      {"elapsed", review.trigger_started_at ? now.trigger - *review.trigger_started_at : 0.0},
      {"materials", material_list(world, card_materials)},
      {"name", frame_name(request_id)},
      {"real_seconds", now.real},
      {"request_frame", frames->value},
      {"request_id", request_id},
      {"source_cleanup_verified", source_clean},
      {"source_glyphs", glyphs},
      {"source_runes", runes},
      {"target_health", review.final_health},
      {"virtual_seconds", virtual_clock->elapsed_secs_f64()},
  };
}

}  // namespace brindlemar::client::rune_motion_review
