// libFuzzer target: asset path text (from content, glTF URIs, reviews). The input is a path, a NUL
// and a relative path. What parses never climbs out of its source or names an absolute file, prints
// a form that parses back to the same path, and so does what it resolves relative paths to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/asset/path.hpp"

using engine::asset::AssetPath;

namespace {

void check(const AssetPath& p) {
  const std::string& path = p.path();
  if (path.empty() || path.front() == '/') std::abort();
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part(path.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") std::abort();
    start = end + 1;
  }
  const auto again = AssetPath::parse(p.to_string());
  if (!again || !(*again == p)) std::abort();
  (void)p.extension();
  (void)p.without_label();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);
  const std::string_view relative = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  (void)engine::asset::percent_decode(input);
  const auto p = AssetPath::parse(text);
  if (!p) return 0;
  check(*p);
  if (const auto r = p->resolve_relative(relative)) check(*r);
  return 0;
}
