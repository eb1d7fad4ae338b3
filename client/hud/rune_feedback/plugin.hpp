#pragma once
#include "engine/app/app.hpp"

namespace brindlemar::client {

// The rune-cap notice: built on every match entry, kept up to date while in the match.
struct RuneFeedbackPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
