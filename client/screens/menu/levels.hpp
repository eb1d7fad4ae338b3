#pragma once
// The starting level as the solo and duel screens step it and show it.
#include <cstdint>
#include <string>

#include "client/base/match_choices.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client::menu {

// One down, never below 1 (0 and 1 give 1).
constexpr std::uint8_t level_down(std::uint8_t level) { return level <= 1 ? 1 : static_cast<std::uint8_t>(level - 1); }
// One up, never above 30 (29 and more give 30).
constexpr std::uint8_t level_up(std::uint8_t level) { return level >= 29 ? 30 : static_cast<std::uint8_t>(level + 1); }

// "Level {}" into every text marked `Marker`, written only when it differs.
template <typename Marker>
void sync_level_text(engine::ecs::Res<ChosenLevel> level,
                     engine::ecs::Query<engine::ui::Text&, engine::ecs::With<Marker>> texts) {
  const engine::ui::Text want{"Level " + std::to_string(level->value)};
  for (auto text : texts) text.set_if_neq(want);
}

}  // namespace brindlemar::client::menu
