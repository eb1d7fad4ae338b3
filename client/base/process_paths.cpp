/*
 * Reads the working directory and the executable's path from the system, then turns the
 * executable's path into the list of folders to search, nearest first. A path that cannot be read
 * stays empty, and without an executable path the list is empty too.
 */
#include "client/base/process_paths.hpp"

#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlemar::client {

namespace fs = std::filesystem;

ProcessPaths ProcessPaths::current() {
  ProcessPaths p;
  std::error_code ec;
  if (auto cwd = fs::current_path(ec); !ec) p.cwd = cwd;
  if (auto exe = fs::read_symlink("/proc/self/exe", ec); !ec) p.exe = exe;
  return p;
}

bool untrusted_dir(unsigned mode, unsigned owner, unsigned me) { return (mode & S_IWOTH) != 0 && owner != me; }

std::vector<fs::path> exe_search_dirs(const ProcessPaths& paths) {
  std::vector<fs::path> out;
  if (!paths.exe) return out;
  const unsigned me = geteuid();
  for (fs::path dir = paths.exe->parent_path();; dir = dir.parent_path()) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0 && untrusted_dir(st.st_mode, st.st_uid, me))
      spdlog::info("start-up: not searching {} (anyone may write there)", dir.string());
    else
      out.push_back(dir);
    // The root is its own parent, and a relative path shrinks to an empty one; either ends the
    // walk, after that last folder has been judged like the others.
    if (dir == dir.parent_path() || dir.empty()) break;
  }
  return out;
}

}  // namespace brindlemar::client
