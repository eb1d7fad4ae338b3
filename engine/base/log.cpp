#include "engine/base/log.hpp"

#include <utility>

namespace engine::log {
namespace {

thread_local const Fields* t_current = nullptr;

}  // namespace

Fields& Fields::append(std::string_view name, std::string_view value) {
  text_.append(name).append("=").append(value).append(" ");
  return *this;
}

Fields& Fields::text(std::string_view name, std::string_view value) {
  std::string quoted;
  quoted.reserve(value.size() + 2);
  quoted.push_back('"');
  for (const char c : value) {
    switch (c) {
      case '"': quoted.append("\\\""); break;
      case '\\': quoted.append("\\\\"); break;
      case '\n': quoted.append("\\n"); break;
      case '\r': quoted.append("\\r"); break;
      case '\t': quoted.append("\\t"); break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) quoted.append(fmt::format("\\u{{{:x}}}", static_cast<int>(c)));
        else quoted.push_back(c);
    }
  }
  quoted.push_back('"');
  return append(name, quoted);
}

Fields& Fields::flag(std::string_view name, bool value) { return append(name, value ? "true" : "false"); }

std::string_view current_fields() { return t_current ? std::string_view(t_current->str()) : std::string_view{}; }

FieldsScope::FieldsScope(Fields fields) : fields_(std::move(fields)), previous_(t_current) { t_current = &fields_; }
FieldsScope::~FieldsScope() { t_current = previous_; }

}  // namespace engine::log
