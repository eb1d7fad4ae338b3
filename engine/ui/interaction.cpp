// Pointer input, picking, interaction states, relative cursor positions, clicks and wheel scrolling.
#include <algorithm>

#include "engine/ui/systems.hpp"

namespace engine::ui {
namespace {

// Logical pixels one wheel line scrolls.
constexpr float kWheelLine = 20.0f;

bool contains(const std::vector<Entity>& v, Entity e) { return std::find(v.begin(), v.end(), e) != v.end(); }

}  // namespace

void read_pointer_input(ecs::MessageReader<CursorMoved> moves, ecs::MessageReader<MouseButtonInput> buttons,
                        ecs::MessageReader<MouseWheel> wheels, ResMut<UiPointer> pointer) {
  UiPointer& p = pointer.bypass_change_detection();
  const UiPointer before = p;
  p.just_pressed = {};
  p.just_released = {};
  p.wheel = Vec2(0.0f);
  for (std::size_t b = 0; b < kPointerButtons; ++b) {
    if (!p.deferred_release[b]) continue;
    p.deferred_release[b] = false;
    p.held[b] = false;
    p.just_released[b] = true;
  }
  for (const CursorMoved& m : moves.read()) p.position = m.position;
  for (const MouseWheel& w : wheels.read()) p.wheel += w.lines;
  for (const MouseButtonInput& in : buttons.read()) {
    const auto b = static_cast<std::size_t>(in.button);
    if (b >= kPointerButtons) continue;
    if (in.pressed) {
      if (!p.held[b]) {
        p.held[b] = true;
        p.just_pressed[b] = true;
      }
    } else if (p.just_pressed[b]) {
      p.deferred_release[b] = true;
    } else if (p.held[b]) {
      p.held[b] = false;
      p.just_released[b] = true;
    }
  }
  if (p.position != before.position || p.held != before.held || p.just_pressed != before.just_pressed ||
      p.just_released != before.just_released || p.wheel != before.wheel)
    pointer.set_changed();
}

void update_interactions(
    Res<UiPointer> pointer, Res<UiStack> stack,
    Query<Entity, const ComputedNode&, const UiGlobalTransform&, const CalculatedClip&,
          const scene::InheritedVisibility*, const Pickable*, const ecs::ChildOf*, With<Node>>
        nodes,
    Query<Entity, Interaction&> interactions, Query<Entity, RelativeCursorPosition&> relative,
    Query<Entity, ScrollPosition&, const Node&, const ComputedNode&> scrollers, Local<FocusState> state,
    ecs::Commands cmd) {
  const UiPointer& p = *pointer;
  auto parent_of = [&](Entity e) -> std::optional<Entity> {
    const auto row = nodes.get(e);
    if (!row) return std::nullopt;
    const ecs::ChildOf* link = std::get<6>(*row);
    if (!link || !nodes.contains(link->parent)) return std::nullopt;
    return link->parent;
  };
  auto chain_of = [&](Entity e) {
    std::vector<Entity> chain;
    for (std::optional<Entity> at = e; at && chain.size() < 4096; at = parent_of(*at)) chain.push_back(*at);
    return chain;
  };
  auto hoverable = [&](Entity e) {
    const auto row = nodes.get(e);
    const Pickable* pick = row ? std::get<5>(*row) : nullptr;
    return !pick || pick->is_hoverable;
  };

  // ---- what the pointer hits, top first
  std::vector<Entity> hits;
  if (p.position) {
    const Vec2 at = *p.position;
    for (auto it = stack->entries.rbegin(); it != stack->entries.rend(); ++it) {
      const auto row = nodes.get(it->entity);
      if (!row) continue;
      const auto& [e, cn, global, clip, visible, pick, link] = *row;
      if ((visible && !visible->visible) || cn.is_empty()) continue;
      if (pick && !pick->is_hoverable && !pick->should_block_lower) continue;
      if (clip.clip && (at.x < clip.clip->x || at.y < clip.clip->y || at.x > clip.clip->z || at.y > clip.clip->w))
        continue;
      const auto inverse = global.affine.inverse();
      if (!inverse) continue;
      const Vec2 local = inverse->apply(at);
      if (std::abs(local.x) > 0.5f * cn.size.x || std::abs(local.y) > 0.5f * cn.size.y) continue;
      if (!pick || pick->is_hoverable) hits.push_back(e);
      if (!pick || pick->should_block_lower) break;
    }
  }
  std::vector<Entity> hovered;
  for (Entity h : hits)
    for (Entity e : chain_of(h))
      if (hoverable(e) && !contains(hovered, e)) hovered.push_back(e);
  const std::optional<Entity> top = hits.empty() ? std::nullopt : std::optional<Entity>(hits.front());

  // ---- interaction states
  constexpr auto kPrimary = static_cast<std::size_t>(PointerButton::Primary);
  if (p.just_released[kPrimary] || !p.held[kPrimary]) state->pressed.clear();
  if (p.just_pressed[kPrimary]) {
    state->pressed.clear();
    for (Entity e : hovered)
      if (interactions.contains(e)) state->pressed.push_back(e);
  }
  for (auto [e, interaction] : interactions) {
    // A state someone else set since the last frame (a programmatic press) stands for this frame.
    if (interaction.is_changed()) continue;
    const Interaction want = contains(state->pressed, e) ? Interaction::Pressed
                             : contains(hovered, e)      ? Interaction::Hovered
                                                         : Interaction::None;
    interaction.set_if_neq(want);
  }

  for (auto [e, rel] : relative) {
    RelativeCursorPosition next;
    next.cursor_over = contains(hovered, e);
    const auto row = nodes.get(e);
    if (p.position && row) {
      const auto& [entity, cn, global, clip, visible, pick, link] = *row;
      const auto inverse = global.affine.inverse();
      if (inverse && !cn.is_empty()) next.normalized = inverse->apply(*p.position) / cn.size + Vec2(0.5f);
    }
    rel.set_if_neq(next);
  }

  // ---- clicks: released over the node it was pressed on (or over a descendant of it)
  for (std::size_t b = 0; b < kPointerButtons; ++b) {
    if (p.just_released[b]) {
      auto& pressed_chain = state->press_chain[b];
      if (top && p.position) {
        const auto chain = chain_of(*top);
        const auto hit = std::find_if(chain.begin(), chain.end(), [&](Entity e) { return contains(pressed_chain, e); });
        if (hit != chain.end()) {
          const PointerClick click{static_cast<PointerButton>(b), *hit, *p.position};
          for (auto it = hit; it != chain.end(); ++it) cmd.trigger_targets(click, *it);
        }
      }
      pressed_chain.clear();
    }
    if (p.just_pressed[b]) state->press_chain[b] = top ? chain_of(*top) : std::vector<Entity>{};
  }

  // ---- the wheel scrolls the nearest scrolling node under the pointer
  if (top && p.wheel != Vec2(0.0f)) {
    for (Entity e : chain_of(*top)) {
      auto row = scrollers.get(e);
      if (!row) continue;
      auto& [entity, scroll, style, cn] = *row;
      if (style.overflow.x != OverflowAxis::Scroll && style.overflow.y != OverflowAxis::Scroll) continue;
      const Vec2 room = glm::max(Vec2(0.0f), (cn.content_size - cn.content_box_size()) * cn.inverse_scale_factor);
      Vec2 offset = scroll.read().offset;
      if (style.overflow.x == OverflowAxis::Scroll) offset.x = std::clamp(offset.x - p.wheel.x * kWheelLine, 0.0f, room.x);
      if (style.overflow.y == OverflowAxis::Scroll) offset.y = std::clamp(offset.y - p.wheel.y * kWheelLine, 0.0f, room.y);
      scroll.set_if_neq(ScrollPosition{offset});
      break;
    }
  }
}

std::optional<Vec2> node_center(const ecs::World& world, ecs::Entity node) {
  const auto* global = world.get<UiGlobalTransform>(node);
  const auto* cn = world.get<ComputedNode>(node);
  if (!global || !cn || cn->is_empty()) return std::nullopt;
  return global->affine.t;
}

bool press_button(ecs::World& world, ecs::Entity button) {
  if (!world.has<Interaction>(button)) return false;
  release_buttons(world);
  world.get_mut<Interaction>(button) = Interaction::Pressed;
  return true;
}

void release_buttons(ecs::World& world) {
  for (auto [e, interaction] : ecs::query<Entity, Interaction&>(world)) interaction.set_if_neq(Interaction::None);
}

}  // namespace engine::ui
