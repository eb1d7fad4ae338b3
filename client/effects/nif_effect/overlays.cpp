/*
 * Hangs effects on actors and keeps them at a body point. show finds the look for a record's path,
 * ends the actor's earlier overlay and spawns an instance at a fixed fallback height. Later
 * place_on_figure_bones overwrites that offset with the real bone position when the avatar scene
 * has the named bones, and tick_overlay_timers releases timed overlays that run out. Both work
 * from the components given at spawn. Spawning and ending go through the command queue, while the
 * actor map is updated at once.
 */
#include "client/effects/nif_effect/overlays.hpp"

#include <cmath>
#include <deque>
#include <string_view>

#include "client/base/app_state.hpp"
#include "client/avatars/avatars.hpp"
#include "client/effects/nif_effect/placement.hpp"
#include "client/effects/nif_effect/tracks.hpp"
#include "engine/app/state.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"

namespace brindlemar::client::nif_effect {

namespace ecs = engine::ecs;
namespace scene = engine::scene;
using engine::Mat3;
using engine::Vec3;

namespace {

// The figure names are tried before the klass names. An empty second name means one bone is
// enough; two names mean the point midway between both.
struct BoneRow {
  std::uint8_t bone;
  float height;
  std::string_view figure[2];
  std::string_view klass[2];
};

constexpr BoneRow kBones[] = {
    {3, 0.99375f, {"pelvis", {}}, {"Bip01 Neck", {}}},
    {4, 1.0453124f, {"head", {}}, {"Bip01 Head", {}}},
    {12, -0.29625f, {"L_shin", {}}, {"Bip01 L Calf", {}}},
    {64, 0.24734378f, {"L_hand", "R_hand"}, {"Bip01 L Finger0", "Bip01 R Finger0"}},
    {65, -0.8559375f, {"L_foot", "R_foot"}, {"Bip01 L Foot", "Bip01 R Foot"}},
};
constexpr BoneRow kCentre = {0, 0.28656244f, {"pelvis", {}}, {"Bip01 Pelvis", {}}};

// An unlisted number is not an error: it falls through to the centre row, so callers get a valid
// row for each input.
const BoneRow& bone_row(std::uint8_t bone) {
  for (const BoneRow& row : kBones)
    if (row.bone == bone) return row;
  return kCentre;
}

}  // namespace

float bone_height(std::uint8_t bone) { return bone_row(bone).height; }

// Up is made square to the heading by removing its share along it. The defaults are replaced as a
// pair, so an up parallel to the heading also discards a usable heading, and the result stays
// orthonormal.
ClientAxes client_axes(const NifEffectInstance& instance) {
  Vec3 h(1.0f, 0.0f, 0.0f), u(0.0f, 1.0f, 0.0f);
  const float hl = glm::length(to_vec3(instance.effect->heading));
  if (hl > 0.0f && std::isfinite(hl)) {
    const Vec3 hh = to_vec3(instance.effect->heading) / hl;
    const Vec3 up = to_vec3(instance.effect->up);
    const Vec3 uu = up - hh * glm::dot(hh, up);
    const float ul = glm::length(uu);
    if (ul > 0.0f && std::isfinite(ul)) {
      h = hh;
      u = uu / ul;
    }
  }
  return {instance.rotation * h, instance.rotation * u, instance.rotation * glm::cross(h, u)};
}

// The columns say where the effect's local x, y and z go. Kinds 0 and 1 ignore the angle, and 4
// and above keep the instance's rotation. Kind 2 turns about the right axis: 0 degrees gives (-up,
// -right, heading), 90 gives (-heading, -right, -up). Kind 3 does the same after rolling up and
// right by 45 degrees about the heading.
Mat3 facing_rotation(const NifEffectInstance& instance, std::uint8_t kind, float angle_degrees) {
  if (kind >= 4) return instance.rotation;
  ClientAxes axes = client_axes(instance);
  const Vec3 h = axes.heading;
  Vec3 u = axes.up, r = axes.right;
  if (kind <= 1) return Mat3(-r, -h, u);
  if (kind == 3) {
    const float s = std::sqrt(2.0f);
    const Vec3 u2 = (u + r) / s, r2 = (r - u) / s;
    u = u2;
    r = r2;
  }
  const float a = angle_degrees * 0.017453292f;
  return Mat3(-std::cos(a) * u - std::sin(a) * h, -r, std::cos(a) * h - std::sin(a) * u);
}

void end_overlay(ecs::Commands& commands, ecs::Entity overlay) {
  // The checks run when the command is applied, not when it is queued, so an overlay that has gone
  // in the meantime is simply skipped.
  commands.queue([overlay](ecs::World& world) {
    if (world.has<NifEffectInstance>(overlay)) release_effect_now(world, overlay);
    else if (world.exists(overlay)) world.despawn(overlay);
  });
}

std::optional<ecs::Entity> show(ecs::Commands& commands, std::span<const OverlayEffect> looks, OverlayMap& map,
                                ecs::Entity actor, float heading_x, float heading_z, const OverlayFx& record,
                                float angle_degrees, bool timed) {
  if (record.mode == 0) {
    heading_x = 0.0f;
    heading_z = -1.0f;
  }
  const OverlayEffect* look = nullptr;
  for (const OverlayEffect& l : looks)
    if (l.path == record.path) {
      look = &l;
      break;
    }
  // Leaving before the old overlay is ended means a record without a loaded look changes nothing
  // on the actor.
  if (!look) return std::nullopt;
  // tick_overlay_timers does not touch the map, so the entity held here may already be released;
  // end_overlay copes with that.
  if (auto it = map.find(actor); it != map.end()) end_overlay(commands, it->second);
  const EffectAnchor anchor{EffectAnchor::Attached{Vec3(0.0f, bone_height(record.attach), 0.0f), actor}};
  NifEffectInstance instance = facing(look->effect, anchor, heading_x, heading_z);
  // facing must run first, because facing_rotation derives its axes from the rotation already in
  // the instance.
  instance.rotation = facing_rotation(instance, record.mode, angle_degrees);
  const OverlayTimer timer = timed ? OverlayTimer{true, static_cast<float>(record.ms) / 1000.0f} : OverlayTimer{false, 0};
  const ecs::Entity e = commands
                            .spawn(std::move(instance), CastOverlayOf{actor}, FigureBone{record.attach}, timer,
                                   scene::Transform{}, scene::Visibility::Inherited,
                                   engine::app::StateScoped<AppState>{AppState::InGame})
                            .id();
  map[actor] = e;
  return e;
}

void tick_overlay_timers(ecs::Commands commands, ecs::Res<engine::app::Time<>> time, ecs::Query<TimerRow> timers) {
  const float dt = time->delta_secs();
  for (auto row : timers) {
    if (!row.timer->timed) continue;
    row.timer->remaining -= dt;
    // The release is queued. A record of 1500 ms starts at 1.5 and ends on the first tick that
    // brings it to zero or below.
    if (row.timer->remaining <= 0.0f) release_effect(commands, row.entity);
  }
}

namespace {

struct NamedBone {
  std::string_view name;
  Vec3 at;
};

// When two names are given both must be found, otherwise there is no point at all, so an overlay
// meant for both hands never jumps to one of them.
std::optional<Vec3> point_of(const std::vector<NamedBone>& bones, const std::string_view (&names)[2]) {
  const auto find = [&](std::string_view name) -> std::optional<Vec3> {
    for (const NamedBone& b : bones)
      if (b.name == name) return b.at;
    return std::nullopt;
  };
  const auto first = find(names[0]);
  if (!first) return std::nullopt;
  if (names[1].empty()) return first;
  const auto second = find(names[1]);
  if (!second) return std::nullopt;
  return (*first + *second) * 0.5f;
}

}  // namespace

// Each overlay walks its actor's scene afresh, since bones move. Overlays with another kind of
// anchor, or whose actor has no avatar scene or global transform, keep the offset they have.
void place_on_figure_bones(ecs::World& world) {
  std::map<ecs::Entity, ecs::Entity> scenes;  // actor -> avatar scene
  for (auto [e, avatar] : ecs::query<ecs::Entity, const AvatarScene&>(world)) scenes.emplace(avatar.owner, e);
  if (scenes.empty()) return;
  std::vector<ecs::Entity> overlays;
  for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<FigureBone>, ecs::With<NifEffectInstance>>(world))
    overlays.push_back(e);
  for (ecs::Entity e : overlays) {
    auto instance = world.get_mut<NifEffectInstance>(e);
    auto* attached = std::get_if<EffectAnchor::Attached>(&instance->anchor.place);
    if (!attached) continue;
    const auto scene_it = scenes.find(attached->entity);
    const auto* actor_at = world.get<scene::GlobalTransform>(attached->entity);
    if (scene_it == scenes.end() || !actor_at) continue;
    std::vector<NamedBone> bones;
    std::deque<ecs::Entity> queue{scene_it->second};
    while (!queue.empty()) {
      const ecs::Entity next = queue.front();
      queue.pop_front();
      if (const auto* children = world.get<ecs::Children>(next))
        for (ecs::Entity child : children->list) {
          // The walk is breadth first, so of two bones with the same name the one nearer the scene
          // root comes first and wins in point_of. The root itself is not a candidate.
          queue.push_back(child);
          const auto* name = world.get<ecs::Name>(child);
          const auto* at = world.get<scene::GlobalTransform>(child);
          if (name && at) bones.push_back({name->value, at->translation()});
        }
    }
    const BoneRow& row = bone_row(world.get<FigureBone>(e)->bone);
    auto point = point_of(bones, row.figure);
    if (!point) point = point_of(bones, row.klass);
    // The offset is a world-space difference: a bone at height 1.5 on an actor at 0.5 gives 1.0.
    // With no bone found the earlier offset stays, at first the height set by show.
    if (point) attached->offset = *point - actor_at->translation();
  }
}

}  // namespace brindlemar::client::nif_effect
