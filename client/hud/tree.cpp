/*
 * Spawns the in-match HUD as one tree under a single canvas node and keeps its sizes matched to
 * the window. build_hud makes the canvas and hands it to spawn_hud_layers, which adds the layers
 * in a fixed order with placeholder texts. Parts that change carry marker components such as
 * StatFill or MatchClockText, so systems find them by query and no entity ids are kept here.
 * Widths that follow the window are left out at spawn; resize_hud gets them from hud_layout and
 * place_region and writes them into the nodes marked HudRegion.
 */
#include "client/hud/tree.hpp"

#include <algorithm>
#include <array>
#include <numbers>
#include <string>

#include "client/base/app_state.hpp"
#include "client/base/stacking.hpp"
#include "client/hud/style.hpp"
#include "client/hud/write.hpp"
#include "client/match/arena/team_colors.hpp"
#include "client/screens/ui/actions.hpp"
#include "client/screens/ui/button.hpp"
#include "engine/app/state.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/interaction.hpp"

namespace brindlemar::client::hud {

using namespace engine;
namespace eui = engine::ui;
using eui::percent;
using eui::px;

// Widths come from the fitted canvas, not from the raw window, and each is held within a range. A
// canvas 600 wide gives sides of 144, a centre of 600 - 288 - 48 = 264 and a panel of 270. One
// 1280 wide reaches the upper limits of 260, 320 and 360 and gets the long hint.
HudLayout hud_layout(std::optional<Vec2> window, const eui::UiScale* scale) {
  HudLayout out;
  out.fit = ui::fit_canvas(ui::interface_size(window.value_or(Vec2(1280.0f, 720.0f)), scale), ui::kCanvasDesign);
  const float w = out.fit.width;
  out.side = std::min(std::max(0.24f * w, 136.0f), 260.0f);
  // The 48 is four gaps of 12, one on either side of each side column. Below a canvas width of 520
  // the floor of 200 wins and the gaps start to close.
  out.centre = std::min(std::max(w - 2.0f * out.side - 48.0f, 200.0f), 320.0f);
  out.panel = std::min(std::max(0.45f * w, 140.0f), 360.0f);
  out.long_hint = w >= 1200.0f;
  return out;
}

// Works on a copy, so resize_hud can compare the result with the live node before writing. Only
// fields that follow the window are set: the upper corners keep the top from top_region, and the
// two bottom regions keep the left and bottom given at spawn. A new RegionKind needs a case here,
// or its node comes back unchanged.
eui::Node place_region(eui::Node node, RegionKind kind, const HudLayout& layout) {
  switch (kind) {
    case RegionKind::TopLeft:
      node.left = px(12);
      node.width = px(layout.side);
      break;
    case RegionKind::TopRight:
      node.right = px(12);
      node.width = px(layout.side);
      break;
    case RegionKind::TopCenter:
      // The node is absolute, so it is centred by arithmetic: a canvas of 1280 and a centre of 320
      // put the left edge at 480.
      node.left = px((layout.fit.width - layout.centre) / 2.0f);
      node.top = px(10);
      node.width = px(layout.centre);
      break;
    case RegionKind::BottomLeft: node.width = px(layout.panel); break;
    // 24 is the left inset of 12 set at spawn plus the same on the right.
    case RegionKind::Footer: node.width = px(layout.fit.width - 24.0f); break;
  }
  return node;
}

namespace {

constexpr auto kHidden = scene::Visibility::Hidden;

// Fills its parent and centres its children on both axes. Being absolute, such layers lie over
// each other instead of sharing out the canvas.
eui::Node full_layer(eui::FlexDirection direction = eui::FlexDirection::Column) {
  eui::Node n;
  n.position_type = eui::PositionType::Absolute;
  n.width = percent(100);
  n.height = percent(100);
  n.flex_direction = direction;
  n.align_items = eui::AlignItems::Center;
  n.justify_content = eui::JustifyContent::Center;
  return n;
}

eui::TextFont font(float size) { return eui::TextFont{.font_size = size}; }

// The label is a bare pointer and must outlive the spawn_stat_row call; the string literals used
// here do.
struct StatRow {
  StatKind kind;
  const char* label;
  Color fill;
};

// A bar's fill covers its track; its width is what the bar shows.
eui::Node bar_fill() {
  // Absolute positioning takes the fill out of the track's flex layout, so the label in the same
  // track stays centred whatever the fill's width.
  eui::Node fill;
  fill.position_type = eui::PositionType::Absolute;
  fill.left = px(0);
  fill.top = px(0);
  fill.width = percent(100);
  fill.height = percent(100);
  return fill;
}

// The same kind goes on the fill and on the label, which is how update_bars gives both the reading
// of one stat.
void spawn_stat_row(ecs::ChildSpawner& region, const StatRow& row) {
  eui::Node line;
  line.width = percent(100);
  line.align_items = eui::AlignItems::Center;
  line.column_gap = px(5);
  eui::Node label_box;
  label_box.width = px(32);
  // Without this a narrow region could squeeze the label box, and the tracks of stacked rows would
  // no longer start at the same place.
  label_box.flex_shrink = 0.0f;
  eui::Node track;
  track.height = px(18);
  // A zero minimum lets the track become narrower than its text; otherwise a long reading could
  // push the row out of its region.
  track.min_width = px(0);
  track.flex_grow = 1.0f;
  track.align_items = eui::AlignItems::Center;
  track.justify_content = eui::JustifyContent::Center;
  const eui::Node fill = bar_fill();
  region.spawn(line).with_children([&](ecs::ChildSpawner& r) {
    r.spawn(label_box).with_children([&](ecs::ChildSpawner& b) {
      b.spawn(eui::Text{row.label}, font(14), eui::TextColor{style::kGrey});
    });
    r.spawn(track, eui::BackgroundColor{style::kTrack}).with_children([&](ecs::ChildSpawner& t) {
      // The fill comes before the label so that the number is drawn over the bar. It stands at
      // full width until update_bars first sets it.
      t.spawn(StatFill{row.kind}, fill, eui::BackgroundColor{row.fill});
      t.spawn(StatLabel{row.kind}, eui::Text{"--"}, font(13), eui::TextColor{Color::white()});
    });
  });
}

// Common start for the two upper corners; place_region adds the left or right edge and the width.
eui::Node top_region() {
  eui::Node n;
  n.position_type = eui::PositionType::Absolute;
  n.top = px(12);
  n.flex_direction = eui::FlexDirection::Column;
  n.row_gap = px(5);
  return n;
}

// Display::None also gives up the line's space in the column, which Visibility::Hidden does not.
// The lines made from this are spawned with kHidden as well, so showing one means changing both.
eui::Node hidden_line() {
  eui::Node n;
  n.max_width = percent(100);
  n.display = eui::Display::None;
  return n;
}

void spawn_node_column(ecs::ChildSpawner& row, sim::Team team) {
  // Indexed by the team's numeric value without a check, so the order must follow sim::Team and
  // the value must be 0 to 2. The 3 that the attack warning uses for no team must not get here.
  static constexpr std::array<const char*, 3> kLetters = {"R", "B", "Y"};
  eui::Node column;
  column.flex_direction = eui::FlexDirection::Column;
  column.align_items = eui::AlignItems::Center;
  column.row_gap = px(3);
  eui::Node crest_row;
  crest_row.align_items = eui::AlignItems::Center;
  crest_row.column_gap = px(6);
  eui::Node crest;
  crest.width = px(10);
  crest.height = px(10);
  eui::Node track;
  track.width = px(56);
  track.height = px(10);
  const eui::Node fill = bar_fill();
  const Color colour = team_color(team);
  row.spawn(NodeBarColumn{team}, column).with_children([&](ecs::ChildSpawner& c) {
    c.spawn(crest_row).with_children([&](ecs::ChildSpawner& cr) {
      // The entity is kept so that its shape can be added after the spawn: a turn of pi / 4, or 45
      // degrees, stands the square on a corner, and a radius of 50 percent makes it round. Yellow
      // gets neither.
      auto spawned = cr.spawn(NodeCrest{team}, crest, eui::BackgroundColor{colour});
      // Red a diamond, blue a circle, yellow a square: told apart without colour.
      if (team == sim::Team::Red)
        spawned.insert(eui::UiTransform::from_rotation(eui::Rot2::radians(std::numbers::pi_v<float> / 4.0f)));
      if (team == sim::Team::Blue) spawned.insert(eui::BorderRadius::all(percent(50)));
      cr.spawn(eui::Text{kLetters[static_cast<std::size_t>(team)]}, font(13), eui::TextColor{style::kGrey});
    });
    c.spawn(track, eui::BackgroundColor{style::kTrack}).with_children([&](ecs::ChildSpawner& t) {
      t.spawn(NodeBarFill{team}, fill, eui::BackgroundColor{colour});
    });
    c.spawn(NodeBarStatus{team}, eui::Text{""}, font(13), eui::TextColor{style::kWarning});
  });
}

}  // namespace

// Siblings are drawn in order, so the overlays for death and for the end of the match come last.
// The layer roots before the end overlay get the ignore marker, because large, mostly empty nodes
// would otherwise catch the pointer.
void spawn_hud_layers(ecs::EntityCommands& canvas) {
  const auto ignore = eui::Pickable::ignore();
  canvas.with_children([&](ecs::ChildSpawner& root) {
    // 1. The crosshair: a plus sign of two bars, scaled about the centre.
    eui::Node cross_root = full_layer(eui::FlexDirection::Row);
    eui::Node horizontal;
    horizontal.position_type = eui::PositionType::Absolute;
    horizontal.width = px(14);
    horizontal.height = px(2);
    // The copy keeps the absolute position. Neither bar has insets, so the parent's centring puts
    // both on the same point and they cross instead of standing side by side.
    eui::Node vertical = horizontal;
    vertical.width = px(2);
    vertical.height = px(14);
    const Color bar = Color::srgba(1, 1, 1, 0.85f);
    root.spawn(Crosshair{}, eui::UiTransform{}, cross_root, ignore).with_children([&](ecs::ChildSpawner& c) {
      c.spawn(CrosshairStroke{0}, horizontal, eui::BackgroundColor{bar});
      c.spawn(CrosshairStroke{1}, vertical, eui::BackgroundColor{bar});
    });

    // 2. Capture feedback and prompt, just under the crosshair.
    eui::Node capture = full_layer();
    capture.row_gap = px(6);
    root.spawn(capture, ignore).with_children([&](ecs::ChildSpawner& c) {
      // The column is centred as a whole, so this empty block at its top is what pushes the two
      // lines below the crosshair.
      eui::Node spacer;
      spacer.height = px(46);
      c.spawn(spacer);
      c.spawn(BiasFeedback{}, eui::Text{" "}, font(18), eui::TextColor{Color::srgba(0.65f, 0.65f, 0.7f, 1.0f)});
      c.spawn(BiasPrompt{}, eui::Text{"Hold E to bias"}, font(15),
              eui::TextColor{style::with_alpha(style::kWhiteBlue, 0.8f)}, kHidden);
    });

    // 3, 4. The stat bars.
    root.spawn(HudRegion{RegionKind::TopLeft}, top_region(), ignore).with_children([&](ecs::ChildSpawner& r) {
      spawn_stat_row(r, {StatKind::HealthBar, "HP", style::kHealthFill});
      spawn_stat_row(r, {StatKind::FatigueBar, "FAT", style::kFatigueFill});
      eui::Node bleed;
      // update_bleeding_warning switches only the visibility, so this row keeps its 18 pixels
      // while hidden, unlike a hidden_line.
      bleed.height = px(18);
      r.spawn(BleedingWarning{}, bleed, eui::Text{"You are bleeding"}, font(13), eui::TextColor{style::kWarning},
              kHidden);
    });
    root.spawn(HudRegion{RegionKind::TopRight}, top_region(), ignore).with_children([&](ecs::ChildSpawner& r) {
      spawn_stat_row(r, {StatKind::PowerBar, "PP", style::kPowerFill});
      spawn_stat_row(r, {StatKind::RegenBar, "RGN", style::kRegenFill});
    });

    // 5. Node bars, clock, banners and warnings.
    eui::Node centre;
    // Left, top and width are missing on purpose: place_region sets all three for this region.
    centre.position_type = eui::PositionType::Absolute;
    centre.flex_direction = eui::FlexDirection::Column;
    centre.align_items = eui::AlignItems::Center;
    centre.row_gap = px(3);
    root.spawn(HudRegion{RegionKind::TopCenter}, centre, ignore).with_children([&](ecs::ChildSpawner& r) {
      eui::Node bars;
      bars.min_height = px(20);
      bars.justify_content = eui::JustifyContent::Center;
      bars.column_gap = px(5);
      // The bars and the clock must stay the first two children, since layout_duel_banner inserts
      // its banner at index 2, directly below the clock.
      r.spawn(bars).with_children([&](ecs::ChildSpawner& b) {
        for (sim::Team t : sim::kTeams) spawn_node_column(b, t);
      });
      r.spawn(MatchClockText{}, eui::Text{"--:--"}, font(14), eui::TextColor{style::kWhiteBlue});
      r.spawn(VictoryBanner{}, hidden_line(), eui::Text{""}, font(14), eui::TextColor{style::kWhiteBlue}, kHidden);
      r.spawn(NexusAttackWarning{}, hidden_line(), eui::Text{"Your Nexus is under attack"}, font(13),
              eui::TextColor{style::kWarning}, eui::TextLayout{.justify = eui::Justify::Center}, kHidden);
      r.spawn(NodeDownWarning{}, hidden_line(), eui::Text{"Your nexus is down: re-bias to revive"}, font(13),
              eui::TextColor{style::kWarning}, kHidden);
    });

    // 6. Spell, effects, score and the spellbook.
    eui::Node panel;
    panel.position_type = eui::PositionType::Absolute;
    panel.left = px(12);
    // Leaves room for the footer, which sits 8 pixels from the bottom edge.
    panel.bottom = px(52);
    panel.padding = eui::UiRect::all(px(6));
    panel.flex_direction = eui::FlexDirection::Column;
    panel.row_gap = px(5);
    root.spawn(HudRegion{RegionKind::BottomLeft}, panel, eui::BackgroundColor{Color::srgba(0.02f, 0.025f, 0.04f, 0.12f)},
               ignore)
        .with_children([&](ecs::ChildSpawner& r) {
          r.spawn(SpellLabel{}, eui::Text{"Spell: --"}, font(15), eui::TextColor{style::kAmber});
          r.spawn(MobilityLabel{}, eui::Text{" "}, font(13), eui::TextColor{style::kWhiteBlue});
          r.spawn(ScoreLine{}, eui::Text{"K -- | D --"}, font(13), eui::TextColor{style::kGrey});
          r.spawn(SpellbookHeader{}, eui::Text{"Spellbook"}, font(13), eui::TextColor{style::kWhiteBlue});
          eui::Node grid;
          grid.display = eui::Display::Grid;
          // Two equal columns; the grid is spawned without children.
          grid.grid_template_columns = {eui::GridTrack::fr(1), eui::GridTrack::fr(1)};
          grid.row_gap = px(3);
          grid.column_gap = px(12);
          r.spawn(SpellbookList{}, grid);
        });

    // 7. The key help.
    eui::Node footer;
    footer.position_type = eui::PositionType::Absolute;
    footer.left = px(12);
    footer.bottom = px(8);
    root.spawn(HudRegion{RegionKind::Footer}, footer, ignore).with_children([&](ecs::ChildSpawner& r) {
      // Starts with the short hint; resize_hud puts in the long one once the canvas is at least
      // 1200 wide.
      r.spawn(ControlsHint{}, eui::Text{std::string(style::kShortHint)}, font(13), eui::TextColor{style::kGrey});
    });

    // 8. Death.
    eui::Node respawn = full_layer();
    respawn.row_gap = px(8);
    root.spawn(RespawnOverlay{}, respawn, kHidden, ignore).with_children([&](ecs::ChildSpawner& r) {
      r.spawn(eui::Text{"You were defeated"}, font(42), eui::TextColor{Color::srgba(0.95f, 0.3f, 0.3f, 1.0f)});
      r.spawn(RespawnText{}, eui::Text{"Respawning..."}, font(24), eui::TextColor{style::kGrey},
              eui::TextLayout{.justify = eui::Justify::Center});
    });

    // 9. The end of the match, over everything else; it takes the pointer for its buttons.
    eui::Node end = full_layer();
    end.row_gap = px(16);
    root.spawn(EndOverlay{}, end, eui::BackgroundColor{Color::srgba(0.02f, 0.01f, 0.06f, 0.78f)},
               eui::GlobalZIndex{stacking::kHudOverlays}, kHidden)
        .with_children([&](ecs::ChildSpawner& r) {
          r.spawn(EndTitle{}, eui::Text{""}, font(54), eui::TextColor{style::kWhiteBlue});
          r.spawn(EndSubtitle{}, eui::Text{""}, font(24), eui::TextColor{style::kGrey});
          using Kind = ui::UiAction::Kind;
          // A button carries its action as a value; the press is not handled here.
          ui::spawn_button(r, ui::accent_button("Return to Menu", style::kWhiteBlue, ui::UiAction::of(Kind::ReturnToMenu)));
          ui::spawn_button(r, ui::accent_button("Quit", style::kWhiteBlue, ui::UiAction::of(Kind::Quit)));
        });
  });
}

// The canvas gets no size here, as resize_hud supplies it through apply_ui_fit. The UiTransform is
// needed for that: HudCanvasRow asks for it, and a canvas without one would not match the query.
// StateScoped ties the whole tree to AppState::InGame.
void build_hud(ecs::Commands commands) {
  eui::Node canvas;
  canvas.position_type = eui::PositionType::Absolute;
  canvas.left = px(0);
  canvas.top = px(0);
  auto root = commands.spawn(HudCanvas{}, canvas, eui::UiTransform{}, eui::Pickable::ignore(),
                             app::StateScoped<AppState>{AppState::InGame});
  spawn_hud_layers(root);
}

// Works the layout out afresh on each run, so it depends on no resize event. Both queries write
// Node; the With and Without filters on HudCanvas keep them from touching the same entity.
void resize_hud(ui::PrimaryWindows windows, std::optional<ecs::Res<eui::UiScale>> scale,
                ecs::Query<HudCanvasRow, ecs::With<HudCanvas>> canvas,
                ecs::Query<HudRegionRow, ecs::Without<HudCanvas>> regions,
                ecs::Query<eui::Text&, ecs::With<ControlsHint>> hint) {
  const HudLayout layout = hud_layout(ui::primary_logical_size(windows), scale ? &**scale : nullptr);
  for (HudCanvasRow c : canvas) ui::apply_ui_fit(layout.fit, c.node, c.transform);
  for (HudRegionRow r : regions) {
    eui::Node placed = place_region(r.node.read(), r.region.kind, layout);
    // Writes only when the placed copy differs, so a steady window leaves the nodes untouched.
    r.node.set_if_neq(std::move(placed));
  }
  const std::string text(layout.long_hint ? style::kLongHint : style::kShortHint);
  for (auto t : hint) write_text(t, text);
}

// The Without filter ends the work: a text that has its shadow drops out of the query, while one
// spawned later is picked up by a later run.
void add_text_shadows(ecs::Commands commands,
                      ecs::Query<ecs::Entity, ecs::With<eui::Text>, ecs::Without<eui::TextShadow>> texts) {
  for (ecs::Entity e : texts)
    commands.entity(e).insert(eui::TextShadow{.offset = Vec2(1.0f, 1.0f), .color = Color::srgba(0, 0, 0, 0.95f)});
}

}  // namespace brindlemar::client::hud
