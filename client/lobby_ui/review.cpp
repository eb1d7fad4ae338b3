/*
 * Drives a client through one whole online round without a user and captures each screen on the
 * way: join, gather in the lobby, play, see the results and return. The work is a state machine in
 * one Update system, with its step, frame count and flags held in the Review resource. It moves on
 * only when the lobby or app state shows the expected change, so it needs a second player who
 * joins a team and chats. The system is installed only when its environment variable names an
 * output directory, and it ends the program itself with a result file and an exit status.
 */
#include "client/lobby_ui/review.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/app_state.hpp"
#include "client/lobby_ui/actions.hpp"
#include "client/lobby_ui/online_entry.hpp"
#include "client/lobby_ui/session.hpp"
#include "client/review/capture.hpp"
#include "client/review/evidence.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"

namespace brindlemar::client::lobby_review {

using namespace engine;

namespace {

// Frames a screen is left to lay out and draw before it is captured, and given to the PNG writer
// before the program ends.
constexpr std::uint32_t kSettleFrames = 20;
// Added to kSettleFrames in the last step: the capture is asked for at frame 20 and the program
// exits at frame 80.
constexpr std::uint32_t kWriterFrames = 60;
constexpr std::uint32_t kResultsFrames = 3;
// How often a command that has not shown in the lobby yet is sent again.
constexpr std::uint32_t kResendFrames = 60;

// Bundles the read-only resources of drive. The session is optional because none exists until a
// join has been made, and drive uses its absence as a condition for joining.
struct Inputs {
  using Fields = ecs::Fields<ecs::Res<app::State<AppState>>, ecs::Res<LobbyScreen>, ecs::Res<net::LobbyClient>,
                             ecs::Res<OnlineServer>, ecs::Res<app::Time<app::Real>>,
                             std::optional<ecs::Res<OnlineSession>>>;
  ecs::Res<app::State<AppState>> state;
  ecs::Res<LobbyScreen> screen;
  ecs::Res<net::LobbyClient> lobby;
  ecs::Res<OnlineServer> server;
  ecs::Res<app::Time<app::Real>> time;
  std::optional<ecs::Res<OnlineSession>> session;
};

// The shot count is raised before the path is built, so the number in the file name matches the
// count later written in the summary.
void capture(Review& review, ecs::Commands& commands, std::string_view name) {
  const auto path = review::capture_path(review.dir, ++review.shots, name);
  spdlog::info("lobby-review: capturing {}", path.filename().string());
  review::request_capture(commands, path);
}

// Resetting the count here makes frames relative to the step: drive increments it first, so a
// step's first run sees 1.
void advance(Review& review, Step step) {
  review.step = step;
  review.frames = 0;
}

// Gives the first player in list order who is not this client, or null when it is alone. The
// pointer leads into the snapshot, so it is good only as long as that is.
const net::LobbyPlayer* other_player(const net::LobbySnapshot& s) {
  for (const net::LobbyPlayer& p : s.players)
    if (p.id != s.you) return &p;
  return nullptr;
}

// Lines without a sender are skipped, and without a snapshot nothing counts, since this client's
// own id is then unknown.
bool heard_other(const net::LobbyClient& lobby) {
  for (const net::ChatLine& line : lobby.chat)
    if (line.from && lobby.snapshot && *line.from != lobby.snapshot->you) return true;
  return false;
}

void drive(ecs::ResMut<Review> review_mut, Inputs in, ecs::ResMut<LobbyUi> ui, ecs::ResMut<MenuScreen> menu,
           ecs::MessageWriter<net::LobbyOutbox> outbox, ecs::MessageWriter<app::AppExit> exit,
           ecs::Commands commands) {
  Review& r = *review_mut;
  ++r.frames;
  const net::LobbyClient& lobby = *in.lobby;
  // Both pointers are null until the server has sent a snapshot. A non-null me implies a non-null
  // snap, which is why Gather checks only me before it reads snap.
  const net::LobbySnapshot* snap = lobby.snapshot ? &*lobby.snapshot : nullptr;
  const net::LobbyPlayer* me = snap ? snap->me() : nullptr;
  const std::uint8_t screen = in.screen->value;
  switch (r.step) {
    case Step::Join:
      // Waits for the menu with no session left open, so the join starts from a clean state.
      if (in.state->current != AppState::Menu || in.session) return;
      *menu = MenuScreen::PlayOnline;
      if (auto error = lobby_ui::join(r.name, in.server->address, sim::ClassKind::Wizard, 1, commands,
                                      in.time->elapsed_secs_f64())) {
        spdlog::error("lobby-review: join refused: {}", *error);
        exit.write(app::AppExit::error(1));
        return;
      }
      spdlog::info("lobby-review: {} joins {}", r.name, in.server->address);
      advance(r, Step::Gather);
      return;
    case Step::Gather:
      if (!me || screen != LobbyScreen::kLobby) return;
      // Sent on frames 1, 61, 121 and so on of this step, until the snapshot shows the wanted
      // team. If the lobby is not up on frame 1, the first send waits for frame 61.
      if (me->team != r.team && r.frames % kResendFrames == 1)
        outbox.write({net::LobbyCommand::SetTeam{r.team}});
      // The greeting waits until the snapshot confirms the team, and chatted keeps it to one
      // message. The other client waits for this line before it moves on.
      if (me->team == r.team && !r.chatted) {
        outbox.write({net::LobbyCommand::Chat{net::ChatChannel::Lobby, fmt::format("hello from {}", r.name)}});
        if (me->leader) {
          // The leader picks the arena: the open demo ground, quick to load on any renderer.
          net::LobbySettings settings = snap->settings;
          settings.map = static_cast<std::uint8_t>(sim::MapId::DemoArena);
          outbox.write({net::LobbyCommand::SetSettings{settings}});
        }
        r.chatted = true;
        spdlog::info("lobby-review: {} in team {} said hello", r.name, r.team);
      }
      // A chat line from the other side shows that messages pass both ways through the server. The
      // other player must also have a team, so the captured lobby shows both seated.
      if (r.chatted && heard_other(lobby) && snap->players.size() >= 2) {
        const net::LobbyPlayer* other = other_player(*snap);
        if (other && other->team) {
          ui->player_menu = other->id;
          advance(r, Step::MenuShot);
        }
      }
      return;
    case Step::MenuShot:
      if (r.frames == kSettleFrames) capture(r, commands, "lobby-player-menu");
      // The capture is requested through commands, so the menu stays open for two more frames
      // before it is closed.
      if (r.frames == kSettleFrames + 2) {
        ui->player_menu.reset();
        advance(r, Step::LobbyShot);
      }
      return;
    case Step::LobbyShot:
      if (r.frames == kSettleFrames) capture(r, commands, "lobby");
      if (r.frames == kSettleFrames + 2) {
        // Ready is sent only after the lobby has been captured, because the match may start once
        // the players are ready.
        outbox.write({net::LobbyCommand::SetReady{true}});
        spdlog::info("lobby-review: {} is ready", r.name);
        advance(r, Step::Match);
      }
      return;
    case Step::Match:
      // Taken on the first frame that shows the loading screen, without settling, as that screen
      // may pass quickly; the flag prevents a second shot.
      if (screen == LobbyScreen::kLoading && !r.loading_shot) {
        capture(r, commands, "loading");
        r.loading_shot = true;
      }
      if (in.state->current == AppState::InGame && !r.played) {
        r.played = true;
        spdlog::info("lobby-review: {} plays the match", r.name);
      }
      // The screen alone is not enough: the results data must have arrived too, or the capture
      // could show an empty table.
      if (screen == LobbyScreen::kResults && lobby.results) advance(r, Step::ResultsShot);
      return;
    case Step::ResultsShot:
      // The results stay only a few seconds, which a loaded software renderer draws in a few frames.
      if (r.frames == kResultsFrames) {
        capture(r, commands, "results");
        spdlog::info("lobby-review: {} sees the results", r.name);
      }
      if (r.frames > kResultsFrames && screen == LobbyScreen::kLobby) advance(r, Step::BackShot);
      return;
    case Step::BackShot:
      if (r.frames == kSettleFrames) {
        capture(r, commands, "lobby-again");
        spdlog::info("lobby-review: {} is back in the lobby", r.name);
      }
      if (r.frames == kSettleFrames + kWriterFrames) {
        // Only having reached the match decides the outcome. A missed loading shot is reported in
        // the summary but does not fail the run.
        const bool passed = r.played;
        const std::string summary =
            fmt::format("{} loading_captured={} played={} shots={}\n", passed ? "passed" : "failed", r.loading_shot,
                        r.played, r.shots);
        // A failed write is only logged; the exit status still follows passed.
        if (auto error = review::write_result(r.dir, "result.txt", summary))
          spdlog::error("lobby-review: cannot write the result: {}", *error);
        // Drops the newline that the file needs but the log does not. The format always ends in
        // one, so the size is at least 1.
        spdlog::info("lobby-review: {}", summary.substr(0, summary.size() - 1));
        exit.write(review::exit_for(passed));
        // Done does nothing, so the exit message is written once even if more frames run before
        // the program stops.
        advance(r, Step::Done);
      }
      return;
    case Step::Done: return;
  }
}

// The match is exact and case-sensitive: "blue" gives 1, while "Blue" gives nothing and makes
// configure fail.
std::optional<std::uint8_t> team_of(std::string_view text) {
  if (text == "red") return 0;
  if (text == "blue") return 1;
  if (text == "yellow") return 2;
  return std::nullopt;
}

}  // namespace

// Without the directory variable this succeeds and adds nothing, leaving the client as it is. The
// Review resource is inserted before drive is added, since drive requires it.
Startup<> configure(app::App& app, const Env& env) {
  const auto dir = env.text("BRINDLEMAR_LOBBY_REVIEW");
  if (!dir) return {};
  if (auto error = review::make_fresh_dir(std::filesystem::path(*dir)))
    return StartupError("lobby review needs a fresh output directory with existing parent", {*error});
  Review review{std::filesystem::path(*dir)};
  review.name = std::string(env.text("BRINDLEMAR_LOBBY_REVIEW_NAME").value_or("Reviewer"));
  const auto team = team_of(env.text("BRINDLEMAR_LOBBY_REVIEW_TEAM").value_or("red"));
  if (!team) return StartupError("BRINDLEMAR_LOBBY_REVIEW_TEAM is red, blue or yellow");
  review.team = *team;
  app.insert_resource(std::move(review));
  app.add_systems(app::Update, drive);
  return {};
}

}  // namespace brindlemar::client::lobby_review
