#include "client/app/assembly.hpp"

#include <unistd.h>

#include <chrono>

#include "client/base/app_state.hpp"
#include "client/dev/harness/arcane_team_review.hpp"
#include "client/audio/plugin.hpp"
#include "client/app/btt_guard.hpp"
#include "client/hud/chat_log/plugin.hpp"
#include "client/camera/camera.hpp"
#include "client/app/connect_request.hpp"
#include "client/base/content.hpp"
#include "client/dev/harness/controls_menu_review/review.hpp"
#include "client/effects/damage_feedback/plugin.hpp"
#include "client/effects/damage_feedback/review.hpp"
#include "client/diagnostics/plugin.hpp"
#include "client/base/dev_assets.hpp"
#include "client/dev/harness/controls_menu_review/duel_menu_review.hpp"
#include "client/match/duel_offline.hpp"
#include "client/dev/harness/fidelity_review/driver.hpp"
#include "client/dev/harness/ghost_review.hpp"
#include "client/hud/healer_sight/plugin.hpp"
#include "client/hud/plugin.hpp"
#include "client/flow/inactivity.hpp"
#include "client/flow/intro.hpp"
#include "client/base/match_choices.hpp"
#include "client/avatars/avatars.hpp"
#include "client/match/map_mips.hpp"
#include "client/match/match_setup.hpp"
#include "client/screens/lobby_ui/plugin.hpp"
#include "client/dev/harness/lobby_review/review.hpp"
#include "client/screens/menu/plugin.hpp"
#include "client/effects/nif_effect/plugin.hpp"
#include "client/effects/nif_morph/plugin.hpp"
#include "client/dev/effects/nif_morph_review/configure.hpp"
#include "client/dev/effects/nif_particle_review/configure.hpp"
#include "client/dev/effects/spell_motion_review/plugin.hpp"
#include "client/dev/harness/overhead_review.hpp"
#include "client/net/net_plugin.hpp"
#include "client/app/online_server.hpp"
#include "client/telemetry/path_record/plugin.hpp"
#include "client/flow/pause.hpp"
#include "client/app/pending.hpp"
#include "client/hud/rune_feedback/plugin.hpp"
#include "client/dev/runes/rune_motion_review/configure.hpp"
#include "client/dev/runes/rune_pips/plugin.hpp"
#include "client/dev/runes/rune_review/configure.hpp"
#include "client/dev/runes/rune_trigger_visuals/plugin.hpp"
#include "client/dev/runes/rune_visuals/plugin.hpp"
#include "client/camera/smoothing.hpp"
#include "client/match/solo.hpp"
#include "client/app/start_choices.hpp"
#include "client/app/start_mode.hpp"
#include "client/dev/harness/support_check/check.hpp"
#include "client/dev/terrain/t_floor53_mip_review/review.hpp"
#include "client/dev/terrain/t_map_capture/driver.hpp"
#include "client/hud/tactical_map/plugin.hpp"
#include "client/voice/plugin.hpp"
#include "client/telemetry/telemetry_systems.hpp"
#include "client/app/transport_warmup.hpp"
#include "client/screens/ui/plugin.hpp"
#include "client/effects/vfx/candidate_context.hpp"
#include "client/effects/vfx/plugin.hpp"
#include "client/match/warmup.hpp"
#include "engine/asset/server.hpp"
#include "engine/window/window.hpp"
#include "net/client_net_plugins.hpp"
#include "sim/sim_plugin.hpp"

namespace brindlemar::client {

using namespace engine;

namespace {

// Everything assembly can refuse, decided in the order of its steps before anything is built, so a
// refused start opens no window and leaves nothing half made.
struct StartPlan {
  StartChoices choices;
  std::optional<SpellLabConfig> lab;
  std::optional<ConnectRequest> connect;
  TerrainReviewPlan terrain;
  std::optional<std::filesystem::path> duel_menu_review;
  diagnostics::DiagnosticsKnobs diagnostics;
  std::optional<Overhead> overhead;
};

Startup<StartPlan> plan_start(const Args& args, const Env& env, const std::optional<std::filesystem::path>& dev_root,
                              const std::optional<DuelCoverRequest>& duel_cover, const TerrainReviewSeams& seams) {
  StartPlan plan;
  if (duel_cover)
    if (auto made = make_duel_cover_evidence(*duel_cover); !made) return made.error();
  if (const auto dir = env.raw("BRINDLEMAR_DUEL_MENU_REVIEW_DIR")) {
    plan.duel_menu_review = std::filesystem::path(*dir);
    if (auto made = duel_menu_review::make_evidence_dir(*plan.duel_menu_review); !made) return made.error();
  }
  // The diagnostics plugin comes before the choices in the app's order, so its knobs refuse first.
  auto knobs = diagnostics::read_diagnostics_knobs(env);
  if (!knobs) return knobs.error();
  plan.diagnostics = std::move(*knobs);
  auto overhead = overhead_review::configure(env);
  if (!overhead) return overhead.error();
  plan.overhead = std::move(*overhead);
  auto choices = start_choices(args, env);
  if (!choices) return choices.error();
  plan.choices = std::move(*choices);
  auto lab = spell_lab_gate(args, env);
  if (!lab) return lab.error();
  plan.lab = *lab;
  // A refused candidate run ends here, before a window opens; the effect assets decide the same again.
  if (auto candidates = vfx::candidate_contexts(env, plan.lab ? &*plan.lab : nullptr); !candidates)
    return StartupError(candidates.error().text);
  if (args.connect) {
    auto server = parse_server_addr(*args.connect);
    if (!server) return StartupError(server.error());
    plan.connect = ConnectRequest{*server, client_id(std::chrono::system_clock::now(),
                                                     static_cast<std::uint64_t>(::getpid()))};
  }
  // The arena chosen by this point of assembly: the options', else the duel cover review's, else the default.
  const sim::MapId chosen = plan.choices.map.value_or(duel_cover ? sim::MapId::DuelArena : ChosenMap{}.value);
  auto terrain = terrain_gates(args, env, chosen, dev_root, seams.load, seams.site_pins);
  if (!terrain) return terrain.error();
  plan.terrain = std::move(*terrain);
  return plan;
}

std::optional<std::string> mouse_sens_override(const Env& env) {
  if (const auto text = env.text("BRINDLEMAR_MOUSE_SENS")) return std::string(*text);
  return std::nullopt;
}

}  // namespace

Startup<std::unique_ptr<app::App>> build_app(Args args, app::PluginGroupBuilder defaults,
                                             std::optional<std::filesystem::path> dev_root,
                                             std::optional<DuelCoverRequest> duel_cover, const Env& env,
                                             const TerrainReviewSeams& terrain) {
  auto plan = plan_start(args, env, dev_root, duel_cover, terrain);
  if (!plan) return plan.error();

  auto owned = std::make_unique<app::App>();
  app::App& app = *owned;

  // The engine, then the rules.
  if (dev_root) asset::register_asset_source(app, "dev", *dev_root);
  if (env.raw("BRINDLEMAR_VSYNC") == "0") app.insert_resource(window::UpdateSettings::continuous());
  app.add_plugins(std::move(defaults));
  app.add_plugins(PhysicsPlugins{});
  app.add_plugins(SmoothingPlugin{});
  app.add_plugins(ContentPlugin{});
  app.add_plugins(sim::SimPlugin{});
  app.add_plugins(btt_guard::plugin);
  app.init_state(AppState::Intro);
  app.insert_resource(DevAssets{dev_root});

  // Presentation and flow.
  app.add_plugins(FirstPersonCameraPlugin{mouse_sens_override(env)}, VfxPlugin{}, NifEffectPlugin{}, NifMorphPlugin{},
                  AudioPlugin{}, HudPlugin{}, TacticalMapPlugin{}, DiagnosticsPlugin{plan->diagnostics}, UiPlugin{}, IntroPlugin{},
                  MenuPlugin{plan->duel_menu_review},
                  PausePlugin{}, WarmupPlugin{});
  if (duel_cover) setup_duel_cover_review(app, *duel_cover);
  else app.add_plugins(MatchSetupPlugin{});
  app.add_plugins(AvatarPlugin{}, RuneGlyphPlugin{}, RunePipPlugin{}, RuneTriggerVisualPlugin{},
                  SpellMotionReviewPlugin{}, FidelityReviewPlugin{env}, TMapCapturePlugin{env}, DuelOfflinePlugin{},
                  LobbyUiPlugin{});
  app.insert_resource(OnlineServer::from_sources(args.connect, env));
  app.add_plugins(SoloPlugin{}, DamageFeedbackPlugin{}, ChatLogPlugin{.hit_log = env.switch_on("BRINDLEMAR_HIT_LOG")}, RuneFeedbackPlugin{}, HealerSightPlugin{},
                  InactivityPlugin{}, GhostReviewPlugin{env}, OverheadReviewPlugin{plan->overhead}, TelemetryPlugin{},
                  PathRecordPlugin{.record_path = env.is_set("BRINDLEMAR_RECORD_PATH")}, VoicePlugin{});
  app.add_observer(generate_map_scene_mips);

  // What the options and the environment choose.
  app.insert_resource(args);
  app.insert_resource(env);
  app.add_systems(app::Startup, announce_mode, cpu_light_clustering);
  if (const auto after = exit_after_from_text(env.text("BRINDLEMAR_EXIT_AFTER"))) {
    app.insert_resource(AutoExitAfter{*after});
    app.add_systems(app::Update, auto_exit);
  }
  apply_run_modes(app, args);
  insert_start_choices(app, plan->choices);
  if (plan->lab) install_spell_lab(app, *plan->lab, args, env);

  // The network, then the connection that --connect asks for.
  app.add_plugins(net::ClientNetPlugins{});
  app.add_plugins(NetPlugin{});
  start_transport_warmup(app);
  if (plan->connect) {
    app.insert_resource(*plan->connect);
    app.insert_resource(ClientProfile{plan->choices.class_kind.value_or(sim::ClassKind::Wizard), args.team,
                                      args.level.value_or(1)});
    app.insert_state(AppState::InGame);
  }

  // The review runs.
  install_terrain_review(app, std::move(plan->terrain));
  if (auto r = t_floor53_mip_review::configure(app, args.quickstart); !r) return r.error();
  if (auto r = rune_review::configure(app, args); !r) return r.error();
  if (auto r = rune_motion_review::configure(app, args); !r) return r.error();
  nif_morph_review::configure(app);
  nif_particle_review::configure(app);
  if (auto r = arcane_team_review::configure(app, env); !r) return r.error();
  if (auto r = support_check::configure(app); !r) return r.error();
  if (auto r = lobby_review::configure(app, env); !r) return r.error();
  if (auto r = controls_menu_review::configure(app, env); !r) return r.error();
  if (auto r = damage_feedback::configure_damage_review(app, env); !r) return r.error();
  return owned;
}

}  // namespace brindlemar::client
