#pragma once
// An online match that has not begun, and one whose connection failed. The local rules stand still
// until the server has taken the join, so no match clock runs for a match that never began, and again
// once the link has dropped, so a match whose server went away neither counts on nor declares a
// result; when the dial cannot be made, nothing connects in time, the server refuses the join, the
// link drops or the server plays another arena, the start countdown ends and a line under the status
// says how to leave.
#include <optional>
#include <string_view>

#include "client/base/holds.hpp"
#include "client/flow/pause.hpp"
#include "client/match/countdown.hpp"
#include "client/net/status.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "net/dial.hpp"
#include "net/session.hpp"

namespace brindlemar::client {

// Marker of the line that says how to leave.
struct LeaveHint {};
inline constexpr std::string_view kLeaveHintText = "Press Escape, then Return to Menu, to leave";

// The dial could not be made, nothing connected in time, a refusal is held, the link dropped, or this
// client hung up on a server of another arena.
bool connection_failed(const NetStatus& status, bool dial_failed, bool refused);

// Run condition of the rules' sets: always offline; online once the link has connected and while
// nothing has failed since.
bool online_match_begun(std::optional<engine::ecs::Res<net::ConnectRequest>> request,
                        engine::ecs::Res<NetStatus> status,
                        std::optional<engine::ecs::Res<net::JoinRefusal>> refusal);

struct HintRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, engine::scene::Visibility&, engine::ui::Node&>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<engine::scene::Visibility> visibility;
  engine::ecs::Mut<engine::ui::Node> node;
};

// Per frame in a match: while the connection has failed, the leave line under the status line
// (hidden under the pause overlay) and no start countdown; the line goes when the match can still
// begin (a late connection, a team picked again).
void show_failed_connection(
    std::optional<engine::ecs::Res<net::DialFailure>> dial_failure,
    std::optional<engine::ecs::Res<net::JoinRefusal>> refusal, engine::ecs::Res<NetStatus> status,
    std::optional<engine::ecs::Res<Paused>> paused, std::optional<engine::ecs::Res<Countdown>> countdown,
    engine::ecs::Query<HintRow, engine::ecs::With<LeaveHint>> hints,
    engine::ecs::Query<const engine::ui::ComputedNode&, engine::ecs::With<NetStatusText>> status_lines,
    engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<CountdownText>> countdown_texts,
    engine::ecs::Commands commands);

}  // namespace brindlemar::client
