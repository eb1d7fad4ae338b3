// The oblique camera follows the real cue, never a predicted one: it waits for the reviewed cast's
// end, finds the live cue that stands where that end's death effect says, and holds a fixed pose
// beside it until the run finishes.
#include "client/dev/effects/nif_morph_review/camera.hpp"

#include <fmt/format.h>

#include <cmath>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/base/content.hpp"
#include "client/effects/nif_effect/instance.hpp"
#include "client/effects/nif_effect/placement.hpp"
#include "client/effects/nif_morph/diagnostics.hpp"
#include "client/dev/effects/nif_morph_review/review.hpp"
#include "client/dev/evidence/window_facts.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/spell_queries.hpp"
#include "core/text_fmt.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::nif_morph_review {

using namespace engine;
namespace json = core::json;

namespace {

// Metres from the cue's model origin: 5 back along the heading, 4 to the side and 3 up, looking at
// a point 0.2 above the origin. The recorded configuration repeats the first three as literals, so
// a change here has to be made there too.
constexpr float kBack = 5.0f, kSide = 4.0f, kUp = 3.0f, kLookUp = 0.2f;
constexpr float kPlacementLimit = 2e-5f;

json::Value vec(Vec3 v) { return json::Array{v.x, v.y, v.z}; }

std::string shown(Vec3 v) {
  return fmt::format("[{}, {}, {}]", core::display(v.x), core::display(v.y), core::display(v.z));
}

// Only an unsigned number is taken as an id; a missing key or another kind of value gives none. An
// id whose low 32 bits are zero is turned away before it is decoded, so 0x100000000 is refused
// although it is not zero.
std::optional<ecs::Entity> entity_at(const json::Value& cue, std::string_view key) {
  const auto* v = cue.find(key);
  if (!v || v->kind() != json::Value::Kind::Unsigned) return std::nullopt;
  const std::uint64_t bits = *v->as_u64();
  if ((bits & 0xffffffffu) == 0) return std::nullopt;
  return ecs::Entity::from_bits(bits);
}

// Takes exactly three values that read as floats; a shorter or longer list, or one bad element,
// gives none rather than a partly filled vector.
std::optional<Vec3> vec_at(const json::Value& cue, std::string_view key) {
  const auto* v = cue.find(key);
  const auto* list = v ? v->as_array() : nullptr;
  if (!list || list->size() != 3) return std::nullopt;
  Vec3 out;
  for (int i = 0; i < 3; ++i) {
    const auto f = (*list)[i].as_f32();
    if (!f) return std::nullopt;
    out[i] = *f;
  }
  return out;
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Compares the written text of both values. A missing key is written as null, so two missing keys
// are equal, and a missing key equals an explicit null.
bool same_json(const json::Value* a, const json::Value* b) {
  const json::Value null;
  return json::write(a ? *a : null) == json::write(b ? *b : null);
}

// With no local player or with several there is no answer, as picking one of several would tie the
// review to an arbitrary caster.
std::optional<ecs::Entity> one_local_player(ecs::World& world) {
  std::optional<ecs::Entity> found;
  std::size_t n = 0;
  for (auto e : ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(world)) {
    found = e;
    ++n;
  }
  return n == 1 ? found : std::nullopt;
}

// A spell message carries only a slot number, so the slot is resolved through the class that owns
// the reviewed spell and the ids are compared. Missing content, class or slot gives false.
bool is_reviewed_slot(const ecs::World& world, const Review& r, std::uint8_t slot) {
  const auto* content = world.resource_ptr<LoadedContent>();
  const auto row = spec(r.spell);
  const auto* def = content && row ? spell_lab::slot_def(content->content, row->class_kind, slot) : nullptr;
  return def && def->id == r.spell;
}

// Reads every end past the camera's own cursor; the last match of the reviewed cast wins.
void read_ends(ecs::World& world, Review& r) {
  const auto* ends = world.resource_ptr<ecs::Messages<sim::SpellEnded>>();
  if (!ends) return;
  const auto local = one_local_player(world);
  for (const auto& e : ends->since(r.camera_cursor))
    if (local && e.owner == *local && is_reviewed_slot(world, r, e.spell)) r.camera_end = e;
  // The cursor moves past the ends that did not match as well, so each end is examined once. Ends
  // read while there is no single local player are therefore passed over for good.
  r.camera_cursor = ends->next_seq();
}

// Once an end is known this runs every frame and renews the pose from the first live cue that has
// the expected shapes and passes the placement check. When no cue qualifies, the earlier pose and
// observation stay, which keeps the camera still after the cue has gone.
void place(ecs::World& world, Review& r) {
  const json::Value diagnostics = nif_morph::diagnostics(world);
  const auto* live = diagnostics.find("live_instances");
  if (!live || !live->as_array()) return;
  const sim::SpellEnded& end = *r.camera_end;
  const auto* wanted = r.provenance.find("source_shape_ids");
  for (const auto& cue : *live->as_array()) {
    if (!same_json(cue.find("source_shape_ids"), wanted)) continue;
    // The check needs the place of the death effect, which is derived from the end's position and
    // velocity, and not the raw end position.
    const Vec3 e = terminal_child_position(world, r.spell, end.position, end.velocity);
    auto placed = cue_with_parent_placement(world, cue, e);
    auto* value = std::get_if<json::Value>(&placed);
    if (!value) continue;
    // The dereference relies on the placement check, which refuses a cue whose anchor is missing
    // or malformed.
    const Vec3 anchor = *vec_at(*value, "anchor");
    const auto [pose, fell_back] = oblique_camera_pose(anchor, end.velocity.x, end.velocity.z);
    r.oblique_pose = pose;
    r.camera_observation = json::Object{
        {"config", camera_config()},
        {"desired_world_matrix", review::matrix_value(pose.matrix())},
        {"end_velocity", vec(end.velocity)},
        {"event_base", *value->find("event_base")},
        {"heading_scope", "Uses terminal horizontal velocity; original independent stored-heading recovery is not proven."},
        {"model_origin", vec(anchor)},
        {"policy", "oblique"},
        {"retained_heading_unavailable", fell_back},
        {"source_heading_exact", false},
    };
    return;
  }
}

struct CameraPose {
  using Fields = ecs::Fields<scene::Transform&>;
  ecs::Mut<scene::Transform> transform;
};

struct DummyChildren {
  using Fields = ecs::Fields<const ecs::Children&>;
  const ecs::Children& children;
};

struct MeshVisibility {
  using Fields = ecs::Fields<scene::Visibility&>;
  ecs::Mut<scene::Visibility> visibility;
};

// The pose is written again each frame, because the lab's tracking camera runs earlier in the same
// phase and could have moved the camera. The observation is stamped with the latest frame in which
// the pose was applied.
void hold(ecs::World& world, Review& r) {
  for (auto camera : ecs::query<CameraPose, ecs::With<PlayerCamera>>(world)) *camera.transform = *r.oblique_pose;
  if (r.camera_observation) (*r.camera_observation)["applied_frame"] = world.resource<app::FrameCount>().value;
}

}  // namespace

json::Value camera_config() {
  return json::Object{
      {"active_state", "InGame"},
      {"back_metres", 5.0},
      {"effect_or_physics_modified", false},
      {"fov_modified", false},
      {"heading", "actual_SpellEnded_horizontal_velocity"},
      {"look_up_metres", kLookUp},
      {"origin", "actual_parent_model_origin"},
      {"side_basis", "horizontal_forward_cross_world_up"},
      {"side_metres", 4.0},
      {"up_metres", 3.0},
  };
}

// Builds the pose from a unit heading. For heading (0, -2) the factor is 0.5, forward is (0, 0,
// -1) and side is (1, 0, 0), so the camera stands at origin + (4, 3, 5) and looks at origin + (0,
// 0.2, 0).
std::pair<scene::Transform, bool> oblique_camera_pose(Vec3 origin, float hx, float hz) {
  const float r = 1.0f / std::sqrt(hx * hx + hz * hz);
  float fx = 0.0f, fz = -1.0f;
  bool fell_back = true;
  // A zero heading makes the factor infinite, a NaN stays NaN, and a length that overflows makes
  // it zero. All three fail this test and leave the default heading in place.
  if (std::isfinite(r) && r > 0.0f) {
    fx = hx * r;
    fz = hz * r;
    fell_back = false;
  }
  const Vec3 forward(fx, 0.0f, fz);
  // Forward crossed with world up, written out; it needs no second normalisation because forward
  // is horizontal and of unit length.
  const Vec3 side(-fz, 0.0f, fx);
  const Vec3 at = origin - kBack * forward + kSide * side + Vec3(0.0f, kUp, 0.0f);
  const Vec3 target = origin + Vec3(0.0f, kLookUp, 0.0f);
  return {scene::Transform::from_translation(at).looking_at(target, Vec3(0.0f, 1.0f, 0.0f)), fell_back};
}

// Resolves the cue's entity and parent, confirms the link in the live hierarchy, works out base
// and model origin from the parent's anchor, and compares them with the cue's own anchor and the
// end. Success returns a copy of the cue with the placement fields added; the input is left
// unchanged.
std::variant<json::Value, std::string> cue_with_parent_placement(const ecs::World& world, const json::Value& cue,
                                                                 Vec3 end) {
  const auto self = entity_at(cue, "entity_bits");
  if (!self) return std::string("missing numeric morph entity");
  const auto parent = entity_at(cue, "parent_entity_bits");
  if (!parent) return std::string("missing numeric NIF parent");
  // The ids come from diagnostics data, so existence is tested before any component is fetched.
  const auto* link = world.exists(*self) ? world.get<ecs::ChildOf>(*self) : nullptr;
  if (!link || link->parent != *parent) return std::string("morph diagnostic parent differs from actual hierarchy");
  const auto* instance = world.exists(*parent) ? world.get<nif_effect::NifEffectInstance>(*parent) : nullptr;
  if (!instance) return std::string("morph parent is not a live NIF instance");

  Vec3 base, model;
  std::string policy;
  const auto& place = instance->anchor.place;
  // A fixed effect has its base in world space, with the model origin offset from it. The policy
  // is the one named by the effect's child placement, or the overlay policy when it has none.
  if (const auto* fixed = std::get_if<nif_effect::EffectAnchor::Fixed>(&place)) {
    base = fixed->position;
    model = base + instance->origin;
    const auto& placement = instance->effect ? instance->effect->child_placement : std::nullopt;
    policy = placement ? placement->coordinate_policy : "none_untraced_overlay";
  } else if (const auto* attached = std::get_if<nif_effect::EffectAnchor::Attached>(&place)) {
    const auto* target = world.exists(attached->entity) ? world.get<scene::Transform>(attached->entity) : nullptr;
    if (!target) return std::string("attached overlay target has no transform");
    base = target->translation + attached->offset;
    const auto origin = nif_effect::attached_origin(*instance, world);
    if (!origin) return std::string("attached overlay has no origin");
    model = *origin;
    policy = "figure_overlay_attached";
  } else {
    return std::string("morph parent has no fixed base");
  }
  const auto anchor = vec_at(cue, "anchor");
  if (!anchor) return std::string("invalid actual cue anchor");
  const auto mismatch = [&] {
    return fmt::format(
        "cue base/model origin/policy does not match actual parent/end: base {} end {} anchor {} model {} policy {}",
        shown(base), shown(end), shown(*anchor), shown(model), policy);
  };
  if (!finite(end) || !finite(base) || !finite(model) || !finite(*anchor)) return mismatch();
  // Only this policy ties the base to the end; the two overlay policies may stand elsewhere.
  // Writing the test as a negated "at most" also refuses a NaN distance.
  if (policy == "continuous_sim_base" && !(glm::length(base - end) <= kPlacementLimit)) return mismatch();
  if (!(glm::length(*anchor - model) <= kPlacementLimit)) return mismatch();
  // A policy name taken from effect data can be anything, so a name outside these three is refused
  // even when the positions agree.
  if (policy != "figure_overlay_attached" && policy != "none_untraced_overlay" && policy != "continuous_sim_base")
    return mismatch();
  json::Value out = cue;
  out["event_base"] = vec(base);
  // Measured from the anchor the cue reported, which can differ from the computed model origin by
  // up to the placement limit.
  out["model_offset"] = vec(*anchor - base);
  out["base_minus_end"] = vec(base - end);
  out["coordinate_policy"] = policy;
  out["full_original_child_placement_match"] = false;
  return out;
}

Vec3 terminal_child_position(const ecs::World& world, std::string_view spell, Vec3 position, Vec3 velocity) {
  const auto* map = world.resource_ptr<sim::MapDef>();
  // A missing map and a map without a grid both become a null grid. The pointer leads into the map
  // resource and is used only for this call.
  const sim::TileGrid* grid = map && map->grid ? &*map->grid : nullptr;
  return nif_effect::child_fx_position(spell, true, position, grid, velocity.x, velocity.z);
}

// The review is lifted out of the world for the call, so the helpers can change both at once.
// Reading, placing and holding run in this order so that an end and its cue found in one frame
// already move the camera in that frame.
void review_camera(ecs::World& world) {
  world.resource_scope<Review>([](ecs::World& w, ecs::Mut<Review> review) {
    Review& r = review.get_mut();
    if (r.finished || r.view != "oblique") return;
    read_ends(w, r);
    if (r.camera_end) place(w, r);
    if (r.oblique_pose) hold(w, r);
  });
}

void hide_target(ecs::World& world) {
  const auto* review = world.resource_ptr<Review>();
  if (!review || !review->target_hidden) return;
  // The children are gathered first and their visibility is looked up afterwards. Only direct
  // children of the dummy that carry a mesh are hidden, not deeper descendants.
  std::vector<ecs::Entity> children;
  for (auto dummy : ecs::query<DummyChildren, ecs::With<spell_lab::TargetDummy>>(world))
    children.insert(children.end(), dummy.children.begin(), dummy.children.end());
  auto meshes = ecs::query<MeshVisibility, ecs::With<render::Mesh3d>>(world);
  // The current value is read through const access and written only when it differs, so a mesh
  // that is already hidden is not written again each frame.
  for (ecs::Entity child : children)
    if (auto mesh = meshes.get(child); mesh && *std::as_const(mesh->visibility) != scene::Visibility::Hidden)
      *mesh->visibility = scene::Visibility::Hidden;
}

}  // namespace brindlemar::client::nif_morph_review
