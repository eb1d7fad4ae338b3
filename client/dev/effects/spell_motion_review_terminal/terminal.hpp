#pragma once
// The terminal lifecycle variant of the spell motion review: one firebolt's end and its death cue,
// photographed at fixed ages of the cue's life and once after it is gone, with the proof that every
// entity of it (and, with the soft fade, every private material copy) went away in time.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "client/dev/effects/spell_motion_review/review.hpp"
#include "client/effects/vfx/assets.hpp"
#include "core/json.hpp"
#include "engine/ecs/world.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::spell_motion_review::terminal {

inline constexpr const char* kCueModel = "models/spells/small_flame_puff.glb#Scene0";
inline constexpr float kCueLifetime = 0.5f;

struct Terminal {
  std::vector<vfx::MaterialHandle> retained_handles;  // strong: the copies stay nameable after disposal
  std::uint64_t end_cursor = 0;
  std::uint64_t actual_ends = 0;
  std::optional<sim::SpellEnded> end;
  double end_elapsed_seconds = 0.0;
  double end_fixed_seconds = 0.0;
  std::optional<engine::ecs::Entity> cue;
  std::set<engine::ecs::Entity> descendants;
  std::map<std::string, std::pair<core::json::Value, core::json::Value>> baselines;
  bool cleanup_verified = false;
  bool material_cleanup_verified = false;
};

// Captures while the cue lives: 3, or 4 with the soft fade; one more follows once it is gone.
std::uint64_t ready_count(bool soft);
// The phase name of a capture index.
std::string_view phase_name(std::uint64_t index, bool soft);
// The phase age after which the capture of `index` is missed; none where no deadline applies.
std::optional<float> phase_deadline(std::uint64_t index, bool soft);
// Whether a cue of this phase age may be photographed as capture `index`.
bool active_phase_accepts(std::uint64_t index, bool soft, float age);

// An error text, or the cue's fade age (none while the ledger has no row for the cue).
using FadeCheck = std::variant<std::string, std::optional<float>>;

// The fade of the live cue against the soft-fade curve, its private copies and their colours;
// `owned` are the ledger's strong handles of the cue's copies. Keeps every owned copy in
// `retained_handles` and each copy's first baseline in `baselines`.
FadeCheck validate_fade(Terminal& t, engine::ecs::Entity cue, const core::json::Value& fade,
                        const std::vector<vfx::MaterialHandle>& owned);
FadeCheck validate_fade(engine::ecs::World& world, Terminal& t, engine::ecs::Entity cue, const core::json::Value& fade);

// Once the cue has gone: its row has left the ledger, a "scene-expired" record names exactly the
// retained copies, and none of them is left in the material store. Sets
// `material_cleanup_verified`; the failure text when the proof does not hold.
std::optional<std::string> cleanup_proof(Terminal& t, engine::ecs::Entity cue, const core::json::Value& fade,
                                         const std::function<bool(const vfx::MaterialHandle&)>& still_stored);

// The per-frame step of the variant: observation in the match, then the pass rule and the summary.
void capture(engine::ecs::World& world, Review& review);

// One frame of observation in the match.
void observe(engine::ecs::World& world, Review& review, Terminal& t, double real);

// One capture of the cue with its phase value; fails when there is no unique tracked camera.
void request(engine::ecs::World& world, Review& review, Terminal& t, core::json::Value phase, double real);

bool terminal_passes(const Review& review, const Terminal& t, bool soft, std::uint64_t complete_pngs);

core::json::Value terminal_summary(const Review& review, const Terminal& t, bool soft, bool pass, double real,
                                   std::uint64_t complete_pngs, const core::json::Value& fade);

}  // namespace brindlemar::client::spell_motion_review::terminal
