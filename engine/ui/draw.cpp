// Fills the 2-D draw list from the laid-out nodes, in stacking order.
#include <algorithm>

#include "engine/ui/systems.hpp"

namespace engine::ui {
namespace {

bool visible_color(const Color& c) { return c.a > 0.0f; }

render::Affine2 to_render(const Affine2& a) {
  render::Affine2 r;
  r.m = Mat3(1.0f);
  r.m[0][0] = a.m[0][0];
  r.m[0][1] = a.m[0][1];
  r.m[1][0] = a.m[1][0];
  r.m[1][1] = a.m[1][1];
  r.t = a.t;
  return r;
}

float resolve_radius(const Val& v, float smaller_side, float scale) {
  return std::clamp(v.resolve_or_zero(smaller_side, scale), 0.0f, 0.5f * smaller_side);
}

}  // namespace

void fill_draw_list(Res<UiStack> stack,
                    Query<const ComputedNode&, const UiGlobalTransform&, const CalculatedClip&,
                          const scene::InheritedVisibility*, const BackgroundColor*, const BorderColor*,
                          const BorderRadius*, const Outline*, const ImageNode*, const TextLayoutInfo*,
                          const TextColor*, const TextShadow*>
                        nodes,
                    Res<UiTargetInfo> target, ResMut<render::Draw2dList> list) {
  auto& items = list->items;
  items.clear();
  std::uint32_t order = 0;
  const float scale = target->combined_scale();
  for (const UiStack::Entry& entry : stack->entries) {
    const auto row = nodes.get(entry.entity);
    if (!row) continue;
    const auto& [cn, global, clip, visible, background, border, radius, outline, image, text, text_color,
                 shadow] = *row;
    if ((visible && !visible->visible) || cn.is_empty()) continue;

    render::Draw2dItem base;
    base.transform = to_render(global.affine);
    if (clip.clip) base.clip = *clip.clip;
    base.z = entry.global_z;
    const Vec2 half = 0.5f * cn.size;

    // Background, border and outline in one box.
    const bool has_background = background && visible_color(background->color);
    const bool has_border = border && cn.border.sum() != Vec2(0.0f) &&
                            (visible_color(border->left) || visible_color(border->top) ||
                             visible_color(border->right) || visible_color(border->bottom));
    const float outline_width = outline ? outline->width.resolve_or_zero(cn.size.x, scale) : 0.0f;
    const bool has_outline = outline && outline_width > 0.0f && visible_color(outline->color);
    if (has_background || has_border || has_outline) {
      render::Draw2dItem box = base;
      box.kind = render::Draw2dItem::Kind::Box;
      box.min = -half;
      box.size = cn.size;
      box.color = has_background ? background->color.to_linear() : Vec4(0.0f);
      if (has_border) {
        box.border_widths = Vec4(cn.border.min_inset.x, cn.border.min_inset.y, cn.border.max_inset.x,
                                 cn.border.max_inset.y);
        box.border_color[0] = border->left.to_linear();
        box.border_color[1] = border->top.to_linear();
        box.border_color[2] = border->right.to_linear();
        box.border_color[3] = border->bottom.to_linear();
      }
      if (radius) {
        const float side = std::min(cn.size.x, cn.size.y);
        box.corner_radii = Vec4(resolve_radius(radius->top_left, side, scale),
                                resolve_radius(radius->top_right, side, scale),
                                resolve_radius(radius->bottom_right, side, scale),
                                resolve_radius(radius->bottom_left, side, scale));
      }
      if (has_outline) {
        box.outline_width = outline_width;
        box.outline_offset = outline->offset.resolve_or_zero(cn.size.x, scale);
        box.outline_color = outline->color.to_linear();
      }
      box.order = order++;
      items.push_back(std::move(box));
    }

    // An image fills the content box.
    if (image && image->image) {
      render::Draw2dItem img = base;
      img.kind = render::Draw2dItem::Kind::Image;
      img.min = -half + cn.border.min_inset + cn.padding.min_inset;
      img.size = glm::max(Vec2(0.0f), cn.content_box_size());
      img.color = image->color.to_linear();
      img.image = image->image.weak();
      img.flip_x = image->flip_x;
      img.flip_y = image->flip_y;
      img.order = order++;
      items.push_back(std::move(img));
    }

    // Text: the shadow first, then the glyphs.
    if (text && !text->glyphs.empty()) {
      const Vec4 fill = text_color ? text_color->color.to_linear() : Vec4(1.0f);
      const TextLayoutInfo& layout = *text;  // clang 14 cannot capture a structured binding
      auto emit = [&](Vec2 offset, Vec4 color) {
        for (const PositionedGlyph& g : layout.glyphs) {
          if (g.size.x <= 0.0f || g.size.y <= 0.0f || !g.atlas.valid()) continue;
          render::Draw2dItem glyph = base;
          glyph.kind = render::Draw2dItem::Kind::Glyph;
          glyph.min = g.position - 0.5f * g.size - half + offset;
          glyph.size = g.size;
          glyph.color = color;
          glyph.image = asset::Handle<render::Image>(g.atlas);
          const auto page = static_cast<float>(FontSystem::kPageSize);
          glyph.uv = Vec4(Vec2(g.atlas_min) / page, Vec2(g.atlas_max) / page);
          glyph.order = order++;
          items.push_back(std::move(glyph));
        }
      };
      if (shadow && visible_color(shadow->color)) emit(shadow->offset * scale, shadow->color.to_linear());
      if (fill.a > 0.0f) emit(Vec2(0.0f), fill);
    }
  }
}

}  // namespace engine::ui
