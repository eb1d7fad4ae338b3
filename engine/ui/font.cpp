#include "engine/ui/font.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/log.hpp"

namespace engine::ui {
namespace {

const char* const kFamilies[kFontFaces] = {"DejaVu Sans", "DejaVu Sans Mono"};

// The file fontconfig picks for a family; empty when it finds nothing.
std::string find_font_file(const char* family) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return {};
  std::string file;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  if (pattern) {
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
      FcChar8* path = nullptr;
      FcChar8* found_family = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) file = reinterpret_cast<const char*>(path);
      if (FcPatternGetString(match, FC_FAMILY, 0, &found_family) == FcResultMatch &&
          std::strcmp(reinterpret_cast<const char*>(found_family), family) != 0) {
        ENGINE_WARN("ui: font {} not installed; fontconfig substitutes {} ({})", family,
                    reinterpret_cast<const char*>(found_family), file);
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return file;
}

FT_F26Dot6 to_26_6(float px) { return static_cast<FT_F26Dot6>(std::lround(px * 64.0f)); }

std::uint64_t glyph_key(GlyphId g, FT_F26Dot6 size) {
  return (std::uint64_t{g.face} << 62) | (static_cast<std::uint64_t>(size & 0x3FFFFFFF) << 32) | g.index;
}

}  // namespace

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

struct FontSystem::Face {
  FT_Face face = nullptr;
  std::string path;
  FT_F26Dot6 size = -1;
  ~Face() {
    if (face) FT_Done_Face(face);
  }
};

FontSystem::FontSystem() {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    ENGINE_ERROR("ui: FreeType failed to start; text will not be drawn");
    return;
  }
  library_ = lib;
  for (std::size_t i = 0; i < kFontFaces; ++i) {
    auto face = std::make_unique<Face>();
    face->path = find_font_file(kFamilies[i]);
    if (face->path.empty() || FT_New_Face(lib, face->path.c_str(), 0, &face->face) != 0) {
      ENGINE_ERROR("ui: could not open font {} ({})", kFamilies[i], face->path.empty() ? "not found" : face->path);
      face->face = nullptr;
    }
    faces_.push_back(std::move(face));
  }
  // A missing face borrows the other one.
  if (!faces_[0]->face && faces_[1]->face) std::swap(faces_[0], faces_[1]);
}

FontSystem::~FontSystem() {
  faces_.clear();
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

bool FontSystem::ok() const { return !faces_.empty() && faces_[0]->face != nullptr; }

const std::string& FontSystem::path(FontFace face) const { return faces_[static_cast<std::size_t>(face)]->path; }

FontSystem::Face* FontSystem::activate(std::uint8_t face, float size_px) {
  Face* f = faces_[face].get();
  if (!f->face) f = faces_[0].get();
  if (!f->face) return nullptr;
  const FT_F26Dot6 size = std::max<FT_F26Dot6>(to_26_6(size_px), 64);
  if (f->size != size) {
    FT_Set_Char_Size(f->face, 0, size, 72, 72);
    f->size = size;
  }
  return f;
}

GlyphId FontSystem::lookup(FontFace face, char32_t code_point) {
  const auto first = static_cast<std::uint8_t>(face);
  if (!ok()) return GlyphId{first, 0};
  for (std::uint8_t k = 0; k < kFontFaces; ++k) {
    const auto f = static_cast<std::uint8_t>((first + k) % kFontFaces);
    if (!faces_[f]->face) continue;
    if (const FT_UInt index = FT_Get_Char_Index(faces_[f]->face, code_point); index != 0) return GlyphId{f, index};
  }
  return GlyphId{faces_[first]->face ? first : std::uint8_t{0}, 0};  // the face's missing-glyph box
}

float FontSystem::advance(GlyphId glyph, float size_px) {
  Face* f = activate(glyph.face, size_px);
  if (!f) return 0.0f;
  const std::uint64_t key = glyph_key(glyph, f->size);
  if (auto it = advances_.find(key); it != advances_.end()) return it->second;
  float adv = 0.0f;
  if (FT_Load_Glyph(f->face, glyph.index, FT_LOAD_NO_HINTING) == 0) {
    adv = static_cast<float>(f->face->glyph->linearHoriAdvance) / 65536.0f;
  }
  advances_.emplace(key, adv);
  return adv;
}

float FontSystem::kerning(GlyphId left, GlyphId right, float size_px) {
  if (left.face != right.face) return 0.0f;
  Face* f = activate(left.face, size_px);
  if (!f || !FT_HAS_KERNING(f->face)) return 0.0f;
  FT_Vector k{0, 0};
  if (FT_Get_Kerning(f->face, left.index, right.index, FT_KERNING_UNFITTED, &k) != 0) return 0.0f;
  return static_cast<float>(k.x) / 64.0f;
}

FaceMetrics FontSystem::metrics(FontFace face, float size_px) {
  Face* f = activate(static_cast<std::uint8_t>(face), size_px);
  if (!f) return {size_px * 0.8f, -size_px * 0.2f};
  const float em = static_cast<float>(f->face->units_per_EM);
  return {static_cast<float>(f->face->ascender) * size_px / em, static_cast<float>(f->face->descender) * size_px / em};
}

std::pair<std::size_t, UVec2> FontSystem::allocate(UVec2 size, asset::Assets<render::Image>& images) {
  const std::uint32_t w = size.x + 1, h = size.y + 1;  // one pixel of air against bleeding
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    Page& p = pages_[i];
    if (p.shelf_x + w > kPageSize) {
      p.shelf_y += p.shelf_height;
      p.shelf_x = 0;
      p.shelf_height = 0;
    }
    if (p.shelf_y + h <= kPageSize && p.shelf_x + w <= kPageSize) {
      const UVec2 at(p.shelf_x, p.shelf_y);
      p.shelf_x += w;
      p.shelf_height = std::max(p.shelf_height, h);
      return {i, at};
    }
  }
  render::Image img;
  img.width = kPageSize;
  img.height = kPageSize;
  img.format = render::TextureFormat::R8Unorm;
  img.data.assign(std::size_t{kPageSize} * kPageSize, 0);
  Page page;
  page.handle = images.add(std::move(img));
  pages_.push_back(std::move(page));
  Page& p = pages_.back();
  p.shelf_x = w;
  p.shelf_height = h;
  return {pages_.size() - 1, UVec2(0)};
}

const AtlasGlyph& FontSystem::rasterize(GlyphId glyph, float size_px, asset::Assets<render::Image>& images) {
  static const AtlasGlyph kNone{};
  Face* f = activate(glyph.face, size_px);
  if (!f) return kNone;
  const std::uint64_t key = glyph_key(glyph, f->size);
  if (auto it = rendered_.find(key); it != rendered_.end()) return it->second;
  AtlasGlyph out;
  if (FT_Load_Glyph(f->face, glyph.index, FT_LOAD_TARGET_LIGHT) == 0 &&
      FT_Render_Glyph(f->face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
    const FT_Bitmap& bm = f->face->glyph->bitmap;
    const UVec2 size(bm.width, bm.rows);
    out.bearing = IVec2(f->face->glyph->bitmap_left, f->face->glyph->bitmap_top);
    if (size.x > 0 && size.y > 0 && size.x < kPageSize && size.y < kPageSize &&
        bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
      const auto [page_index, at] = allocate(size, images);
      Page& page = pages_[page_index];
      Page::Blit blit{at, size, std::vector<std::uint8_t>(std::size_t{size.x} * size.y)};
      for (std::uint32_t y = 0; y < size.y; ++y) {
        const unsigned char* row = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
        std::memcpy(blit.pixels.data() + std::size_t{y} * size.x, row, size.x);
      }
      page.pending.push_back(std::move(blit));
      out.page = page.handle.id();
      out.min = at;
      out.max = at + size;
    } else if (!pages_.empty()) {
      out.page = pages_[0].handle.id();
    }
  }
  return rendered_.emplace(key, out).first->second;
}

void FontSystem::flush(asset::Assets<render::Image>& images) {
  for (Page& p : pages_) {
    if (p.pending.empty()) continue;
    render::Image* img = images.get_mut(p.handle);
    if (img && img->data.size() == std::size_t{kPageSize} * kPageSize) {
      for (const auto& b : p.pending) {
        for (std::uint32_t y = 0; y < b.size.y; ++y) {
          std::memcpy(img->data.data() + std::size_t{b.at.y + y} * kPageSize + b.at.x,
                      b.pixels.data() + std::size_t{y} * b.size.x, b.size.x);
        }
      }
    }
    p.pending.clear();
  }
}

}  // namespace engine::ui
