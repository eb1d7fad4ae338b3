/*
 * Makes the evidence folder with a single mkdir, so an existing folder or a missing parent ends
 * start-up alike.
 */
#include "client/duel_menu_review.hpp"

#include <sys/stat.h>

namespace brindlemar::client::duel_menu_review {

Startup<> make_evidence_dir(const std::filesystem::path& dir) {
  if (dir.empty() || ::mkdir(dir.c_str(), 0777) != 0)
    return StartupError("duel menu review needs a fresh output directory with existing parent");
  return {};
}

}  // namespace brindlemar::client::duel_menu_review
