/*
 * Smooths drawing between fixed steps by writing a blended transform over the simulated one and
 * undoing that in the next frame. The three systems share the per-channel states: reset_eased runs
 * in First, record_eased in FixedLast and ease_eased in Update, and a channel whose state the
 * entity lacks is left alone. The reset has to come before the fixed steps, or record would store
 * a blended value as a simulated one.
 */
#include "engine/scene/easing.hpp"

#include "engine/app/time.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"

namespace engine::scene {

namespace {

struct Channels {
  using Fields = ecs::Fields<Transform&, TranslationEasingState*, RotationEasingState*, ScaleEasingState*>;
  ecs::Mut<Transform> transform;
  ecs::Mut<TranslationEasingState> translation;
  ecs::Mut<RotationEasingState> rotation;
  ecs::Mut<ScaleEasingState> scale;
};

// The stepped value goes back only where the frame's own drawn value is still in place: a transform
// set after easing (a teleport outside the fixed step) stands and is not eased from.
template <typename S, typename V>
void put_back(ecs::Mut<S>& state, V& value) {
  if (!state) return;
  auto& s = state.bypass_change_detection();
  if (s.drawn && s.end && *s.drawn == value) value = *s.end;
  else if (s.drawn) {
    // With no start, ease leaves the value as it is until the next record, which then takes the
    // value set here as its start.
    s.start.reset();
    s.end = value;
  }
  s.drawn.reset();
}

template <typename S, typename V>
void record(ecs::Mut<S>& state, const V& value) {
  if (!state) return;
  auto& s = state.bypass_change_detection();
  // Two fixed steps in one frame that take x from 1 to 2 to 3 leave start 2 and end 3. The first
  // record finds no end to shift, so blending begins with the second.
  s.start = s.end;
  s.end = value;
}

template <typename S, typename V, typename Blend>
void ease(ecs::Mut<S>& state, V& value, float t, Blend blend) {
  if (!state) return;
  const S& s = state.read();
  if (!s.start || !s.end) return;
  value = blend(*s.start, *s.end, t);
  // Kept exactly as written, because put_back tests for equality: start 2, end 4 and t 0.25 draw
  // 2.5, and the next reset finds 2.5 and restores 4.
  state.bypass_change_detection().drawn = value;
}

void reset_eased(ecs::Query<Channels, ecs::With<TransformEasing>> q) {
  for (auto c : q) {
    Transform t = c.transform.read();
    put_back(c.translation, t.translation);
    put_back(c.rotation, t.rotation);
    put_back(c.scale, t.scale);
    c.transform.set_if_neq(t);
  }
}

void record_eased(ecs::Query<Channels, ecs::With<TransformEasing>> q) {
  for (auto c : q) {
    const Transform& t = c.transform.read();
    record(c.translation, t.translation);
    record(c.rotation, t.rotation);
    record(c.scale, t.scale);
  }
}

void ease_eased(ecs::Res<app::Time<app::Fixed>> fixed, ecs::Query<Channels, ecs::With<TransformEasing>> q) {
  const float f = fixed->overstep_fraction();
  for (auto c : q) {
    Transform t = c.transform.read();
    ease(c.translation, t.translation, f, [](Vec3 a, Vec3 b, float k) { return glm::mix(a, b, k); });
    ease(c.rotation, t.rotation, f, [](Quat a, Quat b, float k) {
      // b and -b are the same rotation; a negative dot product means -b is the nearer one, so the
      // blend takes the shorter arc.
      if (glm::dot(a, b) < 0.0f) b = -b;
      return glm::normalize(glm::slerp(a, b, k));
    });
    ease(c.scale, t.scale, f, [](Vec3 a, Vec3 b, float k) { return glm::mix(a, b, k); });
    c.transform.set_if_neq(t);
  }
}

}  // namespace

void TransformEasingPlugin::build(app::App& app) const {
  app.register_required_components<TransformEasing, TranslationEasing>();
  app.register_required_components<TransformEasing, RotationEasing>();
  app.register_required_components<TransformEasing, ScaleEasing>();
  app.register_required_components<TranslationEasing, TranslationEasingState>();
  app.register_required_components<RotationEasing, RotationEasingState>();
  app.register_required_components<ScaleEasing, ScaleEasingState>();
  app.add_systems(app::First, app::system(reset_eased).in_set(EasingSystems::Reset));
  app.add_systems(app::FixedLast, app::system(record_eased).in_set(EasingSystems::Update));
  app.add_systems(app::Update, app::system(ease_eased).in_set(EasingSystems::Ease));
}

}  // namespace engine::scene
