#pragma once
// Ties the presentation to the one rune the caster really placed: the glyph lineage (the rune, its
// glyph and everything under the glyph), the pip lineage (the pip root under that rune) and the
// named capture that repeats both before it photographs a placed rune.
#include <string>

#include "client/dev/runes/rune_review/review.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::rune_review {

bool record_glyph_lineage(engine::ecs::World& world, Review& review);
bool record_pip_lineage(engine::ecs::World& world, Review& review);

// Lineage checks for "placed-" names, tracked trigger entities, the scene snapshot, then the
// screenshot, whose callback clears `capture_pending`.
void capture(engine::ecs::World& world, Review& review, const std::string& name);

}  // namespace brindlemar::client::rune_review
