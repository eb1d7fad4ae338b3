// Layout, text and transforms work only when something changed, and write only real changes.
#include "engine/ui/tests/fixture.hpp"

using namespace ui_test;

namespace {

struct Counts {
  std::uint64_t roots, shaped, texts, transforms, stacks;
  friend bool operator==(const Counts&, const Counts&) = default;
};
std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << "{roots " << c.roots << ", shaped " << c.shaped << ", texts " << c.texts << ", transforms "
            << c.transforms << ", stacks " << c.stacks << "}";
}

Counts counts(UiApp& t) {
  const auto& s = t.stats();
  return {s.roots_laid_out, s.texts_shaped, s.texts_laid_out, s.transform_trees, s.stack_rebuilds};
}

ecs::Tick changed_tick(UiApp& t, Entity e) { return t.world().component_ticks<ComputedNode>(e)->changed; }

// Two separate trees: a menu column with a label and a box, and a lone panel.
struct TwoTrees : UiApp {
  TwoTrees() {
    Node column = canvas(px(300), kAuto);
    column.flex_direction = FlexDirection::Column;
    const Entity menu = add("menu", column);
    const Entity label = add("label", Node{}, menu);
    world().insert(label, Text{"Start Demo"});
    add("box", sized(100, 40), menu);
    add("panel", canvas(px(50), px(50)));
    frame();
  }
};

}  // namespace

TEST(UiChanges, NothingIsRecomputedWhenNothingChanged) {
  TwoTrees t;
  const Counts settled = counts(t);
  EXPECT_EQ(settled.roots, 2u);
  EXPECT_EQ(settled.shaped, 1u);
  const ecs::Tick box_tick = changed_tick(t, t["box"]);
  for (int i = 0; i < 3; ++i) t.frame();
  EXPECT_EQ(counts(t), settled);
  EXPECT_EQ(changed_tick(t, t["box"]), box_tick);

  // Writing equal values, and changing what only drawing reads, costs nothing either.
  t.world().get_mut<Node>(t["box"]).set_if_neq(sized(100, 40));
  t.world().get_mut<Text>(t["label"]).set_if_neq(Text{"Start Demo"});
  t.world().insert(t["box"], BackgroundColor{Color::srgb(1, 0, 0)});
  t.world().insert(t["label"], TextColor{Color::srgb(0, 1, 0)});
  t.frame();
  t.frame();
  EXPECT_EQ(counts(t), settled);
}

TEST(UiChanges, OnlyTheTreeThatChangedIsLaidOutAgain) {
  struct Step {
    const char* what;
    std::function<void(TwoTrees&)> change;
    Counts delta;
    bool box_moves;
  };
  const Step steps[] = {
      {"a node's size", [](TwoTrees& t) { t.world().get_mut<Node>(t["panel"])->width = px(60); }, {1, 0, 0, 1, 0},
       false},
      {"a text", [](TwoTrees& t) { *t.world().get_mut<Text>(t["label"]) = Text{"Start\nDemo"}; }, {1, 1, 1, 1, 0},
       true},
      {"a transform only", [](TwoTrees& t) { t.world().insert(t["panel"], UiTransform::from_scale(2)); },
       {0, 0, 0, 1, 0}, false},
      {"a stacking order", [](TwoTrees& t) { t.world().insert(t["panel"], ZIndex{-1}); }, {0, 0, 0, 0, 1}, false},
      {"a despawned child", [](TwoTrees& t) { t.world().despawn(t["label"]); }, {1, 0, 0, 1, 1}, true},
      {"the window", [](TwoTrees& t) { t.world().insert_resource(UiWindow{{640, 480}, 2.0f}); },
       {2, 1, 1, 2, 0}, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    TwoTrees t;
    const Counts before = counts(t);
    const ecs::Tick box_tick = changed_tick(t, t["box"]);
    s.change(t);
    t.frame();
    const Counts after = counts(t);
    EXPECT_EQ((Counts{after.roots - before.roots, after.shaped - before.shaped, after.texts - before.texts,
                      after.transforms - before.transforms, after.stacks - before.stacks}),
              s.delta);
    EXPECT_EQ(changed_tick(t, t["box"]) != box_tick, s.box_moves) << "the box's layout is written only on change";
    t.frame();
    EXPECT_EQ(counts(t), after) << "and the frame after is quiet again";
  }
}
