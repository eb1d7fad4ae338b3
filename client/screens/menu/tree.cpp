/*
 * Spawns the entities of every menu screen in one pass. build_menu resets the screen to Main,
 * spawns a full-size backdrop and passes its child spawner to one builder after another, and these
 * share small helpers for nodes, cards, marked texts and Back buttons. Nothing here reacts to
 * input: buttons carry action components, and handle_actions in client/screens/ui/actions.cpp acts
 * on the UiAction ones. Texts whose content depends on settings or typing carry marker components,
 * so that they can be found again after the build. The step screens form a chain whose Back
 * buttons must match the forward order in handle_actions.
 */
#include "client/screens/ui/layout.hpp"
#include "client/screens/menu/tree.hpp"

#include <numbers>

#include "client/base/app_state.hpp"
#include "client/screens/menu/actions.hpp"
#include "client/screens/menu/buttons.hpp"
#include "client/screens/menu/choices.hpp"
#include "client/screens/menu/settings_panel.hpp"
#include "client/screens/ui/actions.hpp"
#include "client/screens/ui/button.hpp"
#include "engine/app/state.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client::menu {

using namespace engine;
namespace eui = engine::ui;
using ui::UiAction;
using ui::palette::kGold;
using ui::palette::kLightText;
using ui::palette::kMutedText;

namespace {

using Kind = UiAction::Kind;

eui::Node column(float gap) {
  eui::Node n;
  n.flex_direction = eui::FlexDirection::Column;
  n.align_items = eui::AlignItems::Center;
  n.row_gap = eui::px(gap);
  return n;
}

// The height is fixed in pixels, so a caller that wants the row to fit its content must replace it
// afterwards, as build_main does.
eui::Node row(float height, float gap) {
  eui::Node n;
  n.height = eui::px(height);
  n.align_items = eui::AlignItems::Center;
  n.justify_content = eui::JustifyContent::Center;
  n.column_gap = eui::px(gap);
  return n;
}

eui::Node full_width() {
  eui::Node n;
  n.width = eui::percent(100);
  return n;
}

// Only the Main panel starts visible, which has to agree with the MenuScreen::Main resource that
// build_menu inserts. The returned commands let the caller attach further components and the
// children.
ecs::EntityCommands spawn_panel_node(ecs::ChildSpawner& root, MenuScreen screen) {
  return root.spawn(MenuPanel{screen}, centred_column_layer(16),
                    screen == MenuScreen::Main ? scene::Visibility::Inherited : scene::Visibility::Hidden);
}

// A card: 440 px (at most 90 % of its parent), padding 12, 1 px border, corner radius 8, 8 px apart.
ecs::EntityCommands spawn_card(ecs::ChildSpawner& parent) {
  eui::Node n = column(8);
  // The percentage limit takes over on narrow parents: at 600 px the card keeps its 440 px, while
  // at 400 px it is held to 360 px.
  n.width = eui::px(440);
  n.max_width = eui::percent(90);
  n.padding = eui::UiRect::all(eui::px(12));
  n.border = eui::UiRect::all(eui::px(1));
  // Without this, a parent short of room could squeeze the card along its main axis.
  n.flex_shrink = 0.0f;
  return parent.spawn(n, eui::BackgroundColor{ui::palette::kButtonBackground},
                      eui::BorderColor::all(ui::palette::kPanelBorder.with_alpha(ui::palette::kIdleBorderAlpha)),
                      eui::BorderRadius::all(eui::px(8)));
}

// Spawns a text that carries the marker as a component of its own, so it can be queried by that
// type. The text is empty unless given, so such an entity shows nothing until something fills it
// in.
template <typename Marker>
void spawn_marked(ecs::ChildSpawner& parent, Marker marker, eui::Node node, float size, render::Color colour,
                  std::string text = "") {
  parent.spawn(marker, node, eui::Text{std::move(text)}, eui::TextFont{.font_size = size}, eui::TextColor{colour});
}

void spawn_back(ecs::ChildSpawner& parent, Kind back) {
  ui::spawn_button(parent, ui::accent_button("Back", kLightText, UiAction::of(back)));
}

void build_main(ecs::ChildSpawner& root) {
  // The Main, Controls, Duel and PlayOnline panels each get a canvas marker and a default
  // UiTransform here. The Solo and step panels get neither, so a query for those components does
  // not match them.
  spawn_panel_node(root, MenuScreen::Main).insert(MainMenuCanvas{}).insert(eui::UiTransform{}).with_children([](ecs::ChildSpawner& p) {
    spawn_text(p, "BRINDLEMAR", 110, kLightText);
    spawn_text(p, "Three storms.  One arena.", 24, kGold);
    spawn_separator(p);
    eui::Node diamonds;
    diamonds.column_gap = eui::px(22);
    diamonds.margin = eui::UiRect::bottom_only(eui::px(28));
    p.spawn(diamonds).with_children([](ecs::ChildSpawner& d) {
      for (const render::Color c : {render::Color::srgb(0.878f, 0.282f, 0.31f), render::Color::srgb(0.29f, 0.498f, 0.878f),
                                    render::Color::srgb(0.91f, 0.784f, 0.29f)}) {
        // Turned by pi/4, a 14 px square becomes a diamond of about 14 x 1.414 = 19.8 px from
        // corner to corner, which matters when changing the size or the gap.
        eui::Node square;
        square.width = eui::px(14);
        square.height = eui::px(14);
        d.spawn(square, eui::BackgroundColor{c}, eui::UiTransform::from_rotation(eui::Rot2::radians(std::numbers::pi_v<float> / 4)));
      }
    });
    p.spawn(column(14)).with_children([](ecs::ChildSpawner& buttons) {
      ui::spawn_button(buttons, ui::accent_button("Start Demo", kLightText, UiAction::of(Kind::StartDemo)));
      // Only the look of this button is used. The empty UiAction is left behind and the look is
      // paired with an OnlineAction, so handle_actions, which queries for UiAction, does not see
      // the press.
      auto online = ui::accent_button("Play Online", kGold, UiAction{});
      ui::spawn_button(buttons, ui::ButtonBundle<OnlineAction>{std::move(online.look), OnlineAction::Open});
      ui::spawn_button(buttons, solo_button("Solo", kLightText, SoloAction::of(SoloAction::Kind::OpenSolo)));
      ui::spawn_button(buttons, duel_button("Duel (online)", DuelAction::OpenDuel));
      // The zero height is a placeholder that the next line replaces with auto; left in, the row
      // would have no height of its own. The width is the sum of its parts: 150 for Controls, 12
      // for the gap and 118 for Quit make 280, so these numbers must change together.
      eui::Node last = row(0, 12);
      last.height = eui::kAuto;
      last.width = eui::px(280);
      buttons.spawn(last).with_children([](ecs::ChildSpawner& r) {
        ui::spawn_button(r, mouse_sensitivity_menu::control_button(
                                "Controls", SensitivityAction::of(SensitivityAction::Kind::OpenControls), 150));
        auto quit = ui::accent_button("Quit", kLightText, UiAction::of(Kind::Quit));
        // Narrows the standard look to fit beside Controls. The padding goes to zero because it
        // would otherwise take room from the label inside the fixed 118 px.
        quit.look.node.width = eui::px(118);
        quit.look.node.height = eui::px(44);
        quit.look.node.padding = eui::UiRect::all(eui::px(0));
        ui::spawn_button(r, std::move(quit));
      });
    });
  });
}

void build_controls(ecs::ChildSpawner& root) {
  spawn_panel_node(root, MenuScreen::Controls)
      .insert(ControlsMenuCanvas{})
      .insert(eui::UiTransform{})
      .with_children([](ecs::ChildSpawner& p) { mouse_sensitivity_menu::spawn_panel(p); });
}

void build_duel(ecs::ChildSpawner& root) {
  // The nested lambdas capture this by reference, so they depend on with_children running them
  // before this function returns.
  const auto hint = kLightText.with_alpha(0.75f);
  spawn_panel_node(root, MenuScreen::Duel).insert(DuelMenuCanvas{}).insert(eui::UiTransform{}).with_children([&](ecs::ChildSpawner& p) {
    spawn_card(p).with_children([&](ecs::ChildSpawner& c) {
      eui::Node title;
      title.max_width = eui::percent(100);
      c.spawn(title, eui::Text{"DUEL (ONLINE)"}, eui::TextFont{.font_size = 28}, eui::TextColor{kLightText});
      spawn_separator(c);
      spawn_text(c, "Server address", 12, hint);
      eui::Node box = full_width();
      // A minimum rather than a fixed height: the box stays visible while the address is empty and
      // can still grow if the text wraps.
      box.min_height = eui::px(44);
      box.padding = eui::UiRect::axes(eui::px(10), eui::px(8));
      c.spawn(box, eui::BackgroundColor{ui::palette::kPanelBackground}).with_children([](ecs::ChildSpawner& b) {
        spawn_marked(b, DuelAddressText{}, full_width(), 18, kGold);
      });
      spawn_text(c, "Your level (first joiner sets the duel's level)", 12, hint);
      c.spawn(row(40, 12)).with_children([](ecs::ChildSpawner& r) {
        ui::spawn_button(r, duel_step_button("\u2212", DuelAction::LevelDown));
        eui::Node level;
        // Reserves room for the level text so that the step buttons on either side do not move
        // when it goes from one digit to two.
        level.min_width = eui::px(84);
        spawn_marked(r, DuelLevelText{}, level, 18, kLightText);
        ui::spawn_button(r, duel_step_button("+", DuelAction::LevelUp));
      });
      // Unlike the address and level texts, this one starts with content, and its marker allows
      // that content to be replaced later.
      spawn_marked(c, DuelHintText{}, full_width(), 12, hint, "Type to edit | Backspace to delete");
      ui::spawn_button(c, duel_button("Connect", DuelAction::Connect));
      spawn_back(c, Kind::BackToMain);
    });
  });
}

// The name and server fields of the online entry card: buttons that take the keyboard's focus.
template <typename Marker>
void spawn_field(ecs::ChildSpawner& card, OnlineAction focus, Marker marker, float size, render::Color colour) {
  // The focus action sits on the box and the marker on the text inside it, so code that needs both
  // has to go through the parent and child relation. The box keeps at least 40 px even when its
  // text is empty.
  eui::Node n = full_width();
  n.min_height = eui::px(40);
  n.padding = eui::UiRect::axes(eui::px(10), eui::px(8));
  n.border = eui::UiRect::all(eui::px(2));
  card.spawn(eui::Button{}, n, eui::BackgroundColor{ui::palette::kPanelBackground},
             eui::BorderColor::all(ui::palette::kPanelBorder.with_alpha(ui::palette::kIdleBorderAlpha)),
             eui::BorderRadius::all(eui::px(6)), focus)
      .with_children([&](ecs::ChildSpawner& f) { spawn_marked(f, marker, full_width(), size, colour); });
}

void build_play_online(ecs::ChildSpawner& root) {
  spawn_panel_node(root, MenuScreen::PlayOnline)
      .insert(PlayOnlineCanvas{})
      .insert(eui::UiTransform{})
      .with_children([](ecs::ChildSpawner& p) {
        spawn_card(p).with_children([](ecs::ChildSpawner& c) {
          spawn_text(c, "PLAY ONLINE", 28, kLightText);
          spawn_text(c, "Your name", 12, kMutedText);
          spawn_field(c, OnlineAction::FocusName, OnlineNameText{}, 18, kGold);
          spawn_field(c, OnlineAction::FocusServer, OnlineServerText{}, 12, kMutedText);
          spawn_text(c, "Brindlemar sends anonymous gameplay and performance stats", 12, kMutedText);
          spawn_marked(c, OnlineStatusText{}, full_width(), 14, kLightText);
          // The look is assembled directly instead of through accent_button, then paired with
          // OnlineAction::Join so that the press is not handled as a UiAction.
          ui::ButtonLook join{ui::button_node(eui::px(280), eui::UiRect::axes(eui::px(28), eui::px(12))),
                              eui::BorderRadius::all(eui::px(6)), "Join", 22, kGold};
          join.node.align_items = eui::AlignItems::Default;
          ui::spawn_button(c, ui::ButtonBundle<OnlineAction>{std::move(join), OnlineAction::Join});
          spawn_back(c, Kind::BackToMain);
          spawn_text(c, "Type to edit | Tab: name / server | Enter: Join | Esc: Back", 12, kMutedText);
        });
      });
}

void build_solo(ecs::ChildSpawner& root) {
  spawn_panel_node(root, MenuScreen::Solo).with_children([](ecs::ChildSpawner& p) {
    spawn_text(p, "SOLO", 54, kLightText);
    spawn_text(p, "Alone on the map \u2014 no bots, no server", 14, kGold.with_alpha(0.8f));
    spawn_separator(p);
    // The label starts empty. spawn_button returns the label entity, and tagging it with
    // SoloClassText lets the class name be written there whenever the choice changes.
    auto cycle = solo_button("", kLightText, SoloAction::of(SoloAction::Kind::CycleClass));
    const auto class_button = ui::spawn_button(p, std::move(cycle));
    p.commands().entity(class_button.label).insert(SoloClassText{});
    p.spawn(row(40, 12)).with_children([](ecs::ChildSpawner& r) {
      ui::spawn_button(r, solo_step_button("\u2212", SoloAction::of(SoloAction::Kind::LevelDown)));
      eui::Node level;
      level.min_width = eui::px(84);
      spawn_marked(r, SoloLevelText{}, level, 18, kLightText);
      ui::spawn_button(r, solo_step_button("+", SoloAction::of(SoloAction::Kind::LevelUp)));
    });
    // False leaves out team size and the passive switch, so this screen shows only team, team
    // count and opponent.
    spawn_setup_row(p, false);
    // Uses the same arena table as the arena step but attaches SoloAction::start, so a press here
    // starts a solo match instead of choosing the demo's arena.
    for (const auto& arena : ARENA_CHOICES)
      ui::spawn_button(p, solo_button(std::string(arena.label), arena.highlighted ? kGold : kLightText,
                                      SoloAction::start(arena.value)));
    spawn_back(p, Kind::BackToMain);
  });
}

// One choice: its button and, below it, its subtitle.
void spawn_choice(ecs::ChildSpawner& parent, std::string label, std::string_view subtitle, bool highlighted,
                  UiAction action) {
  // The inner column keeps the subtitle 4 px below its button, whatever gap the panel puts between
  // choices. Highlighting affects both parts: gold instead of light text, and a subtitle at 0.8
  // alpha instead of 0.55.
  parent.spawn(column(4)).with_children([&](ecs::ChildSpawner& c) {
    ui::spawn_button(c, ui::accent_button(std::move(label), highlighted ? kGold : kLightText, action));
    spawn_text(c, std::string(subtitle), 14, highlighted ? kGold.with_alpha(0.8f) : kLightText.with_alpha(0.55f));
  });
}

// Lays out one step screen: title, separator, choices and Back. The callback runs once per row, in
// table order, and spawns that row's entry, which lets tables with different row types share the
// layout.
template <typename Rows, typename Each>
void build_step(ecs::ChildSpawner& root, MenuScreen screen, const char* title, const Rows& rows, Kind back,
                Each&& each) {
  spawn_panel_node(root, screen).with_children([&](ecs::ChildSpawner& p) {
    spawn_text(p, title, 54, kLightText);
    spawn_separator(p);
    // Only the arena step has the full set-up row, above the choices, because pressing an arena
    // there already starts the match.
    if (screen == MenuScreen::ArenaStep) spawn_setup_row(p, true);
    for (const auto& r : rows) each(p, r);
    // The wrapper exists for its margin, which sets Back 12 px further from the last choice than
    // the choices are from each other.
    eui::Node tail;
    tail.margin = eui::UiRect::top_only(eui::px(12));
    p.spawn(tail).with_children([&](ecs::ChildSpawner& t) { spawn_back(t, back); });
  });
}

// Each step names the one before it as its Back target: arena to class, class to level, level to
// difficulty, and difficulty to Main. A new step needs its neighbours' targets changed here and a
// matching forward move in handle_actions.
void build_steps(ecs::ChildSpawner& root, const LoadedContent& content) {
  build_step(root, MenuScreen::DifficultyStep, "CHOOSE DIFFICULTY", DIFFICULTY_CHOICES, Kind::BackToMain,
             [](ecs::ChildSpawner& p, const auto& r) {
               spawn_choice(p, std::string(r.label), r.subtitle, r.highlighted,
                                             UiAction::choose_difficulty(r.value));
             });
  build_step(root, MenuScreen::LevelStep, "CHOOSE LEVEL", LEVEL_CHOICES, Kind::BackToDifficulty,
             [](ecs::ChildSpawner& p, const auto& r) {
               spawn_choice(p, std::string(r.label), r.subtitle, r.highlighted,
                                          UiAction::choose_level(r.value));
             });
  // Class rows differ from the other tables: the label is looked up in the loaded content, and the
  // highlight is decided here, for Wizard only, instead of being read from the row.
  build_step(root, MenuScreen::ClassStep, "CHOOSE YOUR CLASS", CLASS_CHOICES, Kind::BackToLevel,
             [&](ecs::ChildSpawner& p, const ClassChoice& r) {
               spawn_choice(p, class_label(content, r.kind), r.tagline,
                                            r.kind == sim::ClassKind::Wizard, UiAction::choose_class(r.kind));
             });
  build_step(root, MenuScreen::ArenaStep, "CHOOSE ARENA", ARENA_CHOICES, Kind::BackToClass,
             [](ecs::ChildSpawner& p, const auto& r) {
               spawn_choice(p, std::string(r.label), r.subtitle, r.highlighted,
                                        UiAction::choose_arena(r.value));
             });
}

void build_footer(ecs::ChildSpawner& root) {
  eui::Node n;
  // Absolute positioning takes the footer out of the backdrop's flow, so it does not push the
  // panels. As it spans the full width, it also ignores picking, or it could catch the pointer
  // over buttons that reach down into the strip.
  n.position_type = eui::PositionType::Absolute;
  n.bottom = eui::px(18);
  n.width = eui::percent(100);
  n.justify_content = eui::JustifyContent::Center;
  root.spawn(MenuFooter{}, n, eui::Pickable::ignore(), scene::Visibility::Inherited).with_children([](ecs::ChildSpawner& f) {
    spawn_text(f, "WASD walk \u00b7 Shift run \u00b7 Mouse look \u00b7 LMB cast \u00b7 1-9 switch spells \u00b7 E bias nodes", 14,
               kLightText.with_alpha(0.55f));
  });
}

}  // namespace

void spawn_setup_row(ecs::ChildSpawner& parent, bool size_stepper) {
  eui::Node n;
  // Lets the settings break onto further lines when they do not fit within 90 % of the parent;
  // row_gap then separates those lines.
  n.flex_wrap = eui::FlexWrap::Wrap;
  n.max_width = eui::percent(90);
  n.align_items = eui::AlignItems::Center;
  n.justify_content = eui::JustifyContent::Center;
  n.align_content = eui::AlignContent::Center;
  n.row_gap = eui::px(8);
  n.column_gap = eui::px(8);
  parent.spawn(n).with_children([&](ecs::ChildSpawner& r) {
    // Puts the same action on the button and, as SetupText, on its label, so the label can be
    // matched to the setting it displays.
    const auto setting = [&](SetupAction action) {
      const auto made = ui::spawn_button(r, setup_button(action));
      r.commands().entity(made.label).insert(SetupText{action});
    };
    setting(SetupAction::CycleTeam);
    setting(SetupAction::ToggleTeamCount);
    setting(SetupAction::CycleOpponent);
    if (!size_stepper) return;
    ui::spawn_button(r, setup_step_button(SetupAction::TeamSizeDown, "\u2212"));
    // The size text stands between two buttons with fixed labels, so it is spawned separately and
    // tagged with TeamSizeUp. TeamSizeDown tags no text; tagging one with it as well would add a
    // second entry for the size.
    spawn_marked(r, SetupText{SetupAction::TeamSizeUp}, eui::Node{}, 16, kGold);
    ui::spawn_button(r, setup_step_button(SetupAction::TeamSizeUp, "+"));
    setting(SetupAction::TogglePassive);
  });
}

void build_menu(ecs::Commands commands, ecs::Res<LoadedContent> content) {
  // Runs on every build, so returning from a match opens the Main panel, not the step the player
  // left from.
  commands.insert_resource(MenuScreen::Main);
  eui::Node backdrop;
  backdrop.width = eui::percent(100);
  backdrop.height = eui::percent(100);
  // The state scope sits on the backdrop alone; everything else is spawned beneath it and goes
  // when it is despawned on leaving the menu.
  commands
      .spawn(backdrop, eui::BackgroundColor{ui::palette::kPanelBackground}, app::StateScoped<AppState>{AppState::Menu})
      .with_children([&](ecs::ChildSpawner& root) {
        build_main(root);
        build_controls(root);
        build_duel(root);
        build_play_online(root);
        build_solo(root);
        build_steps(root, *content);
        build_footer(root);
      });
}

}  // namespace brindlemar::client::menu
