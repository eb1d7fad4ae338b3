/*
 * Wires game audio into the app: it registers the loader, resolves the clip table once into a
 * resource, adds the shared resources and messages, and schedules the sound systems. Interface
 * sounds and ducking run in every state, while combat, match and rune sounds run only in game.
 */
#include "client/audio/plugin.hpp"

#include <spdlog/spdlog.h>

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/audio/combat_sounds.hpp"
#include "client/audio/interface_sounds.hpp"
#include "client/audio/match_sounds.hpp"
#include "client/audio/rune_sounds.hpp"
#include "client/audio/audio_loader/validated_loader.hpp"
#include "engine/app/state.hpp"
#include "engine/audio/plugin.hpp"

namespace brindlemar::client {

using namespace engine;
using namespace client::audio;

void AudioPlugin::build(app::App& app) const {
  // The engine's audio plugin brings the source asset type and the playback systems.
  asset::register_asset_loader(app, audio_loader::ValidatedAudioLoader{});
  app.add_systems(app::Update, app::system(audio_loader::despawn_failed_players).in_set(ClientSet::Audio));

  // These are read once, at build time. Content inserted after this point does not reach the clip
  // table, which is then built from empty content; only the asset server is required.
  const auto* dev = app.world().resource_ptr<DevAssets>();
  const auto* content = app.world().resource_ptr<LoadedContent>();
  const auto* server = app.world().resource_ptr<asset::AssetServer>();
  if (!server) fatal_invariant("the asset server must exist before game audio is built");
  Resolution resolved = resolve_clips(clip_table(content ? content->content : data::GameContent{}),
                                      dev ? *dev : DevAssets{}, *server);
  spdlog::info("{}", resolved.summary);
  app.insert_resource(std::move(resolved.assets));

  // This master gain is also a factor in death_audio, which folds it into each sink's target.
  app.insert_resource(engine::audio::GlobalVolume{engine::audio::Volume::linear(0.7f)});
  app.insert_resource(AudioTracking{});
  app.add_message<window::CursorMoved>();
  app.add_message<LobbyCue>();
  app.add_message<net::RuneTriggerCue>();

  const auto in_game = app::in_state(AppState::InGame);
  // Tracking is cleared on each entry to the game, so deaths and a match end remembered from
  // before cannot affect the new match.
  app.add_systems(app::OnEnter(AppState::InGame), app::group(reset_tracking, start_ambient).in_set(ClientSet::Audio));
  app.add_systems(app::Update, app::group(ui_button_sounds, lobby_music, lobby_cue_sounds).in_set(ClientSet::Audio));
  app.add_systems(app::Update,
                  app::group(cast_sounds, cast_failed_sounds, impact_sounds, world_impact_sounds,
                             death_respawn_sounds, remote_death_sounds, bias_outcome_sounds,
                             pool_bias_outcome_sounds, node_destroyed_sounds, match_end_sounds)
                      .in_set(ClientSet::Audio)
                      .run_if(in_game));
  // Scheduled in the Last stage so that ducking follows the Update systems of the same frame.
  app.add_systems(app::Last, app::system(death_audio).in_set(ClientSet::Audio));
  // Chained because record_started reports on sounds that rune_sounds spawns, so the two need a
  // fixed order.
  app.add_systems(app::Update, app::chain(rune_sounds, record_started).in_set(ClientSet::Audio).run_if(in_game));
}

}  // namespace brindlemar::client
