#pragma once
// Posing avatars from the players they show: which clip plays and how fast, which way the avatar
// faces, and how low it crouches. The decisions are plain functions so their tables can be tested
// without a scene.
#include <cstddef>
#include <optional>
#include <unordered_set>

#include "client/avatars/avatars.hpp"
#include "client/base/match_choices.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/bias.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client {

namespace avatars {

inline constexpr float kCrouchScale = 7.0f / 17.0f;
inline constexpr float kCastSeconds = 5.0f / 6.0f;

// Seconds a turn clip plays before locomotion may replace it.
float turn_min_time(std::size_t clip);

// a − b wrapped into [−π, π).
float wrap_angle(float a);

// The avatar's own velocity estimate for an owner seen only through its position.
engine::Vec3 smooth_velocity(engine::Vec3 previous, std::optional<engine::Vec3> last_position, engine::Vec3 position,
                             float dt);

// What the clip choice reads of one avatar in one frame.
struct ClipInputs {
  std::size_t cur = 0;
  bool figure = false;
  engine::Vec3 v{0.0f};
  float forward = 0.0f, lateral = 0.0f, turn = 0.0f, speed = 0.0f;
  float cast_timer = 0.0f, clip_time = 0.0f;
  bool channelling = false, crouched = false, dead = false;
  bool turn_unfinished = false;  // cur is a turn clip that has not played its minimum time
  bool cast_started = false;     // a cast by this owner arrived this frame
  std::optional<std::size_t> lab_clip;  // the gallery's clip when the gallery runs
};
struct ClipChoice {
  std::size_t chosen = 0;
  bool start = false;  // start `chosen` afresh this frame
};
ClipChoice choose_clip(const ClipInputs& in);

// Playback speed of the clip now playing; g is forward speed × 32.
float playback_speed(bool figure, std::size_t clip, float g, float speed, bool lab);

// Where a gait clip starts so the feet keep their phase: position within cur scaled to chosen.
std::optional<float> gait_phase(bool figure, std::size_t cur, std::size_t chosen, bool cur_active, float cur_position,
                                float cur_duration, float chosen_duration);

// A clip is played once (from its start) rather than looped.
bool plays_once(bool figure, std::size_t clip, bool channelling);

struct FaceOwner {
  using Fields = engine::ecs::Fields<const sim::Velocity&, const sim::CastIntent*>;
  const sim::Velocity& velocity;
  const sim::CastIntent* intent;
};
struct AvatarRoot {
  using Fields = engine::ecs::Fields<const AvatarScene&, engine::scene::Transform&>;
  const AvatarScene& avatar;
  engine::ecs::Mut<engine::scene::Transform> transform;
};

void face_avatars(engine::ecs::Query<AvatarRoot> roots, engine::ecs::Query<FaceOwner> owners);
void crouch_avatars(engine::ecs::Query<AvatarRoot> roots, engine::ecs::Query<const sim::Posture&> owners);

struct AnimOwner {
  using Fields = engine::ecs::Fields<const sim::Velocity*, const engine::scene::Transform*, const sim::CastIntent*,
                                     const sim::Posture*, const sim::BiasChannel*, engine::ecs::Has<sim::Respawning>,
                                     engine::ecs::Has<PosedFromOutside>>;
  const sim::Velocity* velocity;
  const engine::scene::Transform* transform;
  const sim::CastIntent* intent;
  const sim::Posture* posture;
  const sim::BiasChannel* channel;
  bool dead;
  bool reviewed;
};
struct Animated {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, AnimatedAvatar&, engine::scene::AnimationPlayer&,
                                     engine::scene::AnimationTransitions&>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<AnimatedAvatar> state;
  engine::ecs::Mut<engine::scene::AnimationPlayer> player;
  engine::ecs::Mut<engine::scene::AnimationTransitions> transitions;
};

void animate_avatars(engine::ecs::Res<engine::app::Time<>> time, std::optional<engine::ecs::Res<AvatarLab>> lab,
                     engine::ecs::Res<ClassModels> models,
                     engine::ecs::Res<engine::asset::Assets<engine::scene::AnimationClip>> clips,
                     engine::ecs::MessageReader<sim::SpellCast> casts,
                     engine::ecs::Local<std::unordered_set<engine::ecs::Entity>> casters,
                     engine::ecs::Query<AnimOwner, engine::ecs::Without<AvatarScene>> owners,
                     engine::ecs::Query<Animated> avatars);

}  // namespace avatars
}  // namespace brindlemar::client
