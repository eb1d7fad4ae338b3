#pragma once
// Interface nodes: the layout style a node asks for, what the layout gave it, and how it looks.
//
//   cmd.spawn(Node{.width = px(280), .padding = UiRect::axes(px(28), px(14))},
//             BackgroundColor{Color::srgb(0.157f, 0.129f, 0.278f)}, BorderRadius::all(px(6)));
//
// Lengths in a Node are logical pixels; the layout works in physical pixels of the window
// (logical x window scale factor x UiScale), and every computed value is physical.
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/asset/handle.hpp"
#include "engine/base/math.hpp"
#include "engine/render_records/color.hpp"
#include "engine/render_records/image.hpp"

namespace engine::ui {

using render::Color;

// ---------------------------------------------------------------- lengths

struct Val {
  enum class Kind : std::uint8_t { Auto, Px, Percent };
  Kind kind = Kind::Auto;
  float value = 0.0f;

  constexpr bool is_auto() const { return kind == Kind::Auto; }
  constexpr bool is_zero() const { return kind != Kind::Auto && value == 0.0f; }
  // Lengths are equal with the same unit and number, and every zero length equals every other.
  friend constexpr bool operator==(const Val& a, const Val& b) {
    if (a.is_zero() && b.is_zero()) return true;
    return a.kind == b.kind && (a.kind == Kind::Auto || a.value == b.value);
  }
  // Px scaled by `scale`, Percent of `base`; empty for Auto or a percent of an unknown base.
  std::optional<float> resolve(std::optional<float> base, float scale) const {
    switch (kind) {
      case Kind::Px: return value * scale;
      case Kind::Percent:
        if (!base) return std::nullopt;
        return *base * value * 0.01f;
      case Kind::Auto: break;
    }
    return std::nullopt;
  }
  // As resolve(), with Auto and unknown bases counting as zero.
  float resolve_or_zero(std::optional<float> base, float scale) const { return resolve(base, scale).value_or(0.0f); }
};

constexpr Val px(float v) { return Val{Val::Kind::Px, v}; }
constexpr Val percent(float v) { return Val{Val::Kind::Percent, v}; }
inline constexpr Val kAuto{};

// Four sides of a box.
struct UiRect {
  Val left, right, top, bottom;

  static constexpr UiRect all(Val v) { return {v, v, v, v}; }
  static constexpr UiRect axes(Val horizontal, Val vertical) { return {horizontal, horizontal, vertical, vertical}; }
  static constexpr UiRect horizontal(Val v) { return {v, v, px(0), px(0)}; }
  static constexpr UiRect vertical(Val v) { return {px(0), px(0), v, v}; }
  static constexpr UiRect left_only(Val v) { return {v, px(0), px(0), px(0)}; }
  static constexpr UiRect right_only(Val v) { return {px(0), v, px(0), px(0)}; }
  static constexpr UiRect top_only(Val v) { return {px(0), px(0), v, px(0)}; }
  static constexpr UiRect bottom_only(Val v) { return {px(0), px(0), px(0), v}; }
  friend constexpr bool operator==(const UiRect&, const UiRect&) = default;
};

// A point given per axis in lengths (UI transform translation).
struct Val2 {
  Val x = px(0), y = px(0);
  friend constexpr bool operator==(const Val2&, const Val2&) = default;
};

// ---------------------------------------------------------------- layout style

enum class Display : std::uint8_t { Flex, Grid, None };
enum class PositionType : std::uint8_t { Relative, Absolute };
enum class FlexDirection : std::uint8_t { Row, Column };
enum class FlexWrap : std::uint8_t { NoWrap, Wrap };
// Cross-axis placement of items; Default is Stretch.
enum class AlignItems : std::uint8_t { Default, Start, Center, End, Stretch };
enum class AlignSelf : std::uint8_t { Auto, Start, Center, End, Stretch };
// Cross-axis distribution of wrapped lines; Default is Stretch.
enum class AlignContent : std::uint8_t { Default, Start, Center, End, Stretch, SpaceBetween, SpaceAround, SpaceEvenly };
// Main-axis distribution of items; Default is Start.
enum class JustifyContent : std::uint8_t { Default, Start, Center, End, SpaceBetween, SpaceAround, SpaceEvenly };

enum class OverflowAxis : std::uint8_t { Visible, Clip, Scroll };
struct Overflow {
  OverflowAxis x = OverflowAxis::Visible;
  OverflowAxis y = OverflowAxis::Visible;

  static constexpr Overflow visible() { return {}; }
  static constexpr Overflow clip() { return {OverflowAxis::Clip, OverflowAxis::Clip}; }
  static constexpr Overflow clip_x() { return {OverflowAxis::Clip, OverflowAxis::Visible}; }
  static constexpr Overflow clip_y() { return {OverflowAxis::Visible, OverflowAxis::Clip}; }
  static constexpr Overflow scroll_y() { return {OverflowAxis::Clip, OverflowAxis::Scroll}; }
  bool clips_x() const { return x != OverflowAxis::Visible; }
  bool clips_y() const { return y != OverflowAxis::Visible; }
  friend constexpr bool operator==(const Overflow&, const Overflow&) = default;
};

// One column of a grid.
struct GridTrack {
  enum class Kind : std::uint8_t { Px, Percent, Fr, Auto };
  Kind kind = Kind::Auto;
  float value = 0.0f;
  static constexpr GridTrack fr(float f) { return {Kind::Fr, f}; }
  static constexpr GridTrack px(float v) { return {Kind::Px, v}; }
  static constexpr GridTrack percent(float v) { return {Kind::Percent, v}; }
  static constexpr GridTrack automatic() { return {Kind::Auto, 0.0f}; }
  friend constexpr bool operator==(const GridTrack&, const GridTrack&) = default;
};

// What a node asks of the layout. Sizes are border-box sizes (they include padding and border).
// Fields are in declaration order for designated initialisers.
struct Node {
  Display display = Display::Flex;
  PositionType position_type = PositionType::Relative;
  // Insets of absolutely positioned nodes, against the parent's padding box.
  Val left, right, top, bottom;
  Val width, height;
  Val min_width, min_height;
  Val max_width, max_height;
  // Width divided by height, applied when only one of the two is known.
  std::optional<float> aspect_ratio;
  FlexDirection flex_direction = FlexDirection::Row;
  FlexWrap flex_wrap = FlexWrap::NoWrap;
  AlignItems align_items = AlignItems::Default;
  AlignSelf align_self = AlignSelf::Auto;
  AlignContent align_content = AlignContent::Default;
  JustifyContent justify_content = JustifyContent::Default;
  UiRect margin = UiRect::all(px(0));
  UiRect padding = UiRect::all(px(0));
  UiRect border = UiRect::all(px(0));
  float flex_grow = 0.0f;
  float flex_shrink = 1.0f;
  Val flex_basis;
  Val row_gap = px(0);
  Val column_gap = px(0);
  Overflow overflow;
  std::vector<GridTrack> grid_template_columns;

  friend bool operator==(const Node&, const Node&) = default;
};

// Scroll offset of a node whose overflow scrolls, in logical pixels (clamped to the content).
struct ScrollPosition {
  Vec2 offset{0.0f};
  friend bool operator==(const ScrollPosition&, const ScrollPosition&) = default;
};

// ---------------------------------------------------------------- layout results

// Insets on the four sides: min is (left, top), max is (right, bottom).
struct BorderRect {
  Vec2 min_inset{0.0f};
  Vec2 max_inset{0.0f};
  Vec2 sum() const { return min_inset + max_inset; }
  friend bool operator==(const BorderRect&, const BorderRect&) = default;
};

// What the layout gave a node, in physical pixels. Written only when a value changes.
struct ComputedNode {
  Vec2 size{0.0f};          // border box
  Vec2 content_size{0.0f};  // extent of the children or the text, from the content box's corner
  Vec2 location{0.0f};      // border-box corner relative to the parent's border-box corner, before transforms
  BorderRect border;
  BorderRect padding;
  Vec2 scrollbar_size{0.0f};  // always zero: no scrollbars are drawn
  float inverse_scale_factor = 1.0f;  // logical pixels per physical pixel

  bool is_empty() const { return !(size.x > 0.0f) || !(size.y > 0.0f); }
  // Size inside border and padding.
  Vec2 content_box_size() const { return size - border.sum() - padding.sum() - scrollbar_size; }
  friend bool operator==(const ComputedNode&, const ComputedNode&) = default;
};

// ---------------------------------------------------------------- transforms

// A rotation by its cosine and sine.
struct Rot2 {
  float cos = 1.0f;
  float sin = 0.0f;
  static Rot2 radians(float a) { return {std::cos(a), std::sin(a)}; }
  friend bool operator==(const Rot2&, const Rot2&) = default;
};

// p' = m * p + t
struct Affine2 {
  glm::mat2 m{1.0f};
  Vec2 t{0.0f};

  Vec2 apply(Vec2 p) const { return m * p + t; }
  Affine2 operator*(const Affine2& o) const { return {m * o.m, m * o.t + t}; }
  static Affine2 translation(Vec2 v) { return {glm::mat2(1.0f), v}; }
  // Empty when the linear part cannot be inverted.
  std::optional<Affine2> inverse() const;
  friend bool operator==(const Affine2&, const Affine2&) = default;
};

// Applied after layout, about the node's centre: translation (px or % of the node's own size),
// then rotation, then scale. Moves drawing and picking, never the layout.
struct UiTransform {
  Val2 translation;
  Vec2 scale{1.0f};
  Rot2 rotation;

  static UiTransform from_translation(Val x, Val y) { return UiTransform{Val2{x, y}, Vec2(1.0f), Rot2{}}; }
  static UiTransform from_scale(float s) { return UiTransform{Val2{}, Vec2(s), Rot2{}}; }
  static UiTransform from_rotation(Rot2 r) { return UiTransform{Val2{}, Vec2(1.0f), r}; }
  friend bool operator==(const UiTransform&, const UiTransform&) = default;
};

// Carries a point given relative to the node's centre, in physical pixels, to window pixels.
struct UiGlobalTransform {
  Affine2 affine;
  friend bool operator==(const UiGlobalTransform&, const UiGlobalTransform&) = default;
};

// The clip rectangle (window pixels) the node's ancestors impose; absent when none does.
struct CalculatedClip {
  std::optional<Vec4> clip;  // min x, min y, max x, max y
  friend bool operator==(const CalculatedClip&, const CalculatedClip&) = default;
};

// ---------------------------------------------------------------- stacking

// Order among siblings; larger draws later (on top). Ties keep child order.
struct ZIndex {
  std::int32_t value = 0;
  friend bool operator==(const ZIndex&, const ZIndex&) = default;
};
// Lifts the node and its subtree out of its parent's stacking into the window's, at this order.
struct GlobalZIndex {
  std::int32_t value = 0;
  friend bool operator==(const GlobalZIndex&, const GlobalZIndex&) = default;
};

// ---------------------------------------------------------------- appearance

struct BackgroundColor {
  Color color = Color::none();
  friend bool operator==(const BackgroundColor&, const BackgroundColor&) = default;
};

struct BorderColor {
  Color left = Color::none(), top = Color::none(), right = Color::none(), bottom = Color::none();
  static BorderColor all(Color c) { return {c, c, c, c}; }
  friend bool operator==(const BorderColor&, const BorderColor&) = default;
};

// Corner radii; a percentage is of the node's smaller side, so 50% of a square is a circle.
struct BorderRadius {
  Val top_left = px(0), top_right = px(0), bottom_right = px(0), bottom_left = px(0);
  static constexpr BorderRadius all(Val v) { return {v, v, v, v}; }
  friend bool operator==(const BorderRadius&, const BorderRadius&) = default;
};

// A ring drawn outside the border box, `offset` away from it; it takes no space.
struct Outline {
  Val width = px(0);
  Val offset = px(0);
  Color color = Color::none();
  friend bool operator==(const Outline&, const Outline&) = default;
};

// An image drawn over the node, multiplied by `color`. An auto-sized image node takes the image's
// size in logical pixels, keeping its aspect ratio when one side is given.
struct ImageNode {
  asset::Handle<render::Image> image;
  Color color = Color::white();
  bool flip_x = false;
  bool flip_y = false;
  friend bool operator==(const ImageNode&, const ImageNode&) = default;
};

// ---------------------------------------------------------------- resources

// Extra zoom of the whole interface; values below 0.01 count as 0.01.
struct UiScale {
  float value = 1.0f;
  float effective() const { return value >= 0.01f ? value : 0.01f; }  // NaN too
};

}  // namespace engine::ui
