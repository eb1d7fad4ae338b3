#pragma once
// The guard of the outside gesture utility: switched off for the length of a match and back on
// afterwards, but only when this program switched it off. It drives the utility from outside with
// `pgrep` (is it running?) and `osascript` (a short script that reads its state and toggles it);
// where those programs or the utility are missing, every attempt ends without an answer and nothing
// changes. A marker file under HOME remembers a switch-off across a crash, so the next start
// restores it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "engine/app/app.hpp"
#include "engine/ecs/system.hpp"

namespace brindlemar::client::btt_guard {

inline constexpr std::string_view kUtilityProcess = "BetterTouchTool";
// The utility's application identifier, as the script's tell block addresses it.
inline constexpr std::string_view kUtilityAppId = "com.bettertouchtool.BetterTouchTool";
// No outside program may hold up a match, the exit or the abort path for longer than this.
inline constexpr std::chrono::milliseconds kChildTimeout{2000};

// The script osascript runs with the wanted state (0 off, 1 on) as its argument: "skip" when the
// utility is not in the other state, else it toggles the utility and answers "done".
std::string toggle_script();

// ".brindlemar/btt_off" under HOME; none when HOME is unset.
std::optional<std::filesystem::path> marker_path();

// The guard's state: whether this match already tried to switch the utility off, and whether the
// utility is off because of this program (this run or an earlier one).
class Guard {
 public:
  explicit Guard(std::chrono::milliseconds child_timeout = kChildTimeout) : timeout_(child_timeout) {}

  // Off-by-us mirrors the marker file: true exactly when it exists.
  void read_marker();
  // The script's answer, trimmed; none when the utility is not running or a program could not be
  // run (or did not end in time).
  std::optional<std::string> toggle_from(int wanted) const;
  // Switches the utility back on when this program switched it off; the marker goes once the
  // answer is "done" or "skip". Two restores never both act.
  void restore();
  // One switch-off attempt; "done" marks the utility as off by us.
  void switch_off();

  std::atomic<bool> tried{false};
  std::atomic<bool> off_by_us{false};

 private:
  std::chrono::milliseconds timeout_;
};

// The guard of this process: the one the abort hook and the exit handler restore.
Guard& process_guard();

// One thread that runs the guard's switches one after another, so a restore never overtakes the
// switch-off before it and the frame never waits for an outside program. Work queued before it goes
// away still runs (each step bounded by the child time-out).
class Worker {
 public:
  Worker();
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  void post(std::function<void()> job);
  // Blocks until the queue is empty and nothing runs (tests).
  void wait_idle();

 private:
  void loop();
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// Resource: the guard the match systems drive and the thread they drive it on.
struct GuardWorker {
  Guard* guard = nullptr;
  std::unique_ptr<Worker> worker;
};

// Once per match, in the first frame in game that is not the online results.
void switch_off_in_match(engine::ecs::Res<GuardWorker> guard);
// When the match ends (leaving the game, or the online results): the next match tries again.
void restore_after_match(engine::ecs::Res<GuardWorker> guard);

// The guard's systems against `guard`, after its marker is read.
void install(engine::app::App& app, Guard& guard);

// The process guard installed, with its restore on the abort path (before the other hooks) and at
// process exit.
void plugin(engine::app::App& app);

}  // namespace brindlemar::client::btt_guard
