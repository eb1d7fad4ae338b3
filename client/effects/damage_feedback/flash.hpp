#pragma once
// The red wash over the whole window when a spell hits the local player: half a second of real
// time, stronger at low health, hidden while paused or once the match has ended. Only `SpellHit`
// messages on the local player start it, offline and online alike.
#include <cstdint>
#include <optional>

#include "client/base/app_state.hpp"
#include "client/flow/pause.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::damage_feedback {

inline constexpr engine::render::Color kFlashColour = engine::render::Color::srgba(0.9f, 0.015f, 0.01f, 0.0f);
inline constexpr std::uint64_t kFadeNs = 500'000'000;

// Whose flash it is: the local player, its team and the arena. A change of any of them starts over.
struct FlashOwner {
  engine::ecs::Entity entity;
  sim::Team team = sim::Team::Red;
  std::optional<sim::MapId> map;
  friend bool operator==(const FlashOwner&, const FlashOwner&) = default;
};

// On the overlay node.
struct DamageFlash {
  std::optional<FlashOwner> owner;          // none without a single local player
  std::optional<std::uint64_t> hit_at_ns;   // real-time reading of the latest hit still fading
  friend bool operator==(const DamageFlash&, const DamageFlash&) = default;
};

// On entering the match: the overlay, hidden and see-through, despawned with the match.
void build_flash(engine::ecs::Commands commands);

struct FlashLocal {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::Team&, const sim::Health&,
                                     const sim::StatusEffects*, engine::ecs::Has<sim::Respawning>>;
  engine::ecs::Entity entity;
  const sim::Team& team;
  const sim::Health& health;
  const sim::StatusEffects* effects;
  bool respawning;
};

struct FlashNode {
  using Fields = engine::ecs::Fields<DamageFlash&, engine::ui::BackgroundColor&, engine::scene::Visibility&>;
  engine::ecs::Mut<DamageFlash> flash;
  engine::ecs::Mut<engine::ui::BackgroundColor> background;
  engine::ecs::Mut<engine::scene::Visibility> visibility;
};

struct FlashGates {
  using Fields = engine::ecs::Fields<std::optional<engine::ecs::Res<sim::MapDef>>,
                                     std::optional<engine::ecs::Res<sim::MatchState>>,
                                     std::optional<engine::ecs::Res<Paused>>>;
  std::optional<engine::ecs::Res<sim::MapDef>> map;
  std::optional<engine::ecs::Res<sim::MatchState>> match;
  std::optional<engine::ecs::Res<Paused>> paused;
};

// Each frame: records hits on the flash's owner, fades on the real clock, writes colour and
// visibility only when they change.
void update_flash(engine::ecs::Res<engine::app::Time<engine::app::Real>> time, FlashGates gates,
                  engine::ecs::Query<FlashLocal, engine::ecs::With<LocalPlayer>> local,
                  engine::ecs::MessageReader<sim::SpellHit> hits, engine::ecs::Query<FlashNode> nodes);

}  // namespace brindlemar::client::damage_feedback
