#pragma once
// The lab's own state: the dummy's marker, its post, the lab clock and the projectile camera's focus.
#include <cstdint>
#include <optional>

#include "engine/base/math.hpp"

namespace brindlemar::client::spell_lab {

// Marker of the lab's dummy player.
struct TargetDummy {};

// Where the dummy stands; its presence marks a built lab fixture.
struct DummyPost {
  engine::Vec3 position{0.0f};
};

// The lab clock and the automatic caster's progress.
struct LabClock {
  std::optional<std::size_t> locked_slot;   // the one slot a review or a named spell locks onto
  std::optional<std::size_t> dismiss_slot;  // the Dismiss Wall slot of the wall review
  std::optional<std::uint32_t> cast_rate;   // casts per 3.5 s window
  float elapsed = 0.0f;                     // seconds
  std::size_t slot = 0;
  std::uint32_t burst_casts = 0;
  bool first_fired = false;
  bool second_fired = false;
  bool slot_set = false;
  bool lethal_applied = false;
};

// The point the projectile tracking camera looks at.
struct ProjectileReviewFocus {
  std::optional<engine::Vec3> focus;
};

// The set of the projectile tracking camera, so other camera work can order against it.
enum class ProjectileReviewCamera { Track };

inline constexpr float kSlotWindow = 3.5f;
// The lab clock's moment of the one cast a projectile-tracking run fires.
inline constexpr float kTrackedCastAt = 2.3f;

}  // namespace brindlemar::client::spell_lab
