#pragma once
// Where the program looks for its trees: its working directory, then the directory of the running
// executable and that directory's ancestors.
#include <filesystem>
#include <optional>
#include <vector>

namespace brindlemar::client {

struct ProcessPaths {
  std::optional<std::filesystem::path> cwd;  // none when it cannot be read
  std::optional<std::filesystem::path> exe;  // none when the system does not say

  static ProcessPaths current();
};

// A folder anyone may write to and that someone else owns (a shared /tmp) could hold a planted tree.
bool untrusted_dir(unsigned mode, unsigned owner, unsigned me);

// The executable's directory, then each ancestor up to the root, leaving out untrusted ones.
std::vector<std::filesystem::path> exe_search_dirs(const ProcessPaths& paths);

}  // namespace brindlemar::client
