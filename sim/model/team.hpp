#pragma once
// Teams and character classes: the indices of every per-team and per-class rule table.
// Printable, JSON and content-file forms are the variant name; the wire form is the tag.
#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/model/wire.hpp"

namespace brindlemar::sim {

enum class Team : std::uint8_t { Red = 0, Blue = 1, Yellow = 2 };
inline constexpr Team kTeams[] = {Team::Red, Team::Blue, Team::Yellow};
inline constexpr std::string_view kTeamNames[] = {"Red", "Blue", "Yellow"};

enum class ClassKind : std::uint8_t { Wizard = 0, Psionic = 1, Eldritch = 2, Healer = 3 };
inline constexpr ClassKind kClassKinds[] = {ClassKind::Wizard, ClassKind::Psionic, ClassKind::Eldritch,
                                            ClassKind::Healer};
inline constexpr std::string_view kClassKindNames[] = {"Wizard", "Psionic", "Eldritch", "Healer"};

constexpr std::string_view name_of(Team t) { return kTeamNames[static_cast<std::uint8_t>(t)]; }
constexpr std::string_view name_of(ClassKind c) { return kClassKindNames[static_cast<std::uint8_t>(c)]; }

// Exact, case-sensitive variant names.
std::optional<Team> team_from_name(std::string_view name);
std::optional<ClassKind> class_kind_from_name(std::string_view name);

void to_json(nlohmann::json& j, Team t);
void to_json(nlohmann::json& j, ClassKind c);

// Wire: the tag as a variable-length integer of at most five bytes.
void encode(std::vector<std::uint8_t>& out, Team t);
void encode(std::vector<std::uint8_t>& out, ClassKind c);
std::optional<Team> decode_team(WireReader& in);
std::optional<ClassKind> decode_class_kind(WireReader& in);

}  // namespace brindlemar::sim

template <>
struct fmt::formatter<brindlemar::sim::Team> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(brindlemar::sim::Team t, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(brindlemar::sim::name_of(t), ctx);
  }
};

template <>
struct fmt::formatter<brindlemar::sim::ClassKind> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(brindlemar::sim::ClassKind c, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(brindlemar::sim::name_of(c), ctx);
  }
};
