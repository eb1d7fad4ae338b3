#pragma once
// The renderer's benchmark scene: an arena-sized ground, 500 meshes with 20 materials, 16 point
// lights, one shadowed sun, bloom and fog, seen by one HDR camera.
#include <cstdint>

#include "engine/app/app.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::tools {

struct DemoOptions {
  std::uint32_t width = 1280;
  std::uint32_t height = 720;
  bool visible = true;
  bool vsync = false;
  bool fog = true;
  bool bloom = true;
  bool shadows = true;
  bool overlay = true;
};

// Adds the window, transform and render plugins and spawns the scene.
void build_demo_app(engine::app::App& app, const DemoOptions& options);

// Turns the camera slowly around the arena (a system for Update).
void orbit_camera(engine::ecs::World& world);

}  // namespace brindlemar::tools
