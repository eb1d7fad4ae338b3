/*
 * Runs the render warm-up as a small phase machine on top of the Warmup resource. Entering InGame
 * either starts the countdown at once or inserts Warmup and HoldDial and puts up the overlay.
 * While Warmup exists, advance gathers scene and pipeline counts each frame, feeds them to
 * step_phase, moves the loading bar and switches the camera fog. At Done it removes the stage in
 * slices, then queues finish and the countdown. The render side reports through the atomic
 * counters in PipelineCounts, which report_late keeps watching for the rest of the match.
 */
#include "client/screens/ui/layout.hpp"
#include "client/base/client_set.hpp"
#include "client/base/stacking.hpp"
#include "client/match/warmup.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/match/countdown.hpp"
#include "engine/app/one_shot.hpp"
#include "engine/app/state.hpp"
#include "engine/base/log.hpp"
#include "engine/ui/text.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client {

using namespace engine;

namespace warmup {

namespace {

// True for a review flag in Args or a matching environment variable. Only the variable's name is
// looked at, so one that is set to "0" counts as well.
bool review_run(const Args& args, const Env& env) {
  if (args.rune_review || args.rune_trigger_review || args.rune_pip_review || args.rune_motion_review) return true;
  // By name, not by knob: any BRINDLEMAR_ variable that looks like a review's counts, known or not.
  for (std::string_view name : env.names()) {
    if (!name.starts_with(core::kKnobPrefix)) continue;
    const std::string_view rest = name.substr(core::kKnobPrefix.size());
    // The word may stand anywhere after the prefix: a name going on with SCREENSHOT matches
    // through SHOT.
    for (std::string_view word : {"REVIEW", "SHOT", "CAPTURE", "_DIR", "SUPPORT_CHECK"})
      if (rest.find(word) != std::string_view::npos) return true;
  }
  return false;
}

ecs::Entity box(ecs::Commands& commands, ecs::Entity parent, ui::Node node, render::Color color) {
  auto e = commands.spawn(std::move(node), ui::BackgroundColor{color});
  e.set_parent(parent);
  return e.id();
}

// The LoadingOverlay marker is how finish finds the root, and everything else hangs below that
// root. StateScoped also ties it to InGame.
void spawn_overlay(ecs::Commands& commands) {
  ui::Node root = centred_column_layer(28.0f);
  const ecs::Entity overlay =
      commands
          .spawn(LoadingOverlay{}, std::move(root), ui::BackgroundColor{render::Color::srgb_u8(47, 16, 2)},
                 ui::GlobalZIndex{stacking::kLoading}, app::StateScoped<AppState>{AppState::InGame})
          .id();
  commands.spawn(ui::Text("BRINDLEMAR"), ui::TextFont{ui::FontFace::Sans, 72.0f},
                 ui::TextColor{render::Color::srgb(0.847f, 0.635f, 0.29f)}, ui::Node{})
      .set_parent(overlay);

  ui::Node panel;
  panel.width = ui::px(268.8f);
  panel.height = ui::px(120.00001f);
  panel.flex_direction = ui::FlexDirection::Column;
  panel.align_items = ui::AlignItems::Center;
  panel.justify_content = ui::JustifyContent::Center;
  panel.row_gap = ui::px(14.0f);
  const ecs::Entity p = box(commands, overlay, std::move(panel), render::Color::linear_rgba(0, 0, 0, 1));
  commands.spawn(ui::Text("Loading..."), ui::TextFont{ui::FontFace::Sans, 20.0f},
                 ui::TextColor{render::Color::srgb(0.957f, 0.937f, 1.0f)}, ui::Node{})
      .set_parent(p);

  ui::Node bar;
  bar.flex_direction = ui::FlexDirection::Row;
  bar.width = ui::px(98.4f);
  bar.height = ui::px(22.8f);
  bar.padding = ui::UiRect{ui::px(0), ui::px(0), ui::px(3.6f), ui::px(3.6f)};
  const ecs::Entity b = commands.spawn(std::move(bar)).set_parent(p).id();
  const render::Color cap = render::Color::srgb_u8(229, 209, 76);
  auto cap_node = [] {
    ui::Node n;
    n.width = ui::px(3.6f);
    n.height = ui::percent(100.0f);
    return n;
  };
  box(commands, b, cap_node(), cap);
  ui::Node track;
  // The track has no width of its own; it grows into what the two caps leave of the row.
  track.flex_grow = 1.0f;
  const ecs::Entity t = box(commands, b, std::move(track), render::Color::srgb_u8(75, 75, 75));
  ui::Node fill;
  // Starts empty. advance finds this node by LoadBarFill and sets its width as a percentage of the
  // track; the shine is 100% of the fill and so grows with it.
  fill.width = ui::percent(0.0f);
  fill.padding = ui::UiRect{ui::px(0), ui::px(0), ui::px(2.4f), ui::px(2.4f)};
  const ecs::Entity f = box(commands, t, std::move(fill), render::Color::srgb_u8(213, 76, 136));
  commands.entity(f).insert(LoadBarFill{});
  ui::Node shine;
  shine.width = ui::percent(100.0f);
  shine.height = ui::px(3.6f);
  box(commands, f, std::move(shine), render::Color::srgb_u8(246, 149, 192));
  // Spawned after the track because the row lays out its children in order; this one closes the
  // right end.
  box(commands, b, cap_node(), cap);
}

// Counts the entity itself and all its descendants, so the result is at least 1. A node with two
// children, one of which has a child, gives 4.
std::size_t subtree_size(ecs::Query<const ecs::Children&>& children, ecs::Entity e) {
  std::size_t n = 1;
  if (const ecs::Children* kids = children.get(e))
    for (ecs::Entity k : *kids) n += subtree_size(children, k);
  return n;
}

}  // namespace

// The order decides: missing Args win over everything, then an explicit override, and only then
// the review check. A review run can therefore still force the knob on.
bool knob_on(const Args* args, core::Knob knob, const Env& env) {
  if (!args) return true;
  if (const auto say = core::knob_override(knob, env.text(knob))) return *say;
  return !review_run(*args, env);
}

bool knob_on(const Args* args, core::Knob knob, const Env* env) {
  return env ? knob_on(args, knob, *env) : knob_on(args, knob, Env::process());
}

bool step_phase(Warmup& w, const PhaseInputs& in) {
  const Warmup::Phase before = w.phase;
  const float elapsed = in.now - w.started;
  // A run is quiet only if the total stayed the same and nothing is waiting. Any other run
  // restarts the count, so kQuietRuns means quiet runs in a row.
  if (in.total != w.last_total) {
    w.last_total = in.total;
    w.stable_frames = 0;
  } else if (in.waiting != 0) {
    w.stable_frames = 0;
  } else {
    ++w.stable_frames;
  }
  // Clearing the count makes each phase earn its own quiet runs instead of inheriting those of the
  // phase before.
  auto to = [&](Warmup::Phase p) {
    w.phase = p;
    w.stable_frames = 0;
  };
  switch (before) {
    case Warmup::Phase::Assets:
      // Needs the stage as well as settled roots, since the match's own scenes could settle before
      // the stage is built.
      if (in.stage && in.settled == in.roots) to(Warmup::Phase::Plain);
      break;
    case Warmup::Phase::Plain:
      // The count was raised above, so the eighth quiet run is itself the one that changes the
      // phase.
      if (w.stable_frames >= kQuietRuns) to(Warmup::Phase::Fogged);
      break;
    case Warmup::Phase::Fogged:
      if (w.stable_frames >= kQuietRuns) to(Warmup::Phase::Done);
      break;
    case Warmup::Phase::Done:
      break;
  }
  // The limit covers the whole warm-up from begin, not each phase. At 20.1 s in Plain the machine
  // goes straight to Done and skips Fogged. It also overrides a transition made just above, in
  // which case the warning names the newly entered phase.
  if (w.phase != Warmup::Phase::Done && elapsed > kTimeoutSeconds) {
    ENGINE_WARN("pipeline warm-up: timed out in {} after {:.1f} s", phase_name(w.phase), elapsed);
    w.phase = Warmup::Phase::Done;
    w.last_total = in.total;
    w.stable_frames = 0;
  }
  return w.phase != before;
}

float progress(Warmup::Phase phase, std::size_t settled, std::size_t roots) {
  switch (phase) {
    case Warmup::Phase::Assets:
      // Loading fills the first half of the bar: 3 of 4 roots give 150 / 4 = 37.5. The max keeps
      // zero roots from dividing by zero and yields 0.
      return static_cast<float>(settled * 50) / static_cast<float>(std::max<std::size_t>(roots, 1));
    case Warmup::Phase::Plain:
      return 50.0f;
    case Warmup::Phase::Fogged:
      return 75.0f;
    case Warmup::Phase::Done:
      break;
  }
  return 100.0f;
}

// Takes children from the front until the budget is spent, and the one that crosses the limit
// still goes. Sizes 150, 300, 10 with budget 400 leave 250, then 0, so the result is 2. With a
// non-zero budget at least one child goes, so a subtree larger than the budget cannot block the
// clearing.
std::size_t children_to_despawn(std::span<const std::size_t> sizes, std::size_t budget) {
  std::size_t n = 0;
  for (std::size_t size : sizes) {
    if (budget == 0) break;
    ++n;
    budget = size > budget ? 0 : budget - size;
  }
  return n;
}

render::DistanceFog warmup_fog() {
  render::DistanceFog fog;
  fog.color = render::Color::srgba(150.0f / 255.0f, 150.0f / 255.0f, 150.0f / 255.0f, 1.0f);
  fog.directional_light_color = render::Color::linear_rgba(0, 0, 0, 0);
  fog.directional_light_exponent = 8.0f;
  fog.falloff = render::FogFalloff::linear(-10.0f, 20.0f);
  return fog;
}

void begin(ecs::Commands commands, ecs::Res<app::Time<app::Real>> time, std::optional<ecs::Res<Args>> args,
           std::optional<ecs::Res<Env>> env) {
  // With the knob off neither Warmup nor HoldDial is inserted, so the warm-up systems stay idle
  // and the countdown starts directly.
  if (!knob_on(args ? &args->get() : nullptr, core::Knob::PipelineWarmup, env ? &env->get() : nullptr)) {
    commands.queue(app::RunSystemCached{countdown::start_countdown});
    return;
  }
  Warmup w;
  w.started = time->elapsed_secs();
  commands.insert_resource(w);
  commands.insert_resource(HoldDial{});
  spawn_overlay(commands);
}

void advance(ecs::Commands commands, ecs::Res<app::Time<app::Real>> time, ecs::ResMut<Warmup> warmup,
             ecs::Res<PipelineCounts> counts, ecs::Res<asset::AssetServer> server, ecs::Query<RootRow> roots,
             ecs::Query<ecs::Entity, ecs::With<PlayerCamera>> cameras,
             ecs::Query<ui::Node&, ecs::With<LoadBarFill>> bars, ecs::Query<const ecs::Children&> children) {
  Warmup& w = *warmup;
  // After Done the phase machine is no longer called, and stable_frames now counts runs in which
  // nothing was left to remove.
  if (w.phase == Warmup::Phase::Done) {
    std::size_t queued = 0;
    if (w.stage)
      if (const ecs::Children* kids = children.get(*w.stage)) {
        // Sizes only as far as the budget can reach: a child at most per entity of budget.
        std::vector<std::size_t> sizes;
        // Every subtree holds at least one entity, so more than kDespawnBudget children could
        // never be chosen; measuring further ones would be wasted work.
        for (ecs::Entity kid : *kids) {
          if (sizes.size() >= kDespawnBudget) break;
          sizes.push_back(subtree_size(children, kid));
        }
        queued = children_to_despawn(sizes);
        for (std::size_t i = 0; i < queued; ++i) commands.entity((*kids)[i]).try_despawn();
      }
    if (queued > 0) {
      w.stable_frames = 0;
      return;
    }
    // Equality rather than >= queues the hand-over once. finish goes first, so Warmup, the overlay
    // and HoldDial are dealt with before the countdown starts.
    if (++w.stable_frames == kQuietRuns) {
      commands.queue(app::RunSystemCached{finish});
      commands.queue(app::RunSystemCached{countdown::start_countdown});
    }
    return;
  }

  PhaseInputs in;
  in.total = counts->total();
  in.waiting = counts->waiting();
  in.stage = w.stage.has_value();
  in.now = time->elapsed_secs();
  for (auto r : roots) {
    ++in.roots;
    const auto& h = r.root.scene;
    // A root without a strong handle or a known load state has nothing to wait for. A loaded one
    // still waits while it carries WarmScene, which scene_ready removes. A failed load counts as
    // settled, or one broken asset would hold the bar until the time-out.
    bool settled = true;
    if (h.is_strong()) {
      const auto state = server->recursive_dependency_load_state(h);
      if (state) {
        if (state->kind == asset::LoadState::Kind::Loaded) settled = !r.warm;
        else settled = state->kind == asset::LoadState::Kind::Failed;
      }
    }
    if (settled) ++in.settled;
  }
  const bool changed = step_phase(w, in);
  const float pct = progress(w.phase, in.settled, in.roots);
  for (auto bar : bars)
    if (bar.read().width != ui::percent(pct)) bar->width = ui::percent(pct);
  if (!changed) return;
  spdlog::info("pipeline warm-up: {} at {:.2f} s, {} pipelines", phase_name(w.phase), in.now - w.started, in.total);
  // Changing the fog only on the transition lets the pipelines it causes reset the quiet count of
  // the Fogged phase.
  if (w.phase == Warmup::Phase::Fogged)
    for (ecs::Entity cam : cameras) commands.entity(cam).insert(warmup_fog());
  if (w.phase == Warmup::Phase::Done)
    for (ecs::Entity cam : cameras) commands.entity(cam).remove<render::DistanceFog>();
}

// Runs at the normal end and again on leaving InGame. Without Warmup the work is already done or
// never began; with it, the player left midway and the stage, overlay and dial hold must still go.
void finish(ecs::Commands commands, std::optional<ecs::Res<Warmup>> warmup,
            ecs::Query<ecs::Entity, ecs::With<LoadingOverlay>> overlays) {
  if (!warmup) return;
  if (const auto stage = (*warmup)->stage) commands.entity(*stage).try_despawn();
  for (ecs::Entity e : overlays) commands.entity(e).try_despawn();
  commands.remove_resource<Warmup>();
  commands.remove_resource<HoldDial>();
}

// Writes through the shared pointer, so read access to PipelineCounts is enough and copies of it
// see the same counters.
void count_pipelines(ecs::Res<render::PipelineCacheStats> cache, ecs::Res<PipelineCounts> counts) {
  counts->counters->total.store(cache->total(), std::memory_order_relaxed);
  counts->counters->waiting.store(cache->waiting(), std::memory_order_relaxed);
}

// last_seen is updated during the warm-up too, so pipelines made then are not reported afterwards.
// The zero check skips the first reading. Going from 120 to 123 in play logs 3 created.
void report_late(ecs::Res<PipelineCounts> counts, std::optional<ecs::Res<Warmup>> warmup,
                 ecs::Local<std::uint64_t> last_seen) {
  const std::uint64_t current = counts->total();
  if (!warmup && *last_seen != 0 && *last_seen < current)
    spdlog::info("pipeline warm-up: {} render pipelines created mid-match ({} total)", current - *last_seen, current);
  *last_seen = current;
}

}  // namespace warmup

void WarmupPlugin::build(app::App& app) const {
  app.insert_resource(PipelineCounts{});
  app.add_systems(app::OnEnter(AppState::InGame), app::system(warmup::begin).in_set(ClientSet::Match));
  // advance comes last so that it sees the stage spawn_sources stored in Warmup in the same frame.
  app.add_systems(app::Update, app::chain(warmup::spawn_sources, warmup::ghost_avatars, warmup::expose_hidden,
                                          warmup::advance)
                                   .in_set(ClientSet::Match)
                                   .run_if(app::resource_exists<Warmup>())
                                   .run_if(app::in_state(AppState::InGame)));
  // Not tied to Warmup: report_late has to follow the total both during the warm-up and after it.
  app.add_systems(app::Update,
                  app::group(warmup::report_late, countdown::tick_countdown)
                      .in_set(ClientSet::Match)
                      .run_if(app::in_state(AppState::InGame)));
  app.add_systems(app::OnExit(AppState::InGame),
                  app::group(warmup::finish, countdown::end_countdown).in_set(ClientSet::Match));
  app.add_observer(warmup::scene_ready);
  app.configure_sets(app::FixedUpdate, app::sets(sim::SimSet::Ai, sim::SimSet::Input, sim::SimSet::Movement,
                                                 sim::SimSet::Combat, sim::SimSet::Cleanup)
                                           .run_if(countdown::sim_live));
  // Checked once, at build, so the stats resource must be present by then. Otherwise the counters
  // stay at zero and the phases pass on quiet runs alone.
  if (app.world().contains_resource<render::PipelineCacheStats>())
    app.add_systems(render::Render, app::system(warmup::count_pipelines).in_set(render::RenderSystems::Cleanup));
}

}  // namespace brindlemar::client
