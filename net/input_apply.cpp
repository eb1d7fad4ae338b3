#include "net/input_apply.hpp"

#include "sim/sets.hpp"

namespace brindlemar::net {

void NetInputApplyPlugin::build(engine::app::App& app) const {
  using namespace engine::app;
  app.add_systems(FixedUpdate, system(apply_player_inputs).before(sim::SimSet::Ai));
  app.add_systems(FixedUpdate, system(apply_cast_inputs).before(sim::SimSet::Ai));
}

void apply_player_inputs(
    engine::ecs::Query<const engine::netcode::InputState<PlayerInput>&, sim::MoveIntent&, sim::BiasIntent*,
                       engine::ecs::Has<engine::netcode::Predicted>>
        players) {
  for (auto [state, move, bias, predicted] : players) {
    const PlayerInput& input = state.value;
    move = sim::MoveIntent{input.wish_dir, input.yaw, input.pitch, input.jump, input.run, input.descend};
    if (bias && !predicted) bias = sim::BiasIntent{input.bias};
  }
}

void apply_cast_inputs(engine::ecs::Query<const engine::netcode::InputState<PlayerInput>&, sim::CastIntent&,
                                          engine::ecs::Without<engine::netcode::Predicted>>
                           players) {
  for (auto [state, cast] : players) {
    const PlayerInput& input = state.value;
    cast = sim::CastIntent{input.aim, input.spell, cast->fire || input.fire};
  }
}

}  // namespace brindlemar::net
