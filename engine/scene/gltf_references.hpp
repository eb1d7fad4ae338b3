#pragma once
// Every index a glTF file's JSON holds, and its other whole numbers, held to glTF's rules: an index
// is a whole number naming an element of its list, and a whole number may be written 1.0 or 1e0 but
// never with a fraction. The parser keeps none of this: it reads an index written "0" or 0.5 as none,
// drops a whole number written 1.0 as if it were absent, and takes an index past its list as it
// stands. So every such number is checked here, by one table of where they stand, and the fault is
// named by its place in the JSON ("animations[0].channels[1].target.node: there is no node 77; the
// file has 3"). A byte offset that glTF allows up to 2^53 but the parser keeps in an int (a sparse
// accessor's) is refused past 2^31 - 1: the parser would read from what the int keeps of it; one
// below glTF's least (a buffer of 0 bytes) is refused too. A whole number written with a zero
// fraction is rewritten as an integer in place, for the parser.
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::scene {

// The first index or whole number of `root` that breaks the rules, with where it stands. `rewrote`
// says whether a whole number was written as an integer.
std::optional<std::string> reference_fault(nlohmann::json& root, bool& rewrote);

// Where a value stands, written out only for a message: "meshes[0].primitives[2].mode".
class JsonPlace {
 public:
  static constexpr std::size_t kNoIndex = static_cast<std::size_t>(-1);
  struct Step {
    std::string_view key;          // a member's key
    std::size_t index = kNoIndex;  // or an element's index
  };
  explicit JsonPlace(const std::vector<Step>& steps) : steps_(steps) {}
  std::string text() const;

 private:
  const std::vector<Step>& steps_;
};

// Calls `visit` on each value standing at `at`, a path of keys where "name[]" takes each element of
// a list and "*" each member of an object ("meshes[].primitives[].mode"), with the value's place and
// the element of the first list on the way; the first fault it gives ends the walk. A list that is no
// list is a fault; a missing key, or a key of something that is no object, holds nothing.
using ValueVisit =
    std::function<std::optional<std::string>(nlohmann::json& value, const JsonPlace& place, const nlohmann::json& first)>;
std::optional<std::string> each_at(nlohmann::json& root, std::string_view at, const ValueVisit& visit);

}  // namespace engine::scene
