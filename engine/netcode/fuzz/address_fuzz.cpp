// libFuzzer target: address text (command lines, settings). What parses prints a form that parses
// back to the same address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/netcode/address.hpp"

using namespace engine::netcode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto a = Address::parse(text);
  if (!a) return 0;
  const auto again = Address::parse(a->to_string());
  if (!again || !(*again == *a) || again->to_string() != a->to_string()) std::abort();
  return 0;
}
