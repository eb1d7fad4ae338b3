#include "tools/common/output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/base/file_write.hpp"

namespace brindlemar::tools {

engine::Result<void> write_output(const std::string& path, std::string_view text) {
  if (!path.empty()) return engine::write_file_atomically(path, text);
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (std::fflush(stdout) != 0 || !written || std::ferror(stdout))
    return engine::Error{fmt::format("cannot write to standard output: {}", std::strerror(errno))};
  return {};
}

}  // namespace brindlemar::tools
