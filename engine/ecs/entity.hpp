#pragma once
// Entity identity: a row index plus a generation that changes each time the row is reused.
#include <fmt/format.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <string>

namespace engine::ecs {

struct Entity {
  std::uint32_t index = 0xFFFFFFFFu;
  std::uint32_t generation = 0;

  // Never names a live entity; its low 32 bits are zero in the bits form.
  static const Entity PLACEHOLDER;

  constexpr Entity() = default;
  constexpr Entity(std::uint32_t idx, std::uint32_t gen) : index(idx), generation(gen) {}

  // High 32 bits: generation. Low 32 bits: complement of the index, so zero never names an entity.
  constexpr std::uint64_t to_bits() const {
    return (std::uint64_t{generation} << 32) | std::uint64_t{~index};
  }
  // Accepts any value; a zero low half is the placeholder.
  static constexpr Entity from_bits(std::uint64_t bits) {
    const auto low = static_cast<std::uint32_t>(bits);
    if (low == 0) return Entity{};
    return Entity{~low, static_cast<std::uint32_t>(bits >> 32)};
  }

  constexpr bool is_placeholder() const { return index == 0xFFFFFFFFu; }

  // Total order: index, then generation.
  friend constexpr auto operator<=>(const Entity&, const Entity&) = default;
  friend constexpr bool operator==(const Entity&, const Entity&) = default;

  // "12v0"
  std::string to_string() const { return fmt::format("{}v{}", index, generation); }
};

inline constexpr Entity Entity::PLACEHOLDER{};

}  // namespace engine::ecs

template <>
struct std::hash<engine::ecs::Entity> {
  std::size_t operator()(engine::ecs::Entity e) const noexcept {
    return std::hash<std::uint64_t>{}(e.to_bits());
  }
};

template <>
struct fmt::formatter<engine::ecs::Entity> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(engine::ecs::Entity e, Ctx& ctx) const {
    if (e.is_placeholder()) return fmt::format_to(ctx.out(), "PLACEHOLDER");
    return fmt::format_to(ctx.out(), "{}v{}", e.index, e.generation);
  }
};
