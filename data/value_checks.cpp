#include "data/value_checks.hpp"

#include <fmt/format.h>

#include <cmath>

namespace brindlemar::data {
namespace {

using sim::RuneEffect;
using sim::StatusEffect;

bool finite_positive(float v) { return std::isfinite(v) && v > 0; }
bool finite_not_negative(float v) { return std::isfinite(v) && v >= 0; }
// Inside (0, hi]; NaN is outside every range.
bool in_open_closed(float v, float hi) { return v > 0 && v <= hi; }
bool in_closed(float v, float lo, float hi) { return v >= lo && v <= hi; }

// The five rune effects the combat rules apply.
bool rune_effect_accepted(const RuneEffect& e) {
  if (const auto* s = e.get_if<RuneEffect::Status>()) {
    const auto& pe = s->effect;
    if (const auto* f = pe.effect.get_if<StatusEffect::FatigueRecoverySlow>())
      return (f->percent == 25 || f->percent == 40 || f->percent == 50) && pe.duration == 10;
    if (const auto* h = pe.effect.get_if<StatusEffect::HeadingTwist>()) return h->degrees == 120 && pe.duration == 1;
    if (const auto* b = pe.effect.get_if<StatusEffect::Bleeding>()) return b->damage == 6 && pe.duration == 6;
    return false;
  }
  if (const auto* f = e.get_if<RuneEffect::FatigueStrike>()) return f->percent == 100;
  if (const auto* h = e.get_if<RuneEffect::Halt>()) return h->speed == 6.25f;
  return false;
}

bool buff_accepted(const StatusEffect& e) {
  using SE = StatusEffect;
  if (auto* p = e.get_if<SE::Speed>()) return in_open_closed(p->percent, 100);  // no bound in the rules; kept modest
  if (auto* p = e.get_if<SE::ImprovedJump>()) return finite_positive(p->percent);
  if (auto* p = e.get_if<SE::Jump>()) return finite_positive(p->percent);
  if (auto* p = e.get_if<SE::HealthCapacity>()) return in_open_closed(p->amount, 100);
  if (auto* p = e.get_if<SE::PowerCapacity>()) return in_open_closed(p->amount, 100);
  if (auto* p = e.get_if<SE::Resistance>()) return p->element < 11 && in_open_closed(p->percent, 100);
  if (auto* p = e.get_if<SE::ArcaneShield>()) return in_open_closed(p->percent, 100);
  if (auto* p = e.get_if<SE::Levitate>()) return in_open_closed(p->speed, 32);
  if (auto* p = e.get_if<SE::AirWalk>()) return in_open_closed(p->speed, 32);
  if (auto* p = e.get_if<SE::Shadow>()) return p->level >= 1 && p->level <= 4;
  return false;
}

bool on_hit_accepted(const StatusEffect& e) {
  using SE = StatusEffect;
  if (auto* p = e.get_if<SE::FatigueRecoverySlow>()) return p->percent > 0 && p->percent < 100;
  if (auto* p = e.get_if<SE::TunnelVision>()) return p->level >= 1 && p->level <= 3;
  if (auto* p = e.get_if<SE::HeadingTwist>()) return p->degrees >= 1 && p->degrees <= 360;
  if (auto* p = e.get_if<SE::Bleeding>()) return p->damage > 0 && p->damage <= 255;
  return false;
}

bool bounce_count_accepted(std::uint8_t remaining) { return (remaining >= 1 && remaining <= 32) || remaining == 255; }

class Checker {
 public:
  Checker(std::vector<ValueProblem>& out, sim::ClassKind kind, const SpellDef& spell, std::size_t slot)
      : out_(out), kind_(kind), spell_(spell), slot_(slot) {}
  void require(bool ok, const char* field, const char* detail) {
    if (!ok) out_.push_back({kind_, spell_.id, slot_, field, detail});
  }

 private:
  std::vector<ValueProblem>& out_;
  sim::ClassKind kind_;
  const SpellDef& spell_;
  std::size_t slot_;
};

void check_spell(const ClassDef& cls, std::size_t slot, const SpellDef& s, std::vector<ValueProblem>& out) {
  Checker c(out, cls.kind, s, slot);
  const bool projectile = s.kind == SpellKind::Projectile;
  c.require(s.unlock_level >= 1 && s.unlock_level <= 30, "unlock_level", "outside 1 to 30");
  c.require(s.element <= 7, "element", "outside the content's 0 to 7");
  if (s.death_motion) {
    const auto& m = *s.death_motion;
    const bool ok = m.count >= 1 && m.count <= 32 && in_closed(m.speed, 0, 1000) && in_closed(m.gravity, 0, 1000) &&
                    in_closed(m.horizontal_spread, 0, 360) && in_closed(m.vertical_spread, 0, 180) &&
                    (!m.bounce || (in_open_closed(m.bounce->restitution, 1) && bounce_count_accepted(m.bounce->remaining)));
    c.require(ok, "death_motion", "outside the ranges the cue spawner accepts");
  }
  if (!s.is_available()) return;

  c.require(finite_not_negative(s.power_cost), "power_cost", "must be finite and not negative");
  c.require(finite_not_negative(s.cast_time), "cast_time", "must be finite and not negative");
  c.require(finite_not_negative(s.cooldown), "cooldown", "must be finite and not negative");
  c.require(std::isfinite(s.damage), "damage", "must be finite");
  if (s.rune_effect)
    c.require(s.kind == SpellKind::Rune && rune_effect_accepted(*s.rune_effect), "rune_effect", "is one the rules refuse");
  if (s.kind == SpellKind::Rune) {
    c.require(!s.effect, "effect", "on a rune is refused");
    c.require(in_open_closed(s.lifetime, 3600), "lifetime", "of a rune outside (0, 3600]");
  }
  if (projectile && s.effect)
    c.require(on_hit_accepted(*s.effect) && finite_positive(s.effect_duration), "effect", "on hit is one the rules refuse");
  if (s.kind == SpellKind::SelfBuff || s.kind == SpellKind::AllyBuff) {
    c.require(buff_accepted(*s.effect) && finite_positive(s.effect_duration), "effect", "is a buff the rules refuse");
    if (s.kind == SpellKind::AllyBuff) c.require(finite_positive(s.range), "range", "of an ally buff must be positive");
  }
  c.require(finite_not_negative(s.splash_radius) && (projectile || s.splash_radius == 0), "splash_radius",
            "only on projectiles, finite and not negative");
  c.require(finite_not_negative(s.gravity) && (projectile || s.gravity == 0), "gravity",
            "only on projectiles, finite and not negative");
  c.require(in_closed(s.drag, 0, 1) && (projectile || s.drag == 0), "drag", "in [0, 1], only on projectiles");
  c.require(in_closed(s.ground_step, 0, 4) && (projectile || s.ground_step == 0), "ground_step",
            "in [0, 4], only on projectiles");
  c.require(projectile || s.max_targets == 0, "max_targets", "passing through only for projectiles");
  c.require(!s.damage_dice || projectile || s.kind == SpellKind::Rune, "damage_dice", "only on projectiles and runes");
  if (s.bounce) {
    const auto& b = *s.bounce;
    c.require(projectile && s.max_targets == 0, "bounce", "only on projectiles that do not pass through");
    c.require(in_open_closed(b.restitution, 1), "bounce", "restitution outside (0, 1]");
    c.require(bounce_count_accepted(b.remaining), "bounce", "count outside 1 to 32 or 255");
    if (b.remaining == 255)
      c.require(in_open_closed(s.lifetime, 60), "lifetime", "of unlimited bounces outside (0, 60]");
  }
  if (s.death_bounce)
    c.require(projectile && !s.bounce && s.max_targets == 0, "death_bounce", "needs a plain projectile");
  if (s.volley) {
    const auto& v = *s.volley;
    c.require(projectile && v.count >= 1 && v.count <= 32 && in_closed(v.spacing, 0, 32) &&
                  in_closed(v.distance, 0, 32) && in_closed(v.height, 0, 8),
              "volley", "outside its limits");
  }
  if (s.kind == SpellKind::Wall && s.wall) {
    const auto& w = *s.wall;
    c.require(in_open_closed(w.length, 32) && in_open_closed(w.height, 16) && in_open_closed(w.thickness, 4) &&
                  in_closed(w.distance, 0, 32) && in_closed(w.health, 1, 65535) && in_open_closed(w.lifetime, 3600),
              "wall", "outside its placement limits");
  }
  if (s.kind == SpellKind::DismissWall || s.kind == SpellKind::DispelRune)
    c.require(in_open_closed(s.range, 32), "range", "of a dismissal outside (0, 32]");
  if (s.kind == SpellKind::Heal || s.kind == SpellKind::Transfer)
    c.require(s.damage < 0, "damage", "of healing must be negative");
  if (s.kind == SpellKind::Transfer) {
    c.require(finite_positive(s.range), "range", "of a transfer must be positive");
    c.require(finite_positive(s.health_cost), "health_cost", "of a transfer must be positive");
  }
  if (projectile || s.kind == SpellKind::Beam) c.require(s.damage > 0, "damage", "of a damaging spell must be positive");
}

}  // namespace

std::string ValueProblem::where() const { return fmt::format("{} {} slot {}", sim::name_of(class_kind), spell, slot); }

std::string ValueProblem::what() const { return fmt::format("{} {}", field, detail); }

std::vector<ValueProblem> check_values(const GameContent& content) {
  std::vector<ValueProblem> out;
  for (const ClassDef& cls : content.classes)
    for (std::size_t slot = 0; slot < cls.spells.size(); ++slot) check_spell(cls, slot, cls.spells[slot], out);
  return out;
}

}  // namespace brindlemar::data
