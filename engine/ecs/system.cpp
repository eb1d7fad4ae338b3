#include "engine/ecs/system.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "engine/base/log.hpp"

namespace engine::ecs {
namespace {

std::mutex handler_mutex;
ParamErrorHandler& handler() {
  static ParamErrorHandler h;
  return h;
}

std::string looked_up_name(const void* fn) {
  Dl_info info{};
  if (dladdr(fn, &info) && info.dli_sname) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : info.dli_sname;
    std::free(demangled);
    // "ns::fn(args...)" -> "ns::fn"
    if (const auto paren = name.find('('); paren != std::string::npos) name.resize(paren);
    return name;
  }
  return fmt::format("system@{}", fn);
}

}  // namespace

// The symbol look-up costs microseconds, and observers on single entities name a system per entity.
std::string function_name(const void* fn) {
  static std::mutex names_mutex;
  static std::unordered_map<const void*, std::string> names;
  std::lock_guard lock(names_mutex);
  auto it = names.find(fn);
  if (it == names.end()) it = names.emplace(fn, looked_up_name(fn)).first;
  return it->second;
}

void SystemMeta::add_access(TypeId id, bool write, std::string_view what) {
  for (const auto& a : access) {
    if (a.id == id && (a.write || write)) {
      fatal_invariant(fmt::format("ecs: system {} has conflicting access to {}", name, what));
    }
  }
  access.push_back(Access{id, write, what});
}

void set_param_error_handler(ParamErrorHandler h) {
  std::lock_guard lock(handler_mutex);
  handler() = std::move(h);
}

void report_param_error(SystemMeta& meta) {
  if (meta.reported) return;  // once per run of skips
  meta.reported = true;
  ParamErrorHandler h;
  {
    std::lock_guard lock(handler_mutex);
    h = handler();
  }
  if (h) h(meta.name, meta.skip_reason);
  else ENGINE_WARN("ecs: system {} skipped: {}", meta.name, meta.skip_reason);
}

}  // namespace engine::ecs
