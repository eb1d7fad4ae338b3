#include "sim/bots.hpp"

#include <string>

namespace brindlemar::sim {

std::optional<Difficulty> Difficulty::from_name(std::string_view name) {
  std::string folded(name);
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (folded == "veryeasy" || folded == "very-easy" || folded == "very_easy") return Difficulty::VeryEasy;
  if (folded == "easy") return Difficulty::Easy;
  if (folded == "medium") return Difficulty::Medium;
  if (folded == "hard") return Difficulty::Hard;
  return std::nullopt;
}

}  // namespace brindlemar::sim
