#pragma once
// The interface layer as a plugin: sets, resources and the systems that pick, lay out and fill the
// 2-D draw list.
//
//   PreUpdate:  UiSystems::Focus       pointer input -> Interaction, RelativeCursorPosition, clicks
//   PostUpdate: UiSystems::Prepare     text shaping, image sizes
//               UiSystems::Layout      flex/grid layout -> ComputedNode; text glyphs -> TextLayoutInfo
//               UiSystems::PostLayout  stacking order, UiGlobalTransform, CalculatedClip
//               UiSystems::Draw        Draw2dList (after visibility propagation)
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ui/node.hpp"

namespace engine::ui {

enum class UiSystems : std::uint8_t { Focus, Prepare, Layout, PostLayout, Draw };

inline std::string_view label_name(UiSystems s) {
  switch (s) {
    case UiSystems::Focus: return "Focus";
    case UiSystems::Prepare: return "Prepare";
    case UiSystems::Layout: return "Layout";
    case UiSystems::PostLayout: return "PostLayout";
    case UiSystems::Draw: return "Draw";
  }
  return "?";
}

// Every node in drawing order (later on top), with the global stacking order each belongs to.
struct UiStack {
  struct Entry {
    ecs::Entity entity;
    std::int32_t global_z = 0;
  };
  std::vector<Entry> entries;
};

// What the interface is drawn into, as the layout last used it: the whole window.
struct UiTargetInfo {
  UVec2 physical_size{0};
  float scale_factor = 1.0f;  // the window's
  float ui_scale = 1.0f;      // UiScale, at least 0.01
  float combined_scale() const { return scale_factor * ui_scale; }
  friend bool operator==(const UiTargetInfo&, const UiTargetInfo&) = default;
};

// Counts of the work done, for tests and benchmarks; they only grow.
struct UiLayoutStats {
  std::uint64_t roots_laid_out = 0;
  std::uint64_t node_solves = 0;
  std::uint64_t texts_shaped = 0;
  std::uint64_t texts_laid_out = 0;
  std::uint64_t transform_trees = 0;
  std::uint64_t stack_rebuilds = 0;
};

struct UiLayerPlugin {
  void build(app::App& app) const;
};

}  // namespace engine::ui
