#include "client/app/assembly.hpp"

#include <unistd.h>

#include <chrono>

#include "client/base/app_state.hpp"
#include "client/audio/plugin.hpp"
#include "client/app/btt_guard.hpp"
#include "client/hud/chat_log/plugin.hpp"
#include "client/camera/camera.hpp"
#include "client/app/connect_request.hpp"
#include "client/app/frame.hpp"
#include "client/base/content.hpp"
#include "client/effects/damage_feedback/plugin.hpp"
#include "client/diagnostics/plugin.hpp"
#include "client/base/dev_assets.hpp"
#include "client/match/duel_offline.hpp"
#include "client/hud/healer_sight/plugin.hpp"
#include "client/hud/plugin.hpp"
#include "client/flow/inactivity.hpp"
#include "client/flow/intro.hpp"
#include "client/base/match_choices.hpp"
#include "client/avatars/avatars.hpp"
#include "client/match/map_mips.hpp"
#include "client/match/match_setup.hpp"
#include "client/screens/lobby_ui/plugin.hpp"
#include "client/screens/menu/plugin.hpp"
#include "client/effects/nif_effect/plugin.hpp"
#include "client/effects/nif_morph/plugin.hpp"
#include "client/net/net_plugin.hpp"
#include "client/app/online_server.hpp"
#include "client/telemetry/path_record/plugin.hpp"
#include "client/flow/pause.hpp"
#include "client/app/run_modes.hpp"
#include "client/hud/rune_feedback/plugin.hpp"
#include "client/camera/smoothing.hpp"
#include "client/match/solo.hpp"
#include "client/app/start_choices.hpp"
#include "client/app/start_mode.hpp"
#include "client/hud/tactical_map/plugin.hpp"
#include "client/voice/plugin.hpp"
#include "client/telemetry/telemetry_systems.hpp"
#include "client/app/transport_warmup.hpp"
#include "client/screens/ui/plugin.hpp"
#include "client/effects/vfx/plugin.hpp"
#include "client/match/warmup.hpp"
#include "engine/asset/server.hpp"
#include "engine/physics/plugin.hpp"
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
  std::optional<ConnectRequest> connect;
  diagnostics::DiagnosticsKnobs diagnostics;
};

Startup<StartPlan> plan_start(const Args& args, const Env& env, const std::optional<std::filesystem::path>& dev_root,
                              DevTools& dev) {
  StartPlan plan;
  DevCheckInput input{args, env, dev_root, std::nullopt};
  if (auto r = dev.check(DevCheck::First, input); !r) return r.error();
  // The diagnostics plugin comes before the choices in the app's order, so its knobs refuse first.
  auto knobs = diagnostics::read_diagnostics_knobs(env);
  if (!knobs) return knobs.error();
  plan.diagnostics = std::move(*knobs);
  if (auto r = dev.check(DevCheck::Diagnostics, input); !r) return r.error();
  // The screenshot schedule refuses nothing: the plugin reads it, once the log layer can forward its
  // warnings.
  if (auto r = dev.check(DevCheck::Screenshots, input); !r) return r.error();
  auto choices = start_choices(args, env);
  if (!choices) return choices.error();
  plan.choices = std::move(*choices);
  if (auto r = dev.check(DevCheck::Choices, input); !r) return r.error();
  if (args.connect) {
    auto server = parse_server_addr(*args.connect);
    if (!server) return StartupError(server.error());
    plan.connect = ConnectRequest{*server, client_id(std::chrono::system_clock::now(),
                                                     static_cast<std::uint64_t>(::getpid()))};
  }
  // The arena chosen by this point of assembly: the options', else the developer tools', else the default.
  input.chosen_map = plan.choices.map.value_or(dev.arena().value_or(ChosenMap{}.value));
  if (auto r = dev.check(DevCheck::Connection, input); !r) return r.error();
  return plan;
}

std::optional<std::string> mouse_sens_override(const Env& env) {
  if (const auto text = env.text(core::Knob::MouseSens)) return std::string(*text);
  return std::nullopt;
}

}  // namespace

Startup<std::unique_ptr<app::App>> build_app(Args args, app::PluginGroupBuilder defaults,
                                             std::optional<std::filesystem::path> dev_root, const Env& env,
                                             DevTools& dev) {
  auto plan = plan_start(args, env, dev_root, dev);
  if (!plan) return plan.error();

  auto owned = std::make_unique<app::App>();
  app::App& app = *owned;

  // The engine, then the rules.
  if (dev_root) asset::register_asset_source(app, "dev", *dev_root);
  if (!env.switch_on(core::Knob::Vsync)) app.insert_resource(window::UpdateSettings::continuous());
  app.add_plugins(std::move(defaults));
  configure_frame(app);
  app.add_plugins(physics::PhysicsPlugins{});
  app.add_plugins(SmoothingPlugin{});
  app.add_plugins(ContentPlugin{});
  app.add_plugins(sim::SimPlugin{});
  app.add_plugins(btt_guard::plugin);
  app.init_state(AppState::Intro);
  app.insert_resource(DevAssets{dev_root});

  // Presentation and flow.
  app.add_plugins(FirstPersonCameraPlugin{mouse_sens_override(env)}, VfxPlugin{});
  if (auto r = dev.install(DevStep::Effects, app); !r) return r.error();
  app.add_plugins(NifEffectPlugin{}, NifMorphPlugin{}, AudioPlugin{}, HudPlugin{}, TacticalMapPlugin{},
                  DiagnosticsPlugin{plan->diagnostics, env});
  if (auto r = dev.install(DevStep::Diagnostics, app); !r) return r.error();
  app.add_plugins(UiPlugin{}, IntroPlugin{});
  if (auto r = dev.install(DevStep::Menu, app); !r) return r.error();
  app.add_plugins(MenuPlugin{}, PausePlugin{}, WarmupPlugin{});
  if (!dev.set_up_match(app)) app.add_plugins(MatchSetupPlugin{});
  app.add_plugins(AvatarPlugin{});
  if (auto r = dev.install(DevStep::Visuals, app); !r) return r.error();
  app.add_plugins(DuelOfflinePlugin{}, LobbyUiPlugin{});
  app.insert_resource(OnlineServer::from_sources(args.connect, env));
  app.add_plugins(SoloPlugin{}, DamageFeedbackPlugin{}, ChatLogPlugin{.hit_log = env.switch_on(core::Knob::HitLog)}, RuneFeedbackPlugin{}, HealerSightPlugin{},
                  InactivityPlugin{});
  if (auto r = dev.install(DevStep::Matches, app); !r) return r.error();
  app.add_plugins(TelemetryPlugin{}, PathRecordPlugin{.record_path = env.is_set(core::Knob::RecordPath)}, VoicePlugin{});
  app.add_observer(generate_map_scene_mips);

  // What the options and the environment choose.
  app.insert_resource(args);
  app.insert_resource(env);
  app.add_systems(app::Startup, app::group(announce_mode, cpu_light_clustering).in_set(ClientSet::RunModes));
  if (const auto after = exit_after_from_text(env.text(core::Knob::ExitAfter))) {
    app.insert_resource(AutoExitAfter{*after});
    app.add_systems(app::Update, app::system(auto_exit).in_set(ClientSet::Flow));
  }
  apply_run_modes(app, args);
  insert_start_choices(app, plan->choices);
  if (auto r = dev.install(DevStep::Modes, app); !r) return r.error();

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
  if (auto r = dev.install(DevStep::Reviews, app); !r) return r.error();
  return owned;
}

}  // namespace brindlemar::client
