/*
 * Poses avatars from the players they show: face_avatars turns the root, crouch_avatars squashes
 * it, and animate_avatars chooses and drives the clip. For each animation player, animate_avatars
 * finds the owner's velocity, splits it into forward and sideways parts and passes them to
 * choose_clip. A clip that starts takes its phase from gait_phase and its looping from plays_once,
 * and playback_speed sets the rate each frame. AnimatedAvatar carries timers, last yaw and the
 * current clip between frames, so it must agree with what the player is really playing.
 */
#include "client/avatars/avatar_animation.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace brindlemar::client::avatars {

using namespace engine;

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kFacingMin = 0.01f;  // squared length below which a direction says nothing
// Relies on the four turn clips having consecutive indices, 11 to 14.
bool is_turn(std::size_t c) { return c >= clip::kTurnLeft && c <= clip::kTurnRightCast; }
bool is_gait(std::size_t c) { return c == clip::kWalk || c == clip::kRun || c == clip::kWalkBack; }
}  // namespace

float turn_min_time(std::size_t c) {
  if (c == clip::kTurnLeft || c == clip::kTurnRight) return 0.2f;
  if (c == clip::kTurnLeftCast || c == clip::kTurnRightCast) return 0.26666668f;
  return 0.0f;
}

// std::fmod keeps the sign of its first argument, so a negative remainder needs one more full
// turn. For a = -4 the remainder is -0.858, which becomes 5.425 and returns 2.283, the same
// direction as -4.
float wrap_angle(float a) {
  float r = std::fmod(a + kPi, 2.0f * kPi);
  if (r < 0.0f) r += 2.0f * kPi;
  return r - kPi;
}

Vec3 smooth_velocity(Vec3 previous, std::optional<Vec3> last_position, Vec3 position, float dt) {
  if (!last_position || dt <= 0.0f) return previous;
  const Vec3 raw = (position - *last_position) / dt;
  // A jump faster than 40 units per second counts as a teleport and clears the estimate, so it is
  // not shown as a burst of running. One unit in a 1/60 s frame is already 60.
  if (!std::isfinite(raw.x) || !std::isfinite(raw.y) || !std::isfinite(raw.z) || glm::length(raw) > 40.0f)
    return Vec3(0.0f);
  // The weight depends on dt, so smoothing takes about the same time at different frame rates. At
  // dt = 0.016 it is 1 - exp(-0.2), about 0.18 of the new sample.
  const float a = 1.0f - std::exp(-dt / 0.08f);
  Vec3 s = previous * (1.0f - a) + raw * a;
  if (glm::length(s) < 0.3f) return Vec3(0.0f);
  // Between walk and run the figure would stutter between the two; settle on a walk.
  const float h = std::sqrt(s.x * s.x + s.z * s.z) * 32.0f;
  // At 3.75 units per second h is 120, so x and z shrink by 110/120 and h becomes 110, just under
  // the 111 at which choose_clip picks the run. Vertical speed is untouched.
  if (h > 110.0f && h < 135.0f) {
    s.x *= 110.0f / h;
    s.z *= 110.0f / h;
  }
  return s;
}

ClipChoice choose_clip(const ClipInputs& in) {
  const std::size_t cur = in.cur;
  // Starts a clip only when it differs from the current one, so a steady state leaves the player
  // alone. A new cast is the exception: it restarts the cast clip already playing.
  auto plain = [&](std::size_t chosen) {
    return ClipChoice{chosen, chosen != cur || (chosen == clip::kCast && in.cast_started)};
  };
  if (in.lab_clip) return plain(*in.lab_clip);
  if (!in.figure) {
    if (in.dead) return plain(clip::kIdle);
    if (in.channelling || in.cast_timer > 0.0f) return plain(clip::kCast);
    return plain(in.speed > 0.1f ? clip::kWalk : clip::kIdle);
  }
  const bool casting = in.cast_timer > 0.0f;
  // The first match wins. Airborne begins above a vertical speed of 1 and lasts until it is
  // exactly 0, so the slow top of a jump does not drop to idle. The run has no casting variant, so
  // a cast made while running still shows the run.
  std::size_t c;
  if (std::abs(in.v.y) > 1.0f) c = clip::kAirborne;
  else if (cur == clip::kAirborne && in.v.y != 0.0f) c = clip::kAirborne;
  else if (in.channelling) c = clip::kChannel;
  else if (in.forward * 32.0f >= 111.0f) c = clip::kRun;
  else if (in.forward > 0.1f) c = casting ? clip::kWalkCast : clip::kWalk;
  else if (in.forward < -0.1f) c = casting ? clip::kWalkBackCast : clip::kWalkBack;
  else if (in.lateral < -0.1f) c = casting ? clip::kStrafeLeftCast : clip::kStrafeLeft;
  else if (in.lateral > 0.1f) c = casting ? clip::kStrafeRightCast : clip::kStrafeRight;
  else c = casting ? clip::kCast : clip::kIdle;
  // Holds a non-turn clip for at least 0.15 s so that speeds near a threshold do not make it
  // flicker. A cast arriving 0.05 s into a walk waits too, but its timer outlasts the hold.
  if (in.clip_time < 0.15f && c < clip::kTurnLeft && cur < clip::kTurnLeft) c = cur;
  // A change of 45 degrees or more since the last known facing starts a turn, even over a turn
  // already playing. Adding 2 moves from a plain turn to its casting variant, 11 to 13 or 12 to
  // 14.
  if (std::abs(in.turn) >= kPi / 4.0f && c != clip::kAirborne && !in.crouched)
    return {(in.turn > 0.0f ? clip::kTurnLeft : clip::kTurnRight) + (casting ? 2 : 0), true};
  // An unfinished turn keeps playing; only leaving the ground cuts it short.
  return plain(c == clip::kAirborne || !in.turn_unfinished ? c : cur);
}

float playback_speed(bool figure, std::size_t c, float g, float speed, bool lab) {
  if (!figure) return c == clip::kWalk && !lab ? std::clamp(speed / 3.0f, 0.6f, 2.5f) : 1.0f;
  switch (c) {
    case clip::kStrafeLeft:
    case clip::kStrafeRight:
    case clip::kStrafeLeftCast:
    case clip::kStrafeRightCast:
      return 1.7666667f;
    case clip::kWalkBack:
    case clip::kWalkBackCast:
      return std::max(-g, 50.0f) / 50.0f;
    case clip::kWalk:
    case clip::kWalkCast:
      // Here g = 100 is normal speed, and the floor of 50 keeps slow steps at half rate or more.
      // Moving at 2 units per second gives g = 64 and a rate of 0.64.
      return std::max(g, 50.0f) / 100.0f;
    case clip::kRun:
      return g / 200.0f;
    case clip::kIdle:
    case clip::kCast:
    case clip::kChannel:
      return 0.2f;
    default:
      return 1.0f;  // turns, airborne, death
  }
}

std::optional<float> gait_phase(bool figure, std::size_t cur, std::size_t chosen, bool cur_active, float cur_position,
                                float cur_duration, float chosen_duration) {
  // No value means the clip starts at its beginning. The duration test also keeps the division
  // below from dividing by zero.
  if (!figure || !is_gait(cur) || !is_gait(chosen) || !cur_active || cur_duration <= 0.0f) return std::nullopt;
  // At 2.5 s into a looping 1 s clip the phase is 0.5, so a 0.8 s clip starts at 0.4 s.
  return std::fmod(cur_position, cur_duration) * chosen_duration / cur_duration;
}

bool plays_once(bool figure, std::size_t c, bool channelling) {
  // Class models show channelling with the cast clip, which must then loop. The range covers the
  // turns, airborne and death.
  return (c == clip::kCast && !channelling) || (figure && c >= clip::kTurnLeft && c <= clip::kDeath);
}

void face_avatars(ecs::Query<AvatarRoot> roots, ecs::Query<FaceOwner> owners) {
  for (auto r : roots) {
    auto owner = owners.get(r.avatar.owner);
    if (!owner) continue;
    Vec2 d = owner->intent ? Vec2(owner->intent->aim.x, owner->intent->aim.z) : Vec2(0.0f);
    // Aim comes first, then the direction of movement; with neither, the avatar keeps its last
    // facing.
    if (glm::dot(d, d) <= kFacingMin) d = Vec2(owner->velocity.value.x, owner->velocity.value.z);
    if (glm::dot(d, d) <= kFacingMin) continue;
    // An unturned model faces -z: a direction of (0, -1) gives angle 0, and (1, 0) gives -90
    // degrees about y.
    const Quat turn = glm::angleAxis(std::atan2(-d.x, -d.y), Vec3(0.0f, 1.0f, 0.0f));
    if (r.transform.read().rotation != turn) r.transform->rotation = turn;
  }
}

void crouch_avatars(ecs::Query<AvatarRoot> roots, ecs::Query<const sim::Posture&> owners) {
  for (auto r : roots) {
    const sim::Posture* posture = owners.get(r.avatar.owner);
    const float target = posture && posture->crouched ? kCrouchScale : 1.0f;
    if (r.transform.read().scale.y != target) r.transform->scale.y = target;
  }
}

void animate_avatars(ecs::Res<app::Time<>> time, std::optional<ecs::Res<AvatarLab>> lab, ecs::Res<ClassModels> models,
                     ecs::Res<asset::Assets<scene::AnimationClip>> clips, ecs::MessageReader<sim::SpellCast> casts,
                     ecs::Local<std::unordered_set<ecs::Entity>> casters,
                     ecs::Query<AnimOwner, ecs::Without<AvatarScene>> owners, ecs::Query<Animated> avatars) {
  // The set is kept between frames, so last frame's casters must go first.
  casters->clear();
  for (const sim::SpellCast& cast : casts.read()) casters->insert(cast.caster);
  const float dt = time->delta_secs();

  for (auto a : avatars) {
    auto owner = owners.get(a.state.read().owner);
    if (!owner) continue;
    AnimatedAvatar& st = a.state.bypass_change_detection();
    Vec3 v;
    std::optional<Vec2> f;
    if (owner->velocity) {
      v = owner->velocity->value;
      if (owner->intent) f = Vec2(owner->intent->aim.x, owner->intent->aim.z);
    } else if (owner->transform) {
      const Vec3 p = owner->transform->translation;
      // Must run before last_position is overwritten, since the step between the two positions is
      // the velocity.
      st.velocity = smooth_velocity(st.velocity, st.last_position, p, dt);
      st.last_position = p;
      v = st.velocity;
      // Small vertical speeds, as on steps, count as standing on the ground. An avatar already
      // airborne keeps them, so it does not land at the top of a jump.
      if (std::abs(v.y) < 2.5f && st.clip != clip::kAirborne) v.y = 0.0f;
      const Vec3 fwd = owner->transform->forward();
      f = Vec2(fwd.x, fwd.z);
    } else {
      continue;
    }
    // Tested after the position estimate, so last_position stays current while something else
    // poses the avatar.
    if (owner->reviewed) continue;

    // Runs down before a new cast sets it, so that cast gets its full time.
    st.cast_timer = std::max(st.cast_timer - dt, 0.0f);
    st.clip_time += dt;
    bool cast_started = false;
    if (casters->count(a.state.read().owner) && !owner->dead) {
      st.cast_timer = kCastSeconds;
      cast_started = true;
    }
    const float speed = std::sqrt(v.x * v.x + v.z * v.z);

    float forward = 0.0f, lateral = 0.0f, turn = 0.0f;
    if (!f || glm::dot(*f, *f) <= kFacingMin) f = Vec2(v.x, v.z);
    if (glm::dot(*f, *f) > kFacingMin) {
      const Vec2 n = glm::normalize(*f);
      forward = n.x * v.x + n.y * v.z;
      // Positive means to the right: facing (0, -1) and moving along +x at 2 gives forward 0 and
      // lateral 2.
      lateral = n.x * v.z - n.y * v.x;
      const float yaw = std::atan2(-f->x, -f->y);
      turn = st.last_yaw ? wrap_angle(yaw - *st.last_yaw) : 0.0f;
      st.last_yaw = yaw;
    }

    const ClassModel& model = models->of(st.class_kind);
    const std::size_t clip_count = model.nodes.size();
    // Also protects the clip_count - 1 and the remainder by clip_count below.
    if (clip_count == 0) continue;
    auto node_of = [&](std::size_t c) { return model.nodes[std::min(c, clip_count - 1)]; };
    auto duration_of = [&](std::size_t c) {
      return c < model.clips.size() ? scene::clip_duration(*clips, model.clips[c]) : 0.0f;
    };
    const std::size_t cur = st.clip;
    const scene::ActiveAnimation* cur_anim = cur < clip_count ? a.player.read().animation(node_of(cur)) : nullptr;
    const bool channelling = owner->channel && !owner->channel->is_idle();

    ClipInputs in;
    in.cur = cur;
    in.figure = st.figure;
    in.v = v;
    in.forward = forward;
    in.lateral = lateral;
    in.turn = turn;
    in.speed = speed;
    in.cast_timer = st.cast_timer;
    in.clip_time = st.clip_time;
    in.channelling = channelling;
    in.crouched = owner->posture && owner->posture->crouched;
    in.dead = owner->dead;
    in.turn_unfinished = is_turn(cur) && cur_anim && cur_anim->seek_time() < turn_min_time(cur);
    in.cast_started = cast_started;
    if (lab) {
      // Shows each clip for two seconds: at 7 s the index is 3, which wraps to 0 for a model with
      // three clips.
      in.lab_clip = static_cast<std::size_t>(std::floor(time->elapsed_secs_f64() * 0.5)) % clip_count;
      // Set after in.forward was copied, so it changes only the playback rate below, where g
      // becomes 130.
      forward = 4.0625f;
    }
    const ClipChoice choice = choose_clip(in);

    if (choice.start && choice.chosen < clip_count) {
      const std::size_t chosen = choice.chosen;
      // Read before stop_all, because cur_anim points into the player that is about to change.
      const std::optional<float> phase =
          gait_phase(st.figure, cur, chosen, cur_anim != nullptr, cur_anim ? cur_anim->seek_time() : 0.0f,
                     duration_of(cur), duration_of(chosen));
      scene::AnimationPlayer& player = *a.player;
      if (st.figure) player.stop_all();
      scene::ActiveAnimation& started =
          st.figure ? a.transitions->play(player, node_of(chosen), std::chrono::seconds(0))
                    : a.transitions->play(player, node_of(chosen), std::chrono::milliseconds(100));
      if (plays_once(st.figure, chosen, channelling)) started.replay().set_repeat(scene::RepeatAnimation::Never);
      else started.repeat();
      if (phase) started.seek_to(*phase);
      spdlog::debug("avatar: {} of {} clip {} -> {} (speed {:.2} m/s)", st.class_kind, a.state.read().owner, cur,
                    chosen, speed);
      st.clip = chosen;
      st.clip_time = 0.0f;
    }

    // Set each frame, since the owner's speed changes while the same clip goes on.
    if (st.clip < clip_count)
      if (scene::ActiveAnimation* active = a.player->animation_mut(node_of(st.clip)))
        active->set_speed(playback_speed(st.figure, st.clip, forward * 32.0f, speed, lab.has_value()));
  }
}

}  // namespace brindlemar::client::avatars
