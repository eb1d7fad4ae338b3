#include "core/num.hpp"

#include <fmt/format.h>

#include "engine/base/fatal.hpp"

namespace core::detail {

void clamp_bounds_failed(double lo, double hi) {
  engine::fatal_invariant(fmt::format("clamp_f: invalid bounds [{}, {}]", lo, hi));
}

}  // namespace core::detail
