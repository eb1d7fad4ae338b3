/*
 * Merges the arena's fixed sites with the live pools and nodes into one ordered `SiteMap`, and
 * derives labels and links from it. `build_sites` makes the map for the frame, `same_sites` tells
 * whether it differs from the one last drawn, and `marker_label` and `site_links` are read from it
 * during a redraw.
 */
#include "client/hud/tactical_map/sites.hpp"

#include <fmt/format.h>

#include <array>

namespace brindlemar::client::tactical_map {

namespace {

// Team values double as node payloads and array indexes, so they have to stay 0, 1 and 2.
std::uint8_t tag(sim::Team t) { return static_cast<std::uint8_t>(t); }

// A link from `source` to pool `n`, unless it names no pool or either end is not on the map.
void graph_edges(SiteLinks& pairs, const SiteMap& sites, Site source, std::uint16_t n) {
  // The bound also makes the narrowing to 8 bits below lossless.
  if (n > 99) return;
  const Site target = Site::pool(static_cast<std::uint8_t>(n));
  if (source == target || sites.empty() || !sites.contains(source) || !sites.contains(target)) return;
  // Ordering the ends makes a link declared from both sides one entry: pool 4 naming 7 and pool 7
  // naming 4 both give (4, 7).
  pairs.insert(std::minmax(source, target));
}

}  // namespace

SiteMap build_sites(const sim::MapDef& map, std::span<const LivePool> pools, std::span<const LiveNode> nodes,
                    const sim::ActiveTeams* active) {
  SiteMap sites;
  // Sites start as not present, which is what labels them "?" until a live entity overwrites the
  // entry.
  for (std::uint8_t i = 0; i < 3; ++i) sites.insert_or_assign(Site::node(i), SiteView{map.nodes[i], i, false, 0});
  for (const sim::PoolSite& p : map.pools) sites.insert_or_assign(Site::pool(p.id), SiteView{p.position, kNoTeam, false, 0});

  for (const LivePool& live : pools) {
    const auto it = sites.find(Site::pool(live.pool.id));
    if (it == sites.end()) continue;
    it->second = SiteView{live.position, live.pool.owner ? tag(*live.pool.owner) : kNoTeam, true, live.pool.bias};
  }
  for (const LiveNode& live : nodes) {
    const auto it = sites.find(Site::node(tag(live.node.team)));
    if (it == sites.end()) continue;
    it->second = SiteView{live.position, tag(live.node.team), true, live.node.bias};
  }
  // With no live node at all, the three stay as "?"; with only red and blue alive, yellow is
  // dropped.
  if (!nodes.empty()) {
    std::erase_if(sites, [](const auto& entry) { return !entry.first.is_pool() && !entry.second.present; });
  }
  // Has to follow the live pass, which writes the team again. Only the team is cleared, so such a
  // node with bias 100 reads ".100".
  for (std::uint8_t team = 0; team < 3; ++team) {
    if (!active || active->flags[team]) continue;
    if (const auto it = sites.find(Site::node(team)); it != sites.end()) it->second.team = kNoTeam;
  }
  return sites;
}

bool same_sites(const SiteMap& a, const SiteMap& b) {
  if (a.size() != b.size()) return false;
  // Both maps are sorted by site, so equal maps line up entry by entry; the size check keeps `j`
  // in range.
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    const SiteView &x = i->second, &y = j->second;
    if (i->first != j->first || x.position != y.position || x.team != y.team || x.present != y.present) return false;
    if (x.present && y.present && x.bias != y.bias) return false;
  }
  return true;
}

std::string_view team_letter(std::uint8_t team) {
  static constexpr std::array<std::string_view, 4> kLetters{"R", "B", "Y", "."};
  return kLetters[team < 3 ? team : 3];
}

std::string marker_label(bool is_pool, const SiteView& view, bool show_arrows, float h) {
  std::string text;
  if (is_pool || !view.present) {
    text = !view.present ? "?" : view.bias != 0 ? std::string(team_letter(view.team)) : ".";
  } else {
    // fmt prints the 8-bit bias as a number, not as a character.
    text = fmt::format("{}{}", team_letter(view.team), view.bias);
  }
  if (show_arrows) {
    // With `h` at 3.5, a red node of bias 100 at height 6 reads "R100^"; at 5.5, exactly 2 above,
    // it gets no arrow.
    if (view.position.y - h > 2.0f) text += "^";
    else if (h - view.position.y > 2.0f) text += "v";
  }
  return text;
}

SiteLinks site_links(const sim::MapDef& map, const SiteMap& sites) {
  SiteLinks pairs;
  if (!map.pool_links) return pairs;
  for (std::uint8_t i = 0; i < 3; ++i)
    for (const std::uint16_t n : map.pool_links->home_pools[i]) graph_edges(pairs, sites, Site::node(i), n);
  for (const sim::PoolLink& link : map.pool_links->links) {
    // A record whose own id no pool site can carry links nothing.
    if (link.id > 255) continue;
    for (const std::uint16_t n : link.neighbours) graph_edges(pairs, sites, Site::pool(static_cast<std::uint8_t>(link.id)), n);
  }
  return pairs;
}

}  // namespace brindlemar::client::tactical_map
