#pragma once
#include "engine/app/app.hpp"

namespace brindlemar::client {

// Floor glyphs of the live rune review; they act only while RuneGlyphReview exists.
struct RuneGlyphPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
