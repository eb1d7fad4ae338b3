/*
 * Turns gameplay events into overlay requests and plays those requests over time.
 * `start_status_overlays` reads status changes, hits, heals, buffs and rune triggers, finds the
 * overlay row of the spell behind each, and spawns a request entity for the actor that shows it.
 * `drive_status_overlays` advances each request and shows or ends overlays as its row directs. The
 * two share the request component: a hit on a resisting target is marked there by the first and
 * shown by the second.
 */
#include "client/effects/nif_effect/status_overlays.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <spdlog/spdlog.h>

#include "client/effects/nif_effect/actor_heading.hpp"
#include "engine/app/state.hpp"

namespace brindlemar::client::nif_effect {

namespace ecs = engine::ecs;
using engine::Vec2;
using engine::Vec3;

namespace {

// Rows are searched in table order, so when a spell is named in several the earliest one wins.
const OverlayRow* first_row(std::string_view spell) {
  for (const OverlayRow& row : effect_overlays())
    if (std::find(row.names.begin(), row.names.end(), spell) != row.names.end()) return &row;
  return nullptr;
}

const OverlayRow* receive_row(std::string_view spell) {
  for (const OverlayRow& row : receive_overlays())
    if (std::find(row.names.begin(), row.names.end(), spell) != row.names.end()) return &row;
  return nullptr;
}

// A row without a record counts as not loaded; otherwise the record's path must be among the
// loaded looks.
bool loaded(std::span<const OverlayEffect> looks, const std::optional<OverlayFx>& record) {
  return record && std::any_of(looks.begin(), looks.end(), [&](const OverlayEffect& l) { return l.path == record->path; });
}

// Events carry a spell-book slot, which has meaning only together with the caster's class. An
// unknown class or a slot past the end of its list gives null.
const data::SpellDef* spell_at(const data::GameContent& content, const sim::ClassKind* class_kind, std::uint8_t slot) {
  if (!class_kind) return nullptr;
  const data::ClassDef* c = content.find_class(*class_kind);
  if (!c || slot >= c->spells.size()) return nullptr;
  return &c->spells[slot];
}

// A spell matches through the effect it applies itself or through the status that its rune
// applies.
bool statuses_match(const data::SpellDef& spell, const sim::StatusEffect& effect) {
  if (spell.effect && *spell.effect == effect) return true;
  if (!spell.rune_effect) return false;
  const auto* status = spell.rune_effect->get_if<sim::RuneEffect::Status>();
  return status && status->effect.effect == effect;
}

}  // namespace

namespace overlay {

bool hit_overlay_loaded(std::span<const OverlayEffect> looks, std::string_view spell) {
  const OverlayRow* row = first_row(spell);
  return row && loaded(looks, row->hit);
}

// Rows started by the spell event are excluded, as no status starts them. A loaded hit look is
// enough; failing that, the status look counts, except for kind 2, which does not show one.
bool status_overlay_loaded(std::span<const OverlayEffect> looks, std::string_view spell) {
  const OverlayRow* row = first_row(spell);
  if (!row || row->on_spell) return false;
  if (row->hit && loaded(looks, row->hit)) return true;
  if (row->kind == 2) return false;
  return loaded(looks, row->status);
}

}  // namespace overlay

// A moving actor's heading is flat, with the second component of the 2D heading becoming Z. A
// standing one uses its rotation's -Z axis.
Vec3 actor_heading(const ActorRow& actor) {
  if (const auto moving = moving_heading(actor.velocity, actor.intent)) return {moving->x, 0.0f, moving->y};
  return actor.at.rotation * Vec3(0.0f, 0.0f, -1.0f);
}

namespace {

// Starting a request: replaces the target's requests of the row's group.
struct Starter {
  ecs::Commands& commands;
  ecs::Query<ActorRow>& actors;
  ecs::Query<ecs::Entity, StatusOverlay&>& requests;

  void start(ecs::Entity target, const OverlayRow& row, std::optional<sim::StatusEffect> status,
             std::optional<ecs::Entity> source) {
    const auto t = actors.get(target);
    // Actors marked local get no request. A target without a row passes, and the drive system
    // removes its request if the row is still absent then.
    if (t && t->local) return;
    Vec3 heading(0.0f, 0.0f, -1.0f);
    // With another actor as source, the heading is the reverse of that actor's: a source heading
    // (0, 0, -1) gives (0, 0, 1). Without one the target's own heading is used, and -Z if the
    // target is unknown too.
    const auto s = source && *source != target ? actors.get(*source) : std::nullopt;
    if (s) heading = -actor_heading(*s);
    else if (t) heading = actor_heading(*t);
    for (auto [e, request] : requests)
      if (request->target == target && request->row->group == row.group) commands.entity(e).despawn();
    StatusOverlay request;
    request.status = std::move(status);
    request.target = target;
    request.row = &row;
    request.heading = heading;
    commands.spawn(std::move(request), engine::app::StateScoped<AppState>{AppState::InGame});
  }
};

struct CombatEvent {
  ecs::Entity caster;
  ecs::Entity target;
  std::uint8_t slot;
  bool any_kind;  // spell hits count for projectile spells too
};

}  // namespace

void start_status_overlays(ecs::Commands commands, std::optional<ecs::Res<LoadedContent>> content,
                           OverlaySources sources, ecs::Query<ActorRow> actors,
                           ecs::Query<ecs::Entity, StatusOverlay&> requests, ecs::Local<SeenStatuses> seen) {
  const bool online = !sources.online.is_empty();
  // The messages are cleared rather than left waiting, so events from before the content arrived
  // do not all start overlays once it does.
  if (!content || (*content)->content.classes.empty()) {
    if (sources.hits) sources.hits->clear();
    if (sources.heals) sources.heals->clear();
    if (sources.buffs) sources.buffs->clear();
    if (sources.runes) sources.runes->clear();
    if (sources.cues) sources.cues->clear();
    return;
  }
  const data::GameContent& game = (*content)->content;
  Starter starter{commands, actors, requests};

  // Status effects that appeared or were refreshed to a longer time.
  for (auto [actor, statuses] : sources.changed) {
    // The snapshot to compare with at the actor's next change. Expired effects are left out, so
    // one that returns later counts as new.
    std::vector<std::pair<sim::StatusEffect, float>> now;
    for (const sim::ActiveEffect& a : statuses.active)
      if (a.remaining > 0.0f) now.emplace_back(a.effect, a.remaining);
    const auto before = seen->find(actor);
    for (const sim::ActiveEffect& a : statuses.active) {
      if (a.remaining <= 0.0f) continue;
      // A status merely running down has been seen: 3.2 seconds stored and 3.1 now. A rise to 5.0
      // is a refresh and starts the overlay again.
      const bool was_seen = before != seen->end() &&
                            std::any_of(before->second.begin(), before->second.end(), [&](const auto& p) {
                              return p.first == a.effect && p.second >= a.remaining;
                            });
      if (was_seen) continue;
      // Several spells can apply the same status. Classes and their spells are tried in order,
      // passing over spells without a row or with one started by the spell event, until a usable
      // row turns up.
      const OverlayRow* taken = nullptr;
      for (const data::ClassDef& c : game.classes) {
        for (const data::SpellDef& spell : c.spells) {
          if (!statuses_match(spell, a.effect)) continue;
          const OverlayRow* row = first_row(spell.id);
          if (row && !row->on_spell) {
            taken = row;
            break;
          }
        }
        if (taken) break;
      }
      if (!taken) continue;
      std::optional<ecs::Entity> source;
      if (a.source) {
        const ecs::Entity owner = ecs::Entity::from_bits(a.source->owner);
        // A placeholder owner is treated as no source, so the overlay takes the target's own
        // heading.
        if (!owner.is_placeholder()) source = owner;
      }
      starter.start(actor, *taken, a.effect, source);
    }
    (*seen)[actor] = std::move(now);
  }

  // Combat events.
  std::vector<sim::SpellHit> hits;
  if (sources.hits)
    for (const sim::SpellHit& h : sources.hits->read()) hits.push_back(h);
  std::vector<CombatEvent> events;
  for (const sim::SpellHit& h : hits) events.push_back({h.attacker, h.target, h.spell, true});
  if (sources.heals)
    for (const sim::HealingApplied& h : sources.heals->read()) events.push_back({h.caster, h.target, h.spell, false});
  if (sources.buffs)
    for (const sim::BuffApplied& b : sources.buffs->read()) events.push_back({b.caster, b.target, b.spell, false});
  const auto add_rune = [&](ecs::Entity caster, ecs::Entity target, std::uint8_t slot) {
    if (caster.is_placeholder()) return;
    // A rune that deals damage is also reported as a hit. When a hit with a rune reference has the
    // same target and slot, the trigger is dropped so the overlay does not start twice.
    const bool shown_as_hit = std::any_of(hits.begin(), hits.end(), [&](const sim::SpellHit& h) {
      return h.target == target && h.spell == slot && h.rune_reference;
    });
    if (!shown_as_hit) events.push_back({caster, target, slot, false});
  };
  // One side supplies the rune triggers and the other is cleared, so its messages cannot play late
  // after a change between online and offline.
  if (online) {
    if (sources.runes) sources.runes->clear();
    if (sources.cues)
      for (const net::RuneTriggerCue& cue : sources.cues->read())
        if (cue.is_valid() && !cue.second_actor.is_placeholder() && actors.contains(cue.second_actor))
          add_rune(cue.first_actor, cue.second_actor, cue.extra);
  } else {
    if (sources.cues) sources.cues->clear();
    if (sources.runes)
      for (const sim::RuneTriggered& r : sources.runes->read()) add_rune(r.owner, r.target, r.spell);
  }
  for (const CombatEvent& event : events) {
    const auto caster = actors.get(event.caster);
    const data::SpellDef* spell = caster ? spell_at(game, caster->class_kind, event.slot) : nullptr;
    if (!spell) continue;
    // Projectile spells start overlays from their hits alone; heals, buffs and rune triggers of
    // such spells are ignored here.
    if (!event.any_kind && spell->kind == data::SpellKind::Projectile) continue;
    // No status is passed, so the request ends by its duration. Rows not marked `on_spell` were
    // handled by the status changes above.
    if (const OverlayRow* row = first_row(spell->id); row && row->on_spell)
      starter.start(event.target, *row, std::nullopt, event.caster);
    // This row plays on the caster. Source and target are the same actor, so it keeps the caster's
    // own heading.
    if (const OverlayRow* receive = receive_row(spell->id))
      starter.start(event.caster, *receive, std::nullopt, event.caster);
  }

  // Shield flares: a resistance of the hit spell's element on the target.
  for (const sim::SpellHit& h : hits) {
    if (h.attacker == h.target) continue;
    const auto caster = actors.get(h.attacker);
    const data::SpellDef* spell = caster ? spell_at(game, caster->class_kind, h.spell) : nullptr;
    if (!spell) continue;
    const float length = glm::length(h.direction);
    // A hit without a usable direction is skipped, since dividing by its length would give NaN.
    if (!(length > 0.0f) || !std::isfinite(length)) continue;
    const Vec3 d = h.direction / length;
    for (auto [e, request] : requests) {
      // Flares are limited to requests of groups 4 and 6, and below to those whose resistance has
      // the element of the hit spell.
      if (request->target != h.target || (request->row->group != 4 && request->row->group != 6)) continue;
      const auto* resistance = request->status ? std::get_if<sim::StatusEffect::Resistance>(&request->status->value)
                                               : nullptr;
      if (!resistance || resistance->element != spell->element) continue;
      request->pending_hit = true;
      // Points back along the hit, towards where it came from.
      request->hit_heading = -d;
      // The pitch of the hit in degrees: d.y = 0.5 gives about 30. The clamp keeps a rounding
      // error just above 1 from turning asin into NaN.
      request->hit_angle = std::asin(std::clamp(d.y, -1.0f, 1.0f)) * 57.29578f;
    }
  }
}

void drive_status_overlays(ecs::Commands commands, ecs::Res<engine::app::Time<>> time, ecs::Res<NifEffects> effects,
                           ecs::Query<ecs::Entity, StatusOverlay&> requests, ecs::Query<ActorRow> actors,
                           ecs::Query<OverlayFxRow, ecs::With<NifEffectInstance>> overlays) {
  // Holds one overlay entity per actor and is kept current during the run, so requests handled
  // later see what earlier ones ended.
  OverlayMap map;
  std::set<ecs::Entity> lasting;  // overlay entities without an end time
  for (auto o : overlays) {
    map[o.of.actor] = o.entity;
    if (o.timer && !o.timer->timed) lasting.insert(o.entity);
  }
  const std::span<const OverlayEffect> looks = effects->overlays;
  const float dt_ms = time->delta_secs() * 1000.0f;

  for (auto [entity, request] : requests) {
    const ecs::Entity target = request->target;
    const auto actor = actors.get(target);
    if (!actor) {
      commands.entity(entity).despawn();
      continue;
    }
    const OverlayRow& row = *request->row;
    const Vec3 h = actor_heading(*actor);
    const auto show_fx = [&](const std::optional<OverlayFx>& record, Vec3 heading, float angle, bool timed) {
      if (!record) return;
      const auto shown = show(commands, looks, map, target, heading.x, heading.z, *record, angle, timed);
      // A lasting overlay shown in this run has to be in the set, or `end` would not recognise it
      // as one to remove.
      if (shown && !timed) lasting.insert(*shown);
    };
    // Removes the target's overlay only if it has no end time; a timed one is left to its own
    // timer. Clearing the map entry frees the target for later requests in the same run.
    const auto end = [&] {
      if (auto it = map.find(target); it != map.end() && lasting.contains(it->second)) {
        end_overlay(commands, it->second);
        map.erase(it);
      }
      commands.entity(entity).despawn();
    };

    // The first run shows the opening look and sets the clock to 0 without adding this frame's
    // time. A hit look goes first, and a kind 0 row without one starts its lasting status look at
    // once.
    if (!request->elapsed) {
      request->elapsed = 0.0f;
      if (row.hit) show_fx(row.hit, request->heading, 0.0f, true);
      else if (row.kind == 0) show_fx(row.status, h, 0.0f, false);
      continue;
    }
    const float previous = *request->elapsed;
    request->elapsed = previous + dt_ms;
    // A request tied to a status ends as soon as the actor no longer has it with time remaining,
    // even if the row's duration has not run out.
    if (request->status) {
      bool holds = false;
      if (actor->statuses)
        for (const sim::ActiveEffect& a : actor->statuses->active)
          if (a.effect == *request->status && a.remaining > 0.0f) holds = true;
      if (!holds) {
        end();
        continue;
      }
    }
    const float elapsed = *request->elapsed;
    if (elapsed >= static_cast<float>(row.duration_ms)) {
      end();
      continue;
    }
    // The exchange stands first in the condition so that the mark is cleared for kind 2 as well,
    // although nothing is shown for it.
    if (std::exchange(request->pending_hit, false) && row.kind != 2) {
      show_fx(row.status, request->hit_heading, request->hit_angle, true);
    } else if (row.kind == 0) {
      // The lasting look waits until the target has no overlay, so it does not cut off a hit look
      // or a flare, and it comes back once that has ended.
      if (!map.contains(target)) show_fx(row.status, h, 0.0f, false);
    } else if (row.kind == 1) {
      const std::int64_t y = row.duration_ms, z = row.repeat_ms;
      // A zero interval would keep the loop below running without end, and one as long as the
      // duration leaves no room for a repeat.
      if (z == 0 || z >= y) continue;
      // Repeats are counted back from the end of the duration: 1000 ms with a repeat of 300 plays
      // at 699, 399 and 99. A time counts when it lies after `previous` and not after `elapsed`.
      // The latest is tried first and the loop stops there, so a long frame that passes several
      // shows one.
      for (std::int64_t k = 1; k * z <= y - 1; ++k) {
        const auto at = static_cast<float>(y - 1 - k * z);
        if (at > previous && at <= elapsed) {
          show_fx(row.status, h, 0.0f, true);
          break;
        }
      }
    }
  }
}

}  // namespace brindlemar::client::nif_effect
