// Re-staging the dummy for the selected spell: an ally spell puts it on the caster's team 10 units
// out, a Transfer drops it to a quarter of its health, a Heal halves the caster's.
#include "client/base/app_state.hpp"
#include "client/avatars/avatar_visual.hpp"
#include "client/base/content.hpp"
#include "client/base/env.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/dev/spell_lab/knobs.hpp"
#include "client/dev/spell_lab/lab_state.hpp"
#include "client/dev/spell_lab/local_bleeding.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/spell_queries.hpp"
#include "client/dev/spell_lab/systems.hpp"
#include "client/match/arena/team_colors.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

// Team is a pointer because the caster may have none; the other components are required for a
// match.
struct StagedCaster {
  using Fields = ecs::Fields<const sim::ClassKind&, sim::Health&, sim::LastCombat&, const scene::Transform&,
                             const sim::Team*>;
  const sim::ClassKind& class_kind;
  ecs::Mut<sim::Health> health;
  ecs::Mut<sim::LastCombat> last_combat;
  const scene::Transform& transform;
  const sim::Team* team;
};

struct StagedDummy {
  using Fields = ecs::Fields<sim::Team&, sim::Health&, sim::LastCombat&, AvatarVisual&>;
  ecs::Mut<sim::Team> team;
  ecs::Mut<sim::Health> health;
  ecs::Mut<sim::LastCombat> last_combat;
  ecs::Mut<AvatarVisual> visual;
};

}  // namespace

// Stages once per selection and then leaves the fixture alone, so health changed by the spell is
// not reset each frame.
void prepare_support_lab(ecs::World& world) {
  auto& memory = world.resource<LabMemory>();
  const std::size_t selection = world.resource<SelectedSpell>().value;
  if (memory.staged_selection == selection) return;
  // Recorded before the checks below, so a return from any of them also counts as staged. The next
  // attempt comes with another selection or a fresh LabMemory.
  memory.staged_selection = selection;
  const auto& config = world.resource<SpellLabConfig>();
  // The bleeding and protection reviews keep their own fixture, so the dummy and caster are left
  // untouched.
  if (world.contains_resource<LocalBleedingReview>() || config.protection) return;

  auto caster = ecs::query<StagedCaster, ecs::With<LocalPlayer>>(world).single();
  // Excluding the local player keeps the two queries apart; both ask for write access to Health
  // and LastCombat.
  auto dummy = ecs::query<StagedDummy, ecs::With<TargetDummy>, ecs::Without<LocalPlayer>>(world).single();
  if (!caster || !dummy) return;
  const data::SpellDef* def = slot_def(world.resource<LoadedContent>().content, caster->class_kind, selection);
  if (!def) return;
  const bool ally = def->kind == data::SpellKind::AllyBuff || def->kind == data::SpellKind::Transfer;

  // A Blue caster gets a Blue dummy for an ally spell and a Red one otherwise. Without a caster
  // team, the dummy is Red for an ally spell and Blue otherwise.
  sim::Team team = sim::Team::Blue;
  if (!caster->team) team = ally ? sim::Team::Red : sim::Team::Blue;
  else if (ally) team = *caster->team;
  else team = *caster->team == sim::Team::Blue ? sim::Team::Red : sim::Team::Blue;
  *dummy->team = team;
  // The visual holds its own colour, which would otherwise still show the previous team.
  dummy->visual->base_colour = team_color(team);

  static const Env kNoEnv;
  const Env* env = world.resource_ptr<Env>();
  const float d = ally ? 10.0f : dummy_distance(env ? *env : kNoEnv);
  // The post lies along +x from where the caster stands now: with the caster at x 3, an ally post
  // is at x 13. Only the post moves here; the dummy's transform is not written.
  world.resource<DummyPost>().position = caster->transform.translation + Vec3(d, 0.0f, 0.0f);

  // The factor is always applied to the maximum, so repeated staging does not add up. With a
  // maximum of 100, Transfer leaves 25 and every other kind restores 100, which also undoes an
  // earlier Transfer.
  dummy->health->current = dummy->health.read().max * (def->kind == data::SpellKind::Transfer ? 0.25f : 1.0f);
  // Set to the new health so that the visual does not see the staged jump as a change.
  dummy->visual->last_health = dummy->health.read().current;
  // Only Heal starts the caster at half, which leaves room for the healing to show.
  caster->health->current = caster->health.read().max * (def->kind == data::SpellKind::Heal ? 0.5f : 1.0f);
  dummy->last_combat->value = 0.0f;
  caster->last_combat->value = 0.0f;
}

}  // namespace brindlemar::client::spell_lab
