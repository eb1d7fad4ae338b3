/*
 * Prepares one named capture run from a fixture: it claims the evidence files, requires a real
 * clock, and inserts the NamedSpellCapture resource whose counters start at zero. A wall spell
 * also gets a recast Sequence for the same caster, so that resource exists only for walls and its
 * presence decides whether a recast runs at all. The checks come before any resource is inserted,
 * so a refused request leaves no half-built run.
 */
#include "client/dev/spell_lab/named_setup.hpp"

#include <spdlog/spdlog.h>

#include <string>

#include "client/effects/nif_effect/tables.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/spell_lab/evidence_paths.hpp"
#include "client/dev/spell_lab/named_capture.hpp"
#include "client/dev/spell_lab/named_wall_recast/sequence.hpp"
#include "client/dev/spell_lab/spell_queries.hpp"
#include "client/dev/spell_lab/stop.hpp"

namespace brindlemar::client::spell_lab {

bool authored_scene(const data::SpellDef& spell) {
  // A model alone is not enough: an invisible or promoted projectile falls through to the impact
  // model, the other way to count as authored.
  if (spell.model && !spell.invisible_projectile && !nif_effect::promotes_projectile(spell.id)) return true;
  return spell.impact_model.has_value();
}

void setup_named_capture(engine::ecs::Commands& commands, const Env& env, const data::GameContent& content,
                         const NamedFixture& f, LabClock& clock) {
  const data::SpellDef& spell = *slot_def(content, f.class_kind, f.slot);
  const std::filesystem::path dir(std::string(env.raw(core::Knob::LabNamedShotDir).value_or("")));
  // The list holds four picture names plus the events log and the summary, six files that must all
  // be fresh.
  auto files = capture_files(kNamedStages);
  files.emplace_back(review::kEventsLog);
  files.emplace_back(kNamedSummary);
  prepare_fresh(dir, files, "named capture directory", "Named capture evidence paths must be fresh");
  if (!f.real_now) stop("named review requires real clock");

  if (spell.kind == data::SpellKind::Wall) {
    // The search uses the fixture's level, because the recast needs a dismiss spell this caster
    // can really cast.
    const auto dismiss = first_spell(content.classes, f.class_kind, f.level,
                                     [](const data::SpellDef& s) { return s.kind == data::SpellKind::DismissWall; });
    if (!dismiss) stop("named wall recast requires unlocked Dismiss Wall");
    named_wall_recast::Sequence sequence;
    sequence.caster = f.caster;
    sequence.wall_slot = static_cast<std::uint8_t>(f.slot);
    sequence.dismiss_slot = static_cast<std::uint8_t>(*dismiss);
    commands.insert_resource(std::move(sequence));
    clock.dismiss_slot = dismiss;
  }

  NamedSpellCapture capture;
  capture.directory = dir;
  capture.spell_id = spell.id;
  capture.class_kind = f.class_kind;
  capture.slot = static_cast<std::uint8_t>(f.slot);
  capture.caster = f.caster;
  // Reading the clock relies on the check above; the 25 second deadline counts from this value.
  capture.started_at = *f.real_now;
  capture.authored_scene = authored_scene(spell);
  capture.legacy_opacity_baseline = env.switch_on(core::Knob::LabOpacityBaseline);
  commands.insert_resource(std::move(capture));
  spdlog::info(
      "spell-lab: named material review {} uses two real casts, explicit camera ambient 700/16, four saved captures, "
      "bounded 25 real seconds; no visual acceptance",
      spell.id);
}

}  // namespace brindlemar::client::spell_lab
