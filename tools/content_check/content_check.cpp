#include "tools/content_check/content_check.hpp"
#include "tools/content_check/references.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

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
  if (args.size() != 2) {
    fmt::print(err, "usage: brindlemar-content-check FILE\n");
    return 2;
  }
  const char* path = args[1];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fmt::print(err, "cannot read {}: {}\n", path, std::strerror(errno));
    return 2;
  }
  std::ostringstream text;
  text << in.rdbuf();
  int status = 0;
  try {
    const auto content = data::GameContent::from_ron(text.str());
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
