// The assembled app: its plugin order, what the options insert, its first state and its refusals.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/app/assembly.hpp"
#include "client/app/connect_request.hpp"
#include "client/base/dev_assets.hpp"
#include "client/base/match_choices.hpp"
#include "client/app/online_server.hpp"
#include "client/app/start_mode.hpp"
#include "client/testing/support.hpp"
#include "client/app/transport_warmup.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/window/window.hpp"
#include "sim/bots.hpp"

namespace brindlemar::client {
namespace {

using test_support::args_of;
using test_support::Vars;
using engine::asset::test_support::TempDir;

// The program's assembly: the game and its developer tools.
Startup<std::unique_ptr<engine::app::App>> assemble(std::vector<std::string> argv, Vars env = {},
                                                    std::optional<std::filesystem::path> dev_root = std::nullopt) {
  // A command line the parser rejects is recorded as a test failure by args_of, which then hands
  // back default Args, so assembly still runs and later checks see an app without the options.
  return build_app(args_of(std::move(argv)), test_support::headless_defaults(), std::move(dev_root),
                   Env(std::move(env)), *developer_tools());
}

// The registry names of the added plugins, without their namespaces and parameters.
std::vector<std::string> plugin_order(const engine::app::App& app) {
  // Each name is taken by value, so the cuts below leave the app's own list alone. Names keep the
  // order in which plugin_names() gives them.
  std::vector<std::string> out;
  for (std::string name : app.plugin_names()) {
    // Parameters go first: everything from the first parenthesis on is dropped, so a plugin's
    // settings don't affect the comparison.
    if (const auto paren = name.find('('); paren != std::string::npos) name.resize(paren);
    // Only the outermost namespace goes from an engine plugin: "engine::audio::AudioPlugin"
    // becomes "audio::AudioPlugin", which stays distinct from the client's own "AudioPlugin" in
    // the list below.
    for (std::string_view prefix : {"brindlemar::client::", "brindlemar::sim::", "engine::"})
      if (name.starts_with(prefix)) name.erase(0, prefix.size());
    out.push_back(name);
  }
  return out;
}

// The names of `wanted` in the order the app added them.
std::vector<std::string> subsequence(const std::vector<std::string>& order, const std::vector<std::string>& wanted) {
  // The walk follows `order` and uses `wanted` only as a filter. A missing plugin therefore leaves
  // a gap and one listed twice appears twice, so comparing the result with the expected list
  // catches absence, repetition and wrong order alike.
  std::vector<std::string> out;
  for (const auto& name : order)
    if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) out.push_back(name);
  return out;
}

// This list serves both as the filter and as the expected order, so its names must be spelled as
// plugin_order leaves them. A plugin that isn't listed here is ignored by the test, wherever it is
// added.
const std::vector<std::string> kClientOrder = {
    "window::WindowPlugin", "asset::AssetPlugin", "render::RenderPlugin", "audio::AudioPlugin", "physics::PhysicsPlugin",
    "SmoothingPlugin", "ContentPlugin", "SimPlugin", "btt_guard::plugin", "FirstPersonCameraPlugin", "VfxPlugin",
    "NifEffectPlugin", "NifMorphPlugin", "AudioPlugin", "HudPlugin", "TacticalMapPlugin", "DiagnosticsPlugin",
    "UiPlugin", "IntroPlugin", "MenuPlugin", "PausePlugin", "WarmupPlugin", "MatchSetupPlugin", "AvatarPlugin",
    "RuneGlyphPlugin", "RunePipPlugin", "RuneTriggerVisualPlugin", "SpellMotionReviewPlugin", "FidelityReviewPlugin",
    "TMapCapturePlugin", "DuelOfflinePlugin", "LobbyUiPlugin", "SoloPlugin", "DamageFeedbackPlugin", "ChatLogPlugin",
    "RuneFeedbackPlugin", "HealerSightPlugin", "InactivityPlugin", "GhostReviewPlugin", "OverheadReviewPlugin",
    "TelemetryPlugin", "PathRecordPlugin", "VoicePlugin", "SpellLabPlugin", "netcode::NetClientPlugin", "NetPlugin",
};

TEST(Assembly, PluginsComeInTheirFixedOrder) {
  auto app = assemble({});
  ASSERT_TRUE(app.ok()) << app.error().message;
  // SpellLabPlugin is taken out of the expectation only. The filter on the next check remains the
  // full list, so the plugin would show up as an extra name if it were added without its option.
  std::vector<std::string> without_lab = kClientOrder;
  std::erase(without_lab, "SpellLabPlugin");
  EXPECT_EQ(subsequence(plugin_order(**app), kClientOrder), without_lab);

  // With the option the whole list must match, which also pins the lab's place between VoicePlugin
  // and netcode::NetClientPlugin.
  auto lab = assemble({"--spell-lab", "wizard"});
  ASSERT_TRUE(lab.ok()) << lab.error().message;
  EXPECT_EQ(subsequence(plugin_order(**lab), kClientOrder), kClientOrder);
}

TEST(Assembly, TheFirstStateIsTheIntroUnlessAModeDropsStraightIntoAMatch) {
  struct Case {
    std::vector<std::string> argv;
    Vars env;
    AppState first;
  };
  // Neither --listen nor --map alone skips the intro. The spell lab appears twice because it can
  // be asked for by option or by environment variable, and both must lead into the match.
  const Case cases[] = {
      {{}, {}, AppState::Intro},
      {{"--listen"}, {}, AppState::Intro},
      {{"--map", "keep"}, {}, AppState::Intro},
      {{"--quickstart"}, {}, AppState::InGame},
      {{"--avatar-lab"}, {}, AppState::InGame},
      {{"--glacier-lab"}, {}, AppState::InGame},
      {{"--keep-lab"}, {}, AppState::InGame},
      {{"--solo"}, {}, AppState::InGame},
      {{"--spell-lab", "healer"}, {}, AppState::InGame},
      {{}, {{"BRINDLEMAR_SPELL_LAB", "eldritch"}}, AppState::InGame},
      {{"--connect", "127.0.0.1"}, {}, AppState::InGame},
  };
  for (const auto& c : cases) {
    auto app = assemble(c.argv, c.env);
    // A refused assembly ends the whole test here, while a wrong state below lets the remaining
    // rows run. Only argv is printed, so the two rows with an empty command line look the same in
    // a failure.
    ASSERT_TRUE(app.ok()) << testing::PrintToString(c.argv) << ": " << app.error().message;
    // The state is read straight after assembly, before any update, so it is the one the app was
    // built with and not one reached by a transition.
    EXPECT_EQ((*app)->world().resource<engine::app::State<AppState>>().current, c.first)
        << testing::PrintToString(c.argv);
  }
}

TEST(Assembly, OptionsBecomeResources) {
  // Declared before the app, so the directory is removed only after the app that was given its
  // path is destroyed.
  TempDir dev;
  auto app = assemble({"--connect", "127.0.0.1:7000", "--class", "healer", "--level", "7", "--team", "blue", "--map",
                       "glacier", "--team-size", "5", "--passive-bots", "--difficulty", "easy"},
                      {{"BRINDLEMAR_VSYNC", "0"}, {"BRINDLEMAR_EXIT_AFTER", "3"}}, dev.path());
  ASSERT_TRUE(app.ok()) << app.error().message;
  auto& w = (*app)->world();
  EXPECT_EQ(w.resource<OnlineServer>().address, "127.0.0.1:7000");
  EXPECT_EQ(w.resource<DevAssets>().root, dev.path());
  EXPECT_EQ(w.resource<Args>().connect, "127.0.0.1:7000");
  // The same option is held as typed text in OnlineServer and Args, and here as a parsed address
  // with its port.
  EXPECT_EQ(w.resource<ConnectRequest>().server, engine::netcode::Address::ipv4(127, 0, 0, 1, 7000));
  // The test asks only that the id isn't zero; its value is left open.
  EXPECT_NE(w.resource<ConnectRequest>().client_id, 0u);
  // Class, team and level each land in two places, the ClientProfile and the Chosen resources
  // checked below, and the two must agree.
  EXPECT_EQ(w.resource<ClientProfile>().class_kind, sim::ClassKind::Healer);
  EXPECT_EQ(w.resource<ClientProfile>().team, sim::Team::Blue);
  EXPECT_EQ(w.resource<ClientProfile>().level, 7);
  EXPECT_EQ(w.resource<ChosenMap>().value, sim::MapId::DiderGlacier);
  EXPECT_EQ(w.resource<ChosenClass>().value, sim::ClassKind::Healer);
  EXPECT_EQ(w.resource<ChosenLevel>().value, 7);
  EXPECT_EQ(w.resource<ChosenTeam>().value, sim::Team::Blue);
  EXPECT_EQ(w.resource<ChosenTeamSize>().value, 5);
  EXPECT_TRUE(w.resource<PassiveOpponents>().value);
  EXPECT_EQ(w.resource<sim::Difficulty>(), sim::Difficulty::Easy);
  EXPECT_EQ(w.resource<AutoExitAfter>().seconds, 3.0f);
  // "0" for BRINDLEMAR_VSYNC selects continuous updates; the second app shows that "00" doesn't.
  EXPECT_EQ(w.resource<engine::window::UpdateSettings>(), engine::window::UpdateSettings::continuous());
  EXPECT_TRUE(w.contains_resource<TransportWarmup>());
  EXPECT_TRUE(w.contains_resource<LoadedContent>());

  // Near misses must count as unset: "00" leaves the default update settings, and "3s" is not read
  // as 3 seconds, so no AutoExitAfter is inserted.
  auto plain = assemble({}, {{"BRINDLEMAR_VSYNC", "00"}, {"BRINDLEMAR_EXIT_AFTER", "3s"}});
  ASSERT_TRUE(plain.ok());
  auto& p = (*plain)->world();
  EXPECT_EQ(p.resource<engine::window::UpdateSettings>(), engine::window::UpdateSettings{});
  EXPECT_FALSE(p.contains_resource<AutoExitAfter>());
  EXPECT_FALSE(p.contains_resource<ConnectRequest>());
  // No dev_root was passed to assemble, so the resource exists but its root is empty.
  EXPECT_FALSE(p.resource<DevAssets>().root);
  // Without options the map is the demo arena and the difficulty Hard, so the Glacier and Easy
  // expected above can't pass by default.
  EXPECT_EQ(p.resource<ChosenMap>().value, sim::MapId::DemoArena);
  EXPECT_EQ(p.resource<sim::Difficulty>(), sim::Difficulty::Hard);
  EXPECT_FALSE(p.contains_resource<SoloMode>() || p.contains_resource<AvatarLab>());

  auto modes = assemble({"--solo", "--map", "duel"});
  ASSERT_TRUE(modes.ok());
  EXPECT_TRUE((*modes)->world().contains_resource<SoloMode>());
  auto gallery = assemble({"--avatar-lab"});
  ASSERT_TRUE(gallery.ok());
  EXPECT_TRUE((*gallery)->world().contains_resource<AvatarLab>());
}

TEST(Assembly, RefusalsEndAssemblyInTheOrderOfItsSteps) {
  struct Case {
    std::vector<std::string> argv;
    Vars env;
    std::string message;
  };
  // Several rows hold two faults at once, and the message tells which step ran first: with map 'x'
  // and class 'bard', only the map is reported. Names under .invalid are reserved never to
  // resolve, so the dial address fails on any network, and the message shows port 10601 filled in
  // when none is given.
  const Case cases[] = {
      // The map comes before the spell lab, which comes before the connection.
      {{"--map", "x", "--spell-lab", "bard"}, {}, "--map/BRINDLEMAR_MAP: unknown map 'x' (demo|keep|temple|ruins|glacier|duel)"},
      {{"--spell-lab", "bard", "--connect", "no-such-host.invalid"}, {},
       "--spell-lab: unknown class 'bard' (wizard|psionic|eldritch|healer)"},
      {{"--connect", "no-such-host.invalid"}, {},
       "cannot resolve server address 'no-such-host.invalid' (tried 'no-such-host.invalid:10601')"},
      // The connection comes before the terrain review.
      {{"--connect", "no-such-host.invalid"}, {{"BRINDLEMAR_T_MAP_VIEW", "spawn-wall"}},
       "cannot resolve server address 'no-such-host.invalid' (tried 'no-such-host.invalid:10601')"},
      {{}, {{"BRINDLEMAR_T_MAP_VIEW", "spawn-wall"}}, "Named T map views require explicit Temple quickstart"},
      {{"--quickstart", "--map", "ruins"}, {{"BRINDLEMAR_T_MAP_CANDIDATE", "temple"}},
       "T map candidate temple does not match the selected quickstart map"},
      // A candidate run is refused after the spell lab it needs, and before the connection.
      {{"--spell-lab", "psionic", "--connect", "no-such-host.invalid"},
       {{"BRINDLEMAR_LAB_SUNFIRES_CANDIDATE", "sunfires-fidelity-01"}, {"BRINDLEMAR_LAB_SPELL", "sunfires"},
        {"BRINDLEMAR_LAB_MOTION", "current"}, {"BRINDLEMAR_LAB_TRACK_PROJECTILE", "1"},
        {"BRINDLEMAR_LAB_MOTION_SHOT_DIR", "/tmp/shots"}, {"BRINDLEMAR_SEED", "7"}},
       "valid Sunfires fidelity candidate context: Sunfires candidate forbids mixed or unknown review flags"},
      {{"--spell-lab", "wizard"},
       {{"BRINDLEMAR_LAB_FIRESTREAK_CANDIDATE", "firestreak-fidelity-01"}, {"BRINDLEMAR_LAB_FIRESTREAK_GAIN", "2"},
        {"BRINDLEMAR_LAB_SPELL", "firebolt"}, {"BRINDLEMAR_LAB_TRACK_PROJECTILE", "1"}},
       "valid Firestreak fidelity candidate context: Firestreak gain requires active firestreak-fidelity-02"},
  };
  for (const auto& c : cases) {
    // Messages are compared whole, so a change of wording, or a new map or class in the lists they
    // quote, has to be repeated in the table.
    const auto app = assemble(c.argv, c.env);
    ASSERT_FALSE(app.ok()) << testing::PrintToString(c.argv);
    EXPECT_EQ(app.error().message, c.message) << testing::PrintToString(c.argv);
  }
}

}  // namespace
}  // namespace brindlemar::client
