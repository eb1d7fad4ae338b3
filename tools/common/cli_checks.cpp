#include "tools/common/cli_checks.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

namespace brindlemar::tools {

CLI::Validator not_negative() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const auto first = text.find_first_not_of(" \t");
        if (first != std::string::npos && text[first] == '-') return "a negative value makes no sense here: " + text;
        return {};
      },
      "NOT NEGATIVE");
}

CLI::Validator finite_number() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || !std::isfinite(v)) return "not a finite number: " + text;
        return {};
      },
      "FINITE");
}

}  // namespace brindlemar::tools
