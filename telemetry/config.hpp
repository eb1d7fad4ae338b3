#pragma once
// Where telemetry finds its settings: each key from the environment first, then from the first
// env file that can be read. Without a URL, a user name and a password telemetry stays off.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace brindlemar::telemetry {

using EnvMap = std::map<std::string, std::string, std::less<>>;
// One environment variable as raw bytes; nullopt when unset.
using EnvReader = std::function<std::optional<std::string>(const std::string& name)>;

inline constexpr std::string_view kDefaultStream = "thornwick-local-qa";

// KEY=value lines; "#" comments, an "export " prefix and one pair of matching quotes are allowed.
// No escapes, no expansion, no inline comments; a later key replaces an earlier one.
EnvMap parse_env_file(std::string_view text);

struct EnvFile {
  std::filesystem::path path;
  EnvMap values;
};
// ".local/parseable.env" under `workdir`, then ".brindlemar/parseable.env" under `home` when it is
// set. The first file readable whole as UTF-8 is the one, even when it holds no keys.
std::optional<EnvFile> find_env_file(const std::filesystem::path& workdir,
                                     const std::optional<std::string>& home);

struct Config {
  std::string url;  // without trailing "/"
  std::string username;
  std::string password;
  std::string stream;
  std::string run_label;

  // The process environment and working directory.
  static std::optional<Config> from_env();
  static std::optional<Config> from_env(const EnvReader& env, const std::filesystem::path& workdir);
  // The trimmed value of the environment variable when it is UTF-8 and not blank, else the
  // trimmed file value when not blank, else nothing.
  static std::optional<std::string> from_lookup(std::string_view key, const EnvReader& env,
                                                const EnvMap& file);
};

EnvReader process_env();

// Credentials travel in every request, so only https, or plain http to this machine.
bool url_allowed(std::string_view url);

// Every occurrence of `home` that ends a path component becomes "~"; a blank or "/" home changes
// nothing.
std::string tilde_home(std::string_view text, std::string_view home);

}  // namespace brindlemar::telemetry
