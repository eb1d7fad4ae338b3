// The lab set-up, in the order the steps must happen: admission, the base fixture with the review
// extras where they belong, the checks on the named spell, the late review set-up, LabClock and the
// closing line.
#include "client/dev/spell_lab/setup.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <variant>

#include "client/base/app_state.hpp"
#include "client/avatars/avatar_visual.hpp"
#include "client/avatars/avatars.hpp"
#include "client/base/content.hpp"
#include "client/dev/spell_lab/admission.hpp"
#include "client/dev/spell_lab/dummy.hpp"
#include "client/dev/spell_lab/evidence_paths.hpp"
#include "client/dev/spell_lab/healer_matrix.hpp"
#include "client/dev/spell_lab/knobs.hpp"
#include "client/dev/spell_lab/lab_text.hpp"
#include "client/dev/spell_lab/named_setup.hpp"
#include "client/dev/spell_lab/local_bleeding.hpp"
#include "client/dev/spell_lab/protection.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/spell_queries.hpp"
#include "client/dev/spell_lab/stop.hpp"
#include "client/dev/spell_lab/temple_room.hpp"
#include "client/dev/spell_lab/translucency/admission.hpp"
#include "client/dev/spell_lab/translucency/fixture.hpp"
#include "client/base/start_mode.hpp"
#include "data/spellbook.hpp"
#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/base/log.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "sim/components.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

// Turns a world with one local player into a lab fixture: admission first, then the two avatars on
// their places, the extras and checks of the chosen review, and last the LabClock. The caster's
// transform and effects are written directly through the queried row, while the other changes are
// mostly queued and applied by the flush at the end. A refusal either writes an error exit and
// returns, through abort_run, or goes through stop, which does not come back. The translucency
// review has a path of its own and leaves early.
struct Caster {
  using Fields = ecs::Fields<ecs::Entity, scene::Transform&, const sim::Level&, sim::StatusEffects&, const sim::Team&,
                             const sim::Health*>;
  ecs::Entity entity;
  ecs::Mut<scene::Transform> transform;
  const sim::Level& level;
  ecs::Mut<sim::StatusEffects> effects;
  const sim::Team& team;
  const sim::Health* health;
};

sim::Team opposite(sim::Team t) { return t == sim::Team::Red ? sim::Team::Blue : sim::Team::Red; }

// Control comes back from here, so setup_lab has to return right after the call or it would go on
// building a fixture for a run that is ending.
void abort_run(ecs::World& world, const Refusal& refusal) {
  ENGINE_ERROR("{}", refusal.message);
  world.write_message(app::AppExit::error(1));
}

// Not returning is what lets setup_lab take the Admitted value straight after the call without
// another branch.
[[noreturn]] void refuse(const Refusal& refusal) { stop(refusal.message); }

// The matrix's fresh evidence directory, its sidecar and its state.
HealerMatrix healer_matrix(const Env& env, const std::array<std::size_t, kMatrixRows>& slots, bool support_profile,
                           ecs::Entity caster, ecs::Entity target, sim::Team team, bool real_clock,
                           double real_now) {
  const auto given = env.raw(core::Knob::HealerMatrixShotDir);
  if (!given) stop("Healer matrix requires fresh screenshot directory");
  HealerMatrix matrix;
  matrix.dir = std::filesystem::path(std::string(*given));
  std::vector<std::string_view> stages;
  // The list handed to prepare_fresh is one capture per stage plus the result sidecar, so the
  // result file is held to the same freshness rule as the pictures.
  for (const MatrixStage& stage : kMatrixStageTable) stages.push_back(stage.name);
  auto files = capture_files(stages);
  files.emplace_back(kMatrixResult);
  prepare_fresh(matrix.dir, files, "Healer matrix screenshot directory", "Healer matrix evidence paths must be fresh");
  // setup_lab passes 0.0 as real_now when there is no real clock, and started_real must not be
  // taken from that fallback.
  if (!real_clock) stop("Healer matrix real clock");
  // The support profile writes further files into the same directory. They get a prepare_fresh
  // call of their own, so a clash is reported as a sidecar problem.
  if (support_profile) {
    std::vector<std::string> support;
    for (const SupportCaptureRow& row : kSupportCaptures) support.emplace_back(row.file);
    prepare_fresh(matrix.dir, support, "Healer matrix screenshot directory",
                  "Support matrix sidecar evidence paths must be fresh");
    const auto profile = env.text(core::Knob::LabSupportFidelity);
    if (!profile) stop("validated Support matrix profile");
    matrix.support_review = MatrixSupportReview{.profile = std::string(*profile)};
  }
  matrix.caster = caster;
  matrix.target = target;
  matrix.team = team;
  matrix.started_real = real_now;
  matrix.slots = slots;
  return matrix;
}

}  // namespace

void setup_lab(ecs::World& world) {
  auto casters = ecs::query<Caster, ecs::With<LocalPlayer>>(world);
  auto found = casters.single();
  // Leaves before anything is changed. DummyPost is not inserted either, so no lab counts as
  // built.
  if (!found) return;
  Caster& caster = *found;

  static const Env kNoEnv;
  const Env* env_ptr = world.resource_ptr<Env>();
  // A default Env takes the place of a missing resource, so the knob lookups below need no null
  // test.
  const Env& env = env_ptr ? *env_ptr : kNoEnv;
  const SpellLabConfig config = world.resource<SpellLabConfig>();
  const data::GameContent& content = world.resource<LoadedContent>().content;
  const sim::MapDef* map = world.resource_ptr<sim::MapDef>();
  const auto* real = world.resource_ptr<app::Time<app::Real>>();
  // 0.0 stands both for a missing clock and for time zero. Steps that depend on real time
  // therefore test the pointer real as well.
  const double real_now = real ? real->elapsed_secs_f64() : 0.0;
  const std::uint8_t level = caster.level.value;
  const sim::Team caster_team = caster.team;

  // Gathers what admit needs to know, so that it can judge without access to the world. A missing
  // map or health leaves that fact at its default.
  AdmissionFacts facts;
  if (map) facts.map = map->id;
  facts.map_has_grid = map && map->grid.has_value();
  facts.caster_level = level;
  if (caster.health) facts.caster_health = caster.health->current;
  facts.caster_bleeding = caster.effects.read().has(sim::StatusEffectKind::Bleeding);
  facts.auto_exit = world.contains_resource<AutoExitAfter>();
  const auto admitted = admit(config, env, facts);
  if (const auto* refusal = std::get_if<Refusal>(&admitted)) {
    // Both kinds of refusal are dealt with before the first command is queued, so a refused run
    // keeps its players and places.
    if (refusal->kind == RefusalKind::Abort) return abort_run(world, *refusal);
    refuse(*refusal);
  }
  const Admitted reviews = std::get<Admitted>(admitted);
  // This review is admitted a second time, with the content and Args as well, and build_fixture
  // does all its building. None of the steps below run for it, so a step added there does not
  // reach this review.
  if (reviews.translucency) {
    auto request = translucency::admit(config, env, facts, content, world.resource_ptr<Args>());
    if (const auto* text = std::get_if<std::string>(&request))
      return abort_run(world, Refusal{RefusalKind::Abort, "translucency-next: " + *text});
    ecs::Commands commands(world, world.commands());
    translucency::build_fixture(world, commands, content,
                                {caster.entity, &caster.transform.get_mut(), caster_team},
                                std::get<translucency::Request>(std::move(request)), real_now);
    // The flush at the end of setup_lab is not reached from here, so this branch applies its
    // commands itself.
    world.flush();
    return;
  }
  std::optional<TempleRoom> room;
  // Worked out before the despawns are queued, so a room that cannot be built aborts cleanly.
  // admit must grant healer_sight only with map_has_grid true, because map and grid are
  // dereferenced here without a test.
  if (reviews.healer_sight) {
    auto built = temple_room(*map->grid);
    if (const auto* text = std::get_if<std::string>(&built)) return abort_run(world, sight_abort(*text));
    room = std::get<TempleRoom>(built);
  }

  ecs::Commands commands(world, world.commands());

  // The other players go: the lab has one caster.
  for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<sim::Player>, ecs::Without<LocalPlayer>>(world))
    commands.entity(e).despawn();

  // Three outcomes: a team to insert, RemoveTeam, or neither, which leaves the caster as it is.
  // The change is queued, and caster_team keeps the team read at the start, so later steps that
  // use it do not see the override.
  const TeamOverride team = team_override(env);
  if (const auto* t = std::get_if<sim::Team>(&team)) commands.entity(caster.entity).insert(*t);
  if (std::holds_alternative<RemoveTeam>(team)) commands.entity(caster.entity).remove<sim::Team>();

  const float y = caster.transform.read().translation.y;
  // Without a room the two stand on a line along x at z = 0, at the caster's own height. The
  // protection review puts the caster at -7 and the dummy at -7 + 4.8 = -2.2; a tracked projectile
  // starts from 3.
  const float x0 = config.track_projectile ? 3.0f : -7.0f;
  const float d = config.protection ? 4.8f : dummy_distance(env);
  Vec3 caster_at(x0, y, 0.0f);
  Vec3 post(x0 + d, y, 0.0f);
  if (room) {
    caster_at = room->caster;
    post = room->target;
    spdlog::info(
        "healer-sight-review: explicit Temple room fixture caster={} target={}; ordinary casts/movement; controlled "
        "lethal19s, no automatic source revival claim; external exit21s",
        vec_text(room->caster), vec_text(room->target));
  }
  caster.transform->translation = caster_at;

  DummySpec spec;
  // Local Bleeding needs an enemy and protection a friend, whatever the knobs say. Otherwise the
  // dummy opposes the LabTeam knob: "blue" gives a Red dummy, and any other value or none gives a
  // Blue one.
  if (reviews.local_bleeding) spec.team = opposite(caster_team);
  else if (config.protection) spec.team = caster_team;
  else spec.team = env.text(core::Knob::LabTeam) == "blue" ? sim::Team::Red : sim::Team::Blue;
  spec.bleeding_enemy = reviews.local_bleeding;
  spec.figure = config.lifecycle || config.protection || reviews.local_bleeding || env.switch_on(core::Knob::LabFigure);
  spec.position = post;
  // The lambda refers to env and config in this call, so spec must not be kept beyond setup_lab.
  spec.health_override = [&](float pool) { return dummy_health(env, config.lifecycle, pool); };
  const ecs::Entity dummy = spawn_dummy(world, commands, content, spec);

  // Review extras on the dummy.
  std::optional<std::size_t> enemy_slot;
  if (reviews.local_bleeding) {
    // The slot is an index into the spell book inserted below, so both must be derived for the
    // same level, 25, whatever level the caster has.
    enemy_slot = bleeding_slot(content.classes, 25);
    if (!enemy_slot) stop("compiled spell186 local Bleeding fixture must be available");
    // The intent only picks the slot; fire is not raised here, since the one cast has to wait for
    // the scenes.
    sim::CastIntent intent;
    intent.slot = static_cast<std::uint8_t>(*enemy_slot);
    commands.entity(dummy).insert(
        std::tuple{data::spellbook_for(content.classes, sim::ClassKind::Healer, 25), sim::Fatigue{100.0f}, intent});

    std::optional<std::filesystem::path> dir;
    if (const auto given = env.raw(core::Knob::LabLocalBleedingShotDir)) {
      dir = std::filesystem::path(std::string(*given));
      auto files = capture_files(kBleedingStages);
      files.emplace_back(kBleedingResult);
      prepare_fresh(*dir, files, "local Bleeding screenshot directory", "local Bleeding evidence paths must be fresh");
    }
    // As with the matrix, a run without a real clock stops here and does not start from the 0.0
    // fallback.
    if (!real) stop("local Bleeding real clock");
    LocalBleedingReview review;
    review.shot_dir = dir;
    review.player = caster.entity;
    review.enemy = dummy;
    review.slot = static_cast<std::uint8_t>(*enemy_slot);
    review.started_real = real_now;
    review.player_team = caster_team;
    review.enemy_team = spec.team;
    commands.insert_resource(std::move(review));
    spdlog::info(
        "spell-lab: local-bleeding setup player={} enemy={} spell186 slot{} local={} enemy_position={}; one normal "
        "enemy cast after scene readiness, no effect injection",
        caster.entity, dummy, *enemy_slot + 1, vec_text(caster_at), vec_text(post));
  }
  // ProtectionTarget asks for a CastIntent, and a dummy without one would not match its query: no
  // sway, no lethal moment and no revived mark.
  if (config.protection) commands.entity(dummy).insert(sim::CastIntent{});
  // Queued after spawn_dummy, so the removal acts on the finished dummy.
  if (config.lifecycle) commands.entity(dummy).remove<sim::Attributes>();

  // The preview puts an effect on the caster directly, so it is kept out of the two reviews whose
  // log lines promise that no status is injected.
  if (!reviews.local_bleeding && !config.protection) {
    if (const auto tier = vision_tier(env)) {
      caster.effects->apply(sim::StatusEffect::TunnelVision{*tier}, 10.0f);
      spdlog::info("spell-lab: local tunnel-vision preview tier {}, 10 seconds", *tier);
    }
  }
  // Taken after the room has had its say, so this is the final place. move_protection_target sways
  // around it and brings the revived target back to it.
  commands.insert_resource(DummyPost{post});

  LabClock clock;
  // Read before the named spell is handled, because a cast rate decides between locking the slot
  // and moving the clock.
  clock.cast_rate = cast_rate(env);
  std::optional<std::size_t> named;
  if (!reviews.local_bleeding && !config.protection) {
    if (const auto id = env.text(core::Knob::LabSpell)) {
      named = named_slot(content.classes, config.class_kind, level, *id);
      // An unknown spell only warns: named stays empty and the checks below decide whether a
      // review can do without it. In free cycling the clock jumps to the spell's window, so index
      // 4 starts at 4 * 3.5 = 14 s. Focused runs and runs with a cast rate lock the slot and leave
      // the clock at 0, from where their moments are counted.
      if (!named)
        ENGINE_WARN("spell-lab: {} is not unlocked for {} at level {}; starting at the first spell", quoted(*id),
                    config.class_kind, level);
      else if (!config.track_projectile && !config.lifecycle && !config.wall && !reviews.named_capture &&
               !clock.cast_rate)
        clock.elapsed = static_cast<float>(*named) * kSlotWindow;
      else
        clock.locked_slot = named;
    }
  }

  // The focused reviews' checks on the named spell.
  const data::SpellDef* named_def = named ? slot_def(content, config.class_kind, *named) : nullptr;
  const auto dismiss = first_spell(content.classes, config.class_kind, level,
                                   [](const data::SpellDef& s) { return s.kind == data::SpellKind::DismissWall; });
  // Sees a missing named spell as a null named_def and a missing Dismiss Wall as false. It runs
  // before the wall review stores dismiss, which may be empty.
  if (const auto refusal = named_review_refusal(config, named_def, dismiss.has_value())) stop(*refusal);
  if (config.wall) clock.dismiss_slot = dismiss;
  if (reviews.named_capture) {
    const data::SpellDef* again = named ? slot_def(content, config.class_kind, *named) : nullptr;
    // Has to refuse a null named_def, because *named is read just below without another test.
    if (const auto refusal = named_capture_refusal(named_def, level, again)) stop(*refusal);
    setup_named_capture(commands, env, content,
                        NamedFixture{config.class_kind, level, caster.entity, *named,
                                     real ? std::optional<double>(real_now) : std::nullopt},
                        clock);
  }
  std::optional<std::array<std::size_t, kMatrixRows>> matrix;
  // All slots or none: a caster without the full set stops here, before healer_matrix touches the
  // evidence directory.
  if (reviews.healer_matrix) {
    matrix = matrix_slots(content.classes, level);
    if (!matrix) stop("Healer matrix needs all five support buffs and Transfer I");
  }
  std::optional<std::array<std::size_t, 4>> protection;
  if (config.protection) {
    // The order must match kProtectionStageNames, since auto_protection_cast picks a slot by stage
    // number and log_protection_review sets applied by the same index.
    protection = protection_slots(content.classes, config.class_kind, level);
    if (!protection)
      stop("protection review requires a Healer with unlocked resist_heat/resist_cold/resist_light/heat_shield");
  }

  // The late review set-up.
  if (reviews.local_bleeding) {
    // Looked up at the caster's own level, not the enemy's 25, so it may differ from enemy_slot or
    // be empty.
    clock.locked_slot = bleeding_slot(content.classes, level);
    spdlog::info(
        "spell-lab: local-bleeding review owns exit; optional4captures validate saved PNGs, visual approval remains "
        "manual");
  } else if (reviews.healer_matrix) {
    // *matrix is filled here: the block above runs under the same flag and stops when no slots are
    // found.
    commands.insert_resource(
        healer_matrix(env, *matrix, reviews.support_profile, caster.entity, dummy, caster_team, real != nullptr, real_now));
    spdlog::info("{}", kMatrixSetupLine);
  } else if (config.protection) {
    ProtectionSequence sequence;
    sequence.slots = *protection;
    // Without the knob shot_dir stays empty; capture_protection_review then returns at once and
    // captures_saved answers true, so the review can pass without pictures.
    if (const auto given = env.raw(core::Knob::LabProtectionShotDir)) {
      sequence.shot_dir = std::filesystem::path(std::string(*given));
      prepare_fresh(*sequence.shot_dir, capture_files(kProtectionStages), "protection screenshot directory",
                    "protection capture paths must be fresh; old screenshots cannot satisfy this run");
    }
    // The review's cast, target and log systems look for this resource first and do nothing
    // without it, so they come to life with the flush.
    commands.insert_resource(std::move(sequence));
    spdlog::info(
        "spell-lab: protection review: real casts at2.3/6.3/10.3/14.3s; lethal fixture19s; normal revival/reset; "
        "exit24s");
  }
  // Inserted after the review branches have made their edits to the local clock; a change made to
  // it below this line would not reach the world.
  commands.insert_resource(clock);

  const std::string distance = fmt::format("{}", d);
  if (config.protection)
    spdlog::info("spell-lab: protection target is an animated friendly avatar4.8m out; no status/power/fatigue injection");
  else if (config.wall)
    spdlog::info("spell-lab: named wall at 2.3s, select Dismiss Wall at 4s and cast at 6.3s");
  else if (config.track_projectile)
    spdlog::info("spell-lab: {}, one named projectile cast at 2.3s; tracking through expiry", config.class_kind);
  else if (config.lifecycle)
    spdlog::info("spell-lab: {} at level {}, animated lifecycle target starts {} m out", config.class_kind, level,
                 distance);
  else
    spdlog::info("spell-lab: {} at level {}, dummy parked {} m out — cycling slots every {} s", config.class_kind, level,
                 distance, kSlotWindow);
  // Applies what was queued above as one step, so the despawns, the dummy, its post, the review's
  // state and the clock appear together.
  world.flush();
}

}  // namespace brindlemar::client::spell_lab
