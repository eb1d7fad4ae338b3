/*
 * Advances the effect instances once a frame. The tick reads the camera, then takes each instance
 * through expiry, anchor, effect matrix and particle systems, and hands the results to the draw
 * code through a shared context. Releases and root transforms are collected on the way and applied
 * after the loop. The instance's previous transform doubles as the mark of its first tick, so it
 * must be written last. A second system, run after the tick, moves the morph children of attached
 * instances.
 */
#include "client/effects/nif_effect/playback.hpp"

#include <cmath>

#include "client/camera/camera.hpp"
#include "client/effects/nif_effect/draw_entities.hpp"
#include "client/effects/nif_effect/draw_updates.hpp"
#include "client/effects/nif_effect/overlay_timer.hpp"
#include "client/effects/nif_effect/particles.hpp"
#include "client/effects/nif_morph/lifecycle.hpp"
#include "core/num.hpp"
#include "engine/base/fatal.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::nif_effect {

namespace ecs = engine::ecs;
namespace scene = engine::scene;
using engine::Mat3;
using engine::Mat4;
using engine::Vec3;
using engine::Vec4;

namespace {

// Testing the inverse length covers all the bad cases: a zero vector gives infinity, an infinite
// one gives 0, and NaN fails the comparison. Callers get no value instead of a NaN axis.
std::optional<Vec3> normalised(Vec3 v) {
  const float len = glm::length(v);
  const float inv = 1.0f / len;
  if (!(inv > 0.0f) || !std::isfinite(inv)) return std::nullopt;
  const Vec3 n = v * inv;
  if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) return std::nullopt;
  return n;
}

}  // namespace

// Keeps the heading and removes its share from up, so the pair is orthonormal even when authored
// at a slant: heading (1, 0, 0) with up (1, 0, 1) gives up (0, 0, 1). Parallel or zero vectors
// leave nothing to normalise and fail the check.
AuthoredAxes authored_axes(const EffectDef& effect) {
  const auto h = normalised(to_vec3(effect.heading));
  std::optional<Vec3> u;
  if (h) u = normalised(to_vec3(effect.up) - *h * glm::dot(*h, to_vec3(effect.up)));
  ENGINE_CHECK(h && u, "effect heading and up are independent");
  return {*h, *u};
}

// Both pairs must be unit length and perpendicular, because the transpose stands in for the
// inverse of the source axes.
Mat3 map_axes(const AuthoredAxes& from, Vec3 d, Vec3 w) {
  const Mat3 to(d, w, glm::cross(d, w));
  const Mat3 source(from.heading, from.up, glm::cross(from.heading, from.up));
  return to * glm::transpose(source);
}

std::optional<Mat3> follow_rotation(const EffectDef& effect, Vec3 velocity) {
  const AuthoredAxes axes = authored_axes(effect);
  const auto d = normalised(velocity);
  if (!d) return std::nullopt;
  // World up serves as the reference until the flight is nearly vertical, where it would be almost
  // parallel to d and leave no usable up. A velocity of (0, -10, 0) gives d.y = -1, so Z is taken
  // and w becomes (0, 0, 1).
  const Vec3 r = std::fabs(d->y) > 0.99f ? Vec3(0.0f, 0.0f, 1.0f) : Vec3(0.0f, 1.0f, 0.0f);
  const auto w = normalised(r - *d * glm::dot(*d, r));
  if (!w) return std::nullopt;
  return map_axes(axes, *d, *w);
}

namespace {

ViewAxes find_view(ecs::World& world) {
  ViewAxes view;
  int count = 0;
  const scene::Transform* found = nullptr;
  for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<PlayerCamera>>(world)) {
    ++count;
    found = world.get<scene::Transform>(e);
  }
  // Exactly one player camera must exist. With none or several there is no way to choose, so the
  // view keeps its defaults.
  if (count != 1 || !found) return view;
  view.present = true;
  view.rotation = found->rotation;
  view.position = found->translation;
  view.right = view.rotation * Vec3(1.0f, 0.0f, 0.0f);
  view.up = view.rotation * Vec3(0.0f, 1.0f, 0.0f);
  view.look = view.rotation * Vec3(0.0f, 0.0f, -1.0f);
  return view;
}

void record_inputs(ecs::World& world, const ViewAxes& view, float dt) {
  auto inputs = world.resource_mut<ParticleTickInputs>();
  if (!inputs) return;
  const auto* frame = world.resource_ptr<engine::app::FrameCount>();
  core::json::Object o;
  o.set("frame", frame ? core::json::Value(frame->value) : core::json::Value(nullptr));
  o.set("rotation_xyzw",
        core::json::Array{view.rotation.x, view.rotation.y, view.rotation.z, view.rotation.w});
  o.set("look", core::json::Array{view.look.x, view.look.y, view.look.z});
  o.set("camera_present", view.present);
  // JSON has no NaN or infinity, so such a delta is written as null.
  o.set("game_delta", std::isfinite(dt) ? core::json::Value(dt) : core::json::Value(nullptr));
  inputs->value = core::json::Value(std::move(o));
}

// Where a system sits this frame.
Mat4 system_matrix(const EffectDef& effect, const format::SystemDef& system, const Mat4& e, const ViewAxes& view,
                   float t) {
  // A path takes precedence over a node, and either one over the billboard handling below. The
  // matrices apply from right to left: the part below the moving node, its motion at time t, its
  // place in the effect, then the effect in the world.
  if (system.path) return e * to_mat4(system.path->to_effect) * path_local(*system.path, t) * to_mat4(system.path->below);
  if (system.node)
    return e * to_mat4(system.node->to_effect) * node_local(system.node->node, t) * to_mat4(system.node->below);
  // Builds a frame whose X and Y are the camera's right and up and whose Z points back at the
  // viewer, which keeps it right-handed. `k` is the size in metres, since the effect matrix is not
  // applied to these axes.
  const auto facing = [&](Vec3 at, float k, const Mat4& below) {
    Mat4 s(1.0f);
    s[0] = Vec4(view.right * k, 0.0f);
    s[1] = Vec4(view.up * k, 0.0f);
    s[2] = Vec4(-view.look * k, 0.0f);
    s[3] = Vec4(at, 1.0f);
    return s * below;
  };
  if (!system.billboard) {
    const Mat4 a = to_mat4(system.system_to_effect);
    // The size is read from the X column alone, so the system's scale is taken as uniform. A
    // column of length 2 in an effect with 100 units per metre gives 0.02.
    return facing(Vec3(e * a[3]), glm::length(Mat3(e) * Vec3(a[0])), Mat4(1.0f));
  }
  const format::BillboardDef& board = *system.billboard;
  // The pivot passes through the effect matrix and is scaled there; the card's scale does not, so
  // it is divided by the units per metre here.
  if (!board.to_effect)
    return facing(Vec3(e * Vec4(to_vec3(board.pivot), 1.0f)), board.scale / effect.units_per_metre,
                  to_mat4(board.below));
  // A card placed by its own matrix turns to the camera keeping that matrix's column lengths.
  const Mat4 m = e * to_mat4(*board.to_effect);
  Mat4 s(1.0f);
  s[0] = Vec4(view.right * glm::length(Vec3(m[0])), 0.0f);
  s[1] = Vec4(view.up * glm::length(Vec3(m[1])), 0.0f);
  s[2] = Vec4(-view.look * glm::length(Vec3(m[2])), 0.0f);
  s[3] = m[3];
  return s * to_mat4(board.below);
}

// Restarts a system at local time s and runs its preroll, so that it appears already under way.
// The preroll is cut into floor(preroll * 5) steps, at least one: 1.3 seconds gives 6 steps of
// about 0.217, the last landing on s. No carry is passed, as the system has no earlier place to
// carry particles from.
void reset(SystemState& state, const format::SystemDef& system, float s) {
  state.particles.clear();
  state.birth_carry = 0.0f;
  reset_fields(state, system);
  const float preroll = system.params.preroll;
  if (preroll > 0.0f) {
    const auto n = std::max<std::uint32_t>(1, core::sat_cast<std::uint32_t>(std::floor(preroll * 5.0f)));
    const float dt = preroll / static_cast<float>(n);
    for (std::uint32_t k = 1; k <= n; ++k)
      step(state, system, std::nullopt, s - preroll + static_cast<float>(k) * preroll / static_cast<float>(n), dt);
  }
  // The next tick measures its step in mapped time from here.
  state.last_time = s;
}

// Changes to entities held back until the loop is over, because `play` works through a reference
// into the instance's own component. An entity lands in one list at most, since a release returns
// before anything is placed.
struct Pending {
  std::vector<ecs::Entity> released;
  std::vector<std::pair<ecs::Entity, scene::Transform>> placed;
};

void play(ecs::World& world, ecs::Entity entity, NifEffectInstance& instance, const OverlayTimer* timer, float dt,
          DrawContext& ctx, Pending& pending) {
  if (!instance.effect) return;
  const EffectDef& effect = *instance.effect;
  // An overlay with an untimed timer outlives the effect's lifetime and runs until something else
  // ends it.
  const bool lasting = timer && !timer->timed;
  // Compares the time reached by the previous tick, so an instance that crosses its lifetime in
  // this tick is still drawn once and released on the next.
  const bool expired = effect.lifetime && instance.time >= *effect.lifetime && !lasting;
  Vec3 anchor(0.0f);
  bool gone = expired;
  if (const auto* follow = std::get_if<EffectAnchor::Follow>(&instance.anchor.place)) {
    const auto* at = world.get<scene::Transform>(follow->entity);
    if (!at) {
      pending.released.push_back(entity);
      return;
    }
    const auto* velocity = world.get<sim::Velocity>(follow->entity);
    // Without a velocity, or with a zero one, the last rotation stays.
    if (auto turned = follow_rotation(effect, velocity ? velocity->value : Vec3(0.0f))) instance.rotation = *turned;
    anchor = at->translation;
  } else if (const auto* fixed = std::get_if<EffectAnchor::Fixed>(&instance.anchor.place)) {
    anchor = fixed->position + instance.origin;
  } else if (const auto* attached = std::get_if<EffectAnchor::Attached>(&instance.anchor.place)) {
    const auto* at = world.get<scene::Transform>(attached->entity);
    const auto* health = world.get<sim::Health>(attached->entity);
    // A target without health counts as alive; one whose health has reached 0 loses its effect
    // even while its transform remains.
    if (!at || (health && health->current <= 0.0f)) gone = true;
    else anchor = at->translation + attached->offset;
  }
  if (gone) {
    pending.released.push_back(entity);
    return;
  }
  // The root transform carries scale 1, whereas the matrix below includes the scale from effect
  // units to metres.
  if (std::holds_alternative<EffectAnchor::Follow>(instance.anchor.place) && effect.morph_cue)
    pending.placed.push_back({entity, scene::Transform{anchor, glm::quat_cast(instance.rotation), Vec3(1.0f)}});

  const Mat4 e = glm::translate(Mat4(1.0f), anchor) * Mat4(instance.rotation) *
                 glm::scale(Mat4(1.0f), Vec3(1.0f / effect.units_per_metre));
  // The first tick shows the instance at its starting time and does not add dt, so the opening
  // frame is not skipped.
  const bool first = !instance.previous_transform;
  const float t = first ? instance.time : instance.time + dt;
  // Bounded by the shortest of the three lists, as they are indexed together.
  const std::size_t count = std::min({instance.set.systems.size(), effect.systems.size(), effect.looks.size()});
  for (std::size_t i = 0; i < count; ++i) {
    const format::SystemDef& system = effect.systems[i];
    SystemState& state = instance.set.systems[i];
    const Mat4 s = system_matrix(effect, system, e, ctx.view, t);
    std::optional<Mat4> carry;
    // Takes particle positions from the system's last space into the present one, so world-space
    // particles stay where they were while the emitter moves on.
    if (system.world_space && !first) carry = glm::inverse(s) * state.previous_transform.value_or(s);
    const float local = system.time ? map_time(*system.time, t) : t;
    bool moved = true;
    if (first) {
      reset(state, system, local);
    } else if (dt > 0.0f && system.time) {
      // With a time mapping the step is the change in mapped time, not dt. A loop from 0.95 back
      // to 0.03 gives -0.92, and a negative step restarts the system.
      const float delta = local - state.last_time;
      if (std::fabs(delta) < 0.0001f) moved = false;
      else if (delta < 0.0f) reset(state, system, local);
      else step(state, system, carry, local, delta);
    } else {
      step(state, system, carry, t, dt);
    }
    // After a skipped step the old transform is kept, so the next carry covers the whole movement
    // since the particles last stepped.
    if (moved) state.previous_transform = s;
    // Systems with colour over life or lighting do not get the keyed colour written to their
    // material.
    const bool white = !system.colour_over_life.empty() || system.lit;
    if (state.material && !white) {
      const Vec3 colour = hermite3(system.colour_keys, local).value_or(to_vec3(system.emissive));
      float alpha = 1.0f;
      // Multiply blending keeps alpha at 1 and ignores the alpha keys.
      if (system.blend != format::Blend::Multiply)
        alpha = core::clamp_f(hermite1(system.alpha_keys, local).value_or(system.alpha), 0.0f, 1.0f);
      write_colour(ctx.materials, *state.material, Vec4(colour, alpha));
    }
    update_system(ctx, effect, i, state, s, local, anchor);
  }
  update_instance_entities(ctx, instance, e, anchor, t);
  if (!first) instance.time = t;
  // Written last: its presence ends the first-tick handling above.
  instance.previous_transform = e;
}

}  // namespace

void tick_nif_effects(ecs::World& world) {
  const auto* time = world.resource_ptr<engine::app::Time<>>();
  const float dt = time ? time->delta_secs() : 0.0f;
  const ViewAxes view = find_view(world);
  record_inputs(world, view, dt);
  // The scratch resource has to exist before the context below takes a reference to it.
  if (!world.resource_ptr<DrawScratch>()) world.insert_resource(DrawScratch{});
  DrawContext ctx{world, world.resource_ptr<MeshStore>(), world.resource_ptr<MaterialStore>(), view,
                  world.resource<DrawScratch>()};
  Pending pending;
  std::vector<ecs::Entity> entities;
  // The entities are listed first, so that no query is being walked while `play` and the draw
  // updates work on the world.
  for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<NifEffectInstance>>(world)) entities.push_back(e);
  for (ecs::Entity e : entities) {
    auto instance = world.get_mut<NifEffectInstance>(e);
    play(world, e, *instance, world.get<OverlayTimer>(e), dt, ctx, pending);
  }
  for (auto& [e, placed] : pending.placed) world.insert(e, placed);
  for (ecs::Entity e : pending.released) release_effect_now(world, e);
}

// Writes the target's position straight into each morph child's translation and leaves rotation
// and scale alone. Children without a morph instance are passed over, and a target that has lost
// its transform leaves the children where they are.
void follow_attached_morphs(ecs::World& world) {
  for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<NifEffectInstance>>(world)) {
    const auto* instance = world.get<NifEffectInstance>(e);
    const auto* attached = std::get_if<EffectAnchor::Attached>(&instance->anchor.place);
    if (!attached) continue;
    const auto* target = world.get<scene::Transform>(attached->entity);
    if (!target) continue;
    const Vec3 at = target->translation + attached->offset + instance->origin;
    const auto* children = world.get<ecs::Children>(e);
    if (!children) continue;
    for (ecs::Entity child : children->list) {
      if (!world.has<nif_morph::MorphInstance>(child)) continue;
      if (auto placed = world.get_mut<scene::Transform>(child)) placed->translation = at;
    }
  }
}

}  // namespace brindlemar::client::nif_effect
