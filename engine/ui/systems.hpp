#pragma once
// The systems of the interface layer and the bookkeeping they share. Other code orders against
// UiSystems rather than these functions.
#include <optional>
#include <vector>

#include "engine/asset/assets.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/render_records/draw2d.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/font.hpp"
#include "engine/ui/input.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/layout.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/ui/text.hpp"

namespace engine::ui {

// Size of an image node's image, in the image's pixels (empty until the image is loaded).
struct ImageMeasure {
  std::optional<UVec2> size;
  friend bool operator==(const ImageMeasure&, const ImageMeasure&) = default;
};

// Work the change filters cannot see: removed nodes.
struct UiLayoutState {
  std::vector<ecs::Entity> removed_from;  // parents of nodes whose Node was removed
  bool stack_dirty = true;
};

// Called when a Node is removed (also on despawn).
void on_node_removed(ecs::World& world, ecs::Entity e);
// Called when a ZIndex or GlobalZIndex is removed.
void on_stacking_removed(ecs::World& world, ecs::Entity e);

using ecs::Changed;
using ecs::Entity;
using ecs::Local;
using ecs::Or;
using ecs::Query;
using ecs::Ref;
using ecs::Res;
using ecs::ResMut;
using ecs::With;

// ---- PreUpdate, UiSystems::Focus
void read_pointer_input(ecs::MessageReader<CursorMoved> moves, ecs::MessageReader<MouseButtonInput> buttons,
                        ecs::MessageReader<MouseWheel> wheels, ResMut<UiPointer> pointer);

struct FocusState {
  std::vector<Entity> pressed;                                  // held by the primary button
  std::array<std::vector<Entity>, kPointerButtons> press_chain;  // node under the press and its ancestors
};
void update_interactions(
    Res<UiPointer> pointer, Res<UiStack> stack,
    Query<Entity, const ComputedNode&, const UiGlobalTransform&, const CalculatedClip&,
          const scene::InheritedVisibility*, const Pickable*, const ecs::ChildOf*, With<Node>>
        nodes,
    Query<Entity, Interaction&> interactions, Query<Entity, RelativeCursorPosition&> relative,
    Query<Entity, ScrollPosition&, const Node&, const ComputedNode&> scrollers, Local<FocusState> state,
    ecs::Commands cmd);

// ---- PostUpdate, UiSystems::Prepare
void shape_texts(Query<Ref<Text>, Ref<TextFont>, Ref<TextLayout>, TextMeasure&> texts, ResMut<UiFonts> fonts,
                 Res<UiWindow> window, std::optional<Res<UiScale>> ui_scale, Local<float> last_scale,
                 ResMut<UiLayoutStats> stats);
void measure_images(Query<const ImageNode&, ImageMeasure&> images, Res<asset::Assets<render::Image>> assets);

// ---- PostUpdate, UiSystems::Layout
void layout_nodes(Query<Entity, With<Node>,
                        Or<Changed<Node>, Changed<ecs::Children>, Changed<ecs::ChildOf>, Changed<TextMeasure>,
                           Changed<ImageMeasure>, Changed<ScrollPosition>>>
                      changed,
                  Query<Entity, const Node&, const ecs::Children*, const ecs::ChildOf*, const TextMeasure*,
                        const ImageMeasure*, const ScrollPosition*>
                      nodes,
                  Query<ComputedNode&> computed, Res<UiWindow> window, std::optional<Res<UiScale>> ui_scale,
                  ResMut<UiTargetInfo> target, ResMut<UiLayoutState> state, ResMut<UiLayoutStats> stats,
                  Local<LayoutTree> scratch);
void layout_texts(Query<Ref<ComputedNode>, Ref<TextMeasure>, Ref<TextLayout>, TextLayoutInfo&> texts,
                  ResMut<UiFonts> fonts, ResMut<asset::Assets<render::Image>> images, ResMut<UiLayoutStats> stats);

// ---- PostUpdate, UiSystems::PostLayout
void update_stack(Query<Entity, With<Node>,
                        Or<ecs::Added<Node>, Changed<ecs::Children>, Changed<ecs::ChildOf>, Changed<ZIndex>,
                           Changed<GlobalZIndex>>>
                      changed,
                  Query<Entity, const ecs::Children*, const ecs::ChildOf*, const ZIndex*, const GlobalZIndex*,
                        With<Node>>
                      nodes,
                  ResMut<UiStack> stack, ResMut<UiLayoutState> state, ResMut<UiLayoutStats> stats);
void propagate_ui_transforms(
    Query<Entity, With<Node>,
          Or<Changed<ComputedNode>, Changed<UiTransform>, Changed<Node>, Changed<ecs::Children>,
             Changed<ecs::ChildOf>>>
        changed,
    Query<Entity, const ComputedNode&, const UiTransform*, const Node&, const ecs::Children*, const ecs::ChildOf*>
        nodes,
    Query<UiGlobalTransform&, CalculatedClip&> out, ResMut<UiLayoutStats> stats);

// ---- PostUpdate, UiSystems::Draw
void fill_draw_list(Res<UiStack> stack,
                    Query<const ComputedNode&, const UiGlobalTransform&, const CalculatedClip&,
                          const scene::InheritedVisibility*, const BackgroundColor*, const BorderColor*,
                          const BorderRadius*, const Outline*, const ImageNode*, const TextLayoutInfo*,
                          const TextColor*, const TextShadow*>
                        nodes,
                    Res<UiTargetInfo> target, ResMut<render::Draw2dList> list);

}  // namespace engine::ui
