/*
 * Switches the support-spell run on and holds the timing, naming and step choices its systems
 * share. configure reads the two knobs through read_check and, when the check is on, stores the
 * Check as a resource that arrange, drive and observe work on during a match. arrange has to fill
 * in Check::arranged first; until then the other two do nothing.
 */
#include "client/dev/harness/support_check/check.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "core/knobs.hpp"
#include "core/text_num.hpp"
#include "engine/app/state.hpp"

namespace brindlemar::client::support_check {

using namespace engine;

void Check::record(const std::filesystem::path& dir, const core::json::Value& line) {
  // Opened for every line so each is on disk at once; a failure loses the line and nothing else.
  const int fd = ::open((dir / review::kEventsLog).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const std::string text = review::json_line(line) + "\n";
  // The line and its newline go out in one write, so with O_APPEND they are added at the end
  // together.
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

Startup<std::optional<Check>> read_check(const char* mode, const char* dir) {
  // A missing or badly encoded mode means the check is off, which is no error. A mode other than
  // "bot" gives player mode.
  if (!mode || !core::is_valid_utf8(mode)) return std::optional<Check>{};
  if (!dir) return StartupError("BRINDLEMAR_SUPPORT_CHECK_DIR");
  const std::filesystem::path path(dir);
  if (path.empty() || !std::string_view(dir).starts_with('/')) return StartupError("absolute support check directory");
  // The folder is made last, so settings refused above leave nothing on disk.
  if (auto error = review::make_fresh_dir(path)) return StartupError("fresh support check directory", {*error});
  Check check;
  check.dir = path;
  check.bot = std::string_view(mode) == "bot";
  return std::optional<Check>{std::move(check)};
}

std::vector<Step> support_steps(const data::ClassDef* class_def) {
  std::vector<Step> steps;
  if (!class_def) return steps;
  for (std::size_t slot = 0; slot < class_def->spells.size(); ++slot) {
    const data::SpellDef& spell = class_def->spells[slot];
    const bool support = spell.kind == data::SpellKind::AllyBuff || spell.kind == data::SpellKind::Transfer ||
                         spell.id == "heal_i";
    // The slot is the place in the class's whole spell list, not among the support spells, because
    // drive selects the spell by it.
    if (spell.unlock_level <= 25 && spell.is_available() && support) steps.push_back({slot, spell.id});
  }
  return steps;
}

bool step_judged(std::optional<double> cast_seen_at, double t, std::size_t step) {
  // A cast seen at 10.0 is judged from 10.5, and the time-out no longer counts. Without a cast,
  // step 1 times out at 4.0 + 4.5 + 4.0 = 12.5 seconds after arrangement.
  if (cast_seen_at) return t >= *cast_seen_at + 0.5;
  return t - kStepLead - kStepEvery * static_cast<double>(step) >= kStepTimeout;
}

std::string step_shot_name(std::size_t step, const std::string& id) { return fmt::format("{:02}-{}.png", step, id); }
std::string bot_shot_name(std::uint64_t taken, const std::string& label) {
  return fmt::format("bot-{:02}-{}.png", taken, label);
}

Startup<> configure(app::App& app) {
  auto check = read_check(core::process_c_str(core::Knob::SupportCheck),
                          core::process_c_str(core::Knob::SupportCheckDir));
  if (!check) return check.error();
  if (!*check) return {};
  app.insert_resource(std::move(**check));
  const auto in_game = app::in_state(AppState::InGame);
  // arrange may find a role unfilled and return, so it runs again on later updates until the scene
  // is set.
  app.add_systems(app::Update, app::system(arrange).in_set(ClientSet::DevTools)
                                   .run_if([](ecs::Res<Check> c) { return !c->arranged.has_value(); })
                                   .run_if(in_game));
  app.add_systems(app::PreUpdate, app::system(drive).run_if(in_game).in_set(ClientSet::DevTools));
  app.add_systems(app::PostUpdate, app::system(observe).in_set(ClientSet::DevCaptures).run_if(in_game));
  return {};
}

}  // namespace brindlemar::client::support_check
