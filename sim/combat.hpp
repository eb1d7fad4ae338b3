#pragma once
// The frame of the combat rules: the combat messages, the health-regeneration clock and the parameter
// group of cast admission's writers.
#include "engine/app/app.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::sim {

// Resource: seconds accumulated toward the next health-regeneration tick.
struct RegenClock {
  float seconds = 0.0f;
  friend bool operator==(const RegenClock&, const RegenClock&) = default;
};

// The five writers of cast admission, as one parameter.
struct CastMessages {
  using Fields = engine::ecs::Fields<engine::ecs::MessageWriter<SpellCast>, engine::ecs::MessageWriter<CastFailed>,
                                     engine::ecs::MessageWriter<RuneCapReached>,
                                     engine::ecs::MessageWriter<BeamRequest>,
                                     engine::ecs::MessageWriter<SupportRequest>>;
  engine::ecs::MessageWriter<SpellCast> casts;
  engine::ecs::MessageWriter<CastFailed> failures;
  engine::ecs::MessageWriter<RuneCapReached> rune_caps;
  engine::ecs::MessageWriter<BeamRequest> beams;
  engine::ecs::MessageWriter<SupportRequest> support;
};

namespace combat {

// Registers the combat messages (each once) and places RegenClock when absent.
void plugin(engine::app::App& app);

}  // namespace combat
}  // namespace brindlemar::sim
