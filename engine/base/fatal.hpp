#pragma once
// Broken invariants end the program through one path that runs registered hooks first.
#include <functional>
#include <string>
#include <string_view>

namespace engine {

using FatalHook = std::function<void(std::string_view message)>;

// Hooks run in order, each at most once per process, before the abort. A hook added First runs
// before those already there (one that must act before the others report, such as a restore).
enum class HookPlace { Last, First };
void add_fatal_hook(std::string name, FatalHook hook, HookPlace place = HookPlace::Last);
void remove_fatal_hook(std::string_view name);

[[noreturn]] void fatal_invariant(std::string_view message);

// Routes std::terminate (uncaught exceptions) to fatal_invariant.
void install_terminate_handler();

}  // namespace engine

#define ENGINE_CHECK(cond, msg)                                        \
  do {                                                                 \
    if (!(cond)) [[unlikely]] ::engine::fatal_invariant(msg);          \
  } while (0)
