/*
 * Cleans text into a display name, judges it, and proposes one from the computer's own name. The
 * proposal takes the first source that answers, sanitises it, checks it, and gives a fixed name
 * when the check fails.
 */
#include "net/names.hpp"

#include <chrono>
#include <cstdlib>

#include "core/child_process.hpp"
#include "core/utf8.hpp"

namespace brindlemar::net {

namespace {

bool allowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The second argument must already be lowercase, since only the first is folded: "Admin" matches
// "admin". The equal sizes keep the index inside both views.
bool folds_to(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Undecodable bytes become the replacement character, which the sanitiser drops.
std::string lossy_utf8(std::string_view raw) {
  std::string out;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    const auto cp = core::decode_utf8(raw, pos);
    core::append_utf8(out, cp ? *cp : U'\uFFFD');
  }
  return out;
}

std::optional<std::string> run_program(const std::string& program, const std::vector<std::string>& args) {
  const auto child = core::run_child(program, args, std::chrono::seconds(2));
  if (!child || child->exit_status != 0) return std::nullopt;
  // Trimming turns an output of only a newline into an empty string, which computer_name_default
  // passes over when it comes from scutil. The view points into a temporary, so it is copied
  // before the statement ends.
  return std::string(trim(lossy_utf8(child->out)));
}

std::optional<std::string> read_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  const std::string_view text(value);
  std::size_t pos = 0;
  while (pos < text.size())
    if (!core::decode_utf8(text, pos)) return std::nullopt;
  return std::string(text);
}

}  // namespace

std::string sanitize_name(std::string_view text) {
  // Every byte of a character outside ASCII is at least 0x80, so a byte walk drops it whole.
  std::string out;
  for (const char c : text) {
    if (allowed(c))
      out.push_back(c);
    else if (c == ' ' && !out.empty() && out.back() != ' ')
      out.push_back(c);
  }
  // Only ASCII is left here, so the cut cannot split a character. It can end on a space: if the
  // 16th byte is one, the next line leaves 15 bytes.
  if (out.size() > kNameMaxBytes) out.resize(kNameMaxBytes);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool name_is_valid(std::string_view name) {
  if (name.size() < kNameMinBytes) return false;
  return !folds_to(name, "admin") && !folds_to(name, "server");
}

NameSources NameSources::system() { return NameSources{run_program, read_env}; }

std::string computer_name_default(const NameSources& sources) {
  std::string taken;
  // An empty ComputerName moves on to HOSTNAME, but a non-empty one is final: "Al" is two bytes,
  // below the minimum, and gives the fallback without a look at the other sources.
  if (auto name = sources.run("scutil", {"--get", "ComputerName"}); name && !name->empty()) {
    taken = std::move(*name);
  } else if (auto host = sources.env("HOSTNAME")) {
    taken = std::move(*host);
  } else if (auto host_name = sources.run("hostname", {})) {
    taken = std::move(*host_name);
  }
  std::string name = sanitize_name(taken);
  return name_is_valid(name) ? name : std::string(kFallbackName);
}

}  // namespace brindlemar::net
