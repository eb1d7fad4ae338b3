// The in-match HUD and the combat log on a headless app of the engine's defaults: a frame of a
// 3-against-3 match where only the numbers change (health, power, clock), a still frame, and a frame
// that brings the combat log a burst of 100 kill messages. Each figure is a whole app frame, so the
// HUD's share is at most that.
#include <benchmark/benchmark.h>

#include <limits>

#include "client/base/app_state.hpp"
#include "client/hud/chat_log/plugin.hpp"
#include "client/base/content.hpp"
#include "client/hud/plugin.hpp"
#include "client/flow/pause.hpp"
#include "engine/app/app.hpp"
#include "engine/app/log.hpp"
#include "engine/app/state.hpp"
#include "engine/audio/plugin.hpp"
#include "engine/defaults/default_plugins.hpp"
#include "engine/render/plugin.hpp"
#include "engine/window/window.hpp"
#include "sim/combat_messages.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"

using namespace engine;
using namespace brindlemar;
using namespace brindlemar::client;

namespace {

// Constructing a Match assembles the app and runs its first frames, so a benchmark that creates
// one ahead of its loop times only frames of a match already under way. State carries over from
// one iteration to the next.
struct Match {
  std::unique_ptr<app::App> app = std::make_unique<app::App>();
  ecs::Entity local;
  std::vector<ecs::Entity> players;

  Match() {
    auto defaults = app::members(DefaultPlugins{});
    window::Window win;
    win.resolution = window::WindowResolution(1280, 720);
    win.resolution.scale_factor_override = 1.0f;
    defaults.set(window::WindowPlugin{win, window::WindowBackend::Headless});
    defaults.set(render::RenderPlugin{render::RenderBackend::Null});
    defaults.disable<audio::AudioPlugin>();
    defaults.disable<app::LogPlugin>();
    app->add_plugins(std::move(defaults));
    // Each update advances the clock by 16,666,667 ns, about a sixtieth of a second, however long
    // the frame really took, so game time per frame does not depend on the machine's speed.
    app->insert_resource(app::TimeUpdateStrategy::manual(16'666'667));
    app->init_state(AppState::Menu);
    // No simulation plugin is added to this app, so its message types and resources are put in by
    // hand before the HUD plugins are added.
    app->add_message<sim::BiasOutcome>();
    app->add_message<sim::PoolBiasOutcome>();
    app->add_message<sim::CastFailed>();
    app->add_message<sim::SpellHit>();
    app->add_message<sim::SpellEnded>();
    app->add_message<sim::PlayerKilled>();
    app->init_resource<Paused>();
    app->insert_resource(sim::MatchState{});
    app->insert_resource(sim::MapDef{});
    LoadedContent content;
    data::ClassDef wizard{sim::ClassKind::Wizard, "Wizard", 1.0f, {}};
    // Unlock levels run from 1 (i = 0) to 20 (i = 19). The players below are level 5, so spells 0
    // to 4 are at or under their level and the other fifteen are above it.
    for (int i = 0; i < 20; ++i) {
      data::SpellDef s;
      s.name = "Spell " + std::to_string(i);
      s.unlock_level = static_cast<std::uint8_t>(1 + i);
      wizard.spells.push_back(s);
    }
    content.content.classes.push_back(wizard);
    app->insert_resource(std::move(content));
    app->add_plugins(HudPlugin{}, ChatLogPlugin{});
    for (int i = 0; i < 6; ++i) {
      const auto team = i < 3 ? sim::Team::Red : sim::Team::Blue;
      players.push_back(app->world().spawn(sim::Player{}, team, sim::ClassKind::Wizard, sim::Level{5},
                                           sim::Health{100, 100}, sim::Power{100, 150}, sim::Fatigue{100},
                                           sim::Score{}, scene::Transform::from_xyz(float(i), 0, 0)));
    }
    local = players[0];
    app->world().insert(local, LocalPlayer{});
    app->world().spawn(sim::BiasNode{sim::Team::Red, 0, 100}, scene::Transform{});
    app->world().spawn(sim::BiasNode{sim::Team::Blue, 1, 100}, scene::Transform{});
    // InGame is requested only once the content, players and nodes exist. The five updates that
    // follow carry out the change and let start-up work finish outside the timing.
    app->world().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
    for (int i = 0; i < 5; ++i) app->update();
  }
};

void BM_HudFrameNumbersChange(benchmark::State& state) {
  Match m;
  float hp = 100;
  for (auto _ : state) {
    // The value drops by 0.7 a frame and goes back to 100 once it is no longer above 10: 100,
    // 99.3, 98.6 and so on to about 9.7, then 100 again. Each frame therefore shows a number
    // different from the last.
    hp = hp > 10 ? hp - 0.7f : 100;
    m.app->world().get_mut<sim::Health>(m.local)->current = hp;
    m.app->world().get_mut<sim::Power>(m.local)->current = hp;
    m.app->update();
  }
}
BENCHMARK(BM_HudFrameNumbersChange)->Unit(benchmark::kMicrosecond);

void BM_HudFrameStill(benchmark::State& state) {
  Match m;
  // Infinity less a finite elapsed time is still infinity, so a remaining time worked out from
  // this limit stays the same from frame to frame.
  m.app->world().resource_mut<sim::MatchState>()->limit = std::numeric_limits<float>::infinity();
  for (auto _ : state) m.app->update();
}
BENCHMARK(BM_HudFrameStill)->Unit(benchmark::kMicrosecond);

void BM_CombatLogBurstOf100(benchmark::State& state) {
  Match m;
  for (auto _ : state) {
    // The pairs repeat every 15 messages: i = 0 names players 1 and 0, i = 4 names 5 and 1. The
    // local player, index 0, appears only in second place. Writing the messages is timed along
    // with the frame.
    for (int i = 0; i < 100; ++i)
      m.app->world().write_message(sim::PlayerKilled{m.players[1 + i % 5], m.players[i % 3]});
    m.app->update();
  }
}
BENCHMARK(BM_CombatLogBurstOf100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
