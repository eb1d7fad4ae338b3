#pragma once
// The particle, scene and plane effects: one archetype per function, each taking the few choices
// that tell one effect of its family from another. Source units are centimetres (100 to a metre),
// z up, the flight heading along +x.
#include <optional>
#include <string>

#include "client/effects/nif_effect/format/effect_file.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::tools::gen_effects {

namespace format = client::nif_effect::format;
using format::Vec3;

// Colours of the effect families, written as the eye sees them (sRGB) and kept in the files as the
// linear RGB that effect colours are.
Vec3 srgb(float r, float g, float b);
namespace hue {
inline const Vec3 kFireCore = srgb(1.0f, 0.86f, 0.5f), kFire = srgb(1.0f, 0.5f, 0.1f), kEmber = srgb(0.6f, 0.14f, 0.04f);
inline const Vec3 kIceCore = srgb(0.92f, 0.97f, 1.0f), kIce = srgb(0.7f, 0.88f, 1.0f), kFrost = srgb(0.45f, 0.65f, 0.95f);
inline const Vec3 kLight = srgb(1.0f, 0.97f, 0.85f), kSun = srgb(1.0f, 0.82f, 0.4f), kSunDeep = srgb(0.95f, 0.5f, 0.12f);
inline const Vec3 kShockCore = srgb(0.9f, 0.96f, 1.0f), kShock = srgb(0.5f, 0.78f, 1.0f), kShockDeep = srgb(0.3f, 0.4f, 0.95f);
inline const Vec3 kVoid = srgb(0.6f, 0.25f, 0.9f), kVoidDeep = srgb(0.25f, 0.05f, 0.4f);
inline const Vec3 kWind = srgb(0.88f, 0.95f, 1.0f), kWindDeep = srgb(0.6f, 0.72f, 0.85f);
inline const Vec3 kHoly = srgb(1.0f, 0.88f, 0.5f), kWrath = srgb(1.0f, 0.6f, 0.2f);
inline const Vec3 kHeal = srgb(0.45f, 1.0f, 0.5f), kBless = srgb(1.0f, 0.88f, 0.45f), kMind = srgb(0.8f, 0.4f, 1.0f);
inline const Vec3 kShadow = srgb(0.25f, 0.1f, 0.35f), kBlind = srgb(0.15f, 0.15f, 0.2f), kCramp = srgb(0.85f, 0.9f, 0.25f);
inline const Vec3 kBlood = srgb(0.6f, 0.05f, 0.05f), kHaste = srgb(0.55f, 1.0f, 0.95f), kAir = srgb(0.7f, 0.85f, 1.0f);
inline const Vec3 kTransfer = srgb(1.0f, 0.35f, 0.8f), kReceive = srgb(0.5f, 0.5f, 1.0f), kLeap = srgb(0.75f, 1.0f, 0.4f);
inline const Vec3 kPain = srgb(1.0f, 0.35f, 0.75f);
inline const Vec3 kWhite{1.0f, 1.0f, 1.0f};
inline const Vec3 kRuneNeutral = srgb(0.8f, 0.68f, 1.0f);
// Team colours as the effects show them: the teams' hues at full strength.
Vec3 team(std::optional<sim::Team> team);
}  // namespace hue

// A projectile's flight: a bright head that loops and a trail left in the world.
struct Flight {
  Vec3 core;
  Vec3 trail;
  Vec3 trail_end;
  float size = 30;  // head particle edge
  std::string head = "glow.png";
  float trail_life = 0.5f;
  bool sparks = false;   // flung off and falling
  bool blades = false;   // instance quads that split into sparks
  bool sampled = false;  // the head's sprite decoded with a source sampler
  format::Blend trail_blend = format::Blend::Additive;
};
format::EffectFile flight(const Flight& f);

// A one-shot burst of particles from hot to cool, with an optional growing ring, flash and smoke.
struct Burst {
  Vec3 hot;
  Vec3 cool;
  std::uint64_t count = 40;
  float speed = 150;
  float size = 25;
  float life = 0.6f;
  std::string sprite = "glow.png";
  bool ring = false;
  bool flash = false;
  bool smoke = false;
};
format::EffectFile burst(const Burst& b);

// A held overlay on a body: motes from a circle at `height`, rising or sinking.
struct Aura {
  Vec3 colour;
  std::string sprite = "glow.png";
  float radius = 30;
  float height = 0;
  float rise = 40;  // upward speed; negative sinks
  float rate = 30;
  float size = 14;
  float life = 1.0f;
  format::Blend blend = format::Blend::Additive;
  bool ring = false;  // a pulsing ring around the circle
};
format::EffectFile aura(const Aura& a);

// An elemental shield; its systems take the file's texture, so "#texture" paths recolour them.
// `held` is the lasting status look, otherwise the flash when it is raised.
format::EffectFile element_shield(bool held);
// The arcane ward: a shimmering shell in its own colours, two sparks circling its ring on a node tree.
format::EffectFile arcane_shield();

// The cast flash, white so that the library's class tints colour it.
format::EffectFile cast_flash();

// Node, nexus and bias effects, white so that the fixture tints colour them.
enum class Fixture : std::uint8_t { Node, Nexus, Bias };
format::EffectFile fixture(Fixture kind);

// A rune plane in its team's colour (none: the neutral colour): a pulsing ring and a glyph of
// `points` points on boards.
format::EffectFile rune_plane(std::uint32_t points, std::optional<sim::Team> team);
// The glyph sprite of a rune plane of `points` points, below effects/.
std::string rune_glyph_texture(std::uint32_t points);

}  // namespace brindlemar::tools::gen_effects
