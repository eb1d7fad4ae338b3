/*
 * Plays the authored hit sound of each rune that fires near the listener, and leaves a trail for a
 * review resource when one exists. Triggers come from the server's cues when connected and from
 * the local simulation otherwise, and are brought into one form before filtering. Each sound
 * carries a receipt that is queued at spawn and later reported as started once its sink appears,
 * or as a problem.
 */
#include "client/audio/rune_sounds.hpp"

#include <cmath>

#include <fmt/format.h>

#include "client/base/app_state.hpp"
#include "engine/app/state.hpp"

namespace brindlemar::client::audio {

using namespace engine;

namespace {
constexpr float kRuneVolume = 0.35f;
constexpr float kRuneReach = 20.0f;
bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

// Searches classes and their spells in content order, so the first rune with this reference wins
// if several share it.
const data::SpellDef* rune_spell(const data::GameContent& content, std::uint16_t reference) {
  for (const data::ClassDef& c : content.classes)
    for (const data::SpellDef& s : c.spells)
      if (s.kind == data::SpellKind::Rune && s.reference_spell == reference) return &s;
  return nullptr;
}

void rune_sounds(ecs::MessageReader<sim::RuneTriggered> triggers, ecs::MessageReader<net::RuneTriggerCue> cues,
                 ConnectedLinks links, ListenerQuery cameras, ecs::Res<AudioAssets> assets,
                 ecs::Res<LoadedContent> content, std::optional<ecs::ResMut<RuneAudioReview>> review,
                 ecs::Commands cmd) {
  // Online the server's cue is the one account of a rune firing; the local rules' copy is dropped.
  struct Trigger {
    std::uint16_t reference;
    Vec3 position;
    std::optional<std::uint64_t> cue;
  };
  std::vector<Trigger> fired;
  // The source not in use is drained too, so its messages do not pile up and play if the
  // connection state changes. Only cues carry an id; local triggers have none.
  if (links.count() > 0) {
    triggers.clear();
    for (const net::RuneTriggerCue& c : cues.read()) fired.push_back({c.spell, c.position, c.id});
  } else {
    cues.clear();
    for (const sim::RuneTriggered& t : triggers.read())
      if (t.reference_spell) fired.push_back({*t.reference_spell, t.position, std::nullopt});
  }
  const auto ear = listener(cameras);
  // Checked after the readers were consumed, so triggers without a usable listener are dropped,
  // not postponed.
  if (!ear || !finite(*ear)) return;
  for (const Trigger& t : fired) {
    // The finite test is needed because a NaN distance compares false against the reach and would
    // pass as near.
    if (!finite(t.position) || distance_3d(t.position, *ear) > kRuneReach) continue;
    const data::SpellDef* spell = rune_spell(content->content, t.reference);
    if (!spell || !spell->hit_sound) continue;
    const std::string& name = *spell->hit_sound;
    // Only a clip listed as authored counts; one that merely resolves under this name is treated
    // as missing and reported.
    const auto clip = assets->authored.contains(name) ? assets->get(name) : std::nullopt;
    const auto path = assets->paths.find(name);
    if (!clip || path == assets->paths.end()) {
      if (review)
        (*review)->problems.push_back(
            fmt::format("Rune {} authored clip {} is missing; no generic fallback", t.reference, name));
      continue;
    }
    RuneSoundReceipt receipt{t.reference, name, path->second, {t.position.x, t.position.y, t.position.z},
                             kRuneVolume, t.cue};
    // Copied into the review before the receipt is moved into the spawned entity; swapping the two
    // would queue an emptied receipt.
    if (review) (*review)->queued.push_back(receipt);
    cmd.spawn(RuneSound{std::move(receipt)}, engine::audio::AudioPlayer{*clip}, one_shot(kRuneVolume),
              app::StateScoped<AppState>{AppState::InGame});
  }
}

// The Added filter picks up a sound when its sink is first attached, which may be later than the
// frame that spawned it, so each sink is reported once.
void record_started(ecs::Query<const RuneSound&, const engine::audio::AudioSink&, ecs::Added<engine::audio::AudioSink>>
                        sounds,
                    std::optional<ecs::ResMut<RuneAudioReview>> review) {
  if (!review) return;
  for (auto [sound, sink] : sounds) {
    // A sink that is paused or holds nothing at that moment is recorded as a problem, not as
    // started.
    if (!sink.is_paused() && !sink.empty()) (*review)->started.push_back(sound.receipt);
    else (*review)->problems.push_back(fmt::format("Rune {} audio sink did not start", sound.receipt.reference_spell));
  }
}

}  // namespace brindlemar::client::audio
