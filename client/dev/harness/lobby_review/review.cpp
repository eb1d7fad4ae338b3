/*
 * Drives one player's lobby session as a state machine that moves forward once per update. drive
 * reads the app state, the lobby snapshot and the shown screen, and either types keys itself or
 * leaves a button action in Review::press. press_requested looks for the button carrying that
 * action, presses it and clears the request, so a request survives until its control exists. Both
 * systems meet only in the Review resource, which configure inserts before adding them.
 */
#include "client/dev/harness/lobby_review/review.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/screens/lobby_ui/actions.hpp"
#include "client/screens/lobby_ui/online_entry.hpp"
#include "client/screens/lobby_ui/session.hpp"
#include "client/dev/evidence/capture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "engine/app/state.hpp"
#include "engine/base/log.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/window/input.hpp"

namespace brindlemar::client::lobby_review {

using namespace engine;

namespace {

// Frames a screen is left to lay out and draw before it is captured, and given to the PNG writer
// before the program ends.
constexpr std::uint32_t kSettleFrames = 20;
constexpr std::uint32_t kWriterFrames = 60;
constexpr std::uint32_t kResultsFrames = 3;
// How often a command that has not shown in the lobby yet is sent again.
constexpr std::uint32_t kResendFrames = 60;

// The read-only resources drive needs. The session is optional because its presence is itself a
// signal: Entry starts only without one, and EntryShot moves on once there is one.
struct Inputs {
  using Fields = ecs::Fields<ecs::Res<app::State<AppState>>, ecs::Res<LobbyScreen>, ecs::Res<net::LobbyClient>,
                             ecs::Res<OnlineServer>, std::optional<ecs::Res<OnlineSession>>>;
  ecs::Res<app::State<AppState>> state;
  ecs::Res<LobbyScreen> screen;
  ecs::Res<net::LobbyClient> lobby;
  ecs::Res<OnlineServer> server;
  std::optional<ecs::Res<OnlineSession>> session;
};

// The shot number is raised before use, so the first file is number 1 and the numbers follow the
// order of capture.
void capture(Review& review, ecs::Commands& commands, std::string_view name) {
  const auto path = review::capture_path(review.dir, ++review.shots, name);
  spdlog::info("lobby-review: capturing {}", path.filename().string());
  review::request_capture(commands, path);
}

// Restarts the frame count with the step. drive adds one before it looks at the step, so a new
// step first sees frames == 1.
void advance(Review& review, Step step) {
  review.step = step;
  review.frames = 0;
}

// The pointer leads into the snapshot passed in and must not outlive it. It is null while the
// player is alone.
const net::LobbyPlayer* other_player(const net::LobbySnapshot& s) {
  for (const net::LobbyPlayer& p : s.players)
    if (p.id != s.you) return &p;
  return nullptr;
}

// Lines without a sender and the player's own lines do not count, and without a snapshot there is
// no own id to compare with, so the answer is false.
bool heard_other(const net::LobbyClient& lobby) {
  for (const net::ChatLine& line : lobby.chat)
    if (line.from && lobby.snapshot && *line.from != lobby.snapshot->you) return true;
  return false;
}

window::KeyboardInput named_key(window::NamedKey key) {
  return window::KeyboardInput::press(window::KeyCode::Unidentified, window::LogicalKey::name(key));
}

// Keys as a player types them: the text arrives as one key's text.
void type_text(ecs::MessageWriter<window::KeyboardInput>& keys, const std::string& text) {
  keys.write(window::KeyboardInput::press(window::KeyCode::Unidentified, window::LogicalKey::chr(text), text));
}

constexpr auto kDemoArena = static_cast<std::uint8_t>(sim::MapId::DemoArena);

// The leader steps the map once round with "Next map", one press per change the server shows, and
// ends on the open demo ground, quick to load on any renderer. Done when it is there again.
bool step_map(Review& r, const net::LobbySnapshot& snap) {
  const std::uint8_t shown = snap.settings.map;
  if (r.map_steps > 0 && shown == kDemoArena) return true;
  // The first press counts as a change whatever the map is. If the lobby shows map 2, that press
  // records 2, and the next counted press waits until the snapshot shows another map.
  const bool changed = r.map_steps == 0 || shown != r.map_pressed_on;
  if (!r.press && (changed || r.frames % kResendFrames == 0)) {
    r.map_pressed_on = shown;
    r.press = LobbyAction::edit_setting(SettingEdit{SettingEdit::Kind::Map, 0});
    // Only presses after a change are counted, so resending for an unchanged map does not raise
    // the map_steps reported in the result.
    if (changed) ++r.map_steps;
  }
  return false;
}

void drive(ecs::ResMut<Review> review_mut, Inputs in, ecs::Res<LobbyUi> ui, ecs::Res<MenuScreen> menu,
           ecs::MessageWriter<window::KeyboardInput> keys, ecs::MessageWriter<app::AppExit> exit,
           ecs::Commands commands) {
  Review& r = *review_mut;
  ++r.frames;
  const net::LobbyClient& lobby = *in.lobby;
  // These pointers are looked up anew each frame and are null until a snapshot has arrived; the
  // steps that use them test me first.
  const net::LobbySnapshot* snap = lobby.snapshot ? &*lobby.snapshot : nullptr;
  const net::LobbyPlayer* me = snap ? snap->me() : nullptr;
  const std::uint8_t screen = in.screen->value;
  switch (r.step) {
    case Step::Entry:
      if (in.state->current != AppState::Menu || in.session) return;
      if (*menu != MenuScreen::PlayOnline) {
        // True on frames 1, 61, 121 and so on. The count also runs while the menu is not up yet,
        // so a menu that appears at frame 30 gets its first press at frame 61.
        if (!r.press && r.frames % kResendFrames == 1) r.press = OnlineAction::Open;
        return;
      }
      // The card proposes the computer's name; the player types its own over it.
      for (std::size_t i = 0; i < kOnlineNameMax; ++i) keys.write(named_key(window::NamedKey::Backspace));
      // Written after the backspaces in the same frame, so the field is emptied before the new
      // name arrives.
      type_text(keys, r.name);
      advance(r, Step::EntryShot);
      return;
    case Step::EntryShot:
      if (r.frames == kSettleFrames) capture(r, commands, "entry");
      // Joining two frames after the capture request keeps the join from changing the card before
      // the request is made.
      if (r.frames == kSettleFrames + 2) {
        r.press = OnlineAction::Join;
        spdlog::info("lobby-review: {} joins {}", r.name, in.server->address);
      }
      if (in.session) advance(r, Step::Gather);
      return;
    case Step::Gather:
      if (!me || screen != LobbyScreen::kLobby) return;
      // The snapshot decides, not the press: the column is pressed again every 60 frames until the
      // server's state shows the wanted team.
      if (me->team != r.team) {
        if (!r.press && r.frames % kResendFrames == 1)
          r.press = LobbyAction::join_team(static_cast<sim::Team>(r.team));
        return;
      }
      if (!r.chatted) {
        // Only once the other player is in: the server keeps no chat for players who join later.
        if (snap->players.size() < 2) return;
        // Enter opens the chat line, the text is typed, Enter sends it.
        keys.write(named_key(window::NamedKey::Enter));
        type_text(keys, fmt::format("hello from {}", r.name));
        keys.write(named_key(window::NamedKey::Enter));
        // The greeting is sent once and never repeated, unlike the button presses.
        r.chatted = true;
        spdlog::info("lobby-review: {} in team {} said hello", r.name, r.team);
        return;
      }
      // Only the leader is held here until the map is round; the other player goes straight on to
      // wait for the greeting.
      if (me->leader && !step_map(r, *snap)) return;
      if (heard_other(lobby) && snap->players.size() >= 2) {
        const net::LobbyPlayer* other = other_player(*snap);
        // The other player must have taken a team before the menu is opened on their entry.
        if (other && other->team) {
          r.press = LobbyAction::on_player(LobbyAction::Kind::OpenPlayerMenu, other->id);
          advance(r, Step::MenuShot);
        }
      }
      return;
    case Step::MenuShot:
      // Holding the count at zero until the menu is open makes the settle time start from its
      // appearance, not from the press.
      if (!ui->player_menu) {
        r.frames = 0;
        return;
      }
      if (r.frames == kSettleFrames) capture(r, commands, "lobby-player-menu");
      if (r.frames == kSettleFrames + 2) {
        r.press = LobbyAction::of(LobbyAction::Kind::ClosePlayerMenu);
        advance(r, Step::LobbyShot);
      }
      return;
    case Step::LobbyShot:
      if (ui->player_menu) {
        r.frames = 0;
        return;
      }
      if (r.frames == kSettleFrames) capture(r, commands, "lobby");
      if (r.frames == kSettleFrames + 2) {
        // Asked for once, since a second press of a toggle would undo the first. The step changes
        // in the same frame.
        r.press = LobbyAction::of(LobbyAction::Kind::ToggleReady);
        spdlog::info("lobby-review: {} is ready", r.name);
        advance(r, Step::Match);
      }
      return;
    case Step::Match:
      // Taken on the first frame the loading screen is seen, with no settling. If it is never
      // seen, the run goes on and the later shots get numbers one lower.
      if (screen == LobbyScreen::kLoading && !r.loading_shot) {
        capture(r, commands, "loading");
        r.loading_shot = true;
      }
      // Kept as a flag because the app has left the match by the time the result is written.
      if (in.state->current == AppState::InGame && !r.played) {
        r.played = true;
        spdlog::info("lobby-review: {} plays the match", r.name);
      }
      if (screen == LobbyScreen::kResults && lobby.results) advance(r, Step::ResultsShot);
      return;
    case Step::ResultsShot:
      // The results stay only a few seconds, which a loaded software renderer draws in a few frames.
      if (r.frames == kResultsFrames) {
        capture(r, commands, "results");
        spdlog::info("lobby-review: {} sees the results", r.name);
      }
      // The frame test makes sure the results were captured before the lobby screen can end this
      // step.
      if (r.frames > kResultsFrames && screen == LobbyScreen::kLobby) advance(r, Step::BackShot);
      return;
    case Step::BackShot:
      if (r.frames == kSettleFrames) {
        capture(r, commands, "lobby-again");
        spdlog::info("lobby-review: {} is back in the lobby", r.name);
      }
      // Frame 80: the last capture was requested at frame 20, which leaves 60 frames for its file.
      if (r.frames == kSettleFrames + kWriterFrames) {
        // Getting here already required the join, the chat and the results, so only the match is
        // left to judge. A missed loading shot is reported but does not fail the run.
        const bool passed = r.played;
        const std::string summary =
            fmt::format("{} loading_captured={} played={} map_steps={} shots={}\n", passed ? "passed" : "failed",
                        r.loading_shot, r.played, r.map_steps, r.shots);
        if (auto error = review::write_result(r.dir, "result.txt", summary))
          ENGINE_ERROR("lobby-review: cannot write the result: {}", *error);
        spdlog::info("lobby-review: {}", summary.substr(0, summary.size() - 1));
        exit.write(review::exit_for(passed));
        // Done does nothing, so updates that still run after the exit message cannot write a
        // second one.
        advance(r, Step::Done);
      }
      return;
    case Step::Done: return;
  }
}

template <typename A>
struct ControlOf {
  using Fields = ecs::Fields<ecs::Entity, const A&>;
  ecs::Entity entity;
  const A& action;
};

// Presses the control the run asked for, once it is on screen.
void press_requested(ecs::World& world) {
  auto& r = world.resource<Review>();
  if (!r.press) return;
  // The button is only noted during the query and pressed afterwards, so the world does not change
  // under the iteration.
  std::optional<ecs::Entity> found;
  // Each action type is its own component, so the visit queries just the type that the request
  // holds.
  std::visit(
      [&](const auto& wanted) {
        using A = std::decay_t<decltype(wanted)>;
        for (auto control : ecs::query<ControlOf<A>, ecs::With<engine::ui::Button>>(world))
          if (control.action == wanted) found = control.entity;
      },
      *r.press);
  // Without a button, or when the press is not taken, the request stays and is tried again next
  // frame.
  if (!found || !engine::ui::press_button(world, *found)) return;
  world.resource<Review>().press.reset();
}

// The numbers are cast to sim::Team when the column is pressed, so they must match its values.
// Other spellings, capitals included, give nothing and stop start-up.
std::optional<std::uint8_t> team_of(std::string_view text) {
  if (text == "red") return 0;
  if (text == "blue") return 1;
  if (text == "yellow") return 2;
  return std::nullopt;
}

}  // namespace

Startup<> configure(app::App& app, const Env& env) {
  const auto dir = env.text(core::Knob::LobbyReview);
  if (!dir) return {};
  if (auto error = review::make_fresh_dir(std::filesystem::path(*dir)))
    return StartupError("lobby review needs a fresh output directory with existing parent", {*error});
  Review review{std::filesystem::path(*dir)};
  review.name = std::string(env.text(core::Knob::LobbyReviewName).value_or("Reviewer"));
  const auto team = team_of(env.text(core::Knob::LobbyReviewTeam).value_or("red"));
  if (!team) return StartupError("BRINDLEMAR_LOBBY_REVIEW_TEAM is red, blue or yellow");
  review.team = *team;
  app.insert_resource(std::move(review));
  app.add_systems(app::Update, app::system(drive).in_set(ClientSet::DevTools));
  app.add_systems(app::Update, app::system(press_requested).in_set(ClientSet::DevTools));
  return {};
}

}  // namespace brindlemar::client::lobby_review
