#pragma once
// The fade of authored cue scenes over the last third of their life, on private copies of their
// materials: adoption, the per-frame fade, disposal of the copies, and the views the review reads.
#include <optional>
#include <string_view>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/effects/vfx_cue_fade/ledger.hpp"
#include "engine/app/state.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::vfx::cue_fade {

// The opacity multiplier at `age`: 1 for the first two thirds of `lifetime`, then a smoothstep to 0.
float fade_multiplier(float age, float lifetime);

// The age of the cue whose clock is `clock`, or none when the clock is unusable.
std::optional<float> age(const engine::ecs::World& world, engine::ecs::Entity clock, float lifetime);

// Removes the instance's copies from the material store and records it under "cleaned".
void dispose(engine::ecs::World& world, FadeLedger& ledger, FadeInstance instance, std::string_view reason);

// One frame of the fade with the ledger held outside the world.
void update_ledger(engine::ecs::World& world, FadeLedger& ledger);

// Run condition: the review asked for the fade and the match runs.
bool review_in_game(std::optional<engine::ecs::Res<CueFadeReview>> review,
                    std::optional<engine::ecs::Res<engine::app::State<AppState>>> state);

// Exclusive systems; a missing ledger is a broken invariant.
void update_fades(engine::ecs::World& world);
void clear_fades(engine::ecs::World& world);

// {"active": rows by ascending entity, "cleaned", "errors"}; three empty arrays without a ledger.
core::json::Value snapshot(const engine::ecs::World& world);

// The copies owned by the instances whose scene or clock is `cue`, in ledger order.
std::vector<MaterialHandle> owned_handles_for(const engine::ecs::World& world, engine::ecs::Entity cue);

}  // namespace brindlemar::client::vfx::cue_fade
