#pragma once
// The lab's target dummy: a full player without LocalPlayer, standing on its post, drawn as a team
// coloured capsule or as an animated class avatar.
#include <functional>

#include "data/content.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/world.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::spell_lab {

struct DummyKind {
  sim::ClassKind class_kind;
  std::uint8_t level;
  sim::Attributes attributes;
};
// The ordinary dummy (a level 1 Wizard, 19.0 health, 27.04 power) and the local bleeding enemy
// (a level 25 Healer, 171.6 health, 137.28 power).
DummyKind ordinary_dummy();
DummyKind bleeding_enemy();

struct DummySpec {
  sim::Team team = sim::Team::Blue;
  bool bleeding_enemy = false;
  bool figure = false;  // the class avatar instead of the capsule
  engine::Vec3 position{0.0f};
  std::function<float(float pool)> health_override;  // the pool maximum in, the dummy's maximum out
};

// Queues the dummy and its visual; returns its entity.
engine::ecs::Entity spawn_dummy(engine::ecs::World& world, engine::ecs::Commands& commands,
                                const data::GameContent& content, const DummySpec& spec);

}  // namespace brindlemar::client::spell_lab
