#pragma once
// Loading the trigger candidate scene and the strict check that turns it into a template.
#include <optional>
#include <string>
#include <variant>

#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ecs/world.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client::rune_trigger_visuals {

void preload(engine::ecs::Commands commands, engine::ecs::ResMut<RuneTriggerVisualReview> ledger,
             std::optional<engine::ecs::Res<engine::asset::AssetServer>> server);

// What the check of one instanced staging root finds.
struct Wait {};
struct Rejected {
  std::string error;
};
struct Accepted {
  std::array<engine::asset::Handle<engine::render::Mesh>, 9> meshes;
  engine::asset::Handle<engine::render::StandardMaterial> source;
};
using CandidateVerdict = std::variant<Wait, Rejected, Accepted>;
CandidateVerdict check_candidate(const engine::ecs::World& world, engine::ecs::Entity staging);

// The template material made from the validated source: unlit, additive, both faces, no emission.
engine::render::StandardMaterial template_material(const engine::render::StandardMaterial& source);

void validate(engine::ecs::World& world);

// Observer on the staging root.
void staging_ready(engine::ecs::Trigger<engine::scene::SceneInstanceReady> ready,
                   engine::ecs::Query<StagingReady&> flags);

}  // namespace brindlemar::client::rune_trigger_visuals
