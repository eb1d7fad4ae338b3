// Trees laid out by the real systems, checked as rectangles in window pixels.
#include <functional>
#include <vector>

#include "engine/ui/tests/fixture.hpp"

using namespace ui_test;

namespace {

struct Case {
  const char* name;
  UVec2 window;
  std::function<void(UiApp&)> build;
  std::vector<std::pair<std::string, Rect>> want;
};

Node with(Node n, const std::function<void(Node&)>& edit) {
  edit(n);
  return n;
}

// Five items of 80 by 20, named i0 to i4, in a wrapping box `width` wide and 200 high, 15 apart along
// a line and 10 between lines, spread by `justify` and `lines`.
std::function<void(UiApp&)> five_spaced(float width, JustifyContent justify, AlignContent lines) {
  return [=](UiApp& t) {
    const Entity root = t.add("root", with(canvas(px(width), px(200)), [&](Node& n) {
                                n.flex_wrap = FlexWrap::Wrap;
                                n.column_gap = px(15);
                                n.row_gap = px(10);
                                n.justify_content = justify;
                                n.align_content = lines;
                              }));
    for (int i = 0; i < 5; ++i) t.add("i" + std::to_string(i), sized(80, 20), root);
  };
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"row: padding, gap, stretch of an auto height",
       {800, 600},
       [](UiApp& t) {
         const Entity root = t.add("root", with(canvas(px(400), px(100)), [](Node& n) {
                                     n.padding = UiRect::all(px(10));
                                     n.column_gap = px(5);
                                   }));
         t.add("a", sized(50, 20), root);
         t.add("b", with(Node{}, [](Node& n) { n.width = px(60); }), root);
       },
       {{"a", {10, 10, 50, 20}}, {"b", {65, 10, 60, 80}}}},

      {"column centred on both axes",
       {800, 600},
       [](UiApp& t) {
         const Entity root = t.add("root", with(canvas(px(400), px(300)), [](Node& n) {
                                     n.flex_direction = FlexDirection::Column;
                                     n.align_items = AlignItems::Center;
                                     n.justify_content = JustifyContent::Center;
                                     n.row_gap = px(10);
                                   }));
         t.add("a", sized(100, 50), root);
         t.add("b", sized(60, 30), root);
       },
       {{"a", {150, 105, 100, 50}}, {"b", {170, 165, 60, 30}}}},

      {"justify space-between, end; align end and centre",
       {800, 600},
       [](UiApp& t) {
         const Entity between = t.add("between", with(canvas(px(300), px(100)), [](Node& n) {
                                        n.justify_content = JustifyContent::SpaceBetween;
                                        n.align_items = AlignItems::End;
                                      }));
         t.add("b1", sized(50, 20), between);
         t.add("b2", sized(50, 20), between);
         t.add("b3", sized(50, 20), between);
         const Entity end = t.add("end", with(canvas(px(300), px(100)), [](Node& n) {
                                    n.top = px(200);
                                    n.justify_content = JustifyContent::End;
                                    n.align_items = AlignItems::Center;
                                  }));
         t.add("e1", sized(50, 20), end);
         t.add("e2", sized(50, 20), end);
       },
       {{"b1", {0, 80, 50, 20}},
        {"b2", {125, 80, 50, 20}},
        {"b3", {250, 80, 50, 20}},
        {"e1", {200, 240, 50, 20}},
        {"e2", {250, 240, 50, 20}}}},

      {"wrap with row and column gaps; the container grows to its lines",
       {800, 600},
       [](UiApp& t) {
         const Entity root = t.add("root", with(canvas(px(230), kAuto), [](Node& n) {
                                     n.flex_wrap = FlexWrap::Wrap;
                                     n.column_gap = px(10);
                                     n.row_gap = px(5);
                                   }));
         for (int i = 0; i < 5; ++i) t.add("i" + std::to_string(i), sized(70, 20), root);
       },
       {{"root", {0, 0, 230, 45}},
        {"i0", {0, 0, 70, 20}},
        {"i2", {160, 0, 70, 20}},
        {"i3", {0, 25, 70, 20}},
        {"i4", {80, 25, 70, 20}}}},

      {"space-evenly: as much room before, between and after the items of each line, and the lines alike",
       {800, 600},
       // Line 1: 80 + 15 + 80 + 15 + 80 = 270 of 310, four shares of 10; line 2: 175, three of 45.
       // Across: 200 - 20 - 10 - 20 = 150, three shares of 50.
       five_spaced(310, JustifyContent::SpaceEvenly, AlignContent::SpaceEvenly),
       {{"i0", {10, 50, 80, 20}},
        {"i1", {115, 50, 80, 20}},
        {"i2", {220, 50, 80, 20}},
        {"i3", {45, 130, 80, 20}},
        {"i4", {185, 130, 80, 20}}}},

      {"space-around: a share on each side of every item, half a share at the ends, and the lines alike",
       {800, 600},
       // Line 1: 270 of 330 leaves 60, shares of 20; line 2: 175 leaves 155, shares of 77.5.
       // Across: 150 left, shares of 75.
       five_spaced(330, JustifyContent::SpaceAround, AlignContent::SpaceAround),
       {{"i0", {10, 37.5f, 80, 20}},
        {"i1", {125, 37.5f, 80, 20}},
        {"i2", {240, 37.5f, 80, 20}},
        {"i3", {38.75f, 142.5f, 80, 20}},
        {"i4", {211.25f, 142.5f, 80, 20}}}},

      {"grow 1 and 1.3 from a basis of 0; shrink 0 keeps its size",
       {800, 600},
       [](UiApp& t) {
         const Entity grow = t.add("grow", canvas(px(460), px(40)));
         t.add("g1", with(Node{}, [](Node& n) {
                 n.flex_basis = px(0);
                 n.flex_grow = 1.0f;
               }),
               grow);
         t.add("g2", with(Node{}, [](Node& n) {
                 n.flex_basis = px(0);
                 n.flex_grow = 1.3f;
               }),
               grow);
         const Entity shrink = t.add("shrink", with(canvas(px(100), px(40)), [](Node& n) { n.top = px(100); }));
         t.add("fixed", with(sized(80, 10), [](Node& n) { n.flex_shrink = 0.0f; }), shrink);
         t.add("soft", sized(80, 10), shrink);
       },
       {{"g1", {0, 0, 200, 40}}, {"g2", {200, 0, 260, 40}}, {"fixed", {0, 100, 80, 10}}, {"soft", {80, 100, 20, 10}}}},

      {"percent widths against the parent, capped by a percent max width",
       {800, 600},
       [](UiApp& t) {
         const Entity root = t.add("root", with(canvas(px(300), kAuto), [](Node& n) {
                                     n.flex_direction = FlexDirection::Column;
                                     n.align_items = AlignItems::Start;
                                   }));
         t.add("half", with(sized(0, 10), [](Node& n) {
                 n.width = percent(100);
                 n.max_width = percent(50);
               }),
               root);
         t.add("wide", with(sized(500, 10), [](Node& n) { n.max_width = percent(100); }), root);
         t.add("window_half", canvas(percent(50), percent(25)));
       },
       {{"half", {0, 0, 150, 10}}, {"wide", {0, 10, 300, 10}}, {"window_half", {0, 0, 400, 150}}}},

      {"absolute footer at the bottom, centring its child",
       {800, 600},
       [](UiApp& t) {
         const Entity root = t.add("root", canvas(percent(100), percent(100)));
         const Entity footer = t.add("footer", with(Node{}, [](Node& n) {
                                       n.position_type = PositionType::Absolute;
                                       n.bottom = px(18);
                                       n.width = percent(100);
                                       n.justify_content = JustifyContent::Center;
                                     }),
                                     root);
         t.add("hint", sized(200, 20), footer);
         // Right and bottom insets, and both insets of an axis sizing the node.
         t.add("corner", with(sized(30, 30), [](Node& n) {
                 n.position_type = PositionType::Absolute;
                 n.right = px(10);
                 n.bottom = px(10);
               }),
               root);
         t.add("band", with(Node{}, [](Node& n) {
                 n.position_type = PositionType::Absolute;
                 n.left = px(100);
                 n.right = px(100);
                 n.top = percent(10);
                 n.height = px(5);
               }),
               root);
       },
       {{"footer", {0, 562, 800, 20}},
        {"hint", {300, 562, 200, 20}},
        {"corner", {760, 560, 30, 30}},
        {"band", {100, 60, 600, 5}}}},

      {"display none takes no space; hidden keeps its space",
       {800, 600},
       [](UiApp& t) {
         Node column = canvas(px(100), kAuto);
         column.flex_direction = FlexDirection::Column;
         const Entity none = t.add("none", column);
         t.add("n1", sized(100, 20), none);
         t.add("n2", with(sized(100, 30), [](Node& n) { n.display = Display::None; }), none);
         t.add("n3", sized(100, 40), none);
         column.left = px(200);
         const Entity hidden = t.add("hidden", column);
         t.add("h1", sized(100, 20), hidden);
         t.add("h2", sized(100, 30), hidden, scene::Visibility::Hidden);
         t.add("h3", sized(100, 40), hidden);
       },
       {{"none", {0, 0, 100, 60}},
        {"n2", {0, 0, 0, 0}},
        {"n3", {0, 20, 100, 40}},
        {"hidden", {200, 0, 100, 90}},
        {"h3", {200, 50, 100, 40}}}},

      {"sizes include padding and border: 150 + 12 + 118 is 280",
       {800, 600},
       [](UiApp& t) {
         Node row = canvas(kAuto, kAuto);
         row.column_gap = px(12);
         const Entity r = t.add("row", row);
         Node button;
         button.width = px(150);
         button.padding = UiRect::axes(px(28), px(14));
         button.border = UiRect::all(px(2));
         t.add("controls", button, r);
         button.width = px(118);
         button.height = px(44);
         button.padding = UiRect::all(px(0));
         t.add("quit", button, r);
       },
       {{"row", {0, 0, 280, 44}}, {"controls", {0, 0, 150, 44}}, {"quit", {162, 0, 118, 44}}}},

      {"a size below its padding and border grows to them, in a row and placed on its own",
       {800, 600},
       [](UiApp& t) {
         const auto insets = [](Node& n) {
           n.padding = UiRect::all(px(8));
           n.border = UiRect::all(px(2));
         };
         const Entity r = t.add("row", with(canvas(px(400), kAuto), [](Node& n) { n.align_items = AlignItems::Start; }));
         t.add("thin", with(sized(10, 4), insets), r);
         t.add("wide", with(sized(30, 30), insets), r);
         t.add("alone", with(canvas(px(10), px(4)), [&](Node& n) {
                 insets(n);
                 n.top = px(100);
               }));
       },
       {{"thin", {0, 0, 20, 20}}, {"wide", {20, 0, 30, 30}}, {"alone", {0, 100, 20, 20}}}},

      {"grid of two equal fractional columns",
       {800, 600},
       [](UiApp& t) {
         Node grid = canvas(px(300), kAuto);
         grid.display = Display::Grid;
         grid.grid_template_columns = {GridTrack::fr(1), GridTrack::fr(1)};
         grid.column_gap = px(12);
         grid.row_gap = px(3);
         const Entity g = t.add("grid", grid);
         t.add("c0", with(Node{}, [](Node& n) { n.height = px(20); }), g);
         t.add("c1", with(Node{}, [](Node& n) { n.height = px(10); }), g);
         t.add("c2", with(Node{}, [](Node& n) { n.height = px(20); }), g);
       },
       {{"grid", {0, 0, 300, 43}}, {"c0", {0, 0, 144, 20}}, {"c1", {156, 0, 144, 10}}, {"c2", {0, 23, 144, 20}}}},

      {"margins push siblings; min and max sizes clamp",
       {800, 600},
       [](UiApp& t) {
         const Entity r = t.add("row", canvas(px(400), px(50)));
         t.add("m", with(sized(50, 10), [](Node& n) { n.margin = UiRect{px(5), px(7), px(3), px(0)}; }), r);
         t.add("min", with(sized(10, 10), [](Node& n) { n.min_width = px(40); }), r);
         t.add("max", with(sized(100, 10), [](Node& n) { n.max_width = px(30); }), r);
       },
       {{"m", {5, 3, 50, 10}}, {"min", {62, 0, 40, 10}}, {"max", {102, 0, 30, 10}}}},

      {"a centred canvas scaled by one half keeps its children in proportion",
       {320, 240},
       [](UiApp& t) {
         const Entity c = t.add("canvas", canvas(px(640), px(480)));
         t.world().insert(c, UiTransform{Val2{px(-160), px(-120)}, Vec2(0.5f), Rot2{}});
         t.add("child", with(sized(200, 100), [](Node& n) {
                 n.position_type = PositionType::Absolute;
                 n.left = px(100);
                 n.top = px(50);
               }),
               c);
         t.add("moved", with(sized(40, 20), [](Node& n) {
                 n.position_type = PositionType::Absolute;
                 n.left = px(0);
                 n.top = px(0);
               }),
               c, UiTransform::from_translation(percent(-50), px(10)));
       },
       {{"canvas", {0, 0, 320, 240}}, {"child", {50, 25, 100, 50}}, {"moved", {-10, 5, 20, 10}}}},

      {"an aspect ratio that the maximum height limits keeps its ratio",
       {1000, 400},
       [](UiApp& t) {
         Node root = canvas(percent(100), percent(100));
         root.flex_direction = FlexDirection::Column;
         root.align_items = AlignItems::Center;
         root.justify_content = JustifyContent::Center;
         const Entity r = t.add("root", root);
         t.add("film", with(Node{}, [](Node& n) {
                 n.width = percent(100);
                 n.max_height = percent(100);
                 n.aspect_ratio = 16.0f / 9.0f;
               }),
               r);
       },
       {{"film", {1000.0f / 2 - 400 * 16.0f / 9.0f / 2, 0, 400 * 16.0f / 9.0f, 400}}}},

      {"overflowing content: the automatic minimum keeps a child from shrinking; min width 0 lets it",
       {800, 600},
       [](UiApp& t) {
         const Entity r = t.add("row", canvas(px(100), px(20)));
         const Entity keep = t.add("keep", Node{}, r);
         t.add("keep_inner", sized(80, 10), keep);
         const Entity give = t.add("give", with(Node{}, [](Node& n) { n.min_width = px(0); }), r);
         t.add("give_inner", sized(80, 10), give);
       },
       {{"keep", {0, 0, 80, 20}}, {"give", {80, 0, 20, 20}}}},
  };
  return all;
}

}  // namespace

TEST(UiLayout, TreesLandOnTheirRectangles) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    UiApp t(c.window);
    c.build(t);
    t.frame();
    for (const auto& [name, want] : c.want) expect_rect(t.rect(t[name]), want, name);
  }
}

TEST(UiLayout, AWrapBreaksWhereTheNextItemWithItsGapNoLongerFits) {
  // Three items 70 along the main axis and 20 across, 10 apart along it and 5 across; a container
  // of a given main length (its padding and border included) and an automatic cross size. The three
  // take 70 + 10 + 70 + 10 + 70 = 230 of the inner length.
  struct Wrap {
    const char* name;
    FlexDirection direction;
    float length;
    float padding, border;  // on every side
    Rect third;             // in the main, cross order: x and width along the main axis
    float cross;            // the container's
  };
  const Wrap cases[] = {
      {"row of 230 fits", FlexDirection::Row, 230, 0, 0, {160, 0, 70, 20}, 20},
      {"row of 225: the gap pushes the third over", FlexDirection::Row, 225, 0, 0, {0, 25, 70, 20}, 45},
      {"row of 229.5 is still short", FlexDirection::Row, 229.5f, 0, 0, {0, 25, 70, 20}, 45},
      {"row of 250 with padding 10 fits", FlexDirection::Row, 250, 10, 0, {170, 10, 70, 20}, 40},
      {"row of 249 with padding 10 wraps", FlexDirection::Row, 249, 10, 0, {10, 35, 70, 20}, 65},
      {"row of 250 with padding 7 and border 3 fits", FlexDirection::Row, 250, 7, 3, {170, 10, 70, 20}, 40},
      {"row of 249 with padding 7 and border 3 wraps", FlexDirection::Row, 249, 7, 3, {10, 35, 70, 20}, 65},
      {"column of 230 fits", FlexDirection::Column, 230, 0, 0, {160, 0, 70, 20}, 20},
      {"column of 225: the gap pushes the third over", FlexDirection::Column, 225, 0, 0, {0, 25, 70, 20}, 45},
      {"column of 250 with padding 7 and border 3 fits", FlexDirection::Column, 250, 7, 3, {170, 10, 70, 20}, 40},
      {"column of 249 with padding 7 and border 3 wraps", FlexDirection::Column, 249, 7, 3, {10, 35, 70, 20}, 65},
  };
  for (const Wrap& c : cases) {
    SCOPED_TRACE(c.name);
    const bool row = c.direction == FlexDirection::Row;
    const auto oriented = [row](Rect r) { return row ? r : Rect{r.y, r.x, r.h, r.w}; };
    UiApp t;
    Node box = row ? canvas(px(c.length), kAuto) : canvas(kAuto, px(c.length));
    box.flex_direction = c.direction;
    box.flex_wrap = FlexWrap::Wrap;
    (row ? box.column_gap : box.row_gap) = px(10);
    (row ? box.row_gap : box.column_gap) = px(5);
    box.padding = UiRect::all(px(c.padding));
    box.border = UiRect::all(px(c.border));
    const Entity root = t.add("root", box);
    const Rect item = oriented({0, 0, 70, 20});
    for (int i = 0; i < 3; ++i) t.add("i" + std::to_string(i), sized(item.w, item.h), root);
    t.frame();
    const float inset = c.padding + c.border;
    expect_rect(t.rect(t["i0"]), oriented({inset, inset, 70, 20}), "first");
    expect_rect(t.rect(t["i2"]), oriented(c.third), "third");
    expect_rect(t.rect(root), oriented({0, 0, c.length, c.cross}), "container");
  }
}

TEST(UiLayout, ScaleFactorAndUiScaleGivePhysicalSizes) {
  struct Scale {
    float window_factor, ui_scale, want_width;
  };
  for (const Scale s : {Scale{1, 1, 100}, Scale{2, 1, 200}, Scale{2, 0.5f, 100}, Scale{1, 0, 1}}) {
    UiApp t({1600, 1200}, s.window_factor);
    t.world().insert_resource(UiScale{s.ui_scale});
    const Entity n = t.add("n", canvas(px(100), px(10)));
    t.frame();
    const auto& cn = *t.world().get<ComputedNode>(n);
    EXPECT_FLOAT_EQ(cn.size.x, s.want_width) << s.window_factor << " x " << s.ui_scale;
    EXPECT_FLOAT_EQ(cn.inverse_scale_factor, 100.0f / s.want_width);
    EXPECT_FLOAT_EQ(t.world().resource<UiTargetInfo>().combined_scale(), s.want_width / 100.0f);
  }
}

TEST(UiLayout, ImageNodesTakeTheirImagesSizeAndRatio) {
  UiApp t;
  auto& images = t.world().resource<asset::Assets<render::Image>>();
  const auto image = images.add(render::Image::solid(64, 32, 255, 255, 255, 255));
  const Entity natural = t.add("natural", canvas(kAuto, kAuto), Entity::PLACEHOLDER, ImageNode{image});
  const Entity wide = t.add("wide", canvas(px(200), kAuto), Entity::PLACEHOLDER, ImageNode{image});
  t.frame();  // the image's size is read before layout, so one frame is enough
  EXPECT_EQ(t.world().get<ComputedNode>(natural)->size, Vec2(64, 32));
  EXPECT_EQ(t.world().get<ComputedNode>(wide)->size, Vec2(200, 100));
  // A new image of another size lays the node out again.
  t.world().get_mut<ImageNode>(natural)->image = images.add(render::Image::solid(10, 40, 0, 0, 0, 255));
  t.frame();
  EXPECT_EQ(t.world().get<ComputedNode>(natural)->size, Vec2(10, 40));
}

TEST(UiLayout, ReadbackGivesInsetsAndContentSize) {
  UiApp t;
  Node box = canvas(px(200), kAuto);
  box.padding = UiRect{px(1), px(2), px(3), px(4)};
  box.border = UiRect::all(px(5));
  const Entity b = t.add("box", box);
  t.add("a", sized(50, 30), b);
  t.add("b", sized(70, 10), b);
  t.frame();
  const ComputedNode& cn = *t.world().get<ComputedNode>(b);
  EXPECT_EQ(cn.padding.min_inset, Vec2(1, 3));
  EXPECT_EQ(cn.padding.max_inset, Vec2(2, 4));
  EXPECT_EQ(cn.border.min_inset, Vec2(5, 5));
  EXPECT_EQ(cn.size, Vec2(200, 30 + 3 + 4 + 10));
  EXPECT_EQ(cn.content_size, Vec2(120, 30));
  EXPECT_EQ(t.world().get<ComputedNode>(t["b"])->location, Vec2(5 + 1 + 50, 5 + 3));
}

TEST(UiLayout, OverflowClipsNestedChildrenAndScrollMovesThem) {
  UiApp t;
  Node outer = canvas(px(100), px(100));
  outer.left = px(10);
  outer.border = UiRect::all(px(2));
  outer.overflow = Overflow::clip();
  const Entity o = t.add("outer", outer);
  Node inner;
  inner.width = px(200);
  inner.height = px(50);
  inner.overflow = Overflow::clip_y();
  inner.flex_direction = FlexDirection::Column;
  const Entity i = t.add("inner", inner, o);
  const Entity leaf = t.add("leaf", sized(300, 80), i);
  t.frame();
  EXPECT_FALSE(t.world().get<CalculatedClip>(o)->clip.has_value());
  EXPECT_EQ(*t.world().get<CalculatedClip>(i)->clip, Vec4(12, 2, 108, 98));
  // The inner node clips only vertically, within the outer clip.
  EXPECT_EQ(*t.world().get<CalculatedClip>(leaf)->clip, Vec4(12, 2, 108, 52));

  Node scroller = canvas(px(100), px(50));
  scroller.top = px(300);
  scroller.flex_direction = FlexDirection::Column;
  scroller.overflow = Overflow::scroll_y();
  const Entity s = t.add("scroller", scroller, Entity::PLACEHOLDER, ScrollPosition{Vec2(0, 30)});
  for (int k = 0; k < 4; ++k)
    t.add("row" + std::to_string(k), with(sized(100, 25), [](Node& n) { n.flex_shrink = 0.0f; }), s);
  t.frame();
  expect_rect(t.rect(t["row1"]), {0, 300 - 30 + 25, 100, 25}, "scrolled row");
  // Past the end the offset stops at the content's end.
  t.world().get_mut<ScrollPosition>(s)->offset.y = 1000;
  t.frame();
  expect_rect(t.rect(t["row3"]), {0, 300 + 25, 100, 25}, "last row at the bottom");
  // Before the start the offset stops at the start.
  t.world().get_mut<ScrollPosition>(s)->offset.y = -40;
  t.frame();
  expect_rect(t.rect(t["row0"]), {0, 300, 100, 25}, "first row at the top");

  // Padding is not room to scroll in: the last row ends at the padding's inner edge.
  Node padded = scroller;
  padded.left = px(200);
  padded.padding = UiRect::all(px(5));
  const Entity p = t.add("padded", padded, Entity::PLACEHOLDER, ScrollPosition{Vec2(0, 1000)});
  for (int k = 0; k < 4; ++k)
    t.add("prow" + std::to_string(k), with(sized(90, 25), [](Node& n) { n.flex_shrink = 0.0f; }), p);
  t.frame();
  expect_rect(t.rect(t["prow3"]), {205, 300 + 50 - 5 - 25, 90, 25}, "last padded row above the bottom padding");
}
