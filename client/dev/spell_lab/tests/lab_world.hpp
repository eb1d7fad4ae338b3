/*
 * Builds a small ECS world in which lab systems can be called one at a time, without the full
 * application. The constructor turns a list of spell definitions into a content table and a
 * matching spell book, then adds the lab resources, a caster and a dummy. A test then advances
 * time, calls a system and reads the result from the world. Separately, a scoped guard replaces
 * the process stop with an exception, so that fatal configuration errors can be checked.
 */
#pragma once
// A bare world with what the lab's loop systems read: the lab resources, a content table, a local
// caster and (optionally) a dummy. The systems are called one by one with chosen frame times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/avatars/avatar_visual.hpp"
#include "client/camera/camera.hpp"
#include "client/base/content.hpp"
#include "client/base/env.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/dev/spell_lab/lab_state.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/stop.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/world.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/model/spell.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::spell_lab::test_support {

struct Stopped {
  std::string message;
};

// Stops throw Stopped for the life of the guard.
struct CatchStops {
  CatchStops() {
    // The message is copied into a string because the exception outlives the view passed to the
    // handler.
    set_stop_handler([](std::string_view m) { throw Stopped{std::string(m)}; });
  }
  // This clears the handler rather than restoring an earlier one, so guards must not be nested.
  ~CatchStops() { set_stop_handler({}); }
};

inline data::SpellDef spell(std::string id, data::SpellKind kind) {
  data::SpellDef s;
  s.id = std::move(id);
  s.kind = kind;
  return s;
}

// The delivery is a projectile whatever kind the spell definition has, so each slot counts as
// available until a test changes it.
inline sim::EquippedSpell castable() {
  sim::EquippedSpell e;
  e.delivery = sim::SpellDelivery::Projectile{};
  return e;
}

struct LabWorld {
  engine::ecs::World w;
  engine::ecs::Entity caster, dummy;

  explicit LabWorld(std::vector<data::SpellDef> spells, SpellLabConfig config = {}, Env env = Env{}) {
    data::ClassDef c;
    c.kind = config.class_kind;
    c.spells = std::move(spells);
    LoadedContent content;
    content.content.classes.push_back(c);
    w.insert_resource(std::move(content));
    w.insert_resource(config);
    w.insert_resource(std::move(env));
    w.insert_resource(LabClock{});
    w.insert_resource(LabMemory{});
    w.insert_resource(SelectedSpell{});
    w.insert_resource(LookState{});
    w.insert_resource(DummyPost{engine::Vec3(7.0f, 1.0f, 0.0f)});
    w.insert_resource(engine::app::Time<>{});
    sim::SpellBook book;
    // The count is read back from the resource because `spells` was moved from above. The book
    // gets one entry per definition, so a slot index means the same spell in both.
    for (std::size_t i = 0; i < w.resource<LoadedContent>().content.classes[0].spells.size(); ++i)
      book.spells.push_back(castable());
    // Caster and dummy stand 14 apart along x. `LastCombat` starts at 5 so that a system resetting
    // it to 0 is noticeable.
    caster = w.spawn(sim::Player{}, LocalPlayer{}, config.class_kind, sim::Team::Red, book, sim::CastIntent{},
                     sim::Health{20.0f, 20.0f}, sim::LastCombat{5.0f},
                     engine::scene::Transform::from_xyz(-7.0f, 1.0f, 0.0f));
    dummy = w.spawn(sim::Player{}, TargetDummy{}, sim::Team::Blue, sim::Health{19.0f, 19.0f}, sim::LastCombat{5.0f},
                    AvatarVisual{}, sim::StatusEffects{}, engine::scene::Transform::from_xyz(7.0f, 1.0f, 0.0f),
                    engine::scene::Visibility::Visible);
  }

  void frame_time(float seconds) {
    auto& t = w.resource<engine::app::Time<>>();
    t.advance_by(static_cast<std::uint64_t>(static_cast<double>(seconds) * 1e9));
  }
  LabClock& clock() { return w.resource<LabClock>(); }
  sim::CastIntent& intent() { return *w.get_mut<sim::CastIntent>(caster); }
};

}  // namespace brindlemar::client::spell_lab::test_support
