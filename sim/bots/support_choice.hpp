#pragma once
// Whether a bot heals itself, gives health to a hurt ally or buffs an ally this tick, and with which
// slot and aim.
#include <cstdint>
#include <optional>
#include <span>

#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "sim/components.hpp"
#include "sim/map/tile_grid.hpp"
#include "sim/model/spell.hpp"
#include "sim/status.hpp"
#include "sim/walls.hpp"

namespace brindlemar::sim::bots {

using engine::Vec3;

// One player as the support choice sees it.
struct SupportActor {
  engine::ecs::Entity entity;
  Team team = Team::Red;
  Vec3 position{0.0f};
  Health health;
  const StatusEffects* effects = nullptr;
};

struct SupportChoice {
  Vec3 aim{0.0f};
  std::uint8_t slot = 0;
  friend bool operator==(const SupportChoice&, const SupportChoice&) = default;
};

// Current health over the effective maximum; 1 when that maximum is not above 0.
float health_fraction(const Health& health, const StatusEffects* effects);

// Self-heal below half health, then a transfer to the most hurt ally, then (unless `skip_buffs`) the
// highest-slot ally buff that finds a clear ally without the effect. `actors` must hold the bot.
std::optional<SupportChoice> choose_support(engine::ecs::Entity bot, Team team, Vec3 position, Vec3 forward,
                                            std::span<const EquippedSpell> spells,
                                            std::span<const SupportActor> actors, const TileGrid* grid,
                                            const WallGeometry& walls, bool skip_buffs);

}  // namespace brindlemar::sim::bots
