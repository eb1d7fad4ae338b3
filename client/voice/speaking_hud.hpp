#pragma once
// The in-match column of who is speaking: a row per speaker with a bar in the team's colour and the
// name. Rows are rebuilt only when the list of speakers changes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "client/voice/markers.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/color.hpp"

namespace brindlemar::client::voice {

// One shown speaker: the label and the team tag.
using SpeakerEntry = std::pair<std::string, std::optional<std::uint8_t>>;
using SpeakerList = std::vector<SpeakerEntry>;

// A lobby player as the list reads it.
struct RosterPlayer {
  std::string_view name;
  std::uint64_t id = 0;
  std::optional<std::uint8_t> team;
  bool speaking = false;
};

// The players whose flag is set, in roster order, and the local player at once while transmitting.
SpeakerList speaking_list(std::span<const RosterPlayer> roster, std::uint64_t local_id, bool transmitting);

// The bar colour of a team tag (0 red, 1 blue, 2 yellow; light for none or another tag).
engine::render::Color team_bar_colour(std::optional<std::uint8_t> team);

// What sync_speaking_hud last built.
struct ShownSpeakers {
  SpeakerList list;
  engine::ecs::Entity hud = engine::ecs::Entity::PLACEHOLDER;
};

void spawn_speaking_hud(engine::ecs::Commands cmd);

// Rebuilds the rows of the one speaking list when `list` differs from what it shows.
void show_speakers(SpeakerList list, engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<SpeakingHud>>& huds,
                   ShownSpeakers& shown, engine::ecs::Commands& cmd);

}  // namespace brindlemar::client::voice
