#pragma once
// Resource: the selected spell, an index into the local player's class spell list as the loaded
// content holds it. The player's input moves it.
#include <cstddef>

namespace brindlemar::client {

struct SelectedSpell {
  std::size_t index = 0;
};

}  // namespace brindlemar::client
