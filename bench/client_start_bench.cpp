// Time from process start to the first rendered frame of the game program, started with this
// program's command line. Run it where a window can open, several times:
//   for i in 1 2 3 4 5; do xvfb-run -a build/default/bench/client_start_bench --quickstart --map duel; done
#include <fmt/format.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/startup.hpp"
#include "engine/render/plugin.hpp"

namespace {

// Seconds since boot, now and at this process's start (the kernel counts the latter in clock ticks).
double boot_seconds_now() {
  timespec t{};
  clock_gettime(CLOCK_BOOTTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double boot_seconds_at_start() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {}
  return std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brindlemar::client;
  const double at_main = boot_seconds_now();
  auto parsed = parse_args(std::vector<std::string>(argv + 1, argv + argc));
  if (auto* stop = std::get_if<ParseStop>(&parsed)) {
    std::fputs(stop->err.c_str(), stderr);
    return stop->status;
  }
  auto app = start_app(std::move(std::get<Args>(parsed)), Env::process(), ProcessPaths::current(), *developer_tools());
  if (!app) {
    fmt::print(stderr, "start-up failed: {}\n", app.error().joined());
    return 1;
  }
  const double assembled = boot_seconds_now();
  (*app)->update();
  const double first_frame = boot_seconds_now();
  const double start = boot_seconds_at_start();
  fmt::print("first frame {:.0f} ms after process start ({:.0f} ms to main, {:.0f} ms to assemble, {:.0f} ms "
             "first frame); renderer {}\n",
             (first_frame - start) * 1e3, (at_main - start) * 1e3, (assembled - at_main) * 1e3,
             (first_frame - assembled) * 1e3,
             (*app)->world().resource<engine::render::RenderDiagnostics>().backend);
  return 0;
}
