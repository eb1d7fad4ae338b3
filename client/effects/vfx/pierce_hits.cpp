/*
 * Spawns an effect fixed in place where a spell hits an actor and goes on, scoped to the match.
 * Ended spells are gathered first, so a hit whose spell also ended on that target is left out. The
 * rest are matched by spell id against the loaded effect table, and pierce_heading supplies both
 * the effect's facing and its small step back from the actor.
 */
#include "client/effects/vfx/pierce_hits.hpp"

#include <tuple>
#include <vector>

#include "client/effects/nif_effect/placement.hpp"
#include "engine/app/state.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
using engine::Vec3;

namespace {

// Comes to 0.15625 units.
constexpr float kBack = 5.0f * 0.03125f;

Vec3 horizontal(Vec3 v) { return Vec3(v.x, 0.0f, v.z); }
float length2(Vec3 v) { return glm::dot(v, v); }

}  // namespace

std::optional<Vec3> pierce_heading(const PiercedActor& actor) {
  if (!actor.velocity) return std::nullopt;
  const Vec3 aim = actor.intent ? horizontal(actor.intent->aim) : Vec3(0.0f);
  // The lengths compared are squared, so 0.01 stands for a length of 0.1: an aim of (0.05, 0, 0)
  // gives way to the velocity.
  const Vec3 chosen = length2(aim) > 0.01f ? aim : horizontal(actor.velocity->value);
  // Written as a negation so that NaN is refused too; normalize below never sees a zero vector.
  if (!(length2(chosen) > 0.01f)) return std::nullopt;
  return glm::normalize(chosen);
}

void spawn_pierce_hit_effects(ecs::Commands commands, ecs::MessageReader<sim::SpellHit> hits,
                              ecs::MessageReader<sim::SpellEnded> ended, ecs::Query<const sim::ClassKind&> classes,
                              ecs::Res<LoadedContent> content, std::optional<ecs::Res<nif_effect::NifEffects>> effects,
                              ecs::Query<PiercedActor> actors) {
  // A spell that ends on its target shows its end effects there instead.
  std::vector<std::tuple<ecs::Entity, std::uint8_t, ecs::Entity>> ends;
  for (const sim::SpellEnded& e : ended.read())
    if (e.struck && e.owner) ends.emplace_back(*e.owner, e.spell, *e.struck);
  for (const sim::SpellHit& hit : hits.read()) {
    // Attacker, spell slot and target must all match, so the same spell still shows its effect on
    // the other actors it passed through.
    if (std::find(ends.begin(), ends.end(), std::tuple(hit.attacker, hit.spell, hit.target)) != ends.end()) continue;
    if (!effects) continue;
    const sim::ClassKind* kind = classes.get(hit.attacker);
    const data::ClassDef* def = content->content.find_class(kind ? *kind : sim::ClassKind::Wizard);
    if (!def || hit.spell >= def->spells.size()) continue;
    const std::string& id = def->spells[hit.spell].id;
    nif_effect::EffectHandle effect;
    for (const nif_effect::SpellEffect& e : (*effects)->pierce_hits)
      if (e.spell == id) {
        effect = e.effect;
        break;
      }
    if (!effect) continue;
    const auto actor = actors.get(hit.target);
    if (!actor) continue;
    const std::optional<Vec3> heading = pierce_heading(*actor);
    Vec3 at = actor->transform.translation;
    // Without a heading the effect stays at the actor's origin and gets a zero direction.
    if (heading) at -= kBack * *heading;
    const Vec3 h = heading.value_or(Vec3(0.0f));
    commands.spawn(nif_effect::facing(effect, nif_effect::EffectAnchor{nif_effect::EffectAnchor::Fixed{at}}, h.x, h.z),
                   engine::scene::Transform{}, engine::scene::Visibility::Inherited,
                   engine::app::StateScoped<AppState>{AppState::InGame});
  }
}

}  // namespace brindlemar::client::vfx
