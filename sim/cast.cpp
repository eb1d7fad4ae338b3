/*
 * Runs each caster's step as a chain of checks in which the first that settles the matter ends the
 * turn. cast_spells resets the shared scratch, counts live runes per owner and hands each caster
 * to turn, which ticks the cooldown, handles a change of slot and carries an ongoing cast forward.
 * A spell with a cast time other than kInstantCastTime passes admit twice: once to store a copy in
 * Casting, and again at release, when its cost is paid and it is delivered. cancel_inactive_casts
 * separately ends casts whose actor may not go on.
 */
#include "sim/cast.hpp"

#include <algorithm>
#include <cmath>

#include "core/num.hpp"
#include "sim/ecs.hpp"
#include "sim/runes.hpp"

namespace brindlemar::sim::combat {

namespace {

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool positive_finite(float v) { return v > 0.0f && std::isfinite(v); }
bool within(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// Reads before writing, so an intent that is already clear is not marked as changed.
void clear_fire(Mut<CastIntent>& intent) {
  if (intent.read().fire) intent->fire = false;
}

// A cast in progress stops for any movement at all.
bool moving_while_casting(const Mut<Velocity>& velocity) {
  if (!velocity) return false;
  const Vec3 v = velocity.read().value;
  return !finite(v) || glm::dot(v, v) > kMovingSquared;
}

// The on-hit effects a projectile may carry.
bool on_hit_allowed(const ProjectileEffect& e) {
  using SE = StatusEffect;
  // Stays false for an effect kind not handled below, so such an on-hit effect makes the whole
  // record fail.
  bool ok = false;
  if (const auto* p = e.effect.get_if<SE::FatigueRecoverySlow>()) ok = p->percent > 0.0f && p->percent < 100.0f;
  else if (const auto* p = e.effect.get_if<SE::TunnelVision>()) ok = p->level >= 1 && p->level <= 3;
  else if (const auto* p = e.effect.get_if<SE::HeadingTwist>()) ok = p->degrees >= 1 && p->degrees <= 360;
  else if (const auto* p = e.effect.get_if<SE::Bleeding>()) ok = p->damage > 0.0f && p->damage <= 255.0f;
  return ok && positive_finite(e.duration);
}

// The record's fields agree with its delivery and stay within their bounds.
bool record_ok(const EquippedSpell& s) {
  const auto* flight = s.delivery.get_if<SpellDelivery::Projectile>();
  const bool projectile = flight != nullptr;
  // Zero passes for every delivery; a positive value needs a projectile.
  const auto only_projectile = [&](float v) { return v <= 0.0f || projectile; };
  if (!(std::isfinite(s.splash_radius) && s.splash_radius >= 0.0f) || !only_projectile(s.splash_radius)) return false;
  if (!(std::isfinite(s.gravity) && s.gravity >= 0.0f) || !only_projectile(s.gravity)) return false;
  if (!within(s.drag, 0.0f, 1.0f) || !only_projectile(s.drag)) return false;
  if (!within(s.ground_step, 0.0f, 4.0f) || !only_projectile(s.ground_step)) return false;
  if (s.on_hit && (!projectile || !on_hit_allowed(*s.on_hit))) return false;
  if (s.bounce) {
    const ProjectileBounce& b = *s.bounce;
    if (!projectile || s.max_targets != 0) return false;
    if (!(positive_finite(b.restitution) && b.restitution <= 1.0f)) return false;
    // Counts of 33 to 254 fail. 255 is accepted only with a flight lifetime above 0 and up to 60
    // seconds; flight is not null here because a bounce without a projectile was refused above.
    if (!((b.remaining >= 1 && b.remaining <= 32) || b.remaining == 255)) return false;
    if (b.remaining == 255 && !(positive_finite(flight->lifetime) && flight->lifetime <= 60.0f)) return false;
  }
  if (s.max_targets > 0 && !projectile) return false;
  if (s.damage_dice && !projectile && !s.delivery.is<SpellDelivery::PlaceRune>()) return false;
  if (s.death_bounce && (!projectile || s.bounce || s.max_targets != 0)) return false;
  return true;
}

// The unit aim, or zero when the length has no finite inverse. An infinite length has the inverse 0
// and leaves a vector that is not finite: no direction for any spell.
Vec3 unit_aim(Vec3 aim) {
  const float rcp = 1.0f / std::sqrt(aim.x * aim.x + aim.y * aim.y + aim.z * aim.z);
  return std::isfinite(rcp) ? aim * rcp : Vec3(0.0f);
}

// Deliveries that admit accepts with a zero aim.
bool self_targeted(const SpellDelivery& d) {
  return d.is<SpellDelivery::SelfBuff>() || d.is<SpellDelivery::AllyBuff>() || d.is<SpellDelivery::SelfHeal>();
}

// The caster view holds StatusEffects read-only, so the removal waits in a command. The component
// is looked up again because it may be gone by then, and it is marked changed only if an entry was
// erased.
void queue_shadow_removal(Commands& commands, Entity caster) {
  commands.queue([caster](World& world) {
    auto effects = world.get_mut<StatusEffects>(caster);
    if (!effects) return;
    const auto removed = std::erase_if(effects.bypass_change_detection().active, [](const ActiveEffect& e) {
      return e.effect.kind() == StatusEffectKind::Shadow;
    });
    if (removed > 0) effects.set_changed();
  });
}

// Admission of a new cast or of a release. Refusals write CastFailed and leave the pools alone.
void admit(CastWorld& world, CasterView& c, const EquippedSpell& spell, bool release) {
  Commands& commands = *world.commands;
  const auto refuse = [&] { world.messages->failures.write(CastFailed{c.entity}); };

  if (spell.rune_effect &&
      (!spell.delivery.is<SpellDelivery::PlaceRune>() || !is_accepted_rune_effect(*spell.rune_effect)))
    return refuse();
  if (spell.delivery.is<SpellDelivery::PlaceRune>() && spell.on_hit) return refuse();

  // Stays even when a later check refuses.
  if (spell.fatigue && c.cooldown) c.cooldown.set_if_neq(CastCooldown{kFatigueCooldown});

  if (c.fatigue && c.bias_intent && c.bias_intent->request) return refuse();

  if (!(std::isfinite(spell.cast_time) && spell.cast_time >= 0.0f)) return refuse();
  // The instant cast time still counts as one here, so it cannot start on the move either.
  const bool starts = spell.cast_time > 0.0f && !release;
  // A release skips this test, and so does a cast time of 0, which can therefore be cast on the
  // move.
  if (starts && (moving_by_intent(c.move) || blocks_cast_start(c.velocity ? &c.velocity.read() : nullptr)))
    return refuse();

  const Vec3 aim = unit_aim(c.intent.read().aim);
  // Dropped without a word.
  if (!finite(aim) || (aim == Vec3(0.0f) && !self_targeted(spell.delivery))) return;

  const Vec3 translation = c.at.translation;
  const Caster caster{
      .entity = c.entity,
      .translation = translation,
      .eye = translation + Vec3(0.0f, kEyeHeight, 0.0f),
      .aim = aim,
      .slot = c.intent.read().slot,
      .level = c.level_value(),
      .class_kind = c.class_kind ? std::optional<ClassKind>(*c.class_kind) : std::nullopt,
      .team = c.team ? std::optional<Team>(*c.team) : std::nullopt,
  };

  const Precheck check = precheck(world, caster, spell);
  if (check.outcome == Precheck::Outcome::RuneCap) return;  // its CastFailed is written already
  if (check.outcome == Precheck::Outcome::Refused) return refuse();
  if (!record_ok(spell)) return refuse();
  std::vector<Vec3>& points = world.scratch->points;
  // The points land in the shared scratch and are used by deliver and SpellCast below, so nothing
  // in between may refill the list.
  if (!spawn_points(spell, translation, caster.eye, aim, world.map, points)) return refuse();

  // Comes before the start of a cast time and before the cost check, so starting a cast ends
  // Shadow, and so does a refusal for lack of power.
  if (c.effects && c.effects->has(StatusEffectKind::Shadow)) queue_shadow_removal(commands, c.entity);

  if (starts && spell.cast_time != kInstantCastTime) {
    // Leftover speed would interrupt the cast on the next turn, so it is zeroed here.
    if (c.velocity) c.velocity = Velocity{};
    commands.entity(c.entity).insert(Casting{spell, spell.cast_time, caster.slot});
    return;
  }

  // A missing level counts as 1 and missing Power as 0, so an actor without Power can cast only
  // spells that cost nothing.
  const float fatigue_cost = spell.fatigue ? spell.fatigue->at_level(caster.level.value_or(1)) : 0.0f;
  const float power_now = c.power ? c.power.read().current : 0.0f;
  if (!(std::isfinite(spell.cost) && spell.cost >= 0.0f && spell.cost <= power_now && std::isfinite(power_now)))
    return refuse();
  if (spell.fatigue &&
      !(c.fatigue && std::isfinite(c.fatigue.read().value) && c.fatigue.read().value >= fatigue_cost))
    return refuse();

  // Both pools were checked before either is charged, so a refusal never takes just one of the two
  // costs.
  if (c.power && spell.cost != 0.0f) c.power->current -= spell.cost;
  if (spell.fatigue) c.fatigue->value -= fatigue_cost;
  if (c.cooldown) {
    // A fatigue spell with a cooldown of 0.2 leaves 0.5, and one with 3 leaves 3.
    const float cooldown = spell.fatigue ? core::max_num(spell.cooldown, kFatigueCooldown) : spell.cooldown;
    c.cooldown.set_if_neq(CastCooldown{cooldown});
  }

  deliver(world, caster, spell, check.plan, points);
  world.messages->casts.write(SpellCast{c.entity, points.front(), aim, caster.slot});
}

// One caster's turn; the first step that ends it decides.
void turn(CastWorld& world, CasterView& c, float dt) {
  Commands& commands = *world.commands;
  const auto drop = [&] {
    clear_fire(c.intent);
    if (c.casting) commands.entity(c.entity).remove<Casting>();
  };

  // Ticks ahead of every early exit, so cooldowns also run down for the stunned and for those
  // channelling.
  if (c.cooldown) c.cooldown.set_if_neq(CastCooldown{core::max_num(c.cooldown.read().seconds - dt, 0.0f)});

  if ((c.health && c.health->current <= 0.0f) || (c.effects && c.effects->has(StatusEffectKind::Stun))) return drop();

  const std::uint8_t slot = c.intent.read().slot;
  const EquippedSpell* selected = selected_spell(c.book, c.equipped, slot);
  if (!selected || selected->delivery.is<SpellDelivery::Unavailable>()) return drop();

  if (c.casting) {
    const Casting& cast = c.casting.read();
    // With a book, the stored copy must still equal the selected entry, so changing that entry
    // cancels the cast. After a change of slot this turn only drops the cast; the new slot is
    // readied on a later one.
    if (cast.spell.delivery.is<SpellDelivery::Unavailable>() || cast.slot != slot ||
        (c.book && !(cast.spell == *selected)))
      return drop();
  }

  if (c.readied && c.readied.read().slot != slot) {
    c.readied->slot = slot;
    // A remaining cooldown of 0.5 rises to 2, while one of 3 stays at 3.
    if (c.cooldown) c.cooldown.set_if_neq(CastCooldown{core::max_num(c.cooldown.read().seconds, kReadyCooldown)});
    // Without a cast in progress the request is kept, so a held request fires once readied.
    if (c.casting) drop();
    return;
  }

  // A busy channel refuses a new request and leaves any cast in progress where it stands, without
  // advancing it.
  if (c.channel && !c.channel->is_idle()) {
    if (c.intent.read().fire) world.messages->failures.write(CastFailed{c.entity});
    clear_fire(c.intent);
    return;
  }

  if (!c.casting) {
    // The request is kept while crouched or cooling down, so it can still fire once neither holds.
    if (!c.intent.read().fire || c.crouched()) return;
    if (c.cooldown && c.cooldown.read().seconds > 0.0f) return;
    // Cleared before admission, so one request makes one attempt, whether admitted or refused.
    clear_fire(c.intent);
    admit(world, c, *selected, false);
    return;
  }

  // Requests made during a cast or its wind-down are discarded rather than saved for later.
  clear_fire(c.intent);
  const float remaining = c.casting.read().remaining;
  // Negative time marks a wind-down that counts up and blocks new casts. With steps of 0.25 it
  // goes -1, -0.75, -0.5, -0.25, 0 and is removed on the fourth turn.
  if (remaining < 0.0f) {
    c.casting->remaining = remaining + dt;
    if (c.casting.read().remaining >= -kCastEpsilon) commands.entity(c.entity).remove<Casting>();
    return;
  }
  // The cost is paid only at release, so an interruption has nothing to give back.
  if (c.crouched() || moving_by_intent(c.move) || moving_while_casting(c.velocity)) {
    c.casting->remaining = kWindDown;
    return;
  }
  // Clamped at 0 because a value below it would be taken for a wind-down.
  c.casting->remaining = core::max_num(remaining - dt, 0.0f);
  if (c.casting.read().remaining > kCastEpsilon) return;
  // A fatigue spell waits for its cooldown, whatever its cast time.
  if (c.casting.read().spell.fatigue && c.cooldown && c.cooldown.read().seconds > kCastEpsilon) return;
  // A copy, so the spell does not depend on Casting, which is removed whether or not the release
  // is admitted. The release repeats the checks with the current aim and position.
  const EquippedSpell spell = c.casting.read().spell;
  commands.entity(c.entity).remove<Casting>();
  admit(world, c, spell, true);
}

}  // namespace

// Its cost of 15 means an actor without Power is refused.
EquippedSpell fallback_spell() {
  EquippedSpell spell;
  spell.delivery = SpellDelivery::Projectile{30.0f, 3.0f};
  spell.cost = 15.0f;
  spell.damage = 34.0f;
  spell.cooldown = 0.5f;
  spell.element = 1;
  return spell;
}

const EquippedSpell* selected_spell(const SpellBook* book, const EquippedSpell* equipped, std::uint8_t slot) {
  // Static, so the returned pointer stays valid after the call.
  static const EquippedSpell fallback = fallback_spell();
  if (book) return slot < book->spells.size() ? &book->spells[slot] : nullptr;
  return equipped ? equipped : &fallback;
}

bool moving_by_intent(const MoveIntent* intent) {
  if (!intent) return false;
  const Vec3 w = intent->wish_dir;
  return !finite(w) || glm::dot(w, w) > kMovingSquared || intent->jump || intent->descend;
}

bool blocks_cast_start(const Velocity* velocity) {
  if (!velocity) return false;
  const Vec3 v = velocity->value;
  // The axes are tested separately: 1.7 on both x and z passes, though the combined speed is about
  // 2.4.
  return !finite(v) || std::fabs(v.x) >= kStartSpeed || std::fabs(v.z) >= kStartSpeed || v.y != 0.0f;
}

void cast_spells(Res<FixedTime> time, std::optional<Res<MapDef>> map, Res<WallGeometry> geometry,
                 CasterQuery casters, CastTargets players, WallTargets walls, CastRunes runes, CastMessages messages,
                 Local<CastScratch> scratch, Commands commands) {
  const float dt = time->delta_secs();
  CastScratch& s = *scratch;
  // The scratch outlives the step, so it is emptied first and the rune counts are rebuilt from
  // runes with life left.
  s.pending_walls.clear();
  s.rune_counts.clear();
  s.removed_runes.clear();
  s.walls.clear();
  s.walls_copied = false;

  for (auto [e, rune, life, at] : runes)
    if (life.seconds > 0.0f) ++rune_count(s, rune.owner);

  CastWorld world{
      .map = map ? &map->get() : nullptr,
      .geometry = &geometry.get(),
      .players = &players,
      .walls = &walls,
      .runes = &runes,
      .scratch = &s,
      .messages = &messages,
      .commands = &commands,
  };
  for (auto c : casters) turn(world, c, dt);
}

void cancel_inactive_casts(
    Res<MatchState> match,
    Query<Entity, CastIntent*, const Health*, const StatusEffects*, Has<Respawning>, With<Casting>> actors,
    Commands commands) {
  const bool ended = match->ended();
  for (auto [e, intent, health, effects, respawning] : actors) {
    const bool dead = health && health->current <= 0.0f;
    const bool stunned = effects && effects->has(StatusEffectKind::Stun);
    if (!(respawning || dead || stunned || ended)) continue;
    // The caster query leaves out respawning players, so a request left set would otherwise wait
    // and fire on their return.
    if (intent) clear_fire(intent);
    commands.entity(e).remove<Casting>();
  }
}

}  // namespace brindlemar::sim::combat
