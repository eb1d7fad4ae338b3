#pragma once
// Particle systems: the emitter, forces, colliders, respawn and spin, what each particle draws and
// how the system is coloured and placed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/effects/nif_effect/format/billboards.hpp"
#include "client/effects/nif_effect/format/keys.hpp"
#include "client/effects/nif_effect/format/materials.hpp"
#include "client/effects/nif_effect/format/paths.hpp"
#include "client/effects/nif_effect/format/scenes.hpp"
#include "client/effects/nif_effect/format/values.hpp"

namespace brindlemar::client::nif_effect::format {

// Emitter and particle parameters. Times are seconds of the system's local time, angles radians.
struct Params {
  float size = 0;       // edge length of a particle's quad before grow and fade
  float speed = 0;      // initial speed
  float speed_var = 0;  // variation of the initial speed
  float life = 0;       // particle lifetime
  float rate = 0;       // particles per second when use_total is false
  float width = 0;      // emission rectangle along x
  float length = 0;     // emission rectangle along y
  float phi = 0;        // emission angle from z (dir_mode 3)
  float spread_phi = 0;
  float theta = 0;      // emission angle about z from y towards x (dir_mode 3)
  float spread_theta = 0;
  float preroll = 0;    // time simulated ahead when the system starts; <= 0 none
  float emit_stop = 0;  // local time after which nothing is emitted; -1 never stops
  float grow = 0;       // first-generation particles grow from size 0 over this time
  float fade = 0;       // last-generation particles shrink to 0 over this time before death
  float spin_axis_fixed = 0;  // non-zero: spin about the SpinDef axis; 0: a random axis each
  std::int32_t dir_mode = 3;  // 3: direction from the angles; else along emit_axis (1: random spin)
  Vec3 emit_axis{};           // normalised; the zero vector emits without velocity
  friend bool operator==(const Params&, const Params&) = default;
};

// What each particle draws: "particles" (a quad of the system's batch), "instances" (an instance
// quad), "nothing", "meshes" (the clone meshes).
enum class Draws : std::uint8_t { Particles, Instances, Nothing, Meshes };
// The form diagnostics print: "Particles", "Instances", "Nothing", "Meshes".
std::string_view display_name(Draws draws);

// A force field: type 1 pulls towards position, any other type is planar against direction. The
// velocity changes by 0.16 * force * dt * e^(-decay * distance).
struct GravityDef {
  std::uint32_t type_ = 0;  // the key "type"
  float decay = 0;
  float force = 0;
  Vec3 position{};   // centre of a point force
  Vec3 direction{};  // axis of a planar force, used unchanged
  friend bool operator==(const GravityDef&, const GravityDef&) = default;
};

// A timed push acting during [start, start + duration] of local time.
struct BombDef {
  float decay = 0;     // range (decay_type other than 0) and falloff length
  float duration = 0;
  float delta_v = 0;   // velocity change per second at full strength
  float start = 0;
  std::uint32_t decay_type = 0;  // 0 none, 1 linear, 2 exponential
  std::uint32_t symmetry = 0;    // 0 spherical, 2 planar, anything else cylindrical
  Vec3 position{};
  Vec3 direction{};  // axis (cylindrical) or plane normal (planar)
  friend bool operator==(const BombDef&, const BombDef&) = default;
};

// A sphere that particles bounce off.
struct ColliderDef {
  Vec3 centre{};
  float radius = 0;
  float bounce = 0;  // factor on the reflected velocity
  friend bool operator==(const ColliderDef&, const ColliderDef&) = default;
};

// The look of the instance quads of one later generation.
struct InstanceDef {
  std::string texture;
  float half_size = 0;
  std::optional<Blend> blend;  // none: the system's blend, additive when it has none
  friend bool operator==(const InstanceDef&, const InstanceDef&) = default;
};

// A particle ending its life continues as the next generation while its generation is below
// `generations`; generation g >= 1 of "instances" draws queue[min(g - 1, size - 1)].
struct SpawnOnDeath {
  std::uint32_t generations = 0;
  std::vector<InstanceDef> queue;
  friend bool operator==(const SpawnOnDeath&, const SpawnOnDeath&) = default;
};

// Spin of each particle: period time * (1 + var * r), r uniform in 0..1; below 0.0001 no spin.
struct SpinDef {
  float time = 0;
  float var = 0;
  Vec3 axis{};  // when spin_axis_fixed is non-zero
  friend bool operator==(const SpinDef&, const SpinDef&) = default;
};

// One pair of colour_over_life, written [fraction, [r, g, b]].
struct LifeColour {
  float fraction = 0;  // of the particle's life
  Vec3 colour{};
  friend bool operator==(const LifeColour&, const LifeColour&) = default;
};

// A system's own texture: absent takes the effect file's texture, null means none, a string names
// an image file beside the effect file.
struct SystemTexture {
  enum class Source : std::uint8_t { Inherit, None, Named };
  Source source = Source::Inherit;
  std::string name;  // when Named
  friend bool operator==(const SystemTexture&, const SystemTexture&) = default;
};

// One particle system. Placement: by its billboard, else its path, else its node, else
// system_to_effect.
struct SystemDef {
  std::optional<std::uint64_t> nif_block;  // source scene block, carried into diagnostics
  std::uint64_t max_particles = 0;
  bool world_space = false;  // particles keep world positions when the system moves
  bool use_total = false;    // emit max_particles / life per second instead of rate
  Params params;
  Mat4 system_to_effect{};
  std::vector<ColliderDef> colliders;
  std::vector<GravityDef> gravity;
  std::vector<BombDef> bomb;
  Vec3 emissive{};  // colour when colour_keys is empty
  float alpha = 0;  // opacity when alpha_keys is empty
  std::vector<Key> colour_keys;  // r, g, b over local time
  std::vector<Key> alpha_keys;   // opacity over local time (first component)
  SystemTexture texture;
  Draws draws = Draws::Particles;
  std::optional<float> half_size;  // instance quad of generation 0; needed by "instances"
  std::optional<SpawnOnDeath> spawn_on_death;
  std::optional<Blend> blend;   // none: additive
  std::optional<TimeDef> time;  // effect time to local time; none: the effect time
  std::vector<CloneSourceDef> clones;  // needed by "meshes"
  std::optional<SpinDef> spin;
  std::optional<BillboardDef> billboard;
  std::optional<SourceSampler> sampler;  // of the particles' texture
  std::vector<LifeColour> colour_over_life;  // per-particle tint; white when empty
  std::optional<PathDef> path;
  std::optional<MovingNodeDef> node;
  std::optional<LitDef> lit;
  friend bool operator==(const SystemDef&, const SystemDef&) = default;
};

}  // namespace brindlemar::client::nif_effect::format
