// The wall review's timeline: once a lab second, the live walls with their slot, place, health,
// lifetime and weakening.
#include <spdlog/spdlog.h>

#include <cmath>

#include "client/dev/spell_lab/config.hpp"
#include "client/dev/spell_lab/lab_state.hpp"
#include "client/dev/spell_lab/lab_text.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/systems.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/model/spell.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

// Every component here is required, so a wall lacking health, a lifetime or a transform appears in
// neither the count nor the rows.
struct WallRow {
  using Fields = ecs::Fields<ecs::Entity, const sim::ConjuredWall&, const sim::Health&, const sim::Lifetime&,
                             const scene::Transform&>;
  ecs::Entity entity;
  const sim::ConjuredWall& wall;
  const sim::Health& health;
  const sim::Lifetime& lifetime;
  const scene::Transform& transform;
};

}  // namespace

// The last logged second lives in LabMemory, which is what limits a system run far more often to
// one report per second.
void log_wall_review(ecs::World& world) {
  if (!world.resource<SpellLabConfig>().wall) return;
  const float t = world.resource<LabClock>().elapsed;
  auto& second = world.resource<LabMemory>().wall_second;
  // At 3.02 and 3.98 this is 3, so only the first of them logs; 4.01 starts the next report.
  const auto whole = static_cast<std::int64_t>(std::floor(t));
  // Seconds jumped over are not made up for: going from 3.9 to 6.1 gives a single report. A clock
  // set back to an earlier second logs again.
  if (second == whole) return;
  second = whole;
  auto walls = ecs::query<WallRow>(world);
  // Written even with no walls, so the timeline shows when the last one went.
  spdlog::info("spell-lab: wall review t={:.2f} live_walls={}", t, walls.count());
  for (auto w : walls)
    spdlog::info("spell-lab: wall={} slot={} position={} hp={:.1f} lifetime={:.2f} weakened={}", w.entity, w.wall.spell,
                 vec_text(w.transform.translation), w.health.current, w.lifetime.seconds, w.wall.weakened);
}

}  // namespace brindlemar::client::spell_lab
