// Entry point of the game client.
#include <spdlog/spdlog.h>

#include "engine/app/app.hpp"
#include "engine/base/fatal.hpp"
#include "engine/scene/transform.hpp"

int main() {
  engine::install_terminate_handler();
  engine::app::App app;
  app.add_plugins(engine::scene::TransformPlugin{});
  app.add_systems(engine::app::Update, [](engine::ecs::MessageWriter<engine::app::AppExit> exit) {
    spdlog::info("Brindlemar: this program plays no match; the engine ran one frame and stops");
    exit.write(engine::app::AppExit::success());
  });
  return app.run().code;
}
