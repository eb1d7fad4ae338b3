/*
 * Saves the chosen crosshair as its label in a user file, doing nothing without a path; a failed
 * folder creation is ignored because the write then fails and logs the reason.
 */
#include "client/crosshair_style.hpp"

#include <spdlog/spdlog.h>

#include <string>
#include <system_error>

#include "client/user_files.hpp"
#include "core/file.hpp"

namespace brindlemar::client {

void save_crosshair(CrosshairStyle style) {
  const auto path = user_file("crosshair");
  if (!path) return;
  std::error_code ignored;
  std::filesystem::create_directories(path->parent_path(), ignored);
  std::string error;
  if (!core::write_file_atomically(*path, crosshair_label(style), error))
    spdlog::warn("could not save crosshair colour to {}: {}", path->string(), error);
}

}  // namespace brindlemar::client
