#pragma once
// The duel-menu review run, as far as the menu installs it: its fresh evidence folder, named by
// BRINDLEMAR_DUEL_MENU_REVIEW_DIR, and its state resource. The review's own steps come with the
// review harnesses.
#include <filesystem>

#include "client/startup_error.hpp"

namespace brindlemar::client::duel_menu_review {

// Resource: where the review writes its evidence.
struct Review {
  std::filesystem::path dir;
};

// Makes the folder, which must not exist yet and whose parent must; otherwise start-up ends with
// "duel menu review needs a fresh output directory with existing parent".
Startup<> make_evidence_dir(const std::filesystem::path& dir);

}  // namespace brindlemar::client::duel_menu_review
