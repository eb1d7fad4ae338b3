/*
 * Copies each player's recorded network input into the intents the simulation reads, through two
 * systems ordered ahead of the AI set in the fixed update.
 */
#include "net/input_apply.hpp"

#include "sim/sets.hpp"

namespace brindlemar::net {

void NetInputApplyPlugin::build(engine::app::App& app) const {
  using namespace engine::app;
  app.add_systems(FixedUpdate, system(apply_player_inputs).before(sim::SimSet::Ai));
  app.add_systems(FixedUpdate, system(apply_cast_inputs).before(sim::SimSet::Ai));
}

void apply_player_inputs(engine::ecs::Query<InputMover> players) {
  for (auto p : players) {
    const PlayerInput& input = p.input.value;
    p.move = sim::MoveIntent{input.wish_dir, input.yaw, input.pitch, input.jump, input.run, input.descend};
    if (p.bias && !p.predicted) p.bias = sim::BiasIntent{input.bias};
  }
}

void apply_cast_inputs(engine::ecs::Query<InputCaster, engine::ecs::Without<engine::netcode::Predicted>> players) {
  for (auto p : players) {
    const PlayerInput& input = p.input.value;
    // Aim and spell are replaced even while a fire is pending, so a request kept from an earlier
    // input goes out with the newest aim.
    p.cast = sim::CastIntent{input.aim, input.spell, p.cast.read().fire || input.fire};
  }
}

}  // namespace brindlemar::net
