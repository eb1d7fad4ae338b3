// Spell scene models: projectiles (flying along -Z, spun by the motion tables about the pivots
// those tables assume), bounce/death/hit cue models, support visuals standing at the target's
// feet, and conjured walls (origin at the base centre, length along X, thickness along Z).

#include <cmath>
#include <functional>

#include "tools/gen_art/catalogue.hpp"
#include "tools/gen_art/palette.hpp"
#include "tools/gen_art/static_model.hpp"

namespace brindlemar::gen_art {

namespace {

constexpr float kPi = 3.14159265358979f;

struct Element {
  glm::vec3 core, halo;
};
const Element kFire{{1.0f, 0.62f, 0.18f}, {1.0f, 0.25f, 0.03f}};
const Element kIce{{0.65f, 0.92f, 1.0f}, {0.12f, 0.5f, 1.0f}};
const Element kLight{{1.0f, 0.95f, 0.72f}, {1.0f, 0.72f, 0.22f}};
const Element kHoly{{1.0f, 1.0f, 0.9f}, {0.95f, 0.85f, 0.45f}};
const Element kWind{{0.82f, 1.0f, 0.9f}, {0.35f, 0.85f, 0.65f}};
const Element kArcane{{0.6f, 0.25f, 1.0f}, {0.35f, 0.1f, 0.8f}};

// Core and halo surfaces of an element; the halo is the softer, blended outer layer.
std::vector<Surface> lit(const std::string& prefix, const Element& e, Mesh core, Mesh halo) {
  return {{glow(prefix + "_Core", e.core), std::move(core)}, {glow(prefix + "_Halo", e.halo, 0.55f), std::move(halo)}};
}

// Turns a shape built along +Y to point along -Z (the flight direction), centred on `centre_y`.
glm::mat4 to_flight(float centre_y) { return trs({0, 0, 0}, {-90.0f, 0, 0}) * trs({0, -centre_y, 0}); }
// Turns a shape lying in the XZ plane (facing +Y) to face along the flight axis.
glm::mat4 facing_flight(glm::vec3 at = {}) { return trs(at, {90.0f, 0, 0}); }

Mesh spikes(int count, float inner, float outer, float radius, std::uint32_t seed) {
  Mesh m;
  for (int i = 0; i < count; ++i) {
    // Directions spread evenly over the sphere (a golden-angle spiral), lengths varied a little.
    const float y = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
    const float r = std::sqrt(std::max(0.0f, 1.0f - y * y));
    const float a = static_cast<float>(i) * 2.39996323f;
    const glm::vec3 d{r * std::cos(a), y, r * std::sin(a)};
    const float len = outer * (0.8f + 0.4f * hash_noise(i, 0, seed));
    m.append(strut(d * inner, d * len, radius, 0.0f, 4));
  }
  return m;
}

// ---- projectiles ----

std::vector<Surface> bolt(const std::string& prefix, const Element& e, float length, float width) {
  Mesh core, halo;
  core.append(bipyramid(6, width, length, length * 0.72f), to_flight(length * 0.5f));
  halo.append(bipyramid(6, width * 1.8f, length * 1.25f, length * 0.9f), to_flight(length * 0.62f));
  for (int i = 0; i < 3; ++i)
    halo.append(strut({0, 0, 0.0f}, {0, 0, length * 0.9f}, width * 0.5f, 0.0f, 3),
                trs({0, 0, 0}, {0, 0, static_cast<float>(i) * 120.0f}) * trs({0, width * 0.9f, 0}));
  return lit(prefix, e, core, halo);
}

std::vector<Surface> flame_arrow() {
  Mesh core, halo;
  core.append(strut({0, 0, 0.45f}, {0, 0, -0.3f}, 0.022f, 0.022f, 5));
  core.append(bipyramid(4, 0.07f, 0.22f, 0.06f), to_flight(0.0f) * trs({0, 0.3f, 0}));
  for (int i = 0; i < 3; ++i)
    halo.append(box({-0.01f, 0.0f, 0.25f}, {0.01f, 0.11f, 0.5f}), trs({0, 0, 0}, {0, 0, static_cast<float>(i) * 120.0f}));
  halo.append(bipyramid(6, 0.1f, 0.5f, 0.15f), to_flight(0.0f) * trs({0, 0.05f, 0}));
  return lit("Fire", kFire, core, halo);
}

std::vector<Surface> orb(const std::string& prefix, const Element& e, float r, int rings, int spike_count) {
  Mesh core, halo;
  core.append(icosphere(r, 1));
  halo.append(icosphere(r * 1.55f, 1));
  for (int i = 0; i < rings; ++i)
    core.append(ring(24, r * 1.9f, r * 0.08f, r * 0.08f), trs({0, 0, 0}, {90.0f + 35.0f * static_cast<float>(i), 25.0f * static_cast<float>(i), 0}));
  if (spike_count > 0) halo.append(spikes(spike_count, r * 0.9f, r * 2.2f, r * 0.25f, 7));
  return lit(prefix, e, core, halo);
}

// A sun disc facing the flight with rays in its plane, so a spin about the flight axis shows.
std::vector<Surface> sun(const std::string& prefix, const Element& e, float r, int rays) {
  Mesh core, halo;
  core.append(icosphere(r * 0.45f, 1));
  core.append(prism(12, r * 0.7f, r * 0.7f, r * 0.08f), facing_flight({0, 0, r * 0.04f}));
  halo.append(star(rays, r * 1.6f, r * 0.55f, r * 0.1f));
  halo.append(ring(24, r * 1.05f, r * 0.06f, r * 0.04f), facing_flight());
  return lit(prefix, e, core, halo);
}

std::vector<Surface> photon(float r) {
  Mesh core, halo;
  core.append(bipyramid(8, r * 0.5f, r * 2.6f, r * 1.3f), to_flight(r * 1.3f));
  halo.append(icosphere(r, 1));
  halo.append(ring(20, r * 1.4f, r * 0.07f, r * 0.05f), facing_flight());
  return lit("Photon", kHoly, core, halo);
}

std::vector<Surface> shards(int count, float length) {
  Mesh core, halo;
  for (int i = 0; i < count; ++i) {
    const float a = static_cast<float>(i) * 2.0f * kPi / static_cast<float>(count);
    const float off = i == 0 ? 0.0f : 0.09f;
    const float len = length * (i == 0 ? 1.0f : 0.75f);
    const glm::vec3 at{off * std::cos(a), off * std::sin(a), 0.0f};
    core.append(bipyramid(4, 0.04f, len, len * 0.7f), trs(at) * to_flight(len * 0.5f));
  }
  halo.append(bipyramid(6, 0.13f, length * 1.2f, length * 0.8f), to_flight(length * 0.6f));
  return lit("Ice", kIce, core, halo);
}

// An axe of ice in the XY plane; the ice-axe spin axis lies in that plane too.
std::vector<Surface> ice_axe(bool double_bladed) {
  Mesh core, halo;
  core.append(strut({0, -0.32f, 0}, {0, 0.3f, 0}, 0.025f, 0.02f, 5));
  core.append(hexahedron({0.02f, 0.05f, 0}, {0.02f, 0.015f}, {0.02f, 0.27f, 0}, {0.02f, 0.015f}));
  // The blade widens from the haft to its edge.
  auto blade = [&](float side) {
    const glm::mat4 out = trs({side * 0.02f, 0.17f, 0}, {0, 0, -side * 90.0f});
    core.append(hexahedron({0, 0, 0}, {0.05f, 0.008f}, {0, 0.22f, 0}, {0.15f, 0.008f}), out);
    halo.append(hexahedron({0, 0, 0}, {0.07f, 0.03f}, {0, 0.25f, 0}, {0.18f, 0.03f}), out);
  };
  blade(1.0f);
  if (double_bladed) blade(-1.0f);
  return lit(double_bladed ? "Mirror_Ice" : "Ice", double_bladed ? Element{{0.85f, 0.97f, 1.0f}, {0.3f, 0.7f, 1.0f}} : kIce,
             core, halo);
}

// A funnel of rings widening upwards from its tip at the origin.
std::vector<Surface> funnel(float height, float top_radius, int rings) {
  Mesh core, halo;
  for (int i = 0; i < rings; ++i) {
    const float t = static_cast<float>(i + 1) / static_cast<float>(rings);
    const float r = 0.06f + top_radius * t;
    core.append(ring(18, r, 0.025f + 0.02f * t, 0.02f), trs({0.03f * std::sin(6.0f * t), height * t, 0}, {0, 37.0f * static_cast<float>(i), 0}));
  }
  halo.append(prism(12, 0.02f, top_radius * 0.8f, height));
  return lit("Wind", kWind, core, halo);
}

// Curved blades swirling about the flight axis.
std::vector<Surface> swirl(float r) {
  Mesh core, halo;
  for (int b = 0; b < 3; ++b)
    for (int k = 0; k < 5; ++k) {
      const float a = static_cast<float>(b) * 2.0f * kPi / 3.0f + static_cast<float>(k) * 0.32f;
      const float rr = r * (0.35f + 0.13f * static_cast<float>(k));
      core.append(box({-0.025f, -0.05f, -0.02f}, {0.025f, 0.05f, 0.02f}),
                  trs({rr * std::cos(a), rr * std::sin(a), 0.0f}, {0, 0, glm::degrees(a)}));
    }
  halo.append(icosphere(r * 0.3f, 1));
  halo.append(ring(20, r * 1.05f, 0.02f, 0.015f), facing_flight());
  return lit("Wind", kWind, core, halo);
}

// Dark steel with glowing edges: kept as authored in the match, so it stays solid.
std::vector<Surface> arcane(const std::function<void(Mesh& steel, Mesh& edge)>& build) {
  Mesh steel, edge;
  build(steel, edge);
  return {{solid("Arcane_Steel", {0.02f, 0.012f, 0.035f}, 0.35f, 0.8f), steel}, {glow("Arcane_Edge", kArcane.core), edge}};
}

// ---- cues ----

std::vector<Surface> burst(const std::string& prefix, const Element& e, float r, int spike_count, bool ground_ring) {
  Mesh core, halo;
  core.append(icosphere(r * 0.55f, 1));
  halo.append(icosphere(r, 1));
  core.append(spikes(spike_count, r * 0.5f, r * 1.6f, r * 0.12f, 3));
  if (ground_ring) halo.append(ring(28, r * 1.3f, r * 0.08f, r * 0.04f), facing_flight());
  return lit(prefix, e, core, halo);
}

std::vector<Surface> puff(float r) {
  Mesh core, halo;
  core.append(icosphere(r * 0.4f, 1));
  const glm::vec3 blobs[5] = {{0.6f, 0.3f, 0.0f}, {-0.55f, 0.2f, 0.2f}, {0.1f, 0.7f, -0.2f}, {-0.1f, -0.2f, 0.6f}, {0.2f, 0.1f, -0.6f}};
  for (int i = 0; i < 5; ++i) halo.append(icosphere(r * (0.35f + 0.08f * static_cast<float>(i % 3)), 1), trs(blobs[i] * r));
  return lit("Fire", kFire, core, halo);
}

std::vector<Surface> photon_flash(float r, int points, int rings) {
  Mesh core, halo;
  core.append(icosphere(r * 0.22f, 1));
  core.append(star(points, r, r * 0.22f, r * 0.08f));
  for (int i = 0; i < rings; ++i) halo.append(ring(24, r * (0.55f + 0.3f * static_cast<float>(i)), r * 0.05f, r * 0.03f), facing_flight());
  return lit("Photon", kHoly, core, halo);
}

// ---- support visuals, centred on the target's feet ----

std::vector<Surface> aura(const std::string& prefix, const Element& e,
                          const std::function<void(Mesh& core, Mesh& halo)>& build) {
  Mesh core, halo;
  core.append(ring(32, 0.72f, 0.04f, 0.02f), trs({0, 0.03f, 0}));
  build(core, halo);
  return lit(prefix, e, core, halo);
}

std::vector<Surface> around(int n, const std::function<void(Mesh&, Mesh&, float a)>& f,
                            const std::string& prefix, const Element& e) {
  return aura(prefix, e, [&](Mesh& core, Mesh& halo) {
    for (int i = 0; i < n; ++i) f(core, halo, static_cast<float>(i) * 2.0f * kPi / static_cast<float>(n));
  });
}

glm::vec3 on_circle(float r, float a, float y) { return {r * std::cos(a), y, r * std::sin(a)}; }

std::vector<Surface> umbral_shell() {
  Mesh dark, rim;
  for (int i = 0; i < 9; ++i) {
    const float a = static_cast<float>(i) * 2.0f * kPi / 9.0f;
    const float y = 0.4f + 1.3f * hash_noise(i, 1, 21);
    dark.append(bipyramid(4, 0.09f, 0.55f, 0.25f), trs(on_circle(0.72f, a, y), {20.0f * std::sin(a * 3.0f), glm::degrees(a), 15.0f}));
  }
  rim.append(ring(32, 0.8f, 0.03f, 0.02f), trs({0, 1.0f, 0}));
  rim.append(ring(32, 0.68f, 0.03f, 0.02f), trs({0, 0.03f, 0}));
  return {{solid("Umbral_Shard", {0.01f, 0.005f, 0.02f}, 0.3f), dark}, {glow("Umbral_Rim", {0.45f, 0.1f, 0.8f}), rim}};
}

// ---- walls ----

std::vector<Surface> stone_wall(float length, float height, float thickness) {
  Mesh a, b;
  const int rows = 6, cols = 6;
  const float bh = height / static_cast<float>(rows), bw = length / static_cast<float>(cols), t = thickness * 0.5f;
  for (int r = 0; r < rows; ++r) {
    const float off = (r % 2) ? bw * 0.5f : 0.0f;
    for (int c = -1; c < cols; ++c) {
      const float x0 = std::max(-length * 0.5f, -length * 0.5f + static_cast<float>(c) * bw + off);
      const float x1 = std::min(length * 0.5f, -length * 0.5f + static_cast<float>(c + 1) * bw + off);
      if (x1 - x0 < 0.05f) continue;
      const float inset = 0.02f + 0.02f * hash_noise(r, c, 31);
      ((r + c) % 3 == 0 ? b : a).append(box({x0 + 0.015f, static_cast<float>(r) * bh + 0.015f, -t + inset},
                                            {x1 - 0.015f, static_cast<float>(r + 1) * bh - 0.015f, t - inset}));
    }
  }
  a.append(box({-length * 0.5f + 0.03f, 0.03f, -t + 0.05f}, {length * 0.5f - 0.03f, height - 0.03f, t - 0.05f}));  // mortar core
  return {{solid("Stone", srgb_to_linear({0.55f, 0.54f, 0.52f})), a}, {solid("Stone_Dark", srgb_to_linear({0.42f, 0.41f, 0.4f})), b}};
}

std::vector<Surface> wood_wall(float length, float height, float thickness) {
  Mesh planks, braces;
  const int n = 8;
  const float w = length / static_cast<float>(n), t = thickness * 0.5f;
  for (int i = 0; i < n; ++i) {
    const float x = -length * 0.5f + (static_cast<float>(i) + 0.5f) * w;
    const float top = height - 0.25f + 0.15f * hash_noise(i, 0, 41);
    planks.append(box({x - w * 0.46f, 0.0f, -t * 0.7f}, {x + w * 0.46f, top, t * 0.7f}));
    planks.append(hexahedron({x, top, 0}, {w * 0.46f, t * 0.7f}, {x, top + 0.22f, 0}, {0.02f, t * 0.6f}));
  }
  for (float y : {0.5f, height - 0.7f}) braces.append(box({-length * 0.5f, y, -t}, {length * 0.5f, y + 0.22f, -t * 0.7f}));
  return {{solid("Wood", srgb_to_linear({0.55f, 0.36f, 0.2f})), planks}, {solid("Wood_Dark", srgb_to_linear({0.36f, 0.22f, 0.12f})), braces}};
}

std::vector<Surface> earth_wall(float length, float height, float thickness) {
  Mesh soil, rock;
  const float t = thickness * 0.5f;
  const int layers = 4;
  for (int i = 0; i < layers; ++i) {
    const float y0 = height * static_cast<float>(i) / static_cast<float>(layers);
    const float y1 = height * static_cast<float>(i + 1) / static_cast<float>(layers);
    const float shrink = 0.08f * static_cast<float>(i);
    (i % 2 ? rock : soil).append(hexahedron({0, y0, 0}, {length * 0.5f - shrink, t}, {0, y1, 0}, {length * 0.5f - shrink - 0.06f, t * 0.9f}));
  }
  for (int i = 0; i < 7; ++i) {
    const float x = -length * 0.45f + length * 0.9f * hash_noise(i, 2, 51);
    const float y = height * (0.15f + 0.7f * hash_noise(i, 3, 51));
    rock.append(icosphere(0.16f + 0.08f * hash_noise(i, 4, 51), 0), trs({x, y, -t}));
  }
  return {{solid("Earth", srgb_to_linear({0.45f, 0.32f, 0.2f}), 0.95f), soil}, {solid("Earth_Rock", srgb_to_linear({0.38f, 0.34f, 0.3f})), rock}};
}

std::vector<Surface> ice_wall(float length, float height, float thickness) {
  Mesh ice, base;
  const int n = 5;
  const float w = length / static_cast<float>(n), t = thickness * 0.5f;
  for (int i = 0; i < n; ++i) {
    const float x = -length * 0.5f + (static_cast<float>(i) + 0.5f) * w;
    const float top = height * (0.8f + 0.2f * hash_noise(i, 0, 61));
    ice.append(hexahedron({x, 0.15f, 0}, {w * 0.5f, t}, {x + 0.05f * (hash_noise(i, 1, 61) - 0.5f), top, 0}, {w * 0.3f, t * 0.6f}));
    ice.append(bipyramid(4, w * 0.22f, 0.5f, 0.1f), trs({x, top - 0.1f, 0}));
  }
  base.append(box({-length * 0.5f, 0.0f, -t - 0.05f}, {length * 0.5f, 0.18f, t + 0.05f}));
  return {{{.name = "Ice", .base = glm::vec4(srgb_to_linear({0.6f, 0.82f, 1.0f}), 0.8f), .emissive = {0.04f, 0.1f, 0.16f},
            .roughness = 0.15f, .blend = true},
           ice},
          {solid("Ice_Base", srgb_to_linear({0.75f, 0.85f, 0.95f}), 0.4f), base}};
}

struct SpellModel {
  const char* name;
  std::function<std::vector<Surface>()> make;
};

std::vector<SpellModel> spell_models() {
  return {
      // Projectiles.
      {"firebolt", [] { return bolt("Fire", kFire, 0.7f, 0.09f); }},
      {"flame_arrow", [] { return flame_arrow(); }},
      {"fireball", [] { return orb("Fire", kFire, 0.22f, 0, 10); }},
      {"flame_nova", [] { return orb("Fire", kFire, 0.3f, 1, 14); }},
      {"fire_orb_i", [] { return orb("Fire", kFire, 0.16f, 1, 0); }},
      {"fire_orb_ii", [] { return orb("Fire", kFire, 0.2f, 2, 0); }},
      {"lesser_sunfires", [] { return sun("Sun", kLight, 0.2f, 6); }},
      {"sunfires", [] { return sun("Sun", kLight, 0.26f, 8); }},
      {"sunfires_ii", [] { return sun("Sun", kLight, 0.3f, 8); }},
      {"greater_sunfires", [] { return sun("Sun", kLight, 0.36f, 12); }},
      {"light_eruption_i", [] { return sun("Light", kLight, 0.24f, 5); }},
      {"light_eruption_ii", [] { return sun("Light", kLight, 0.32f, 7); }},
      {"clerical_wrath", [] { return sun("Holy", kHoly, 0.22f, 4); }},
      {"clerical_wrath_ii", [] { return sun("Holy", kHoly, 0.28f, 4); }},
      {"clerical_wrath_iii", [] { return sun("Holy", kHoly, 0.34f, 8); }},
      {"photonic_burst", [] { return photon(0.12f); }},
      {"photonic_burst_ii", [] { return photon(0.16f); }},
      {"greater_photonic_burst", [] { return photon(0.21f); }},
      {"ice_shards_i", [] { return shards(3, 0.5f); }},
      {"ice_shards_ii", [] { return shards(5, 0.6f); }},
      {"ice_axe", [] { return ice_axe(false); }},
      {"reflective_ice_i", [] { return ice_axe(true); }},
      {"tornado", [] { return funnel(1.5f, 0.6f, 7); }},
      {"whirlwind_i", [] { return funnel(0.9f, 0.4f, 5); }},
      {"minor_turbulence", [] { return swirl(0.26f); }},
      {"lesser_turbulence", [] { return swirl(0.32f); }},
      {"turbulence", [] { return swirl(0.4f); }},
      {"arcane_star",
       [] {
         return arcane([](Mesh& steel, Mesh& edge) {
           steel.append(star(4, 0.22f, 0.06f, 0.04f), trs({0, 0.00247878f, 0}));
           edge.append(ring(16, 0.07f, 0.015f, 0.025f), trs({0, 0.00247878f, 0}, {90.0f, 0, 0}));
         });
       }},
      {"arcane_axe",
       [] {
         return arcane([](Mesh& steel, Mesh& edge) {
           steel.append(strut({0, -0.25f, 0}, {0, 0.3f, 0}, 0.02f, 0.018f, 5));
           steel.append(hexahedron({0.12f, -0.02f, 0}, {0.1f, 0.012f}, {0.12f, 0.13f, 0}, {0.1f, 0.012f}));
           edge.append(hexahedron({0.225f, -0.06f, 0}, {0.012f, 0.016f}, {0.225f, 0.17f, 0}, {0.012f, 0.016f}));
         });
       }},
      {"arcane_mace",
       [] {
         return arcane([](Mesh& steel, Mesh& edge) {
           steel.append(strut({0, -0.12f, 0}, {0, 0.2f, 0}, 0.02f, 0.02f, 5));
           steel.append(icosphere(0.075f, 1), trs({0, 0.22f, 0}));
           edge.append(spikes(8, 0.06f, 0.13f, 0.018f, 9), trs({0, 0.22f, 0}));
         });
       }},
      {"arcane_hammer",
       [] {
         return arcane([](Mesh& steel, Mesh& edge) {
           steel.append(strut({0, -0.12f, 0}, {0, 0.22f, 0}, 0.02f, 0.02f, 5));
           steel.append(box({-0.13f, 0.2f, -0.055f}, {0.13f, 0.31f, 0.055f}));
           edge.append(box({-0.145f, 0.21f, -0.045f}, {-0.13f, 0.3f, 0.045f}));
           edge.append(box({0.13f, 0.21f, -0.045f}, {0.145f, 0.3f, 0.045f}));
         });
       }},
      {"arcane_greataxe",
       [] {
         return arcane([](Mesh& steel, Mesh& edge) {
           steel.append(strut({0, -0.22f, 0}, {0, 0.32f, 0}, 0.022f, 0.02f, 5));
           for (float side : {-1.0f, 1.0f}) {
             steel.append(hexahedron({side * 0.12f, 0.02f, 0}, {0.1f, 0.012f}, {side * 0.12f, 0.19f, 0}, {0.1f, 0.012f}));
             edge.append(hexahedron({side * 0.225f, -0.03f, 0}, {0.012f, 0.016f}, {side * 0.225f, 0.24f, 0}, {0.012f, 0.016f}));
           }
         });
       }},
      // Bounce, death and hit cues.
      {"small_flame_puff", [] { return puff(0.3f); }},
      {"medium_explosion", [] { return burst("Fire", kFire, 0.6f, 10, false); }},
      {"large_explosion", [] { return burst("Fire", kFire, 1.0f, 14, true); }},
      {"extremely_large_explosion", [] { return burst("Fire", kFire, 1.5f, 18, true); }},
      {"photon_hit", [] { return photon_flash(0.35f, 8, 1); }},
      {"photon_death_i", [] { return photon_flash(0.4f, 6, 1); }},
      {"photon_death_ii", [] { return photon_flash(0.6f, 8, 2); }},
      {"photon_death_iii", [] { return photon_flash(0.8f, 12, 3); }},
      // Support visuals.
      {"ward",
       [] {
         return around(6, [](Mesh& core, Mesh& halo, float a) {
           halo.append(box({-0.03f, 0.0f, -0.01f}, {0.03f, 1.8f, 0.01f}), trs(on_circle(0.72f, a, 0.05f), {0, -glm::degrees(a) + 90.0f, 0}));
           core.append(bipyramid(4, 0.05f, 0.14f, 0.07f), trs(on_circle(0.72f, a, 1.9f)));
         }, "Ward", {{0.7f, 0.65f, 1.0f}, {0.45f, 0.4f, 1.0f}});
       }},
      {"resist_heat",
       [] {
         return around(8, [](Mesh& core, Mesh& halo, float a) {
           halo.append(bipyramid(4, 0.07f, 0.6f, 0.12f), trs(on_circle(0.72f, a, 0.0f)));
           (void)core;
         }, "Heat", kFire);
       }},
      {"resist_cold",
       [] {
         return around(6, [](Mesh& core, Mesh& halo, float a) {
           core.append(bipyramid(4, 0.08f, 0.8f, 0.2f), trs(on_circle(0.72f, a, 0.0f), {0, 0, 10.0f}));
           (void)halo;
         }, "Cold", kIce);
       }},
      {"resist_light",
       [] {
         return around(8, [](Mesh& core, Mesh& halo, float a) {
           halo.append(strut(on_circle(0.7f, a, 0.02f), on_circle(0.95f, a, 1.4f), 0.025f, 0.0f, 4));
           (void)core;
         }, "Light", kLight);
       }},
      // Prayer: a ring of small crosses rising at the shoulders; Bless: a crown of petals above the head.
      {"prayer_i",
       [] {
         return around(6, [](Mesh& core, Mesh& halo, float a) {
           halo.append(box({-0.015f, -0.12f, -0.015f}, {0.015f, 0.12f, 0.015f}), trs(on_circle(0.7f, a, 1.3f)));
           halo.append(box({-0.07f, -0.015f, -0.015f}, {0.07f, 0.015f, 0.015f}), trs(on_circle(0.7f, a, 1.35f), {0, -glm::degrees(a) + 90.0f, 0}));
           (void)core;
         }, "Prayer", kHoly);
       }},
      {"bless_i",
       [] {
         return around(8, [](Mesh& core, Mesh& halo, float a) {
           halo.append(bipyramid(4, 0.05f, 0.3f, 0.1f), trs(on_circle(0.35f, a, 2.05f), {0, 0, 25.0f}));
           (void)core;
         }, "Bless", {{0.75f, 0.85f, 1.0f}, {0.3f, 0.45f, 1.0f}});
       }},
      {"heat_shield",
       [] {
         return around(6, [](Mesh& core, Mesh& halo, float a) {
           halo.append(box({-0.12f, 0.0f, -0.01f}, {0.12f, 2.0f, 0.01f}), trs(on_circle(0.68f, a, 0.05f), {0, -glm::degrees(a) + 90.0f, 0}));
           if (a == 0.0f)
             for (float y : {0.7f, 1.4f, 2.05f}) core.append(ring(32, 0.7f, 0.025f, 0.02f), trs({0, y, 0}));
         }, "Shield", {{1.0f, 0.5f, 0.15f}, {0.9f, 0.22f, 0.05f}});
       }},
      {"umbral_shell", [] { return umbral_shell(); }},
      // Conjured walls, sized as the content file's wall records.
      {"ice_wall", [] { return ice_wall(4.0f, 2.5f, 0.5f); }},
      {"earth_wall", [] { return earth_wall(5.0f, 2.5f, 0.75f); }},
      {"stone_wall", [] { return stone_wall(6.0f, 3.0f, 1.0f); }},
      {"wood_wall", [] { return wood_wall(4.0f, 2.5f, 0.5f); }},
  };
}

}  // namespace

void add_spells(std::vector<OutputFile>& out) {
  for (const SpellModel& s : spell_models())
    out.push_back({Tree::Assets, std::string("models/spells/") + s.name + ".glb", static_glb(s.name, s.make())});
}

}  // namespace brindlemar::gen_art
