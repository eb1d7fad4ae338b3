#pragma once
// The replication rules both ends register alike: the 27 replicated components in order, which of
// them the client predicts and with which test a confirmed value rolls the prediction back, which
// it interpolates and with which function, and which carry entity references. A component's
// place in the list is its number on the wire; both ends fingerprint the whole list.
#include "engine/app/app.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"

namespace brindlemar::net {

// Once, while the app is built, after register_channels and after the networking plugin.
void register_components(engine::app::App& app);

// True when the translations are more than 0.001 apart, the rotations more than about 1e-4 radian
// (a rotation and its negation are the same), or any scale component differs at all.
bool transform_should_rollback(const engine::scene::Transform& a, const engine::scene::Transform& b);

// The start value below halfway, the end value from halfway on (and for a t that is not a number).
sim::Posture posture_step(sim::Posture start, sim::Posture end, float t);

// The squared translation tolerance, one float step above 1e-6, and the rotation tolerance on the
// vector part of the relative rotation.
inline constexpr float kTranslationTolerance2 = 0.001f * 0.001f;
inline constexpr float kRotationTolerance = 5e-5f;

}  // namespace brindlemar::net
