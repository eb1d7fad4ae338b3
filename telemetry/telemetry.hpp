#pragma once
// Telemetry reporting: sessions, matches, kills, performance windows, forwarded warnings and
// failures, posted in batches to the log service. Optional: without a complete configuration
// `init` returns false and every other call does nothing.
//
// The process-wide functions below serve the game; `Telemetry` is the handle behind them, usable
// on its own with any pipeline (tests, tools).
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "telemetry/config.hpp"
#include "telemetry/pipeline.hpp"
#include "telemetry/rate_limiter.hpp"

namespace spdlog::sinks {
class sink;
}

namespace brindlemar::telemetry {

// How long the failure paths and `shutdown` wait for their events to be posted.
inline constexpr auto kFlushLimit = std::chrono::seconds(2);

// ---- Process-wide ------------------------------------------------------------------------------

// Starts telemetry once, on the main thread before any other thread: reads the configuration,
// starts the sender thread and installs the fatal hook. True when running afterwards (or already
// running); false when the configuration is incomplete or its URL is refused. Throws
// "spawn telemetry thread: ..." when the thread cannot start.
bool init(std::string_view role, std::uint64_t protocol_version);
bool running();

// Sets one key of the context every later event carries.
void set_context(std::string_view key, core::json::Value value);
// Queues one event of `kind` with the entries of `fields` (an object; anything else adds nothing).
// Never waits; callable from any thread.
void send(std::string_view kind, core::json::Value fields);
// Waits up to `limit` until every event queued before the call has been posted; false when it was
// not, or when telemetry is not running.
bool flush(std::chrono::nanoseconds limit);
// Sends `session_end` with the session's totals, waits up to 2 s for it to be posted, then stops
// and joins the sender thread. Later events are counted as dropped.
void shutdown();
// Sends a `fatal` event and waits up to 2 s for it to be posted. For failed start-ups; the
// caller then ends the process.
void report_fatal(std::string_view message);

// The logging layer that forwards warnings and errors as `log` events, or nullptr when telemetry
// is not running. Add it to the program's logger after `init`.
std::shared_ptr<spdlog::sinks::sink> log_layer();

// ---- The handle --------------------------------------------------------------------------------

// One warning or error as the logging facility reports it.
struct LogRecord {
  std::string_view level;  // "warn" or "error"
  std::string_view target;
  std::string_view message;
  std::string_view fields;  // "name=value " pairs
  std::string_view file;    // empty when unknown
  int line = 0;             // 0 when unknown
};

class Telemetry {
 public:
  struct Options {
    std::string role;
    std::uint64_t protocol_version = 0;
    std::string run_label;
    std::string session_id;  // drawn fresh when empty
    std::string home;        // written as "~" in forwarded texts; empty for none
    SteadyClock now = std::chrono::steady_clock::now;
    std::chrono::nanoseconds flush_limit = kFlushLimit;
  };

  Telemetry(std::unique_ptr<Pipeline> pipeline, Options options);
  ~Telemetry();
  Telemetry(const Telemetry&) = delete;
  Telemetry& operator=(const Telemetry&) = delete;

  void set_context(std::string_view key, core::json::Value value);
  core::json::Object context() const;

  void send(std::string_view kind, const core::json::Value& fields);
  bool flush(std::chrono::nanoseconds limit) { return pipeline_->flush(limit); }
  void shutdown();
  void report_fatal(std::string_view message);
  // A broken invariant: a `panic` event, then the bounded flush.
  void report_panic(std::string_view message, std::string_view location, std::string_view thread);
  // A `log` event unless the same target and message was forwarded within the interval.
  void forward_log(const LogRecord& record);

  std::uint64_t warnings_suppressed() const;
  std::uint64_t events_dropped() const { return pipeline_->dropped(); }
  // Stops the sender thread (idempotent); events sent afterwards are dropped.
  void stop() { pipeline_->stop(); }

  // Reports broken invariants of this process (engine fatal hooks) as `panic` events with the
  // bounded flush, before the program aborts. Removed again when the handle goes.
  void install_fatal_hook();

 private:
  std::unique_ptr<Pipeline> pipeline_;
  Options options_;
  SteadyTime start_;

  mutable std::mutex context_mutex_;
  core::json::Object context_;
  std::mutex counts_mutex_;
  std::map<std::string, double, std::less<>> counts_;
  mutable std::mutex limiter_mutex_;
  RateLimiter limiter_;
  bool fatal_hook_ = false;
};

}  // namespace brindlemar::telemetry
