/*
 * The flash keeps its state on one overlay node, so the state lives and dies with the match's
 * interface. build_flash spawns that node, and update_flash then works on it frame by frame: it
 * settles whose flash it is, stamps the time of a hit, and derives the opacity from the stamp and
 * the player's present health. A hit counts only if the owner stored by an earlier frame is still
 * the current one.
 */
#include "client/effects/damage_feedback/flash.hpp"

#include "client/base/stacking.hpp"
#include "client/effects/damage_feedback/strength.hpp"
#include "engine/app/state.hpp"
#include "engine/ui/interaction.hpp"

namespace brindlemar::client::damage_feedback {

using namespace engine;
namespace eui = engine::ui;

namespace {

// 1 at the hit, falling to 0 after half a second of real time; 0 also when the clock reads earlier
// than the hit.
float fade_at(std::uint64_t now_ns, std::uint64_t hit_at_ns) {
  // The first test must come first: the readings are unsigned, so a clock behind the hit would
  // wrap to a huge difference.
  if (now_ns < hit_at_ns || now_ns - hit_at_ns >= kFadeNs) return 0.0f;
  // The difference is taken in whole nanoseconds before any rounding, so a long-running clock
  // costs no precision. 250 ms gives 0.25 here and a fade of 0.5.
  const auto elapsed = static_cast<float>(static_cast<double>(now_ns - hit_at_ns) * 1e-9);
  return 1.0f - 2.0f * elapsed;
}

}  // namespace

void build_flash(ecs::Commands commands) {
  eui::Node cover;
  cover.position_type = eui::PositionType::Absolute;
  cover.left = eui::px(0);
  cover.top = eui::px(0);
  cover.width = eui::percent(100);
  cover.height = eui::percent(100);
  commands.spawn(DamageFlash{}, cover, eui::BackgroundColor{kFlashColour}, scene::Visibility::Hidden,
                 eui::GlobalZIndex{stacking::kDamageFlash}, eui::Pickable::ignore(), app::StateScoped<AppState>{AppState::InGame});
}

void update_flash(ecs::Res<app::Time<app::Real>> time, FlashGates gates, ecs::Query<FlashLocal, ecs::With<LocalPlayer>> local,
                  ecs::MessageReader<sim::SpellHit> hits, ecs::Query<FlashNode> nodes) {
  auto node = nodes.single();
  if (!node) {
    // Without exactly one overlay the hits are still used up, or they would flash late once a
    // single node is back.
    hits.clear();
    return;
  }
  std::optional<FlashOwner> key;
  std::optional<float> strength;
  if (auto player = local.single()) {
    key = FlashOwner{player->entity, player->team, gates.map ? std::optional((*gates.map)->id) : std::nullopt};
    // A respawning player keeps its key but gets no strength, which ends a running flash below
    // without changing the owner.
    if (!player->respawning) strength = raw_strength(player->effects, player->health.current, player->health.max);
  }
  const bool ended = gates.match && (*gates.match)->ended();
  const std::uint64_t now = time->elapsed_ns;

  const DamageFlash& held = node->flash.read();
  if (key && held.owner == key && strength && !ended) {
    bool hit = false;
    // Several hits in one frame count as one; they share the same stamp and do not add up.
    for (const sim::SpellHit& h : hits.read()) hit = hit || h.target == key->entity;
    if (hit) node->flash->hit_at_ns = now;
  } else {
    // Hits of a frame without a settled owner are dropped, not kept for later.
    if (held.owner != key || held.hit_at_ns) *node->flash = DamageFlash{key, std::nullopt};
    hits.clear();
  }

  float fade = 0.0f;
  // Read again after the writes above, so a hit of this frame already shows at full fade.
  if (const auto hit_at = node->flash.read().hit_at_ns) {
    fade = fade_at(now, *hit_at);
    if (fade <= 0.0f) node->flash->hit_at_ns.reset();
  }
  // The strength is that of this frame, not of the hit, so healing dims a running flash: 10.8 ÷ 85
  // is 0.127 at half health, 6.3 ÷ 85 is 0.074 at full.
  float alpha = strength ? *strength / kStrengthDivisor * fade : 0.0f;
  alpha = alpha < 0.0f ? 0.0f : (alpha > kMaxAlpha ? kMaxAlpha : alpha);
  node->background.set_if_neq(eui::BackgroundColor{kFlashColour.with_alpha(alpha)});

  // A pause only hides the node; the stamp and the opacity run on with the real clock.
  const bool paused = gates.paused && (*gates.paused)->value;
  const bool hidden = !(alpha > 0.0f) || paused || ended;
  node->visibility.set_if_neq(hidden ? scene::Visibility::Hidden : scene::Visibility::Visible);
}

}  // namespace brindlemar::client::damage_feedback
