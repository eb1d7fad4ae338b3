/*
 * Redraws the layer of links, markers and labels, and works out where the header goes.
 * `rebuild_sites` first settles all geometry through the label helpers, then replaces the old
 * layer entity and fills the new one, and last stores the layer and the sites in the cache for the
 * next frame's comparison. The floor bounds in the cache must already be up to date, as the header
 * is placed against them.
 */
#include "client/hud/tactical_map/sites_layer.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include "client/hud/tactical_map/labels.hpp"
#include "client/hud/tactical_map/sites.hpp"
#include "client/hud/tactical_map/strokes.hpp"
#include "client/match/arena/team_colors.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client::tactical_map {

namespace eui = engine::ui;

namespace {


// Tags of 3 and above, `kNoTeam` among them, give the neutral grey.
Color site_color(std::uint8_t team, float alpha) {
  if (team < 3) {
    const engine::Vec4 c = team_color(static_cast<sim::Team>(team)).to_srgba();
    return Color::srgba(c.r, c.g, c.b, alpha);
  }
  return Color::srgba(0.78f, 0.82f, 0.86f, alpha);
}

// Covers the whole overlay, so panel pixel coordinates can be used unchanged for its children.
eui::Node full_layer() {
  eui::Node n;
  n.position_type = eui::PositionType::Absolute;
  n.width = eui::percent(100);
  n.height = eui::percent(100);
  return n;
}

// Points on a circle of radius 7, inside the 8 px marker half. Team 1 gets 16 points and looks
// round; team 2 starts at -45 degrees, which gives an upright square; the remaining case starts at
// the top, which gives a diamond.
std::vector<Vec2> node_outline(std::uint64_t team, Vec2 p) {
  const int n = team == 1 ? 16 : 4;
  const float start = team == 2 ? -std::numbers::pi_v<float> / 4.0f : -std::numbers::pi_v<float> / 2.0f;
  std::vector<Vec2> points;
  for (int k = 0; k < n; ++k) {
    const float theta = start + 2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / static_cast<float>(n);
    points.push_back(p + 7.0f * Vec2(std::cos(theta), std::sin(theta)));
  }
  return points;
}

}  // namespace

HeaderPlacement rebuild_sites(engine::ecs::Commands& commands, engine::ecs::Entity overlay, MapCache& cache,
                              SiteMap sites, const SitesFrame& frame) {
  const auto& h = frame.level_height;
  const auto project = [&](const SiteView& v) { return frame.projection.project(Vec2(v.position.x, v.position.z)); };

  std::vector<SiteLabelText> texts;
  // The map's order puts nodes before pools, so nodes choose their label spots first. Without a
  // level there is no height to compare with, and the arrows are left out.
  for (const auto& [site, view] : sites)
    texts.push_back({site, marker_label(site.is_pool(), view, h.has_value(), h.value_or(0.0f)), project(view)});
  const std::map<Site, LabelPlacement> placements = place_labels(texts, frame.panel);

  HeaderInputs header;
  header.panel = frame.panel;
  // Kept in a local because `header.text` is only a view into it.
  const std::string text = header_text(frame.map.grid.has_value(), h);
  header.text = text;
  header.content = content_box(cache.floor_bounds, placements);
  header.previous = cache.header_pos;
  header.floor_rebuilt = frame.floor_rebuilt;
  header.floor_bounds = cache.floor_bounds;
  for (const auto& [site, p] : placements) {
    header.labels.push_back(p.rect);
    header.markers.push_back(marker_box(site, p.marker));
  }
  const Vec2 position = header_position(header);
  // Overwritten only after `header_position` has used the old value as `previous`.
  cache.header_pos = position;

  // Clears the cached entity as it is taken, so the cache does not go on naming a despawned layer.
  if (const auto old = std::exchange(cache.sites_layer, std::nullopt)) commands.entity(*old).despawn();
  const engine::ecs::Entity layer =
      commands.spawn(LiveStrokes{}, full_layer(), eui::ZIndex{1}, eui::Pickable::ignore()).id();

  for (const auto& [a, b] : site_links(frame.map, sites)) {
    const SiteView &va = sites.at(a), &vb = sites.at(b);
    // A link takes a team's colour only when both ends are live, have bias and share that team; a
    // greyed-out team counts as none, so its links stay grey.
    const bool held = va.present && vb.present && va.bias != 0 && vb.bias != 0 && va.team == vb.team && va.team != kNoTeam;
    const Color color = held ? site_color(va.team, 0.65f) : site_color(kNoTeam, 0.22f);
    const Segment s{project(va), project(vb)};
    // The wider dark stroke goes first and leaves a 1 px rim on each side of the coloured one.
    spawn_stroke(commands, layer, s, 3.2f, kUnderLine);
    spawn_stroke(commands, layer, s, 1.2f, color);
  }

  for (std::size_t i = 0; i < texts.size(); ++i) {
    const Site site = texts[i].site;
    const SiteView& view = sites.at(site);
    const LabelPlacement& place = placements.at(site);
    // A site without bias is drawn grey even if it has a team, so a node at 0 shows its shape but
    // no team colour.
    const std::uint8_t team = view.present && view.bias != 0 ? view.team : kNoTeam;
    // Uses the same 2 unit threshold as the label's arrow, so a dimmed marker is also one marked
    // "^" or "v".
    const float alpha = h && std::abs(view.position.y - *h) > 2.0f ? 0.45f : 0.95f;
    const Color c = site_color(team, alpha);
    const Vec2 p = place.marker;

    // Joins the marker to its label at 45 % of the marker's alpha, about 0.43 at full strength. If
    // the label covers the marker, the anchor is the marker itself and the line has no length.
    spawn_stroke(commands, layer, Segment{p, place.anchor}, 0.8f, site_color(team, alpha * 0.45f));
    if (site.is_pool()) {
      const Vec2 diamond[] = {p + Vec2(0, -4), p + Vec2(4, 0), p + Vec2(0, 4), p + Vec2(-4, 0)};
      polygon(commands, layer, diamond, c);
    } else {
      polygon(commands, layer, node_outline(site.payload, p), c);
      // A live node with no bias is crossed out, dark stroke first as with the links.
      if (view.present && view.bias == 0) {
        for (const Segment& s : {Segment{p + Vec2(-4, -4), p + Vec2(4, 4)}, Segment{p + Vec2(-4, 4), p + Vec2(4, -4)}}) {
          spawn_stroke(commands, layer, s, 4.0f, kUnderLine);
          spawn_stroke(commands, layer, s, 2.0f, c);
        }
      }
    }
    eui::Node node;
    node.position_type = eui::PositionType::Absolute;
    node.left = eui::px(place.rect.min.x);
    node.top = eui::px(place.rect.min.y);
    // The width comes from an estimate, so NoWrap below keeps a label that turns out wider on one
    // line.
    node.width = eui::px(place.rect.max.x - place.rect.min.x);
    node.height = eui::px(place.rect.max.y - place.rect.min.y);
    commands
        .spawn(SiteLabel{}, eui::Text{texts[i].text}, eui::TextFont{.font_size = 11.0f}, eui::TextColor{c},
               eui::TextLayout{.justify = eui::Justify::Left, .linebreak = eui::LineBreak::NoWrap},
               eui::TextShadow{Vec2(1.0f), Color::srgba(0.0f, 0.0f, 0.0f, 0.85f)}, std::move(node), eui::ZIndex{2},
               eui::Pickable::ignore())
        .set_parent(layer);
  }

  commands.entity(overlay).add_child(layer);
  cache.sites_layer = layer;
  // Moved only now, since the loops above read `sites` throughout.
  cache.sites = std::move(sites);
  return {text, position};
}

}  // namespace brindlemar::client::tactical_map
