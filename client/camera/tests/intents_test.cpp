// Keyboard and mouse to the local player's intents, with scripted input and a manual clock: the
// input gate, the fire latch and cooldown, spell pages and slot keys, retired slots, capture, and
// the wish direction.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "client/camera/intents.hpp"
#include "client/testing/flow_app.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using test_support::FlowApp;
using window::KeyCode;
using window::MouseButton;

// Any delivery but Unavailable serves here; the first selection passes over unavailable spells.
sim::EquippedSpell castable() {
  sim::EquippedSpell s;
  s.delivery = sim::SpellDelivery::Projectile{30.0f, 3.0f};
  return s;
}

// One local player with the selection and intent systems. Countdown and Warmup are not inserted,
// Paused and MatchState keep their defaults, so input starts open.
struct Rig {
  FlowApp app;
  ecs::Entity player;

  // A local player with `slots` castable spells; the content marks `retired` slots of its class.
  explicit Rig(std::size_t slots = 14, std::set<std::size_t> retired = {}, sim::MapId map = sim::MapId::DemoArena) {
    app.w().insert_resource(LookState{});
    app.w().insert_resource(SelectedSpell{});
    app.w().insert_resource(Paused{});
    app.w().insert_resource(sim::MatchState{});
    sim::MapDef def;
    def.id = map;
    app.w().insert_resource(def);
    // Without retired slots no LoadedContent exists, so most cases also show that the systems work
    // without it.
    if (!retired.empty()) {
      data::ClassDef wizard;
      wizard.kind = sim::ClassKind::Wizard;
      // The class has as many spells as the spellbook, because a retired mark applies to the
      // book's slot with the same index.
      wizard.spells.resize(slots);
      for (std::size_t r : retired) wizard.spells[r].availability.kind = data::SpellAvailability::Kind::RetiredClassAlias;
      LoadedContent content;
      content.content.classes.push_back(wizard);
      app.w().insert_resource(std::move(content));
    }
    // The first selection is made before the intents are written, so a retired slot it picks is
    // corrected in the same frame.
    app.app().add_systems(app::Update, app::chain(camera::initialize_spell_selection, camera::write_intents));
    player = app.w().spawn(LocalPlayer{}, sim::MoveIntent{}, sim::CastIntent{}, sim::BiasIntent{}, sim::BiasChannel{},
                           sim::SpellBook{std::vector<sim::EquippedSpell>(slots, castable())}, sim::ClassKind::Wizard);
  }
  std::size_t selected() { return app.w().resource<SelectedSpell>().value; }
  void select(std::size_t s) { app.w().resource_mut<SelectedSpell>()->value = s; }
  const sim::MoveIntent& move() { return *app.w().get<sim::MoveIntent>(player); }
  sim::CastIntent& cast() { return *app.w().get_mut<sim::CastIntent>(player); }
  bool bias() { return app.w().get<sim::BiasIntent>(player)->request; }
  // Keys pressed in one frame (and released before the next).
  void press(std::vector<KeyCode> keys) {
    for (KeyCode k : keys) app.key(k);
    app.frame();
    for (KeyCode k : keys) app.key(k, false);
  }
  // Stands for the casting rule, which clears the flag when it takes the request.
  bool fired() {
    // Reading also clears the flag; otherwise a later call would report the same request again.
    const bool f = cast().fire;
    cast().fire = false;
    return f;
  }
};

TEST(Intents, TheFirstSelectionSkipsUnavailableSpellsOnce) {
  Rig r(4);
  auto book = *r.app.w().get<sim::SpellBook>(r.player);
  // Slots 0 and 1 cannot be cast, so the first selection is slot 2.
  book.spells[0].delivery = sim::SpellDelivery::Unavailable{};
  book.spells[1].delivery = sim::SpellDelivery::Unavailable{};
  r.app.w().insert(r.player, book);
  r.app.frame();
  EXPECT_EQ(r.selected(), 2u);
  EXPECT_NE(r.app.w().get<SpellSelectionInitialized>(r.player), nullptr);
  // Slot 0 is still unavailable, yet the choice stands: the marker on the player stops a second
  // initial selection, and unavailable is not the same as retired.
  r.select(0);
  r.app.frame();
  EXPECT_EQ(r.selected(), 0u);  // only once per spawned player
}

TEST(Intents, HeldFireNeedsAPressMadeWhileInputWasOpen) {
  for (const char* hold : {"paused", "countdown", "warmup"}) {
    Rig r;
    r.app.frame();
    const auto close = [&](bool on) {
      // Pausing is a value in a resource that stays, while a countdown or warmup closes input by
      // existing at all.
      if (std::string_view(hold) == "paused") r.app.w().resource_mut<Paused>()->value = on;
      else if (std::string_view(hold) == "countdown" && on) r.app.w().insert_resource(Countdown{});
      else if (std::string_view(hold) == "countdown") r.app.w().remove_resource<Countdown>();
      else if (on) r.app.w().insert_resource(Warmup{});
      else r.app.w().remove_resource<Warmup>();
    };
    close(true);
    // The button goes down while input is closed and is held across the reopening.
    r.app.mouse(MouseButton::Left);
    r.app.frame();
    EXPECT_FALSE(r.fired()) << hold;
    close(false);
    r.app.frame(3);
    EXPECT_FALSE(r.fired()) << hold << ": the hold began while input was closed";
    // A release followed by a new press, both with input open, is what arms the fire again.
    r.app.mouse(MouseButton::Left, false);
    r.app.frame();
    r.app.mouse(MouseButton::Left);
    r.app.frame();
    EXPECT_TRUE(r.fired()) << hold;
  }
}

TEST(Intents, AHeldButtonAsksAgainWhenTheCooldownIsAlmostOver) {
  Rig r;
  r.app.frame();
  r.app.mouse(MouseButton::Left);
  r.app.frame();
  EXPECT_TRUE(r.fired());
  struct Case {
    std::optional<float> cooldown;
    bool fires;
  };
  // The limit lies at about one frame, 1/60 = 0.01667 s: 0.016 asks already, 0.0168 does not yet.
  // The button stays down throughout, so every request here comes from the hold and not from a new
  // press.
  for (const Case c : {Case{0.02f, false}, Case{0.016f, true}, Case{0.0f, true}, Case{std::nullopt, true},
                       Case{0.0168f, false}}) {
    if (c.cooldown) r.app.w().insert(r.player, sim::CastCooldown{*c.cooldown});
    else r.app.w().remove<sim::CastCooldown>(r.player);
    r.app.frame();
    EXPECT_EQ(r.fired(), c.fires) << c.cooldown.value_or(-1.0f);
  }
  // Let go: nothing more.
  r.app.mouse(MouseButton::Left, false);
  // The last case left a cooldown that blocks fire by itself. Without it, the release is the one
  // reason left for not firing.
  r.app.w().remove<sim::CastCooldown>(r.player);
  r.app.frame();
  EXPECT_FALSE(r.fired());
}

TEST(Intents, PagesAndSlotKeys) {
  struct Case {
    const char* what;
    std::size_t slots;
    std::size_t from;
    std::vector<KeyCode> keys;
    std::size_t want;
  };
  // A page has 12 slots, so 30 spells give pages starting at 0, 12 and 24, and 14 spells give 0
  // and 12. Page up from slot 5 wraps to 24. A slot key counts from the page's start: Equal, the
  // twelfth key, gives 12 + 11 = 23 from slot 13. Digit3 from slot 12 would give 14, outside a
  // book of 14, so nothing changes. An empty book brings the selection back to 0.
  const Case cases[] = {
      {"page down wraps", 14, 13, {KeyCode::PageDown}, 0},
      {"page up wraps", 14, 13, {KeyCode::PageUp}, 0},
      {"page up from the first page", 30, 5, {KeyCode::PageUp}, 24},
      {"page down", 30, 5, {KeyCode::PageDown}, 12},
      {"page down wins over page up", 30, 5, {KeyCode::PageDown, KeyCode::PageUp}, 12},
      {"empty book", 0, 5, {KeyCode::PageDown}, 0},
      {"empty book, page up", 0, 5, {KeyCode::PageUp}, 0},
      {"3 and 5 together: the later key", 14, 0, {KeyCode::Digit3, KeyCode::Digit5}, 4},
      {"5 and 3 together: the same", 14, 0, {KeyCode::Digit5, KeyCode::Digit3}, 4},
      {"a slot key beyond the book", 14, 12, {KeyCode::Digit3}, 12},
      {"equals on the second page", 30, 13, {KeyCode::Equal}, 23},
      {"0 is the tenth slot", 14, 0, {KeyCode::Digit0}, 9},
      {"page then slot key: the new page", 30, 0, {KeyCode::PageDown, KeyCode::Digit2}, 13},
  };
  for (const Case& c : cases) {
    Rig r(c.slots);
    r.app.frame();
    // Set after the first frame, which would otherwise overwrite it with the initial selection.
    r.select(c.from);
    r.press(c.keys);
    EXPECT_EQ(r.selected(), c.want) << c.what;
  }
}

TEST(Intents, RetiredSlotsAreSkippedAndNeverFire) {
  {
    // A retired selection moves to the first kept slot of its page, and nothing fires that frame.
    Rig r(14, {12});
    r.app.frame();
    r.select(12);
    r.app.mouse(MouseButton::Left);
    r.app.frame();
    // The page of slot 12 holds 12 and 13, so 13 is its first kept slot. The press in the same
    // frame must not cast a spell the player did not choose.
    EXPECT_EQ(r.selected(), 13u);
    EXPECT_FALSE(r.fired());
  }
  {
    // A slot key onto a retired slot changes nothing; page down lands on the first kept slot.
    Rig r(30, {0, 1, 14});
    // The first selection looks only at the spellbook; the retired slot moves on in the same frame.
    r.app.frame();
    // The selection begins at 0, which is retired, as is 1, so it moves on to 2.
    EXPECT_EQ(r.selected(), 2u);
    r.press({KeyCode::Digit2});
    EXPECT_EQ(r.selected(), 2u);
    r.press({KeyCode::PageDown});
    EXPECT_EQ(r.selected(), 12u);
    // On the second page Digit3 means 12 + 2 = 14, which is retired.
    r.press({KeyCode::Digit3});
    EXPECT_EQ(r.selected(), 12u);
    r.press({KeyCode::PageDown});
    EXPECT_EQ(r.selected(), 24u);
    // From the last page the wrap leads to slot 0, and the first kept slot of that page is 2
    // again.
    r.press({KeyCode::PageDown});
    EXPECT_EQ(r.selected(), 2u);
  }
  {
    // Every slot retired: page down keeps to the page start.
    Rig r(14, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    r.app.frame(2);
    // With no kept slot to move to, the selection still changes page: from the first page to 12.
    r.press({KeyCode::PageDown});
    EXPECT_EQ(r.selected(), 12u);
  }
}

TEST(Intents, CaptureIsStickyOnTheGhostArenasOnly) {
  struct Case {
    sim::MapId map;
    bool kept;
  };
  // On the first two arenas the request follows the key and drops with it. On the other two it
  // outlives the release, so a tap is enough.
  for (const Case c : {Case{sim::MapId::DemoArena, false}, Case{sim::MapId::DuelArena, false},
                       Case{sim::MapId::VezuviroKeep, true}, Case{sim::MapId::DiderGlacier, true}}) {
    Rig r(14, {}, c.map);
    r.app.key(KeyCode::KeyE);
    r.app.frame();
    EXPECT_TRUE(r.bias());
    r.app.key(KeyCode::KeyE, false);
    r.app.frame();
    EXPECT_EQ(r.bias(), c.kept) << static_cast<int>(c.map);
    // A hold clears it.
    r.app.w().insert_resource(Countdown{});
    r.app.frame();
    EXPECT_FALSE(r.bias());
  }
}

TEST(Intents, HoldsZeroEverythingAndFreezeTheSelection) {
  Rig r;
  r.app.frame();
  // A capture under way with time still remaining, so the idle check below shows that closed input
  // cancels it.
  sim::BiasChannel busy;
  busy.target = sim::BiasTarget{sim::BiasTarget::Earthnode{1}};
  busy.remaining_ns = 5;
  r.app.w().insert(r.player, busy);
  r.app.w().insert_resource(Countdown{});
  // One key for each kind of input. Digit5 would select slot 4 if the selection were not frozen.
  for (KeyCode k : {KeyCode::KeyW, KeyCode::KeyD, KeyCode::Space, KeyCode::ShiftLeft, KeyCode::ControlRight,
                    KeyCode::KeyE, KeyCode::Digit5})
    r.app.key(k);
  r.app.frame();
  EXPECT_EQ(r.move(), sim::MoveIntent{});
  EXPECT_FALSE(r.bias());
  EXPECT_TRUE(r.app.w().get<sim::BiasChannel>(r.player)->is_idle());
  EXPECT_EQ(r.selected(), 0u);
  // The match ending closes input the same way.
  r.app.w().remove_resource<Countdown>();
  // The keys are still down, and movement resumes without a new press, unlike fire.
  r.app.frame();
  EXPECT_NE(r.move().wish_dir, Vec3(0.0f));
  r.app.w().resource_mut<sim::MatchState>()->phase = sim::MatchPhase::Ended{};
  r.app.frame();
  EXPECT_EQ(r.move(), sim::MoveIntent{});
}

TEST(Intents, TheWishDirectionFollowsTheLookAndIsNotNormalised) {
  struct Case {
    std::vector<KeyCode> keys;
    float yaw;
    Vec3 want;
  };
  // The sine and cosine of 45 degrees, for the last case: forward (-h, 0, -h) plus left (-h, 0, h)
  // gives (-2h, 0, 0).
  const float h = std::sqrt(0.5f);
  const Case cases[] = {
      {{KeyCode::KeyW}, 0.0f, {0, 0, -1}},
      {{KeyCode::KeyW, KeyCode::KeyD}, 0.0f, {1, 0, -1}},
      {{KeyCode::KeyW, KeyCode::KeyS}, 0.3f, {0, 0, 0}},
      {{KeyCode::KeyA}, 0.0f, {-1, 0, 0}},
      {{KeyCode::KeyW}, 1.5707964f, {-1, 0, 0}},
      {{KeyCode::KeyW, KeyCode::KeyA}, 0.7853982f, {-2 * h, 0, 0}},
  };
  for (const Case& c : cases) {
    Rig r;
    r.app.w().resource_mut<LookState>()->yaw = c.yaw;
    // The pitch must reach the intent and the aim but not the wish direction, which stays level
    // and keeps its length when looking up.
    r.app.w().resource_mut<LookState>()->pitch = 0.4f;
    for (KeyCode k : c.keys) r.app.key(k);
    r.app.frame();
    const sim::MoveIntent& m = r.move();
    EXPECT_NEAR(glm::distance(m.wish_dir, c.want), 0.0f, 1e-5f) << c.yaw;
    EXPECT_EQ(m.yaw, c.yaw);
    EXPECT_EQ(m.pitch, 0.4f);
    // The aim looks along the view, raised by the pitch.
    const Vec3 aim = r.app.w().get<sim::CastIntent>(r.player)->aim;
    EXPECT_NEAR(aim.y, std::sin(0.4f), 1e-5f);
    EXPECT_NEAR(aim.x, -std::sin(c.yaw) * std::cos(0.4f), 1e-5f);
  }
  Rig two;
  for (KeyCode k : {KeyCode::KeyW, KeyCode::KeyD}) two.app.key(k);
  two.app.frame();
  // Two keys at once give the plain sum of two unit vectors, of length sqrt(2). Whoever reads
  // wish_dir cannot take it for a unit vector.
  EXPECT_NEAR(glm::length(two.move().wish_dir), std::sqrt(2.0f), 1e-6f);
}

TEST(Intents, EveryLocalPlayerIsWrittenAndNoneIsFine) {
  Rig r;
  // The second player has a MoveIntent but no spellbook or other intents, and must be written all
  // the same. The stranger differs by lacking LocalPlayer.
  const ecs::Entity second = r.app.w().spawn(LocalPlayer{}, sim::MoveIntent{});
  const ecs::Entity stranger = r.app.w().spawn(sim::MoveIntent{});
  r.app.key(KeyCode::KeyW);
  r.app.frame();
  EXPECT_NE(r.app.w().get<sim::MoveIntent>(second)->wish_dir, Vec3(0.0f));
  EXPECT_EQ(r.app.w().get<sim::MoveIntent>(stranger)->wish_dir, Vec3(0.0f));
  r.app.w().despawn(r.player);
  r.app.w().despawn(second);
  r.app.frame();  // nothing to write
}

}  // namespace
}  // namespace brindlemar::client
