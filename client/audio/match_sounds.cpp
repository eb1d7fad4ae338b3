/*
 * Compares match state with what was last seen and plays a sound on each change. AudioTracking
 * holds that memory for the local and remote deaths, the node bias and the match end, and is reset
 * when a match begins, so nothing carries over from the previous one. Capture rolls come from
 * messages instead and need no memory. The final system recomputes sink volumes from the death
 * view, leaving out the local scream.
 */
#include "client/audio/match_sounds.hpp"

#include <cmath>

#include "client/avatars/avatars.hpp"

namespace brindlemar::client::audio {

using namespace engine;

namespace {

constexpr float kAmbientVolume = 0.35f;

std::optional<sim::ClassKind> kind_of(const sim::ClassKind* k) {
  return k ? std::optional<sim::ClassKind>(*k) : std::nullopt;
}

// The single local player's row; none with none or several.
std::optional<LocalRow> single_local(LocalRows& locals) { return locals.single(); }

// Works for any message type with actor, success and amount, which lets both kinds of capture roll
// share it. Only the local player's rolls are heard; a success with an amount of 0 is silent.
template <typename Outcome>
void capture_roll_sounds(ecs::MessageReader<Outcome>& outcomes, LocalQuery& locals, const AudioAssets& assets,
                         ecs::Commands& cmd) {
  const auto local = local_player(locals);
  if (!local) {
    outcomes.clear();
    return;
  }
  for (const Outcome& o : outcomes.read()) {
    if (o.actor != *local) continue;
    if (!o.success) play_one_shot(cmd, assets.get("no_cast"), 0.7f);
    else if (o.amount != 0) play_one_shot(cmd, assets.get("prayer"), 0.9f);
  }
}

}  // namespace

std::string_view scream_of(std::optional<sim::ClassKind> kind) {
  // The choice rests on the file name of the class's model, so renaming that model changes the
  // scream. An actor without a class gets the male one.
  if (kind && avatars::model_path(*kind).ends_with("/fem1.glb")) return "female_death1";
  return "male_death1";
}

std::optional<float> remote_scream_volume(float distance) {
  // Negated so that a NaN distance yields none as well.
  if (!(distance < 64.0f)) return std::nullopt;
  // The cap keeps the volume full until about 21 units, past the 16 where the slope takes over
  // (1.5 * 0.75 = 1.125). At 32 units it is 0.75.
  const float v = distance < 16.0f ? 1.0f : std::min(1.0f, 1.5f * (1.0f - distance / 64.0f));
  if (!(v > 0.0f)) return std::nullopt;
  return v;
}

// Phase 1 mutes, phase 2 leaves a faint remainder, and any other phase or no death view plays at
// full volume.
float ducking_factor(std::optional<std::uint8_t> phase) {
  if (!phase) return 1.0f;
  switch (*phase) {
    case 1: return 0.0f;
    case 2: return 0.056f;
    default: return 1.0f;
  }
}

void reset_tracking(ecs::ResMut<AudioTracking> tracking) { *tracking = AudioTracking{}; }

void start_ambient(ecs::Res<AudioAssets> assets, ecs::Commands cmd) {
  if (auto clip = assets->get("ambient_loop"))
    cmd.spawn(AmbientLoop{}, engine::audio::AudioPlayer{*clip}, looping(kAmbientVolume),
              app::StateScoped<AppState>{AppState::InGame});
}

void death_respawn_sounds(LocalRows locals, ecs::Res<AudioAssets> assets, ecs::ResMut<AudioTracking> tracking,
                          ecs::Commands cmd) {
  const auto local = single_local(locals);
  const bool dead = local && local->respawning;
  if (dead) {
    // The scream was already started on the first frame of this death.
    if (tracking->local_dead) return;
    // A missing scream still marks the death, so the respawn is heard.
    if (auto clip = assets->get(scream_of(kind_of(local->class_kind))))
      cmd.spawn(DeathScream{}, engine::audio::AudioPlayer{*clip}, one_shot(1.0f));
    tracking->local_dead = true;
  } else if (tracking->local_dead) {
    play_one_shot(cmd, assets->get("livegiving_success"), 0.8f);
    tracking->local_dead = false;
  }
}

// Detects the step from alive to dead by building this frame's state in scratch and comparing it
// with the previous frame's map. A player first seen already dead has no earlier entry and makes
// no sound.
void remote_death_sounds(RemoteRows remotes, ListenerQuery cameras, ecs::Res<AudioAssets> assets,
                         ecs::ResMut<AudioTracking> tracking, ecs::Local<std::map<Entity, bool>> scratch,
                         ecs::Commands cmd) {
  scratch->clear();
  const auto ear = listener(cameras);
  for (const RemoteRow r : remotes) {
    // State is recorded even without a listener, so a death that happens then is not screamed
    // later when a listener returns.
    const bool dead = r.health.current <= 0.0f;
    (*scratch)[r.entity] = dead;
    if (!dead || !ear) continue;
    auto was = tracking->remote_dead.find(r.entity);
    if (was == tracking->remote_dead.end() || was->second) continue;
    if (auto volume = remote_scream_volume(ground_distance(r.transform.translation, *ear)))
      play_one_shot(cmd, assets->get(scream_of(kind_of(r.class_kind))), *volume);
  }
  // The swap makes this frame's map the next frame's reference and drops players who are gone. The
  // old map lands in scratch and is cleared on the next run.
  std::swap(*scratch, tracking->remote_dead);
}

void bias_outcome_sounds(ecs::MessageReader<sim::BiasOutcome> outcomes, LocalQuery locals,
                         ecs::Res<AudioAssets> assets, ecs::Commands cmd) {
  capture_roll_sounds(outcomes, locals, *assets, cmd);
}

void pool_bias_outcome_sounds(ecs::MessageReader<sim::PoolBiasOutcome> outcomes, LocalQuery locals,
                              ecs::Res<AudioAssets> assets, ecs::Commands cmd) {
  capture_roll_sounds(outcomes, locals, *assets, cmd);
}

void node_destroyed_sounds(ecs::Query<const sim::BiasNode&> nodes, ecs::Res<AudioAssets> assets,
                           ecs::ResMut<AudioTracking> tracking, ecs::Commands cmd) {
  for (const sim::BiasNode& node : nodes) {
    const auto tag = static_cast<std::uint8_t>(node.team);
    // The first sight of a team's node only stores its bias as the starting point. After that a
    // sequence of 2, 0, 0 plays once, on the step to 0.
    auto [it, fresh] = tracking->node_bias.try_emplace(tag, node.bias);
    if (fresh) continue;
    const std::uint8_t before = it->second;
    it->second = node.bias;
    if (node.bias == 0 && before != 0) play_one_shot(cmd, assets->get("shrine_destroyed"), 1.0f);
  }
}

void match_end_sounds(ecs::Res<sim::MatchState> match, LocalRows locals, ecs::Res<AudioAssets> assets,
                      ecs::ResMut<AudioTracking> tracking, ecs::Commands cmd) {
  const auto* ended = match->phase.get_if<sim::MatchPhase::Ended>();
  if (!ended) {
    // Leaving the ended phase rearms the sound; the test avoids writing the resource on every
    // frame of play.
    if (tracking->match_end_played) tracking->match_end_played = false;
    return;
  }
  if (tracking->match_end_played) return;
  // Set before the winner is examined, so a match without a winner also plays just once.
  tracking->match_end_played = true;
  if (!ended->winner) {
    play_one_shot(cmd, assets->get("defeat"), 0.6f);
    return;
  }
  const auto local = single_local(locals);
  // Without a single local player, or one without a team, the result counts as not won and the
  // defeat clip plays.
  const bool won = local && local->team && *local->team == *ended->winner;
  play_one_shot(cmd, assets->get(won ? "victory" : "defeat"), 1.0f);
}

void death_audio(ecs::Query<const engine::audio::AudioSink&, const engine::audio::PlaybackSettings*,
                            ecs::Without<DeathScream>>
                     sinks,
                 std::optional<ecs::Res<DeathView>> view, ecs::Res<engine::audio::GlobalVolume> global) {
  const float factor = ducking_factor(view ? std::optional<std::uint8_t>(static_cast<std::uint8_t>((*view)->stage)) : std::nullopt);
  const float global_gain = global->volume.to_linear();
  for (auto [sink, settings] : sinks) {
    const float own = settings ? settings->volume.to_linear() : 1.0f;
    // Built from the stored settings, not from the sink's current volume, so repeated frames do
    // not compound the ducking and the volume comes back when the factor returns to 1. In phase 2,
    // with a global gain of 0.7 and an own volume of 0.35, the target is 0.056 * 0.7 * 0.35 =
    // 0.01372.
    const float target = factor * global_gain * own;
    // The small tolerance skips sinks already at their target, despite float rounding.
    if (std::fabs(sink.volume().to_linear() - target) > 0.000001f) {
      engine::audio::AudioSink control = sink;  // a copy steers the same sound
      control.set_volume(engine::audio::Volume::linear(target));
    }
  }
}

}  // namespace brindlemar::client::audio
