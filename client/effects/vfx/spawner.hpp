#pragma once
// The one way the spawning systems make flashes and particles: the spawner parameter, the cache of
// fading flash materials and the per-frame particle admission.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "client/effects/vfx/assets.hpp"
#include "client/effects/vfx/overrides.hpp"
#include "client/effects/vfx/components.hpp"
#include "client/effects/vfx/rng.hpp"
#include "client/effects/vfx/spell_lookup.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/system.hpp"

namespace brindlemar::client::vfx {

inline constexpr std::uint32_t kMaxParticles = 1024;

// Resource: particles that may still be spawned this frame.
struct ParticleAdmission {
  std::uint32_t budget = 0;
};

// Resource: the unlit flash materials made so far, by colour bits, alpha mode and texture. They live
// for the whole run, so fading flashes share them instead of making one per frame.
class FadeMaterials {
 public:
  struct Key {
    std::uint32_t r = 0, g = 0, b = 0, a = 0;
    engine::render::AlphaMode::Kind mode = engine::render::AlphaMode::Kind::Opaque;
    std::uint32_t cutoff = 0;
    engine::asset::AssetIndex texture;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };

  MaterialHandle get(engine::asset::Assets<engine::render::StandardMaterial>& materials, engine::Vec4 colour,
                     engine::render::AlphaMode mode, const std::optional<ImageHandle>& texture);
  std::size_t size() const { return cache_.size(); }

 private:
  std::unordered_map<Key, MaterialHandle, KeyHash> cache_;
};

// What a flash should look like; the caller fills every field.
struct FlashSpec {
  engine::Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  engine::Vec4 colour{0.0f};  // linear; alpha is the peak opacity before the family's rule
  float lifetime = 0;
  float start_size = 0;
  float end_size = 0;
  engine::Vec3 shape{1.0f};
  float light_intensity = 0;  // above 0 asks for a light
  float light_range = 0;
  engine::render::Color light_colour = engine::render::Color::white();
  SpellFamily family = SpellFamily::Energy;
};

// A flash's colour after the family's opacity rule, and its alpha mode.
struct FlashLook {
  engine::Vec4 colour{0.0f};
  engine::render::AlphaMode alpha_mode;
};
FlashLook flash_look(engine::Vec4 colour, SpellFamily family, SupportFidelity fidelity, bool legacy_opacity);

// System parameter. Every system that uses it writes the material store, the fade cache, the random
// state and the admission, so no two of them run at once.
struct VfxSpawner {
  using Fields = engine::ecs::Fields<engine::ecs::Commands, engine::ecs::Res<VfxAssets>,
                                     engine::ecs::ResMut<engine::asset::Assets<engine::render::StandardMaterial>>,
                                     engine::ecs::ResMut<FadeMaterials>, engine::ecs::Res<SpellLookup>,
                                     engine::ecs::ResMut<VfxRng>, engine::ecs::ResMut<ParticleAdmission>,
                                     std::optional<engine::ecs::Res<ArtOverrides>>>;
  engine::ecs::Commands commands;
  engine::ecs::Res<VfxAssets> vfx;
  engine::ecs::ResMut<engine::asset::Assets<engine::render::StandardMaterial>> materials;
  engine::ecs::ResMut<FadeMaterials> fades;
  engine::ecs::Res<SpellLookup> lookup;
  engine::ecs::ResMut<VfxRng> rng;
  engine::ecs::ResMut<ParticleAdmission> admission;
  // Present only when a developer run puts art in place of a slot's.
  std::optional<engine::ecs::Res<ArtOverrides>> art;

  // Queues one flash; the entity is reserved at once. Flashes take no admission.
  engine::ecs::Entity flash(engine::Vec3 position, FlashSpec spec);
  // Queues one particle when the frame's admission allows it; a refused one is dropped silently.
  void particle(engine::Vec3 position, const Particle& spec, bool glint, float twinkle_rate);
  float draw() { return rng->next(); }
};

inline const ArtOverrides* art_overrides(const VfxSpawner& spawner) { return spawner.art ? &spawner.art->get() : nullptr; }

// Per-frame update, before every system that spawns particles.
void reset_particle_admission(engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<Particle>> particles,
                              engine::ecs::ResMut<ParticleAdmission> admission);

}  // namespace brindlemar::client::vfx
