/*
 * Declares the systems behind the combat log display and the row types through which they reach
 * its nodes. The text lives in ChatLog; the nodes hold a copy that render_chat refreshes, so a
 * change to a node alone is overwritten.
 */
#pragma once
// The combat log's own canvas: three centred lines in the lower middle of the window.
#include <optional>

#include "client/hud/chat_log/log.hpp"
#include "client/screens/ui/fit.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client {

struct ChatCanvas {};
// Set once when the node is spawned, counting from 0, and used by render_chat as an index into the
// log's lines.
struct ChatSlot {
  std::uint32_t slot = 0;
};

void build_chat(engine::ecs::ResMut<ChatLog> log, engine::ecs::Commands commands);
void clear_chat(engine::ecs::ResMut<ChatLog> log);
void tick_chat(engine::ecs::Res<engine::app::Time<>> time, engine::ecs::ResMut<ChatLog> log);

struct ChatSlotRow {
  using Fields = engine::ecs::Fields<const ChatSlot&, engine::ui::Text&, engine::ui::TextColor&>;
  const ChatSlot& slot;
  engine::ecs::Mut<engine::ui::Text> text;
  engine::ecs::Mut<engine::ui::TextColor> color;
};
void render_chat(engine::ecs::Res<ChatLog> log, engine::ecs::Query<ChatSlotRow> slots);

// Both parts are writable because fitting the canvas to the window adjusts its node and its
// transform together.
struct ChatCanvasRow {
  using Fields = engine::ecs::Fields<engine::ui::Node&, engine::ui::UiTransform&>;
  engine::ecs::Mut<engine::ui::Node> node;
  engine::ecs::Mut<engine::ui::UiTransform> transform;
};
void resize_chat(ui::PrimaryWindows windows, std::optional<engine::ecs::Res<engine::ui::UiScale>> scale,
                 engine::ecs::Query<ChatCanvasRow, engine::ecs::With<ChatCanvas>> canvas);

}  // namespace brindlemar::client
