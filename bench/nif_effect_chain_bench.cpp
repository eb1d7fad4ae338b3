// The effect plugin's twelve-system post-update chain in a match frame. Budget: a three-team,
// eight-a-side glacier match with statuses on most actors, every pool and team node showing its
// fixture, a few actors channelling, a dozen runes on the ground and a steady trickle of casts,
// hits and refreshed statuses: the whole chain under 0.5 ms of CPU a frame.
// The time is taken from the first to the last system of the chain inside each frame, commands
// between them included, on the clock (the benchmark's time) and in the main thread's CPU time (the
// counters); the rest of the frame (morph cues, transforms, the null renderer) is not counted. Run by hand: build/default/bench/nif_effect_chain_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <time.h>

#include <chrono>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/base/content.hpp"
#include "client/effects/nif_effect/bias_overlays.hpp"
#include "client/effects/nif_effect/cast_overlays.hpp"
#include "client/effects/nif_effect/instance.hpp"
#include "client/effects/nif_effect/playback.hpp"
#include "client/effects/nif_effect/plugin.hpp"
#include "client/effects/nif_effect/status_overlays.hpp"
#include "client/effects/nif_effect/tables.hpp"
#include "client/effects/nif_morph/plugin.hpp"
#include "engine/asset/image_loader.hpp"
#include "engine/asset/server.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"
#include "net/session_messages.hpp"
#include "sim/combat_messages.hpp"
#include "sim/match_run.hpp"
#include "sim/match_setup.hpp"
#include "sim/pools.hpp"
#include "sim/runes.hpp"

namespace {

using namespace brindlemar;
namespace ecs = engine::ecs;
namespace fx = client::nif_effect;
using engine::Vec3;
using engine::scene::Transform;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFrameNs = 16'666'667;
constexpr int kActorsWithStatuses = 20;  // of the 23 actors besides the local player
constexpr int kChannelling = 3;
constexpr int kRunes = 12;

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Resource: when the chain began and how long it took in the latest frame, on the clock and in the
// main thread's CPU time.
struct ChainClock {
  Clock::time_point started;
  double cpu_started = 0;
  double seconds = 0;
  double cpu_seconds = 0;
};
void start_clock(ecs::ResMut<ChainClock> clock) {
  clock->started = Clock::now();
  clock->cpu_started = thread_cpu_seconds();
}
void stop_clock(ecs::ResMut<ChainClock> clock) {
  clock->cpu_seconds = thread_cpu_seconds() - clock->cpu_started;
  clock->seconds = std::chrono::duration<double>(Clock::now() - clock->started).count();
}

// The statuses of the content's spells that the overlay table shows while they last.
std::vector<sim::StatusEffect> shown_statuses(const data::GameContent& content) {
  std::vector<sim::StatusEffect> out;
  for (const data::ClassDef& c : content.classes)
    for (const data::SpellDef& spell : c.spells) {
      if (!spell.effect) continue;
      const bool shown = std::any_of(fx::effect_overlays().begin(), fx::effect_overlays().end(), [&](const auto& row) {
        return !row.on_spell && std::find(row.names.begin(), row.names.end(), spell.id) != row.names.end();
      });
      if (shown && std::find(out.begin(), out.end(), *spell.effect) == out.end()) out.push_back(*spell.effect);
    }
  return out;
}

// The reference spells of the rune plane rows, one per row.
std::vector<std::uint16_t> rune_spells() {
  std::vector<std::uint16_t> out;
  for (const fx::RunePlaneRow& row : fx::rune_planes()) out.push_back(row.runes.front());
  return out;
}

struct Match {
  engine::app::App app;
  std::vector<ecs::Entity> players;
  std::vector<sim::StatusEffect> statuses;
  std::uint64_t frame = 0;

  Match() {
    app.add_plugins(engine::asset::AssetPlugin{BRINDLEMAR_SHIPPED_ASSETS, 1}, engine::asset::ImageLoaderPlugin{},
                    engine::window::WindowPlugin{{}, engine::window::WindowBackend::Headless},
                    engine::scene::TransformPlugin{}, engine::render::RenderPlugin{engine::render::RenderBackend::Null});
    app.init_state(client::AppState::InGame);
    app.add_message<sim::SpellCast>();
    app.add_message<sim::SpellHit>();
    app.add_message<sim::HealingApplied>();
    app.add_message<sim::BuffApplied>();
    app.add_message<sim::RuneTriggered>();
    app.add_message<net::RuneTriggerCue>();
    app.add_plugins(client::NifMorphPlugin{}, client::NifEffectPlugin{});
    app.init_resource<ChainClock>();
    app.add_systems(engine::app::PostUpdate, engine::app::system(start_clock).before(fx::start_status_overlays));
    app.add_systems(engine::app::PostUpdate, engine::app::system(stop_clock)
                                                 .after(fx::follow_attached_morphs)
                                                 .before(client::NifMorphSystems{}));
    auto& w = app.world();
    w.insert_resource(client::load_content(BRINDLEMAR_SHIPPED_CONTENT));
    w.resource<engine::app::Time<engine::app::Virtual>>().max_delta_ns = 10'000'000'000;
    step();  // start-up loads the library
    w.resource<engine::asset::AssetServer>().wait_until_idle(std::chrono::seconds(30));

    std::vector<sim::RosterEntry> roster;
    for (int i = 0; i < 24; ++i) roster.push_back({sim::kTeams[i % 3], sim::kClassKinds[i % 4], 10});
    players = sim::setup_match(w, sim::scripted_setup(sim::MapId::DiderGlacier, sim::SimRng::kDefaultSeed, roster)).players;
    w.insert(players[0], client::LocalPlayer{});
    const Vec3 eye = w.get<Transform>(players[0])->translation;
    w.spawn(client::PlayerCamera{}, Transform::from_translation(eye + Vec3(0, 0.6f, 0)).looking_at(Vec3(0)));

    statuses = shown_statuses(w.resource<client::LoadedContent>().content);
    for (int i = 1; i <= kActorsWithStatuses && !statuses.empty(); ++i) {
      auto held = w.get_mut<sim::StatusEffects>(players[i]);
      held->apply(statuses[static_cast<std::size_t>(i) % statuses.size()], 3600.0f);
      held->apply(statuses[static_cast<std::size_t>(i + 7) % statuses.size()], 3600.0f);
    }
    for (int i = 0; i < kChannelling; ++i) {
      auto channel = w.get_mut<sim::BiasChannel>(players[static_cast<std::size_t>(21 + i)]);
      channel->target = sim::BiasTarget{sim::BiasTarget::Earthnode{static_cast<std::uint8_t>(i)}};
      channel->team = *w.get<sim::Team>(players[static_cast<std::size_t>(21 + i)]);
    }
    const std::vector<std::uint16_t> runes = rune_spells();
    for (int i = 0; i < kRunes; ++i) {
      const ecs::Entity owner = players[static_cast<std::size_t>(i * 2 + 1)];
      sim::PlacedRune rune;
      rune.owner = owner;
      rune.reference_spell = runes[static_cast<std::size_t>(i) % runes.size()];
      const Vec3 at = w.get<Transform>(owner)->translation + Vec3(1.5f, -1.0f, 0.5f * static_cast<float>(i % 3));
      w.spawn(rune, Transform::from_translation(at), *w.get<sim::Team>(owner));
    }
    for (int i = 0; i < 240; ++i) frame_of_play();  // four seconds: every look built, the pool warm
  }

  void step() {
    app.insert_resource(engine::app::TimeUpdateStrategy::manual(kFrameNs));
    app.update();
  }

  // What the rules would have done this frame: statuses count down (a refresh now and then shows
  // anew), some actor casts, some actor is hit, now and then a rune fires; then the frame runs.
  void frame_of_play() {
    auto& w = app.world();
    const float dt = static_cast<float>(kFrameNs) * 1e-9f;
    for (std::size_t i = 1; i < players.size(); ++i)
      if (auto held = w.get_mut<sim::StatusEffects>(players[i]))
        for (sim::ActiveEffect& a : held->active) a.remaining = std::max(a.remaining - dt, 1.0f);
    ++frame;
    const auto actor = [&](std::uint64_t k) { return players[1 + k % (players.size() - 1)]; };
    if (!statuses.empty() && frame % 6 == 0)
      w.get_mut<sim::StatusEffects>(actor(frame / 6))->apply(statuses[frame % statuses.size()], 3600.0f);
    if (frame % 2 == 0) w.write_message(sim::SpellCast{actor(frame * 7), Vec3(0), Vec3(0, 0, -1), 0});
    if (frame % 3 == 0) {
      const ecs::Entity attacker = actor(frame * 5), target = actor(frame * 5 + 4);
      w.write_message(sim::SpellHit{attacker, target, w.get<Transform>(target)->translation, Vec3(1, 0, 0), {}, {},
                                    static_cast<std::uint8_t>(frame % 4)});
    }
    if (frame % 30 == 0) {
      sim::RuneTriggered fired;
      fired.owner = actor(frame);
      fired.target = actor(frame + 3);
      fired.reference_spell = 277;  // an explosion rune, which bursts
      fired.position = w.get<Transform>(fired.target)->translation;
      w.write_message(fired);
    }
    step();
  }

  std::size_t instances() {
    std::size_t n = 0;
    for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<fx::NifEffectInstance>>(app.world())) {
      (void)e;
      ++n;
    }
    return n;
  }
};

void BM_ChainGlacierThreeByEight(benchmark::State& state) {
  Match match;
  std::vector<double> cpu;
  for (auto _ : state) {
    match.frame_of_play();
    const ChainClock& clock = match.app.world().resource<ChainClock>();
    cpu.push_back(clock.cpu_seconds);
    state.SetIterationTime(clock.seconds);
  }
  std::sort(cpu.begin(), cpu.end());
  state.counters["chain_cpu_median_ms"] = cpu[cpu.size() / 2] * 1e3;
  state.counters["chain_cpu_p99_ms"] = cpu[cpu.size() * 99 / 100] * 1e3;
  state.counters["instances"] = static_cast<double>(match.instances());
}
BENCHMARK(BM_ChainGlacierThreeByEight)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
