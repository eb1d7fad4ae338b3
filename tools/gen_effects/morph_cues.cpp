/*
 * Builds short one-shot effect records by hand and paints the textures their meshes name. Each cue
 * starts from a band or a set of ribbons, measures two sets of offsets from it, and lets
 * morph_mesh join them with a default look; the lines after that replace defaults, so they must
 * follow the call. Where the mesh also moves as a whole, a parent node is appended to its chain.
 * The cue helper then wraps the finished meshes with a duration. No state is shared between calls,
 * so equal arguments give equal records.
 */
#include "tools/gen_effects/morph_cues.hpp"

#include <cmath>

#include "tools/gen_effects/shapes.hpp"

namespace brindlemar::tools::gen_effects {

using format::animation_node;
using format::material_key;
using format::rest_node;
using format::running;
using format::value_key;
using format::weight_key;

namespace {

// Source units are centimetres: 100 to a world unit.
format::EffectFile cue(float duration, std::vector<format::MeshDef> meshes) {
  format::EffectFile f;
  // The scale goes with the numbers below: a radius of 55 in a shape is 0.55 of a world unit.
  f.units_per_metre = 100.0f;
  // The tests expect this flag on every effect whose role is not Projectile, so cues built here
  // don't fit that role.
  f.one_shot = true;
  f.duration = duration;
  f.meshes = std::move(meshes);
  return f;
}

// An offset away from the z axis in the horizontal plane, in proportion to the distance from it. A
// vertex at (55, 0, 70) with k = 0.8 moves by (44, 0, 0), so its radius becomes 99 and its height
// stays.
Vec3 outward(const Vec3& p, double k) { return {snap(p[0] * k), snap(p[1] * k), 0.0f}; }

}  // namespace

format::EffectFile whirl_ring() {
  const Geometry funnel = band(24, {18, 0}, {55, 70}, 2.0);
  // band lays down the whole inner circle before the outer one, so an index below n / 2 is on the
  // inner circle. With 24 segments n is 48: 0 to 23 are inner, 24 to 47 outer. The two targets
  // rely on that order.
  const std::size_t n = funnel.positions.size();
  auto outer =
      morph_mesh(1, funnel,
                 {offsets(funnel, [&](const Vec3& p, std::size_t i) { return outward(p, i < n / 2 ? 0.5 : 0.8); }),
                  offsets(funnel,
                          [&](const Vec3&, std::size_t i) {
                            return Vec3{0, 0, i < n / 2 ? 10.0f : 55.0f};
                          })},
                 "wind_streak.png");
  outer.emissive = {0.75f, 0.9f, 1.0f};
  outer.source_filter = 2;
  outer.morph.time = running(0.0, 2.0);
  // Three weights for three shapes: the base that morph_mesh puts first, then the widening and the
  // rising offsets. At 1.0 s the outer circle has radius 55 + 0.6 * 44 = 81.4 and height 70 + 0.35
  // * 55 = 89.25; at 2.0 s it has 99 and 125.
  outer.morph.keys = {weight_key(0.0, {1, 0, 0}), weight_key(1.0, {1, 0.6, 0.35}), weight_key(2.0, {1, 1, 1})};
  outer.alpha_keys = {material_key(0.0, {0.35}), material_key(0.3, {1.0}), material_key(1.4, {0.8}),
                      material_key(2.0, {0.0})};
  outer.alpha_time = running(0.0, 2.0);
  format::ParentNode whirl = animation_node(1, "Whirl", running(0.0, 2.0));
  // The full turn is cut into quarters because 0 and 360 degrees are the same orientation: two
  // keys alone would leave no rotation to interpolate. Quarter steps also keep neighbouring
  // quaternions less than half a turn apart, so the direction is clear.
  whirl.rotation_keys =
      format::ParentRotation{1, {turn(0.0, 0), turn(0.5, 90), turn(1.0, 180), turn(1.5, 270), turn(2.0, 360)}};
  // The node goes behind the rest node that morph_mesh has already put in the chain.
  outer.parent_controllers.nodes.push_back(whirl);

  const Geometry swirl = band(16, {8, 10}, {26, 28}, 1.0);
  auto inner = morph_mesh(2, swirl,
                          {offsets(swirl, [](const Vec3& p, std::size_t) { return outward(p, 0.6); }),
                           offsets(swirl,
                                   [](const Vec3&, std::size_t) {
                                     return Vec3{0, 0, 35};
                                   })},
                          "wind_streak.png");
  inner.emissive = {0.9f, 0.97f, 1.0f};
  inner.address = format::CueAddress::UClamp;
  inner.morph.time = running(0.0, 1.5);
  // At full weight the swirl's circles grow from radius 8 to 12.8 and from 26 to 41.6, and both
  // rise by 35.
  inner.morph.keys = {weight_key(0.0, {1, 0, 0}), weight_key(1.5, {1, 1, 1})};
  inner.alpha = 0.85f;
  format::ParentNode counter = animation_node(2, "Counter swirl", running(0.0, 2.0));
  // Negative angles turn it against the funnel. Each step is 120 degrees, under half a turn, so
  // the way round stays unambiguous.
  format::ParentRotation tcb{3, {turn(0.0, 0), turn(0.75, -120), turn(1.5, -240)}};
  // turn leaves a and b empty; this gives both the key's own rotation, so every key of this type
  // carries all three quaternions.
  for (auto& k : tcb.keys) k.a = k.b = k.q;
  counter.rotation_keys = tcb;
  // The swirl has a constant alpha and no fade, so this key is what ends it. It shares its 1.5 s
  // with the last morph and rotation keys, while the node and the cue run on to 2.0 s; change them
  // together.
  counter.visibility_keys = {{0.0, true}, {1.5, false}};
  inner.parent_controllers.nodes.push_back(counter);
  return cue(2.0f, {outer, inner});
}

format::EffectFile wind_splash() {
  // The targets below again split the vertices by index, inner circle first.
  const Geometry ring = band(16, {10, 0}, {30, 4}, 1.0);
  const std::size_t n = ring.positions.size();
  auto m = morph_mesh(1, ring,
                      {offsets(ring,
                               [&](const Vec3&, std::size_t i) {
                                 return Vec3{0, 0, i < n / 2 ? 4.0f : 24.0f};
                               }),
                       offsets(ring,
                               [&](const Vec3& p, std::size_t i) {
                                 const Vec3 d = outward(p, i < n / 2 ? 0.8 : 1.2);
                                 return Vec3{d[0], d[1], i < n / 2 ? 2.0f : 10.0f};
                               })},
                      "wind_splash.png");
  m.blend = format::CueBlend::Alpha;
  m.emissive = {0.8f, 0.92f, 1.0f};
  // Replaces the key type that morph_mesh sets for weight keys, since the keys two lines down are
  // value keys. The two must change together.
  m.morph.key_type = 6;
  m.morph.time = running(0.0, 0.5);
  // The values 0, 1 and 2 step through the base, the first target and the second. Both targets are
  // offsets from the base, not from each other: the outer circle goes from radius 30, height 4 to
  // height 28, then to radius 66, height 14.
  m.morph.keys = {value_key(0.0, 0.0, 0), value_key(0.2, 1.0, 1), value_key(0.5, 2.0, 2)};
  // The default policy from morph_mesh is named for unlit meshes without an environment map, so a
  // mesh that sets envmap has to replace it.
  m.morph.normal_policy = "recompute_for_envmap";
  m.envmap = format::EnvMapDef{{0.0f, 0.0f, 8.0f}};
  m.alpha_keys = {material_key(0.0, {0.9}), material_key(0.5, {0.0})};
  m.alpha_time = running(0.0, 0.5);
  return cue(0.5f, {m});
}

format::EffectFile wind_curl() {
  // Four ribbons of five vertex pairs. The first target adds 0.6 of the position turned a quarter
  // about z and cancels the height: the point (18, 0, -45) gets the offset (0, 10.8, 45) and ends
  // at (18, 10.8, 0). At full weight the ribbons therefore lie flat at z = 0 while the second
  // target spreads them outwards.
  const Geometry curl = ribbons(4, 5, 18, 16, 45);
  auto m = morph_mesh(1, curl,
                      {offsets(curl,
                               [](const Vec3& p, std::size_t) {
                                 return Vec3{-p[1] * 0.6f, p[0] * 0.6f, -p[2]};
                               }),
                       offsets(curl, [](const Vec3& p, std::size_t) { return outward(p, 0.7); })},
                      "wind_splash.png");
  m.emissive = {0.85f, 0.95f, 1.0f};
  m.source_filter = 0;
  m.address = format::CueAddress::VClamp;
  m.morph.time = running(0.0, 0.5);
  m.morph.keys = {weight_key(0.0, {1, 0, 0}), weight_key(0.25, {1, 0.7, 0.3}), weight_key(0.5, {1, 1, 1})};
  m.alpha_keys = {material_key(0.0, {1.0}), material_key(0.5, {0.0})};
  m.alpha_time = running(0.0, 0.5);
  format::ParentNode lift = animation_node(1, "Lift", running(0.0, 0.5));
  // Only the first key carries the extra vectors that shape the path to the next key. The last key
  // has no stretch after it and gives just its height.
  lift.position_keys = format::ParentPosition{
      2,
      {{0.0, {0, 0, 0}, format::DVec3{0, 0, 20}, format::DVec3{0, 0, 10}, format::DVec3{0, 0, -5}},
       {0.5, {0, 0, 12.5}}}};
  m.parent_controllers.nodes.push_back(lift);
  return cue(0.5f, {m});
}

format::EffectFile wound_burst() {
  // Small on purpose in the base: the outward factor of 2.5 takes the radii from 6 to 21 and from
  // 16 to 56.
  const Geometry ring = band(16, {6, 2}, {16, 0}, 1.0);
  auto m = morph_mesh(
      1, ring,
      {offsets(ring, [](const Vec3& p, std::size_t) { return outward(p, 2.5); }), offsets(ring,
                                                                                          [](const Vec3&, std::size_t) {
                                                                                            return Vec3{0, 0, 12};
                                                                                          })},
      "wound.png");
  m.address = format::CueAddress::Clamp;
  m.morph.time = running(0.0, 0.4);
  // The rise target stops at half weight, so the morph lifts the ring by 6 of its 12 units; the
  // parent node adds the rest of the climb.
  m.morph.keys = {weight_key(0.0, {1, 0, 0}), weight_key(0.4, {1, 1, 0.5})};
  m.colour_keys = {material_key(0.0, {1.0, 0.85, 0.4}), material_key(0.4, {0.9, 0.15, 0.1})};
  m.colour_time = running(0.0, 0.4);
  // The fade and the node run to 0.45 s, past the last morph and colour keys at 0.4 s, and alpha
  // reaches zero before the cue ends at 0.5 s.
  m.alpha_keys = {material_key(0.0, {1.0}), material_key(0.3, {0.8}), material_key(0.45, {0.0})};
  m.alpha_time = running(0.0, 0.45);
  format::ParentNode rise = animation_node(1, "Rise", running(0.0, 0.45));
  rise.position_keys = format::ParentPosition{1, {{0.0, {0, 0, 20}}, {0.45, {0, 0, 45}}}};
  m.parent_controllers.nodes.push_back(rise);
  return cue(0.5f, {m});
}

format::EffectFile bleeding(std::uint32_t count, bool lit) {
  // Both targets scale with z, which is 0 at the top of a ribbon and -28 at its tip, so the drops
  // stay fixed at the top and move most at the tip.
  const Geometry drops = ribbons(count, 8, 16, 9, 28);
  auto m = morph_mesh(1, drops,
                      {offsets(drops,
                               [](const Vec3& p, std::size_t) {
                                 return Vec3{0, 0, p[2] * 2.0f};
                               }),
                       offsets(drops,
                               [](const Vec3& p, std::size_t) {
                                 return Vec3{p[2] * -0.3f, 0, 0};
                               })},
                      "bleed.png");
  m.blend = format::CueBlend::Alpha;
  m.address = format::CueAddress::Clamp;
  m.emissive = {0.55f, 0.03f, 0.03f};
  m.morph.time = running(0.0, 1.2, 0);
  // A weight above 1 stretches past the target. The tip is at -28, reaches -28 - 56 = -84 at 0.6 s
  // with a sway of 8.4 along x, and ends at -28 - 1.6 * 56 = -117.6 with the sway gone.
  m.morph.keys = {weight_key(0.0, {1, 0, 0}), weight_key(0.6, {1, 1, 1}), weight_key(1.2, {1, 1.6, 0})};
  m.alpha_keys = {material_key(0.0, {0.0}), material_key(0.2, {0.95}), material_key(1.0, {0.8}),
                  material_key(1.2, {0.0})};
  m.alpha_time = running(0.0, 1.2);
  // This block replaces the colour mode from morph_mesh and the emissive colour set above, so it
  // must stay after both. The emissive is lowered because the entity light adds its own share.
  if (lit) {
    m.source_vertex_colour_mode = 4;
    m.source_material = format::SourceMaterial{{0.7f, 0.1f, 0.08f}};
    m.entity_light = format::EntityLight{60.0f, 150.0f, {255, 60, 40}};
    m.emissive = {0.3f, 0.0f, 0.0f};
  }
  format::ParentNode drip = animation_node(1, "Drip", running(0.0, 1.2));
  // The ribbons hang down from z = 0, so the node lifts their tops to 90 source units.
  drip.translation = {0, 0, 90};
  m.parent_controllers.nodes.push_back(drip);
  return cue(1.2f, {m});
}

gen_art::Image wind_streak_texture() {
  gen_art::Image img(64, 64, {0, 0, 0, 0});
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Across 64 pixels the sine turns through about 25 radians, close to four full waves, so the
      // left and right edges nearly meet when the texture repeats. The row term starts again every
      // 16 rows and slants the streaks in four bands. The local name hides the band function here.
      const float band = 0.5f + 0.5f * std::sin(static_cast<float>(x) * 0.39f + static_cast<float>(y % 16) * 0.2f);
      // Full strength between the two middle rows, down to 1 / 64 at the first and last row.
      const float fade = 1.0f - std::abs(static_cast<float>(y) - 31.5f) / 32.0f;
      const float a = band * band * fade;
      img.set(x, y, gen_art::rgb(0.8f + 0.2f * band, 0.9f + 0.1f * band, 1.0f, a));
    }
  return img;
}

gen_art::Image wind_splash_texture() {
  gen_art::Image img(64, 64, {0, 0, 0, 0});
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const float dx = static_cast<float>(x) - 31.5f, dy = static_cast<float>(y) - 31.5f;
      const float r = std::sqrt(dx * dx + dy * dy) / 32.0f;
      // The ring is brightest at r = 0.6, about 19 pixels from the centre. Its share of each
      // colour and of alpha makes up exactly what the sky term leaves, so no channel passes 1, and
      // alpha stays at 0.35 or more over the whole image.
      const float ring = std::exp(-(r - 0.6f) * (r - 0.6f) * 30.0f);
      const float sky = 0.55f + 0.45f * static_cast<float>(y) / 63.0f;
      img.set(x, y, gen_art::rgb(0.6f * sky + 0.4f * ring, 0.8f * sky + 0.2f * ring, 1.0f, 0.35f + 0.65f * ring));
    }
  return img;
}

gen_art::Image wound_texture() {
  gen_art::Image img(64, 64, {0, 0, 0, 0});
  // Discs go from the largest to the smallest and the cross comes last, so the hot core is not
  // painted over by the wider, fainter discs.
  img.fill_disc(31.5f, 31.5f, 30.0f, gen_art::rgb(0.9f, 0.35f, 0.1f, 0.35f));
  img.fill_disc(31.5f, 31.5f, 18.0f, gen_art::rgb(1.0f, 0.7f, 0.3f, 0.7f));
  img.fill_disc(31.5f, 31.5f, 8.0f, gen_art::rgb(1.0f, 0.95f, 0.8f, 1.0f));
  img.line(8, 31.5f, 56, 31.5f, 3.0f, gen_art::rgb(1.0f, 0.9f, 0.6f, 0.9f));
  img.line(31.5f, 8, 31.5f, 56, 3.0f, gen_art::rgb(1.0f, 0.9f, 0.6f, 0.9f));
  return img;
}

gen_art::Image bleed_texture() {
  gen_art::Image img(64, 64, {0, 0, 0, 0});
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const float across = 1.0f - std::abs(static_cast<float>(x) - 31.5f) / 32.0f;
      const float down = static_cast<float>(y) / 63.0f;
      // One value drives both the red and the alpha: strongest along the middle column, and
      // growing from 0.6 to 1.0 of its strength from the first row to the last.
      const float drop = across * across * (0.6f + 0.4f * down);
      img.set(x, y, gen_art::rgb(0.5f + 0.3f * drop, 0.02f, 0.03f, drop));
    }
  // The solid bead covers rows 46 to 62, at the stronger end of the streak. It comes after the
  // loop, which sets every pixel.
  img.fill_disc(31.5f, 54.0f, 8.0f, gen_art::rgb(0.75f, 0.05f, 0.05f, 1.0f));
  return img;
}

}  // namespace brindlemar::tools::gen_effects
