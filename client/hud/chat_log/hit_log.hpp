#pragma once
// The developer's hit log: with BRINDLEMAR_HIT_LOG=1 every spell hit, and every end of one of the
// local player's spells, goes to the log with names, health before and after, and the place.
#include <unordered_map>

#include "client/base/app_state.hpp"
#include "client/hud/chat_log/lines.hpp"
#include "client/base/content.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client {

// Resource, fixed at start-up.
struct HitLogEnabled {
  bool value = false;
};

// Health of every player at the end of the last run.
struct HitLogSnapshot {
  std::unordered_map<engine::ecs::Entity, float> health;
};

struct PlayerHealthRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::Health&>;
  engine::ecs::Entity entity;
  const sim::Health& health;
};
void log_hits(engine::ecs::Local<HitLogSnapshot> snapshot, engine::ecs::MessageReader<sim::SpellHit> hits,
              engine::ecs::MessageReader<sim::SpellEnded> ends,
              engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<LocalPlayer>> local, PlayerNames names,
              engine::ecs::Query<const sim::ClassKind&> kinds,
              engine::ecs::Query<PlayerHealthRow, engine::ecs::With<sim::Player>> players,
              engine::ecs::Res<LoadedContent> content);

}  // namespace brindlemar::client
