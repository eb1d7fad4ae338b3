// Spellbooks that follow their owners, and the holds at the start of a match.
#include <gtest/gtest.h>

#include <optional>

#include "client/base/holds.hpp"
#include "client/match/spellbook_sync.hpp"
#include "client/testing/support.hpp"
#include "data/spellbook.hpp"
#include "engine/ecs/system.hpp"

namespace brindlemar::client {
namespace {

using engine::ecs::Entity;
using engine::ecs::World;
using sim::ClassKind;

// Drives the spellbook sync system by hand in a bare world and checks what it writes, what it logs
// and what it leaves alone; the last test does the same for the match_held condition. One system
// object lives as long as the fixture, so its change detection carries over from run to run. The
// spellbook tests spawn entities, call run(), edit components in place and call run() again, then
// compare with books built from the same loaded content.
struct SyncFixture {
  World w;
  std::unique_ptr<engine::ecs::System> system = engine::ecs::make_system(sync_spellbook);
  const data::GameContent* content = nullptr;

  SyncFixture() {
    w.insert_resource(load_content(BRINDLEMAR_SOURCE_DIR "/assets/data/content.ron"));
    // Points into the resource the world holds, so book() and lead() work only while that resource
    // stays in place.
    content = &w.resource<LoadedContent>().content;
  }
  sim::SpellBook book(ClassKind c, std::uint8_t level) { return data::spellbook_for(content->classes, c, level); }
  std::size_t lead(ClassKind c, std::uint8_t level) { return data::bot_lead_slot(content->classes, c, level); }
  std::vector<std::string> run() {
    test_support::LogCapture log;
    engine::ecs::run_system_once(w, *system);
    w.increment_change_tick();  // what the test changes next comes after this run
    return test_support::logged(log, "info", "spellbook:");
  }
};

TEST(SyncSpellbook, ANewLevelOrClassBringsItsSpellbook) {
  SyncFixture f;
  const Entity me = f.w.spawn(sim::Player{}, LocalPlayer{}, ClassKind::Wizard, sim::Level{3}, f.book(ClassKind::Wizard, 3));
  // Starts with an empty book at level 9, so a system that served any player, local or not, would
  // fill it and fail the last check.
  const Entity remote = f.w.spawn(sim::Player{}, ClassKind::Wizard, sim::Level{9}, sim::SpellBook{});
  // Already right: kept, unannounced.
  EXPECT_TRUE(f.run().empty());

  f.w.get_mut<sim::Level>(me)->value = 12;
  const std::size_t slots = f.book(ClassKind::Wizard, 12).spells.size();
  EXPECT_EQ(f.run(), std::vector<std::string>{"spellbook: level 12 refreshes " + std::to_string(slots) + " authored slots"});
  EXPECT_EQ(*f.w.get<sim::SpellBook>(me), f.book(ClassKind::Wizard, 12));
  EXPECT_TRUE(f.run().empty()) << "nothing changed since";

  f.w.get_mut<sim::Level>(me)->value = 12;  // touched, same value: the same spellbook stays untouched
  // Compares change ticks, since writing an equal book back would pass a comparison of values.
  const auto ticks = f.w.component_ticks<sim::SpellBook>(me)->changed;
  EXPECT_TRUE(f.run().empty());
  EXPECT_EQ(f.w.component_ticks<sim::SpellBook>(me)->changed, ticks);

  *f.w.get_mut<ClassKind>(me) = ClassKind::Healer;
  EXPECT_EQ(f.run().size(), 1u);
  EXPECT_EQ(*f.w.get<sim::SpellBook>(me), f.book(ClassKind::Healer, 12));
  EXPECT_TRUE(f.w.get<sim::SpellBook>(remote)->spells.empty()) << "neither the local player nor a bot";
}

TEST(SyncSpellbook, IdleBotsKeepTheirLeadSpellReady) {
  SyncFixture f;
  const ClassKind c = ClassKind::Eldritch;
  const std::size_t lead = f.lead(c, 10);
  // lead indexes the book's spells below, so an out-of-range slot has to stop the test here.
  ASSERT_LT(lead, f.book(c, 10).spells.size());
  const auto spawn_bot = [&](bool casting) {
    const Entity e = f.w.spawn(sim::Player{}, sim::Bot{}, c, sim::Level{10}, f.book(c, 10), sim::EquippedSpell{},
                               sim::CastIntent{engine::Vec3(0.0f), 0, false});
    // Casting is the one difference between the two bots, so it alone explains why the second
    // keeps its default spell.
    if (casting) f.w.insert(e, sim::Casting{});
    return e;
  };
  const Entity idle = spawn_bot(false);
  const Entity busy = spawn_bot(true);
  f.run();
  EXPECT_EQ(*f.w.get<sim::EquippedSpell>(idle), f.book(c, 10).spells[lead]);
  EXPECT_EQ(f.w.get<sim::CastIntent>(idle)->slot, lead);
  EXPECT_EQ(*f.w.get<sim::EquippedSpell>(busy), sim::EquippedSpell{}) << "a cast in progress keeps its spell";
  EXPECT_EQ(f.w.get<sim::CastIntent>(busy)->slot, 0);

  // The first run has already put both components right, so a second must not mark them changed.
  const auto equipped = f.w.component_ticks<sim::EquippedSpell>(idle)->changed;
  const auto intent = f.w.component_ticks<sim::CastIntent>(idle)->changed;
  f.run();
  EXPECT_EQ(f.w.component_ticks<sim::EquippedSpell>(idle)->changed, equipped) << "written only when it changes";
  EXPECT_EQ(f.w.component_ticks<sim::CastIntent>(idle)->changed, intent);
}

TEST(Holds, EitherHoldKeepsInputOut) {
  struct Case {
    bool warmup, countdown, held;
  };
  // All four combinations, each in a new world so no hold is left from the case before: one
  // resource is enough to hold.
  for (const Case& c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}, Case{true, true, true}}) {
    World w;
    if (c.warmup) w.insert_resource(Warmup{});
    if (c.countdown) w.insert_resource(Countdown{});
    auto condition = engine::ecs::make_system(match_held);
    engine::ecs::run_system_once(w, *condition);
    EXPECT_EQ(condition->last_result(), c.held) << c.warmup << c.countdown;
  }
  EXPECT_EQ(phase_name(Warmup::Phase::Fogged), "Fogged");
  EXPECT_EQ(Warmup{}.phase, Warmup::Phase::Assets);
}

}  // namespace
}  // namespace brindlemar::client
