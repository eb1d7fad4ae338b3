#include "client/net/attempt.hpp"

#include <algorithm>

#include "client/base/app_state.hpp"
#include "client/base/stacking.hpp"
#include "engine/app/state.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client {

bool connection_failed(const NetStatus& status, bool dial_failed, bool refused) {
  return dial_failed || refused || status.dropped || status.other_arena || (status.timed_out && !status.connected);
}

bool online_match_begun(std::optional<engine::ecs::Res<net::ConnectRequest>> request,
                        engine::ecs::Res<NetStatus> status,
                        std::optional<engine::ecs::Res<net::JoinRefusal>> refusal) {
  // A link that went down after it connected leaves no server's match to follow.
  return !request || (status->connected && !connection_failed(*status, false, refusal.has_value()));
}

namespace {

// The status line starts at 20 % of the window and wraps to as many lines as the window needs; the
// hint goes under its last line, and where it first appears before the line has been laid out.
constexpr float kHintGapPx = 12.0f;

engine::ui::Val hint_top(
    engine::ecs::Query<const engine::ui::ComputedNode&, engine::ecs::With<NetStatusText>>& status_lines) {
  float bottom = 0.0f;
  for (const engine::ui::ComputedNode& line : status_lines)
    bottom = std::max(bottom, (line.location.y + line.size.y) * line.inverse_scale_factor);
  return bottom > 0.0f ? engine::ui::px(bottom + kHintGapPx) : engine::ui::percent(40.0f);
}

}  // namespace

void show_failed_connection(
    std::optional<engine::ecs::Res<net::DialFailure>> dial_failure,
    std::optional<engine::ecs::Res<net::JoinRefusal>> refusal, engine::ecs::Res<NetStatus> status,
    std::optional<engine::ecs::Res<Paused>> paused, std::optional<engine::ecs::Res<Countdown>> countdown,
    engine::ecs::Query<HintRow, engine::ecs::With<LeaveHint>> hints,
    engine::ecs::Query<const engine::ui::ComputedNode&, engine::ecs::With<NetStatusText>> status_lines,
    engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<CountdownText>> countdown_texts,
    engine::ecs::Commands commands) {
  if (!connection_failed(*status, dial_failure.has_value(), refusal.has_value())) {
    for (auto hint : hints) commands.entity(hint.entity).despawn();
    return;
  }
  // A match that will not begin has nothing to count down to.
  if (countdown) commands.remove_resource<Countdown>();
  for (const engine::ecs::Entity e : countdown_texts) commands.entity(e).despawn();

  const auto shown = paused && (*paused)->value ? engine::scene::Visibility::Hidden : engine::scene::Visibility::Inherited;
  const engine::ui::Val top = hint_top(status_lines);
  if (hints.count() > 0) {
    for (auto hint : hints) {
      hint.visibility.set_if_neq(shown);
      if (hint.node.read().top != top) hint.node->top = top;
    }
    return;
  }
  engine::ui::Node node;
  node.position_type = engine::ui::PositionType::Absolute;
  node.top = top;
  node.width = engine::ui::percent(100.0f);
  commands.spawn(LeaveHint{}, engine::ui::Text{std::string(kLeaveHintText)},
                 engine::ui::TextLayout{engine::ui::Justify::Center, engine::ui::LineBreak::WordBoundary}, node,
                 engine::ui::GlobalZIndex{stacking::kNetLines}, shown, engine::app::StateScoped<AppState>{AppState::InGame});
}

}  // namespace brindlemar::client
