// Game audio costs: the in-match sound systems with a busy frame of combat messages, resolving the
// clip table at start, and the mixer with a full match's worth of live sounds.
#include <benchmark/benchmark.h>

#include <fstream>

#include "client/base/app_state.hpp"
#include "client/audio/combat_sounds.hpp"
#include "client/audio/match_sounds.hpp"
#include "client/audio/plugin.hpp"
#include "client/audio/rune_sounds.hpp"
#include "client/base/content.hpp"
#include "client/base/dev_assets.hpp"
#include "engine/app/log.hpp"
#include "engine/app/schedule.hpp"
#include "engine/audio/mixer.hpp"
#include "engine/audio/plugin.hpp"
#include "engine/defaults/default_plugins.hpp"
#include "engine/render/plugin.hpp"
#include "engine/window/window.hpp"
#include "sim/sim_plugin.hpp"

using namespace brindlemar;
using namespace brindlemar::client;
using engine::Vec3;

namespace {

// Measures three stages of game audio against the shipped assets: the sound systems fed with
// combat messages, the resolution of the clip table, and the mixing of one output block. The first
// two build a whole app with a headless window and null render and audio output, so no device is
// involved. The mixer benchmark needs no app and drives the engine's mixer directly. Set-up and
// clean-up between passes happen with the timer paused or before the loop.
const std::filesystem::path kSource = BRINDLEMAR_SOURCE_DIR;

std::unique_ptr<engine::app::App> shipped_audio_app() {
  auto app = std::make_unique<engine::app::App>();
  engine::asset::register_asset_source(*app, "dev", kSource / "dev-assets");
  auto defaults = engine::app::members(engine::DefaultPlugins{});
  defaults.set(engine::window::WindowPlugin{engine::window::Window{}, engine::window::WindowBackend::Headless});
  defaults.set(engine::asset::AssetPlugin{kSource / "assets"});
  defaults.set(engine::render::RenderPlugin{engine::render::RenderBackend::Null});
  defaults.set(engine::audio::AudioPlugin{engine::audio::AudioPlugin::Output::Null});
  defaults.disable<engine::app::LogPlugin>();
  app->add_plugins(std::move(defaults));
  app->add_plugins(sim::SimPlugin{});
  app->init_state(AppState::InGame);
  // The content and dev assets are in the world before the audio plugin is added, since its
  // start-up resolves clips from them.
  app->insert_resource(DevAssets{kSource / "dev-assets"});
  app->insert_resource(load_content(kSource / "assets/data/content.ron"));
  app->add_plugins(AudioPlugin{});
  return app;
}

// The in-match audio systems of one frame (with the ducking pass), given 50 combat messages: casts,
// hits, bounces and ends around a listener, among 30 remote players.
void BM_InMatchAudioSystems(benchmark::State& state) {
  auto app = shipped_audio_app();
  auto& w = app->world();
  // Waiting here keeps the loading of clips from running on into the timed passes.
  w.resource<engine::asset::AssetServer>().wait_until_idle(std::chrono::seconds(30));
  app->update();
  w.spawn(PlayerCamera{}, engine::scene::GlobalTransform{});
  const auto local = w.spawn(LocalPlayer{}, sim::Player{}, sim::ClassKind::Wizard, sim::Team::Red,
                             sim::Health{100, 100}, engine::scene::Transform{});
  std::vector<engine::ecs::Entity> remotes;
  // Remote i stands at x = i, z = i % 7 with class i % 4: number 9 is at (9, 0, 2) with class 1.
  for (int i = 0; i < 30; ++i)
    remotes.push_back(w.spawn(sim::Player{}, static_cast<sim::ClassKind>(i % 4), sim::Team::Blue,
                              sim::Health{100, 100}, engine::scene::Transform::from_xyz(float(i), 0, float(i % 7))));
  // A schedule of its own times just these systems, where app->update() would run everything else
  // in the app too.
  engine::app::Schedule frame(engine::app::schedule_label<struct AudioFrame>());
  using namespace client::audio;
  frame.add(engine::app::group(cast_sounds, cast_failed_sounds, impact_sounds, world_impact_sounds,
                               death_respawn_sounds, remote_death_sounds, bias_outcome_sounds, pool_bias_outcome_sounds,
                               node_destroyed_sounds, match_end_sounds, rune_sounds, record_started, death_audio));
  frame.initialize(w);
  std::size_t sounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Entities are gathered first and despawned afterwards, because despawning during the query
    // would change the storage being walked. Without this clearing, sounds would pile up from pass
    // to pass and each frame would cost more than the last.
    std::vector<engine::ecs::Entity> spawned;
    for (engine::ecs::Entity e : engine::ecs::query<engine::ecs::Entity, engine::ecs::With<engine::audio::AudioPlayer>>(w))
      spawned.push_back(e);
    // Counts the players left by the previous pass, before they are removed.
    sounds += spawned.size();
    for (engine::ecs::Entity e : spawned) w.despawn(e);
    // Called by hand because the loop runs the bare schedule and not the app's own update.
    w.update_messages();
    // The 50 messages split into 13 casts, 13 hits, 12 bounces and 12 ends. For i = 31 the sender
    // is remote 1, the position is (6, 0, 4) and the message is an end.
    for (int i = 0; i < 50; ++i) {
      const auto who = remotes[static_cast<std::size_t>(i) % remotes.size()];
      const Vec3 at(float(i % 25), 0.0f, float(i % 9));
      switch (i % 4) {
        case 0: w.write_message(sim::SpellCast{who, at, Vec3(0, 0, 1), 0}); break;
        case 1: w.write_message(sim::SpellHit{who, local, at, Vec3(0, 0, 1), std::nullopt, std::nullopt, 0}); break;
        case 2: w.write_message(sim::SpellBounce{who, at, Vec3(0.6f, 0.8f, 0.0f), 1}); break;
        default: w.write_message(sim::SpellEnded{.owner = who, .position = at, .spell = 0}); break;
      }
    }
    state.ResumeTiming();
    frame.run(w);
  }
  state.counters["sounds_per_frame"] = static_cast<double>(sounds) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_InMatchAudioSystems)->Unit(benchmark::kMicrosecond);

// The plugin's start-up resolution of the shipped table against the shipped tree.
void BM_ResolveClips(benchmark::State& state) {
  const auto content = load_content(kSource / "assets/data/content.ron");
  const DevAssets dev{kSource / "dev-assets"};
  for (auto _ : state) {
    state.PauseTiming();
    // A new app per pass gives each resolution an asset server that no earlier pass has used.
    auto app = shipped_audio_app();
    state.ResumeTiming();
    auto resolved = client::audio::resolve_clips(client::audio::clip_table(content.content), dev,
                                                 app->world().resource<engine::asset::AssetServer>());
    benchmark::DoNotOptimize(resolved);
    state.PauseTiming();
    // The app is torn down while the timer is paused, so its destruction is not counted.
    app.reset();
    state.ResumeTiming();
  }
}
// The count is fixed because the library would otherwise choose it from the measured time, which
// leaves out the costly app built in every pass.
BENCHMARK(BM_ResolveClips)->Unit(benchmark::kMillisecond)->Iterations(20);

// One 10 ms block at 48 kHz with 32 live sounds of the shipped clips (resampled from 22.05 kHz).
void BM_MixerBlock32(benchmark::State& state) {
  engine::audio::Mixer m({48000, 2, 256});
  std::ifstream in(kSource / "dev-assets/audio/ambient_loop.wav", std::ios::binary);
  // The extra parentheses stop this line from being parsed as a function declaration.
  engine::audio::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const engine::audio::AudioSource source(std::move(bytes));
  std::vector<engine::audio::AudioSink> sinks;
  // Looping keeps all 32 sounds live however many blocks are rendered; a clip played once would
  // run out and make later blocks cheaper.
  for (int i = 0; i < 32; ++i) sinks.push_back(*m.play(source, {.mode = engine::audio::PlaybackMode::Loop}));
  // 10 ms at 48,000 Hz is 480 frames, and two channels make 960 floats.
  std::vector<float> block(480 * 2);
  for (auto _ : state) {
    m.render(block);
    m.update();
    benchmark::DoNotOptimize(block.data());
  }
}
BENCHMARK(BM_MixerBlock32)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
