// The game client: options, telemetry, start-up with the developer tools, the frame loop, and the
// process status.
#include <cstdio>
#include <string>
#include <vector>

#include "client/app/startup.hpp"
#include "engine/app/log.hpp"
#include "engine/base/fatal.hpp"
#include "net/hello.hpp"
#include "telemetry/telemetry.hpp"

int main(int argc, char** argv) {
  using namespace brindlemar;
  // Installed first, so that it also covers a failure while the arguments are parsed.
  engine::install_terminate_handler();
  auto parsed = client::parse_args(std::vector<std::string>(argv + 1, argv + argc));
  // Parsing may end the run itself, with text for either stream and its own status. This happens
  // before the logger and telemetry start, so such a run uses neither.
  if (auto* stop = std::get_if<client::ParseStop>(&parsed)) {
    std::fputs(stop->out.c_str(), stdout);
    std::fputs(stop->err.c_str(), stderr);
    return stop->status;
  }
  engine::app::install_logger();
  telemetry::init("client", net::kProtocolVersion);
  auto tools = client::developer_tools();
  auto outcome = client::run(std::move(std::get<client::Args>(parsed)), client::Env::process(),
                             client::ProcessPaths::current(), *tools);
  // Telemetry gets the joined error, while the terminal gets the message followed by one indented
  // line per cause. The heading is left out when there are no causes.
  if (!outcome) {
    const client::StartupError& error = outcome.error();
    telemetry::report_fatal(error.joined());
    std::string text = "Error: " + error.message;
    if (!error.causes.empty()) text += "\n\nCaused by:";
    for (const auto& cause : error.causes) text += "\n    " + cause;
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
  }
  return outcome->code;
}
