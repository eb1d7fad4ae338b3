#pragma once
// Process-wide dense ids and readable names for C++ types.
#include <atomic>
#include <cstdint>
#include <string_view>

namespace engine {

using TypeId = std::uint32_t;

namespace detail {
inline std::atomic<TypeId> next_type_id{0};

template <typename T>
constexpr std::string_view raw_type_name() {
  return __PRETTY_FUNCTION__;
}

constexpr std::string_view strip_type_name(std::string_view full) {
  // "... raw_type_name() [with T = foo::Bar; ...]"
  const auto start = full.find("T = ");
  if (start == std::string_view::npos) return full;
  auto name = full.substr(start + 4);
  const auto end = name.find_first_of(";]");
  return name.substr(0, end);
}
}  // namespace detail

template <typename T>
TypeId type_id() {
  static const TypeId id = detail::next_type_id.fetch_add(1, std::memory_order_relaxed);
  return id;
}

// Fully qualified name, for logs and error messages.
template <typename T>
constexpr std::string_view type_name() {
  return detail::strip_type_name(detail::raw_type_name<T>());
}

// Name without namespaces or template arguments' namespaces at the front ("engine::ecs::Name" -> "Name").
template <typename T>
constexpr std::string_view short_type_name() {
  std::string_view n = type_name<T>();
  const auto tmpl = n.find('<');
  const auto head = n.substr(0, tmpl);
  const auto colon = head.rfind("::");
  return colon == std::string_view::npos ? n : n.substr(colon + 2);
}

}  // namespace engine
