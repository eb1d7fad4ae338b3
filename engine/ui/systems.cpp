// Preparation, layout and post-layout systems.
#include "engine/ui/systems.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::ui {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

float window_scale(const UiWindow& w) {
  return std::isfinite(w.scale_factor) && w.scale_factor > 0.0f ? w.scale_factor : 1.0f;
}
float ui_scale_of(const std::optional<Res<UiScale>>& s) { return s ? (*s)->effective() : 1.0f; }

// The topmost ancestor that is still a node (the node itself when its parent is none).
template <typename Q, typename ParentOf>
Entity root_of(Entity e, Q& nodes, ParentOf parent_of) {
  for (int guard = 0; guard < 4096; ++guard) {
    const std::optional<Entity> p = parent_of(e);
    if (!p || !nodes.contains(*p)) return e;
    e = *p;
  }
  return e;
}

void sort_unique(std::vector<Entity>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

void on_node_removed(ecs::World& world, ecs::Entity e) {
  auto* state = world.resource_ptr<UiLayoutState>();
  if (!state) return;
  state->stack_dirty = true;
  if (const auto parent = world.parent_of(e)) state->removed_from.push_back(*parent);
}

void on_stacking_removed(ecs::World& world, ecs::Entity) {
  if (auto* state = world.resource_ptr<UiLayoutState>()) state->stack_dirty = true;
}

// ---------------------------------------------------------------- preparation

void shape_texts(Query<Ref<Text>, Ref<TextFont>, Ref<TextLayout>, TextMeasure&> texts, ResMut<UiFonts> fonts,
                 Res<UiWindow> window, std::optional<Res<UiScale>> ui_scale, Local<float> last_scale,
                 ResMut<UiLayoutStats> stats) {
  FontSystem* system = fonts.bypass_change_detection().system.get();
  if (!system) return;
  const float scale = window_scale(*window) * ui_scale_of(ui_scale);
  const bool all = *last_scale != scale;
  *last_scale = scale;
  for (auto [text, font, layout, measure] : texts) {
    if (!all && !text.is_changed() && !font.is_changed() && !layout.is_changed()) continue;
    TextMeasure m;
    if (font->font_size > 0.0f && std::isfinite(font->font_size)) {
      m = shape_text(*system, text->value, font->face, font->font_size * scale, layout->linebreak);
    }
    m.revision = measure.read().revision + 1;
    measure.set_if_neq(std::move(m));
    ++stats->texts_shaped;
  }
}

void measure_images(Query<const ImageNode&, ImageMeasure&> images, Res<asset::Assets<render::Image>> assets) {
  for (auto [node, measure] : images) {
    ImageMeasure m;
    if (const render::Image* img = assets->get(node.image)) m.size = UVec2(img->width, img->height);
    measure.set_if_neq(m);
  }
}

// ---------------------------------------------------------------- layout

void layout_nodes(Query<Entity, With<Node>,
                        Or<Changed<Node>, Changed<ecs::Children>, Changed<ecs::ChildOf>, Changed<TextMeasure>,
                           Changed<ImageMeasure>, Changed<ScrollPosition>>>
                      changed,
                  Query<Entity, const Node&, const ecs::Children*, const ecs::ChildOf*, const TextMeasure*,
                        const ImageMeasure*, const ScrollPosition*>
                      nodes,
                  Query<ComputedNode&> computed, Res<UiWindow> window, std::optional<Res<UiScale>> ui_scale,
                  ResMut<UiTargetInfo> target, ResMut<UiLayoutState> state, ResMut<UiLayoutStats> stats,
                  Local<LayoutTree> scratch) {
  const UiTargetInfo now{window->physical_size, window_scale(*window), ui_scale_of(ui_scale)};
  const bool all = target.set_if_neq(now);
  auto parent_of = [&](Entity e) -> std::optional<Entity> {
    const auto row = nodes.get(e);
    if (!row) return std::nullopt;
    const ecs::ChildOf* link = std::get<3>(*row);
    return link ? std::optional<Entity>(link->parent) : std::nullopt;
  };

  std::vector<Entity> roots;
  if (all) {
    for (auto [e, node, children, link, text, image, scroll] : nodes)
      if (!link || !nodes.contains(link->parent)) roots.push_back(e);
  } else {
    for (Entity e : changed) roots.push_back(root_of(e, nodes, parent_of));
    for (Entity p : state->removed_from)
      if (nodes.contains(p)) roots.push_back(root_of(p, nodes, parent_of));
  }
  if (!state->removed_from.empty()) state.bypass_change_detection().removed_from.clear();
  sort_unique(roots);
  if (roots.empty()) return;

  LayoutTree& tree = *scratch;
  tree.scale = now.combined_scale();
  std::vector<Entity> entities;
  for (Entity root : roots) {
    tree.boxes.clear();
    tree.solves = 0;
    entities.clear();
    // Depth-first copy of the node tree; children that are not nodes are left out.
    std::vector<std::pair<Entity, std::uint32_t>> stack{{root, 0xFFFFFFFFu}};
    while (!stack.empty()) {
      const auto [e, parent] = stack.back();
      stack.pop_back();
      const auto row = nodes.get(e);
      if (!row) continue;
      const auto& [entity, node, children, link, text, image, scroll] = *row;
      const auto index = static_cast<std::uint32_t>(tree.boxes.size());
      LayoutBox box;
      box.style = &node;
      box.text = text;
      if (image && image->size) box.image_size = Vec2(*image->size) * tree.scale;
      if (scroll) box.scroll = scroll->offset * tree.scale;
      tree.boxes.push_back(std::move(box));
      entities.push_back(e);
      if (parent != 0xFFFFFFFFu) tree.boxes[parent].children.push_back(index);
      if (children) {
        for (auto it = children->list.rbegin(); it != children->list.rend(); ++it)
          if (nodes.contains(*it)) stack.emplace_back(*it, index);
      }
    }
    if (tree.boxes.empty()) continue;
    layout_root(tree, 0, Vec2(now.physical_size));
    for (std::size_t i = 0; i < tree.boxes.size(); ++i) {
      const LayoutBox& b = tree.boxes[i];
      ComputedNode cn;
      cn.size = b.size;
      cn.content_size = b.content_size;
      cn.location = b.location;
      cn.border = b.border;
      cn.padding = b.padding;
      cn.inverse_scale_factor = 1.0f / tree.scale;
      if (auto out = computed.get(entities[i])) out.set_if_neq(cn);
    }
    ++stats->roots_laid_out;
    stats->node_solves += tree.solves;
  }
}

void layout_texts(Query<Ref<ComputedNode>, Ref<TextMeasure>, Ref<TextLayout>, TextLayoutInfo&> texts,
                  ResMut<UiFonts> fonts, ResMut<asset::Assets<render::Image>> images, ResMut<UiLayoutStats> stats) {
  FontSystem* system = fonts.bypass_change_detection().system.get();
  auto& store = images.bypass_change_detection();
  for (auto [node, measure, layout, info] : texts) {
    if (!node.is_changed() && !measure.is_changed() && !layout.is_changed()) continue;
    const ComputedNode& cn = *node;
    TextLayoutInfo next;
    next.scale_factor = 1.0f / cn.inverse_scale_factor;
    if (system && !cn.is_empty()) {
      const float width = std::max(0.0f, cn.content_box_size().x);
      next = layout_glyphs(*measure, *system, store, cn.border.min_inset + cn.padding.min_inset, width, width,
                           layout->justify, 1.0f / cn.inverse_scale_factor);
    }
    info.set_if_neq(std::move(next));
    ++stats->texts_laid_out;
  }
  if (system) system->flush(store);
}

// ---------------------------------------------------------------- post-layout

void update_stack(Query<Entity, With<Node>,
                        Or<ecs::Added<Node>, Changed<ecs::Children>, Changed<ecs::ChildOf>, Changed<ZIndex>,
                           Changed<GlobalZIndex>>>
                      changed,
                  Query<Entity, const ecs::Children*, const ecs::ChildOf*, const ZIndex*, const GlobalZIndex*,
                        With<Node>>
                      nodes,
                  ResMut<UiStack> stack, ResMut<UiLayoutState> state, ResMut<UiLayoutStats> stats) {
  if (!state->stack_dirty && changed.is_empty()) return;
  state.bypass_change_detection().stack_dirty = false;

  struct Root {
    std::int32_t global_z, local_z;
    Entity e;
  };
  std::vector<Root> roots;
  for (auto [e, children, link, z, gz] : nodes) {
    const bool top = !link || !nodes.contains(link->parent);
    if (top || gz) roots.push_back(Root{gz ? gz->value : 0, z ? z->value : 0, e});
  }
  std::stable_sort(roots.begin(), roots.end(), [](const Root& a, const Root& b) {
    return a.global_z != b.global_z ? a.global_z < b.global_z : a.local_z < b.local_z;
  });

  std::vector<UiStack::Entry> out;
  std::vector<std::pair<std::int32_t, Entity>> kids;
  // Depth first; a subtree with its own GlobalZIndex is drawn as its own root instead.
  auto visit = [&](auto&& self, Entity e, std::int32_t global_z) -> void {
    out.push_back(UiStack::Entry{e, global_z});
    const auto row = nodes.get(e);
    if (!row) return;
    const ecs::Children* children = std::get<1>(*row);
    if (!children) return;
    std::vector<std::pair<std::int32_t, Entity>> order;
    for (Entity c : children->list) {
      const auto child = nodes.get(c);
      if (!child || std::get<4>(*child)) continue;
      const ZIndex* z = std::get<3>(*child);
      order.emplace_back(z ? z->value : 0, c);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [z, c] : order) self(self, c, global_z);
  };
  for (const Root& r : roots) visit(visit, r.e, r.global_z);
  stack->entries = std::move(out);
  ++stats->stack_rebuilds;
}

void propagate_ui_transforms(
    Query<Entity, With<Node>,
          Or<Changed<ComputedNode>, Changed<UiTransform>, Changed<Node>, Changed<ecs::Children>,
             Changed<ecs::ChildOf>>>
        changed,
    Query<Entity, const ComputedNode&, const UiTransform*, const Node&, const ecs::Children*, const ecs::ChildOf*>
        nodes,
    Query<UiGlobalTransform&, CalculatedClip&> out, ResMut<UiLayoutStats> stats) {
  auto parent_of = [&](Entity e) -> std::optional<Entity> {
    const auto row = nodes.get(e);
    if (!row) return std::nullopt;
    const ecs::ChildOf* link = std::get<5>(*row);
    return link ? std::optional<Entity>(link->parent) : std::nullopt;
  };
  std::vector<Entity> roots;
  for (Entity e : changed) roots.push_back(root_of(e, nodes, parent_of));
  sort_unique(roots);

  auto visit = [&](auto&& self, Entity e, const Affine2& parent, Vec2 parent_size, bool is_root,
                   const std::optional<Vec4>& clip) -> void {
    const auto row = nodes.get(e);
    if (!row) return;
    const auto& [entity, cn, local, style, children, link] = *row;
    const Vec2 centre = cn.location + 0.5f * cn.size - (is_root ? Vec2(0.0f) : 0.5f * parent_size);
    Affine2 own;
    if (local) {
      const float scale = 1.0f / cn.inverse_scale_factor;
      const Vec2 t(local->translation.x.resolve_or_zero(cn.size.x, scale),
                   local->translation.y.resolve_or_zero(cn.size.y, scale));
      const glm::mat2 rot(local->rotation.cos, local->rotation.sin, -local->rotation.sin, local->rotation.cos);
      const glm::mat2 sc(local->scale.x, 0.0f, 0.0f, local->scale.y);
      own = Affine2{rot * sc, t};
    }
    const Affine2 global = parent * Affine2::translation(centre) * own;
    if (auto o = out.get(e)) {
      auto& [g, c] = *o;
      g.set_if_neq(UiGlobalTransform{global});
      c.set_if_neq(CalculatedClip{clip});
    }
    if (!children) return;
    std::optional<Vec4> inner = clip;
    if (style.overflow.clips_x() || style.overflow.clips_y()) {
      const Vec2 lo = -0.5f * cn.size + cn.border.min_inset;
      const Vec2 hi = 0.5f * cn.size - cn.border.max_inset;
      Vec2 mn(kInf), mx(-kInf);
      for (const Vec2 corner : {lo, Vec2(hi.x, lo.y), hi, Vec2(lo.x, hi.y)}) {
        const Vec2 p = global.apply(corner);
        mn = glm::min(mn, p);
        mx = glm::max(mx, p);
      }
      Vec4 box(style.overflow.clips_x() ? mn.x : -kInf, style.overflow.clips_y() ? mn.y : -kInf,
               style.overflow.clips_x() ? mx.x : kInf, style.overflow.clips_y() ? mx.y : kInf);
      if (clip) box = Vec4(std::max(box.x, clip->x), std::max(box.y, clip->y), std::min(box.z, clip->z),
                           std::min(box.w, clip->w));
      inner = box;
    }
    for (Entity c : children->list) self(self, c, global, cn.size, false, inner);
  };
  for (Entity root : roots) {
    visit(visit, root, Affine2{}, Vec2(0.0f), true, std::nullopt);
    ++stats->transform_trees;
  }
}

std::optional<Affine2> Affine2::inverse() const {
  const float det = glm::determinant(m);
  if (!(std::abs(det) > 1e-12f) || !std::isfinite(det)) return std::nullopt;
  const glm::mat2 inv = glm::inverse(m);
  return Affine2{inv, -(inv * t)};
}

}  // namespace engine::ui
