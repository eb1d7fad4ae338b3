#pragma once
// The named capture's fixture: its fresh evidence directory, whether only an authored scene shows the
// spell, the wall recast beside it for a wall spell, and the capture resource.
#include <cstdint>
#include <optional>

#include "client/base/env.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "data/content.hpp"
#include "engine/ecs/commands.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::spell_lab {

// Whether the spell counts as shown only through a ready authored scene.
bool authored_scene(const data::SpellDef& spell);

struct NamedFixture {
  sim::ClassKind class_kind = sim::ClassKind::Wizard;
  std::uint8_t level = 1;
  engine::ecs::Entity caster;
  std::size_t slot = 0;
  std::optional<double> real_now;  // none without a real clock
};

// Stops the run on a request it cannot satisfy; sets the clock's Dismiss Wall slot for a wall spell.
void setup_named_capture(engine::ecs::Commands& commands, const Env& env, const data::GameContent& content,
                         const NamedFixture& fixture, LabClock& clock);

}  // namespace brindlemar::client::spell_lab
