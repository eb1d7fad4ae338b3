#pragma once
// Running an outside program found on PATH and reading what it prints, never waiting longer than a
// time-out for it.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace core {

struct ChildOutput {
  std::optional<int> exit_status;  // none when a signal ended it
  std::string out;                 // its standard output
};

// Runs `program` (looked up on PATH) with `args`, standard input and error on /dev/null, and waits
// for it to end. None when it could not be started or did not end within `timeout`; it is then
// killed and reaped, so no child outlives the call.
std::optional<ChildOutput> run_child(const std::string& program, const std::vector<std::string>& args,
                                     std::chrono::milliseconds timeout);

}  // namespace core
