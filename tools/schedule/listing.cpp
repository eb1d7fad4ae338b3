#include "tools/schedule/listing.hpp"

#include <algorithm>
#include <regex>
#include <vector>

namespace brindlemar::schedule {

namespace app = engine::app;

std::string list_schedules(app::App& app) {
  const std::vector<app::ScheduleLabel> frame = {
      app::to_schedule(app::PreStartup),     app::to_schedule(app::Startup),        app::to_schedule(app::PostStartup),
      app::to_schedule(app::First),          app::to_schedule(app::PreUpdate),      app::to_schedule(app::StateTransition),
      app::to_schedule(app::FixedFirst),     app::to_schedule(app::FixedPreUpdate), app::to_schedule(app::FixedUpdate),
      app::to_schedule(app::FixedPostUpdate), app::to_schedule(app::FixedLast),     app::to_schedule(app::Update),
      app::to_schedule(app::PostUpdate),     app::to_schedule(app::Last)};
  auto& schedules = app.world().resource<app::Schedules>();
  std::vector<app::ScheduleLabel> others;
  for (const app::ScheduleLabel& label : schedules.labels())
    if (std::find(frame.begin(), frame.end(), label) == frame.end()) others.push_back(label);
  std::stable_sort(others.begin(), others.end(),
                   [](const app::ScheduleLabel& a, const app::ScheduleLabel& b) { return a.name < b.name; });

  std::string out;
  std::vector<app::ScheduleLabel> all = frame;
  // A function without a symbol name (internal linkage) is named by its address, which moves from run
  // to run; its sets and its place still show which one it is.
  static const std::regex address("system@0x[0-9a-f]+");
  all.insert(all.end(), others.begin(), others.end());
  for (const app::ScheduleLabel& label : all) {
    if (!out.empty()) out += '\n';
    out += std::regex_replace(schedules.entry(label).describe(), address, "system@?");
  }
  return out;
}

}  // namespace brindlemar::schedule
