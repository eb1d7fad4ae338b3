/*
 * Builds the node tree of one healer bar from a finished Display. spawn_bar creates the root and,
 * in column order, the health track, the health text and the two badge rows; spawn_row fills a row
 * through spawn_badge, which draws each glyph from small rectangles. Rows and badges without an
 * active buff are spawned too, but with display None, so the tree has the same shape for every
 * ally. The ally's entity is stored on the root and on the fill, text, row and badge nodes, which
 * ties each of them to its owner.
 */
#include "client/hud/healer_sight/bar_tree.hpp"

#include <span>
#include <string>

#include "client/base/stacking.hpp"
#include "engine/app/state.hpp"
#include "engine/ui/interaction.hpp"

namespace brindlemar::client::healer_sight {

using namespace engine;
namespace eui = engine::ui;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kBadgeHeight = 14.0f;
constexpr float kGlyphSize = 10.0f;

// One rectangle of a glyph, in pixels from the top left of the kGlyphSize box; `turned` rotates it
// by 45 degrees.
struct GlyphPiece {
  float left, top, width, height;
  bool turned;
};
// A shield outline for resistances, a plus sign for capacities.
constexpr GlyphPiece kShield[] = {{1.0f, 0.5f, 8.0f, 5.0f, false}, {2.0f, 3.0f, 6.0f, 6.0f, true}};
// Both strokes are centred on (5, 5), the middle of the 10 px box: 4 + 2 / 2 across and 0.5 + 9 /
// 2 down for the upright one.
constexpr GlyphPiece kPlus[] = {{4.0f, 0.5f, 2.0f, 9.0f, false}, {0.5f, 4.0f, 9.0f, 2.0f, false}};

eui::Node sized(float width, float height) {
  eui::Node n;
  n.width = eui::px(width);
  n.height = eui::px(height);
  return n;
}

// `kind` indexes kBadges and must be below kBadgeKinds. It is also stored in BuffBadge, so the
// node can be matched to its buff later.
void spawn_badge(ecs::ChildSpawner& row, ecs::Entity ally, std::uint8_t kind, bool visible) {
  const BadgeKind& look = kBadges[kind];
  eui::Node node = sized(look.width, kBadgeHeight);
  // Display None takes the badge out of the layout, so the remaining badges close up instead of
  // leaving a hole.
  node.display = visible ? eui::Display::Flex : eui::Display::None;
  node.align_items = eui::AlignItems::Center;
  node.padding = eui::UiRect::left_only(eui::px(2));
  node.column_gap = eui::px(2);
  row.spawn(BuffBadge{ally, kind}, BarPart{}, node, eui::BackgroundColor{kPanel}, eui::Pickable::ignore())
      .with_children([&](ecs::ChildSpawner& badge) {
        badge.spawn(BarPart{}, sized(kGlyphSize, kGlyphSize), eui::Pickable::ignore())
            .with_children([&](ecs::ChildSpawner& glyph) {
              // Spans let the two shapes differ in their number of pieces.
              const std::span<const GlyphPiece> pieces =
                  look.row == BadgeRow::Resistance ? std::span<const GlyphPiece>(kShield) : std::span<const GlyphPiece>(kPlus);
              for (const GlyphPiece& p : pieces) {
                eui::Node piece = sized(p.width, p.height);
                // Absolute placement lets the pieces overlap; in the normal flow they would be
                // laid out one after another.
                piece.position_type = eui::PositionType::Absolute;
                piece.left = eui::px(p.left);
                piece.top = eui::px(p.top);
                // Turning the shield's lower square puts one of its corners at the bottom, which
                // forms the point.
                const eui::UiTransform turn =
                    p.turned ? eui::UiTransform::from_rotation(eui::Rot2::radians(kPi / 4.0f)) : eui::UiTransform{};
                glyph.spawn(BarPart{}, piece, turn, eui::BackgroundColor{look.colour}, eui::Pickable::ignore());
              }
            });
        badge.spawn(BarPart{}, eui::Text{std::string(look.label)}, eui::TextFont{.font_size = 10.0f},
                    eui::TextColor{look.colour}, eui::Node{}, eui::Pickable::ignore());
      });
}

void spawn_row(ecs::ChildSpawner& bar, ecs::Entity ally, BadgeRow row, const BuffValues& buffs) {
  eui::Node node;
  node.flex_direction = eui::FlexDirection::Row;
  // Together with the badge widths this gap gives the 48 and 56 per badge that bar_size counts
  // with; change them together.
  node.column_gap = eui::px(4);
  bool any = false;
  // Uses the same test as bar_size, an amount above zero, so the rows shown match the height that
  // was reserved.
  for (std::size_t k = 0; k < kBadgeKinds; ++k) any = any || (kBadges[k].row == row && buffs[k] > 0.0f);
  node.display = any ? eui::Display::Flex : eui::Display::None;
  bar.spawn(BuffRow{ally, row}, BarPart{}, node, eui::Pickable::ignore()).with_children([&](ecs::ChildSpawner& r) {
    for (std::size_t k = 0; k < kBadgeKinds; ++k)
      if (kBadges[k].row == row) spawn_badge(r, ally, static_cast<std::uint8_t>(k), buffs[k] > 0.0f);
  });
}

}  // namespace

// `shown.rect` must already be placed and sized for `shown.buffs`; nothing is measured or clamped
// here. The nested lambdas capture locals by reference, so they have to run before this function
// returns.
void spawn_bar(ecs::Commands& commands, const Display& shown, Vec2 origin) {
  const ecs::Entity ally = shown.ally;
  eui::Node root;
  root.position_type = eui::PositionType::Absolute;
  // place_bar measures from the viewport's corner, while the root is placed from the window's, so
  // the corner is added back: left 276 in a viewport starting at 100 becomes 376.
  root.left = eui::px(shown.rect.left + origin.x);
  root.top = eui::px(shown.rect.top + origin.y);
  root.width = eui::px(shown.rect.width());
  root.height = eui::px(shown.rect.height());
  root.flex_direction = eui::FlexDirection::Column;
  root.align_items = eui::AlignItems::Center;
  // Counted in bar_size's height for each badge row, so a larger gap needs a larger kRowHeight
  // there.
  root.row_gap = eui::px(2);

  // As wide as the smallest bar; when badges make the bar wider, the track keeps its width and is
  // centred.
  eui::Node track = sized(88.0f, 6.0f);
  track.border = eui::UiRect::all(eui::px(1));
  eui::Node fill;
  // The ratio is a fraction of full health: 0.25 fills a quarter of the track.
  fill.width = eui::percent(shown.ratio * 100.0f);
  fill.height = eui::percent(100.0f);

  commands
      .spawn(FriendlyBar{ally}, BarPart{}, root, scene::Visibility::Inherited, eui::GlobalZIndex{stacking::kHealerBars},
             eui::Pickable::ignore(), app::StateScoped<AppState>{AppState::InGame})
      .with_children([&](ecs::ChildSpawner& bar) {
        bar.spawn(BarPart{}, track, eui::BorderColor::all(kTrackBorder), eui::BackgroundColor{kPanel},
                  eui::Pickable::ignore())
            .with_children([&](ecs::ChildSpawner& t) {
              t.spawn(HpFill{ally}, BarPart{}, fill, eui::BackgroundColor{kHealthFill}, eui::Pickable::ignore());
            });
        bar.spawn(HpText{ally}, BarPart{}, eui::Text{shown.health_text}, eui::TextFont{.font_size = 12.0f},
                  eui::TextColor{render::Color::white()}, eui::BackgroundColor{kPanel}, eui::Node{},
                  eui::Pickable::ignore());
        spawn_row(bar, ally, BadgeRow::Resistance, shown.buffs);
        spawn_row(bar, ally, BadgeRow::Capacity, shown.buffs);
      });
}

}  // namespace brindlemar::client::healer_sight
