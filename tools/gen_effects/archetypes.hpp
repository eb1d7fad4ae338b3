#pragma once
// The particle, scene and plane effects: one archetype per function, each taking the few choices
// that tell one effect of its family from another. Source units are centimetres (100 to a metre),
// z up, the flight heading along +x.
#include <optional>
#include <string>

#include "client/nif_effect/format/effect_file.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::tools::gen_effects {

namespace format = client::nif_effect::format;
using format::Vec3;

// Colours of the effect families (linear RGB, what the emissive keys hold).
namespace hue {
inline constexpr Vec3 kFireCore{1.0f, 0.82f, 0.4f}, kFire{1.0f, 0.42f, 0.08f}, kEmber{0.55f, 0.08f, 0.02f};
inline constexpr Vec3 kIceCore{0.92f, 0.97f, 1.0f}, kIce{0.62f, 0.86f, 1.0f}, kFrost{0.38f, 0.6f, 0.92f};
inline constexpr Vec3 kLight{1.0f, 0.97f, 0.82f}, kSun{1.0f, 0.78f, 0.32f}, kSunDeep{0.95f, 0.45f, 0.1f};
inline constexpr Vec3 kShockCore{0.9f, 0.96f, 1.0f}, kShock{0.5f, 0.78f, 1.0f}, kShockDeep{0.25f, 0.4f, 0.95f};
inline constexpr Vec3 kVoid{0.55f, 0.18f, 0.9f}, kVoidDeep{0.2f, 0.03f, 0.35f};
inline constexpr Vec3 kWind{0.86f, 0.95f, 1.0f}, kWindDeep{0.5f, 0.66f, 0.82f};
inline constexpr Vec3 kHoly{1.0f, 0.88f, 0.5f}, kWrath{1.0f, 0.58f, 0.2f};
inline constexpr Vec3 kHeal{0.45f, 1.0f, 0.55f}, kBless{1.0f, 0.9f, 0.5f}, kMind{0.82f, 0.38f, 1.0f};
inline constexpr Vec3 kShadow{0.22f, 0.08f, 0.32f}, kBlind{0.16f, 0.16f, 0.2f}, kCramp{0.85f, 0.9f, 0.25f};
inline constexpr Vec3 kBlood{0.6f, 0.04f, 0.04f}, kHaste{0.55f, 1.0f, 0.95f}, kAir{0.7f, 0.85f, 1.0f};
inline constexpr Vec3 kWhite{1.0f, 1.0f, 1.0f}, kRuneNeutral{0.78f, 0.62f, 1.0f};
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
// The arcane ward: a shimmering shell in its own colours.
format::EffectFile arcane_shield();

// The cast flash, white so that the library's class tints colour it.
format::EffectFile cast_flash();

// Node, nexus and bias effects, white so that the fixture tints colour them.
enum class Fixture : std::uint8_t { Node, Nexus, Bias };
format::EffectFile fixture(Fixture kind);

// A rune plane in its team's colour (none: the neutral colour): a pulsing ring and a glyph of
// `points` points on a board.
format::EffectFile rune_plane(std::uint32_t points, std::optional<sim::Team> team);

}  // namespace brindlemar::tools::gen_effects
