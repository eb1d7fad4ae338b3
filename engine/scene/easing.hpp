#pragma once
// Transform easing between fixed steps. The rules move things only in the fixed step; an entity with
// TransformEasing is drawn between its transform at the end of the previous and of the current fixed
// step, by how far time has run into the next one. Each frame starts by putting the stepped value
// back, so the fixed step always sees the simulated transform; Update (after EasingSystems::Ease)
// and everything later see the eased one. Without a start the entity is drawn where it is, which is
// how a jump is shown at once: clear the start of a state.
#include <cstdint>
#include <optional>

#include "engine/app/app.hpp"
#include "engine/base/math.hpp"

namespace engine::scene {

// Eases translation, rotation and scale; brings the three channel markers below.
struct TransformEasing {};
struct TranslationEasing {};
struct RotationEasing {};
struct ScaleEasing {};

template <typename V>
struct EasingState {
  std::optional<V> start;  // at the end of the previous fixed step
  std::optional<V> end;    // at the end of the current one
  std::optional<V> drawn;  // what the last frame drew, put back to `end` at the next frame's start
  bool operator==(const EasingState&) const = default;
};
struct TranslationEasingState : EasingState<Vec3> {};
struct RotationEasingState : EasingState<Quat> {};
struct ScaleEasingState : EasingState<Vec3> {};

// Reset in First; Update in FixedLast (the end-of-step record); Ease at the head of Update.
enum class EasingSystems : std::uint8_t { Reset, Update, Ease };

struct TransformEasingPlugin {
  void build(app::App& app) const;
};

}  // namespace engine::scene
