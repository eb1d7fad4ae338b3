/*
 * Checks and trims a decoded lobby event before the client keeps it. take_in picks the handler by
 * the alternative the event holds; a handler edits the event in place and returns either a reason
 * to drop it or nothing. Alternatives without texts pass through untouched.
 */
#include "net/lobby_intake.hpp"

#include <fmt/format.h>

#include "net/names.hpp"
#include "net/received_text.hpp"

namespace brindlemar::net {

namespace {

constexpr std::uint8_t kTeams = 3;
constexpr std::uint8_t kClasses = 4;
constexpr std::uint8_t kMaxLevel = 30;

std::optional<std::string> take_snapshot(LobbySnapshot& s) {
  if (!s.me()) return fmt::format("a snapshot without the own player {}", s.you);
  for (LobbyPlayer& p : s.players) {
    // Tags count from zero, so teams 0 to 2 and classes 0 to 3 pass, as does an absent team. One
    // bad row drops the whole snapshot.
    if ((p.team && *p.team >= kTeams) || p.class_kind >= kClasses || p.level < 1 || p.level > kMaxLevel)
      return fmt::format("a snapshot whose player {} has team {}, class {}, level {}", p.id,
                         p.team ? fmt::format("{}", *p.team) : std::string("none"), p.class_kind, p.level);
    p.name = bounded_bytes(p.name, kNameMaxBytes);
  }
  s.server_version = bounded_bytes(s.server_version, kServerTextBytes);
  return std::nullopt;
}

std::optional<std::string> take_chat(ChatLine& line, const LobbyClient& lobby) {
  if (!line.from) {
    line.text = bounded_bytes(line.text, kServerTextBytes);
  } else {
    // Without a snapshot yet there is nobody to hold the line against.
    if (lobby.snapshot && !lobby.snapshot->find(*line.from))
      return fmt::format("a chat line from player {}, who is not in the lobby", *line.from);
    line.text = bounded_chars(line.text, kChatLineChars);
  }
  line.name = bounded_bytes(line.name, kNameMaxBytes);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> take_in(LobbyEvent& event, const LobbyClient& lobby) {
  if (auto* s = std::get_if<LobbySnapshot>(&event.value)) return take_snapshot(*s);
  if (auto* line = std::get_if<ChatLine>(&event.value)) return take_chat(*line, lobby);
  // Results are never dropped here: once the names are trimmed, control falls through to the empty
  // return.
  if (auto* results = std::get_if<MatchResults>(&event.value))
    for (ResultRow& row : results->rows) row.name = bounded_bytes(row.name, kNameMaxBytes);
  return std::nullopt;
}

}  // namespace brindlemar::net
