#pragma once
// What a capture of the live rune review shows, as JSON next to its screenshot: glyphs, runes,
// cameras, checker tiles, glyph materials, the trigger and pip evidence, and the outcome so far.
#include <string>

#include "client/dev/runes/rune_review/review.hpp"
#include "core/json.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::rune_review {

core::json::Value snapshot(engine::ecs::World& world, const Review& review, const std::string& name);

// The trigger ledger with the live trigger visuals ("active") and the frame-card materials.
core::json::Value trigger_snapshot(engine::ecs::World& world);

}  // namespace brindlemar::client::rune_review
