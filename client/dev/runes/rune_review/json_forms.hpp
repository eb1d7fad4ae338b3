#pragma once
// The JSON forms the two rune reviews write: entities as their bits, positions, rotations and
// colours as arrays, trigger cue keys and the trigger ledger, placed runes and their effects, active
// status effects, and the material record with its texture's alpha bounds.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "core/json.hpp"
#include "engine/ecs/world.hpp"
#include "sim/runes.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::rune_review {

inline core::json::Value entity_json(engine::ecs::Entity e) { return e.to_bits(); }
core::json::Value vec_json(engine::Vec3 v);
core::json::Value quat_json(engine::Quat q);
core::json::Value rgba_json(engine::Vec4 c);

core::json::Value cue_json(const rune_trigger_visuals::TriggerCueKey& cue);
core::json::Value ledger_json(const rune_trigger_visuals::RuneTriggerVisualReview& ledger);

// {"Resistance": {"element": 1, "percent": 25.0}}.
core::json::Value status_effect_json(const sim::StatusEffect& effect);
core::json::Value rune_effect_json(const std::optional<sim::RuneEffect>& effect);
core::json::Value placed_rune_json(const sim::PlacedRune& rune);
core::json::Value effects_json(const sim::StatusEffects& effects);
// One rune trigger as the live review records it.
core::json::Value trigger_record(const sim::RuneTriggered& trigger, double tick_seconds);

template <typename T>
std::string asset_text(const engine::asset::Handle<T>& handle) {
  return handle.id().to_string();
}

// Smallest and largest fourth byte of each whole 4-byte group; (255, 0) when there is none.
std::pair<std::uint8_t, std::uint8_t> alpha_bounds(std::span<const std::uint8_t> bytes);

enum class ShortImage { Unscanned, Zero };
// The facts of one standard material, or none when it is not in the store: "alpha_mode", "unlit",
// "base_color_srgba", "emissive", "texture_size", "texture_alpha_bounds". `short_image` says what
// an image of fewer than four bytes reports: the scan's starting values or [0, 0].
std::optional<core::json::Object> material_record(
    const engine::ecs::World& world, const engine::asset::Handle<engine::render::StandardMaterial>& handle,
    ShortImage short_image = ShortImage::Unscanned);

}  // namespace brindlemar::client::rune_review

namespace brindlemar::client::audio {
struct RuneAudioReview;
}
namespace brindlemar::client::rune_review {
// The rune audio review as the reviews write it: the receipts "queued" and "started".
core::json::Value audio_json(const audio::RuneAudioReview& audio);
}  // namespace brindlemar::client::rune_review
