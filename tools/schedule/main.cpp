// brindlemar-schedule: the game's app assembled from the game's own options, exactly as the program
// assembles it (with its developer tools) but without a visible window or a sound device, and the
// resolved order of every schedule printed to standard output. No frame runs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "client/app/startup.hpp"
#include "engine/app/log.hpp"
#include "engine/base/fatal.hpp"
#include "tools/common/command_line.hpp"
#include "tools/schedule/listing.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: brindlemar-schedule [GAME OPTIONS]\n"
    "\n"
    "Assembles the game's app from the game's own options and environment, as brindlemar does, off screen\n"
    "and silent, and prints the resolved order of every schedule. No frame runs. The options are the\n"
    "game's (brindlemar --help lists them), for example --quickstart --map keep.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace brindlemar;
  engine::install_terminate_handler();
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Help is this tool's; every other option is the game's.
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  // The window and the device exist as the game's do, off screen and silent.
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto parsed = client::parse_args(args);
  if (auto* stop = std::get_if<client::ParseStop>(&parsed)) {
    std::string why = stop->err;
    // The game's own pointer to its help is not this tool's.
    if (const auto at = why.find("\nRun with --help"); at != std::string::npos) why.resize(at);
    while (!why.empty() && why.back() == '\n') why.pop_back();
    return tools::usage_error(stderr, "brindlemar-schedule", why, kUsage);
  }
  engine::app::install_logger();
  auto tools = client::developer_tools();
  auto app = client::start_app(std::move(std::get<client::Args>(parsed)), client::Env::process(),
                               client::ProcessPaths::current(), *tools);
  if (!app) {
    std::fprintf(stderr, "Error: %s\n", app.error().joined().c_str());
    return 1;
  }
  const std::string listing = schedule::list_schedules(**app);
  std::fwrite(listing.data(), 1, listing.size(), stdout);
  return 0;
}
