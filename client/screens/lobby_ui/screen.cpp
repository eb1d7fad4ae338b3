/*
 * Derives the lobby's display and sounds from the client's copy of the lobby state. The screen,
 * chat and countdown functions depend on their arguments alone, so they can be called again at no
 * cost to later results. The countdown pair works with a clock outside these functions:
 * `countdown_key` names the server value being shown, and `countdown_text` counts down from it by
 * the time passed since that value first appeared. The sound cues are the exception, because they
 * come from comparing the lobby with a `CueMemory` that each call then overwrites.
 */
#include "client/screens/lobby_ui/screen.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace brindlemar::client::lobby_ui {

namespace phase = net::lobby_phase;

// The order of the tests carries the rules. Results comes before the waiting test, so a waiting
// player sees the results too, while waiting comes before Loading, so that player stays on the
// lobby screen as others load. For a player who is not waiting, Countdown and InMatch fall through
// to hidden.
LobbyScreen screen_for(const net::LobbyClient& lobby, bool session) {
  if (!session || lobby.removed || lobby.notice || !lobby.snapshot) return LobbyScreen{LobbyScreen::kHidden};
  const net::LobbySnapshot& s = *lobby.snapshot;
  const net::LobbyPlayer* me = s.me();
  if (std::holds_alternative<phase::Lobby>(s.phase)) return LobbyScreen{LobbyScreen::kLobby};
  if (std::holds_alternative<phase::Results>(s.phase)) return LobbyScreen{LobbyScreen::kResults};
  if (me && me->waiting) return LobbyScreen{LobbyScreen::kLobby};
  if (std::holds_alternative<phase::Loading>(s.phase)) return LobbyScreen{LobbyScreen::kLoading};
  return LobbyScreen{LobbyScreen::kHidden};
}

std::optional<std::pair<bool, std::uint16_t>> countdown_key(const net::LobbyPhase& p) {
  if (const auto* m = std::get_if<phase::InMatch>(&p)) return std::pair{true, m->secs_left};
  if (const auto* r = std::get_if<phase::Results>(&p)) return std::pair{false, r->secs_left};
  return std::nullopt;
}

namespace {

// Rounds up, so 8 s with 2.5 s elapsed shows 6, and 0 appears when the whole time has passed. The
// clamp keeps a late clock from casting a negative number to an unsigned type.
std::uint64_t seconds_left(std::uint16_t secs, double elapsed) {
  return static_cast<std::uint64_t>(std::ceil(std::max(0.0, static_cast<double>(secs) - elapsed)));
}

}  // namespace

std::string countdown_text(const net::LobbyPhase& p, double elapsed) {
  constexpr std::string_view kInProgress = "Match in progress - you join the next one";
  return std::visit(
      [&](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, phase::Lobby>) {
          return "";
        } else if constexpr (std::is_same_v<T, phase::Loading> || std::is_same_v<T, phase::Countdown>) {
          return std::string(kInProgress);
        } else if constexpr (std::is_same_v<T, phase::InMatch>) {
          // Zero seconds gets the line without a clock instead of 00:00.
          if (v.secs_left == 0) return std::string(kInProgress);
          const std::uint64_t left = seconds_left(v.secs_left, elapsed);
          // Minutes are not split into hours and two digits are a minimum width, so 6000 s reads
          // 100:00.
          return fmt::format("Match in progress - next one in {:02}:{:02}", left / 60, left % 60);
        } else {
          return fmt::format("Back to Lobby in {} s", seconds_left(v.secs_left, elapsed));
        }
      },
      p);
}

std::vector<ShownLine> shown_chat(const std::deque<net::ChatLine>& chat, const std::set<std::uint64_t>& muted) {
  std::vector<ShownLine> out;
  for (const net::ChatLine& line : chat) {
    // Muted lines go before the trim below, so they use up none of the eight places. Server lines
    // have no sender and cannot be muted.
    if (line.from && muted.contains(*line.from)) continue;
    if (line.from)
      out.push_back({fmt::format("{}: {}", line.name, line.text), false});
    else
      out.push_back({fmt::format("* {}", line.text), true});
  }
  // The size test is needed because with fewer than eight lines `out.end() - kShownChatLines`
  // would point before the beginning.
  if (out.size() > kShownChatLines) out.erase(out.begin(), out.end() - kShownChatLines);
  return out;
}

std::vector<LobbyCue> lobby_cues_of(const net::LobbyClient& lobby, const std::set<std::uint64_t>& muted,
                                    CueMemory& memory) {
  std::vector<LobbyCue> cues;
  // Without a remembered snapshot there is nothing to compare, so players already present at the
  // first one raise no cue.
  if (memory.snapshot && lobby.snapshot) {
    const net::LobbySnapshot& before = *memory.snapshot;
    for (const auto& p : lobby.snapshot->players)
      if (!before.find(p.id)) {
        cues.push_back(LobbyCue{LobbyCue::kPlayerJoined});
        break;
      }
    for (const auto& p : lobby.snapshot->players) {
      if (p.id == lobby.snapshot->you || !p.ready) continue;
      // A player missing from the earlier snapshot is skipped, so someone who arrives ready gives
      // the joined cue alone.
      if (const auto* was = before.find(p.id); was && !was->ready) {
        cues.push_back(LobbyCue{LobbyCue::kPlayerReady});
        break;
      }
    }
  }
  if (!lobby.chat.empty()) {
    const net::ChatLine& newest = lobby.chat.back();
    // A longer chat means a new line even if its text repeats the last one. When the length has
    // not grown, as in a chat that drops old lines, a different newest line shows the change.
    const bool seen = memory.newest && memory.lines >= lobby.chat.size() && *memory.newest == newest;
    if (!seen) {
      const bool muted_sender = newest.from && muted.contains(*newest.from);
      bool cue = false;
      // Without a snapshot the own id is unknown, so the sender cannot be compared with it.
      if (!lobby.snapshot)
        cue = newest.from && !muted_sender;
      else
        cue = !newest.from || (*newest.from != lobby.snapshot->you && !muted_sender);
      if (cue) cues.push_back(LobbyCue{LobbyCue::kChatMessage});
    }
  }
  if (lobby.match_start && !memory.pending_start) cues.push_back(LobbyCue{LobbyCue::kMatchStarting});
  // Memory is overwritten after all comparisons; doing it earlier would compare the lobby with
  // itself.
  memory.snapshot = lobby.snapshot;
  memory.newest = lobby.chat.empty() ? std::nullopt : std::optional(lobby.chat.back());
  memory.lines = lobby.chat.size();
  memory.pending_start = lobby.match_start.has_value();
  return cues;
}

}  // namespace brindlemar::client::lobby_ui
