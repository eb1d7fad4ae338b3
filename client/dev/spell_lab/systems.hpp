#pragma once
// The lab loop's systems. Most take the world whole: the lab reads several resources that may be
// absent (the reviews) and acts only when exactly one caster and one dummy exist.
#include "engine/ecs/world.hpp"

namespace brindlemar::client::spell_lab {

void pin_window(engine::ecs::World& world);
void teardown_lab(engine::ecs::World& world);

// The lab chain, in its order (with the review drivers of local_bleeding.hpp and protection.hpp).
void auto_cast(engine::ecs::World& world);
void prepare_support_lab(engine::ecs::World& world);
void move_lifecycle_target(engine::ecs::World& world);
void steer_at_dummy(engine::ecs::World& world);
void hold_dummy_on_post(engine::ecs::World& world);
void log_healing(engine::ecs::World& world);
void log_wall_review(engine::ecs::World& world);

void mirror_self_buff_on_dummy(engine::ecs::World& world);
void track_projectile_camera(engine::ecs::World& world);

}  // namespace brindlemar::client::spell_lab
