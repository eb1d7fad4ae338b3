// Any text must either read as an effect file or fail with a description that says where.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "client/nif_effect/format/read_effect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto effect = brindlemar::client::nif_effect::format::parse_effect(text);
  if (!effect && effect.error().text.find(" at line ") == std::string::npos) {
    std::fprintf(stderr, "error without a position: %s\n", effect.error().text.c_str());
    std::abort();
  }
  return 0;
}
