// The lobby screen proper: teams, match settings, the own class, level and name, chat, footer and the
// two cards that open over it.
#include <fmt/format.h>

#include <numbers>

#include "client/screens/lobby_ui/tree.hpp"
#include "client/base/stacking.hpp"
#include "client/screens/menu/choices.hpp"
#include "client/screens/ui/button.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client::lobby_ui {

using namespace engine;
namespace eui = engine::ui;
namespace phase = net::lobby_phase;
using Kind = LobbyAction::Kind;
using EditKind = SettingEdit::Kind;

namespace {

// Children that do not fit continue on a further line; row_gap separates those lines and
// column_gap the neighbours within one. Callers may still change the returned Node before spawning
// it, as player_row does with its padding and border.
eui::Node wrap_row(float row_gap = 4, float column_gap = 6) {
  eui::Node n;
  n.flex_wrap = eui::FlexWrap::Wrap;
  n.row_gap = eui::px(row_gap);
  n.column_gap = eui::px(column_gap);
  n.align_items = eui::AlignItems::Center;
  return n;
}

// This and match_phase are not written as opposites. A phase that is neither Lobby, Loading,
// Countdown nor InMatch makes both false, and build_lobby then shows neither the countdown line
// nor the Ready button.
bool waiting_phase(const net::LobbySnapshot& s) { return std::holds_alternative<phase::Lobby>(s.phase); }
bool match_phase(const net::LobbySnapshot& s) {
  return std::holds_alternative<phase::Loading>(s.phase) || std::holds_alternative<phase::Countdown>(s.phase) ||
         std::holds_alternative<phase::InMatch>(s.phase);
}

// A square turned by 45 degrees.
void team_mark(ecs::ChildSpawner& parent, render::Color colour) {
  eui::Node n;
  n.width = eui::px(10);
  n.height = eui::px(10);
  // Without this a header too narrow for its text could squeeze the square into a sliver.
  n.flex_shrink = 0.0f;
  parent.spawn(n, eui::BackgroundColor{colour},
               eui::UiTransform::from_rotation(eui::Rot2::radians(std::numbers::pi_v<float> / 4)));
}

// The border is drawn in both states and only the fill changes, so a player who becomes ready does
// not shift the rest of the row.
void ready_mark(ecs::ChildSpawner& parent, bool ready) {
  eui::Node n;
  n.width = eui::px(9);
  n.height = eui::px(9);
  n.border = eui::UiRect::all(eui::px(2));
  n.flex_shrink = 0.0f;
  parent.spawn(n, eui::BackgroundColor{ready ? palette::kReadyGreen : render::Color::none()},
               eui::BorderColor::all(ready ? palette::kReadyGreen : palette::kMutedText),
               eui::BorderRadius::all(eui::percent(50)));
}

// Spawns one player's line inside a team column. The own row is marked by a gold border and takes
// no focus number, so counter advances only for other players, whose rows open the player menu.
void player_row(ecs::ChildSpawner& column, std::size_t& counter, const net::LobbySnapshot& snapshot,
                const net::LobbyPlayer& p, const LobbyUi& ui) {
  const bool own = p.id == snapshot.you;
  eui::Node n = wrap_row();
  n.padding = eui::UiRect{eui::px(4), eui::px(4), eui::px(2), eui::px(2)};
  n.border = eui::UiRect::all(eui::px(1));
  auto row = column.spawn(n, eui::BackgroundColor{render::Color::srgba(0.086f, 0.071f, 0.169f, 0.6f)},
                          eui::BorderColor::all(own ? palette::kGold.with_alpha(0.6f) : render::Color::none()),
                          eui::BorderRadius::all(eui::px(4)));
  // The player menu offers nothing but Close for oneself, so the own row gets neither the button
  // nor the right-click observer.
  if (!own) {
    row.insert(eui::Button{})
        .insert(LobbyAction::on_player(Kind::OpenPlayerMenu, p.id))
        .insert(Focusable{counter++})
        .insert(idle_outline())
        .observe(right_click_name);
  }
  row.with_children([&](ecs::ChildSpawner& r) {
    ready_mark(r, p.ready);
    // The muted mark comes from this client's own LobbyUi, whereas the leader, speaking, waiting
    // and ready marks come from the snapshot.
    text(r, fmt::format("{}{}", p.name, ui.muted.contains(p.id) ? " (muted)" : ""), 14, palette::kLightText);
    if (p.leader) text(r, "[Leader]", 12, palette::kGold);
    if (p.speaking) text(r, "<))", 12, palette::kReadyGreen).insert(SpeakingIcon{});
    if (p.waiting) text(r, "waiting", 12, palette::kMutedText);
    if (p.ready)
      text(r, "Ready", 12, palette::kReadyGreen);
    else
      text(r, "Not ready", 12, palette::kMutedText);
  });
}

// Builds one column that is itself a join button and holds the rows of its members. With is_team
// false the team argument is ignored: the column gathers players without a team, and pressing it
// asks to join no team.
void team_column(ecs::ChildSpawner& parent, std::size_t& counter, const net::LobbySnapshot& snapshot,
                 const LobbyUi& ui, bool is_team, std::uint8_t team) {
  std::vector<const net::LobbyPlayer*> members;
  // p.team is an optional, so !p.team means "has no team" and not "team 0". An empty optional also
  // never equals a team number, so a teamless player cannot slip into team 0's column. The
  // pointers refer into snapshot.players and are used only during this call.
  for (const net::LobbyPlayer& p : snapshot.players)
    if (is_team ? p.team == team : !p.team) members.push_back(&p);
  const render::Color colour = is_team ? team_colour(team) : palette::kMutedText;
  eui::Node n;
  n.flex_direction = eui::FlexDirection::Column;
  n.padding = eui::UiRect::all(eui::px(6));
  n.border = eui::UiRect::all(eui::px(2));
  n.row_gap = eui::px(3);
  n.flex_grow = 1.0f;
  // A zero basis with equal growth gives the columns equal widths however long the names inside
  // them are.
  n.flex_basis = eui::px(0);
  // The column takes its focus number here, before its rows are made, so focus numbers run column
  // first, then its players, then the next column.
  auto col = parent.spawn(eui::Button{}, n, ui::idle_background(), eui::BorderColor::all(colour.with_alpha(0.7f)),
                          eui::BorderRadius::all(eui::px(6)),
                          LobbyAction::join_team(is_team ? std::optional(static_cast<sim::Team>(team)) : std::nullopt),
                          Focusable{counter++}, idle_outline());
  col.with_children([&](ecs::ChildSpawner& c) {
    c.spawn(wrap_row()).with_children([&](ecs::ChildSpawner& header) {
      team_mark(header, colour);
      // Two members with a team size of 3 read "2/3". The size is only displayed here; nothing in
      // this function stops a column from listing more members than that.
      text(header,
           is_team ? fmt::format("{} {}/{}", team_label(team), members.size(), snapshot.settings.team_size)
                   : fmt::format("NO TEAM {}", members.size()),
           14, palette::kLightText);
    });
    for (const net::LobbyPlayer* p : members) player_row(c, counter, snapshot, *p, ui);
  });
}

// Covers the whole parent with a half-transparent black layer and centres a panel in it, which
// fill then populates. The absolute position keeps the layer out of the parent's flow, so opening
// a card does not move the lobby beneath, and the global z-index lifts it above. The fill
// callbacks capture their caller's locals by reference, so they must run before this returns.
void modal_card(ecs::ChildSpawner& parent, const std::function<void(ecs::ChildSpawner&)>& fill) {
  eui::Node overlay;
  overlay.position_type = eui::PositionType::Absolute;
  overlay.width = eui::percent(100);
  overlay.height = eui::percent(100);
  overlay.justify_content = eui::JustifyContent::Center;
  overlay.align_items = eui::AlignItems::Center;
  parent.spawn(overlay, eui::BackgroundColor{render::Color::srgba(0, 0, 0, 0.5f)}, eui::GlobalZIndex{stacking::kLobbyDialog})
      .with_children([&](ecs::ChildSpawner& o) {
        eui::Node card = panel_node();
        card.padding = eui::UiRect::all(eui::px(16));
        card.row_gap = eui::px(8);
        card.align_items = eui::AlignItems::Center;
        panel(o, card).with_children([&](ecs::ChildSpawner& c) { fill(c); });
      });
}

struct SettingRow {
  std::string label;
  std::string value;
  std::vector<std::pair<std::string, SettingEdit>> buttons;
};

// Turns the settings into label, value and button triples, so settings_panel can draw each row the
// same way. Each button carries a SettingEdit; "-" and "+" hold a step of -1 or 1 rather than a
// new value, so the row does not compute the result or its limits.
std::vector<SettingRow> setting_rows(const net::LobbySettings& s) {
  const auto map = lobby_map(s.map);
  // The same number reads differently by rule: level 5 gives "Everyone at 5" when fixed and "Each
  // picks 1..5" otherwise.
  const bool fixed = s.level_rule.kind == net::LevelRule::Kind::Fixed;
  return {
      {"Mode", s.mode == 1 ? "Duel" : "Team match", {{"Change", {EditKind::Mode}}}},
      {"Map",
       fmt::format("{} - {}", map ? map->first : "Unknown map", map ? map->second : ""),
       {{"Next map", {EditKind::Map}}}},
      {"Levels",
       fixed ? fmt::format("Everyone at {}", s.level_rule.level) : fmt::format("Each picks 1..{}", s.level_rule.level),
       {{"Rule", {EditKind::Rule}}, {"-", {EditKind::Levels, -1}}, {"+", {EditKind::Levels, 1}}}},
      {"Team size", fmt::format("{}", s.team_size), {{"-", {EditKind::TeamSize, -1}}, {"+", {EditKind::TeamSize, 1}}}},
      {"Bots fill", s.bots_fill ? "On" : "Off", {{"Toggle", {EditKind::BotsFill}}}},
  };
}

// Draws the match settings, then the own class, level and name. Values are shown to everyone, but
// the edit buttons, auto-balance and shuffle are made only for the leader, so the number of focus
// slots used here differs between players.
void settings_panel(ecs::ChildSpawner& parent, std::size_t& counter, const net::LobbySnapshot& snapshot,
                    const LoadedContent* content) {
  const net::LobbyPlayer* me = snapshot.me();
  const bool leads = me && me->leader;
  // Stays "-" when no player in the snapshot is marked as leader; otherwise the first one found is
  // named.
  std::string leader = "-";
  for (const net::LobbyPlayer& p : snapshot.players)
    if (p.leader) {
      leader = p.name;
      break;
    }
  eui::Node n = panel_node();
  n.flex_grow = 1.0f;
  n.flex_basis = eui::px(0);
  panel(parent, n).with_children([&](ecs::ChildSpawner& box) {
    text(box, leads ? std::string("MATCH SETTINGS (you lead)") : fmt::format("MATCH SETTINGS (leader: {})", leader), 12,
         palette::kMutedText);
    for (const SettingRow& row : setting_rows(snapshot.settings)) {
      box.spawn(wrap_row()).with_children([&](ecs::ChildSpawner& r) {
        eui::Node label;
        label.width = eui::px(96);
        label.flex_shrink = 0.0f;
        r.spawn(label, eui::Text{row.label + ":"}, eui::TextFont{.font_size = 14.0f},
                eui::TextColor{palette::kMutedText});
        if (leads)
          for (const auto& [name, edit] : row.buttons)
            control(r, counter, name, LobbyAction::edit_setting(edit), palette::kLightText);
        text(r, row.value, 14, palette::kGold);
      });
    }
    if (leads)
      box.spawn(wrap_row()).with_children([&](ecs::ChildSpawner& r) {
        control(r, counter, "Auto-balance", LobbyAction::of(Kind::BalanceTeams), palette::kLightText);
        control(r, counter, "Shuffle", LobbyAction::of(Kind::ShuffleTeams), palette::kLightText);
      });
    text(box, "YOUR CLASS", 12, palette::kMutedText);
    box.spawn(wrap_row()).with_children([&](ecs::ChildSpawner& r) {
      // Every class gets a button, and the one whose tag matches the player's class_kind is gold.
      // If the snapshot does not contain this client, none is highlighted.
      for (const ClassChoice& choice : CLASS_CHOICES) {
        const auto tag = static_cast<std::uint8_t>(choice.kind);
        control(r, counter, class_name(content, tag), LobbyAction::pick_class(choice.kind),
                me && me->class_kind == tag ? palette::kGold : palette::kLightText);
      }
    });
    // This leaves only the panel's callback. Tagline, level and name all read from me, so they are
    // left out when the own player is not in the snapshot.
    if (!me) return;
    // class_kind is used directly as an index, so CLASS_CHOICES must keep its entries in the order
    // of the class tags. The bound check gives an empty line for a tag beyond the table.
    text(box, me->class_kind < CLASS_CHOICES.size() ? std::string(CLASS_CHOICES[me->class_kind].tagline) : "", 12,
         palette::kMutedText);
    box.spawn(wrap_row()).with_children([&](ecs::ChildSpawner& r) {
      text(r, fmt::format("Level {}", me->level), 14, palette::kLightText);
      // Under a fixed rule the level is still shown, but without step buttons, as the leader's
      // setting decides it.
      if (snapshot.settings.level_rule.kind == net::LevelRule::Kind::UpTo) {
        control(r, counter, "-", LobbyAction::step_level(-1), palette::kLightText);
        control(r, counter, "+", LobbyAction::step_level(1), palette::kLightText);
      }
    });
    box.spawn(wrap_row()).with_children([&](ecs::ChildSpawner& r) {
      text(r, fmt::format("Name: {}", me->name), 14, palette::kLightText);
      control(r, counter, "Rename", LobbyAction::of(Kind::StartRename), palette::kLightText);
    });
  });
}

}  // namespace

// Spawns the complete lobby tree under parent, handing focus numbers out in the order controls are
// built. Top bar, teams, settings, chat and footer draw from body, while the cards opened over
// them draw from counter.
void build_lobby(ecs::ChildSpawner& parent, std::size_t& counter, const net::LobbySnapshot& snapshot,
                 const std::deque<net::ChatLine>& chat, const LobbyUi& ui, const LoadedContent* content) {
  const net::LobbyPlayer* me = snapshot.me();
  const bool card = ui.confirm_leave || ui.player_menu.has_value();
  // While a card is flagged open, the controls beneath it number themselves from kParkedFocus in a
  // local copy. The caller's counter is therefore untouched by them, and the card's own buttons
  // get the first regular numbers.
  std::size_t parked = kParkedFocus;
  std::size_t& body = card ? parked : counter;

  build_top_bar(parent, body, snapshot, "BRINDLEMAR - THE LOBBY");
  if (match_phase(snapshot)) {
    eui::Node wide;
    wide.width = eui::percent(100);
    wide.flex_shrink = 0.0f;
    // The text is spawned empty; tick_countdowns finds it by its CountdownText tag and writes the
    // line, so time passing does not need a rebuild of the tree.
    parent.spawn(wide, CountdownText{}, eui::Text{}, eui::TextFont{.font_size = 14.0f}, eui::TextColor{palette::kGold},
                 eui::TextLayout{eui::Justify::Center}, eui::BackgroundColor{palette::kPanelBackground});
  }
  eui::Node main_row;
  main_row.flex_grow = 1.0f;
  main_row.column_gap = eui::px(8);
  parent.spawn(main_row).with_children([&](ecs::ChildSpawner& row) {
    eui::Node teams = panel_node();
    // The settings panel grows by 1.0 from the same zero basis, so the teams take 1.3 of 2.3
    // shares, about 57 percent of the free width.
    teams.flex_grow = 1.3f;
    teams.flex_basis = eui::px(0);
    panel(row, teams).with_children([&](ecs::ChildSpawner& t) {
      text(t, "TEAMS  (click a column to join)", 12, palette::kMutedText);
      eui::Node columns;
      columns.flex_grow = 1.0f;
      columns.column_gap = eui::px(6);
      t.spawn(columns).with_children([&](ecs::ChildSpawner& c) {
        // settings.teams is a bit mask with bit n for team n. A value of 5 (binary 101) builds
        // columns for teams 0 and 2 and skips team 1.
        for (std::uint8_t team = 0; team < 3; ++team)
          if (snapshot.settings.teams & (1u << team)) team_column(c, body, snapshot, ui, true, team);
        // The teamless column appears only while someone is in it, so it is no permanent choice
        // beside the teams.
        bool teamless = false;
        for (const net::LobbyPlayer& p : snapshot.players) teamless |= !p.team.has_value();
        if (teamless) team_column(c, body, snapshot, ui, false, 0);
      });
    });
    settings_panel(row, body, snapshot, content);
  });
  build_chat(parent, body, chat, ui);

  eui::Node footer;
  footer.justify_content = eui::JustifyContent::SpaceBetween;
  footer.align_items = eui::AlignItems::Center;
  footer.flex_shrink = 0.0f;
  parent.spawn(footer).with_children([&](ecs::ChildSpawner& f) {
    panel(f).with_children([&](ecs::ChildSpawner& hint) {
      text(hint, "Tab: move | Enter: select / chat | Hold V: talk | Esc: leave", 12, palette::kMutedText);
    });
    // Outside the waiting phase the footer keeps just its key hints, since readiness can only be
    // toggled before a match.
    if (!waiting_phase(snapshot)) return;
    const bool ready = me && me->ready;
    const ecs::Entity button =
        control(f, body, ready ? "Ready!  (click to un-ready)" : "Ready", LobbyAction::of(Kind::ToggleReady),
                ready ? palette::kReadyGreen : palette::kGold);
    // control has already made the button, so this larger Node goes onto the returned entity
    // afterwards. The minimum width limits how much the button changes size between its two
    // labels.
    eui::Node n;
    n.padding = eui::UiRect{eui::px(36), eui::px(36), eui::px(12), eui::px(12)};
    n.border = eui::UiRect::all(eui::px(2));
    n.min_width = eui::px(200);
    n.flex_shrink = 0.0f;
    n.justify_content = eui::JustifyContent::Center;
    n.align_items = eui::AlignItems::Center;
    f.commands().entity(button).insert(n);
  });

  // Leaving comes before the player menu, so if both are set only one card is built and only its
  // buttons take numbers from counter.
  if (ui.confirm_leave) {
    modal_card(parent, [&](ecs::ChildSpawner& c) {
      text(c, "Leave the lobby?", 20, palette::kLightText);
      eui::Node buttons = wrap_row(4, 10);
      c.spawn(buttons).with_children([&](ecs::ChildSpawner& r) {
        control(r, counter, "Leave", LobbyAction::of(Kind::ConfirmLeave), palette::kGold);
        control(r, counter, "Stay", LobbyAction::of(Kind::StayInLobby), palette::kLightText);
      });
    });
  } else if (ui.player_menu) {
    // The menu stores just a player id, so it is looked up again in each snapshot. The player may
    // have left since the menu was opened, and then no card is drawn.
    const net::LobbyPlayer* target = snapshot.find(*ui.player_menu);
    if (!target) return;
    const bool leads = me && me->leader;
    const bool own = target->id == snapshot.you;
    modal_card(parent, [&](ecs::ChildSpawner& c) {
      text(c, target->name, 20, palette::kLightText);
      // Handing over and kicking need the leader's role and another player as target. Muting needs
      // only the latter, and Close is there in each case.
      if (leads && !own) {
        control(c, counter, "Hand over leader", LobbyAction::on_player(Kind::PassLeadership, target->id),
                palette::kLightText);
        control(c, counter, "Kick", LobbyAction::on_player(Kind::KickPlayer, target->id), palette::kGold);
      }
      if (!own)
        control(c, counter, ui.muted.contains(target->id) ? "Unmute chat" : "Mute chat",
                LobbyAction::on_player(Kind::ToggleMute, target->id), palette::kLightText);
      control(c, counter, "Close", LobbyAction::of(Kind::ClosePlayerMenu), palette::kLightText);
    });
  }
}

}  // namespace brindlemar::client::lobby_ui
