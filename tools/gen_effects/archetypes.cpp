#include "tools/gen_effects/archetypes.hpp"

#include <cmath>
#include <numbers>

#include "tools/gen_effects/shapes.hpp"

namespace brindlemar::tools::gen_effects {

using format::Blend;
using format::Key;
using format::SystemDef;

namespace {

constexpr float kPi = 3.1416f;
constexpr float kTurn = 6.2832f;

Vec3 hue_team(sim::Team t) {
  switch (t) {
    case sim::Team::Red: return srgb(1.0f, 0.2f, 0.15f);
    case sim::Team::Yellow: return srgb(1.0f, 0.86f, 0.15f);
    case sim::Team::Blue: return srgb(0.2f, 0.45f, 1.0f);
  }
  return hue::kWhite;
}

Vec3 scaled(Vec3 c, float k) { return {snap(c[0] * k), snap(c[1] * k), snap(c[2] * k)}; }

Key key(float time, std::vector<float> value) {
  std::vector<float> zero(value.size(), 0.0f);
  return Key{time, std::move(value), zero, zero};
}
Key colour_key(float time, Vec3 c) { return key(time, {c[0], c[1], c[2]}); }

format::TimeDef looping(float end) { return format::TimeDef{0.0f, end, 1.0f, 0.0f, format::Cycle::Loop}; }

format::Mat4 raised(float z) {
  format::Mat4 m = format::kIdentity4;
  m[2][3] = z;
  return m;
}

// A particle system placed at the effect's origin, emitting from the origin in every direction.
SystemDef particles(Vec3 colour, float size, float life, std::string sprite) {
  SystemDef s;
  s.max_particles = 64;
  s.system_to_effect = format::kIdentity4;
  s.emissive = colour;
  s.alpha = 1.0f;
  s.params.size = size;
  s.params.life = life;
  s.params.spread_phi = kPi;
  s.params.spread_theta = kTurn;
  s.params.emit_stop = -1.0f;
  s.params.fade = snap(life * 0.5);
  s.texture = {format::SystemTexture::Source::Named, std::move(sprite)};
  return s;
}

// Births at a rate that fills the system within two frames of 60 a second, so that all of it comes
// out before the emission stops at 0.05 s.
float burst_rate(std::uint64_t count) { return static_cast<float>(count) * 30.0f; }

// Emits `count` at once, then stops: colour and opacity from hot to cool over the particle's life.
SystemDef burst_of(std::uint64_t count, Vec3 hot, Vec3 cool, float size, float life, float speed, std::string sprite) {
  SystemDef s = particles(hot, size, life, std::move(sprite));
  s.max_particles = count;
  s.params.rate = burst_rate(count);
  s.params.speed = speed;
  s.params.speed_var = snap(speed * 0.4);
  s.params.emit_stop = 0.05f;
  s.params.grow = 0.04f;
  s.colour_keys = {colour_key(0.0f, hot), colour_key(life, cool)};
  // Overlapping additive particles add up: each keeps to about half strength.
  s.alpha_keys = {key(0.0f, {0.7f}), key(snap(life * 0.6), {0.5f}), key(life, {0.0f})};
  return s;
}

format::GravityDef falling(float force) { return {0, 0.0f, force, {0, 0, 0}, {0, 0, -1}}; }

// A flat square in the XY plane, textured whole.
format::CloneMeshDef square(float half, std::string texture, Vec3 colour, float alpha) {
  format::CloneMeshDef m;
  m.vertices = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
  m.normals.assign(4, {0, 0, 1});
  m.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  m.triangles = {{0, 1, 2}, {0, 2, 3}};
  m.texture = std::move(texture);
  m.emissive = colour;
  m.alpha = alpha;
  return m;
}

format::SceneNodeDef scene_root() {
  format::SceneNodeDef n;
  n.rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  n.scale = 1.0f;
  return n;
}

// A scene of one node that grows from `from` to `to` over `time`, drawing a ring that fades.
format::SceneFile growing_ring(Vec3 colour, float half, float from, float to, float time, float z = 0) {
  format::SceneNodeDef grow = scene_root();
  grow.translation = {0, 0, z};
  grow.scale_keys = {key(0.0f, {from}), key(time, {to})};
  format::SceneMeshDef ring{0, {}, {key(0.0f, {1.0f}), key(time, {0.0f})}, {}, {}, {}, square(half, "ring.png", colour, 1.0f)};
  return format::SceneFile{{grow}, {ring}};
}

format::EffectFile effect(bool one_shot) {
  format::EffectFile f;
  f.units_per_metre = 100.0f;
  f.one_shot = one_shot;
  f.meshes = std::vector<format::MeshDef>{};
  return f;
}

}  // namespace

Vec3 srgb(float r, float g, float b) {
  const auto linear = [](float c) {
    return snap(c <= 0.04045f ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  };
  return {linear(r), linear(g), linear(b)};
}

Vec3 hue::team(std::optional<sim::Team> t) { return t ? hue_team(*t) : kRuneNeutral; }

format::EffectFile flight(const Flight& f) {
  format::EffectFile e = effect(false);
  SystemDef head = particles(f.core, f.size, 0.2f, f.head);
  head.params.rate = 40.0f;
  head.params.spread_phi = 0.0f;
  head.params.grow = 0.05f;
  head.params.fade = 0.1f;
  head.time = looping(1.0f);
  if (f.sampled) head.sampler = format::SourceSampler{2, format::CueAddress::Clamp};
  e.systems.push_back(head);

  SystemDef trail = particles(f.trail, snap(f.size * 0.7), f.trail_life, "glow.png");
  trail.world_space = true;
  trail.params.rate = 60.0f;
  trail.params.speed = 5.0f;
  trail.params.speed_var = 5.0f;
  trail.alpha = 0.8f;
  trail.blend = f.trail_blend;
  trail.colour_over_life = {{0.0f, hue::kWhite}, {1.0f, f.trail_end}};
  trail.time = looping(1.0f);
  e.systems.push_back(trail);

  if (f.sparks) {
    SystemDef sparks = particles(f.core, 8.0f, 0.4f, "spark.png");
    sparks.world_space = true;
    sparks.params.rate = 25.0f;
    sparks.params.speed = 60.0f;
    sparks.params.speed_var = 30.0f;
    sparks.gravity = {falling(3000.0f)};
    sparks.time = looping(1.0f);
    e.systems.push_back(sparks);
  }
  if (f.blades) {
    SystemDef blades = particles(f.core, 20.0f, 0.3f, "streak.png");
    blades.draws = format::Draws::Instances;
    blades.half_size = 12.0f;
    blades.params.rate = 20.0f;
    blades.params.speed = 20.0f;
    blades.spawn_on_death = format::SpawnOnDeath{1, {{"spark.png", 6.0f, Blend::Additive}}};
    blades.time = looping(1.0f);
    e.systems.push_back(blades);
  }
  return e;
}

format::EffectFile burst(const Burst& b) {
  format::EffectFile e = effect(true);
  e.systems.push_back(burst_of(b.count, b.hot, b.cool, b.size, b.life, b.speed, b.sprite));
  if (b.smoke) {
    SystemDef smoke = burst_of(b.count / 3, scaled(b.cool, 0.5f), hue::kEmber, snap(b.size * 2.0), b.life * 1.5f,
                               snap(b.speed * 0.3), "glow.png");
    smoke.blend = Blend::Alpha;
    smoke.params.phi = 0.0f;
    smoke.params.spread_phi = 0.8f;
    e.systems.push_back(smoke);
  }
  if (b.ring) e.scene = growing_ring(b.hot, 10.0f, 0.5f, snap(b.speed * b.life / 10.0 + 1.0), snap(b.life * 0.6));
  if (b.flash)
    e.flipbook = format::FlipbookFile{
        {{"glow.png", snap(b.size * 1.6), 0.0f, 0.08f, {}}, {"ring.png", snap(b.size * 2.4), 0.08f, 0.2f, {}}},
        Blend::Additive, true};
  return e;
}

format::EffectFile aura(const Aura& a) {
  format::EffectFile e = effect(true);
  e.hold = true;
  SystemDef motes = particles(a.colour, a.size, a.life, a.sprite);
  motes.system_to_effect = raised(a.height);
  motes.params.rate = a.rate;
  motes.params.width = snap(a.radius * 2.0);
  motes.params.length = snap(a.radius * 2.0);
  motes.params.speed = std::abs(a.rise);
  motes.params.speed_var = snap(std::abs(a.rise) * 0.3);
  motes.params.phi = a.rise < 0 ? kPi : 0.0f;
  motes.params.spread_phi = 0.3f;
  motes.params.grow = 0.1f;
  motes.blend = a.blend;
  motes.alpha = a.blend == Blend::Alpha ? 0.7f : 1.0f;
  motes.time = looping(2.0f);
  e.systems.push_back(motes);
  if (a.ring) {
    format::SceneNodeDef pulse = scene_root();
    pulse.translation = {0, 0, a.height};
    pulse.scale_keys = {key(0.0f, {1.0f}), key(0.5f, {1.15f}), key(1.0f, {1.0f})};
    pulse.time = looping(1.0f);
    format::SceneMeshDef ring{0, {}, {}, {}, {}, {}, square(snap(a.radius * 1.4), "ring.png", a.colour, 0.8f)};
    e.scene = format::SceneFile{{pulse}, {ring}};
  }
  return e;
}

format::EffectFile element_shield(bool held) {
  format::EffectFile e = effect(true);
  e.texture = "glow.png";
  SystemDef shell = particles(hue::kWhite, held ? 22.0f : 30.0f, held ? 1.2f : 0.5f, "");
  shell.texture = {};  // the file's texture, which a "#texture" path replaces
  shell.system_to_effect = raised(90.0f);
  shell.params.width = 70.0f;
  shell.params.length = 70.0f;
  shell.params.rate = held ? 24.0f : burst_rate(36);
  shell.params.speed = held ? 15.0f : 90.0f;
  shell.params.speed_var = 10.0f;
  shell.alpha = held ? 0.7f : 1.0f;
  if (held) {
    e.hold = true;
    shell.time = looping(2.0f);
  } else {
    shell.max_particles = 36;
    shell.params.emit_stop = 0.1f;
    e.duration = 0.8f;
  }
  e.systems.push_back(shell);
  return e;
}

format::EffectFile arcane_shield() {
  format::EffectFile e = aura({hue::kVoid, "ring.png", 45.0f, 20.0f, 25.0f, 18.0f, 26.0f, 1.4f, Blend::Additive, true});
  // Two sparks circling on the ring: a node turning about the pulsing ring's axis, one half turn a
  // second, carries a node on each side.
  format::SceneNodeDef turn = scene_root();
  turn.parent = 0;
  turn.rotation_keys = {{0.0f, {1, 0, 0, 0}}, {1.0f, {0, 0, 0, 1}}, {2.0f, {-1, 0, 0, 0}}};
  turn.time = looping(2.0f);
  e.scene->nodes.push_back(turn);
  for (const float side : {63.0f, -63.0f}) {
    format::SceneNodeDef spark = scene_root();
    spark.parent = 1;
    spark.translation = {side, 0, 0};
    e.scene->nodes.push_back(spark);
    e.scene->meshes.push_back(
        {e.scene->nodes.size() - 1, {}, {}, {}, {}, {}, square(12.0f, "spark.png", hue::kShockCore, 1.0f)});
  }
  SystemDef glints = particles(hue::kShockCore, 8.0f, 0.6f, "spark.png");
  glints.system_to_effect = raised(100.0f);
  glints.params.rate = 20.0f;
  glints.params.speed = 30.0f;
  glints.spin = format::SpinDef{1.0f, 0.5f, {0, 0, 1}};
  glints.time = looping(2.0f);
  e.systems.push_back(glints);
  return e;
}

format::EffectFile cast_flash() {
  format::EffectFile e = effect(true);
  e.duration = 0.8f;
  SystemDef swirl = particles(hue::kWhite, 12.0f, 0.6f, "glow.png");
  swirl.system_to_effect = raised(110.0f);
  swirl.params.rate = 60.0f;
  swirl.params.speed = 60.0f;
  swirl.params.phi = 0.0f;
  swirl.params.spread_phi = 0.6f;
  swirl.params.emit_stop = 0.4f;
  e.systems.push_back(swirl);
  SystemDef sparks = particles(hue::kWhite, 6.0f, 0.4f, "spark.png");
  sparks.system_to_effect = raised(110.0f);
  sparks.params.rate = 40.0f;
  sparks.params.speed = 90.0f;
  sparks.params.emit_stop = 0.3f;
  e.systems.push_back(sparks);
  e.scene = growing_ring(hue::kWhite, 20.0f, 0.3f, 2.0f, 0.5f, 110.0f);
  return e;
}

format::EffectFile fixture(Fixture kind) {
  const bool nexus = kind == Fixture::Nexus;
  format::EffectFile e = aura({hue::kWhite, "glow.png", nexus ? 90.0f : 60.0f, 5.0f, nexus ? 80.0f : 55.0f,
                               nexus ? 40.0f : 24.0f, nexus ? 22.0f : 16.0f, 2.0f, Blend::Additive, true});
  if (kind == Fixture::Bias) {
    e.systems[0].params.rate = 12.0f;
    e.systems[0].params.speed = 25.0f;
  }
  if (nexus) {
    SystemDef spire = particles(hue::kWhite, 30.0f, 1.5f, "streak.png");
    spire.params.rate = 8.0f;
    spire.params.speed = 120.0f;
    spire.params.spread_phi = 0.05f;
    spire.time = looping(2.0f);
    e.systems.push_back(spire);
  }
  return e;
}

format::EffectFile rune_plane(std::uint32_t points, std::optional<sim::Team> team) {
  format::EffectFile e = effect(true);
  e.hold = true;
  const Vec3 colour = hue::team(team);
  // A plane draws the unit quad, so its size is its board matrix; its mesh is that quad.
  const auto board = [&](float half, std::string texture, Vec3 tint, float pulse) {
    format::PlaneDef p;
    p.node = {format::kIdentity4, format::kIdentity4, 1.0f,
              {key(0.0f, {1.0f}), key(1.0f, {pulse}), key(2.0f, {1.0f})}, looping(2.0f), {{0.0f, true}}};
    p.board.mode = 1;
    p.to_board = format::kIdentity4;
    for (int i = 0; i < 3; ++i) p.to_board[i][i] = half;
    p.alpha_keys = {key(0.0f, {0.0f}), key(0.4f, {1.0f})};
    p.alpha_time = format::TimeDef{0.0f, 0.4f};
    p.mesh = square(1.0f, std::move(texture), tint, 1.0f);
    p.mesh.blend = format::MeshBlend::Additive;
    return p;
  };
  e.meshes = std::vector<format::PlaneDef>{
      board(45.0f, "ring.png", colour, 1.08f),
      board(30.0f, rune_glyph_texture(points), scaled(colour, 0.9f), 0.92f),
  };
  return e;
}

std::string rune_glyph_texture(std::uint32_t points) { return "glyph" + std::to_string(points) + ".png"; }

}  // namespace brindlemar::tools::gen_effects
