#pragma once
// What a player's display name may be, and the name proposed from the computer's own name.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemar::net {

inline constexpr std::size_t kNameMinBytes = 3;
inline constexpr std::size_t kNameMaxBytes = 16;
inline constexpr std::string_view kFallbackName = "Player";

// ASCII letters, digits, "-", "_" and single inner spaces; cut to 16 bytes, then trailing space trimmed.
std::string sanitize_name(std::string_view text);

// At least 3 bytes and not "admin" or "server" in any case.
bool name_is_valid(std::string_view name);

// Where a computer's name comes from; tests point these at stand-ins.
struct NameSources {
  // The trimmed output of a program that ran and succeeded; none when it could not run or failed.
  std::function<std::optional<std::string>(const std::string& program, const std::vector<std::string>& args)> run;
  // An environment variable; none when unset or not valid UTF-8.
  std::function<std::optional<std::string>(const char* name)> env;

  static NameSources system();
};

// The computer name, else HOSTNAME, else the host name program, sanitised; "Player" when that is
// not a valid name. Blocks while the programs run.
std::string computer_name_default(const NameSources& sources = NameSources::system());

}  // namespace brindlemar::net
