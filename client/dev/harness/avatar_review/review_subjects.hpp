#pragma once
// The avatar review's four subjects: the class avatars of the lab whose roots carry the review's
// marker. `loaded` decides, afresh at each call, whether they are not yet ready, ready and
// consistent with their models and graphs, or broken.
#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "engine/asset/handle.hpp"
#include "engine/ecs/world.hpp"
#include "engine/scene/gltf.hpp"
#include "engine/scene/transform.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::avatar_review {

// The animation each class model must carry at clip index 0, 1 and 2.
inline constexpr std::array<const char*, 3> kPhaseNames = {"Idle", "Walk", "Cast"};

struct LoadedSubject {
  std::array<std::string, 3> clip_names;
  engine::ecs::Entity owner;   // the lab's avatar root, carrying the marker
  engine::ecs::Entity scene;   // root of the instanced model
  engine::ecs::Entity player;  // the animation player with its AnimatedAvatar
  std::uint32_t node = 0;      // graph node of the clip at the current clip index
  std::array<float, 3> durations{};
  sim::ClassKind class_kind = sim::ClassKind::Wizard;
};

using ClassGltfs = std::array<engine::asset::Handle<engine::scene::Gltf>, 4>;

struct NotYet {};
struct Broken {
  std::string reason;
};
// Not yet, the four subjects in class order, or the reason they are inconsistent.
using Loaded = std::variant<NotYet, std::vector<LoadedSubject>, Broken>;

// Reads the world only. `models` are the class glTFs in class order.
Loaded loaded(engine::ecs::World& world, const ClassGltfs& models, std::size_t clip_index);

// Every entity below `root`: a stack from the root, each entity taken off pushing and listing its
// children in their stored order.
std::vector<engine::ecs::Entity> descendants(const engine::ecs::World& world, engine::ecs::Entity root);

// {"rotation_xyzw", "scale", "translation"}; a non-finite number is null.
core::json::Value transform_json(const engine::scene::Transform& transform);

}  // namespace brindlemar::client::avatar_review
