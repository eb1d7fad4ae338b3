/*
 * Writes the mouse settings to the user's settings file as five lines of text, and does nothing
 * when user_file yields no path.
 */
#include "client/mouse_sensitivity.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <system_error>

#include "client/user_files.hpp"
#include "core/file.hpp"

namespace brindlemar::client {

std::string sensitivity_file_text(const MouseSensitivity& s) {
  return fmt::format("{:.3f}\n{:.3f}\n{}\n{}\n{}\n", s.x, s.y, s.linked ? 1 : 0, s.turn_cap ? 1 : 0,
                     s.smoothing ? 1 : 0);
}

void MouseSensitivity::save() const {
  const auto path = user_file("mouse_sensitivity");
  if (!path) return;
  std::error_code ignored;
  // The error code is dropped on purpose: if the directory could not be made, the write below
  // fails and its message is logged.
  std::filesystem::create_directories(path->parent_path(), ignored);
  std::string error;
  if (!core::write_file_atomically(*path, sensitivity_file_text(*this), error))
    spdlog::warn("could not save mouse sensitivity to {}: {}", path->string(), error);
}

}  // namespace brindlemar::client
