#pragma once
// The layout solver: a flexbox subset and a simple grid over a tree of styles, in physical pixels.
// It knows nothing of the world; the layout system copies a dirty tree into a LayoutTree, solves it
// and writes the results back.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/base/math.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"

namespace engine::ui {

// Room offered to a node along one axis.
struct AvailableSpace {
  enum class Kind : std::uint8_t { Definite, MinContent, MaxContent };
  Kind kind = Kind::MaxContent;
  float value = 0.0f;

  static constexpr AvailableSpace definite(float v) { return {Kind::Definite, v}; }
  static constexpr AvailableSpace min_content() { return {Kind::MinContent, 0.0f}; }
  static constexpr AvailableSpace max_content() { return {Kind::MaxContent, 0.0f}; }
  bool is_definite() const { return kind == Kind::Definite; }
  friend bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

struct LayoutBox {
  const Node* style = nullptr;
  std::vector<std::uint32_t> children;
  const TextMeasure* text = nullptr;  // a text leaf
  std::optional<Vec2> image_size;     // an image leaf: the image's size in physical pixels
  Vec2 scroll{0.0f};                  // requested scroll offset, physical pixels

  // Results.
  Vec2 location{0.0f};  // border-box corner from the parent's border-box corner
  Vec2 size{0.0f};
  Vec2 content_size{0.0f};
  BorderRect border, padding;

  struct CacheEntry {
    std::optional<float> known_w, known_h, base_w, base_h;
    AvailableSpace avail_w, avail_h;
    std::int8_t ignored_axis = -1;  // measured as if its size on this axis were automatic
    Vec2 size;
  };
  std::vector<CacheEntry> cache;
};

struct LayoutTree {
  std::vector<LayoutBox> boxes;
  float scale = 1.0f;        // physical pixels per logical pixel
  std::uint64_t solves = 0;  // node solves, measuring included (for statistics)
};

// Lays out the tree rooted at `root` as a top-level node of a viewport of `viewport` physical pixels:
// it is placed like an absolutely positioned child of the viewport.
void layout_root(LayoutTree& tree, std::uint32_t root, Vec2 viewport);

}  // namespace engine::ui
