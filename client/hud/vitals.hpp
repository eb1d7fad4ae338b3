#pragma once
// The local player's numbers: the four stat bars, the mobility and effects line, the selected spell
// and the score line. Each text is built by a plain function and written only when it changes.
#include <cstddef>
#include <optional>
#include <string>

#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/hud/components.hpp"
#include "client/camera/intents.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::hud {

// What the bars read of the local player; all absent without one.
struct Vitals {
  const sim::Health* health = nullptr;
  const sim::Power* power = nullptr;
  const sim::Fatigue* fatigue = nullptr;
  const sim::StatusEffects* effects = nullptr;
  const sim::PowerRegeneration* regen = nullptr;
};

// The fill of a bar in percent (0 to 100); 0 for a value or maximum that cannot divide.
float stat_percent(StatKind kind, const Vitals& v);
std::string stat_text(StatKind kind, const Vitals& v);
// The effects line; `in_levitator` adds the levitator hint.
std::string mobility_text(const sim::StatusEffects* effects, bool in_levitator);
std::string spell_label_text(const data::GameContent& content, sim::ClassKind kind, const sim::Level* level,
                             const sim::Casting* casting, std::size_t selected);
std::string score_text(const sim::Score* score);

struct LocalVitals {
  using Fields = engine::ecs::Fields<const sim::Health&, const sim::Power&, const sim::Fatigue*,
                                     const sim::StatusEffects*, const sim::PowerRegeneration*>;
  const sim::Health& health;
  const sim::Power& power;
  const sim::Fatigue* fatigue;
  const sim::StatusEffects* effects;
  const sim::PowerRegeneration* regen;
};
struct StatFillRow {
  using Fields = engine::ecs::Fields<const StatFill&, engine::ui::Node&>;
  const StatFill& fill;
  engine::ecs::Mut<engine::ui::Node> node;
};
struct StatLabelRow {
  using Fields = engine::ecs::Fields<const StatLabel&, engine::ui::Text&>;
  const StatLabel& label;
  engine::ecs::Mut<engine::ui::Text> text;
};
void update_bars(engine::ecs::Query<LocalVitals, engine::ecs::With<LocalPlayer>> local,
                 engine::ecs::Query<StatFillRow> fills, engine::ecs::Query<StatLabelRow> labels);

struct LocalMobility {
  using Fields = engine::ecs::Fields<const sim::StatusEffects*, const engine::scene::Transform*>;
  const sim::StatusEffects* effects;
  const engine::scene::Transform* transform;
};
void update_mobility_label(engine::ecs::Res<sim::MapDef> map,
                           engine::ecs::Query<LocalMobility, engine::ecs::With<LocalPlayer>> local,
                           engine::ecs::Query<engine::ui::Text&, engine::ecs::With<MobilityLabel>> label);

struct LocalSpell {
  using Fields = engine::ecs::Fields<const sim::ClassKind&, const sim::Level*, const sim::Casting*>;
  const sim::ClassKind& class_kind;
  const sim::Level* level;
  const sim::Casting* casting;
};
void update_spell_label(engine::ecs::Res<LoadedContent> content, engine::ecs::Res<SelectedSpell> selected,
                        engine::ecs::Query<LocalSpell, engine::ecs::With<LocalPlayer>> local,
                        engine::ecs::Query<engine::ui::Text&, engine::ecs::With<SpellLabel>> label);

void update_score_line(engine::ecs::Query<const sim::Score*, engine::ecs::With<LocalPlayer>> local,
                       engine::ecs::Query<engine::ui::Text&, engine::ecs::With<ScoreLine>> line);

}  // namespace brindlemar::client::hud
