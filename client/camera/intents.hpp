#pragma once
// The local keyboard and mouse as the rules' intents: movement, casting, capture, and the spellbook
// slot chosen for casting.
#include <cstddef>
#include <optional>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/base/content.hpp"
#include "client/base/holds.hpp"
#include "client/flow/pause.hpp"
#include "engine/ecs/system.hpp"
#include "engine/window/input.hpp"
#include "sim/bias.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client {

// Resource: the spellbook slot chosen for casting.
struct SelectedSpell {
  std::size_t value = 0;
};

// On the local player once its first selection was made.
struct SpellSelectionInitialized {};

// Resource: the run chooses the cast slot itself (the spell lab), so no first castable slot is picked
// for it.
struct SpellSlotPreset {};

inline constexpr std::size_t kSpellPageSize = 12;
// The remaining cooldown at which a held button asks again: one tick plus a little.
inline constexpr float kHeldFireCooldown = 0.016766667f;

// Whether the class's spell at `slot` is a retired alias; false when anything needed is missing.
bool is_retired_slot(const LoadedContent* content, const sim::ClassKind* class_kind, std::size_t slot);

// What closes the match to local input this frame.
struct InputGate {
  using Fields = engine::ecs::Fields<std::optional<engine::ecs::Res<Paused>>, std::optional<engine::ecs::Res<Warmup>>,
                                     std::optional<engine::ecs::Res<Countdown>>,
                                     std::optional<engine::ecs::Res<sim::MatchState>>>;
  std::optional<engine::ecs::Res<Paused>> paused;
  std::optional<engine::ecs::Res<Warmup>> warmup;
  std::optional<engine::ecs::Res<Countdown>> countdown;
  std::optional<engine::ecs::Res<sim::MatchState>> match;

  bool blocked() const;
};

struct LocalIntents {
  using Fields = engine::ecs::Fields<sim::MoveIntent&, sim::CastIntent*, sim::BiasIntent*, sim::BiasChannel*,
                                     const sim::SpellBook*, const sim::ClassKind*, const sim::CastCooldown*>;
  engine::ecs::Mut<sim::MoveIntent> move;
  engine::ecs::Mut<sim::CastIntent> cast;
  engine::ecs::Mut<sim::BiasIntent> bias;
  engine::ecs::Mut<sim::BiasChannel> channel;
  const sim::SpellBook* book;
  const sim::ClassKind* class_kind;
  const sim::CastCooldown* cooldown;
};

namespace camera {

void write_intents(engine::ecs::Res<engine::window::ButtonInput<engine::window::KeyCode>> keys,
                   engine::ecs::Res<engine::window::ButtonInput<engine::window::MouseButton>> buttons,
                   engine::ecs::Res<LookState> look, InputGate gate,
                   std::optional<engine::ecs::Res<sim::MapDef>> map,
                   std::optional<engine::ecs::Res<LoadedContent>> content, engine::ecs::ResMut<SelectedSpell> selected,
                   engine::ecs::Local<bool> fire_latch,
                   engine::ecs::Query<LocalIntents, engine::ecs::With<LocalPlayer>> local);

// The first castable slot, once per spawned local player with a non-empty spellbook, unless the run
// chose the slot itself or a slot other than the first is already chosen.
void initialize_spell_selection(
    std::optional<engine::ecs::Res<SpellSlotPreset>> preset, engine::ecs::ResMut<SelectedSpell> selected,
    engine::ecs::Query<engine::ecs::Entity, const sim::SpellBook&, engine::ecs::With<LocalPlayer>,
                       engine::ecs::Without<SpellSelectionInitialized>>
        fresh,
    engine::ecs::Commands commands);

}  // namespace camera

}  // namespace brindlemar::client
