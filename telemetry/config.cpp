#include "telemetry/config.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/knobs.hpp"
#include "core/text_num.hpp"

namespace brindlemar::telemetry {
namespace {

// Trimmed text, or nothing when blank or not UTF-8.
std::optional<std::string> non_blank(std::string_view text) {
  const auto trimmed = core::trim_white_space(text);
  if (!trimmed || trimmed->empty()) return std::nullopt;
  return std::string(*trimmed);
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string bytes = std::move(text).str();
  if (!core::is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool is_loopback_host(std::string_view host) {
  if (iequals(host, "localhost") || host == "[::1]") return true;
  // 127.0.0.0/8 written as a dotted quad.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  std::size_t start = 0;
  while (start <= host.size()) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const auto part = core::parse_uint<std::uint8_t>(host.substr(start, dot - start));
    if (!part || host[start] == '+') return false;
    ++parts;
    start = dot + 1;
  }
  return parts == 4;
}

}  // namespace

EnvMap parse_env_file(std::string_view text) {
  EnvMap values;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

    auto trimmed = core::trim_white_space(line);
    if (!trimmed || trimmed->empty() || trimmed->front() == '#') continue;
    line = *trimmed;
    if (line.starts_with("export ")) line.remove_prefix(7);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const auto key = core::trim_white_space(line.substr(0, eq));
    auto value = core::trim_white_space(line.substr(eq + 1));
    if (!key || !value) continue;
    if (value->size() >= 2 && (value->front() == '\'' || value->front() == '"') &&
        value->back() == value->front()) {
      value = value->substr(1, value->size() - 2);
    }
    values.insert_or_assign(std::string(*key), std::string(*value));
  }
  return values;
}

std::optional<EnvFile> find_env_file(const std::filesystem::path& workdir,
                                     const std::optional<std::string>& home) {
  std::vector<std::filesystem::path> candidates{workdir / ".local" / "parseable.env"};
  if (home) candidates.push_back(std::filesystem::path(*home) / ".brindlemar" / "parseable.env");
  for (const auto& path : candidates) {
    if (auto text = read_utf8_file(path)) return EnvFile{path, parse_env_file(*text)};
  }
  return std::nullopt;
}

std::optional<std::string> Config::from_lookup(std::string_view key, const EnvReader& env,
                                               const EnvMap& file) {
  if (auto raw = env(std::string(key))) {
    if (auto value = non_blank(*raw)) return value;
  }
  if (auto it = file.find(key); it != file.end()) return non_blank(it->second);
  return std::nullopt;
}

std::optional<Config> Config::from_env(const EnvReader& env, const std::filesystem::path& workdir) {
  const auto home = env("HOME");
  EnvMap file;
  if (auto found = find_env_file(workdir, home)) {
    // Which file, never what it holds: it may come from an untrusted working directory.
    spdlog::info("parseable: telemetry settings from env file {}",
                 tilde_home(found->path.string(), home.value_or("")));
    file = std::move(found->values);
  }
  using core::Knob;
  auto url = from_lookup(core::knob_name(Knob::ParseableUrl), env, file);
  auto username = from_lookup(core::knob_name(Knob::ParseableUsername), env, file);
  auto password = from_lookup(core::knob_name(Knob::ParseablePassword), env, file);
  if (!url || !username || !password) return std::nullopt;
  while (!url->empty() && url->back() == '/') url->pop_back();
  Config config{std::move(*url), std::move(*username), std::move(*password),
                from_lookup(core::knob_name(Knob::ParseableStream), env, file).value_or(std::string(kDefaultStream)),
                from_lookup(core::knob_name(Knob::RunLabel), env, file).value_or("")};
  return config;
}

std::optional<Config> Config::from_env() {
  std::error_code ec;
  auto workdir = std::filesystem::current_path(ec);
  if (ec) workdir = ".";
  return from_env(process_env(), workdir);
}

EnvReader process_env() {
  return [](const std::string& name) -> std::optional<std::string> {
    if (const char* v = std::getenv(name.c_str())) return std::string(v);
    return std::nullopt;
  };
}

bool url_allowed(std::string_view url) {
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return false;
  const auto scheme = url.substr(0, sep);
  if (iequals(scheme, "https")) return true;
  if (!iequals(scheme, "http")) return false;
  std::string_view authority = url.substr(sep + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(0, close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  return is_loopback_host(host);
}

std::string tilde_home(std::string_view text, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  if (home.empty() || home == "/") return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = text.find(home, pos);
    if (hit == std::string_view::npos) break;
    const std::size_t after = hit + home.size();
    // "/home/ann" must not turn "/home/anna" into "~a".
    const bool ends_component = after == text.size() || text[after] == '/' ||
                                !(std::isalnum(static_cast<unsigned char>(text[after])) ||
                                  text[after] == '_' || text[after] == '-' || text[after] == '.');
    out.append(text.substr(pos, hit - pos));
    out.append(ends_component ? std::string_view("~") : home);
    pos = after;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace brindlemar::telemetry
