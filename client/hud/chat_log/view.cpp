/*
 * Shows the shared ChatLog as a fixed set of text nodes. build_chat empties the log and spawns one
 * node per slot; after that tick_chat passes the frame time to the log, render_chat copies text
 * and opacity into the slots, and resize_chat fits the canvas to the window. A slot's number is
 * its index into log->lines, the one link between node and line.
 */
#include "client/hud/chat_log/view.hpp"

#include "client/base/app_state.hpp"
#include "client/base/stacking.hpp"
#include "client/hud/write.hpp"
#include "engine/app/state.hpp"
#include "engine/ui/interaction.hpp"

namespace brindlemar::client {

using namespace engine;
namespace eui = engine::ui;
using engine::render::Color;

void build_chat(ecs::ResMut<ChatLog> log, ecs::Commands commands) {
  log->lines.clear();
  eui::Node canvas;
  canvas.position_type = eui::PositionType::Absolute;
  eui::Node panel;
  panel.position_type = eui::PositionType::Absolute;
  // The left edge starts at the middle and the translation of -50% below pulls the panel back by
  // half its width, so a 40% panel spans 30% to 70%.
  panel.left = eui::percent(50);
  panel.bottom = eui::percent(15.4f);
  panel.width = eui::percent(40);
  panel.flex_direction = eui::FlexDirection::Column;
  panel.align_items = eui::AlignItems::Center;
  eui::Node line;
  line.height = eui::px(20);
  const auto ignore = eui::Pickable::ignore();
  commands
      .spawn(ChatCanvas{}, canvas, eui::UiTransform{}, ignore, app::StateScoped<AppState>{AppState::InGame})
      .with_children([&](ecs::ChildSpawner& c) {
        c.spawn(panel, eui::UiTransform::from_translation(eui::percent(-50), eui::percent(0)), eui::GlobalZIndex{stacking::kHudOverlays},
                ignore)
            .with_children([&](ecs::ChildSpawner& p) {
              for (std::uint32_t slot = 0; slot < kChatLines; ++slot)
                p.spawn(ChatSlot{slot}, eui::Text{" "}, eui::TextFont{.font_size = 14.0f},
                        eui::TextColor{Color::linear_rgba(1, 1, 1, 1)},
                        eui::TextLayout{.justify = eui::Justify::Center, .linebreak = eui::LineBreak::WordBoundary},
                        line, ignore);
            });
      });
}

void clear_chat(ecs::ResMut<ChatLog> log) { log->lines.clear(); }

void tick_chat(ecs::Res<app::Time<>> time, ecs::ResMut<ChatLog> log) { log->tick(time->delta_secs()); }

void render_chat(ecs::Res<ChatLog> log, ecs::Query<ChatSlotRow> slots) {
  for (ChatSlotRow s : slots) {
    // The log may hold fewer lines than there are slots, so the index is checked before each
    // access. With one line, slot 0 shows it and the later slots get a space at alpha 0.
    const bool has = s.slot.slot < log->lines.size();
    hud::write_text(s.text, has ? log->lines[s.slot.slot].text : " ");
    hud::write_color(s.color, Color::linear_rgba(1, 1, 1, has ? line_alpha(log->lines[s.slot.slot].life) : 0.0f));
  }
}

void resize_chat(ui::PrimaryWindows windows, std::optional<ecs::Res<eui::UiScale>> scale,
                 ecs::Query<ChatCanvasRow, ecs::With<ChatCanvas>> canvas) {
  // The scale resource may be absent, in which case overlay_fit receives a null pointer.
  const ui::UiFit fit = ui::overlay_fit(windows, scale ? &**scale : nullptr);
  for (ChatCanvasRow c : canvas) ui::apply_ui_fit(fit, c.node, c.transform);
}

}  // namespace brindlemar::client
