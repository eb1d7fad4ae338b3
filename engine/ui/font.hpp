#pragma once
// Fonts and the glyph atlas. Faces are found through fontconfig and rendered by FreeType into
// one-channel coverage pages (R8Unorm images in Assets<Image>), each glyph once per pixel size.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/asset/assets.hpp"
#include "engine/base/math.hpp"
#include "engine/render_records/image.hpp"

namespace engine::ui {

enum class FontFace : std::uint8_t { Sans, Mono };
inline constexpr std::size_t kFontFaces = 2;

// A glyph of one face, found for a code point (with fallback to the other face, then to the
// face's missing-glyph box).
struct GlyphId {
  std::uint8_t face = 0;
  std::uint32_t index = 0;
  friend bool operator==(const GlyphId&, const GlyphId&) = default;
};

struct FaceMetrics {
  float ascender = 0.0f;   // above the baseline, pixels
  float descender = 0.0f;  // below the baseline, pixels (negative)
};

// Where a rendered glyph sits in the atlas, and how its bitmap hangs from the pen position.
struct AtlasGlyph {
  asset::AssetId<render::Image> page;
  UVec2 min{0};  // atlas rectangle, pixels
  UVec2 max{0};
  IVec2 bearing{0};  // bitmap left and top relative to the pen on the baseline (top is up)
};

class FontSystem {
 public:
  // Finds DejaVu Sans and DejaVu Sans Mono through fontconfig.
  FontSystem();
  ~FontSystem();
  FontSystem(const FontSystem&) = delete;
  FontSystem& operator=(const FontSystem&) = delete;

  // False when no face could be opened; text then lays out empty.
  bool ok() const;
  const std::string& path(FontFace face) const;

  GlyphId lookup(FontFace face, char32_t code_point);
  // Unhinted advance in pixels at `size_px`.
  float advance(GlyphId glyph, float size_px);
  float kerning(GlyphId left, GlyphId right, float size_px);
  FaceMetrics metrics(FontFace face, float size_px);
  // Renders the glyph into the atlas on first use. Pixels reach the atlas images at flush().
  const AtlasGlyph& rasterize(GlyphId glyph, float size_px, asset::Assets<render::Image>& images);
  // Copies glyphs rendered since the last flush into the atlas images (one write per page).
  void flush(asset::Assets<render::Image>& images);

  std::size_t glyphs_rendered() const { return rendered_.size(); }
  std::size_t page_count() const { return pages_.size(); }
  asset::AssetId<render::Image> page(std::size_t i) const { return pages_[i].handle.id(); }

  static constexpr std::uint32_t kPageSize = 1024;

 private:
  struct Face;
  struct Page {
    asset::Handle<render::Image> handle;
    std::uint32_t shelf_x = 0, shelf_y = 0, shelf_height = 0;
    struct Blit {
      UVec2 at;
      UVec2 size;
      std::vector<std::uint8_t> pixels;
    };
    std::vector<Blit> pending;
  };
  Face* activate(std::uint8_t face, float size_px);
  std::pair<std::size_t, UVec2> allocate(UVec2 size, asset::Assets<render::Image>& images);

  void* library_ = nullptr;  // FT_Library
  std::vector<std::unique_ptr<Face>> faces_;
  std::vector<Page> pages_;
  std::unordered_map<std::uint64_t, AtlasGlyph> rendered_;
  std::unordered_map<std::uint64_t, float> advances_;
};

// Resource owning the font system; absent fonts leave `system` non-null but not ok().
struct UiFonts {
  std::unique_ptr<FontSystem> system;
};

// Decodes UTF-8; malformed bytes give U+FFFD. Calls fn(code_point, byte_index).
template <typename F>
void for_each_code_point(std::string_view s, F&& fn) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    auto cont = [&](std::size_t k) {
      return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0u) == 0x80u;
    };
    auto bits = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3Fu); };
    if (b0 < 0x80) {
      cp = b0;
    } else if ((b0 & 0xE0u) == 0xC0u && cont(1)) {
      cp = (static_cast<char32_t>(b0 & 0x1Fu) << 6) | bits(1);
      len = 2;
      if (cp < 0x80) cp = 0xFFFD;
    } else if ((b0 & 0xF0u) == 0xE0u && cont(1) && cont(2)) {
      cp = (static_cast<char32_t>(b0 & 0x0Fu) << 12) | (bits(1) << 6) | bits(2);
      len = 3;
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if ((b0 & 0xF8u) == 0xF0u && cont(1) && cont(2) && cont(3)) {
      cp = (static_cast<char32_t>(b0 & 0x07u) << 18) | (bits(1) << 12) | (bits(2) << 6) | bits(3);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    fn(cp, static_cast<std::uint32_t>(i));
    i += len;
  }
}

// Unicode White_Space.
bool is_white_space(char32_t c);

}  // namespace engine::ui
