#include "engine/ui/layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::ui {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::uint32_t kNoBox = 0xFFFFFFFFu;
using Opt = std::optional<float>;

struct Sizes {
  Opt w, h;
};

// Per-axis helpers: axis 0 is x (width), axis 1 is y (height).
float& at(Vec2& v, int axis) { return axis == 0 ? v.x : v.y; }
float at(const Vec2& v, int axis) { return axis == 0 ? v.x : v.y; }
Opt& at(Sizes& s, int axis) { return axis == 0 ? s.w : s.h; }
Opt at(const Sizes& s, int axis) { return axis == 0 ? s.w : s.h; }
AvailableSpace& at(AvailableSpace (&a)[2], int axis) { return a[axis]; }

const Val& size_of(const Node& n, int axis) { return axis == 0 ? n.width : n.height; }
const Val& min_of(const Node& n, int axis) { return axis == 0 ? n.min_width : n.min_height; }
const Val& max_of(const Node& n, int axis) { return axis == 0 ? n.max_width : n.max_height; }

BorderRect resolve_rect(const UiRect& r, Opt base_w, float scale) {
  return BorderRect{Vec2(r.left.resolve_or_zero(base_w, scale), r.top.resolve_or_zero(base_w, scale)),
                    Vec2(r.right.resolve_or_zero(base_w, scale), r.bottom.resolve_or_zero(base_w, scale))};
}

float clampf(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

AvailableSpace shrink(AvailableSpace a, float by) {
  if (a.is_definite()) a.value = std::max(0.0f, a.value - by);
  return a;
}

JustifyContent justify_of(const Node& n) {
  return n.justify_content == JustifyContent::Default ? JustifyContent::Start : n.justify_content;
}

AlignSelf align_of(const Node& parent, const Node& child) {
  if (child.align_self != AlignSelf::Auto) return child.align_self;
  switch (parent.align_items) {
    case AlignItems::Start: return AlignSelf::Start;
    case AlignItems::Center: return AlignSelf::Center;
    case AlignItems::End: return AlignSelf::End;
    case AlignItems::Default:
    case AlignItems::Stretch: break;
  }
  return AlignSelf::Stretch;
}

// Share of free space before a start-, centre- or end-aligned thing.
float align_share(AlignSelf a) { return a == AlignSelf::Center ? 0.5f : a == AlignSelf::End ? 1.0f : 0.0f; }
float justify_share(JustifyContent j) {
  return j == JustifyContent::Center ? 0.5f : j == JustifyContent::End ? 1.0f : 0.0f;
}

class Solver {
 public:
  explicit Solver(LayoutTree& t) : t_(t) {}

  // The node's border-box size. `known` sizes are imposed by the parent; `base` sizes are the
  // containing block's, against which percentages resolve; `avail` is the room for the border box.
  Vec2 compute(std::uint32_t id, Sizes known, Sizes base, AvailableSpace aw, AvailableSpace ah, bool perform);

  void hide(std::uint32_t id) {
    LayoutBox& b = t_.boxes[id];
    b.size = b.content_size = b.location = Vec2(0.0f);
    b.border = b.padding = BorderRect{};
    for (std::uint32_t c : b.children) hide(c);
  }

  // Places an absolutely positioned node inside a containing block (the parent's padding box).
  // `static_pos` is where the node goes on an axis whose insets are both automatic, as a share of
  // the free space of the content box (origin and size given).
  void place_absolute(std::uint32_t id, Vec2 cb_origin, Vec2 cb_size, Vec2 content_origin, Vec2 content_size,
                      Vec2 static_share);

 private:
  struct Resolved {
    BorderRect padding, border;
    Vec2 pb{0.0f};
    Sizes style;  // specified sizes
    Vec2 min{0.0f}, max{kInf};
  };
  Resolved resolve(const Node& s, Sizes base) const {
    Resolved r;
    r.padding = resolve_rect(s.padding, base.w, t_.scale);
    r.border = resolve_rect(s.border, base.w, t_.scale);
    r.pb = r.padding.sum() + r.border.sum();
    for (int a = 0; a < 2; ++a) {
      at(r.style, a) = size_of(s, a).resolve(at(base, a), t_.scale);
      at(r.min, a) = min_of(s, a).resolve(at(base, a), t_.scale).value_or(0.0f);
      at(r.max, a) = max_of(s, a).resolve(at(base, a), t_.scale).value_or(kInf);
    }
    return r;
  }
  float clamp_axis(const Resolved& r, int a, float v) const {
    return std::max(at(r.pb, a), clampf(v, at(r.min, a), std::max(at(r.min, a), at(r.max, a))));
  }

  Vec2 leaf(std::uint32_t id, const Resolved& r, Sizes size, AvailableSpace aw);
  Vec2 flex(std::uint32_t id, const Resolved& r, Sizes size, Sizes base, AvailableSpace aw, AvailableSpace ah,
            bool perform);
  Vec2 grid(std::uint32_t id, const Resolved& r, Sizes size, AvailableSpace aw, bool perform);
  void finish(std::uint32_t id, const Resolved& r, Vec2 size, Vec2 content_extent);
  void place_absolute_children(std::uint32_t id);
  void apply_scroll(std::uint32_t id);

  LayoutTree& t_;
  // While set, that box measures as if its size on that axis were automatic.
  std::pair<std::uint32_t, int> ignore_size_{kNoBox, 0};
};

Vec2 Solver::compute(std::uint32_t id, Sizes known, Sizes base, AvailableSpace aw, AvailableSpace ah, bool perform) {
  LayoutBox& box = t_.boxes[id];
  const Node& s = *box.style;
  if (s.display == Display::None) {
    if (perform) hide(id);
    return Vec2(0.0f);
  }
  const bool ignoring = ignore_size_.first == id;
  const std::int8_t ignored_axis = ignoring ? static_cast<std::int8_t>(ignore_size_.second) : std::int8_t{-1};
  if (!perform) {
    for (const auto& e : box.cache) {
      if (e.known_w == known.w && e.known_h == known.h && e.base_w == base.w && e.base_h == base.h &&
          e.avail_w == aw && e.avail_h == ah && e.ignored_axis == ignored_axis)
        return e.size;
    }
  }
  ++t_.solves;
  Resolved r = resolve(s, base);
  if (ignoring) at(r.style, ignore_size_.second) = std::nullopt;
  Sizes size = known;
  for (int a = 0; a < 2; ++a) {
    if (!at(size, a) && at(r.style, a)) at(size, a) = clamp_axis(r, a, *at(r.style, a));
  }
  if (s.aspect_ratio && *s.aspect_ratio > 0.0f) {
    const float ratio = *s.aspect_ratio;
    if (size.w && !size.h) {
      size.h = clamp_axis(r, 1, *size.w / ratio);
      // A clamped height keeps the ratio by giving up width, unless the parent fixed the width.
      if (!known.w && *size.h != *size.w / ratio) size.w = clamp_axis(r, 0, *size.h * ratio);
    } else if (size.h && !size.w) {
      size.w = clamp_axis(r, 0, *size.h * ratio);
      if (!known.h && *size.w != *size.h * ratio) size.h = clamp_axis(r, 1, *size.w / ratio);
    }
  }

  Vec2 result;
  const bool container = s.display == Display::Grid || !box.children.empty();
  if (box.text || box.image_size || !container) {
    result = leaf(id, r, size, aw);
    if (perform) {
      Vec2 content = result - r.pb;
      if (box.text) content = measure_text(*box.text, std::max(0.0f, result.x - r.pb.x));
      else if (box.image_size) content = *box.image_size;
      finish(id, r, result, content);
      // A leaf lays out no children of its own; only absolutely positioned ones are placed.
      for (std::uint32_t c : box.children)
        if (t_.boxes[c].style->position_type != PositionType::Absolute) hide(c);
      place_absolute_children(id);
    }
  } else if (s.display == Display::Grid) {
    result = grid(id, r, size, aw, perform);
  } else {
    result = flex(id, r, size, base, aw, ah, perform);
  }
  if (!perform) {
    if (box.cache.size() >= 16) box.cache.erase(box.cache.begin());
    box.cache.push_back(LayoutBox::CacheEntry{known.w, known.h, base.w, base.h, aw, ah, ignored_axis, result});
  }
  return result;
}

void Solver::finish(std::uint32_t id, const Resolved& r, Vec2 size, Vec2 content_extent) {
  LayoutBox& b = t_.boxes[id];
  b.size = size;
  b.padding = r.padding;
  b.border = r.border;
  b.content_size = Vec2(std::max(0.0f, content_extent.x), std::max(0.0f, content_extent.y));
}

Vec2 Solver::leaf(std::uint32_t id, const Resolved& r, Sizes size, AvailableSpace aw) {
  const LayoutBox& b = t_.boxes[id];
  if (b.text) {
    const TextMeasure& m = *b.text;
    if (!size.w) {
      float wrap = kInf;
      if (aw.kind == AvailableSpace::Kind::MinContent) wrap = m.min_content_width;
      else if (aw.is_definite()) wrap = std::max(0.0f, aw.value - r.pb.x);
      size.w = clamp_axis(r, 0, measure_text(m, wrap).x + r.pb.x);
    }
    if (!size.h) size.h = clamp_axis(r, 1, measure_text(m, std::max(0.0f, *size.w - r.pb.x)).y + r.pb.y);
    return Vec2(*size.w, *size.h);
  }
  if (b.image_size) {
    const Vec2 img = *b.image_size;
    if (size.w && !size.h && img.x > 0.0f) size.h = clamp_axis(r, 1, (*size.w - r.pb.x) * img.y / img.x + r.pb.y);
    if (size.h && !size.w && img.y > 0.0f) size.w = clamp_axis(r, 0, (*size.h - r.pb.y) * img.x / img.y + r.pb.x);
    if (!size.w) size.w = clamp_axis(r, 0, img.x + r.pb.x);
    if (!size.h) size.h = clamp_axis(r, 1, img.y + r.pb.y);
    return Vec2(*size.w, *size.h);
  }
  return Vec2(size.w ? *size.w : clamp_axis(r, 0, r.pb.x), size.h ? *size.h : clamp_axis(r, 1, r.pb.y));
}

// ---------------------------------------------------------------- flex

struct FlexItem {
  std::uint32_t id = 0;
  BorderRect margin;
  Vec2 margin_sum{0.0f};
  Sizes style;
  Vec2 min{0.0f}, max{kInf}, pb{0.0f};
  AlignSelf align = AlignSelf::Stretch;
  float grow = 0.0f, shrink = 1.0f;
  float basis = 0.0f, hypo = 0.0f, target = 0.0f, violation = 0.0f;
  float min_contribution = 0.0f;  // when measuring the container's min-content size
  bool frozen = false;
  float cross = 0.0f;  // hypothetical, then final cross size
  Vec2 pos{0.0f};      // margin-box corner inside the content box
};

struct FlexLine {
  std::size_t begin = 0, end = 0;
  float cross = 0.0f;
  float cross_pos = 0.0f;
};

Vec2 Solver::flex(std::uint32_t id, const Resolved& r, Sizes size, Sizes /*base*/, AvailableSpace aw,
                  AvailableSpace ah, bool perform) {
  LayoutBox& box = t_.boxes[id];
  const Node& s = *box.style;
  const int main = s.flex_direction == FlexDirection::Row ? 0 : 1;
  const int cross = 1 - main;
  const float scale = t_.scale;

  Sizes inner;
  if (size.w) inner.w = std::max(0.0f, *size.w - r.pb.x);
  if (size.h) inner.h = std::max(0.0f, *size.h - r.pb.y);
  AvailableSpace avail[2] = {inner.w ? AvailableSpace::definite(*inner.w) : shrink(aw, r.pb.x),
                             inner.h ? AvailableSpace::definite(*inner.h) : shrink(ah, r.pb.y)};
  const float gap_main = (main == 0 ? s.column_gap : s.row_gap).resolve_or_zero(at(inner, main), scale);
  const float gap_cross = (main == 0 ? s.row_gap : s.column_gap).resolve_or_zero(at(inner, cross), scale);

  // ---- items and their hypothetical main sizes
  std::vector<FlexItem> items;
  for (std::uint32_t c : box.children) {
    const Node& cs = *t_.boxes[c].style;
    if (cs.display == Display::None || cs.position_type == PositionType::Absolute) continue;
    FlexItem it;
    it.id = c;
    it.margin = resolve_rect(cs.margin, inner.w, scale);
    it.margin_sum = it.margin.sum();
    const Resolved cr = resolve(cs, inner);
    it.style = cr.style;
    it.min = cr.min;
    it.max = Vec2(std::max(cr.min.x, cr.max.x), std::max(cr.min.y, cr.max.y));
    it.pb = cr.pb;
    it.align = align_of(s, cs);
    it.grow = std::max(0.0f, cs.flex_grow);
    it.shrink = std::max(0.0f, cs.flex_shrink);
    // The cross size the item will have when it stretches across a known line.
    Opt cross_known = at(it.style, cross);
    if (!cross_known && it.align == AlignSelf::Stretch && at(inner, cross) &&
        (s.flex_wrap == FlexWrap::NoWrap)) {
      cross_known = clampf(*at(inner, cross) - at(it.margin_sum, cross), at(it.min, cross),
                           std::max(at(it.min, cross), at(it.max, cross)));
    }
    if (cross_known && !at(it.style, main) && cs.aspect_ratio && *cs.aspect_ratio > 0.0f) {
      const float ratio = *cs.aspect_ratio;
      const float derived = main == 0 ? *cross_known * ratio : *cross_known / ratio;
      const float clamped = clampf(derived, at(it.min, main), std::max(at(it.min, main), at(it.max, main)));
      at(it.style, main) = clamped;
      // A limited main size keeps the ratio by giving up cross size, unless stretching fixed it.
      if (clamped != derived && at(it.style, cross)) {
        cross_known = clampf(main == 0 ? clamped / ratio : clamped * ratio, at(it.min, cross),
                             std::max(at(it.min, cross), at(it.max, cross)));
        at(it.style, cross) = cross_known;
      }
    }
    Sizes known;
    at(known, cross) = cross_known;
    AvailableSpace child_avail[2];
    at(child_avail, cross) = shrink(avail[cross], at(it.margin_sum, cross));
    if (const Opt b = cs.flex_basis.resolve(at(inner, main), scale)) {
      it.basis = *b;
    } else if (at(it.style, main)) {
      it.basis = *at(it.style, main);
    } else {
      at(child_avail, main) = AvailableSpace::max_content();
      if (main == 0 && avail[0].is_definite()) at(child_avail, main) = shrink(avail[0], it.margin_sum.x);
      const Vec2 content = compute(c, known, inner, child_avail[0], child_avail[1], false);
      it.basis = at(content, main);
    }
    it.basis = std::max(it.basis, at(it.pb, main));
    // The content's own minimum, whatever size the item asks for.
    std::optional<float> content_min;
    auto content_min_of = [&] {
      if (!content_min) {
        at(child_avail, main) = AvailableSpace::min_content();
        ignore_size_ = {c, main};
        content_min = at(compute(c, known, inner, child_avail[0], child_avail[1], false), main);
        ignore_size_ = {kNoBox, 0};
      }
      return *content_min;
    };
    // Automatic minimum: an item that shows its overflow never shrinks below its content.
    const bool clips = main == 0 ? cs.overflow.clips_x() : cs.overflow.clips_y();
    if (min_of(cs, main).is_auto() && !clips) {
      float m = content_min_of();
      if (at(it.style, main)) m = std::min(m, *at(it.style, main));
      at(it.min, main) = std::min(m, at(it.max, main));
    }
    if (avail[main].kind == AvailableSpace::Kind::MinContent) {
      const float wanted = at(it.style, main) ? *at(it.style, main) : content_min_of();
      it.min_contribution =
          clampf(std::max(wanted, at(it.pb, main)), at(it.min, main), std::max(at(it.min, main), at(it.max, main)));
    }
    at(it.min, main) = std::max(at(it.min, main), at(it.pb, main));
    it.hypo = clampf(it.basis, at(it.min, main), std::max(at(it.min, main), at(it.max, main)));
    items.push_back(it);
  }

  // ---- lines
  std::vector<FlexLine> lines;
  const bool wrap = s.flex_wrap == FlexWrap::Wrap;
  {
    FlexLine line;
    float used = 0.0f;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const float outer = items[i].hypo + at(items[i].margin_sum, main);
      const bool breaks = wrap && i > line.begin &&
                          ((avail[main].is_definite() && used + gap_main + outer > avail[main].value + 0.001f) ||
                           avail[main].kind == AvailableSpace::Kind::MinContent);
      if (breaks) {
        line.end = i;
        lines.push_back(line);
        line = FlexLine{i, i};
        used = 0.0f;
      }
      used += (i > line.begin ? gap_main : 0.0f) + outer;
    }
    line.end = items.size();
    lines.push_back(line);
  }

  // ---- the container's inner main size
  float inner_main = 0.0f;
  if (at(inner, main)) {
    inner_main = *at(inner, main);
  } else {
    for (const auto& line : lines) {
      float sum = 0.0f;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        const auto& it = items[i];
        const bool min_content = avail[main].kind == AvailableSpace::Kind::MinContent;
        sum += (min_content ? it.min_contribution : it.hypo) + at(it.margin_sum, main);
      }
      if (line.end > line.begin) sum += gap_main * static_cast<float>(line.end - line.begin - 1);
      inner_main = std::max(inner_main, sum);
    }
    // Widths fit the room they are offered; heights grow with their content.
    if (main == 0 && avail[0].is_definite()) inner_main = std::min(inner_main, avail[0].value);
    inner_main = clamp_axis(r, main, inner_main + at(r.pb, main)) - at(r.pb, main);
  }

  // ---- flexible lengths, line by line
  for (const auto& line : lines) {
    const std::size_t n = line.end - line.begin;
    if (n == 0) continue;
    const float gaps = gap_main * static_cast<float>(n - 1);
    float used = gaps;
    for (std::size_t i = line.begin; i < line.end; ++i) used += items[i].hypo + at(items[i].margin_sum, main);
    const bool growing = used < inner_main;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      auto& it = items[i];
      it.target = it.hypo;
      it.frozen = (growing ? it.grow == 0.0f : it.shrink == 0.0f) || (growing && it.basis > it.hypo) ||
                  (!growing && it.basis < it.hypo);
    }
    auto free_space = [&] {
      float f = inner_main - gaps;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        const auto& it = items[i];
        f -= (it.frozen ? it.target : it.basis) + at(it.margin_sum, main);
      }
      return f;
    };
    const float initial_free = free_space();
    for (int round = 0; round < 64; ++round) {
      bool any = false;
      float factors = 0.0f, scaled = 0.0f;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        const auto& it = items[i];
        if (it.frozen) continue;
        any = true;
        factors += growing ? it.grow : it.shrink;
        scaled += it.shrink * it.basis;
      }
      if (!any) break;
      float remaining = free_space();
      if (factors < 1.0f && std::abs(initial_free * factors) < std::abs(remaining)) remaining = initial_free * factors;
      float total_violation = 0.0f;
      for (std::size_t i = line.begin; i < line.end; ++i) {
        auto& it = items[i];
        if (it.frozen) continue;
        float target = it.basis;
        if (growing && factors > 0.0f) target = it.basis + remaining * it.grow / factors;
        else if (!growing && scaled > 0.0f) target = it.basis + remaining * it.shrink * it.basis / scaled;
        const float clamped = clampf(target, at(it.min, main), std::max(at(it.min, main), at(it.max, main)));
        it.violation = clamped - target;
        it.target = clamped;
        total_violation += it.violation;
      }
      for (std::size_t i = line.begin; i < line.end; ++i) {
        auto& it = items[i];
        if (it.frozen) continue;
        if (total_violation == 0.0f || (total_violation > 0.0f && it.violation > 0.0f) ||
            (total_violation < 0.0f && it.violation < 0.0f))
          it.frozen = true;
      }
    }
  }

  // ---- cross sizes
  for (auto& it : items) {
    if (at(it.style, cross)) {
      it.cross = *at(it.style, cross);
    } else {
      Sizes known;
      at(known, main) = it.target;
      AvailableSpace child_avail[2];
      at(child_avail, main) = AvailableSpace::definite(it.target);
      at(child_avail, cross) = shrink(avail[cross], at(it.margin_sum, cross));
      it.cross = at(compute(it.id, known, inner, child_avail[0], child_avail[1], false), cross);
    }
    it.cross = clampf(it.cross, at(it.min, cross), std::max(at(it.min, cross), at(it.max, cross)));
    it.cross = std::max(it.cross, at(it.pb, cross));
  }
  for (auto& line : lines) {
    line.cross = 0.0f;
    for (std::size_t i = line.begin; i < line.end; ++i)
      line.cross = std::max(line.cross, items[i].cross + at(items[i].margin_sum, cross));
  }
  if (!wrap && at(inner, cross) && !lines.empty()) lines[0].cross = *at(inner, cross);

  float inner_cross = 0.0f;
  if (at(inner, cross)) {
    inner_cross = *at(inner, cross);
  } else {
    for (const auto& line : lines) inner_cross += line.cross;
    inner_cross += gap_cross * static_cast<float>(lines.size() - 1);
    inner_cross = clamp_axis(r, cross, inner_cross + at(r.pb, cross)) - at(r.pb, cross);
    if (!wrap && !lines.empty()) lines[0].cross = inner_cross;
  }

  // ---- distributing lines across the cross axis
  {
    float used = gap_cross * static_cast<float>(lines.size() - 1);
    for (const auto& line : lines) used += line.cross;
    const float free = inner_cross - used;
    const auto n = static_cast<float>(lines.size());
    float start = 0.0f, between = 0.0f;
    const AlignContent ac = s.align_content == AlignContent::Default ? AlignContent::Stretch : s.align_content;
    if (wrap) {
      switch (ac) {
        case AlignContent::Stretch:
          if (free > 0.0f)
            for (auto& line : lines) line.cross += free / n;
          break;
        case AlignContent::Center: start = 0.5f * free; break;
        case AlignContent::End: start = free; break;
        case AlignContent::SpaceBetween:
          if (free > 0.0f && lines.size() > 1) between = free / (n - 1.0f);
          break;
        case AlignContent::SpaceAround:
          if (free > 0.0f) {
            between = free / n;
            start = 0.5f * between;
          } else {
            start = 0.5f * free;
          }
          break;
        case AlignContent::SpaceEvenly:
          if (free > 0.0f) between = start = free / (n + 1.0f);
          else start = 0.5f * free;
          break;
        default: break;
      }
    }
    float pos = start;
    for (auto& line : lines) {
      line.cross_pos = pos;
      pos += line.cross + gap_cross + between;
    }
  }

  Vec2 result;
  at(result, main) = inner_main + at(r.pb, main);
  at(result, cross) = inner_cross + at(r.pb, cross);
  if (!perform) return result;

  // ---- final sizes and positions
  const JustifyContent justify = justify_of(s);
  Vec2 extent(0.0f);
  for (const auto& line : lines) {
    const std::size_t n = line.end - line.begin;
    if (n == 0) continue;
    float used = gap_main * static_cast<float>(n - 1);
    for (std::size_t i = line.begin; i < line.end; ++i) used += items[i].target + at(items[i].margin_sum, main);
    const float free = inner_main - used;
    const auto count = static_cast<float>(n);
    float pos = 0.0f, between = 0.0f;
    switch (justify) {
      case JustifyContent::SpaceBetween:
        if (free > 0.0f && n > 1) between = free / (count - 1.0f);
        break;
      case JustifyContent::SpaceAround:
        if (free > 0.0f) {
          between = free / count;
          pos = 0.5f * between;
        } else {
          pos = 0.5f * free;
        }
        break;
      case JustifyContent::SpaceEvenly:
        if (free > 0.0f) between = pos = free / (count + 1.0f);
        else pos = 0.5f * free;
        break;
      default: pos = justify_share(justify) * free; break;
    }
    for (std::size_t i = line.begin; i < line.end; ++i) {
      auto& it = items[i];
      const float outer_cross = line.cross - at(it.margin_sum, cross);
      if (it.align == AlignSelf::Stretch && !at(it.style, cross)) {
        it.cross = std::max(at(it.pb, cross), clampf(outer_cross, at(it.min, cross),
                                                      std::max(at(it.min, cross), at(it.max, cross))));
      }
      at(it.pos, main) = pos + at(it.margin.min_inset, main);
      at(it.pos, cross) = line.cross_pos + at(it.margin.min_inset, cross) +
                          (it.align == AlignSelf::Stretch ? 0.0f : align_share(it.align) * (outer_cross - it.cross));
      pos += it.target + at(it.margin_sum, main) + gap_main + between;

      Sizes known;
      at(known, main) = it.target;
      at(known, cross) = it.cross;
      const Vec2 final_size = compute(it.id, known, inner, AvailableSpace::definite(known.w.value()),
                                      AvailableSpace::definite(known.h.value()), true);
      LayoutBox& child = t_.boxes[it.id];
      child.location = r.border.min_inset + r.padding.min_inset + it.pos;
      extent = glm::max(extent, it.pos + final_size + it.margin.max_inset);
    }
  }
  finish(id, r, result, extent);
  place_absolute_children(id);
  apply_scroll(id);
  return result;
}

// ---------------------------------------------------------------- grid

Vec2 Solver::grid(std::uint32_t id, const Resolved& r, Sizes size, AvailableSpace aw, bool perform) {
  LayoutBox& box = t_.boxes[id];
  const Node& s = *box.style;
  const float scale = t_.scale;
  std::vector<GridTrack> tracks = s.grid_template_columns;
  if (tracks.empty()) tracks.push_back(GridTrack::automatic());
  const std::size_t ncols = tracks.size();

  Sizes inner;
  if (size.w) inner.w = std::max(0.0f, *size.w - r.pb.x);
  if (size.h) inner.h = std::max(0.0f, *size.h - r.pb.y);
  const AvailableSpace avail_w = inner.w ? AvailableSpace::definite(*inner.w) : shrink(aw, r.pb.x);
  const float gap_x = s.column_gap.resolve_or_zero(inner.w, scale);
  const float gap_y = s.row_gap.resolve_or_zero(inner.h, scale);

  std::vector<std::uint32_t> cells;
  for (std::uint32_t c : box.children) {
    const Node& cs = *t_.boxes[c].style;
    if (cs.display != Display::None && cs.position_type != PositionType::Absolute) cells.push_back(c);
  }
  const std::size_t nrows = (cells.size() + ncols - 1) / ncols;
  auto margins = [&](std::uint32_t c) { return resolve_rect(t_.boxes[c].style->margin, inner.w, scale); };
  auto contribution = [&](std::size_t col, AvailableSpace kind) {
    float w = 0.0f;
    for (std::size_t i = col; i < cells.size(); i += ncols) {
      const float m = margins(cells[i]).sum().x;
      w = std::max(w, compute(cells[i], {}, Sizes{}, kind, AvailableSpace::max_content(), false).x + m);
    }
    return w;
  };

  // Column widths: fixed tracks, content-sized tracks, then fractions of what is left.
  std::vector<float> cols(ncols, 0.0f);
  float fixed = gap_x * static_cast<float>(ncols - 1);
  float fr_sum = 0.0f;
  for (std::size_t c = 0; c < ncols; ++c) {
    const GridTrack& tr = tracks[c];
    if (tr.kind == GridTrack::Kind::Px) cols[c] = tr.value * scale;
    else if (tr.kind == GridTrack::Kind::Percent && inner.w) cols[c] = *inner.w * tr.value * 0.01f;
    else if (tr.kind == GridTrack::Kind::Fr) fr_sum += std::max(0.0f, tr.value);
    else cols[c] = contribution(c, AvailableSpace::max_content());
    if (tr.kind != GridTrack::Kind::Fr) fixed += cols[c];
  }
  if (fr_sum > 0.0f) {
    float per_fr = 0.0f;
    if (inner.w) {
      per_fr = std::max(0.0f, *inner.w - fixed) / std::max(fr_sum, 1.0f);
    } else {
      for (std::size_t c = 0; c < ncols; ++c)
        if (tracks[c].kind == GridTrack::Kind::Fr && tracks[c].value > 0.0f)
          per_fr = std::max(per_fr, contribution(c, AvailableSpace::max_content()) / tracks[c].value);
      if (avail_w.is_definite() && fixed + per_fr * fr_sum > avail_w.value)
        per_fr = std::max(0.0f, avail_w.value - fixed) / std::max(fr_sum, 1.0f);
    }
    for (std::size_t c = 0; c < ncols; ++c) {
      if (tracks[c].kind != GridTrack::Kind::Fr) continue;
      cols[c] = std::max(per_fr * std::max(0.0f, tracks[c].value), contribution(c, AvailableSpace::min_content()));
    }
  }
  float inner_w = gap_x * static_cast<float>(ncols - 1);
  for (float w : cols) inner_w += w;
  if (inner.w) inner_w = *inner.w;
  else inner_w = clamp_axis(r, 0, inner_w + r.pb.x) - r.pb.x;

  // Row heights from the items at their column's width.
  std::vector<float> rows(nrows, 0.0f);
  std::vector<Vec2> item_size(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::uint32_t c = cells[i];
    const Node& cs = *t_.boxes[c].style;
    const BorderRect m = margins(c);
    const float cell_w = cols[i % ncols];
    const Resolved cr = resolve(cs, Sizes{cell_w, std::nullopt});
    Sizes known;
    known.w = cr.style.w ? *cr.style.w : std::max(cr.pb.x, cell_w - m.sum().x);
    const Vec2 sz = compute(c, known, Sizes{cell_w, std::nullopt}, AvailableSpace::definite(*known.w),
                            AvailableSpace::max_content(), false);
    item_size[i] = sz;
    rows[i / ncols] = std::max(rows[i / ncols], sz.y + m.sum().y);
  }
  float inner_h = gap_y * static_cast<float>(nrows > 0 ? nrows - 1 : 0);
  for (float h : rows) inner_h += h;
  if (inner.h) inner_h = *inner.h;
  else inner_h = clamp_axis(r, 1, inner_h + r.pb.y) - r.pb.y;

  const Vec2 result(inner_w + r.pb.x, inner_h + r.pb.y);
  if (!perform) return result;

  Vec2 extent(0.0f);
  const Vec2 origin = r.border.min_inset + r.padding.min_inset;
  float y = 0.0f;
  for (std::size_t row = 0; row < nrows; ++row) {
    float x = 0.0f;
    for (std::size_t col = 0; col < ncols; ++col) {
      const std::size_t i = row * ncols + col;
      if (i >= cells.size()) break;
      const std::uint32_t c = cells[i];
      const Node& cs = *t_.boxes[c].style;
      const BorderRect m = margins(c);
      const AlignSelf align = align_of(s, cs);
      Vec2 sz = item_size[i];
      const float cell_h = rows[row];
      if (align == AlignSelf::Stretch && cs.height.is_auto()) sz.y = std::max(sz.y, cell_h - m.sum().y);
      const float dy = align == AlignSelf::Stretch ? 0.0f : align_share(align) * (cell_h - m.sum().y - sz.y);
      const Vec2 pos(x + m.min_inset.x, y + m.min_inset.y + dy);
      compute(c, Sizes{sz.x, sz.y}, Sizes{cols[col], cell_h}, AvailableSpace::definite(sz.x),
              AvailableSpace::definite(sz.y), true);
      t_.boxes[c].location = origin + pos;
      extent = glm::max(extent, pos + sz + m.max_inset);
      x += cols[col] + gap_x;
    }
    y += rows[row] + gap_y;
  }
  finish(id, r, result, extent);
  place_absolute_children(id);
  apply_scroll(id);
  return result;
}

// ---------------------------------------------------------------- absolute positioning

void Solver::place_absolute_children(std::uint32_t id) {
  const LayoutBox& box = t_.boxes[id];
  const Node& s = *box.style;
  const Vec2 cb_origin = box.border.min_inset;
  const Vec2 cb_size = box.size - box.border.sum();
  const Vec2 content_origin = cb_origin + box.padding.min_inset;
  const Vec2 content_size = cb_size - box.padding.sum();
  const int main = s.flex_direction == FlexDirection::Row ? 0 : 1;
  const std::vector<std::uint32_t> children = box.children;
  for (std::uint32_t c : children) {
    const Node& cs = *t_.boxes[c].style;
    if (cs.position_type != PositionType::Absolute) continue;
    if (cs.display == Display::None) {
      hide(c);
      continue;
    }
    Vec2 share(0.0f);
    if (s.display == Display::Flex) {
      at(share, main) = justify_share(justify_of(s));
      const AlignSelf a = align_of(s, cs);
      at(share, 1 - main) = a == AlignSelf::Stretch ? 0.0f : align_share(a);
    }
    place_absolute(c, cb_origin, cb_size, content_origin, content_size, share);
  }
}

void Solver::place_absolute(std::uint32_t id, Vec2 cb_origin, Vec2 cb_size, Vec2 content_origin, Vec2 content_size,
                            Vec2 static_share) {
  const Node& s = *t_.boxes[id].style;
  if (s.display == Display::None) {
    hide(id);
    return;
  }
  const float scale = t_.scale;
  const Sizes base{cb_size.x, cb_size.y};
  const BorderRect m = resolve_rect(s.margin, base.w, scale);
  const Opt lo[2] = {s.left.resolve(base.w, scale), s.top.resolve(base.h, scale)};
  const Opt hi[2] = {s.right.resolve(base.w, scale), s.bottom.resolve(base.h, scale)};
  const Resolved r = resolve(s, base);
  Sizes known;
  AvailableSpace avail[2];
  for (int a = 0; a < 2; ++a) {
    const float room = at(cb_size, a) - lo[a].value_or(0.0f) - hi[a].value_or(0.0f) - at(m.sum(), a);
    if (!at(r.style, a) && lo[a] && hi[a])
      at(known, a) = clampf(room, std::max(at(r.min, a), at(r.pb, a)), std::max(at(r.min, a), at(r.max, a)));
    avail[a] = AvailableSpace::definite(std::max(0.0f, room));
  }
  // Heights are not limited by the room below: content may run past the containing block.
  if (!known.h) avail[1] = AvailableSpace::max_content();
  const Vec2 measured = compute(id, known, base, avail[0], avail[1], false);
  const Vec2 final_size = compute(id, Sizes{measured.x, measured.y}, base, AvailableSpace::definite(measured.x),
                                  AvailableSpace::definite(measured.y), true);
  Vec2 pos;
  for (int a = 0; a < 2; ++a) {
    if (lo[a]) {
      at(pos, a) = at(cb_origin, a) + *lo[a] + at(m.min_inset, a);
    } else if (hi[a]) {
      at(pos, a) = at(cb_origin, a) + at(cb_size, a) - *hi[a] - at(m.max_inset, a) - at(final_size, a);
    } else {
      const float free = at(content_size, a) - at(final_size, a) - at(m.sum(), a);
      at(pos, a) = at(content_origin, a) + at(m.min_inset, a) + at(static_share, a) * free;
    }
  }
  t_.boxes[id].location = pos;
}

void Solver::apply_scroll(std::uint32_t id) {
  LayoutBox& box = t_.boxes[id];
  const Overflow o = box.style->overflow;
  Vec2 offset(0.0f);
  const Vec2 view = box.size - box.border.sum() - box.padding.sum();
  if (o.x == OverflowAxis::Scroll) offset.x = clampf(box.scroll.x, 0.0f, std::max(0.0f, box.content_size.x - view.x));
  if (o.y == OverflowAxis::Scroll) offset.y = clampf(box.scroll.y, 0.0f, std::max(0.0f, box.content_size.y - view.y));
  if (offset == Vec2(0.0f)) return;
  for (std::uint32_t c : box.children) t_.boxes[c].location -= offset;
}

}  // namespace

void layout_root(LayoutTree& tree, std::uint32_t root, Vec2 viewport) {
  for (auto& b : tree.boxes) b.cache.clear();
  Solver solver(tree);
  solver.place_absolute(root, Vec2(0.0f), viewport, Vec2(0.0f), viewport, Vec2(0.0f));
}

}  // namespace engine::ui
