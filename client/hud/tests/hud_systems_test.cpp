// The HUD and the combat log in a running app: the tree on entering a match, the spellbook's pages
// and recolouring, the warnings on real time, the refusal flash, the capture feedback's fade, the
// duel banner's place and the log's slots.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>

#include "client/hud/chat_log/plugin.hpp"
#include "client/hud/chat_log/view.hpp"
#include "client/base/content.hpp"
#include "client/hud/crosshair_style.hpp"
#include "client/hud/plugin.hpp"
#include "client/hud/spellbook.hpp"
#include "client/hud/style.hpp"
#include "client/hud/tree.hpp"
#include "client/hud/warnings.hpp"
#include "client/flow/pause.hpp"
#include "client/testing/flow_app.hpp"
#include "core/file.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ui/text.hpp"
#include "engine/netcode/markers.hpp"
#include "net/session_messages.hpp"
#include "sim/combat_messages.hpp"
#include "sim/pools.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
namespace eui = engine::ui;
using namespace hud;
using test_support::FlowApp;
using test_support::FlowOptions;

// Runs the HUD and chat log plugins in a live app and reads back the texts, colours, visibility
// and parents they leave on entities. Apart from the crosshair file test, each test builds a Hud,
// which registers what the plugins read, spawns the local player and enters the match. A test then
// changes a component, a resource or a message and advances frames before it looks at the result.
// Where a timer matters the test sets the frame time itself, so durations are sums of frames and
// not of wall-clock time.
data::SpellDef spell(std::string name, std::uint8_t unlock = 1,
                     data::SpellAvailability::Kind kind = data::SpellAvailability::Kind::Available) {
  data::SpellDef s;
  s.name = std::move(name);
  s.unlock_level = unlock;
  s.availability.kind = kind;
  return s;
}

// An app already in a match, with a level 1 Blue Wizard as the local player. The starting values
// are part of the expectations: the refusal log reads "PP 30.0, FAT 60.0" from them, and the Ghost
// arena test puts its node at the player's 50, 0, 50.
struct Hud {
  FlowApp app;
  ecs::Entity player;

  // Starts in Menu so that going to InGame is a real transition, which is what builds the HUD
  // tree. The spells become the whole Wizard list, and their positions are the indices that
  // select() takes.
  explicit Hud(UVec2 window = {1280, 720}, std::vector<data::SpellDef> spells = {spell("Firebolt")})
      : app(FlowOptions{.first = AppState::Menu, .window = window}) {
    auto& a = app.app();
    // The two plugins added below are the HUD and the chat log, so the combat messages and match
    // resources they work with are registered here by hand, before any frame runs.
    a.add_message<sim::BiasOutcome>();
    a.add_message<sim::PoolBiasOutcome>();
    a.add_message<sim::CastFailed>();
    a.add_message<sim::SpellHit>();
    a.add_message<sim::SpellEnded>();
    a.add_message<sim::PlayerKilled>();
    a.init_resource<Paused>();
    a.insert_resource(sim::MatchState{});
    a.insert_resource(sim::MapDef{});
    LoadedContent content;
    content.content.classes.push_back(data::ClassDef{sim::ClassKind::Wizard, "Wizard", 1.0f, std::move(spells)});
    a.insert_resource(std::move(content));
    app.add(HudPlugin{}).add(ChatLogPlugin{});
    player = app.w().spawn(LocalPlayer{}, sim::Player{}, sim::Team::Blue, sim::ClassKind::Wizard, sim::Level{1},
                           sim::Health{80, 100}, sim::Power{30, 150}, sim::Fatigue{60},
                           scene::Transform::from_xyz(50, 0, 50));
    // This only requests the state; the frames that follow carry out the transition and let the
    // HUD systems fill the new tree.
    app.w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
    app.frame(2);
  }
  // Gives PLACEHOLDER unless exactly one entity has the marker. text() and visible() dereference
  // what they fetch for it, so use them only while the HUD tree exists.
  template <typename Marker>
  ecs::Entity one() {
    auto e = ecs::query<ecs::Entity, ecs::With<Marker>>(app.w()).single();
    return e ? *e : ecs::Entity::PLACEHOLDER;
  }
  template <typename Marker>
  std::string text() {
    return app.w().get<eui::Text>(one<Marker>())->value;
  }
  template <typename Marker>
  bool visible() {
    // Only an explicit Visible counts. Inherited reads as false here, just as Hidden does.
    return *app.w().get<scene::Visibility>(one<Marker>()) == scene::Visibility::Visible;
  }
  // The spellbook's entries as their key labels, in grid order.
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    const auto* children = app.w().get<ecs::Children>(one<SpellbookList>());
    if (!children) return out;
    // Rows come from the list's children, which gives the grid order. For each row the inner loop
    // looks at every key label and climbs its parents, so a label is found however deeply it is
    // nested in the row.
    for (ecs::Entity row : *children)
      for (auto [e, key, text] : ecs::query<ecs::Entity, const SpellbookKey&, const eui::Text&>(app.w())) {
        for (ecs::Entity at = e; const auto* up = app.w().get<ecs::ChildOf>(at); at = up->parent)
          if (up->parent == row) out.push_back(text.value);
      }
    return out;
  }
  // Takes a zero-based index into the class's whole spell list, not a slot on the page, and runs
  // two frames so that a page change has settled before the test reads it.
  void select(std::size_t i) {
    app.w().resource_mut<SelectedSpell>()->value = i;
    app.frame(2);
  }
};

// The design never gets smaller than 640 by 480, so a 320 by 240 window keeps that canvas and
// draws it at scale 0.5. The shift of -160 is (320 - 640) / 2, which recentres the oversized
// canvas.
TEST(HudTree, SmallWindowShowsTheWholeDesignScaledWithStartingTexts) {
  Hud h({320, 240});
  const auto* node = h.app.w().get<eui::Node>(h.one<HudCanvas>());
  const auto* transform = h.app.w().get<eui::UiTransform>(h.one<HudCanvas>());
  EXPECT_EQ(node->width, eui::px(640));
  EXPECT_EQ(node->height, eui::px(480));
  EXPECT_FLOAT_EQ(transform->scale.x, 0.5f);
  EXPECT_EQ(transform->translation.x, eui::px(-160));
  // The length tells the short hint from the long one; windows narrower than 1200 get the short
  // one.
  EXPECT_EQ(h.text<ControlsHint>().size(), 113u);
  EXPECT_EQ(h.text<MatchClockText>(), "60:00");
  EXPECT_EQ(h.text<ScoreLine>(), "K -- | D --");  // the player has no score
  EXPECT_FALSE(h.visible<EndOverlay>());
  EXPECT_FALSE(h.visible<RespawnOverlay>());
  // Every text got its shadow.
  EXPECT_EQ((ecs::query<ecs::Entity, ecs::With<eui::Text>, ecs::Without<eui::TextShadow>>(h.app.w()).count()), 0u);

  // Leaving and entering again starts from the initial texts.
  h.app.w().insert(h.player, sim::Score{2, 1});
  h.app.frame();
  EXPECT_EQ(h.text<ScoreLine>(), "K 2 | D 1");
  h.app.w().resource_mut<app::NextState<AppState>>()->set(AppState::Menu);
  h.app.frame();
  EXPECT_EQ((ecs::query<ecs::Entity, ecs::With<HudCanvas>>(h.app.w()).count()), 0u);
  // With the player gone nothing can refill the texts, so the placeholders seen after re-entering
  // prove that the tree was built afresh and did not keep "K 2 | D 1".
  h.app.w().despawn(h.player);
  h.app.w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
  h.app.frame(2);
  EXPECT_EQ(h.text<SpellLabel>(), "Spell: --");
  EXPECT_EQ(h.text<ScoreLine>(), "K -- | D --");
  EXPECT_EQ(h.text<SpellbookHeader>(), "Spellbook | --");
}

// A page has twelve slots, so thirteen spells need two pages. Index 12 is the first slot of the
// second page and therefore has key "1" again.
TEST(HudSpellbook, PagesKeysAndARetiredSlot) {
  using K = data::SpellAvailability::Kind;
  std::vector<data::SpellDef> spells;
  for (int i = 0; i < 13; ++i) spells.push_back(spell("S" + std::to_string(i), i == 7 ? 5 : 1));
  // The retired spell would have key "4". Its slot is left out but the later spells keep their
  // keys, so what a number key casts does not shift.
  spells[3].availability.kind = K::RetiredClassAlias;
  Hud h({1280, 720}, spells);
  EXPECT_EQ(h.text<SpellbookHeader>(), "Spellbook 1/2 | Lv 1");
  // The spell at index 7 needs level 5 and the player is level 1, yet its key "8" is listed: a
  // locked spell keeps its entry, unlike a retired one.
  EXPECT_EQ(h.keys(), (std::vector<std::string>{"1", "2", "3", "5", "6", "7", "8", "9", "0", "-", "="}));
  h.select(12);
  EXPECT_EQ(h.text<SpellbookHeader>(), "Spellbook 2/2 | Lv 1");
  EXPECT_EQ(h.keys(), std::vector<std::string>{"1"});
}

TEST(HudSpellbook, SelectionAndLevelRecolourWithoutRebuilding) {
  std::vector<data::SpellDef> spells;
  for (int i = 0; i < 8; ++i) spells.push_back(spell("S" + std::to_string(i), i == 7 ? 5 : 1));
  Hud h({1280, 720}, spells);
  h.select(5);
  // Entity ids serve as the proof of no rebuild: entries that were despawned and spawned again
  // would come back with other ids, even if they looked the same.
  const auto entries = [&] {
    std::vector<ecs::Entity> out;
    for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<SpellbookName>>(h.app.w())) out.push_back(e);
    return out;
  };
  const auto before = entries();
  // The slots whose marker is not Hidden. Inherited counts as shown here, so the check is looser
  // than Hud::visible().
  const auto marked = [&] {
    std::vector<std::uint32_t> out;
    for (auto [m, v] : ecs::query<const SpellbookMarker&, const scene::Visibility&>(h.app.w()))
      if (v != scene::Visibility::Hidden) out.push_back(m.slot);
    return out;
  };
  EXPECT_EQ(marked(), std::vector<std::uint32_t>{5});
  h.select(6);
  EXPECT_EQ(marked(), std::vector<std::uint32_t>{6});
  EXPECT_EQ(entries(), before);

  // The level-5 spell: its tag shows until level 5, then hides; its key brightens.
  const auto locked = [&] {
    // S7 is the one spell with unlock level 5, so that number is enough to pick out its tag here
    // and its key in the next two helpers.
    for (auto [tag, node] : ecs::query<const SpellbookTag&, const eui::Node&>(h.app.w()))
      if (tag.unlock_level == 5) return node.display != eui::Display::None;
    return false;
  };
  const auto key_alpha = [&] {
    for (auto [key, colour] : ecs::query<const SpellbookKey&, const eui::TextColor&>(h.app.w()))
      if (key.unlock_level == 5) return colour.color.a;
    // No alpha is negative, so a missing key fails the comparison instead of passing for a clear
    // one.
    return -1.0f;
  };
  // A key drawn clear is hidden as well, so its shadow draws no dark mark.
  const auto key_hidden = [&] {
    for (auto [key, visibility] : ecs::query<const SpellbookKey&, const scene::Visibility&>(h.app.w()))
      if (key.unlock_level == 5) return visibility == scene::Visibility::Hidden;
    return false;
  };
  EXPECT_TRUE(locked());
  EXPECT_FLOAT_EQ(key_alpha(), 0.0f);
  EXPECT_TRUE(key_hidden());
  // The level changes in place while the selection stays the same, so the recolouring has to
  // follow the level by itself.
  h.app.w().get_mut<sim::Level>(h.player)->value = 5;
  h.app.frame();
  EXPECT_FALSE(locked());
  EXPECT_FLOAT_EQ(key_alpha(), 0.7f);
  EXPECT_FALSE(key_hidden());
  EXPECT_EQ(entries(), before);
}

// Only a hostile roll that moved the bias raises the warning; an amount of 0 and a friendly roll
// are tried first and must leave it hidden.
TEST(HudWarnings, NexusAttackLastsSixSecondsOfRealTime) {
  Hud h;
  const ecs::Entity node = h.app.w().spawn(sim::BiasNode{sim::Team::Blue, 1, 80});
  const ecs::Entity enemy = h.app.w().spawn(sim::Player{});
  h.app.frame();
  const auto roll = [&](std::uint8_t amount, bool hostile) {
    // The values after the player and the node index are the amount, the bias that results,
    // success and hostility. Index 1 matches the Blue node spawned above, the player's own.
    h.app.w().write_message(sim::BiasOutcome{enemy, 1, amount, 80, true, hostile});
    h.app.frame();
  };
  roll(0, true);
  EXPECT_FALSE(h.visible<NexusAttackWarning>());
  roll(1, false);
  EXPECT_FALSE(h.visible<NexusAttackWarning>());
  roll(1, true);
  EXPECT_TRUE(h.visible<NexusAttackWarning>());
  // The node still has a bias of 80, so it is under attack but not down.
  EXPECT_FALSE(h.visible<NodeDownWarning>());
  // Long frames cross the limit quickly: two make 5.8 s, still inside the six seconds, and the
  // third makes 8.7 s.
  h.app.set_frame_time(2'900'000'000);
  h.app.frame(2);  // 5.8 s after the hit
  EXPECT_TRUE(h.visible<NexusAttackWarning>());
  h.app.frame();
  EXPECT_FALSE(h.visible<NexusAttackWarning>());
  // A new team for the player clears the warning at once.
  h.app.set_frame_time(16'666'667);
  // Back at a sixtieth of a second per frame, the new warning has nearly its full time left, so
  // its end below can only come from the team change.
  roll(3, true);
  EXPECT_TRUE(h.visible<NexusAttackWarning>());
  h.app.w().insert(h.player, sim::Team::Red);
  h.app.frame();
  EXPECT_FALSE(h.visible<NexusAttackWarning>());
  (void)node;
}

// Refusals in one frame share a single flash but are logged one by one, and a refusal of another
// player does nothing to the local bar.
TEST(HudWarnings, TwoRefusalsInAFrameFlashOnceAndLogTwice) {
  Hud h;
  test_support::LogCapture log;
  const ecs::Entity other = h.app.w().spawn(sim::Player{});
  const auto power_fill = [&] {
    for (auto [fill, bg] : ecs::query<const StatFill&, const eui::BackgroundColor&>(h.app.w()))
      if (fill.kind == StatKind::PowerBar) return bg.color;
    return Color::none();
  };
  h.app.w().write_message(sim::CastFailed{other});
  h.app.frame();
  EXPECT_EQ(power_fill(), style::kPowerFill);
  h.app.set_frame_time(150'000'000);
  // A flash lasts 0.25 s. If the second refusal added its time to the first, 0.5 s would be set
  // and the bar would still be in the warning colour at the 0.3 s check.
  h.app.w().write_message(sim::CastFailed{h.player});
  h.app.w().write_message(sim::CastFailed{h.player});
  h.app.frame();
  EXPECT_EQ(power_fill(), style::kWarning);
  EXPECT_EQ(test_support::logged(log, "info", "hud: cast refused"),
            (std::vector<std::string>{"hud: cast refused (PP 30.0, FAT 60.0)", "hud: cast refused (PP 30.0, FAT 60.0)"}));
  h.app.frame();  // 0.15 s later: 0.1 s of flash was left
  EXPECT_EQ(power_fill(), style::kWarning);
  h.app.frame();  // 0.3 s later
  EXPECT_EQ(power_fill(), style::kPowerFill);
  // A missing component is logged as NaN, so the refusal is still reported when the player has no
  // Fatigue.
  h.app.w().remove<sim::Fatigue>(h.player);
  h.app.w().write_message(sim::CastFailed{h.player});
  h.app.frame();
  EXPECT_EQ(test_support::logged(log, "info", "hud: cast refused").back(), "hud: cast refused (PP 30.0, FAT NaN)");
}

TEST(HudCapture, FeedbackFadesOverOnePointFourSeconds) {
  Hud h;
  h.app.set_frame_time(100'000'000);
  h.app.w().write_message(sim::BiasOutcome{h.player, 1, 0, 0, false, false});
  h.app.w().write_message(sim::PoolBiasOutcome{h.player, 2, 6, 60, sim::Team::Blue, true, false});
  h.app.frame();
  // A failed node roll then a pool roll in one frame: the pool's result, already faded by one frame.
  EXPECT_EQ(h.text<BiasFeedback>(), "+6 pool bias");
  EXPECT_NEAR(h.app.w().get<eui::TextColor>(h.one<BiasFeedback>())->color.a, 1.3f / 1.4f, 1e-3f);
  h.app.frame(6);
  EXPECT_NEAR(h.app.w().get<eui::TextColor>(h.one<BiasFeedback>())->color.a, 0.5f, 1e-3f);
  EXPECT_EQ(h.text<BiasFeedback>(), "+6 pool bias");
  h.app.frame(7);
  EXPECT_EQ(h.text<BiasFeedback>(), " ");
  EXPECT_FLOAT_EQ(h.app.w().get<eui::TextColor>(h.one<BiasFeedback>())->color.a, 0.0f);
}

// No BiasNode is spawned here, so on this map the prompt follows the map's node position alone.
// The reach of 2.2 includes its edge, and 2.21 is outside.
TEST(HudCapture, PromptOnTheDemoArenaAtTheReachEdge) {
  Hud h;
  const Vec3 site = h.app.w().resource<sim::MapDef>().nodes[0];
  auto at = [&](float dx) {
    // The offset of 1 along z stays well inside the reach, so dx alone decides the result.
    h.app.w().get_mut<scene::Transform>(h.player)->translation = site + Vec3(dx, 0, 1);
    h.app.frame();
    return h.visible<BiasPrompt>();
  };
  EXPECT_TRUE(at(2.2f));
  EXPECT_EQ(h.text<BiasPrompt>(), "Hold E to bias");
  EXPECT_FALSE(at(2.21f));
  // Even right at the site, a player who is waiting to respawn gets no prompt.
  h.app.w().insert(h.player, sim::Respawning{3});
  EXPECT_FALSE(at(0.0f));
}

// On this map the prompt also depends on the node's state: a full node of one's own and an enemy
// node at 0 have nothing left to change. The same entity plays both parts by switching team.
TEST(HudCapture, GhostArenaPromptOnlyWhereSomethingCanMove) {
  Hud h;
  h.app.w().resource_mut<sim::MapDef>()->id = sim::MapId::VezuviroKeep;
  const ecs::Entity own = h.app.w().spawn(sim::BiasNode{sim::Team::Blue, 1, 100}, scene::Transform::from_xyz(50, 0, 50));
  h.app.frame();
  EXPECT_FALSE(h.visible<BiasPrompt>());  // the own node is full
  h.app.w().get_mut<sim::BiasNode>(own)->team = sim::Team::Red;
  h.app.w().get_mut<sim::BiasNode>(own)->bias = 0;
  h.app.frame();
  EXPECT_FALSE(h.visible<BiasPrompt>());  // an enemy node already down
  h.app.w().get_mut<sim::BiasNode>(own)->bias = 50;
  h.app.frame();
  EXPECT_TRUE(h.visible<BiasPrompt>());
  EXPECT_EQ(h.text<BiasPrompt>(), "Biasing needs 4 players");
  // Three more players and the local one make the four that biasing needs, which changes the
  // wording but not the visibility.
  for (int i = 0; i < 3; ++i) h.app.w().spawn(sim::Player{});
  h.app.frame();
  EXPECT_EQ(h.text<BiasPrompt>(), "Press E to bias");
  // Three units off along x is outside the half-open box.
  h.app.w().get_mut<scene::Transform>(h.player)->translation.x = 53;
  h.app.frame();
  EXPECT_FALSE(h.visible<BiasPrompt>());
}

TEST(HudCrosshair, StyleFileIsReadFromHome) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const auto home = std::filesystem::temp_directory_path() / fmt::format("hud_home_{}", ::getpid());
  std::filesystem::create_directories(home / ".brindlemar");
  test_support::ScopedEnv env("HOME", home.string());
  EXPECT_EQ(load_crosshair(), CrosshairStyle::TeamTint);  // no file
  std::string error;
  // The spaces and the newline around the name must be trimmed for this to read as Cyan.
  ASSERT_TRUE(core::write_file_atomically(home / ".brindlemar" / "crosshair", " Cyan \n", error));
  EXPECT_EQ(load_crosshair(), CrosshairStyle::Cyan);
  save_crosshair(CrosshairStyle::HalfWhiteHalfTeam);
  // The file holds the style's label and nothing else, without a newline, and reads back as the
  // same style.
  EXPECT_EQ(core::read_file(home / ".brindlemar" / "crosshair", error), "Half white / half team");
  EXPECT_EQ(load_crosshair(), CrosshairStyle::HalfWhiteHalfTeam);
  {
    // Without HOME there is no path to look in, so the default comes back although the file saved
    // above still exists.
    test_support::ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(load_crosshair(), CrosshairStyle::TeamTint);
  }
  std::filesystem::remove_all(home);
}

TEST(HudWarnings, DuelBannerMovesIntoTheTopCentre) {
  Hud h;
  // The banner starts with no parent; the HUD has to find it by its component and adopt it. The
  // escaped bytes are an em dash, which is shown as two hyphens.
  const ecs::Entity banner = h.app.w().spawn(DuelBannerText{}, eui::Text{"Round 1 \xE2\x80\x94 go"}, eui::Node{},
                                             scene::Visibility::Inherited);
  h.app.frame(2);
  EXPECT_EQ(h.app.w().get<eui::Text>(banner)->value, "Round 1 -- go");
  const auto* parent = h.app.w().get<ecs::ChildOf>(banner);
  ASSERT_NE(parent, nullptr);
  const ecs::Entity region = parent->parent;
  EXPECT_EQ(h.app.w().get<HudRegion>(region)->kind, RegionKind::TopCenter);
  // Third place among the region's children, so the order in which the region is filled matters
  // here.
  EXPECT_EQ((*h.app.w().get<ecs::Children>(region))[2], banner);
  EXPECT_EQ(h.app.w().get<eui::Node>(banner)->display, eui::Display::Flex);
  EXPECT_EQ(h.app.w().get<eui::TextFont>(banner)->font_size, 14.0f);
  // An empty text hides it; so does a second top-centre region.
  h.app.w().get_mut<eui::Text>(banner)->value = "";
  h.app.frame(2);
  EXPECT_EQ(h.app.w().get<eui::Node>(banner)->display, eui::Display::None);
  h.app.w().get_mut<eui::Text>(banner)->value = "Round 2";
  // The text is no longer empty, so what hides the banner now is that two regions claim the top
  // centre and neither can be chosen.
  h.app.w().spawn(HudRegion{RegionKind::TopCenter}, eui::Node{});
  h.app.frame(2);
  EXPECT_EQ(h.app.w().get<eui::Node>(banner)->display, eui::Display::None);
}

// Offline the rules tell a death; online the server's death cue does, and the replicated victim's
// own PlayerKilled (from prediction) is not told a second time.
TEST(ChatLogView, ADeathIsToldOnceOfflineAndOnline) {
  // One way for a death to arrive: whether the victim is marked Replicated, which of the two
  // messages is sent, and the log lines expected from that.
  struct Case {
    const char* name;
    bool replicated, rules_message, server_cue;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"offline kill", false, true, false, {"You killed Red Wizard"}},
      {"online, the server's cue", true, false, true, {"You killed Red Wizard"}},
      {"online, a predicted death alone", true, true, false, {}},
      {"online, both", true, true, true, {"You killed Red Wizard"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Hud for each case keeps one case's lines out of the next one's log.
    Hud h;
    // The victim has no name of its own; "Red Wizard" is made from its team and class, and "You"
    // from the killer being the local player.
    const ecs::Entity victim = h.app.w().spawn(sim::Player{}, sim::Team::Red, sim::ClassKind::Wizard);
    if (c.replicated) h.app.w().insert(victim, engine::netcode::Replicated{});
    if (c.rules_message) h.app.w().write_message(sim::PlayerKilled{victim, h.player});
    if (c.server_cue) h.app.w().write_message(net::PlayerDeathCue{victim, h.player});
    h.app.frame(2);
    std::vector<std::string> lines;
    for (const ChatLogEntry& line : h.app.w().resource<ChatLog>().lines) lines.push_back(line.text);
    EXPECT_EQ(lines, c.lines);
    std::string top;
    for (auto [slot, text] : ecs::query<const ChatSlot&, const eui::Text&>(h.app.w()))
      if (slot.slot == 0) top = text.value;
    // A slot without a line holds a single space, not an empty text.
    EXPECT_EQ(top, c.lines.empty() ? " " : c.lines[0]);
  }
}

}  // namespace
}  // namespace brindlemar::client
