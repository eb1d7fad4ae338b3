#pragma once
// The duel cover review: a bounded run of the offline duel that records where the bot takes cover.
// Start-up admits the run and prepares its evidence folder; the review's own systems come with it.
#include <filesystem>

#include "engine/app/app.hpp"

namespace brindlemar::client::duel_cover_review {

struct Review {
  std::filesystem::path dir;  // the evidence folder, "events.jsonl" already inside
  bool pp_full = true;        // the bot starts with full power (else empty)
};

// Inserts the review state.
void install(engine::app::App& app, Review review);

}  // namespace brindlemar::client::duel_cover_review
