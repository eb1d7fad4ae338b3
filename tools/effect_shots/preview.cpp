/*
 * Builds a motionless picture of an effect by working out where everything stands at one age,
 * without simulating the time before it. spawn_still goes through particle systems, scene meshes,
 * planes, the flipbook and the morph cue in turn, evaluates their key curves at that age and
 * spawns one entity per visible quad or mesh through a shared Stage. The Stage collects the
 * entities in a Still, which the caller hands back to despawn_still. The morph cue is the
 * exception: it is only started here, and the caller has to run the clock up to the age.
 */
#include "tools/effect_shots/preview.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "client/effects/nif_effect/effect_materials.hpp"
#include "client/effects/nif_morph/lifecycle.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::tools::effect_shots {

namespace format = client::nif_effect::format;
namespace nif_effect = client::nif_effect;
using engine::Vec3;
using engine::Vec4;

namespace {

// A small fixed generator, so a still is the same every run.
struct Lcg {
  // The seed, and then the whole memory of the sequence; the unsigned arithmetic wraps at 32 bits
  // by definition.
  std::uint32_t state;
  // Returns a value from 0 up to but not including 1. The upper 24 bits are divided by 2^24, which
  // a float holds exactly, so rounding can never produce 1. Seed 1 gives about 0.236 first.
  float next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / 16777216.0f;
  }
};

// The key curve at t: Hermite segments, held before the first key and after the last.
std::optional<std::vector<float>> curve(const std::vector<format::Key>& keys, float t) {
  // No keys gives no value, which tells rgb, alpha_of and the scale code to use the effect's
  // constant instead.
  if (keys.empty()) return std::nullopt;
  if (t <= keys.front().time) return keys.front().value;
  if (t >= keys.back().time) return keys.back().value;
  // Finds the first key at or after t, given keys in ascending time. The two returns above
  // guarantee that there is one and that the key before it is strictly earlier than t, so the
  // division below is never by zero, even with keys that share a time.
  std::size_t i = 1;
  while (keys[i].time < t) ++i;
  const format::Key& a = keys[i - 1];
  const format::Key& b = keys[i];
  const float u = (t - a.time) / (b.time - a.time);
  // The weights of the two values and two tangents. Halfway, at u = 0.5, they are 0.5 and 0.5 for
  // the values, 0.125 and -0.125 for the tangents. Tangents are taken per segment and not
  // multiplied by its duration.
  const float h00 = 2 * u * u * u - 3 * u * u + 1, h10 = u * u * u - 2 * u * u + u, h01 = 3 * u * u - 2 * u * u * u,
              h11 = u * u * u - u * u;
  std::vector<float> out(a.value.size());
  for (std::size_t k = 0; k < out.size(); ++k) {
    // A tangent or second value with fewer components than the first key's value counts as 0 there
    // instead of being read past its end.
    const auto at = [k](const std::vector<float>& v) { return k < v.size() ? v[k] : 0.0f; };
    out[k] = h00 * at(a.value) + h10 * at(a.tangent_out) + h01 * at(b.value) + h11 * at(b.tangent_in);
  }
  return out;
}

// Maps the effect's age to the time its keys are read at. With begin 0, end 2, frequency 1 and
// phase 0, age 5 reads a looping curve at 1; any other cycle is held at 2.
float local_time(const std::optional<format::TimeDef>& time, float t) {
  if (!time) return t;
  float local = t * time->frequency + time->phase;
  const float span = time->end - time->begin;
  if (time->cycle == format::Cycle::Loop && span > 0) local = time->begin + std::fmod(local - time->begin, span);
  // Also lifts the negative remainder fmod gives before the beginning. The upper bound is never
  // below the lower one, which std::clamp requires.
  return std::clamp(local, time->begin, std::max(time->begin, time->end));
}

// A key with fewer than three components is no colour, so the constant is used.
Vec3 rgb(const std::optional<std::vector<float>>& keyed, const format::Vec3& otherwise) {
  if (keyed && keyed->size() >= 3) return {(*keyed)[0], (*keyed)[1], (*keyed)[2]};
  return {otherwise[0], otherwise[1], otherwise[2]};
}

// Keyed opacity replaces the constant one rather than scaling it, and the result is held to 0 to
// 1.
float alpha_of(const std::optional<std::vector<float>>& keyed, float otherwise) {
  return std::clamp(keyed && !keyed->empty() ? (*keyed)[0] : otherwise, 0.0f, 1.0f);
}

// File coordinates (z up, x ahead) in metres to world coordinates (y up, x ahead).
Vec3 to_world(const Vec3& file, float units_per_metre) { return Vec3(file.x, file.z, -file.y) / units_per_metre; }

// What the drawing functions share: where to spawn, the offset for everything drawn, and the list
// of what was spawned. The references must outlive it, so it stays local to spawn_still.
struct Stage {
  engine::ecs::World& world;
  Vec3 origin;
  engine::asset::Assets<engine::render::StandardMaterial>& materials;
  Still still;

  // Positions are given relative to the origin, which is added here and must not be added by the
  // caller. Each call stores a material of its own, so tinting one quad leaves the others alone.
  void draw(const nif_effect::MeshHandle& mesh, engine::render::StandardMaterial material,
            engine::scene::Transform where) {
    where.translation += origin;
    still.entities.push_back(world.spawn(engine::render::Mesh3d{mesh},
                                         engine::render::MeshMaterial3d<>{materials.add(std::move(material))}, where));
  }
};

engine::render::StandardMaterial tinted(const nif_effect::ImageHandle& texture, Vec3 colour, float alpha,
                                        format::Blend blend) {
  auto m = nif_effect::clone_mesh_material(texture, Vec4(colour, alpha),
                                           blend == format::Blend::Alpha ? format::MeshBlend::Alpha
                                                                         : format::MeshBlend::Additive);
  // The mesh blend passed above is only alpha or additive, so multiply has to be set on the
  // finished material.
  if (blend == format::Blend::Multiply) m.alpha_mode = engine::render::AlphaMode::multiply();
  return m;
}

// Draws one system's living particles. It lists their birth times first, then computes each
// position directly from the particle's age, so nothing depends on earlier frames. Lengths stay in
// file units until to_world.
void particles(Stage& stage, const format::SystemDef& s, const nif_effect::SystemLook& look,
               const nif_effect::EffectDef& effect, const nif_effect::MeshHandle& quad, float age, float travel,
               std::uint32_t seed) {
  nif_effect::ImageHandle texture;
  float half_scale = 0.5f;
  if (const auto* p = std::get_if<nif_effect::SystemLook::Particles>(&look.look)) texture = p->texture;
  else if (const auto* i = std::get_if<nif_effect::SystemLook::Instances>(&look.look)) {
    // The factor is chosen so that size times half_scale gives back the look's own half size while
    // grow and fade still apply. With size 20 and half size 12 it is 0.6. Only the first
    // generation is drawn.
    texture = stage.materials.get(i->generations[0].material)->base_color_texture;
    half_scale = i->generations[0].half_size / std::max(s.params.size, 1e-3f);
  } else
    return;
  const format::Params& p = s.params;
  // Life is divided by below, for the rate and the colour fraction, so it is kept above zero.
  const float life = std::max(p.life, 0.01f);
  const float t = local_time(s.time, age);
  // Birth times of the particles alive now.
  std::vector<float> births;
  // With use_total the system is born at max_particles per life, as playback does.
  const float rate = s.use_total ? static_cast<float>(s.max_particles) / life : p.rate;
  if (rate > 0) {
    // A negative emit_stop means that emission never stops.
    const float stop = p.emit_stop >= 0 ? std::min(p.emit_stop, age) : age;
    // Starts at the oldest birth that can still be alive and works towards the present. When the
    // limit of max_particles or 512 is reached, it is therefore the youngest that are left out.
    for (float b = std::max(0.0f, age - life); b <= stop && births.size() < std::min<std::uint64_t>(s.max_particles, 512);
         b += 1.0f / rate)
      births.push_back(b);
  }
  // Only the translation of the matrix is used.
  const Vec3 offset(s.system_to_effect[0][3], s.system_to_effect[1][3], s.system_to_effect[2][3]);
  // Read once at the system's time, so all its particles share this colour and opacity; what
  // differs by particle comes from colour_over_life.
  const Vec3 emissive = rgb(curve(s.colour_keys, t), s.emissive);
  const float alpha = s.blend == format::Blend::Multiply ? 1.0f : alpha_of(curve(s.alpha_keys, t), s.alpha);
  Lcg rng{seed};
  for (const float born : births) {
    const float particle_age = age - born;
    // The births were found by repeated addition, so rounding can put one just outside the life
    // span.
    if (particle_age < 0 || particle_age > life) continue;
    // Spreads are full widths centred on the base value: a spread of 0.4 gives -0.2 to 0.2 around
    // phi.
    const float phi = p.phi + p.spread_phi * (rng.next() - 0.5f);
    const float theta = p.theta + p.spread_theta * (rng.next() - 0.5f);
    const float speed = p.speed + p.speed_var * (rng.next() - 0.5f);
    // In mode 3, phi tilts away from the file's z axis and theta turns around it, so phi 0 points
    // straight up. Other modes use the fixed axis, and the two angles have no effect.
    const Vec3 direction = p.dir_mode == 3 ? Vec3(std::sin(phi) * std::sin(theta), std::sin(phi) * std::cos(theta), std::cos(phi))
                                           : Vec3(p.emit_axis[0], p.emit_axis[1], p.emit_axis[2]);
    Vec3 start = offset + Vec3(p.width * (rng.next() - 0.5f), p.length * (rng.next() - 0.5f), 0.0f);
    // World-space particles stay where the moving emitter left them.
    const float emitter = travel * effect.units_per_metre * (s.world_space ? born : age);
    // The travel is converted from metres to file units. At 2 m/s, 10 units per metre and age 0.6,
    // a world-space particle born at 0.2 is moved by 4 units, an attached one by 12.
    start.x += emitter;
    Vec3 accel(0.0f);
    for (const format::GravityDef& g : s.gravity)
      if (g.type_ != 1) accel += 0.16f * g.force * Vec3(g.direction[0], g.direction[1], g.direction[2]);
    const Vec3 at = start + direction * speed * particle_age + 0.5f * accel * particle_age * particle_age;
    float size = p.size;
    if (p.grow > 0 && particle_age < p.grow) size *= particle_age / p.grow;
    // With life 1 and fade 0.25, a particle aged 0.9 has 0.4 of its size left.
    if (p.fade > 0 && life - particle_age < p.fade) size *= (life - particle_age) / p.fade;
    Vec3 colour = emissive;
    if (!s.colour_over_life.empty()) {
      const float f = particle_age / life;
      const auto& c = s.colour_over_life;
      // Looks for the two stops around f. The clamped indices make both the same stop when there
      // is only one or when f is past the last, and u is then 0, which holds that colour.
      std::size_t k = 1;
      while (k < c.size() && c[k].fraction < f) ++k;
      const auto& a = c[std::min(k - 1, c.size() - 1)];
      const auto& b = c[std::min(k, c.size() - 1)];
      const float u = b.fraction > a.fraction ? std::clamp((f - a.fraction) / (b.fraction - a.fraction), 0.0f, 1.0f) : 0.0f;
      colour *= glm::mix(Vec3(a.colour[0], a.colour[1], a.colour[2]), Vec3(b.colour[0], b.colour[1], b.colour[2]), u);
    }
    auto where = engine::scene::Transform::from_translation(to_world(at, effect.units_per_metre));
    where.scale = Vec3(size * half_scale / effect.units_per_metre);
    stage.draw(quad, tinted(texture, colour, alpha, s.blend.value_or(format::Blend::Additive)), where);
  }
}

}  // namespace

Still spawn_still(engine::ecs::World& world, const nif_effect::EffectDef& effect, const nif_effect::MeshHandle& quad,
                  Vec3 origin, double age_seconds, float travel) {
  Stage stage{world, origin, world.resource<engine::asset::Assets<engine::render::StandardMaterial>>(), {}};
  const auto age = static_cast<float>(age_seconds);
  const float upm = effect.units_per_metre;
  // looks runs parallel to systems, index for index. Each system gets a seed of its own (1, 7920,
  // 15839 and so on), so systems do not repeat each other's scatter.
  for (std::size_t i = 0; i < effect.systems.size(); ++i)
    particles(stage, effect.systems[i], effect.looks[i], effect, quad, age, travel, static_cast<std::uint32_t>(i * 7919 + 1));

  // Scene meshes under their node's translation and scale (rotations are left out of a still).
  if (effect.scene)
    for (const nif_effect::SceneMeshLook& m : effect.scene->meshes) {
      const format::SceneNodeDef& node = effect.scene->nodes[m.def.node];
      const float t = local_time(node.time, age);
      const auto scale_key = curve(node.scale_keys, t);
      // A negative scale key is drawn at its size without mirroring.
      const float scale = scale_key ? std::abs((*scale_key)[0]) : node.scale;
      // The quarter turn about x does for the mesh's vertices what to_world does for its position:
      // the file's z becomes up.
      auto where = engine::scene::Transform::from_translation(
          to_world(Vec3(node.translation[0], node.translation[1], node.translation[2]), upm));
      where.scale = Vec3(scale / upm);
      where.rotation = glm::angleAxis(glm::radians(-90.0f), Vec3(1, 0, 0));
      // Node, colour and opacity each have their own clock, so the same age may read their keys at
      // different times.
      const Vec3 colour = rgb(curve(m.def.colour_keys, local_time(m.def.colour_time, age)), m.def.mesh.emissive);
      const float alpha = alpha_of(curve(m.def.alpha_keys, local_time(m.def.alpha_time, age)), m.def.mesh.alpha);
      stage.draw(m.mesh, nif_effect::clone_mesh_material(m.texture, Vec4(colour, alpha), m.def.mesh.blend), where);
    }

  for (const nif_effect::PlaneLook& plane : effect.planes) {
    const float t = local_time(plane.def.node.time, age);
    const auto scale_key = curve(plane.def.node.scale_keys, t);
    auto where = engine::scene::Transform::from_rotation(glm::angleAxis(glm::radians(-90.0f), Vec3(1, 0, 0)));
    // The board matrix sizes the plane (its first column's length, as for a uniform scale).
    const auto& board = plane.def.to_board;
    // A first column of (3, 0, 4) gives a size of 5.
    const float sized = std::hypot(board[0][0], board[1][0], board[2][0]);
    where.scale = Vec3((scale_key ? std::abs((*scale_key)[0]) : plane.def.node.scale) * sized / upm);
    where.translation = Vec3(0.0f, 0.01f, 0.0f);
    const float alpha = alpha_of(curve(plane.def.alpha_keys, local_time(plane.def.alpha_time, age)), plane.def.mesh.alpha);
    const auto& e = plane.def.mesh.emissive;
    stage.draw(plane.mesh, nif_effect::clone_mesh_material(plane.texture, Vec4(e[0], e[1], e[2], alpha), plane.def.mesh.blend),
               where);
  }

  if (effect.flipbook)
    for (std::size_t k = 0; k < effect.flipbook->frames.size(); ++k) {
      const format::FrameDef& frame = effect.flipbook->frames[k];
      // The end is excluded, so when one frame ends as the next starts, only the later one is
      // drawn.
      if (age < frame.start || age >= frame.end) continue;
      auto where = engine::scene::Transform::from_xyz(0.0f, 0.5f, 0.0f);
      where.scale = Vec3(frame.half_size / upm);
      // A copy, which draw stores as a new material; the flipbook's own stays as it is.
      auto material = *stage.materials.get(effect.flipbook->materials[k]);
      stage.draw(quad, material, where);
    }

  if (effect.morph_cue) {
    // The origin is added by hand because this does not go through draw. The lifetime of 100 s
    // only keeps the cue from ending while it is photographed. If the spawn fails, the rest of the
    // still stands without it.
    const auto root = client::nif_morph::spawn(world, effect.morph_cue, origin + Vec3(0.0f, 0.05f, 0.0f), Vec3(0, 0, -1), 100.0);
    if (root) stage.still.morph_root = *root;
  }
  return stage.still;
}

void despawn_still(engine::ecs::World& world, const Still& still) {
  for (const engine::ecs::Entity e : still.entities) world.despawn(e);
  // The placeholder means that no cue was spawned, so there is nothing to remove.
  if (still.morph_root != engine::ecs::Entity::PLACEHOLDER) client::nif_morph::despawn(world, still.morph_root);
}

}  // namespace brindlemar::tools::effect_shots
