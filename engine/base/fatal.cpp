#include "engine/base/fatal.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {
namespace {

struct Hooks {
  std::mutex mutex;
  std::vector<std::pair<std::string, FatalHook>> list;
};

Hooks& hooks() {
  static Hooks* h = new Hooks;  // never destroyed: usable from the terminate path at exit
  return *h;
}

std::atomic<bool> dying{false};

}  // namespace

void add_fatal_hook(std::string name, FatalHook hook, HookPlace place) {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  if (place == HookPlace::First) h.list.emplace(h.list.begin(), std::move(name), std::move(hook));
  else h.list.emplace_back(std::move(name), std::move(hook));
}

void remove_fatal_hook(std::string_view name) {
  auto& h = hooks();
  std::lock_guard lock(h.mutex);
  std::erase_if(h.list, [&](auto& entry) { return entry.first == name; });
}

void fatal_invariant(std::string_view message) {
  if (dying.exchange(true)) std::abort();  // a hook failed: do not loop
  // Straight to stderr: the logger may be what broke, and this line must survive.
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::vector<std::pair<std::string, FatalHook>> list;
  {
    auto& h = hooks();
    std::lock_guard lock(h.mutex);
    list = h.list;
  }
  for (auto& [name, hook] : list) {
    try {
      hook(message);
    } catch (...) {
    }
  }
  spdlog::shutdown();
  std::abort();
}

void install_terminate_handler() {
  std::set_terminate([] {
    std::string what = "terminate called";
    if (auto ex = std::current_exception()) {
      try {
        std::rethrow_exception(ex);
      } catch (const std::exception& e) {
        what = std::string("uncaught exception: ") + e.what();
      } catch (...) {
        what = "uncaught exception of unknown type";
      }
    }
    fatal_invariant(what);
  });
}

}  // namespace engine
