// Text measured, wrapped, justified and read back through the real systems and fonts.
#include <algorithm>
#include <set>

#include "engine/ui/tests/fixture.hpp"

using namespace ui_test;

namespace {

struct Extent {
  float min_x = 1e30f, max_x = -1e30f;
};

// Horizontal extent of each line's glyph quads, from the text node's corner.
std::vector<Extent> line_extents(const TextLayoutInfo& info) {
  std::vector<Extent> out(info.lines);
  for (const auto& g : info.glyphs) {
    out[g.line].min_x = std::min(out[g.line].min_x, g.position.x - 0.5f * g.size.x);
    out[g.line].max_x = std::max(out[g.line].max_x, g.position.x + 0.5f * g.size.x);
  }
  return out;
}

std::size_t non_space_chars(std::string_view s) {
  std::size_t n = 0;
  for_each_code_point(s, [&](char32_t c, std::uint32_t) { n += is_white_space(c) ? 0 : 1; });
  return n;
}

Entity add_text(UiApp& t, const std::string& name, std::string text, Node node, float size = 20,
                Entity parent = Entity::PLACEHOLDER) {
  const Entity e = t.add(name, std::move(node), parent);
  t.world().insert(e, Text{std::move(text)});
  t.world().insert(e, TextFont{FontFace::Sans, size});
  return e;
}

}  // namespace

TEST(UiText, FontsAreFoundAndCoverTheGlyphsTheMenusUse) {
  FontSystem fonts;
  ASSERT_TRUE(fonts.ok());
  EXPECT_NE(fonts.path(FontFace::Sans).find("DejaVuSans.ttf"), std::string::npos) << fonts.path(FontFace::Sans);
  EXPECT_NE(fonts.path(FontFace::Mono).find("DejaVuSansMono.ttf"), std::string::npos);
  for (char32_t c : {U'A', U'\u2212', U'\u00B7', U'\u2014'}) EXPECT_NE(fonts.lookup(FontFace::Sans, c).index, 0u) << int(c);
  // A code point no face has falls back to the face's missing-glyph box, which still draws.
  EXPECT_EQ(fonts.lookup(FontFace::Sans, U'\uE000').index, 0u);
  // Mono advances are all equal, so columns padded with spaces line up.
  const float w = fonts.advance(fonts.lookup(FontFace::Mono, U'i'), 14);
  for (char32_t c : {U'W', U' ', U'1', U'|'}) EXPECT_FLOAT_EQ(fonts.advance(fonts.lookup(FontFace::Mono, c), 14), w);
}

TEST(UiText, LinesBreakAtWordsThenCharactersAndAtLineFeeds) {
  FontSystem fonts;
  const float size = 20;
  auto words = [&](std::string_view s) {
    return shape_text(fonts, s, FontFace::Mono, size, LineBreak::WordBoundary);
  };
  const float ch = fonts.advance(fonts.lookup(FontFace::Mono, U'a'), size);
  struct Case {
    const char* text;
    float width_in_chars;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"alpha beta gamma", 11, {"alpha beta ", "gamma"}},
      {"alpha beta gamma", 100, {"alpha beta gamma"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"ab abcdefgh", 4, {"ab ", "abcd", "efgh"}},
      {"one\ntwo  three", 100, {"one", "two  three"}},
      {"end\n", 100, {"end", ""}},
      {"   ", 100, {"   "}},
  };
  for (const Case& c : cases) {
    const TextMeasure m = words(c.text);
    const auto lines = break_lines(m, c.width_in_chars * ch);
    std::vector<std::string> got;
    for (const auto& l : lines) {
      std::string s;
      for (std::uint32_t k = l.begin; k < l.end; ++k) s += c.text[m.chars[k].byte_index];
      got.push_back(s);
      // Trailing spaces hang past the width; the rest fits.
      EXPECT_LE(l.width, c.width_in_chars * ch + 0.01f) << c.text;
    }
    EXPECT_EQ(got, c.lines) << c.text;
  }
  const TextMeasure m = words("tiny enormously");
  EXPECT_NEAR(m.min_content_width, 10 * ch, 0.01f);
  EXPECT_NEAR(m.max_content_width, 15 * ch, 0.01f);
  EXPECT_EQ(measure_text(m, 12 * ch), Vec2(10 * ch, 2 * kLineHeight * size));
}

TEST(UiText, NodesMeasureWrapAndReadBackTheirGlyphs) {
  UiApp t;
  Node column = canvas(px(600), kAuto);
  column.flex_direction = FlexDirection::Column;
  column.align_items = AlignItems::Start;
  const Entity root = t.add("root", column);
  const std::string paragraph = "The storm gathers over the arena while the runes glow.";
  Node wrapped;
  wrapped.width = px(160);
  wrapped.padding = UiRect::all(px(4));
  const Entity para = add_text(t, "para", paragraph, wrapped, 16, root);
  const Entity line = add_text(t, "line", "Two\nlines", Node{}, 30, root);
  const Entity exotic = add_text(t, "exotic", "A \u2212 B \u00B7 C \u2014 \uE000", Node{}, 20, root);
  t.frame();

  const auto& info = *t.world().get<TextLayoutInfo>(para);
  const auto& cn = *t.world().get<ComputedNode>(para);
  EXPECT_GT(info.lines, 2u);
  EXPECT_EQ(info.glyphs.size(), non_space_chars(paragraph));
  EXPECT_FLOAT_EQ(info.size.y, static_cast<float>(info.lines) * kLineHeight * 16);
  EXPECT_FLOAT_EQ(cn.size.y, info.size.y + 8);  // the node grows to its wrapped text
  EXPECT_FLOAT_EQ(info.scale_factor, 1.0f / cn.inverse_scale_factor);
  for (const auto& g : info.glyphs) {
    EXPECT_EQ(Vec2(g.atlas_max - g.atlas_min), g.size);
    EXPECT_GE(g.position.x - 0.5f * g.size.x, 4 - 2.0f);  // inside the padding, give or take a bearing
    EXPECT_LE(g.position.x + 0.5f * g.size.x, 160 - 4 + 2.0f);
  }

  // An automatic size is the text's own; explicit line feeds make lines.
  const auto& two = *t.world().get<TextLayoutInfo>(line);
  EXPECT_EQ(two.lines, 2u);
  EXPECT_EQ(t.world().get<ComputedNode>(line)->size, Vec2(two.size.x, 2 * kLineHeight * 30));

  // Glyphs beyond ASCII, and the missing-glyph box, all draw.
  const auto& ex = *t.world().get<TextLayoutInfo>(exotic);
  EXPECT_EQ(ex.glyphs.size(), 7u);
  for (const auto& g : ex.glyphs) EXPECT_GT(g.size.x * g.size.y, 0.0f);
}

// A text node of automatic width wraps within what its padding and border leave of the column:
// one pixel too narrow for the text and its insets wraps, one pixel more keeps one line.
TEST(UiText, AutoWidthTextWrapsInsideItsPaddingAndBorder) {
  FontSystem fonts;
  const float size = 20;
  const float ch = fonts.advance(fonts.lookup(FontFace::Mono, U'a'), size);
  const std::string text = "aaaa bbbb";  // 9 characters on one line, 4 on the longer wrapped one
  struct Case {
    const char* what;
    UiRect padding, border;  // 16 across in every case
    float slack;             // the column is 9 characters plus this wide
    std::uint32_t lines;
  };
  const Case cases[] = {
      {"padding, one short", UiRect::all(px(8)), UiRect{}, 15, 2},
      {"padding, fits", UiRect::all(px(8)), UiRect{}, 17, 1},
      {"border, one short", UiRect{}, UiRect::all(px(8)), 15, 2},
      {"border, fits", UiRect{}, UiRect::all(px(8)), 17, 1},
      {"both, one short", UiRect::all(px(5)), UiRect::all(px(3)), 15, 2},
      {"both, fits", UiRect::all(px(5)), UiRect::all(px(3)), 17, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UiApp t;
    const float column_w = 9 * ch + c.slack;
    Node column = canvas(px(column_w), kAuto);
    column.flex_direction = FlexDirection::Column;
    column.align_items = AlignItems::Start;
    const Entity root = t.add("column", column);
    Node padded;
    padded.padding = c.padding;
    padded.border = c.border;
    const Entity e = t.add("text", padded, root);
    t.world().insert(e, Text{text});
    t.world().insert(e, TextFont{FontFace::Mono, size});
    t.frame();
    const auto& info = *t.world().get<TextLayoutInfo>(e);
    const auto& cn = *t.world().get<ComputedNode>(e);
    EXPECT_EQ(info.lines, c.lines);
    EXPECT_LE(cn.size.x, column_w + 0.01f);
    EXPECT_FLOAT_EQ(cn.size.y, static_cast<float>(c.lines) * kLineHeight * size + 16);
    EXPECT_NEAR(cn.size.x, (c.lines == 1 ? 9 : 4) * ch + 16, 0.01f);
  }
}

TEST(UiText, JustificationPlacesLinesWithinTheContentBox) {
  for (Justify j : {Justify::Left, Justify::Center, Justify::Right}) {
    UiApp t;
    Node box = canvas(px(300), kAuto);
    const Entity e = add_text(t, "t", "short\nthe longer line", box);
    t.world().insert(e, TextLayout{j, LineBreak::WordBoundary});
    t.frame();
    const auto ext = line_extents(*t.world().get<TextLayoutInfo>(e));
    ASSERT_EQ(ext.size(), 2u);
    for (const auto& l : ext) {
      const float left = l.min_x, right = 300 - l.max_x;
      if (j == Justify::Left) {
        EXPECT_LT(left, 3.0f);
      } else if (j == Justify::Right) {
        EXPECT_LT(right, 3.0f);
      } else {
        EXPECT_NEAR(left, right, 3.0f);
      }
    }
  }
}

TEST(UiText, AutoSizedButtonsFitTheirLabelsAndShrinkOnlyToTheLongestWord) {
  UiApp t;
  Node row = canvas(px(120), kAuto);
  const Entity r = t.add("row", row);
  Node button;
  button.padding = UiRect::axes(px(10), px(5));
  const Entity fits = t.add("fits", button, r);
  const Entity label = add_text(t, "label", "Go", Node{}, 20, fits);
  t.frame();
  const float text_w = t.world().get<TextLayoutInfo>(label)->size.x;
  EXPECT_FLOAT_EQ(t.world().get<ComputedNode>(fits)->size.x, text_w + 20);

  // A long label in a narrow row wraps between words instead of breaking them.
  const Entity crowded = t.add("crowded", button, r);
  const Entity long_label = add_text(t, "long", "Return to Menu", Node{}, 20, crowded);
  t.frame();
  const auto& info = *t.world().get<TextLayoutInfo>(long_label);
  EXPECT_GE(info.lines, 2u);
  std::set<std::uint32_t> seen;
  for (const auto& g : info.glyphs) {
    if (!seen.insert(g.line).second) continue;
    EXPECT_TRUE(g.byte_index == 0 || g.byte_index == 7 || g.byte_index == 10) << "line starts at " << g.byte_index;
  }
}

TEST(UiText, ShadowAndColourReachTheDrawList) {
  UiApp t;
  const Entity e = add_text(t, "t", "Hi", canvas(kAuto, kAuto), 20);
  t.world().insert(e, TextColor{Color::srgba(1, 0, 0, 0.5f)});
  t.world().insert(e, TextShadow{Vec2(4, 4), Color::srgba(0, 0, 0, 0.85f)});
  t.frame();
  const auto& items = t.world().resource<render::Draw2dList>().items;
  ASSERT_EQ(items.size(), 4u);
  for (int k = 0; k < 2; ++k) {
    const auto& shadow = items[k];
    const auto& glyph = items[k + 2];
    EXPECT_EQ(shadow.kind, render::Draw2dItem::Kind::Glyph);
    EXPECT_EQ(shadow.min, glyph.min + Vec2(4, 4));
    EXPECT_FLOAT_EQ(shadow.color.a, 0.85f);
    EXPECT_EQ(glyph.color, Vec4(1, 0, 0, 0.5f));
    EXPECT_LT(shadow.order, glyph.order);
  }
}
