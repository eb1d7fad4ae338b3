#pragma once
// The capture sites as the map shows them: the arena's nodes and pools matched with the live ones,
// their labels and the links the arena declares between them.
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "client/hud/tactical_map/map_types.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"

namespace brindlemar::client::tactical_map {

struct LivePool {
  const sim::Pool& pool;
  Vec3 position;
};
struct LiveNode {
  const sim::BiasNode& node;
  Vec3 position;
};

// The arena's three nodes and its pools, then what the live pools and nodes say of them. Once any node
// lives, a node that no longer does leaves the map; a node of a team out of the match stays, grey.
SiteMap build_sites(const sim::MapDef& map, std::span<const LivePool> pools, std::span<const LiveNode> nodes,
                    const sim::ActiveTeams* active);

// Equal keys, positions (exactly), teams and presence, and biases where both are present.
bool same_sites(const SiteMap& a, const SiteMap& b);

// "?" for a pool or node not live; a pool's holder letter ("." while unheld); a node's letter and bias
// ("R100"); then "^" or "v" when `show_arrows` and the site is more than 2 units above or below `h`.
std::string marker_label(bool is_pool, const SiteView& view, bool show_arrows, float h);

// The letter of a team tag: "R", "B", "Y", "." for none.
std::string_view team_letter(std::uint8_t team);

using SiteLinks = std::set<std::pair<Site, Site>>;
// The arena's node and pool links between sites on the map, each pair once (smaller site first).
SiteLinks site_links(const sim::MapDef& map, const SiteMap& sites);

}  // namespace brindlemar::client::tactical_map
