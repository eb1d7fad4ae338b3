#include "engine/ui/text.hpp"

#include <cmath>
#include <limits>

namespace engine::ui {
namespace {

// Breaking tolerance, so a text laid out at exactly its measured width keeps its lines.
constexpr float kFitSlack = 0.01f;

bool fits(float width, float max_width) { return width <= max_width + kFitSlack; }

}  // namespace

TextMeasure shape_text(FontSystem& fonts, std::string_view text, FontFace face, float size_px, LineBreak linebreak) {
  TextMeasure m;
  m.size_px = size_px;
  m.line_height = kLineHeight * size_px;
  m.linebreak = linebreak;
  const FaceMetrics metrics = fonts.metrics(face, size_px);
  m.ascender = metrics.ascender;
  m.descender = metrics.descender;
  if (!fonts.ok()) return m;
  for_each_code_point(text, [&](char32_t cp, std::uint32_t byte) {
    if (cp == U'\r') return;
    TextMeasure::Char c;
    c.byte_index = byte;
    if (cp == U'\n') {
      c.line_feed = true;
      m.chars.push_back(c);
      return;
    }
    c.space = is_white_space(cp);
    c.glyph = fonts.lookup(face, cp == U'\t' ? U' ' : cp);
    c.advance = fonts.advance(c.glyph, size_px);
    m.chars.push_back(c);
  });
  for (std::size_t i = 0; i + 1 < m.chars.size(); ++i) {
    auto& a = m.chars[i];
    const auto& b = m.chars[i + 1];
    if (!a.line_feed && !b.line_feed) a.advance += fonts.kerning(a.glyph, b.glyph, size_px);
  }
  // Intrinsic widths: the widest unbreakable piece, and the widest paragraph.
  float word = 0.0f;
  for (const auto& c : m.chars) {
    const bool breaks = c.space || c.line_feed || linebreak == LineBreak::AnyCharacter;
    if (c.space || c.line_feed) {
      word = 0.0f;
      continue;
    }
    word = breaks ? c.advance : word + c.advance;
    m.min_content_width = std::max(m.min_content_width, word);
  }
  for (const auto& line : break_lines(m, std::numeric_limits<float>::infinity()))
    m.max_content_width = std::max(m.max_content_width, line.width);
  if (linebreak == LineBreak::NoWrap) m.min_content_width = m.max_content_width;
  return m;
}

namespace {

// Calls emit(TextLine) for each line, in order.
template <typename Emit>
void for_each_line(const TextMeasure& m, float max_width, Emit&& emit) {
  const auto& ch = m.chars;
  const auto n = static_cast<std::uint32_t>(ch.size());
  if (n == 0) return;
  if (m.linebreak == LineBreak::NoWrap) max_width = std::numeric_limits<float>::infinity();
  std::uint32_t pb = 0;
  for (;;) {
    std::uint32_t pe = pb;
    while (pe < n && !ch[pe].line_feed) ++pe;

    std::uint32_t line_begin = pb;
    float x = 0.0f;        // pen, trailing spaces included
    float content = 0.0f;  // pen after the last non-space
    bool has_ink = false;
    auto end_line = [&](std::uint32_t end) {
      emit(TextLine{line_begin, end, content});
      line_begin = end;
      x = 0.0f;
      content = 0.0f;
      has_ink = false;
    };
    std::uint32_t k = pb;
    while (k < pe) {
      if (ch[k].space) {
        x += ch[k].advance;
        ++k;
        continue;
      }
      std::uint32_t w_end = k;
      float w = 0.0f;
      do {
        w += ch[w_end].advance;
        ++w_end;
      } while (w_end < pe && !ch[w_end].space && m.linebreak != LineBreak::AnyCharacter);
      if (fits(x + w, max_width)) {
        x += w;
        content = x;
        has_ink = true;
        k = w_end;
        continue;
      }
      if (has_ink || (k > line_begin && fits(w, max_width))) {
        end_line(k);  // the word starts the next line; the spaces before it hang on this one
        continue;
      }
      // A word wider than a whole line: as many characters as fit, at least one per line.
      for (; k < w_end; ++k) {
        if (has_ink && !fits(x + ch[k].advance, max_width)) end_line(k);
        x += ch[k].advance;
        content = x;
        has_ink = true;
      }
    }
    emit(TextLine{line_begin, pe, content});
    if (pe >= n) break;
    pb = pe + 1;  // past the line feed; a text ending in one ends with an empty line
  }
}

}  // namespace

std::vector<TextLine> break_lines(const TextMeasure& m, float max_width) {
  std::vector<TextLine> lines;
  for_each_line(m, max_width, [&](const TextLine& l) { lines.push_back(l); });
  return lines;
}

Vec2 measure_text(const TextMeasure& m, float max_width) {
  float w = 0.0f;
  std::size_t count = 0;
  for_each_line(m, max_width, [&](const TextLine& l) {
    w = std::max(w, l.width);
    ++count;
  });
  return Vec2(w, static_cast<float>(count) * m.line_height);
}

TextLayoutInfo layout_glyphs(const TextMeasure& m, FontSystem& fonts, asset::Assets<render::Image>& images,
                             Vec2 origin, float wrap_width, float align_width, Justify justify, float scale) {
  TextLayoutInfo info;
  info.scale_factor = scale;
  const auto lines = break_lines(m, wrap_width);
  info.lines = static_cast<std::uint32_t>(lines.size());
  float width = 0.0f;
  for (const auto& l : lines) width = std::max(width, l.width);
  info.size = Vec2(width, static_cast<float>(lines.size()) * m.line_height) / scale;
  const float half_leading = 0.5f * (m.line_height - (m.ascender - m.descender));
  const float share = justify == Justify::Left ? 0.0f : justify == Justify::Center ? 0.5f : 1.0f;
  for (std::uint32_t li = 0; li < lines.size(); ++li) {
    const TextLine& line = lines[li];
    const float baseline =
        std::round(origin.y + static_cast<float>(li) * m.line_height + half_leading + m.ascender);
    float pen = origin.x + (align_width - line.width) * share;
    for (std::uint32_t k = line.begin; k < line.end; ++k) {
      const auto& c = m.chars[k];
      if (!c.space && !c.line_feed) {
        const AtlasGlyph& g = fonts.rasterize(c.glyph, m.size_px, images);
        const Vec2 size(g.max - g.min);
        const Vec2 corner(std::round(pen) + static_cast<float>(g.bearing.x), baseline - static_cast<float>(g.bearing.y));
        info.glyphs.push_back(PositionedGlyph{corner + 0.5f * size, size, g.page, g.min, g.max, c.byte_index, li});
      }
      pen += c.advance;
    }
  }
  return info;
}

}  // namespace engine::ui
