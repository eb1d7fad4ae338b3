#include "sim/map/detail/odd_input.hpp"

#include <spdlog/spdlog.h>

#include <atomic>

#include "engine/base/log.hpp"

namespace brindlemar::sim::map_detail {

void note_odd_input(OddInput kind) {
  static std::atomic<bool> seen[static_cast<int>(OddInput::Count)];
  const auto i = static_cast<int>(kind);
  if (i < 0 || i >= static_cast<int>(OddInput::Count) || seen[i].exchange(true)) return;
  switch (kind) {
    case OddInput::SolidTest:
      ENGINE_WARN("terrain: glacier solid test given a non-finite position or a bad size; answered as blocked");
      break;
    case OddInput::Ray:
      ENGINE_WARN("terrain: ray with a non-finite origin or direction; answered as a hit at distance 0");
      break;
    case OddInput::Radius:
      ENGINE_WARN("terrain: clearance asked with a negative or NaN radius; answered with no room");
      break;
    case OddInput::WalkSamples:
      ENGINE_WARN("terrain: straight walk longer than the sample cap; samples spread out");
      break;
    case OddInput::Count: break;
  }
}

}  // namespace brindlemar::sim::map_detail
