// brindlemar-schedule: the game's app assembled from the game's own options, exactly as the program
// assembles it (with its developer tools) but without a visible window or a sound device, and the
// resolved order of every schedule printed to standard output. No frame runs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/app/startup.hpp"
#include "engine/app/log.hpp"
#include "engine/base/fatal.hpp"
#include "tools/schedule/listing.hpp"

int main(int argc, char** argv) {
  using namespace brindlemar;
  engine::install_terminate_handler();
  // The window and the device exist as the game's do, off screen and silent.
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto parsed = client::parse_args(std::vector<std::string>(argv + 1, argv + argc));
  if (auto* stop = std::get_if<client::ParseStop>(&parsed)) {
    std::fputs(stop->out.c_str(), stdout);
    std::fputs(stop->err.c_str(), stderr);
    return stop->status;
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
