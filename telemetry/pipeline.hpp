#pragma once
// From `send` to the log service: a bounded queue, one sender thread that gathers events into
// batches of up to 50 (or whatever arrived within a second) and posts each as one JSON array.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "telemetry/config.hpp"
#include "telemetry/http.hpp"

namespace brindlemar::telemetry {

inline constexpr std::size_t kQueueCapacity = 4096;
inline constexpr std::size_t kBatchSize = 50;
inline constexpr auto kBatchInterval = std::chrono::seconds(1);
inline constexpr std::string_view kIngestPath = "/api/v1/ingest";
// The sender thread's name; Linux shows only its first 15 bytes.
inline constexpr std::string_view kSenderThreadName = "brindlemar-telemetry";
// Our own warnings carry this target, which the log forwarding never forwards.
inline constexpr std::string_view kLogTarget = "brindlemar_telemetry";

using SteadyTime = std::chrono::steady_clock::time_point;
using SteadyClock = std::function<SteadyTime()>;
using Batch = std::vector<core::json::Value>;
// Sends a batch; the batch is empty afterwards whatever happened.
using PostFn = std::function<void(Batch&)>;

// A queued event, or a flush request acknowledged once everything before it has been posted.
using Msg = std::variant<core::json::Value, std::promise<void>>;

// Bounded multi-producer queue; every waiting entry, flush requests included, takes room.
class Queue {
 public:
  explicit Queue(std::size_t capacity) : capacity_(capacity) {}
  // False when full or closed; never waits.
  bool try_push(Msg&& msg);
  enum class Pop { Item, Timeout, Closed };
  // An entry already waiting is taken even when the deadline has passed. After close, what is
  // still queued comes out first, then Closed.
  Pop pop_until(SteadyTime deadline, Msg& out);
  void close();
  void clear();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Msg> items_;
  std::size_t capacity_;
  bool closed_ = false;
};

// The sender's batching rules, apart from the thread and the queue so that a clock can drive them.
class Batcher {
 public:
  Batcher(PostFn post, SteadyClock now);
  SteadyTime deadline() const { return deadline_; }
  const Batch& batch() const { return batch_; }

  void on_event(core::json::Value event);  // posts at 50 and restarts the deadline
  void on_flush();                         // posts; the deadline stays
  void on_timeout();                       // posts and restarts the deadline
  void on_closed();                        // posts what is left

 private:
  void post();
  PostFn post_;
  SteadyClock now_;
  Batch batch_;
  SteadyTime deadline_;
};

// Where batches go: the ingest URL, the stream header and the authorisation value.
struct Target {
  std::string ingest_url;
  std::string stream;
  std::string authorization;
  HttpClient client;

  Target(const Config& config, const std::atomic<bool>* abort);
};

// Serialises the batch, empties it and posts it; failures become one warning each.
void post(Target& target, Batch& batch);

class Pipeline {
 public:
  // Posts to the configured service. Throws "spawn telemetry thread: ..." when the thread cannot
  // start.
  static std::unique_ptr<Pipeline> spawn(const Config& config);
  // Posts through `post`; `stopping` is set when the pipeline stops (a transfer may watch it).
  explicit Pipeline(PostFn post, std::shared_ptr<std::atomic<bool>> stopping = nullptr,
                    SteadyClock now = std::chrono::steady_clock::now);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Queues without waiting; a full or closed queue drops the event and counts it.
  void push(core::json::Value event);
  // True when everything queued before the call has been posted within `limit`. A full or closed
  // queue gives false at once.
  bool flush(std::chrono::nanoseconds limit);
  // Closes the queue, cuts a running transfer short, drops what is still queued and joins the
  // sender. Idempotent.
  void stop();

  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  void run(Batcher batcher);

  Queue queue_{kQueueCapacity};
  std::atomic<std::uint64_t> dropped_{0};
  std::shared_ptr<std::atomic<bool>> stopping_;
  std::mutex stop_mutex_;
  std::thread thread_;
};

// The full name of the calling thread: the one our library gave it, "main" for the main thread,
// the system's name otherwise, "?" for a thread that was never named.
std::string current_thread_name();
void set_current_thread_name(std::string_view name);

}  // namespace brindlemar::telemetry
