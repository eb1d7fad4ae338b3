#pragma once
// Text nodes. A node with Text is a leaf whose size comes from its text: it wraps to the width the
// layout gives it (at word boundaries, breaking a word that fits no line by characters), keeps
// explicit line feeds, and measures itself when its size is automatic.
//
//   cmd.spawn(Text{"PAUSED"}, TextFont{.font_size = 52}, TextColor{light});
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/asset/handle.hpp"
#include "engine/base/math.hpp"
#include "engine/render_records/color.hpp"
#include "engine/render_records/image.hpp"
#include "engine/ui/font.hpp"

namespace engine::ui {

using render::Color;

struct Text {
  std::string value;
  Text() = default;
  Text(std::string v) : value(std::move(v)) {}  // NOLINT: texts convert from strings
  Text(const char* v) : value(v) {}             // NOLINT
  friend bool operator==(const Text&, const Text&) = default;
};

struct TextFont {
  FontFace face = FontFace::Sans;
  float font_size = 20.0f;  // logical pixels
  friend bool operator==(const TextFont&, const TextFont&) = default;
};

struct TextColor {
  Color color = Color::white();
  friend bool operator==(const TextColor&, const TextColor&) = default;
};

enum class Justify : std::uint8_t { Left, Center, Right };
enum class LineBreak : std::uint8_t {
  WordBoundary,  // between words; a word longer than the line breaks between characters
  AnyCharacter,  // between any two characters
  NoWrap,        // only at line feeds
};

struct TextLayout {
  Justify justify = Justify::Left;
  LineBreak linebreak = LineBreak::WordBoundary;
  friend bool operator==(const TextLayout&, const TextLayout&) = default;
};

// A copy of the text drawn underneath it, `offset` logical pixels away.
struct TextShadow {
  Vec2 offset{4.0f, 4.0f};
  Color color = Color::srgba(0.0f, 0.0f, 0.0f, 0.75f);
  friend bool operator==(const TextShadow&, const TextShadow&) = default;
};

// One laid-out glyph of a text node.
struct PositionedGlyph {
  Vec2 position{0.0f};  // centre of the glyph's quad, physical pixels from the node's top-left corner
  Vec2 size{0.0f};      // the quad, equal to the atlas rectangle's size
  asset::AssetId<render::Image> atlas;
  UVec2 atlas_min{0};
  UVec2 atlas_max{0};
  std::uint32_t byte_index = 0;  // of its character in the text
  std::uint32_t line = 0;
  friend bool operator==(const PositionedGlyph&, const PositionedGlyph&) = default;
};

// Readback of a text node's layout. White space produces no glyph.
struct TextLayoutInfo {
  std::vector<PositionedGlyph> glyphs;
  Vec2 size{0.0f};           // logical pixels
  float scale_factor = 1.0f;  // physical pixels per logical pixel
  std::uint32_t lines = 0;
  friend bool operator==(const TextLayoutInfo&, const TextLayoutInfo&) = default;
};

// ---- shaping and line breaking (used by the layout; public for tests and benchmarks) ----

// The text's characters with their glyphs and advances at one pixel size.
struct TextMeasure {
  struct Char {
    std::uint32_t byte_index = 0;
    GlyphId glyph;
    float advance = 0.0f;  // including kerning with the next character
    bool space = false;
    bool line_feed = false;
  };
  std::vector<Char> chars;
  float size_px = 0.0f;  // physical
  float line_height = 0.0f;
  float ascender = 0.0f;
  float descender = 0.0f;
  LineBreak linebreak = LineBreak::WordBoundary;
  float min_content_width = 0.0f;  // widest word
  float max_content_width = 0.0f;  // widest line without wrapping
  std::uint64_t revision = 0;

  // The same measure compares equal whatever its revision, so reshaping unchanged text changes nothing.
  friend bool operator==(const TextMeasure& a, const TextMeasure& b) {
    return a.size_px == b.size_px && a.line_height == b.line_height && a.linebreak == b.linebreak &&
           a.chars.size() == b.chars.size() &&
           std::equal(a.chars.begin(), a.chars.end(), b.chars.begin(), [](const Char& x, const Char& y) {
             return x.byte_index == y.byte_index && x.glyph == y.glyph && x.advance == y.advance &&
                    x.space == y.space && x.line_feed == y.line_feed;
           });
  }
};

// Line height as a multiple of the font size.
inline constexpr float kLineHeight = 1.2f;

TextMeasure shape_text(FontSystem& fonts, std::string_view text, FontFace face, float size_px, LineBreak linebreak);

struct TextLine {
  std::uint32_t begin = 0, end = 0;  // characters [begin, end), line feed excluded
  float width = 0.0f;                // without trailing spaces
};
// Breaks into lines no wider than `max_width` (infinite: only at line feeds).
std::vector<TextLine> break_lines(const TextMeasure& m, float max_width);
// Size of the text wrapped to `max_width`, physical pixels.
Vec2 measure_text(const TextMeasure& m, float max_width);

// Places the glyphs of the text wrapped to `wrap_width`, rendering new ones into the atlas. Lines are
// justified within `align_width`; `origin` is the content box's corner from the node's corner.
// Positions are physical; `scale` is physical pixels per logical pixel.
TextLayoutInfo layout_glyphs(const TextMeasure& m, FontSystem& fonts, asset::Assets<render::Image>& images,
                             Vec2 origin, float wrap_width, float align_width, Justify justify, float scale);

}  // namespace engine::ui
