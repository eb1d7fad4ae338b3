#pragma once
// The damage rule every way of hurting an actor shares: the dice roll, mitigation by the victim's
// effects, and the attacker's reward (experience, kills, combat recency) with the kill report.
#include <cstdint>
#include <optional>
#include <span>

#include "engine/ecs/change.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/rng.hpp"
#include "sim/status.hpp"

namespace brindlemar::sim {

// One hit on an actor, in the order the hits happened. Each record is also a message, so readers
// outside the rules can see what damage was credited to whom.
struct HitReward {
  std::optional<Entity> attacker;  // none when the damage has no known source
  Entity victim;
  float damage = 0.0f;  // after mitigation, may be 0
  std::uint8_t victim_level = 1;
  bool killed = false;  // the victim's health is at or below 0 right after the hit
  friend bool operator==(const HitReward&, const HitReward&) = default;
};

// The attacker's side of a reward: players with experience.
using RewardQuery = engine::ecs::Query<Xp&, const Level*, Score*, LastCombat*, engine::ecs::With<Player>>;

// base + count rolls of 1 to sides; 0 (base not added) when sides or count is 0. Draws exactly
// `count` outputs, or none.
float roll_damage(const DamageDice& dice, SimRng& rng);
// The dice roll when there are dice, else the flat damage.
float raw_damage(const DamageDice* dice, float flat, SimRng& rng);

// Damage left after the target's resistances and arcane shields (percentages add up) and its shields,
// which are drained in list order whatever their remaining time. Never below 0.
float mitigate(float raw, std::uint8_t element, StatusEffects& effects);

// The owner an effect source names, none for the placeholder bits.
std::optional<Entity> source_owner(const EffectSource& source);

// Pays one record to its attacker: experience for the damage and, for a kill, the kill bonus and a
// kill on the score (also when attacker and victim are the same), and resets the attacker's combat
// recency. Empty handles stand for absent components. Writes no message.
void pay_hit_reward(const HitReward& reward, engine::ecs::Mut<Xp> xp, std::uint8_t attacker_level,
                    engine::ecs::Mut<Score> score, engine::ecs::Mut<LastCombat> last_combat);

// End of a hit system's run: first a KillingBlow per kill credited to another player, then every
// record whose attacker is a player with experience is paid, all in record order; every record is
// written as it stands.
void apply_hit_rewards(RewardQuery& rewards, std::span<const HitReward> records,
                       engine::ecs::MessageWriter<KillingBlow>& kills, engine::ecs::MessageWriter<HitReward>& written);

}  // namespace brindlemar::sim
