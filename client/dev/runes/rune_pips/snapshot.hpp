#pragma once
// The pip evidence of the live rune review: every live row with what it is bound to and how its
// mesh and mask look, every disposal record and every failure. Absent values are null.
#include <cstdint>
#include <span>
#include <string>

#include "core/json.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::rune_pips {

core::json::Value snapshot(const engine::ecs::World& world);

// FNV-1a of the bytes as 16 lower-case hexadecimal digits.
std::string fnv64_text(std::span<const std::uint8_t> bytes);

}  // namespace brindlemar::client::rune_pips
