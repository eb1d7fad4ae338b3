#pragma once
// The fixed choice tables of the menus, in their order. One row gives one button and its subtitle;
// the highlighted row is drawn in gold.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/base/content.hpp"
#include "sim/bots.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client {

template <typename T>
struct Choice {
  std::string_view label;
  std::string_view subtitle;
  T value;
  bool highlighted = false;
};

inline constexpr std::array<Choice<sim::Difficulty>, 4> DIFFICULTY_CHOICES = {{
    {"Very Easy", "barely a breeze", sim::Difficulty::VeryEasy},
    {"Easy", "a gentler storm", sim::Difficulty::Easy},
    {"Medium", "a fair fight", sim::Difficulty::Medium},
    {"Hard", "the original rules", sim::Difficulty::Hard, true},
}};

inline constexpr std::array<Choice<std::uint8_t>, 3> LEVEL_CHOICES = {{
    {"Level 1", "the first spells only", 1, true},
    {"Level 12", "the journeyman book", 12},
    {"Level 25", "the full spellbook", 25},
}};

// The six arenas of the quick start, the solo screen and the lobby's map list. "Vezuviro Keep" plays
// the keep built for these menus.
inline constexpr std::array<Choice<sim::MapId>, 6> ARENA_CHOICES = {{
    {"Demo Arena", "the open proving ground", sim::MapId::DemoArena, true},
    {"Vezuviro Keep", "the original castle arena", sim::MapId::VezuviroKeepLab},
    {"Vadarovo Temple", "the three-wing temple", sim::MapId::VadarovoTemple},
    {"Rorivuzezi Ruins", "the fourteen-pool ruins", sim::MapId::RorivuzeziRuins},
    {"Dider Glacier", "the layered icefield", sim::MapId::DiderGlacier},
    {"Duel Arena", "the provisional duel arena layout", sim::MapId::DuelArena},
}};

struct ClassChoice {
  sim::ClassKind kind;
  std::string_view tagline;
};
// The class order of the menus: the class step, the solo cycle, the lobby's class buttons.
inline constexpr std::array<ClassChoice, 4> CLASS_CHOICES = {{
    {sim::ClassKind::Wizard, "hurl living flame"},
    {sim::ClassKind::Psionic, "lance minds from afar"},
    {sim::ClassKind::Eldritch, "wield the hungry void"},
    {sim::ClassKind::Healer, "smite and sustain"},
}};

// The class after `c` in CLASS_CHOICES; after Healer comes Wizard.
sim::ClassKind next_class(sim::ClassKind c);

// The display name the content gives the class (its first record of that kind), else the variant name.
std::string class_label(const LoadedContent& content, sim::ClassKind c);

// The difficulty's variant name ("VeryEasy").
std::string_view difficulty_name(sim::Difficulty d);

}  // namespace brindlemar::client
