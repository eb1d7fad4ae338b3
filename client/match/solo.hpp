#pragma once
// Solo: the local player alone on the chosen arena, without bots; on the duel arena without the duel
// rules. SoloMode lasts for one match.
#include <optional>

#include "client/base/match_choices.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/system.hpp"

namespace brindlemar::client {

struct MatchPlan;

struct SoloPlugin {
  void build(engine::app::App& app) const;
};

namespace solo {

// A step of the match set-up chain, after the offline duel's: solo on the duel arena drops the duel.
void configure(std::optional<engine::ecs::Res<SoloMode>> solo, engine::ecs::ResMut<MatchPlan> plan);

// On leaving the match: the next one is not solo unless asked again.
void clear_solo(engine::ecs::Commands commands);

}  // namespace solo

}  // namespace brindlemar::client
