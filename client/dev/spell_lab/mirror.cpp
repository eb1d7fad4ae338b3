// Mirroring the caster's self buffs onto the dummy (BRINDLEMAR_LAB_BUFF_DUMMY=1), so a self buff's
// look can be seen on a body in front of the camera.
#include <spdlog/spdlog.h>

#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/dev/spell_lab/lab_state.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/spell_queries.hpp"
#include "client/dev/spell_lab/systems.hpp"
#include "engine/ecs/query.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

// The entity is fetched with the effects because the BuffApplied message must name the dummy as
// its target.
struct MirrorTarget {
  using Fields = ecs::Fields<ecs::Entity, sim::StatusEffects&>;
  ecs::Entity entity;
  ecs::Mut<sim::StatusEffects> effects;
};

}  // namespace

// Follows new casts through its own cursor and repeats the local player's buffs and heals on the
// dummy, both as an effect and as a message.
void mirror_self_buff_on_dummy(ecs::World& world) {
  auto* casts = world.messages<sim::SpellCast>();
  if (!casts) return;
  auto& cursor = world.resource<LabMemory>().mirror_cast;
  // The casts are copied out first, so the world can be queried and written to without a message
  // read in progress.
  std::vector<sim::SpellCast> fresh;
  for (const auto& cast : casts->read(cursor)) fresh.push_back(cast);
  for (const auto& cast : fresh) {
    auto local = ecs::query<const sim::ClassKind&, ecs::With<LocalPlayer>>(world).get(cast.caster);
    if (!local) continue;
    const data::SpellDef* def = slot_def(world.resource<LoadedContent>().content, *local, cast.spell);
    if (!def) continue;
    const bool buff = def->kind == data::SpellKind::SelfBuff || def->kind == data::SpellKind::AllyBuff;
    // A buff without an authored effect is skipped, while a heal passes either way.
    if (!(buff || def->kind == data::SpellKind::Heal) || (buff && !def->effect)) continue;
    auto dummy = ecs::query<MirrorTarget, ecs::With<TargetDummy>>(world).single();
    if (!dummy) continue;
    if (def->effect) dummy->effects->apply(*def->effect, def->effect_duration);
    // Sent for a heal without an effect too, so anything reacting to the message sees the dummy as
    // the target even when no effect was applied.
    world.write_message(sim::BuffApplied{cast.caster, dummy->entity, cast.spell});
    spdlog::info("spell-lab: mirrored {} onto the dummy", def->id);
  }
}

}  // namespace brindlemar::client::spell_lab
