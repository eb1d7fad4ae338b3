#pragma once
#include "engine/app/app.hpp"

namespace brindlemar::client {

// Pip rows of the live rune review; they act only while RunePipReview exists.
struct RunePipPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
