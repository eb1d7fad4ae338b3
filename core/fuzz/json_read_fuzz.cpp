// Any input must read or fail cleanly; whatever reads must survive a write and read-back unchanged
// in both output layouts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto first = core::json::read(text);
  if (!first) {
    const auto& e = first.error;
    if (e.line == 0 || e.column == 0 || e.message.empty()) std::abort();
    return 0;
  }
  for (const bool pretty : {false, true}) {
    const std::string written = core::json::write(*first.value, {.pretty = pretty});
    const auto again = core::json::read(written);
    if (!again || !core::json::equal(*first.value, *again.value)) {
      std::fprintf(stderr, "round trip failed:\n%s\n", written.c_str());
      std::abort();
    }
  }
  return 0;
}
