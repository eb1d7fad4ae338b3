/*
 * Keeps the lobby's root, backdrop and canvas for as long as a session exists, and refills the
 * canvas from the snapshot, chat and results. rebuild_lobby drives this: it clears the canvas,
 * passes one counter through the builders by reference, and stores the final count in FocusRing.
 * The controls built here record the counter's value at their creation, so build order is also
 * focus order. sync_focus_outline then colours the outline whose index matches LobbyFocus, while
 * resize_lobby_canvas styles and fits the canvas without rebuilding its content.
 */
#include "client/screens/lobby_ui/tree.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/base/stacking.hpp"
#include "client/screens/menu/choices.hpp"
#include "client/match/arena/team_colors.hpp"
#include "client/screens/ui/button.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client::lobby_ui {

using namespace engine;
namespace eui = engine::ui;
namespace phase = net::lobby_phase;

namespace {

// Cuts to at most `max` bytes without splitting a character.
std::string cut_bytes(std::string s, std::size_t max) {
  if (s.size() <= max) return s;
  // s[end] is the first byte to be dropped. While it is a UTF-8 continuation byte (10xxxxxx) the
  // cut would fall inside a character, so it moves back to the lead byte. With max 9 and eight
  // ASCII letters followed by a two-byte character, s[9] is a continuation byte, end becomes 8 and
  // the whole character goes.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s;
}

// The width is a minimum: fmt pads shorter text with spaces but never shortens longer text, so
// whatever must fit a column has to be cut beforehand.
std::string left(std::string s, std::size_t width) { return fmt::format("{:<{}}", s, width); }
template <typename T>
std::string right(T v, std::size_t width) {
  return fmt::format("{:>{}}", v, width);
}

// With a basis of 0 and a positive grow factor, the column's height comes from the space left over
// by its siblings, not from its own content. The top bar and the chat refuse to shrink, so this
// panel is the one that gives way.
eui::Node grow_column(float grow) {
  eui::Node n = panel_node();
  n.flex_grow = grow;
  n.flex_basis = eui::px(0);
  return n;
}

}  // namespace

std::string class_name(const LoadedContent* content, std::uint8_t class_kind) {
  // The tag is a raw byte, so its range is checked before the cast; only 0 to 3 reach the enum.
  if (class_kind > 3) return "?";
  const auto kind = static_cast<sim::ClassKind>(class_kind);
  return content ? class_label(*content, kind) : std::string(sim::name_of(kind));
}

// Compares raw tags and never casts the incoming byte to a MapId, so an unknown value simply finds
// no row. The returned strings are copies of the table's views.
std::optional<std::pair<std::string, std::string>> lobby_map(std::uint8_t map) {
  for (const auto& choice : ARENA_CHOICES)
    if (static_cast<std::uint8_t>(choice.value) == map)
      return std::pair(std::string(choice.label), std::string(choice.subtitle));
  return std::nullopt;
}

std::string team_label(std::uint8_t team) {
  static constexpr const char* kNames[] = {"RED", "BLUE", "YELLOW"};
  return team < 3 ? kNames[team] : "?";
}

// Uses the same bound as team_label, so a tag of 3 or more gets the muted colour and is never cast
// to a Team.
render::Color team_colour(std::uint8_t team) {
  return team < 3 ? team_color(static_cast<sim::Team>(team)) : palette::kMutedText;
}

// Counts only players who have a team and are not waiting, so the total can be smaller than the
// snapshot's player list. If Ann has loaded, Bob has not and Cy has no team, the line reads 1/2
// and leaves Cy out.
std::string loading_line(const net::LobbySnapshot& snapshot) {
  // Null in any other phase; every counted player then shows as "..." and the loaded count stays
  // 0.
  const auto* loading = std::get_if<phase::Loading>(&snapshot.phase);
  std::size_t loaded = 0, counted = 0;
  std::string list;
  for (const net::LobbyPlayer& p : snapshot.players) {
    if (!p.team || p.waiting) continue;
    const bool ok =
        loading && std::find(loading->loaded.begin(), loading->loaded.end(), p.id) != loading->loaded.end();
    loaded += ok;
    ++counted;
    if (!list.empty()) list += ", ";
    list += fmt::format("{} {}", p.name, ok ? "OK" : "...");
  }
  return fmt::format("Waiting for players ({}/{} loaded: {})", loaded, counted, list);
}

// These widths (18, 10, 6, 7, 8, 7, together 56 characters) must stay equal to those in
// results_row, or the headings drift away from their numbers.
std::string results_header() {
  return left("Name", 18) + left("Class", 10) + right("Kills", 6) + right("Deaths", 7) + right("Damage", 8) +
         right("Heals", 7);
}

std::string results_row(const net::ResultRow& row, const LoadedContent* content) {
  // Nine bytes in a column of ten leave at least one space before the kills column, however long
  // the content's class name is.
  const std::string cls = row.class_kind > 3 ? "?" : cut_bytes(class_name(content, row.class_kind), 9);
  return left(row.name + (row.bot ? " (bot)" : ""), 18) + left(cls, 10) + right(row.kills, 6) + right(row.deaths, 7) +
         right(row.damage, 8) + right(row.heals, 7);
}

ecs::EntityCommands text(ecs::ChildSpawner& parent, std::string s, float size, render::Color colour) {
  return parent.spawn(eui::Node{}, eui::Text{std::move(s)}, eui::TextFont{.font_size = size}, eui::TextColor{colour});
}

// A line of the results table. Its columns are padded with spaces, so they line up only where every
// character is as wide as every other, and the header as wide as the rows: the monospaced face, at
// the rows' size for both.
constexpr float kResultsTableSize = 14.0f;
ecs::EntityCommands table_line(ecs::ChildSpawner& parent, std::string s, render::Color colour) {
  return parent.spawn(eui::Node{}, eui::Text{std::move(s)},
                      eui::TextFont{.face = eui::FontFace::Mono, .font_size = kResultsTableSize}, eui::TextColor{colour});
}

eui::Node panel_node() {
  eui::Node n;
  n.flex_direction = eui::FlexDirection::Column;
  n.padding = eui::UiRect::all(eui::px(8));
  n.border = eui::UiRect::all(eui::px(1));
  n.row_gap = eui::px(4);
  n.overflow = eui::Overflow::clip();
  return n;
}

ecs::EntityCommands panel(ecs::ChildSpawner& parent, eui::Node node) {
  return parent.spawn(std::move(node), eui::BackgroundColor{palette::kPanelBackground},
                      eui::BorderColor::all(palette::kPanelBorder), eui::BorderRadius::all(eui::px(8)));
}

// sync_focus_outline queries for Focusable together with Outline, so a control needs this
// component from the start to be found; afterwards only its colour changes.
eui::Outline idle_outline() { return eui::Outline{eui::px(2), eui::px(1), render::Color::none()}; }

// The control takes the counter's current value as its focus index, and the counter moves on once
// the entity is spawned. Starting from 0, the first control gets index 0 and the counter ends at
// 1, which is both the next index and the number of controls so far.
ecs::Entity control(ecs::ChildSpawner& parent, std::size_t& counter, std::string label, LobbyAction action,
                    render::Color text_colour) {
  eui::Node n;
  n.padding = eui::UiRect{eui::px(10), eui::px(10), eui::px(5), eui::px(5)};
  n.border = eui::UiRect::all(eui::px(2));
  n.flex_shrink = 0.0f;
  n.justify_content = eui::JustifyContent::Center;
  n.align_items = eui::AlignItems::Center;
  const ecs::Entity e =
      parent
          .spawn(eui::Button{}, std::move(n), ui::idle_background(), ui::idle_border(),
                 eui::BorderRadius::all(eui::px(6)), std::move(action), Focusable{counter}, idle_outline(),
                 eui::Text{std::move(label)}, eui::TextFont{.font_size = 14.0f}, eui::TextColor{text_colour},
                 eui::TextLayout{eui::Justify::Center})
          .id();
  ++counter;
  return e;
}

void build_top_bar(ecs::ChildSpawner& parent, std::size_t& counter, const net::LobbySnapshot& snapshot,
                   std::string title) {
  eui::Node n = panel_node();
  // panel_node gives a column; the bar turns it into a row, so column_gap is what separates its
  // items.
  n.flex_direction = eui::FlexDirection::Row;
  n.align_items = eui::AlignItems::Center;
  n.column_gap = eui::px(12);
  n.flex_shrink = 0.0f;
  panel(parent, n).with_children([&](ecs::ChildSpawner& bar) {
    control(bar, counter, "Leave", LobbyAction::of(LobbyAction::Kind::AskLeave), palette::kLightText);
    text(bar, std::move(title), 20, palette::kLightText);
    text(bar,
         fmt::format("{} players / {} max  |  server v{}", snapshot.players.size(), snapshot.max_players,
                     snapshot.server_version),
         12, palette::kMutedText);
  });
}

// Shows the chat lines above an input box that is itself a button, so the box takes one focus
// index even while nobody is typing.
void build_chat(ecs::ChildSpawner& parent, std::size_t& counter, const std::deque<net::ChatLine>& chat,
                const LobbyUi& ui) {
  eui::Node n = panel_node();
  n.flex_shrink = 0.0f;
  panel(parent, n).with_children([&](ecs::ChildSpawner& box) {
    for (const ShownLine& line : shown_chat(chat, ui.muted))
      text(box, line.text, 14, line.notice ? palette::kMutedText : palette::kLightText);
    // An open rename wins over typing, since both use this one box. The trailing underscore stands
    // in for a text cursor: a rename draft of "Ann" shows as "New name: Ann_".
    std::string label = ui.rename   ? fmt::format("New name: {}_   (Enter to rename, Esc to cancel)", *ui.rename)
                        : ui.typing ? fmt::format("> {}_   (Enter to send, Esc to close)", ui.chat_input)
                                    : std::string("> Press Enter to chat");
    eui::Node input;
    input.padding = eui::UiRect{eui::px(8), eui::px(8), eui::px(4), eui::px(4)};
    input.border = eui::UiRect::all(eui::px(1));
    input.flex_shrink = 0.0f;
    // ui::palette is the menus' palette even though a parameter is also called ui, because name
    // lookup before :: ignores variables. It gives the box the menus' own background, not the
    // lobby's version with its alpha set to 0.94.
    box.spawn(eui::Button{}, input, eui::BackgroundColor{ui::palette::kPanelBackground},
              eui::BorderColor::all(palette::kPanelBorder), eui::BorderRadius::all(eui::px(4)),
              LobbyAction::of(LobbyAction::Kind::OpenChat), Focusable{counter}, idle_outline(),
              eui::Text{std::move(label)}, eui::TextFont{.font_size = 14.0f}, eui::TextColor{palette::kLightText});
    // The box is spawned without control(), so the counter has to be advanced by hand; otherwise
    // the next control would share its index.
    ++counter;
  });
}

// Takes no counter because nothing in this panel can be focused.
void build_loading(ecs::ChildSpawner& parent, const net::LobbySnapshot& snapshot) {
  eui::Node n = grow_column(1.0f);
  n.justify_content = eui::JustifyContent::Center;
  n.align_items = eui::AlignItems::Center;
  panel(parent, n).with_children([&](ecs::ChildSpawner& body) {
    const auto map = lobby_map(snapshot.settings.map);
    text(body, fmt::format("Loading {}", map ? map->first : "Unknown map"), 24, palette::kLightText);
    eui::Node wide;
    // The text node spans the panel, so that centring applies across the panel's width.
    wide.width = eui::percent(100);
    body.spawn(wide, eui::Text{loading_line(snapshot)}, eui::TextFont{.font_size = 14.0f},
               eui::TextColor{palette::kLightText}, eui::TextLayout{eui::Justify::Center});
  });
}

void build_results(ecs::ChildSpawner& parent, const std::optional<net::MatchResults>& results,
                   const LoadedContent* content) {
  panel(parent, grow_column(1.0f)).with_children([&](ecs::ChildSpawner& body) {
    if (!results) {
      text(body, "Waiting for the results...", 14, palette::kLightText);
      return;
    }
    eui::Node wide;
    wide.width = eui::percent(100);
    // A missing winner and a tag outside the three teams are both shown as a draw; the check also
    // guards the dereferences below.
    const bool won = results->winner && *results->winner < 3;
    body.spawn(wide, eui::Text{won ? team_label(*results->winner) + " WINS" : std::string("DRAW")},
               eui::TextFont{.font_size = 32.0f},
               eui::TextColor{won ? team_colour(*results->winner) : palette::kLightText},
               eui::TextLayout{eui::Justify::Center});
    // Seconds are padded to two digits: 125 seconds gives 2:05.
    text(body, fmt::format("Match length {}:{:02}", results->length_secs / 60, results->length_secs % 60), 12,
         palette::kMutedText);
    // Each team gets its own heading, table header and rows, in team order; within a team the rows
    // keep the order they arrived in. A team without rows is skipped entirely.
    for (std::uint8_t team = 0; team < 3; ++team) {
      bool any = false;
      for (const net::ResultRow& row : results->rows) any |= row.team == team;
      if (!any) continue;
      text(body, fmt::format("{}  -  nodes held: {}", team_label(team), results->team_bytes[team]), 14,
           team_colour(team));
      table_line(body, results_header(), palette::kMutedText);
      for (const net::ResultRow& row : results->rows)
        if (row.team == team) table_line(body, results_row(row, content), palette::kLightText);
    }
    body.spawn(wide, CountdownText{}, eui::Text{}, eui::TextFont{.font_size = 14.0f}, eui::TextColor{palette::kGold});
  });
}

void rebuild_lobby(RebuildInputs in, ecs::Query<LobbyRootRow, ecs::With<LobbyRoot>> roots,
                   ecs::Query<eui::ImageNode&, ecs::With<LobbyBackdrop>> backdrops,
                   ecs::Query<ecs::Entity, ecs::With<LobbyCanvas>> canvases, ecs::ResMut<FocusRing> ring,
                   ecs::Local<bool> had_session, ecs::Commands commands) {
  const bool session = in.session.has_value();
  // True on the first run that sees a session. It forces a build even when no resource reports a
  // change. The flag is stored before the early return below, so the end of a session is
  // remembered and the next one counts as new.
  const bool appeared = session && !*had_session;
  *had_session = session;
  if (!session) {
    for (const LobbyRootRow root : roots) commands.entity(root.entity).despawn();
    return;
  }
  const net::LobbyClient& lobby = *in.lobby;
  const net::LobbyPlayer* me = lobby.snapshot ? lobby.snapshot->me() : nullptr;
  const render::Color tint = me && me->team ? team_colour(*me->team) : palette::kBackdropWithoutTeam;
  // The hidden screen keeps its entities and only switches the root's visibility; they are
  // despawned when the session goes.
  const auto shown = in.screen->value != LobbyScreen::kHidden ? scene::Visibility::Inherited : scene::Visibility::Hidden;
  std::optional<ecs::Entity> canvas;
  for (const ecs::Entity c : canvases) canvas = c;
  if (!canvas) {
    const auto backdrop =
        in.assets ? (*in.assets)->load<render::Image>(kBackdropImage) : asset::Handle<render::Image>{};
    eui::Node full;
    full.position_type = eui::PositionType::Absolute;
    full.width = eui::percent(100);
    full.height = eui::percent(100);
    // Spawned as the rebuild below would leave it: the roots query cannot see it until the commands run.
    auto root = commands.spawn(LobbyRoot{}, full, eui::BackgroundColor{palette::kBackdrop}, eui::GlobalZIndex{stacking::kLobby},
                               shown);
    root.add_child(commands.spawn(LobbyBackdrop{}, full, eui::ImageNode{backdrop, tint}).id());
    // The node starts with default values; resize_lobby_canvas adds the column layout and needs
    // both Node and UiTransform to find this entity.
    canvas = commands.spawn(LobbyCanvas{}, eui::Node{}, eui::UiTransform{}).id();
    root.add_child(*canvas);
  }
  // Comes after the creation step, so root and canvas exist even when there is nothing to rebuild.
  if (!appeared && !in.screen.is_changed() && !in.lobby.is_changed() && !in.ui.is_changed()) return;

  for (LobbyRootRow root : roots) root.visibility.set_if_neq(shown);
  for (auto image : backdrops)
    if (image.read().color != tint) image->color = tint;
  // Removes the old content but keeps the canvas entity, and with it the layout and fit already
  // applied. It has to come before the builders, which add to the same canvas.
  commands.entity(*canvas).despawn_descendants();
  if (!lobby.snapshot) {
    // Without a snapshot the canvas stays empty, so no focus positions may remain.
    ring.set_if_neq(FocusRing{0});
    return;
  }
  std::size_t counter = 0;
  const LoadedContent* content = in.content ? &**in.content : nullptr;
  ecs::ChildSpawner under(commands, *canvas);
  // The order of calls sets both layout and focus order. On the loading screen Leave gets index 0
  // and the chat box index 1, so the ring ends up as 2. A screen without a case builds nothing and
  // leaves the ring at 0.
  switch (in.screen->value) {
    case LobbyScreen::kLobby: build_lobby(under, counter, *lobby.snapshot, lobby.chat, *in.ui, content); break;
    case LobbyScreen::kLoading:
      build_top_bar(under, counter, *lobby.snapshot, "LOADING");
      build_loading(under, *lobby.snapshot);
      build_chat(under, counter, lobby.chat, *in.ui);
      break;
    case LobbyScreen::kResults:
      build_top_bar(under, counter, *lobby.snapshot, "RESULTS");
      build_results(under, lobby.results, content);
      build_chat(under, counter, lobby.chat, *in.ui);
      break;
    default: break;
  }
  ring.set_if_neq(FocusRing{counter});
}

// A rebuild spawns its controls with transparent outlines, so the gold one has to be restored from
// LobbyFocus. The colour is read first and written only when it differs.
void sync_focus_outline(ecs::Res<LobbyFocus> focus, ecs::Query<OutlinedControl> controls) {
  for (OutlinedControl c : controls) {
    const render::Color want = focus->index == c.focusable.index ? palette::kGold : render::Color::none();
    if (c.outline.read().color != want) c.outline->color = want;
  }
}

void resize_lobby_canvas(ui::PrimaryWindows windows, std::optional<ecs::Res<eui::UiScale>> scale,
                         ecs::Query<FittedCanvas, ecs::With<LobbyCanvas>> canvases) {
  const auto logical = ui::primary_logical_size(windows);
  // Without a window size the canvas keeps its last fit.
  if (!logical) return;
  const ui::UiFit fit =
      ui::fit_canvas(ui::interface_size(*logical, scale ? &**scale : nullptr), ui::kCanvasDesign);
  for (FittedCanvas c : canvases) {
    const eui::Node& now = c.node.read();
    // The direction doubles as the mark that styling is done: once it is Column, padding and gap
    // are not written again, while the fit below is applied on every run.
    if (now.flex_direction != eui::FlexDirection::Column) {
      c.node->flex_direction = eui::FlexDirection::Column;
      c.node->padding = eui::UiRect::all(eui::px(10));
      c.node->row_gap = eui::px(8);
    }
    ui::apply_ui_fit(fit, c.node, c.transform);
  }
}

}  // namespace brindlemar::client::lobby_ui
