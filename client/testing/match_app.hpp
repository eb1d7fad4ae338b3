#pragma once
// The assembled program, headless, dropped straight into a match by its command line: what the match
// set-up made of the choices.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/app/assembly.hpp"
#include "client/testing/support.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "sim/bots.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::test_support {

struct MatchApp {
  std::unique_ptr<engine::app::App> app;

  // Assembles the app and runs its first frame, which enters the match; each later frame is one
  // fixed step long.
  // `prepare` may add to the app before that first frame.
  explicit MatchApp(std::vector<std::string> argv, Vars env = {},
                    const std::function<void(engine::app::App&)>& prepare = {}) {
    // Matches start at once unless a test asks for the warm-up or the countdown.
    env.try_emplace("BRINDLEMAR_PIPELINE_WARMUP", "0");
    env.try_emplace("BRINDLEMAR_COUNTDOWN", "0");
    auto built = build_app(args_of(std::move(argv)), headless_defaults(), std::nullopt, Env(std::move(env)),
                           *developer_tools());
    if (!built) {
      ADD_FAILURE() << built.error().message;
      return;
    }
    app = std::move(*built);
    app->insert_resource(engine::app::TimeUpdateStrategy::manual(engine::app::kFixedStepNs));
    if (prepare) prepare(*app);
    app->update();
  }
  engine::ecs::World& w() { return app->world(); }

  struct Seat {
    engine::ecs::Entity entity;
    sim::Team team;
    sim::ClassKind class_kind;
    bool local;
    std::optional<bool> home_guard;  // bots only
    bool passive;
    engine::Vec3 at;
  };
  // Every player, in spawning order.
  std::vector<Seat> players() {
    std::vector<Seat> out;
    for (auto [e, team, c, bot, local, passive, t] :
         engine::ecs::query<engine::ecs::Entity, const sim::Team&, const sim::ClassKind&, const sim::Bot*,
                            engine::ecs::Has<LocalPlayer>, engine::ecs::Has<sim::PassiveBot>,
                            const engine::scene::Transform&, engine::ecs::With<sim::Player>>(w()))
      out.push_back({e, team, c, local, bot ? std::optional(bot->home_guard) : std::nullopt, passive, t.translation});
    return out;
  }
};

}  // namespace brindlemar::client::test_support
