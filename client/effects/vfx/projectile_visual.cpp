/*
 * Gives each newly added projectile its visible parts, in two stages. attach_projectile_visual
 * reads the owner's class and team, resolves the look, and either spawns a library flight effect
 * that follows the projectile or gives it a trail. It records the remaining choices in a Dressing
 * and queues a command; when that runs, dress spawns the model or the core and glow as children,
 * then the light and sparks. The ProjectileVisual that dress inserts also takes the projectile out
 * of the system's query.
 */
#include "client/effects/vfx/projectile_visual.hpp"

#include <array>
#include <string>

#include "client/effects/nif_effect/instance.hpp"
#include "client/effects/spell_motion_dispatch/projectile_pose.hpp"
#include "client/effects/vfx/scene_ready.hpp"
#include "core/vec.hpp"
#include "engine/base/fatal.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/observer.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace scene = engine::scene;
using engine::Vec3;

namespace {

// Compared letter for letter with the spell id. The size is written out, so adding an id means
// raising it as well.
constexpr std::array<std::string_view, 12> kWithoutLight = {
    "smite",        "ice_axe",       "wounding",       "judgement",        "ice_shards_i",      "ice_shards_ii",
    "searing_light", "minor_wounding", "clerical_wrath", "reflective_ice_i", "clerical_wrath_ii", "clerical_wrath_iii"};

// The result points into the content. Null means an unknown class or a slot past its spells; the
// caller then goes on without a model id.
const data::SpellDef* spell_at(const data::GameContent& content, sim::ClassKind class_kind, std::uint8_t slot) {
  const data::ClassDef* def = content.find_class(class_kind);
  if (!def || slot >= def->spells.size()) return nullptr;
  return &def->spells[slot];
}

// What the queued command builds, chosen when the projectile was seen.
struct Dressing {
  ecs::Entity projectile;
  // Set only when the spell's id is the name of the look drawn, so it is empty for a borrowed
  // look.
  std::optional<std::string> model_id;
  std::uint32_t look = 0;
  engine::Quat facing{1.0f, 0.0f, 0.0f, 0.0f};
  float phase = 0;
  float time = 0;
  spell_motion::MotionMode mode = spell_motion::MotionMode::Current;
  std::optional<SceneHandle> model;
  // A flight effect replaces the core and glow only; a model, the light and the sparks are still
  // spawned beside it.
  bool flight = false;
  bool camera_facing_core = false;  // soft glow on a glowing look
  bool soft_glow = false;
  MeshHandle core_mesh, glow_mesh, spark_mesh;
  LookMats materials;
  // Not owned: it points into the look table or the override list, which must stay unchanged until
  // the queued command has run.
  const SpellLook* look_record = nullptr;  // the row, or a developer run's look in its place
  std::optional<OverrideScene> override_scene;
};

void dress(ecs::World& w, const Dressing& d) {
  // The projectile may be gone by the time the queue is applied, and nothing may be attached to it
  // then.
  if (!w.exists(d.projectile)) return;
  const SpellLook& look = *d.look_record;
  // Keeps the row's index even when an override's look is drawn; visual_look finds the override
  // again from the row and the model id.
  w.insert(d.projectile, ProjectileVisual{d.model_id, d.look});
  w.insert(d.projectile, SpellCue{std::string(look.name)});
  w.insert(d.projectile, scene::Visibility::Inherited);
  w.insert(d.projectile, BoltFlicker{d.phase});
  const ecs::ChildOf under{d.projectile};
  if (d.model) {
    const scene::Transform pose = spell_motion_dispatch::projectile_model_pose(d.model_id.value_or(std::string()),
                                                                               d.mode, d.time, d.phase, d.facing);
    const ecs::Entity part =
        w.spawn(BoltPart{BoltPart::Model, 0}, SpellScenePolicy{std::string(look.name), 0, look.family, false, false},
                scene::SceneRoot{*d.model}, pose, scene::Visibility::Inherited, under);
    // Materials are not treated here: apply_spell_scene_materials passes over this part until its
    // policy reads ready.
    ecs::observe(w, part, spell_scene_ready);
    if (d.override_scene) {
      w.insert(part, *d.override_scene);
      if (const auto* hooks = w.resource_ptr<VfxDeveloperHooks>(); hooks && hooks->mark)
        hooks->mark(w, part, *d.override_scene);
    }
  } else if (!d.flight) {
    // The lengths are factors on the width, not sizes: a width of 0.2 with a length of 3 gives a
    // scale of (0.2, 0.2, 0.6).
    const float cw = look.bolt_core_width;
    const float gw = look.bolt_glow_width;
    const ecs::Entity core = w.spawn(
        BoltPart{BoltPart::Core, 0}, render::Mesh3d{d.core_mesh}, render::MeshMaterial3d<>{d.materials.core},
        scene::Transform{Vec3(0.0f), d.facing, Vec3(cw, cw, cw * look.bolt_core_length)}, scene::Visibility::Inherited,
        render::NotShadowCaster{}, under);
    if (d.camera_facing_core) w.insert(core, SoftGlowBillboard{0.13f});
    const ecs::Entity glow = w.spawn(
        BoltPart{BoltPart::Glow, 0}, render::Mesh3d{d.glow_mesh}, render::MeshMaterial3d<>{d.materials.glow},
        scene::Transform{Vec3(0.0f), d.facing, Vec3(gw, gw, gw * look.bolt_glow_length)}, scene::Visibility::Inherited,
        render::NotShadowCaster{}, under);
    if (d.soft_glow) w.insert(glow, SoftGlowBillboard{0.27f});
  }
  if (projectile_has_travelling_light(d.model_id)) {
    w.spawn(BoltPart{BoltPart::Light, 0}, VfxLight{look.bolt_light_colour, look.bolt_light_intensity, 7.0f},
            scene::Transform{}, scene::Visibility::Inherited, under);
  }
  // The spark's index goes into its BoltPart, which is what tells the otherwise equal sparks
  // apart.
  for (std::uint32_t i = 0; i < look.spark_count; ++i) {
    const ecs::Entity spark =
        w.spawn(BoltPart{BoltPart::Spark, i}, render::Mesh3d{d.spark_mesh}, render::MeshMaterial3d<>{d.materials.glow},
                scene::Transform::from_scale(Vec3(look.spark_size)), scene::Visibility::Inherited, under);
    if (d.soft_glow) w.insert(spark, SoftGlowBillboard{1.0f});
  }
}

}  // namespace

bool projectile_has_travelling_light(std::optional<std::string_view> id) {
  if (!id) return true;
  for (std::string_view dark : kWithoutLight)
    if (*id == dark) return false;
  return true;
}

float flicker_phase(ecs::Entity projectile) {
  // The factor is the fractional part of the golden ratio, which spreads the fractions of
  // neighbouring indices. Index 5 gives about 3.09; index 4096 wraps round to the phase of index
  // 0.
  return 0.618034f * static_cast<float>(projectile.index & 0xFFFu);
}

nif_effect::EffectHandle flight_effect(const nif_effect::NifEffects& effects, std::string_view id,
                                       std::optional<sim::Team> team) {
  // An entry without a team fits everyone, so a team's own entry must stand before it in the table
  // to be found. A projectile without a team matches only entries without one.
  for (const nif_effect::ProjectileEffect& e : effects.projectiles)
    if (e.spell == id && (!e.team || e.team == team)) return e.effect;
  return nullptr;
}

void attach_projectile_visual(
    VfxSpawner spawner, ecs::Query<NewProjectile, ecs::Added<sim::Projectile>, ecs::Without<ProjectileVisual>> projectiles,
    ecs::Res<LoadedContent> content, ecs::Query<const sim::ClassKind&> classes, ecs::Query<const sim::Team&> teams,
    ecs::Res<engine::app::Time<>> time, std::optional<ecs::Res<spell_motion::MotionMode>> mode,
    std::optional<ecs::Res<nif_effect::NifEffects>> effects) {
  const VfxAssets& assets = *spawner.vfx;
  for (auto p : projectiles) {
    const std::optional<ecs::Entity> owner = p.projectile.owner;
    const sim::ClassKind* owner_class = owner ? classes.get(*owner) : nullptr;
    const sim::Team* owner_team = owner ? teams.get(*owner) : nullptr;
    // A projectile with no owner, or whose owner has no class, is read as a Wizard's, so its slot
    // picks from the Wizard's spells.
    const sim::ClassKind class_kind = owner_class ? *owner_class : sim::ClassKind::Wizard;
    const std::optional<sim::Team> team = owner_team ? std::optional(*owner_team) : std::nullopt;
    const std::uint8_t slot = p.projectile.spell;
    const data::SpellDef* spell = spell_at(content->content, class_kind, slot);
    // Skipped before anything is spawned: no flight effect, trail, light or sparks.
    if (spell && spell->invisible_projectile) continue;
    const auto index = resolve_look(*spawner.lookup, class_kind, slot);
    if (!index) continue;
    // Guards the lookup by the same index further down, where the bolt materials are taken.
    if (*index >= assets.looks.size()) engine::fatal_invariant("vfx: a look without its bolt materials");
    const ArtOverrides* art = art_overrides(spawner);
    const SpellLook& look = slot_look(*index, class_kind, slot, art);

    Dressing d;
    d.projectile = p.entity;
    // The name is that of the look after overrides, so an override look with another name leaves
    // model_id empty, and with it the flight effect.
    if (spell && spell->id == look.name) d.model_id = spell->id;
    d.look = *index;
    d.look_record = &look;
    nif_effect::EffectHandle flight =
        d.model_id && effects ? flight_effect(**effects, *d.model_id, team) : nif_effect::EffectHandle();
    // The flight effect is an entity of its own that follows the projectile, not a child of it.
    if (flight) {
      nif_effect::NifEffectInstance instance;
      instance.effect = flight;
      instance.anchor = nif_effect::EffectAnchor{nif_effect::EffectAnchor::Follow{p.entity}};
      spawner.commands.spawn(std::move(instance), scene::Transform{}, scene::Visibility::Inherited);
    } else {
      spawner.commands.entity(p.entity).insert(TrailEmitter{});
    }
    // Looks from the origin, so the unit velocity itself serves as the target point.
    d.facing = scene::Transform{}.looking_at(core::normalize_or_zero(p.velocity.value)).rotation;
    d.phase = flicker_phase(p.entity);
    d.time = time->elapsed_secs();
    d.mode = spell_motion_dispatch::projectile_mode_for(d.model_id.value_or(std::string()),
                                                        mode ? std::optional(**mode) : std::nullopt);
    // Two checks: the class may have no entry for the slot, and the entry may be empty. The
    // override search below compares against this model, so it must be set first.
    if (const auto* model = at_slot(spawner.lookup->model_scenes, class_kind, slot); model && *model) d.model = **model;
    // The first override whose slot, scene and model the projectile shows.
    for (std::size_t i = 0; art && i < art->art.size() && !d.override_scene; ++i) {
      const ArtOverride& o = art->art[i];
      if (class_kind == o.class_kind && slot == o.slot && d.model == o.scene && (!o.model_id || d.model_id == o.model_id))
        d.override_scene = OverrideScene{i, p.entity};
    }
    d.flight = static_cast<bool>(flight);
    d.soft_glow = assets.soft_glow_image.has_value();
    d.camera_facing_core = d.soft_glow && !look.dark &&
                           (look.family == SpellFamily::Energy || look.family == SpellFamily::WaterIce ||
                            look.family == SpellFamily::HealingSupport);
    // The meshes go with the markers dress adds: a part that gets a SoftGlowBillboard uses the
    // card, the others their solid mesh.
    d.core_mesh = d.camera_facing_core ? assets.card_mesh : assets.bolt_core_mesh;
    d.glow_mesh = d.soft_glow ? assets.card_mesh : assets.bolt_glow_mesh;
    d.spark_mesh = d.soft_glow ? assets.card_mesh : assets.particle_sphere;
    d.materials = assets.looks[*index];
    // The command owns its copy of the choices, since it runs after this loop's locals are gone.
    spawner.commands.queue([d = std::move(d)](ecs::World& w) { dress(w, d); });
  }
}

}  // namespace brindlemar::client::vfx
