#pragma once
// Teams and character classes: the indices of every per-team and per-class rule table.
#include <cstdint>

namespace brindlemar::sim {

enum class Team : std::uint8_t { Red = 0, Blue = 1, Yellow = 2 };
inline constexpr Team kTeams[] = {Team::Red, Team::Blue, Team::Yellow};

enum class ClassKind : std::uint8_t { Wizard = 0, Psionic = 1, Eldritch = 2, Healer = 3 };
inline constexpr ClassKind kClassKinds[] = {ClassKind::Wizard, ClassKind::Psionic, ClassKind::Eldritch,
                                            ClassKind::Healer};

}  // namespace brindlemar::sim
