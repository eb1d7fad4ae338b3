#pragma once
// A fired rune's own authored clip, near the listener. Runes never fall back to a generic clip.
// While a link to a server is up the server's trigger cues count, else the local rules' messages.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/audio/clips.hpp"
#include "client/audio/listening.hpp"
#include "client/base/content.hpp"
#include "engine/netcode/link_entity.hpp"
#include "net/session_messages.hpp"
#include "sim/runes.hpp"

namespace brindlemar::client::audio {

struct RuneSoundReceipt {
  std::uint16_t reference_spell = 0;
  std::string clip;
  std::string resolved_path;
  std::array<float, 3> position{};
  float volume = 0.0f;
  std::optional<std::uint64_t> network_event_id;
  bool operator==(const RuneSoundReceipt&) const = default;
};

// On the entity that plays a rune sound.
struct RuneSound {
  RuneSoundReceipt receipt;
};

// Resource of the live rune review: what was queued, what started, what went wrong.
struct RuneAudioReview {
  std::vector<RuneSoundReceipt> queued;
  std::vector<RuneSoundReceipt> started;
  std::vector<std::string> problems;
};

// The first rune spell of the content whose reference spell is `reference`.
const data::SpellDef* rune_spell(const data::GameContent& content, std::uint16_t reference);

using ConnectedLinks = engine::ecs::Query<Entity, engine::ecs::With<engine::netcode::ClientMarker>,
                                          engine::ecs::With<engine::netcode::Connected>>;

void rune_sounds(engine::ecs::MessageReader<sim::RuneTriggered> triggers,
                 engine::ecs::MessageReader<net::RuneTriggerCue> cues, ConnectedLinks links, ListenerQuery cameras,
                 engine::ecs::Res<AudioAssets> assets, engine::ecs::Res<LoadedContent> content,
                 std::optional<engine::ecs::ResMut<RuneAudioReview>> review, engine::ecs::Commands cmd);
void record_started(engine::ecs::Query<const RuneSound&, const engine::audio::AudioSink&,
                                       engine::ecs::Added<engine::audio::AudioSink>>
                        sounds,
                    std::optional<engine::ecs::ResMut<RuneAudioReview>> review);

}  // namespace brindlemar::client::audio
