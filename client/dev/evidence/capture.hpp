#pragma once
// A screenshot of the primary window for a review: the request entity carries the engine's
// save-to-disk handler (PNG at the fast zlib level, encoded on the writer thread) and, after it, the
// review's own observer, which records the callback in the review's state.
#include <filesystem>
#include <utility>

#include "engine/ecs/ecs.hpp"
#include "engine/render/screenshot.hpp"

namespace brindlemar::client::review {

inline void request_capture(engine::ecs::Commands& cmd, std::filesystem::path path) {
  cmd.spawn(engine::render::Screenshot::primary_window())
      .observe(engine::render::save_to_disk(std::move(path), engine::render::kPngLevelFast));
}

template <typename F>
void request_capture(engine::ecs::Commands& cmd, std::filesystem::path path, F on_saved) {
  cmd.spawn(engine::render::Screenshot::primary_window())
      .observe(engine::render::save_to_disk(std::move(path), engine::render::kPngLevelFast))
      .observe(std::move(on_saved));
}

// The same from an exclusive system.
template <typename... F>
void request_capture(engine::ecs::World& world, std::filesystem::path path, F... on_saved) {
  const engine::ecs::Entity e = world.spawn(engine::render::Screenshot::primary_window());
  engine::ecs::observe(world, e, engine::render::save_to_disk(std::move(path), engine::render::kPngLevelFast));
  (engine::ecs::observe(world, e, std::move(on_saved)), ...);
}

}  // namespace brindlemar::client::review
