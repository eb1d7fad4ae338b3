/*
 * Drives the HUD's alerts: the nexus attack line, the bleeding line, the red flash of the bars
 * after a refused cast, and the duel banner. Each update function reads match and player state and
 * sets the visibility, colour or text of nodes that already exist. The attack warning keeps its
 * time in the component on its own line, the flash keeps its time in a system Local, and the
 * banner keeps its last source text in DuelBannerLine. The other inputs are read afresh on each
 * run.
 */
#include "client/hud/warnings.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cmath>

#include "client/base/stacking.hpp"
#include "client/hud/match_status.hpp"
#include "client/hud/style.hpp"
#include "client/hud/write.hpp"
#include "engine/ui/interaction.hpp"
#include "sim/map/arena_traits.hpp"

namespace brindlemar::client::hud {

using namespace engine;
namespace eui = engine::ui;

// Replaces the UTF-8 en dash with "-" and the em dash with "--", so "10–15" becomes "10-15". Other
// bytes are copied one at a time, which leaves other multi-byte characters whole. The result is
// never longer than the input, so the reserve is enough.
std::string plain_dashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 3) == "\xE2\x80\x93") {
      out += '-';
      // Two here and one from the loop step over the three bytes. Near the end substr returns
      // fewer bytes, so a cut-off sequence does not match and is copied.
      i += 2;
    } else if (text.substr(i, 3) == "\xE2\x80\x94") {
      out += "--";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One entry with finite, positive time and damage is enough; expired or zero-damage entries do not
// count.
bool is_bleeding(const sim::StatusEffects& effects) {
  for (const sim::ActiveEffect& a : effects.active)
    if (const auto* bleed = a.effect.get_if<sim::StatusEffect::Bleeding>())
      if (std::isfinite(a.remaining) && a.remaining > 0.0f && std::isfinite(bleed->damage) && bleed->damage > 0.0f)
        return true;
  return false;
}

// Ties the warning to one player, team, map and node. A change in any of these starts again with
// no attack time, so a hit on an earlier node cannot light the line for a new one.
void update_nexus_attack_warning(ecs::Res<sim::MatchState> match, std::optional<ecs::Res<Paused>> paused,
                                 std::optional<ecs::Res<sim::MapDef>> map, ecs::Res<app::Time<app::Real>> real,
                                 ecs::Query<ecs::Entity, ecs::With<LocalPlayer>> local,
                                 ecs::Query<const sim::Team&> teams, ecs::Query<OwnNode> nodes,
                                 ecs::MessageReader<sim::BiasOutcome> rolls, ecs::Query<AttackWarningRow> warning) {
  auto row = warning.single();
  if (!row) return;
  const std::uint8_t map_tag = map ? static_cast<std::uint8_t>((*map)->id) : 7;
  const bool ghost = map && sim::is_channel_map_or_unnamed((*map)->id);

  NexusAttackWarning context;  // no team
  std::uint8_t own_id = 0;
  if (auto player = local.single()) {
    if (auto team = teams.get(*player)) {
      std::optional<OwnNode> own;
      std::size_t count = 0;
      for (OwnNode n : nodes) {
        // On maps where ghost is set, a node counts only if its id equals the team's number as
        // well.
        if (n.node.team != *team || (ghost && n.node.id != static_cast<std::uint8_t>(*team))) continue;
        ++count;
        own.emplace(n);
      }
      // With no matching node, or more than one, the context stays without a team and the warning
      // stays off.
      if (count == 1) {
        context = NexusAttackWarning{*player, static_cast<std::uint8_t>(*team), map_tag, own->entity, std::nullopt};
        own_id = own->node.id;
      }
    }
  }
  const NexusAttackWarning& stored = row->state.read();
  const bool has_team = context.team != 3;
  // last_attack is left out of the comparison, because the fresh context never has one. Two
  // contexts without a team are equal whatever their other fields hold.
  const bool same = (stored.team != 3) == has_team &&
                    (!has_team || (stored.player == context.player && stored.team == context.team &&
                                   stored.map == context.map && stored.node == context.node));
  if (!same || match->ended()) {
    // Writing the context also clears last_attack. At the end of a match the context may be
    // unchanged, so the write then happens only if there is a time to clear.
    if (!same || stored.last_attack) row->state.set_if_neq(context);
    // Drops waiting outcomes, so that a later run does not count them for the new context.
    rolls.clear();
    write_shown(row->visibility, &row->node, false);
    return;
  }
  const std::chrono::nanoseconds now{real->elapsed_ns};
  for (const sim::BiasOutcome& o : rolls.read())
    if (has_team && o.id == own_id && o.hostile && o.success && o.amount > 0) row->state->last_attack = now;
  // Read again because the loop may just have set it. A further hit replaces the time and so
  // restarts the span. A pause hides the line but leaves the stored time alone.
  const auto last = row->state.read().last_attack;
  const bool is_paused = paused && (*paused)->value;
  const bool shown = has_team && last && now >= *last && now - *last < kAttackWarningSpan &&
                     match->phase.is<sim::MatchPhase::Running>() && !is_paused;
  write_shown(row->visibility, &row->node, shown);
}

// Shows the line only for a living player who is not respawning, in a match that has not ended.
// With no local player it is hidden.
void update_bleeding_warning(ecs::Res<sim::MatchState> match, ecs::Query<LocalBleed, ecs::With<LocalPlayer>> local,
                             ecs::Query<scene::Visibility&, ecs::With<BleedingWarning>> lines) {
  bool bleeding = false;
  if (auto p = local.single(); p && !match->ended())
    bleeding = !p->respawning && std::isfinite(p->health.current) && p->health.current > 0.0f && p->effects &&
               is_bleeding(*p->effects);
  for (auto vis : lines) vis.set_if_neq(bleeding ? scene::Visibility::Visible : scene::Visibility::Hidden);
}

// The remaining flash time lives in the Local between runs. A new refusal sets it back to the full
// length instead of adding to it. Power and fatigue turn red together, whichever of them was
// short.
void flash_refused_casts(ecs::Local<float> flash, ecs::Res<app::Time<>> time,
                         ecs::Query<LocalPools, ecs::With<LocalPlayer>> local,
                         ecs::MessageReader<sim::CastFailed> refused, ecs::Query<StatFillColour> fills) {
  auto player = local.single();
  if (!player) {
    // Refusals that arrive without a player are dropped, but the code below still runs, so a flash
    // already started fades out.
    refused.clear();
  } else {
    for (const sim::CastFailed& r : refused.read()) {
      if (r.caster != player->entity) continue;
      *flash = kRefusalFlashSecs;
      // Without fatigue the value is not a number, written the way the rest of the logs write it.
      const std::string fatigue = player->fatigue ? fmt::format("{:.1f}", player->fatigue->value) : "NaN";
      spdlog::info("hud: cast refused (PP {:.1f}, FAT {})", player->power.current, fatigue);
    }
  }
  // Taken before the countdown, so a refusal shows red for at least this run, even when the frame
  // lasted longer than the whole flash.
  const float kept = *flash;
  *flash = std::max(*flash - time->delta_secs(), 0.0f);
  const Color red = style::kWarning;
  for (StatFillColour f : fills) {
    if (f.fill.kind == StatKind::PowerBar) write_background(f.background, kept > 0.0f ? red : style::kPowerFill);
    if (f.fill.kind == StatKind::FatigueBar) write_background(f.background, kept > 0.0f ? red : style::kFatigueFill);
  }
}

// Adopts banner texts into the top centre region: dresses each one once, keeps its dashes plain,
// and sets its layout and parent.
void layout_duel_banner(ecs::Commands commands, std::optional<ecs::Res<sim::MatchState>> match,
                        std::optional<ecs::Res<Paused>> paused, ecs::Query<RegionEntity> regions,
                        ecs::Query<BannerEntity, ecs::With<DuelBannerText>> banners) {
  std::optional<ecs::Entity> target;
  std::size_t centres = 0;
  for (RegionEntity r : regions)
    if (r.region.kind == RegionKind::TopCenter) {
      ++centres;
      target = r.entity;
    }
  // Without exactly one top centre region there is no target, and the banners are hidden instead
  // of being moved.
  if (centres != 1) target.reset();
  const bool is_paused = paused && (*paused)->value;
  const bool ended = match && (*match)->ended();
  for (BannerEntity b : banners) {
    if (!b.line) {
      const std::string source = b.text.read().value;
      const std::string shown = plain_dashes(source);
      write_text(b.text, shown);
      commands.entity(b.entity)
          .insert(DuelBannerLine{source, shown})
          .insert(eui::TextFont{.font_size = 14.0f})
          .insert(eui::TextColor{style::kWhiteBlue})
          .insert(eui::TextLayout{.justify = eui::Justify::Center, .linebreak = eui::LineBreak::WordBoundary})
          .insert(eui::GlobalZIndex{stacking::kHud})
          .insert(eui::Pickable::ignore());
    } else {
      // A text that differs from the stored source is taken as new. After a dash was replaced, the
      // text holds the display form, so the next run stores that as the source; converting it
      // again changes nothing, and the two settle.
      if (b.text.read().value != b.line.read().source) {
        b.line->source = b.text.read().value;
        b.line->display = plain_dashes(b.line.read().source);
      }
      write_text(b.text, b.line.read().display);
    }
    const bool hidden = !target || b.text.read().value.empty() || is_paused || ended;
    // Built afresh on each run, so any other layout set on the banner's node is overwritten.
    eui::Node node;
    node.position_type = eui::PositionType::Relative;
    node.width = eui::percent(100);
    node.min_width = eui::px(0);
    node.max_width = eui::percent(100);
    node.display = hidden ? eui::Display::None : eui::Display::Flex;
    b.node.set_if_neq(node);
    // Inherited, not Visible, so that a hidden parent still hides the banner.
    b.visibility.set_if_neq(hidden ? scene::Visibility::Hidden : scene::Visibility::Inherited);
    // Index 2 follows the node bars at 0 and the clock at 1. The parent check keeps a banner
    // already in place from being inserted again on each run.
    if (target && (!b.parent || b.parent->parent != *target)) commands.entity(*target).insert_child(2, b.entity);
  }
}

}  // namespace brindlemar::client::hud
