/*
 * Fills the parts of the match display about biasing: a bar, status and crest for each team's
 * node, the fading result of the local player's last roll, and the prompt near a site. Plain
 * functions turn game state into values, and the three `update_` functions gather that state from
 * queries and messages and write the values to interface nodes. The bars and the prompt are worked
 * out afresh on each call. Only the feedback carries state over, its colour and time left, in its
 * own row.
 */
#include "client/hud/capture.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "client/hud/match_status.hpp"
#include "client/hud/style.hpp"
#include "client/hud/write.hpp"
#include "client/match/arena/team_colors.hpp"
#include "sim/map/arena_traits.hpp"

namespace brindlemar::client::hud {

using namespace engine;
namespace eui = engine::ui;

namespace {

constexpr Color kStatusGrey = Color::srgba(0.85f, 0.85f, 0.9f, 1.0f);
constexpr Color kGain = Color::srgb(0.45f, 0.88f, 0.5f);
constexpr Color kLoss = Color::srgb(0.95f, 0.4f, 0.35f);
constexpr Color kNeutral = Color::srgb(0.65f, 0.65f, 0.7f);
// Used as an index into arrays of three, so it relies on the team values running from 0 to 2.
constexpr std::size_t team_index(sim::Team t) { return static_cast<std::size_t>(t); }

}  // namespace

std::array<NodeBarState, 3> node_bars(std::span<const sim::BiasNode> nodes, const sim::ActiveTeams* active) {
  std::array<bool, 3> seen{};
  std::array<std::uint8_t, 3> bias{};
  bool any = false;
  // If a team has more than one node, the last in the span sets its bias.
  for (const sim::BiasNode& n : nodes) {
    seen[team_index(n.team)] = true;
    bias[team_index(n.team)] = n.bias;
    any = true;
  }
  std::array<NodeBarState, 3> out;
  for (sim::Team t : sim::kTeams) {
    const std::size_t i = team_index(t);
    NodeBarState& s = out[i];
    // Without a list of active teams, all of them count as active.
    const bool is_active = active ? active->contains(t) : true;
    // Once any node exists, a team without one is hidden. With no nodes at all, every active team
    // keeps its column and shows "--".
    s.shown = is_active && (!any || seen[i]);
    s.fill = seen[i] ? static_cast<float>(bias[i]) : 0.0f;
    if (!seen[i]) s.status = "--";
    else if (bias[i] == 0) s.status = "DOWN";
    else s.status = fmt::format("{}%", bias[i]);
    s.status_colour = s.status == "DOWN" ? style::kWarning : kStatusGrey;
    // The crest fades with the bias: 40 gives an alpha of 0.4. A node at 0 or a missing one gets
    // the grey instead.
    s.crest = seen[i] && bias[i] > 0 ? style::with_alpha(team_color(t), static_cast<float>(bias[i]) / 100.0f)
                                     : style::kDownGrey;
  }
  return out;
}

FeedbackText node_feedback(const sim::BiasOutcome& o) {
  if (!o.success) return {"bias failed...", kNeutral};
  // Checked before the sign is chosen, so a successful roll of zero never reads as "+0" or "-0".
  if (o.amount == 0) return {"no effect", kNeutral};
  return o.hostile ? FeedbackText{fmt::format("-{} bias", o.amount), kLoss}
                   : FeedbackText{fmt::format("+{} bias", o.amount), kGain};
}

FeedbackText pool_feedback(const sim::PoolBiasOutcome& o) {
  if (!o.success) return {"bias failed...", kNeutral};
  return o.hostile ? FeedbackText{fmt::format("-{} pool bias", o.amount), kLoss}
                   : FeedbackText{fmt::format("+{} pool bias", o.amount), kGain};
}

bool node_in_reach(bool ghost_arena, Vec2 d) {
  // Half-open on both axes: -3.0 is in reach and 3.0 is not. The other arenas use a square that
  // includes its edge at 2.2.
  if (ghost_arena) return d.x >= -3.0f && d.x < 3.0f && d.y >= -3.0f && d.y < 3.0f;
  return std::max(std::abs(d.x), std::abs(d.y)) <= 2.2f;
}

bool pool_in_reach(bool ghost_arena, Vec2 d) {
  if (ghost_arena) return d.x >= -2.0f && d.x < 2.0f && d.y >= -2.0f && d.y < 2.0f;
  return std::max(std::abs(d.x), std::abs(d.y)) <= 2.2f;
}

void update_node_bars(ecs::Query<const sim::BiasNode&> nodes, std::optional<ecs::Res<sim::ActiveTeams>> active,
                      ecs::Query<NodeBarColumnRow> columns, ecs::Query<NodeBarFillRow> fills,
                      ecs::Query<NodeBarStatusRow> statuses, ecs::Query<NodeCrestRow> crests) {
  // The first three nodes go into a fixed array, so the usual case needs no heap memory. The
  // vector is used only from the fourth on.
  std::array<sim::BiasNode, 3> buffer;
  std::vector<sim::BiasNode> more;
  std::size_t count = 0;
  for (const sim::BiasNode& n : nodes) {
    if (count < buffer.size()) buffer[count] = n;
    else more.push_back(n);
    ++count;
  }
  std::array<NodeBarState, 3> bars;
  if (more.empty()) {
    bars = node_bars(std::span(buffer.data(), count), active ? &**active : nullptr);
  } else {
    // Puts the first three back in front, which keeps the query's order and so the rule that a
    // team's last node wins.
    more.insert(more.begin(), buffer.begin(), buffer.end());
    bars = node_bars(more, active ? &**active : nullptr);
  }
  for (NodeBarColumnRow c : columns)
    write_display(c.node, bars[team_index(c.column.team)].shown ? eui::Display::Flex : eui::Display::None);
  for (NodeBarFillRow f : fills) {
    const eui::Val width = eui::percent(bars[team_index(f.fill.team)].fill);
    // Compared through `read()` first, so an unchanged width is not written again.
    if (f.node.read().width != width) f.node->width = width;
  }
  for (NodeBarStatusRow s : statuses) {
    const NodeBarState& bar = bars[team_index(s.status.team)];
    write_text(s.text, bar.status);
    write_color(s.color, bar.status_colour);
  }
  for (NodeCrestRow c : crests) write_background(c.background, bars[team_index(c.crest.team)].crest);
}

void update_bias_feedback(ecs::Res<app::Time<>> time, ecs::Query<ecs::Entity, ecs::With<LocalPlayer>> local,
                          ecs::MessageReader<sim::BiasOutcome> node_rolls,
                          ecs::MessageReader<sim::PoolBiasOutcome> pool_rolls, ecs::Query<FeedbackRow> feedback) {
  auto row = feedback.single();
  if (!row) return;
  const auto player = local.single();
  // Only the local player's rolls count, and the latest replaces earlier ones. Pool rolls are read
  // second, so one of them wins over a node roll from the same update.
  std::optional<FeedbackText> latest;
  for (const sim::BiasOutcome& o : node_rolls.read())
    if (player && o.actor == *player) latest = node_feedback(o);
  for (const sim::PoolBiasOutcome& o : pool_rolls.read())
    if (player && o.actor == *player) latest = pool_feedback(o);
  if (latest) {
    write_text(row->text, latest->text);
    row->state->colour = style::with_alpha(latest->colour, 1.0f);
    row->state->time_left = kFeedbackSecs;
  }
  // Read after the reset above, so a new message already loses this update's time. The alpha is
  // the share of time left: half of `kFeedbackSecs` gives 0.5.
  const float left = row->state.read().time_left;
  if (left > 0.0f) {
    const float next = std::max(left - time->delta_secs(), 0.0f);
    row->state->time_left = next;
    write_color(row->color, style::with_alpha(row->state.read().colour, std::min(next / kFeedbackSecs, 1.0f)));
    // Runs once, when the time reaches zero. Later updates skip the whole block until a new roll
    // arrives.
    if (next <= 0.0f) write_text(row->text, " ");
  }
}

void update_bias_prompt(ecs::Res<sim::MapDef> map, ecs::Query<LocalReach, ecs::With<LocalPlayer>> local,
                        ecs::Query<ecs::Entity, ecs::With<sim::Player>> players, ecs::Query<NodeSite> nodes,
                        ecs::Query<PoolSite> pools, ecs::Query<PromptRow, ecs::With<BiasPrompt>> prompt) {
  auto line = prompt.single();
  if (!line) return;
  const bool ghost = sim::is_channel_map_or_unnamed(map->id);
  auto player = local.single();
  // Reach is measured on the ground plane; differences in height are ignored.
  const auto ground = [](Vec3 a, Vec3 b) { return Vec2(a.x - b.x, a.z - b.z); };
  const bool channelling = player && player->channel && player->channel->target.has_value();

  bool target = false;
  if (player) {
    const Vec3 at = player->transform.translation;
    // Tests the map's own list of sites, whatever their team or bias. A running channel uses it
    // too, so the prompt does not vanish when a node's bias changes.
    const auto map_site_near = [&] {
      for (const Vec3& n : map->nodes)
        if (node_in_reach(ghost, ground(at, n))) return true;
      for (const sim::PoolSite& p : map->pools)
        if (pool_in_reach(ghost, ground(at, p.position))) return true;
      return false;
    };
    if (!ghost) {
      target = map_site_near();
    } else if (channelling) {
      target = map_site_near();
    } else if (player->team) {
      const sim::Team own = *player->team;
      for (NodeSite n : nodes) {
        if (!node_in_reach(true, ground(at, n.transform.translation))) continue;
        // A node is worth biasing if it is another team's and above 0, or the player's own and
        // below 100.
        if ((n.node.team != own && n.node.bias > 0) || (n.node.team == own && n.node.bias < 100)) target = true;
      }
      if (!target)
        for (PoolSite p : pools) {
          if (!pool_in_reach(true, ground(at, p.transform.translation))) continue;
          // Only a pool already owned by the player's team and at exactly 100 is left out.
          if (p.pool.owner != own || p.pool.bias != 100) target = true;
        }
    }
  }
  // `target` can be true only when there is a player, so the test order keeps the empty case from
  // being dereferenced.
  const bool shown = target && !player->respawning && player->health.current > 0.0f;
  line->visibility.set_if_neq(shown ? scene::Visibility::Visible : scene::Visibility::Hidden);

  // The text is kept current even while the line is hidden. The count of players is tested before
  // the channel, so with fewer than four the notice wins. Otherwise 1,500,000,000 ns left reads as
  // "1.5 s".
  std::string text;
  if (!ghost) text = "Hold E to bias";
  else if (players.count() < 4) text = "Biasing needs 4 players";
  else if (!channelling) text = "Press E to bias";
  else
    text = fmt::format("Biasing | {:.1f} s | leave node to cancel",
                       static_cast<double>(player->channel->remaining_ns) / 1e9);
  write_text(line->text, text);
}

}  // namespace brindlemar::client::hud
