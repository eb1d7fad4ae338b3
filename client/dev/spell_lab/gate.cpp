/*
 * Decides at start-up whether this is a spell lab run and prepares the app for it. The gate turns
 * the argument and the environment switches into a configuration, an empty optional for an
 * ordinary run, or an error that names the conflict. The installer then takes that configuration
 * and puts the lab's resources, plugin and starting state into the app.
 */
#include "client/dev/spell_lab/gate.hpp"

#include <fmt/format.h>

#include "client/base/start_choices.hpp"
#include "client/base/app_state.hpp"
#include "client/camera/intents.hpp"
#include "client/base/match_choices.hpp"
#include "client/dev/spell_lab/plugin.hpp"

namespace brindlemar::client {

Startup<std::optional<SpellLabConfig>> spell_lab_gate(const Args& args, const Env& env) {
  std::optional<std::string_view> text = args.spell_lab;
  // The command line wins; the environment is consulted only when the argument is absent.
  if (!text) text = env.text(core::Knob::SpellLab);
  // Without a class text the review switches are not even read.
  if (!text) return std::optional<SpellLabConfig>();
  const auto class_kind = class_from_name(*text);
  if (!class_kind)
    return StartupError(fmt::format("--spell-lab: unknown class '{}' (wizard|psionic|eldritch|healer)", *text));

  SpellLabConfig config;
  config.class_kind = *class_kind;
  config.lifecycle = env.switch_on(core::Knob::LabLifecycle);
  config.track_projectile = env.switch_on(core::Knob::LabTrackProjectile);
  config.wall = env.switch_on(core::Knob::LabWall);
  config.protection = env.switch_on(core::Knob::LabProtection);
  if (env.switch_on(core::Knob::FidelityReview))
    return StartupError("Spell lab and injected HUD review require separate runs");
  if (config.protection && config.class_kind != sim::ClassKind::Healer)
    return StartupError("Protection review requires --spell-lab healer");
  // Protection is left out here, so it alone runs without a chosen spell.
  if ((config.lifecycle || config.track_projectile || config.wall) && !env.text(core::Knob::LabSpell))
    return StartupError("Focused review requires BRINDLEMAR_LAB_SPELL");
  // Each switch counts as 0 or 1: none gives 0 and passes, lifecycle with wall gives 2 and is
  // refused.
  if (int(config.lifecycle) + int(config.track_projectile) + int(config.wall) + int(config.protection) > 1)
    return StartupError("Choose one focused review mode for this lab run");
  return std::optional<SpellLabConfig>(config);
}

void install_spell_lab(engine::app::App& app, const SpellLabConfig& config, const Args& args, const Env& env) {
  app.insert_resource(config);
  app.insert_resource(SpellSlotPreset{});
  app.add_plugins(SpellLabPlugin{env});
  app.insert_resource(ChosenClass{config.class_kind});
  // Without a level argument the caster plays at level 25.
  app.insert_resource(ChosenLevel{args.level.value_or(25)});
  app.insert_state(AppState::InGame);
}

}  // namespace brindlemar::client
