// libFuzzer target: the telemetry settings file and the value grammars settings use. No parsed key
// or value holds a line break; whatever a URL, number or switch reader makes of a value must not
// crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/text_num.hpp"
#include "telemetry/config.hpp"

using namespace brindlemar::telemetry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const EnvMap values = parse_env_file(text);
  const EnvReader no_env = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  for (const auto& [key, value] : values) {
    if (key.find('\n') != std::string::npos || value.find('\n') != std::string::npos) std::abort();
    (void)Config::from_lookup(key, no_env, values);
    (void)url_allowed(value);
    (void)tilde_home(value, "/home/player");
    (void)core::parse_f32(value);
    (void)core::parse_f64(value);
    (void)core::parse_uint<std::uint32_t>(value);
    (void)core::parse_switch(value);
  }
  return 0;
}
