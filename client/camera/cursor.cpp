/*
 * Derives the wanted cursor state from the pause and match resources and writes it to the primary
 * window, or frees the cursor outright; without a primary window neither function does anything.
 */
#include "client/camera/cursor.hpp"

namespace brindlemar::client::camera {

using namespace engine;

void manage_cursor(std::optional<ecs::Res<Paused>> paused, std::optional<ecs::Res<sim::MatchState>> match,
                   ecs::Query<window::CursorOptions&, ecs::With<window::PrimaryWindow>> windows) {
  auto cursor = windows.single();
  if (!cursor) return;
  // A missing resource counts as not paused or not ended, so with neither present the cursor is
  // locked.
  const bool free = (paused && (*paused)->value) || (match && (*match)->ended());
  const window::CursorOptions wanted = free ? window::CursorOptions{window::CursorGrabMode::None, true}
                                            : window::CursorOptions{window::CursorGrabMode::Locked, false};
  // Visibility follows only a change of grab, so something else may show the cursor meanwhile.
  if (cursor.read().grab_mode != wanted.grab_mode) cursor = wanted;
}

void release_cursor(ecs::Query<window::CursorOptions&, ecs::With<window::PrimaryWindow>> windows) {
  if (auto cursor = windows.single()) cursor = window::CursorOptions{window::CursorGrabMode::None, true};
}

}  // namespace brindlemar::client::camera
