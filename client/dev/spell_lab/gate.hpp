#pragma once
// The spell lab at start-up: whether a run is a lab run (--spell-lab or BRINDLEMAR_SPELL_LAB) and
// which focused review it carries, refused when they do not go together; then the lab installed in
// place of the menus, with its class and level.
#include <optional>

#include "client/base/env.hpp"
#include "client/base/options.hpp"
#include "client/base/startup_error.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client {

// The spell lab run that --spell-lab or BRINDLEMAR_SPELL_LAB asks for, if any.
Startup<std::optional<SpellLabConfig>> spell_lab_gate(const Args& args, const Env& env);

// Inserts the lab, its plugin, its class and level (--level or 25), and starts in a match.
void install_spell_lab(engine::app::App& app, const SpellLabConfig& config, const Args& args, const Env& env);

}  // namespace brindlemar::client
