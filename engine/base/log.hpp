#pragma once
// Warnings and errors as every area writes them: through spdlog's default logger with the file and
// line of the call, so a layer that forwards records (telemetry) can say where each one came from,
// and optionally with name=value fields that such a layer keeps apart from the message.
//
//   ENGINE_WARN("asset: {} holds {}, not {}", path, held, wanted);
//   ENGINE_ERROR_FIELDS(log::Fields().text("server", address), "net: cannot build netcode client: {}", why);
//
// `spdlog::warn(` becomes `ENGINE_WARN(` and `spdlog::error(` becomes `ENGINE_ERROR(`, arguments
// unchanged. Files are named from the checkout's root ("engine/asset/server.cpp"), never by the
// build machine's absolute path.
#include <spdlog/spdlog.h>

#include <string>
#include <string_view>
#include <type_traits>

namespace engine::log {

// The fields of one record, each as its name, "=", its value and a space: texts quoted with `"`
// and `\` escaped, numbers and switches as they print.
class Fields {
 public:
  Fields& text(std::string_view name, std::string_view value);
  Fields& flag(std::string_view name, bool value);
  template <typename T>
    requires std::is_arithmetic_v<T> && (!std::is_same_v<T, bool>)
  Fields& number(std::string_view name, T value) {
    return append(name, fmt::format("{}", value));
  }
  const std::string& str() const { return text_; }

 private:
  Fields& append(std::string_view name, std::string_view value);
  std::string text_;
};

// The fields of the record this thread is logging, for sinks and formatters; empty outside a call
// with fields. spdlog's loggers here are synchronous, so a sink runs on the thread that logs.
std::string_view current_fields();

// Makes a copy of `fields` the current ones for the life of the scope (one logging call); a copy,
// since the fields are usually built in the call itself.
class FieldsScope {
 public:
  explicit FieldsScope(Fields fields);
  ~FieldsScope();
  FieldsScope(const FieldsScope&) = delete;
  FieldsScope& operator=(const FieldsScope&) = delete;

 private:
  Fields fields_;
  const Fields* previous_;
};

namespace detail {
// The checkout's root as the compiler spells it: this header's own path without its place in the tree.
inline constexpr std::string_view kThisHeader = __FILE__;
inline constexpr std::string_view kHeaderInTree = "engine/base/log.hpp";
inline constexpr std::string_view kRoot =
    kThisHeader.ends_with(kHeaderInTree) ? kThisHeader.substr(0, kThisHeader.size() - kHeaderInTree.size())
                                         : std::string_view{};

consteval const char* in_tree_literal(const char* file) {
  return !kRoot.empty() && std::string_view(file).starts_with(kRoot) ? file + kRoot.size() : file;
}
}  // namespace detail

// A source file's path from the checkout's root; other paths as they are.
constexpr std::string_view in_tree(std::string_view file) {
  return !detail::kRoot.empty() && file.starts_with(detail::kRoot) ? file.substr(detail::kRoot.size()) : file;
}

}  // namespace engine::log

#define ENGINE_LOG_AT(level, ...)                                                                                \
  (::spdlog::default_logger_raw())                                                                              \
      ->log(::spdlog::source_loc{::engine::log::detail::in_tree_literal(__FILE__), __LINE__, SPDLOG_FUNCTION}, level, \
            __VA_ARGS__)
#define ENGINE_WARN(...) ENGINE_LOG_AT(::spdlog::level::warn, __VA_ARGS__)
#define ENGINE_ERROR(...) ENGINE_LOG_AT(::spdlog::level::err, __VA_ARGS__)
#define ENGINE_WARN_FIELDS(fields, ...)                          \
  do {                                                           \
    const ::engine::log::FieldsScope engine_log_scope_{fields}; \
    ENGINE_WARN(__VA_ARGS__);                                    \
  } while (false)
#define ENGINE_ERROR_FIELDS(fields, ...)                         \
  do {                                                           \
    const ::engine::log::FieldsScope engine_log_scope_{fields}; \
    ENGINE_ERROR(__VA_ARGS__);                                   \
  } while (false)
