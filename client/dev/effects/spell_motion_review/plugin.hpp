#pragma once
// The spell motion review, switched on by any of its environment variables (README).
#include "engine/app/app.hpp"

namespace brindlemar::client {

struct SpellMotionReviewPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
