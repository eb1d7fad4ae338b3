/*
 * Raises, fades and clears one line of text in answer to refusal messages. The time of the last
 * raise is kept in the RuneNotice component, and each update derives the opacity afresh from it,
 * so no rounding builds up over the fade. Every path through update_notice reads or clears both
 * message queues, so an old refusal can't raise the notice later.
 */
#include "client/hud/rune_feedback/notice.hpp"

#include <cmath>

#include "engine/app/state.hpp"
#include "engine/ui/interaction.hpp"

namespace brindlemar::client::rune_feedback {

using namespace engine;
namespace eui = engine::ui;

namespace {

constexpr std::uint64_t kNsPerSec = 1'000'000'000;

render::Color with_alpha(float alpha) {
  render::Color c = kNoticeColour;
  c.a = alpha;
  return c;
}

// Missing, NaN, infinite and non-positive health all count as dead.
bool alive(const sim::Health* health) { return health && std::isfinite(health->current) && health->current > 0.0f; }

// A notice with id 0 or a limit outside 1 to 9 is ignored.
bool well_formed(const net::RuneCapNotice& n) { return n.id != 0 && n.rune_limit >= 1 && n.rune_limit <= 9; }

}  // namespace

std::optional<float> notice_opacity(std::uint64_t elapsed_ns) {
  if (elapsed_ns >= kDisplayNs) return std::nullopt;
  // Whole seconds and the remainder are converted separately, then added: 700,000,000 ns gives 0 +
  // 0.7 s, and so an opacity of 0.5.
  const float secs = static_cast<float>(elapsed_ns / kNsPerSec) +
                     static_cast<float>(elapsed_ns % kNsPerSec) / static_cast<float>(kNsPerSec);
  const float opacity = 1.0f - secs / 1.4f;
  // Just under the limit the float result can round to exactly 0, as at 1,399,999,999 ns, and that
  // counts as faded out.
  if (opacity == 0.0f) return std::nullopt;
  return opacity;
}

void build_notice(ecs::Commands commands) {
  eui::Node canvas;
  canvas.position_type = eui::PositionType::Absolute;
  canvas.left = eui::px(0);
  canvas.top = eui::px(0);
  eui::Node line;
  line.position_type = eui::PositionType::Absolute;
  line.left = eui::percent(5);
  line.top = eui::percent(50);
  line.width = eui::percent(90);
  line.margin.top = eui::px(70);
  // The root is scoped to InGame, so it goes away with its child when that state is left.
  commands
      .spawn(RuneFeedbackCanvas{}, canvas, eui::UiTransform{}, eui::Pickable::ignore(),
             app::StateScoped<AppState>{AppState::InGame})
      .with_children([&](ecs::ChildSpawner& root) {
        root.spawn(RuneNotice{}, eui::Text{""}, eui::TextFont{.font_size = 18.0f}, eui::TextColor{kNoticeColour},
                   eui::TextLayout{.justify = eui::Justify::Center}, line, eui::Pickable::ignore());
      });
}

void update_notice(ecs::Res<app::Time<app::Real>> time, NoticeGates gates,
                   ecs::MessageReader<sim::RuneCapReached> refusals, ecs::MessageReader<net::RuneCapNotice> notices,
                   ecs::Query<NoticeNode> nodes) {
  auto node = nodes.single();
  if (!node) {
    // Nothing to show them on: they are dropped, not kept for a later notice.
    refusals.clear();
    notices.clear();
    return;
  }
  const std::uint64_t now = time->elapsed_ns;

  std::optional<ecs::Entity> player;
  if (auto local = gates.local.single(); local && alive(local->health) && !local->respawning) player = local->entity;
  const bool online = !gates.links.is_empty();

  const RuneNotice& held = node->notice.read();
  // A change of link state or of live player, death included, starts from a fresh component and
  // drops any notice still fading.
  if (held.player != player || held.online != online) *node->notice = RuneNotice{std::nullopt, player, online};

  const bool paused = gates.paused && (*gates.paused)->value;
  const bool ended = gates.match && (*gates.match)->ended();
  if (!player || paused || ended) {
    if (node->notice.read().shown_at) node->notice->shown_at.reset();
    refusals.clear();
    notices.clear();
  } else if (!online) {
    notices.clear();
    bool raised = false;
    // Only the local player's refusals count. Several in one frame make a single raise, and a new
    // raise restarts the fade from full opacity.
    for (const sim::RuneCapReached& r : refusals.read()) raised = raised || r.caster == *player;
    if (raised) node->notice->shown_at = now;
  } else {
    refusals.clear();
    bool raised = false;
    for (const net::RuneCapNotice& n : notices.read()) raised = raised || well_formed(n);
    if (raised) node->notice->shown_at = now;
  }

  const auto shown_at = node->notice.read().shown_at;
  // A raise time later than now would wrap the unsigned subtraction, so it counts as no notice.
  const std::optional<float> opacity =
      shown_at && now >= *shown_at ? notice_opacity(now - *shown_at) : std::optional<float>{};
  if (!opacity) {
    if (shown_at) node->notice->shown_at.reset();
    if (!node->text.read().value.empty()) node->text->value.clear();
    node->colour.set_if_neq(eui::TextColor{with_alpha(0.0f)});
    return;
  }
  // The text is compared through read() first, so it is assigned only when it differs.
  if (node->text.read().value != kNoticeText) node->text->value = std::string(kNoticeText);
  node->colour.set_if_neq(eui::TextColor{with_alpha(*opacity)});
}

void resize_canvas(ui::PrimaryWindows windows, std::optional<ecs::Res<eui::UiScale>> scale,
                   ecs::Query<CanvasRow, ecs::With<RuneFeedbackCanvas>> canvases) {
  auto canvas = canvases.single();
  if (!canvas) return;
  ui::apply_ui_fit(ui::overlay_fit(windows, scale ? &**scale : nullptr), canvas->node, canvas->transform);
}

}  // namespace brindlemar::client::rune_feedback
