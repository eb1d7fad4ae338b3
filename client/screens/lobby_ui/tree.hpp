#pragma once
// The lobby, loading and results trees: a persistent full-window root and fitted canvas, whose content
// is built again from the lobby state whenever it changes. Also the focus outline and the canvas fit.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "client/base/content.hpp"
#include "client/screens/lobby_ui/actions.hpp"
#include "client/screens/lobby_ui/screen.hpp"
#include "client/screens/lobby_ui/session.hpp"
#include "client/screens/ui/fit.hpp"
#include "client/screens/ui/palette.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render_records/color.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"

namespace brindlemar::client {

// Markers: the full-window root, and the fitted canvas under it that holds the screen.
struct LobbyRoot {};
struct LobbyCanvas {};
// The backdrop image over the whole root, beside the canvas: an image node lays out no children.
struct LobbyBackdrop {};
// The speaking mark of a player row.
struct SpeakingIcon {};

namespace lobby_ui {

// The menus' palette; the lobby's panels are a little see-through over its backdrop.
namespace palette {
using engine::render::Color;
inline constexpr Color kPanelBackground = ui::palette::kPanelBackground.with_alpha(0.94f);
inline constexpr Color kPanelBorder = ui::palette::kPanelBorder.with_alpha(0.55f);
using ui::palette::kButtonBackground;
using ui::palette::kGold;
using ui::palette::kLightText;
using ui::palette::kMutedText;
inline constexpr Color kReadyGreen = Color::srgb(0.498f, 0.878f, 0.651f);
inline constexpr Color kBackdropWithoutTeam = Color::srgb(0.98f, 0.533f, 0.008f);
inline constexpr Color kBackdrop = Color::srgb(0.086f, 0.071f, 0.169f);
}  // namespace palette

// While a card is open, the controls behind it count from here and never reach the ring.
inline constexpr std::size_t kParkedFocus = 9223372036854775807ull;

inline constexpr const char* kBackdropImage = "ui/lobby_backdrop.png";

// A class's display name: the content's, else the variant name; "?" past Healer.
std::string class_name(const LoadedContent* content, std::uint8_t class_kind);
// An arena's name and description from the menu's arena list; none for a map without an entry.
std::optional<std::pair<std::string, std::string>> lobby_map(std::uint8_t map);
// "RED", "BLUE", "YELLOW" and the team colours, by Team tag.
std::string team_label(std::uint8_t team);
engine::render::Color team_colour(std::uint8_t team);

// The loading line: "Waiting for players (1/2 loaded: Ann OK, Bob ...)".
std::string loading_line(const net::LobbySnapshot& snapshot);
// The results table's lines, padded with spaces into fixed columns.
std::string results_header();
std::string results_row(const net::ResultRow& row, const LoadedContent* content);

// What the builders share.
struct Build {
  engine::ecs::ChildSpawner& parent;
  std::size_t& counter;
};

// A text of the lobby's look.
engine::ecs::EntityCommands text(engine::ecs::ChildSpawner& parent, std::string s, float size,
                                 engine::render::Color colour);
// A lobby panel: a clipped column with the lobby's border and background.
engine::ui::Node panel_node();
engine::ecs::EntityCommands panel(engine::ecs::ChildSpawner& parent, engine::ui::Node node = panel_node());
// A lobby button taking the counter's next index.
engine::ecs::Entity control(engine::ecs::ChildSpawner& parent, std::size_t& counter, std::string label,
                            LobbyAction action, engine::render::Color text_colour);
// The focus outline every focusable control starts with: 2 px at 1 px offset, transparent.
engine::ui::Outline idle_outline();

void build_top_bar(engine::ecs::ChildSpawner& parent, std::size_t& counter, const net::LobbySnapshot& snapshot,
                   std::string title);
void build_chat(engine::ecs::ChildSpawner& parent, std::size_t& counter, const std::deque<net::ChatLine>& chat,
                const LobbyUi& ui);
void build_loading(engine::ecs::ChildSpawner& parent, const net::LobbySnapshot& snapshot);
void build_results(engine::ecs::ChildSpawner& parent, const std::optional<net::MatchResults>& results,
                   const LoadedContent* content);
// The lobby screen proper: teams, settings, class, chat, footer and the open card.
void build_lobby(engine::ecs::ChildSpawner& parent, std::size_t& counter, const net::LobbySnapshot& snapshot,
                 const std::deque<net::ChatLine>& chat, const LobbyUi& ui, const LoadedContent* content);

struct LobbyRootRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, engine::scene::Visibility&>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<engine::scene::Visibility> visibility;
};

struct RebuildInputs {
  using Fields = engine::ecs::Fields<engine::ecs::Res<LobbyScreen>, engine::ecs::Res<net::LobbyClient>,
                                     engine::ecs::Res<LobbyUi>, std::optional<engine::ecs::Res<OnlineSession>>,
                                     std::optional<engine::ecs::Res<LoadedContent>>,
                                     std::optional<engine::ecs::Res<engine::asset::AssetServer>>>;
  engine::ecs::Res<LobbyScreen> screen;
  engine::ecs::Res<net::LobbyClient> lobby;
  engine::ecs::Res<LobbyUi> ui;
  std::optional<engine::ecs::Res<OnlineSession>> session;
  std::optional<engine::ecs::Res<LoadedContent>> content;
  std::optional<engine::ecs::Res<engine::asset::AssetServer>> assets;
};

void rebuild_lobby(RebuildInputs in, engine::ecs::Query<LobbyRootRow, engine::ecs::With<LobbyRoot>> roots,
                   engine::ecs::Query<engine::ui::ImageNode&, engine::ecs::With<LobbyBackdrop>> backdrops,
                   engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<LobbyCanvas>> canvases,
                   engine::ecs::ResMut<FocusRing> ring, engine::ecs::Local<bool> had_session,
                   engine::ecs::Commands commands);

struct OutlinedControl {
  using Fields = engine::ecs::Fields<const Focusable&, engine::ui::Outline&>;
  const Focusable& focusable;
  engine::ecs::Mut<engine::ui::Outline> outline;
};
void sync_focus_outline(engine::ecs::Res<LobbyFocus> focus, engine::ecs::Query<OutlinedControl> controls);

struct FittedCanvas {
  using Fields = engine::ecs::Fields<engine::ui::Node&, engine::ui::UiTransform&>;
  engine::ecs::Mut<engine::ui::Node> node;
  engine::ecs::Mut<engine::ui::UiTransform> transform;
};
void resize_lobby_canvas(ui::PrimaryWindows windows, std::optional<engine::ecs::Res<engine::ui::UiScale>> scale,
                         engine::ecs::Query<FittedCanvas, engine::ecs::With<LobbyCanvas>> canvases);

}  // namespace lobby_ui

}  // namespace brindlemar::client
