// Picking, interaction states, relative cursor positions and click events, driven by injected input.
#include <vector>

#include "engine/ui/tests/fixture.hpp"

using namespace ui_test;

namespace {

Interaction state(UiApp& t, const std::string& name) { return *t.world().get<Interaction>(t[name]); }

Node at(float x, float y, float w, float h) {
  Node n = sized(w, h);
  n.position_type = PositionType::Absolute;
  n.left = px(x);
  n.top = px(y);
  return n;
}

// A 640x480 canvas shown at half size in a 320x240 window, with a clipping panel holding buttons.
//   panel: canvas (100, 100) 200x100, clips; "inside" fully in it, "edge" half out to the right;
//   "top" and "under" overlap at canvas (400, 300).
struct ScaledMenu : UiApp {
  ScaledMenu() : UiApp({320, 240}) {
    const Entity c = add("canvas", canvas(px(640), px(480)), Entity::PLACEHOLDER, Pickable::ignore());
    world().insert(c, UiTransform{Val2{px(-160), px(-120)}, Vec2(0.5f), Rot2{}});
    Node panel = at(100, 100, 200, 100);
    panel.overflow = Overflow::clip();
    const Entity p = add("panel", panel, c);
    add("inside", at(20, 20, 60, 40), p, Button{});
    add("edge", at(150, 20, 100, 40), p, Button{});
    add("under", at(400, 300, 100, 100), c, Button{});
    add("top", at(450, 350, 100, 100), c, Button{});
    frame();
  }
  // Window position of a canvas point.
  static Vec2 window(float x, float y) { return Vec2(x, y) * 0.5f; }
  void move(Vec2 p) {
    inject_cursor(world(), p);
    frame();
  }
  void button(bool down, PointerButton b = PointerButton::Primary) {
    inject_button(world(), b, down);
    frame();
  }
};

}  // namespace

TEST(UiInteraction, PickingFollowsTransformsClipsAndStackingOrder) {
  ScaledMenu t;
  struct Case {
    const char* where;
    Vec2 canvas_point;
    std::vector<std::string> hovered;
  };
  const Case cases[] = {
      {"inside a button in the panel", {150, 150}, {"inside"}},
      {"the part of a button inside the clip", {270, 150}, {"edge"}},
      {"the part of a button the clip cuts off", {320, 150}, {}},
      {"where only the lower button is", {420, 320}, {"under"}},
      {"where the upper button covers the lower", {470, 370}, {"top"}},
      {"outside everything", {620, 20}, {}},
  };
  for (const Case& c : cases) {
    t.move(ScaledMenu::window(c.canvas_point.x, c.canvas_point.y));
    for (const char* name : {"inside", "edge", "under", "top"}) {
      const bool want = std::find(c.hovered.begin(), c.hovered.end(), name) != c.hovered.end();
      EXPECT_EQ(state(t, name), want ? Interaction::Hovered : Interaction::None) << c.where << ": " << name;
    }
  }
  // Lifting the lower button over the upper one by a global order swaps them.
  t.world().insert(t["under"], GlobalZIndex{10});
  t.move(ScaledMenu::window(470, 370));
  t.frame();
  EXPECT_EQ(state(t, "under"), Interaction::Hovered);
  EXPECT_EQ(state(t, "top"), Interaction::None);
  // A node that ignores picking lets the pointer through; a pass-through node is hovered as well.
  t.world().insert(t["under"], Pickable::ignore());
  t.frame();
  EXPECT_EQ(state(t, "under"), Interaction::None);
  EXPECT_EQ(state(t, "top"), Interaction::Hovered);
  t.world().insert(t["under"], Pickable::pass_through());
  t.frame();
  EXPECT_EQ(state(t, "under"), Interaction::Hovered);
  EXPECT_EQ(state(t, "top"), Interaction::Hovered);
  // Hidden nodes are not picked.
  t.world().insert(t["under"], scene::Visibility::Hidden);
  t.world().insert(t["top"], scene::Visibility::Hidden);
  t.frame();
  t.frame();
  EXPECT_EQ(state(t, "top"), Interaction::None);
}

TEST(UiInteraction, PressedHoldsWhileTheButtonIsDownWhereverThePointerGoes) {
  ScaledMenu t;
  t.move(ScaledMenu::window(150, 150));
  t.button(true);
  EXPECT_EQ(state(t, "inside"), Interaction::Pressed);
  t.move(ScaledMenu::window(620, 20));
  EXPECT_EQ(state(t, "inside"), Interaction::Pressed);
  t.move(ScaledMenu::window(470, 370));
  EXPECT_EQ(state(t, "top"), Interaction::Hovered) << "other buttons still hover";
  t.button(false);
  EXPECT_EQ(state(t, "inside"), Interaction::None);
  // A press and a release inside one frame still shows Pressed for a frame.
  t.move(ScaledMenu::window(150, 150));
  inject_button(t.world(), PointerButton::Primary, true);
  inject_button(t.world(), PointerButton::Primary, false);
  t.frame();
  EXPECT_EQ(state(t, "inside"), Interaction::Pressed);
  t.frame();
  EXPECT_EQ(state(t, "inside"), Interaction::Hovered);
}

TEST(UiInteraction, ClicksCarryTheirButtonAndBubbleToAncestors) {
  ScaledMenu t;
  struct Seen {
    std::vector<std::pair<PointerButton, Entity>> on_button, on_panel;
  };
  t.world().insert_resource(Seen{});
  ecs::observe(t.world(), t["inside"], [](ecs::Trigger<PointerClick> c, ResMut<Seen> s) {
    s->on_button.emplace_back(c->button, c->target);
  });
  ecs::observe(t.world(), t["panel"], [](ecs::Trigger<PointerClick> c, ResMut<Seen> s) {
    s->on_panel.emplace_back(c->button, c.entity());
  });
  const Entity label = t.add("label", sized(20, 10), t["inside"]);
  t.frame();
  // Right click on the button's label: the button and the panel hear of it.
  t.move(ScaledMenu::window(130, 125));
  t.button(true, PointerButton::Secondary);
  EXPECT_EQ(state(t, "inside"), Interaction::Hovered) << "only the primary button presses";
  t.button(false, PointerButton::Secondary);
  const auto& seen = t.world().resource<Seen>();
  ASSERT_EQ(seen.on_button.size(), 1u);
  EXPECT_EQ(seen.on_button[0].first, PointerButton::Secondary);
  EXPECT_EQ(seen.on_button[0].second, label);
  ASSERT_EQ(seen.on_panel.size(), 1u);
  EXPECT_EQ(seen.on_panel[0].second, t["panel"]);
  // Pressed on one button and released on another is no click on either.
  t.button(true);
  t.move(ScaledMenu::window(270, 150));
  t.button(false);
  EXPECT_EQ(t.world().resource<Seen>().on_button.size(), 1u);
  // A primary click counts too.
  t.move(ScaledMenu::window(150, 150));
  t.button(true);
  t.button(false);
  ASSERT_EQ(t.world().resource<Seen>().on_button.size(), 2u);
  EXPECT_EQ(t.world().resource<Seen>().on_button[1].first, PointerButton::Primary);
}

TEST(UiInteraction, RelativeCursorPositionIsInTheNodesOwnFrame) {
  ScaledMenu t;
  t.world().insert(t["under"], RelativeCursorPosition{});
  t.frame();
  struct Case {
    Vec2 canvas_point;
    Vec2 want;
    bool over;
  };
  for (const Case& c : {Case{{400, 300}, {0, 0}, true}, Case{{450, 325}, {0.5f, 0.25f}, true},
                        Case{{300, 300}, {-1, 0}, false}}) {
    t.move(ScaledMenu::window(c.canvas_point.x, c.canvas_point.y));
    const auto& rel = *t.world().get<RelativeCursorPosition>(t["under"]);
    ASSERT_TRUE(rel.normalized.has_value());
    EXPECT_NEAR(rel.normalized->x, c.want.x, 1e-4f);
    EXPECT_NEAR(rel.normalized->y, c.want.y, 1e-4f);
    EXPECT_EQ(rel.cursor_over, c.over);
  }
  inject_cursor_left(t.world());
  t.frame();
  EXPECT_FALSE(t.world().get<RelativeCursorPosition>(t["under"])->normalized.has_value());
}

TEST(UiInteraction, ProgrammaticPressActsLikeAClickForOneFrame) {
  ScaledMenu t;
  struct Presses {
    int seen = 0;
  };
  t.world().insert_resource(Presses{});
  t.app.add_systems(app::Update, [](Query<const Interaction&, Changed<Interaction>> q, ResMut<Presses> p) {
    for (Interaction i : q) p->seen += i == Interaction::Pressed;
  });
  t.move(ScaledMenu::window(470, 370));
  ASSERT_EQ(state(t, "top"), Interaction::Hovered);
  ASSERT_TRUE(press_button(t.world(), t["inside"]));
  EXPECT_EQ(state(t, "top"), Interaction::None);
  t.frame();
  EXPECT_EQ(t.world().resource<Presses>().seen, 1);
  EXPECT_FALSE(press_button(t.world(), t["panel"]));
}

TEST(UiInteraction, TheWheelScrollsTheNearestScrollingNode) {
  UiApp t;
  Node list = canvas(px(100), px(60));
  list.flex_direction = FlexDirection::Column;
  list.overflow = Overflow::scroll_y();
  const Entity l = t.add("list", list, Entity::PLACEHOLDER, ScrollPosition{});
  for (int k = 0; k < 5; ++k) {
    Node row = sized(100, 30);
    row.flex_shrink = 0;
    t.add("row" + std::to_string(k), row, l, Button{});
  }
  t.frame();
  inject_cursor(t.world(), Vec2(50, 10));
  inject_wheel(t.world(), Vec2(0, 1));
  t.frame();
  EXPECT_EQ(t.world().get<ScrollPosition>(l)->offset, Vec2(0, 0)) << "stops at the start of the content";
  inject_wheel(t.world(), Vec2(0, -1));
  t.frame();
  EXPECT_EQ(t.world().get<ScrollPosition>(l)->offset, Vec2(0, 20));
  inject_wheel(t.world(), Vec2(0, -10));
  t.frame();
  EXPECT_EQ(t.world().get<ScrollPosition>(l)->offset, Vec2(0, 90)) << "stops at the end of the content";
  t.frame();
  EXPECT_EQ(state(t, "row3"), Interaction::Hovered) << "the rows moved under the pointer";
}
