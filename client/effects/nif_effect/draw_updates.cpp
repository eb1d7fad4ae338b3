/*
 * Carries the playback state of effect instances over to their draw entities each time it is
 * called. Particle quads and mesh clones are baked into batch meshes, with the system matrix,
 * camera axes and lighting already applied to the vertices. Flipbook frames, scene meshes and
 * planes move by transform instead, and get new vertices only for reflections and lighting. All
 * paths share the context's world, stores, camera and scratch buffers, whose contents last only
 * until the next use. Values are compared before components, meshes or materials are opened for
 * writing, so unchanged ones are not marked as modified.
 */
#include "client/effects/nif_effect/draw_updates.hpp"

#include <cmath>

#include "client/effects/nif_morph/attributes.hpp"
#include "core/num.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::nif_effect {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace scene = engine::scene;
using engine::Mat3;
using engine::Mat4;
using engine::Quat;
using engine::Vec3;
using engine::Vec4;

// Scales a particle over its life: generation 0 grows in, the last generation fades out, and the
// rest stay at 1. With grow 2, age 0.5 gives 0.25; with life 4 and fade 1, age 3.5 gives 0.5.
// Growth is tested first, so it wins where the two spans overlap.
float size_factor(const format::SystemDef& system, const Particle& p) {
  const format::Params& q = system.params;
  if (p.generation == 0 && q.grow > 0.0f && p.age < q.grow) return p.age / q.grow;
  // Without spawn_on_death every generation counts as the last.
  const bool last = !system.spawn_on_death || p.generation >= system.spawn_on_death->generations;
  if (last && q.fade > 0.0f && p.age > q.life - q.fade)
    return 1.0f - (core::min_num(p.age, q.life) - (q.life - q.fade)) / q.fade;
  return 1.0f;
}

std::vector<PointLight> lights_for(const format::LitDef& lit, const ViewAxes& view, Vec3 anchor) {
  std::vector<PointLight> lights;
  // The camera itself acts as a light, but only while a view is present. Its third value, 64/27,
  // is what the formula below gives for a reach of 3.
  if (view.present) lights.push_back({view.position, Vec3(6.0f), 64.0f / 27.0f});
  if (lit.entity_light) {
    const format::EntityLight& l = *lit.entity_light;
    const Vec3 rgb(l.rgb[0], l.rgb[1], l.rgb[2]);
    const float reach = l.distance * 0.01f;
    // A distance of 300 gives a reach of 3 and so 64/27; a red of 255 at intensity 50 gives 255 /
    // 255 * 50 * 0.02 = 1.
    lights.push_back({anchor, rgb / 255.0f * l.intensity * 0.02f, 64.0f / (reach * reach * reach)});
  }
  return lights;
}

void write_transform(ecs::World& world, ecs::Entity e, const Vec3& translation, const Quat& rotation, const Vec3& scale) {
  // Read first and written only on a difference, since taking the component mutably would mark it
  // changed. An entity that lost its transform is left alone.
  const auto* held = world.get<scene::Transform>(e);
  if (!held) return;
  const scene::Transform wanted{translation, rotation, scale};
  if (*held == wanted) return;
  *world.get_mut<scene::Transform>(e) = wanted;
}

void write_visible(ecs::World& world, ecs::Entity e, bool visible) {
  const auto* held = world.get<scene::Visibility>(e);
  const scene::Visibility wanted = visible ? scene::Visibility::Visible : scene::Visibility::Hidden;
  if (!held || *held == wanted) return;
  *world.get_mut<scene::Visibility>(e) = wanted;
}

void write_colour(MaterialStore* materials, const MaterialHandle& handle, Vec4 c) {
  if (!materials) return;
  const auto* held = materials->get(handle);
  const render::Color wanted = render::Color::linear_rgba(c.r, c.g, c.b, c.a);
  // A handle whose material is no longer in the store is ignored, as is an unchanged colour.
  if (!held || held->base_color == wanted) return;
  materials->get_mut(handle)->base_color = wanted;
}

namespace {

bool is_visible(ecs::World& world, ecs::Entity e) {
  const auto* v = world.get<scene::Visibility>(e);
  // Inherited counts as visible here; a missing component counts as hidden.
  return v && *v != scene::Visibility::Hidden;
}

const MeshHandle* mesh_of(ecs::World& world, ecs::Entity e) {
  const auto* m = world.get<render::Mesh3d>(e);
  return m ? &m->handle : nullptr;
}

// Writes one attribute when it differs; true when written.
template <typename T>
void write_if_changed(MeshStore& meshes, const MeshHandle& handle, nif_morph::Attribute<T> attribute,
                      const std::vector<T>& values) {
  const render::Mesh* held = meshes.get(handle);
  if (!held || nif_morph::attribute_is<T>(*held, attribute, values)) return;
  render::Mesh& mesh = *meshes.get_mut(handle);
  std::vector<T>& dst = mesh.*attribute;
  // With equal lengths the values are copied over the existing storage, so its buffer is kept.
  if (dst.size() == values.size()) std::copy(values.begin(), values.end(), dst.begin());
  else dst = values;
}

// Blends linearly between the two stops around fraction. Stops must be in ascending order and
// there must be at least one. With stops at 0.2 and 0.6, a fraction of 0.3 gives u = 0.25, a
// quarter of the way to the second colour.
Vec4 ramp_colour(const std::vector<format::LifeColour>& ramp, float fraction) {
  Vec3 c = to_vec3(ramp.front().colour);
  // Written as a negation so that a NaN fraction, such as 0 / 0 from a zero life, also takes the
  // first colour.
  if (!(fraction > ramp.front().fraction)) {
  } else if (fraction >= ramp.back().fraction) {
    c = to_vec3(ramp.back().colour);
  } else {
    for (std::size_t i = 1; i < ramp.size(); ++i)
      if (fraction < ramp[i].fraction) {
        const float span = ramp[i].fraction - ramp[i - 1].fraction;
        const float u = span > 0.0f ? (fraction - ramp[i - 1].fraction) / span : 0.0f;
        c = to_vec3(ramp[i - 1].colour) + (to_vec3(ramp[i].colour) - to_vec3(ramp[i - 1].colour)) * u;
        break;
      }
  }
  // Alpha is a placeholder; update_quads overwrites it with the system's alpha.
  return {core::clamp_f(c.x, 0.0f, 1.0f), core::clamp_f(c.y, 0.0f, 1.0f), core::clamp_f(c.z, 0.0f, 1.0f), 1.0f};
}

// A mesh rewritten value by value, taken for writing only at the first value that differs, so an
// unchanged batch is never marked modified and a changed one is written without a scratch copy.
class MeshRewrite {
 public:
  MeshRewrite(MeshStore& meshes, const MeshHandle& handle, const render::Mesh& held)
      : meshes_(meshes), handle_(handle), held_(&held) {}
  template <typename T>
  void put(std::vector<T> render::Mesh::*attribute, std::size_t i, const T& value) {
    // Comparison stops at the first difference: from then on values are stored directly. The index
    // is not checked, so the attribute must already be long enough.
    if (!out_) {
      if ((held_->*attribute)[i] == value) return;
      out_ = meshes_.get_mut(handle_);
      // Later reads go through the writable mesh, since the pointer obtained earlier may not
      // outlive get_mut.
      held_ = out_;
    }
    (out_->*attribute)[i] = value;
  }
  // Colours as long as the positions, new ones white.
  void fit_colours() {
    // Must run before colours are put, because put indexes the list without growing it.
    if (held_->colors.size() == held_->positions.size()) return;
    if (!out_) out_ = meshes_.get_mut(handle_);
    held_ = out_;
    out_->colors.resize(out_->positions.size(), Vec4(1.0f));
  }

 private:
  MeshStore& meshes_;
  const MeshHandle& handle_;
  const render::Mesh* held_;
  render::Mesh* out_ = nullptr;
};

// Rewrites one batch from the quads that belong to it.
void write_batch(DrawContext& ctx, ecs::Entity e, const std::vector<ScratchQuad>& quads, bool colours) {
  const MeshHandle* handle = mesh_of(ctx.world, e);
  if (!handle || !ctx.meshes) return;
  const render::Mesh* held = ctx.meshes->get(*handle);
  if (!held) return;
  const std::size_t vertices = held->positions.size();
  MeshRewrite mesh(*ctx.meshes, *handle, *held);
  if (quads.empty()) {
    // A hidden batch needs no work, so an idle system costs one visibility test and not a pass
    // over its vertices.
    if (!is_visible(ctx.world, e)) return;
    for (std::size_t i = 0; i < vertices; ++i) mesh.put(&render::Mesh::positions, i, Vec3(0.0f));
    write_visible(ctx.world, e, false);
    return;
  }
  // Quads beyond the mesh's capacity are dropped; the mesh is not enlarged here.
  const std::size_t n = std::min(vertices / 4, quads.size());
  const Vec3 r = ctx.view.right, u = ctx.view.up;
  for (std::size_t k = 0; k < n; ++k) {
    const Vec3 p = quads[k].position;
    const float s = quads[k].half_size;
    // The corners go right-up, left-up, left-down, right-down, matching particle_mesh's uvs. With
    // right = +X, up = +Y, p at the origin and s = 1 they are (1, 1), (-1, 1), (-1, -1) and (1,
    // -1).
    mesh.put(&render::Mesh::positions, 4 * k, p + s * (r + u));
    mesh.put(&render::Mesh::positions, 4 * k + 1, p + s * (u - r));
    mesh.put(&render::Mesh::positions, 4 * k + 2, p - s * (r + u));
    mesh.put(&render::Mesh::positions, 4 * k + 3, p + s * (r - u));
  }
  // Unused quads collapse to a point, which also wipes what an earlier frame left there: with room
  // for 8 and 3 in use, vertices 12 to 31 become zero.
  for (std::size_t i = 4 * n; i < vertices; ++i) mesh.put(&render::Mesh::positions, i, Vec3(0.0f));
  if (colours) {
    mesh.fit_colours();
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t v = 0; v < 4; ++v) mesh.put(&render::Mesh::colors, 4 * k + v, quads[k].colour);
  }
  write_visible(ctx.world, e, true);
}

// Sorts the live particles into batches and writes each one as camera-facing quads. A null
// instances means a plain particle system, with a single batch and its size taken from the system
// parameters.
void update_quads(DrawContext& ctx, const EffectDef& effect, const format::SystemDef& system, SystemState& state,
                  const Mat4& s, float system_time, Vec3 anchor, const SystemLook::Instances* instances) {
  const float upm = effect.units_per_metre;
  const float alpha = core::clamp_f(hermite1(system.alpha_keys, system_time).value_or(system.alpha), 0.0f, 1.0f);
  const bool ramp = !system.colour_over_life.empty();
  std::vector<PointLight> lights;
  // Lights depend on the camera and the anchor but not on the particle, so one list serves the
  // whole call.
  if (system.lit) lights = lights_for(*system.lit, ctx.view, anchor);
  const std::size_t batches = state.draw_entities.size();
  for (std::size_t b = 0; b < batches; ++b) {
    auto& quads = ctx.scratch.quads;
    // The scratch list is shared by the batches, so it is emptied for each one.
    quads.clear();
    for (const Particle& p : state.particles) {
      std::size_t g = 0;
      // Batch 0 holds generation 0 and later generations follow in order, with the last batch
      // taking any excess: with 3 batches, generations 1, 2 and 5 go to 1, 2 and 2. The test for
      // more than one batch keeps batches - 2 from wrapping below zero.
      if (instances && batches > 1 && p.generation > 0)
        g = std::min<std::size_t>(p.generation - 1, batches - 2) + 1;
      if (g != b) continue;
      ScratchQuad q;
      q.position = Vec3(s * Vec4(p.position, 1.0f));
      const float base = instances ? instances->generations[std::min(b, instances->generations.size() - 1)].half_size
                                   : system.params.size / 2.0f;
      // Sizes are in file units and are divided down to metres: a base of 70 at half growth with
      // 70 units per metre gives 0.5. Negative results become 0.
      q.half_size = core::max_num(base * size_factor(system, p) / upm, 0.0f);
      // Lighting takes precedence over the life ramp. The normal points back at the camera,
      // because that is the way the quad faces.
      if (system.lit) {
        const Vec3 c = lit_colour(*system.lit, to_vec3(system.emissive), lights, q.position, -ctx.view.look,
                                  system_time, upm);
        q.colour = Vec4(c, alpha);
      } else if (ramp) {
        q.colour = ramp_colour(system.colour_over_life, p.age / system.params.life);
        q.colour.a = alpha;
      }
      quads.push_back(q);
    }
    // A system with neither lighting nor ramp leaves the vertex colours as they are, so q.colour
    // goes unused for it.
    write_batch(ctx, state.draw_entities[b], quads, system.lit.has_value() || ramp);
  }
}

Mat4 axis_rotation(Vec3 axis, float angle) {
  // glm::rotate normalises its axis, and a zero axis would turn the matrix into NaN.
  if (axis == Vec3(0.0f)) return Mat4(1.0f);
  return glm::rotate(Mat4(1.0f), angle, axis);
}

// The clone's own matrix; a billboarded clone turns its matrix to face the camera.
Mat4 clone_matrix(const CloneMeshLook& look, const Mat4& slot, const ViewAxes& view) {
  if (!look.billboard) return to_mat4(look.to_clone);
  // The board's place and column lengths are kept while its directions are replaced by the
  // camera's, with Z pointing towards the viewer.
  const Mat4 placed = slot * to_mat4(look.billboard->to_clone);
  Mat4 faced(1.0f);
  faced[0] = Vec4(view.right * glm::length(Vec3(placed[0])), 0.0f);
  faced[1] = Vec4(view.up * glm::length(Vec3(placed[1])), 0.0f);
  faced[2] = Vec4(-view.look * glm::length(Vec3(placed[2])), 0.0f);
  faced[3] = placed[3];
  // The caller multiplies by slot again, so its inverse cancels that and leaves faced * below as
  // the final matrix.
  return glm::inverse(slot) * faced * to_mat4(look.billboard->below);
}

// Works in two passes. The first gives each slot its transform, with particle k in slot k; the
// second transforms every member mesh of every slot on the CPU and writes the result into the
// batch meshes.
void update_clones(DrawContext& ctx, const EffectDef& effect, const format::SystemDef& system,
                   const SystemLook::Meshes& look, SystemState& state, const Mat4& s, float system_time, Vec3 anchor) {
  const std::size_t slots = static_cast<std::size_t>(system.max_particles);
  state.slot_transforms.resize(slots);
  for (std::size_t k = 0; k < slots; ++k) {
    SlotTransform& slot = state.slot_transforms[k];
    slot.present = k < state.particles.size();
    if (!slot.present) continue;
    const Particle& p = state.particles[k];
    // A particle marked as stepped is drawn with its previous spin, not the one it has now.
    const float angle = p.stepped ? p.previous_spin : p.spin;
    slot.matrix = s * glm::translate(Mat4(1.0f), p.position) * axis_rotation(p.spin_axis, angle) *
                  glm::scale(Mat4(1.0f), Vec3(std::fabs(size_factor(system, p))));
  }
  // Slot transforms above are brought up to date even when there is no mesh store to draw with.
  if (!ctx.meshes) return;
  for (std::size_t b = 0; b < state.draw_entities.size() && b < state.batch_members.size(); ++b) {
    const MeshHandle* handle = mesh_of(ctx.world, state.draw_entities[b]);
    if (!handle) continue;
    const render::Mesh* held = ctx.meshes->get(*handle);
    if (!held) continue;
    const BatchMembers& members = state.batch_members[b];
    auto& pos = ctx.scratch.positions;
    auto& nor = ctx.scratch.normals;
    auto& col = ctx.scratch.colours;
    pos.clear();
    nor.clear();
    // Starts from the colours already in the mesh, so empty slots and members that are not lit
    // keep theirs.
    col = held->colors;
    const bool coloured = !col.empty();
    bool any = false;
    for (std::size_t k = 0; k < slots; ++k) {
      const SlotTransform& slot = state.slot_transforms[k];
      any = any || slot.present;
      for (const auto& [src, idx] : members) {
        const format::CloneMeshDef& def = system.clones[src].meshes[idx];
        const std::size_t n = def.vertices.size();
        if (!slot.present) {
          // An empty slot still takes up its full number of vertices, because the fixed indices
          // expect each slot at the same place. Zeros make its triangles vanish.
          pos.insert(pos.end(), n, Vec3(0.0f));
          nor.insert(nor.end(), n, Vec3(0.0f));
          continue;
        }
        const Mat4 m = slot.matrix * clone_matrix(look.sources[src][idx], slot.matrix, ctx.view);
        const Mat3 turn(m);
        std::vector<PointLight> lights;
        const bool lit = def.lit && def.apply == format::CueApply::Modulate && coloured;
        if (lit) lights = lights_for(*def.lit, ctx.view, anchor);
        // Where this member starts in the batch; the colour list has the same order and is
        // addressed by the same offset.
        const std::size_t first = pos.size();
        for (std::size_t v = 0; v < n; ++v) {
          const Vec3 vertex = to_vec3(def.vertices[v]);
          const Vec3 normal = def.normals.size() == n ? to_vec3(def.normals[v]) : Vec3(0.0f, 0.0f, 1.0f);
          const Vec3 world = Vec3(m * Vec4(vertex, 1.0f));
          const Vec3 turned = turn * normal;
          const float len = glm::length(turned);
          // Normals go through the same matrix as positions and are then brought back to length 1.
          // One that collapsed, as at size 0, stays zero instead of being divided by zero.
          const Vec3 unit = len > 0.0f ? turned / len : Vec3(0.0f);
          pos.push_back(world);
          nor.push_back(unit);
          if (lit && first + v < col.size())
            col[first + v] = Vec4(lit_colour(*def.lit, to_vec3(def.emissive), lights, world, unit, system_time,
                                             effect.units_per_metre),
                                  1.0f);
        }
      }
    }
    const ecs::Entity e = state.draw_entities[b];
    // Nothing to show and already hidden, so the buffers need no writing. A batch that has just
    // emptied goes on, is cleared once and then hidden.
    if (!any && !is_visible(ctx.world, e)) continue;
    write_if_changed(*ctx.meshes, *handle, &render::Mesh::positions, pos);
    write_if_changed(*ctx.meshes, *handle, &render::Mesh::normals, nor);
    if (coloured) write_if_changed(*ctx.meshes, *handle, &render::Mesh::colors, col);
    write_visible(ctx.world, e, any);
  }
}

struct Decomposed {
  Vec3 translation{0.0f};
  Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  Vec3 scale{1.0f};
};

// Splits a matrix into what a transform can store. Column lengths become the scale and the
// remaining directions the rotation; shear cannot be represented.
Decomposed decompose(const Mat4& m) {
  Decomposed d;
  d.translation = Vec3(m[3]);
  const Mat3 r(m);
  d.scale = Vec3(glm::length(r[0]), glm::length(r[1]), glm::length(r[2]));
  // A mirrored matrix has no pure rotation, so the mirroring goes into the x scale. For columns
  // (-2,0,0), (0,1,0), (0,0,1) the scale is (-2, 1, 1), and dividing by it leaves the identity.
  if (glm::determinant(r) < 0.0f) d.scale.x = -d.scale.x;
  Mat3 unit = r;
  for (int c = 0; c < 3; ++c)
    if (d.scale[c] != 0.0f) unit[c] /= d.scale[c];
  d.rotation = glm::normalize(glm::quat_cast(unit));
  return d;
}

// Keeps a matrix's place and column lengths, facing the camera.
Mat4 faced(const Mat4& m, const ViewAxes& view) {
  Mat4 out(1.0f);
  out[0] = Vec4(view.right * glm::length(Vec3(m[0])), 0.0f);
  out[1] = Vec4(view.up * glm::length(Vec3(m[1])), 0.0f);
  out[2] = Vec4(-view.look * glm::length(Vec3(m[2])), 0.0f);
  out[3] = m[3];
  return out;
}

void update_flipbook(DrawContext& ctx, const NifEffectInstance& instance, Vec3 anchor, float t) {
  const EffectDef& effect = *instance.effect;
  if (!effect.flipbook) return;
  const Quat rotation = effect.flipbook->billboard ? ctx.view.rotation : glm::quat_cast(instance.rotation);
  for (std::size_t k = 0; k < instance.set.frame_quads.size() && k < effect.flipbook->frames.size(); ++k) {
    const format::FrameDef& frame = effect.flipbook->frames[k];
    const ecs::Entity e = instance.set.frame_quads[k];
    // The end is exclusive, so frames that meet at 0.5 are not both shown at t = 0.5: only the
    // later one is.
    const bool shown = frame.start <= t && t < frame.end;
    const float size = core::max_num(frame.half_size / effect.units_per_metre, 0.0f);
    // Hidden frames are moved as well, so a frame is already in place when its time comes.
    write_transform(ctx.world, e, anchor, rotation, Vec3(size));
    write_visible(ctx.world, e, shown);
  }
}

// Resolves the node tree first, then updates each mesh from the matrix and visibility of its node.
// Colours, reflections and lighting apply only to the meshes that ask for them.
void update_scene(DrawContext& ctx, const NifEffectInstance& instance, const Mat4& e_matrix, Vec3 anchor, float t) {
  const EffectDef& effect = *instance.effect;
  if (!effect.scene) return;
  const auto& nodes = effect.scene->nodes;
  std::vector<Mat4> matrices(nodes.size());
  std::vector<bool> visible(nodes.size(), true);
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    const format::SceneNodeDef& node = nodes[k];
    // Nodes are resolved in a single pass, so a parent counts only if it comes earlier in the
    // list; any other node hangs directly from the effect matrix.
    const bool parented = node.parent && *node.parent < k;
    const Mat4& parent = parented ? matrices[*node.parent] : e_matrix;
    matrices[k] = parent * node_local(node, t);
    // Done before the children are reached, so they inherit the turned matrix.
    if (node.billboard) matrices[k] = faced(matrices[k], ctx.view);
    // A hidden parent hides its whole subtree, whatever the visibility keys below it say.
    if (parented && !visible[*node.parent]) {
      visible[k] = false;
      continue;
    }
    visible[k] = visible_at(node.visibility, map_time(node.time, t));
  }
  const auto& looks = effect.scene->meshes;
  for (std::size_t m = 0; m < instance.set.mesh_entities.size() && m < looks.size(); ++m) {
    const SceneMeshEntity& drawn = instance.set.mesh_entities[m];
    const format::SceneMeshDef& def = looks[m].def;
    // An index past the node list falls back to node 0.
    const std::size_t node = def.node < nodes.size() ? def.node : 0;
    const Mat4& n = matrices[node];
    if (def.mesh.apply != format::CueApply::Replace) {
      const ColourAlpha c = scene_mesh_colour(def, t);
      // A lit mesh keeps a white base, as its colour sits in the vertices; only the alpha still
      // comes from the keys.
      const Vec3 colour = def.mesh.lit ? Vec3(1.0f) : glm::clamp(c.colour, Vec3(0.0f), Vec3(1.0f));
      write_colour(ctx.materials, drawn.material, Vec4(colour, c.alpha));
    }
    // Vertices are rewritten only in a mesh owned by this instance, never in the shared source.
    if (ctx.meshes && drawn.mesh) {
      const Mat3 turn(n);
      // Reflections need unscaled directions, so this copy has its columns normalised, while turn
      // keeps the scale.
      Mat3 rotation = turn;
      for (int c = 0; c < 3; ++c) {
        const float len = glm::length(rotation[c]);
        if (len > 0.0f) rotation[c] /= len;
      }
      const std::size_t count = def.mesh.vertices.size();
      if (def.envmap && ctx.view.present) {
        const Vec3 centre = Vec3(n * Vec4(to_vec3(def.envmap->bound_centre), 1.0f));
        const Vec3 offset = ctx.view.position - centre;
        const float len = glm::length(offset);
        // One direction, from the bound's centre to the camera, serves the whole mesh. With the
        // camera practically at the centre it is zero, which avoids dividing by almost nothing.
        const Vec3 v = len < 0.000001f ? Vec3(0.0f) : offset / len;
        auto& uvs = ctx.scratch.uvs;
        uvs.clear();
        for (std::size_t i = 0; i < count; ++i) {
          const Vec3 normal = rotation * (i < def.mesh.normals.size() ? to_vec3(def.mesh.normals[i]) : Vec3(0, 0, 1));
          // Mirrors the view direction at the normal: a normal and v of both +X give r = (-1, 0,
          // 0).
          const Vec3 r = v - 2.0f * glm::dot(normal, v) * normal;
          // The half with r.x >= 0 maps to u from 0 to 0.5 and the other half to 0.5 to 1, with v
          // following the height. So (1, 0, 0) gives (0.25, 0.5) and (-1, 0, 0) gives (0.75, 0.5).
          uvs.emplace_back((r.x >= 0.0f ? r.z + 1.0f : 3.0f - r.z) * 0.25f, (r.y + 1.0f) * 0.5f);
        }
        write_if_changed(*ctx.meshes, *drawn.mesh, &render::Mesh::uv0, uvs);
      }
      if (def.mesh.lit && def.mesh.apply == format::CueApply::Modulate) {
        const auto lights = lights_for(*def.mesh.lit, ctx.view, anchor);
        auto& col = ctx.scratch.colours;
        col.clear();
        const bool own_normals = def.mesh.normals.size() == count;
        for (std::size_t i = 0; i < count; ++i) {
          const Vec3 world = Vec3(n * Vec4(to_vec3(def.mesh.vertices[i]), 1.0f));
          const Vec3 turned = turn * (own_normals ? to_vec3(def.mesh.normals[i]) : Vec3(0.0f, 0.0f, 1.0f));
          const float l = glm::length(turned);
          // A normal whose length is zero or not finite becomes the zero vector, so no NaN reaches
          // the lighting from here.
          const Vec3 normal = l > 0.0f && std::isfinite(l) ? turned / l : Vec3(0.0f);
          col.emplace_back(lit_colour(*def.mesh.lit, to_vec3(def.mesh.emissive), lights, world, normal, t,
                                      effect.units_per_metre),
                           1.0f);
        }
        write_if_changed(*ctx.meshes, *drawn.mesh, &render::Mesh::colors, col);
      }
    }
    const Decomposed d = decompose(n);
    write_transform(ctx.world, drawn.entity, d.translation, d.rotation, d.scale);
    write_visible(ctx.world, drawn.entity, visible[node]);
  }
}

// Turns the plane about its board axis (its Z column) until its Y column points at the camera.
Mat4 turned_to_camera(const Mat4& m, const ViewAxes& view) {
  const Vec3 z = Vec3(m[2]);
  const float zl = glm::length(z);
  // The negated test also catches a NaN length. Without a usable axis the plane stays as it was.
  if (!(zl > 0.0f)) return m;
  const Vec3 axis = z / zl;
  Vec3 offset = view.position - Vec3(m[3]);
  // Only the part of the offset across the axis matters, since turning about the axis cannot tilt
  // the plane towards the camera.
  offset -= axis * glm::dot(offset, axis);
  // The camera lies on the axis, so no angle is better than another; normalising would also divide
  // by almost zero.
  if (glm::length(offset) < 1e-12f) return m;
  const Vec3 want = glm::normalize(offset);
  const Vec3 y = Vec3(m[1]);
  Vec3 y_flat = y - axis * glm::dot(y, axis);
  if (glm::length(y_flat) < 1e-12f) return m;
  y_flat = glm::normalize(y_flat);
  // Signed angle about the axis from the current Y to the wanted direction. With axis +Z, Y at +Y
  // and the camera towards +X, the cross product gives -1 and the dot product 0, so the turn is
  // -90 degrees.
  const float angle = std::atan2(glm::dot(glm::cross(y_flat, want), axis), glm::dot(y_flat, want));
  Mat4 out = m;
  const Mat3 turn(glm::rotate(Mat4(1.0f), angle, axis));
  // Only the three direction columns turn; the position in the fourth stays put.
  for (int c = 0; c < 3; ++c) out[c] = Vec4(turn * Vec3(m[c]), 0.0f);
  return out;
}

void update_planes(DrawContext& ctx, const NifEffectInstance& instance, const Mat4& e_matrix, float t) {
  const EffectDef& effect = *instance.effect;
  for (std::size_t k = 0; k < instance.set.plane_entities.size() && k < effect.planes.size(); ++k) {
    const format::PlaneDef& plane = effect.planes[k].def;
    const PlaneEntity& drawn = instance.set.plane_entities[k];
    const float plane_time = map_time(plane.node.time, t);
    const auto keyed = hermite1(plane.node.scale_keys, plane_time);
    // Only a keyed scale loses its sign; the fixed one is used as stored.
    const float scale = keyed ? std::fabs(*keyed) : plane.node.scale;
    // Read from right to left: the board's own placement, then the scale, the node's local matrix,
    // its place in the effect and finally the effect itself.
    Mat4 m = e_matrix * to_mat4(plane.node.to_effect) * to_mat4(plane.node.local) *
             glm::scale(Mat4(1.0f), Vec3(scale)) * to_mat4(plane.to_board);
    // Comes after the full matrix is built, because the turn needs the plane's final position and
    // axis.
    if (ctx.view.present) m = turned_to_camera(m, ctx.view);
    const Decomposed d = decompose(m);
    write_transform(ctx.world, drawn.entity, d.translation, d.rotation, d.scale);
    write_visible(ctx.world, drawn.entity, visible_at(plane.node.visibility, plane_time));
    const float alpha = core::clamp_f(
        hermite1(plane.alpha_keys, plane.alpha_time ? map_time(*plane.alpha_time, t) : t).value_or(plane.mesh.alpha),
        0.0f, 1.0f);
    if (ctx.materials)
      if (const auto* held = ctx.materials->get(drawn.material); held && held->base_color.a != alpha)
        ctx.materials->get_mut(drawn.material)->base_color.a = alpha;
  }
}

}  // namespace

void update_system(DrawContext& ctx, const EffectDef& effect, std::size_t index, SystemState& state, const Mat4& s,
                   float system_time, Vec3 anchor) {
  // The index must be valid in both lists; nothing here checks it. The kind of look then decides
  // the path.
  const format::SystemDef& system = effect.systems[index];
  const SystemLook& look = effect.looks[index];
  if (std::holds_alternative<SystemLook::Particles>(look.look))
    update_quads(ctx, effect, system, state, s, system_time, anchor, nullptr);
  else if (const auto* instances = std::get_if<SystemLook::Instances>(&look.look))
    update_quads(ctx, effect, system, state, s, system_time, anchor, instances);
  else if (const auto* clones = std::get_if<SystemLook::Meshes>(&look.look))
    update_clones(ctx, effect, system, *clones, state, s, system_time, anchor);
}

void update_instance_entities(DrawContext& ctx, const NifEffectInstance& instance, const Mat4& e_matrix, Vec3 anchor,
                              float t) {
  // Needs instance.effect to be set, since each step dereferences it. System batches are not
  // touched here; they go through update_system.
  update_flipbook(ctx, instance, anchor, t);
  update_scene(ctx, instance, e_matrix, anchor, t);
  update_planes(ctx, instance, e_matrix, t);
}

}  // namespace brindlemar::client::nif_effect
