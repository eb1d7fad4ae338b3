#include "tools/content_check/content_check.hpp"
#include "tools/content_check/references.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/file.hpp"
#include "tools/common/command_line.hpp"

namespace brindlemar::tools {

using data::SpellAvailability;

std::string content_summary(const data::GameContent& content) {
  std::size_t total = 0;
  std::size_t castable = 0;
  std::array<std::size_t, std::size(data::kSpellAvailabilityNames)> by_availability{};
  for (const auto& c : content.classes) {
    total += c.spells.size();
    for (const auto& s : c.spells) {
      by_availability[static_cast<std::size_t>(s.availability.kind)]++;
      castable += s.is_available();
    }
  }
  std::string out = fmt::format("{} classes, {} spells\n", content.classes.size(), total);
  for (const auto& c : content.classes)
    out += fmt::format("  {:<9} \"{}\": {} spells, power regen {}/s\n", sim::name_of(c.kind), c.name, c.spells.size(),
                       static_cast<double>(c.power_regen));
  out += "availability:";
  for (std::size_t i = 0; i < by_availability.size(); ++i)
    out += fmt::format("{} {} {}", i ? "," : "", data::kSpellAvailabilityNames[i], by_availability[i]);
  out += fmt::format("\ncastable by their kind: {} of {}\n", castable, total);
  return out;
}

int run_content_check(std::span<const char* const> args, std::FILE* out, std::FILE* err) {
  constexpr const char* kUsage =
      "usage: brindlemar-content-check FILE\n"
      "Reads a content file (assets/data/content.ron), prints its classes and spells, and fails when it\n"
      "does not read or holds what the game would refuse.\n";
  if (args.size() == 2 && (std::string_view(args[1]) == "--help" || std::string_view(args[1]) == "-h")) {
    fmt::print(out, "{}", kUsage);
    return std::fflush(out) == 0 ? 0 : 2;
  }
  if (args.size() != 2) {
    fmt::print(err, "{}", kUsage);
    return 2;
  }
  const char* path = args[1];
  // A file named like an option is given as ./-name.
  if (path[0] == '-') return usage_error(err, "brindlemar-content-check", fmt::format("unknown option {}", path), kUsage);
  std::string error;
  const auto text = core::read_file(path, error, data::kMaxContentBytes);
  if (!text) {
    fmt::print(err, "cannot read {}: {}\n", path, error);
    return 2;
  }
  int status = 0;
  try {
    const auto content = data::GameContent::from_ron(*text);
    fmt::print(out, "{}: {}", path, content_summary(content));
    const auto problems = check_references(content);
    for (const auto& p : problems) fmt::print(err, "{}: {}: {}\n", path, p.reference, p.detail);
    if (!problems.empty()) {
      fmt::print(err, "{}: {} problem{}; the game would refuse this content\n", path, problems.size(),
                 problems.size() == 1 ? "" : "s");
      status = 1;
    }
  } catch (const data::DataError& e) {
    fmt::print(err, "{}: {}\n", path, e.message());
    status = 1;
  }
  if (std::fflush(out) != 0 || std::ferror(out)) {
    fmt::print(err, "content-check: cannot write the summary: {}\n", std::strerror(errno));
    return 2;
  }
  return status;
}

}  // namespace brindlemar::tools
