#pragma once
// The player model: the components every player entity carries, the rule that turns class, level and
// attributes into pool maxima, and the resource naming the teams that take part.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/app/app.hpp"
#include "engine/base/math.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/spell.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::sim {

using engine::Vec3;

struct StatusEffects;

// Marker of a player entity, human or bot.
struct Player {
  friend bool operator==(const Player&, const Player&) = default;
};

// Health and power maxima from the attributes; first health, then power.
struct PoolMaxima {
  float health = 0.0f;
  float power = 0.0f;
  friend bool operator==(const PoolMaxima&, const PoolMaxima&) = default;
};

// Seven scores; 50 is neutral in every rule.
struct Attributes {
  enum Score : std::uint8_t {
    Agility = 0,
    Constitution = 1,  // feeds health
    Empathy = 2,       // wizard and eldritch power
    Intuition = 3,     // healer power
    Presence = 4,      // psionic power
    Quickness = 5,
    Strength = 6,  // fatigue recovery and jumping
  };
  std::array<std::uint16_t, 7> scores{50, 50, 50, 50, 50, 50, 50};

  std::uint16_t operator[](Score s) const { return scores[s]; }

  // The set every spawner gives a player of the class.
  static Attributes standard(ClassKind kind);
  // Level 0 counts as 1, levels above 30 as 30.
  PoolMaxima pools(ClassKind kind, std::uint8_t level) const;

  friend bool operator==(const Attributes&, const Attributes&) = default;
};

struct Health {
  float current = 0.0f;
  float max = 0.0f;  // base maximum; capacity effects raise the effective one
  // Base maximum plus the largest active HealthCapacity; several do not add up.
  float maximum(const StatusEffects* effects) const;
  friend bool operator==(const Health&, const Health&) = default;
};

struct Power {
  float current = 0.0f;
  float max = 0.0f;
  float regen = 0.0f;  // flat rate, power per second
  float maximum(const StatusEffects* effects) const;
  friend bool operator==(const Power&, const Power&) = default;
};

// 0 is spent, 100 fully rested.
struct Fatigue {
  float value = 0.0f;
  friend bool operator==(const Fatigue&, const Fatigue&) = default;
};

struct Xp {
  std::uint32_t value = 0;
  // Experience is never taken away; additions stop at the type's maximum.
  void add(std::uint32_t amount);
  friend bool operator==(const Xp&, const Xp&) = default;
};

// 1 to 30 in play; see level.hpp for how it follows Xp.
struct Level {
  std::uint8_t value = 1;
  friend bool operator==(const Level&, const Level&) = default;
};

struct Score {
  std::uint32_t kills = 0;
  std::uint32_t deaths = 0;
  void add_kill();
  void add_death();
  friend bool operator==(const Score&, const Score&) = default;
};

// Seconds since the player last dealt or took damage or paid for a transfer.
struct LastCombat {
  float value = 0.0f;
  friend bool operator==(const LastCombat&, const LastCombat&) = default;
};

// The movement wish of this tick; movement uses x and z of the wish direction.
struct MoveIntent {
  Vec3 wish_dir{0.0f};
  float yaw = 0.0f;  // the actor faces (-sin yaw, 0, -cos yaw)
  float pitch = 0.0f;
  bool jump = false;
  bool run = false;
  bool descend = false;
  friend bool operator==(const MoveIntent&, const MoveIntent&) = default;
};

// The cast request of this tick.
struct CastIntent {
  Vec3 aim{0.0f};  // any length
  std::uint8_t slot = 0;
  bool fire = false;
  friend bool operator==(const CastIntent&, const CastIntent&) = default;
};

// The wish to capture where the player stands this tick.
struct BiasIntent {
  bool request = false;
  friend bool operator==(const BiasIntent&, const BiasIntent&) = default;
};

// Seconds pacing the immediate-mode capture rolls. Only actors that carry it take part in captures;
// the online client removes it from its predicted players.
struct BiasCooldown {
  float seconds = 0.0f;
  friend bool operator==(const BiasCooldown&, const BiasCooldown&) = default;
};

// Seconds before the next cast may start.
struct CastCooldown {
  float seconds = 0.0f;
  friend bool operator==(const CastCooldown&, const CastCooldown&) = default;
};

// The slot the actor has readied.
struct ReadiedSpell {
  std::uint8_t slot = 0;
  friend bool operator==(const ReadiedSpell&, const ReadiedSpell&) = default;
};

// A cast within its cast time. A negative `remaining` marks an interrupted cast winding down.
struct Casting {
  EquippedSpell spell;
  float remaining = 0.0f;
  std::uint8_t slot = 0;
  friend bool operator==(const Casting&, const Casting&) = default;
};

// Present exactly while the player is dead (a ghost): seconds before it may return.
struct Respawning {
  float remaining = 0.0f;
  friend bool operator==(const Respawning&, const Respawning&) = default;
};

// Read-out of the last power step, for the interface. No modifier means the flat rule ran.
struct PowerRegeneration {
  std::optional<std::int32_t> modifier;
  float rate = 0.0f;
  friend bool operator==(const PowerRegeneration&, const PowerRegeneration&) = default;
};

// What the exact power rule's remainders were computed for.
struct PowerRegenSource {
  std::uint32_t max = 0;  // effective maximum in hundredths
  MapId map = MapId::DemoArena;
  ClassKind class_kind = ClassKind::Wizard;
  Team team = Team::Red;
  std::int8_t modifier = 0;  // local only; not part of the wire form
  friend bool operator==(const PowerRegenSource&, const PowerRegenSource&) = default;
};

// Remainders of the exact power rule; the default is the empty carry.
struct PowerRegenCarry {
  std::uint32_t nanos = 0;
  std::optional<PowerRegenSource> source;
  std::uint16_t thousandths = 0;
  friend bool operator==(const PowerRegenCarry&, const PowerRegenCarry&) = default;
};

// The eldritch's stored charge (0 to 7500) and the team it was gathered for.
struct RunemageCharge {
  double current = 0.0;
  std::optional<Team> team;
  friend bool operator==(const RunemageCharge&, const RunemageCharge&) = default;
};

// Linear velocity in world units per second, of actors and projectiles.
struct Velocity {
  Vec3 value{0.0f};
  friend bool operator==(const Velocity&, const Velocity&) = default;
};

// Movement tuning; the defaults are what players are spawned with.
struct MoveConfig {
  float speed = 3.4375f;
  float jump_speed = 4.6875f;
  float gravity = 9.375f;
  friend bool operator==(const MoveConfig&, const MoveConfig&) = default;
};

// Written only by movement; combat reads `crouched`.
struct Posture {
  bool crouched = false;
  friend bool operator==(const Posture&, const Posture&) = default;
};

// Resource: which teams take part. Without the resource all three do.
struct ActiveTeams {
  std::array<bool, 3> flags{true, true, true};  // by team tag

  // Every listed team; duplicates allowed. Fewer than two distinct teams is a broken invariant:
  // callers that take lists from outside check the count themselves.
  static ActiveTeams from_teams(std::span<const Team> teams);

  bool contains(Team t) const { return flags[static_cast<std::uint8_t>(t)]; }
  int count() const { return int{flags[0]} + int{flags[1]} + int{flags[2]}; }
  friend bool operator==(const ActiveTeams&, const ActiveTeams&) = default;
};

// Inserting Power also inserts PowerRegeneration and PowerRegenCarry; Fatigue brings CastCooldown and
// ReadiedSpell; ClassKind brings RunemageCharge. Each only when absent.
void register_player_components(engine::app::App& app);

}  // namespace brindlemar::sim
