#pragma once
// The HUD's tree of nodes, spawned on entering a match, fitted to the window every frame, and the
// shadow under every text.
#include <optional>

#include "client/hud/components.hpp"
#include "client/screens/ui/fit.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client::hud {

// Where the regions go for a window: the canvas fit, the side, centre and panel widths, the hint.
struct HudLayout {
  ui::UiFit fit;
  float side = 0.0f;
  float centre = 0.0f;
  float panel = 0.0f;
  bool long_hint = false;
};
// `window` in logical pixels; none when there is not exactly one primary window (1280 by 720 then).
HudLayout hud_layout(std::optional<engine::Vec2> window, const engine::ui::UiScale* scale);

// The region's node for that layout; fields the layout does not set keep their values.
engine::ui::Node place_region(engine::ui::Node node, RegionKind kind, const HudLayout& layout);

void build_hud(engine::ecs::Commands commands);
void spawn_hud_layers(engine::ecs::EntityCommands& canvas);

struct HudRegionRow {
  using Fields = engine::ecs::Fields<const HudRegion&, engine::ui::Node&>;
  const HudRegion& region;
  engine::ecs::Mut<engine::ui::Node> node;
};
struct HudCanvasRow {
  using Fields = engine::ecs::Fields<engine::ui::Node&, engine::ui::UiTransform&>;
  engine::ecs::Mut<engine::ui::Node> node;
  engine::ecs::Mut<engine::ui::UiTransform> transform;
};

void resize_hud(ui::PrimaryWindows windows, std::optional<engine::ecs::Res<engine::ui::UiScale>> scale,
                engine::ecs::Query<HudCanvasRow, engine::ecs::With<HudCanvas>> canvas,
                engine::ecs::Query<HudRegionRow, engine::ecs::Without<HudCanvas>> regions,
                engine::ecs::Query<engine::ui::Text&, engine::ecs::With<ControlsHint>> hint);

void add_text_shadows(engine::ecs::Commands commands,
                      engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<engine::ui::Text>,
                                         engine::ecs::Without<engine::ui::TextShadow>>
                          texts);

}  // namespace brindlemar::client::hud
