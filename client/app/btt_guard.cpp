#include "client/app/btt_guard.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/flow/online_flow.hpp"
#include "client/base/user_files.hpp"
#include "core/child_process.hpp"
#include "engine/base/fatal.hpp"

namespace brindlemar::client::btt_guard {

using namespace engine;

namespace {

std::string trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(kSpace) - first + 1));
}

// Invalid UTF-8 becomes U+FFFD, one per bad byte, as the answer is only ever compared and logged.
std::string lossy_utf8(std::string_view in) {
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len != 0 && i + len <= in.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) >> 6) == 0x2;
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

bool is_done_or_skip(const std::optional<std::string>& answer) {
  return answer && (*answer == "done" || *answer == "skip");
}

}  // namespace

std::string toggle_script() {
  return fmt::format(
      "on run argv\n"
      "set wanted to (item 1 of argv) as integer\n"
      "tell application id \"{}\"\n"
      "if ((get_number_variable \"BTTDisabled\") as integer) is not wanted then return \"skip\"\n"
      "trigger_action \"{{\\\"BTTPredefinedActionType\\\":101}}\"\n"
      "end tell\n"
      "return \"done\"\n"
      "end run",
      kUtilityAppId);
}

std::optional<std::filesystem::path> marker_path() { return user_file("btt_off"); }

void Guard::read_marker() {
  const auto path = marker_path();
  std::error_code ec;
  off_by_us.store(path && std::filesystem::exists(*path, ec));
}

std::optional<std::string> Guard::toggle_from(int wanted) const {
  const auto running = core::run_child("pgrep", {"-xq", std::string(kUtilityProcess)}, timeout_);
  if (!running || running->exit_status != 0) return std::nullopt;
  const auto answer = core::run_child("osascript", {"-e", toggle_script(), std::to_string(wanted)}, timeout_);
  if (!answer) return std::nullopt;
  return trimmed(lossy_utf8(answer->out));
}

void Guard::restore() {
  if (!off_by_us.exchange(false)) return;
  if (!is_done_or_skip(toggle_from(1))) return;  // the marker stays: the next start tries again
  if (const auto path = marker_path()) {
    std::error_code ec;
    std::filesystem::remove(*path, ec);
  }
}

void Guard::switch_off() {
  const auto answer = toggle_from(0);
  spdlog::info("BetterTouchTool off for the match: {}", answer ? *answer : "(no answer)");
  if (answer != "done") return;
  off_by_us.store(true);
  if (const auto path = marker_path()) std::ofstream(*path, std::ios::trunc);  // errors ignored
}

Guard& process_guard() {
  static Guard* guard = new Guard;  // never destroyed: the exit handler and the abort path use it
  return *guard;
}

Worker::Worker() : thread_([this] { loop(); }) {}

Worker::~Worker() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Worker::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_all();
}

void Worker::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void Worker::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, with nothing left to run
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    job();
    lock.lock();
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

void switch_off_in_match(ecs::Res<GuardWorker> guard) {
  if (guard->guard->tried.exchange(true)) return;
  guard->worker->post([target = guard->guard] { target->switch_off(); });
}

void restore_after_match(ecs::Res<GuardWorker> guard) {
  guard->guard->tried.store(false);
  guard->worker->post([target = guard->guard] { target->restore(); });
}

void install(app::App& app, Guard& guard) {
  guard.read_marker();
  app.insert_resource(GuardWorker{&guard, std::make_unique<Worker>()});
  app.add_systems(app::Update, app::system(switch_off_in_match)
                                   .in_set(ClientSet::Desktop)
                                   .run_if(app::in_state(AppState::InGame) && !app::in_state(OnlineFlow::Results)));
  app.add_systems(app::OnExit(AppState::InGame), app::system(restore_after_match).in_set(ClientSet::Desktop));
  app.add_systems(app::OnEnter(OnlineFlow::Results), app::system(restore_after_match).in_set(ClientSet::Desktop));
}

void plugin(app::App& app) {
  Guard& guard = process_guard();
  install(app, guard);
  static std::once_flag hooks;
  std::call_once(hooks, [] {
    // Before telemetry's report, so the utility is back on even if reporting hangs or fails.
    add_fatal_hook("btt_guard", [](std::string_view) { process_guard().restore(); }, HookPlace::First);
    std::atexit([] { process_guard().restore(); });
  });
}

}  // namespace brindlemar::client::btt_guard
