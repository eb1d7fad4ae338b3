// Shared start of the libFuzzer targets: logging off, so a target that logs per input (connections,
// loaders) spends its time on inputs and its output stays readable.
#include <spdlog/spdlog.h>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  spdlog::set_level(spdlog::level::off);
  return 0;
}
