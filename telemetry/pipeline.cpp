#include "telemetry/pipeline.hpp"

#include <pthread.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace brindlemar::telemetry {

// ---- Queue ------------------------------------------------------------------------------------

bool Queue::try_push(Msg&& msg) {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(msg));
  }
  ready_.notify_one();
  return true;
}

Queue::Pop Queue::pop_until(SteadyTime deadline, Msg& out) {
  std::unique_lock lock(mutex_);
  ready_.wait_until(lock, deadline, [&] { return !items_.empty() || closed_; });
  if (!items_.empty()) {
    out = std::move(items_.front());
    items_.pop_front();
    return Pop::Item;
  }
  return closed_ ? Pop::Closed : Pop::Timeout;
}

void Queue::clear() {
  std::deque<Msg> gone;
  std::lock_guard lock(mutex_);
  gone.swap(items_);
}

void Queue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

// ---- Batcher ----------------------------------------------------------------------------------

Batcher::Batcher(PostFn post, SteadyClock now)
    : post_(std::move(post)), now_(std::move(now)), deadline_(now_() + kBatchInterval) {
  batch_.reserve(kBatchSize);
}

void Batcher::post() {
  if (batch_.empty()) return;  // an idle client sends nothing
  // The events are gone whatever the post does, even when it throws.
  struct Clear {
    Batch& batch;
    ~Clear() { batch.clear(); }
  } clear{batch_};
  post_(batch_);
}

void Batcher::on_event(core::json::Value event) {
  batch_.push_back(std::move(event));
  if (batch_.size() >= kBatchSize) {
    post();
    // Read after the post, so a slow request delays the next deadline.
    deadline_ = now_() + kBatchInterval;
  }
}

void Batcher::on_flush() { post(); }

void Batcher::on_timeout() {
  post();
  deadline_ = now_() + kBatchInterval;
}

void Batcher::on_closed() { post(); }

// ---- Target and post --------------------------------------------------------------------------

namespace {

// Our own warnings go to the program's sinks under our target, which forwarding skips.
void warn(const std::string& text) {
  auto base = spdlog::default_logger();
  if (!base) return;
  base->clone(std::string(kLogTarget))->warn("{}", text);
}

}  // namespace

Target::Target(const Config& config, const std::atomic<bool>* abort)
    : ingest_url(config.url + std::string(kIngestPath)),
      stream(config.stream),
      authorization(basic_authorization(config.username, config.password)),
      client(abort) {}

void post(Target& target, Batch& batch) {
  if (batch.empty()) return;
  const std::size_t count = batch.size();
  const std::string body = core::json::write(core::json::Value(std::move(batch)));
  batch.clear();
  const std::vector<std::string> headers{
      "X-P-Stream: " + target.stream,
      "Authorization: " + target.authorization,
      "Content-Type: application/json",
  };
  const HttpResult result = target.client.post(target.ingest_url, headers, body);
  if (!result.reply) {
    warn(fmt::format("parseable send of {} events failed: {}", count, result.error));
    return;
  }
  const long status = result.reply->status;
  if (status >= 200 && status <= 299) return;
  warn(fmt::format("parseable rejected {} events: {} {}", count, status_text(status),
                   result.reply->body.value_or("")));
}

// ---- Pipeline ---------------------------------------------------------------------------------

std::unique_ptr<Pipeline> Pipeline::spawn(const Config& config) {
  auto stopping = std::make_shared<std::atomic<bool>>(false);
  auto target = std::make_shared<Target>(config, stopping.get());
  return std::make_unique<Pipeline>([target](Batch& batch) { post(*target, batch); }, stopping);
}

Pipeline::Pipeline(PostFn post, std::shared_ptr<std::atomic<bool>> stopping, SteadyClock now)
    : stopping_(stopping ? std::move(stopping) : std::make_shared<std::atomic<bool>>(false)) {
  try {
    thread_ = std::thread([this, post = std::move(post), now = std::move(now)]() mutable {
      set_current_thread_name(kSenderThreadName);
      run(Batcher(std::move(post), std::move(now)));
    });
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("spawn telemetry thread: ") + e.what());
  }
}

Pipeline::~Pipeline() { stop(); }

void Pipeline::run(Batcher batcher) {
  for (;;) {
    Msg msg;
    const Queue::Pop got = queue_.pop_until(batcher.deadline(), msg);
    // Stopping drops the rest; a waiting flush sees its promise broken and reports false.
    if (stopping_->load()) return;
    try {
      switch (got) {
        case Queue::Pop::Item:
          if (auto* event = std::get_if<core::json::Value>(&msg)) {
            batcher.on_event(std::move(*event));
          } else {
            batcher.on_flush();
            std::get<std::promise<void>>(msg).set_value();
          }
          break;
        case Queue::Pop::Timeout: batcher.on_timeout(); break;
        case Queue::Pop::Closed: batcher.on_closed(); return;
      }
    } catch (const std::exception& e) {
      // A failure in one batch must not end reporting for the rest of the run.
      warn(fmt::format("parseable sender: {}", e.what()));
    }
  }
}

void Pipeline::push(core::json::Value event) {
  if (!queue_.try_push(Msg(std::move(event)))) dropped_.fetch_add(1, std::memory_order_relaxed);
}

bool Pipeline::flush(std::chrono::nanoseconds limit) {
  std::promise<void> ack;
  std::future<void> done = ack.get_future();
  if (!queue_.try_push(Msg(std::move(ack)))) return false;
  const auto now = std::chrono::steady_clock::now();
  const bool representable = limit < std::chrono::steady_clock::time_point::max() - now;
  if (representable) {
    if (done.wait_until(now + limit) != std::future_status::ready) return false;
  } else {
    done.wait();
  }
  try {
    done.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

void Pipeline::stop() {
  std::lock_guard lock(stop_mutex_);
  stopping_->store(true);
  queue_.close();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // stopped from its own sender: run() returns by itself
    } else {
      thread_.join();
    }
  }
  queue_.clear();
}

// ---- Thread names -----------------------------------------------------------------------------

namespace {
thread_local std::string t_thread_name;
}

void set_current_thread_name(std::string_view name) {
  t_thread_name = std::string(name);
  const std::string shown(name.substr(0, 15));
  pthread_setname_np(pthread_self(), shown.c_str());
}

std::string current_thread_name() {
  if (!t_thread_name.empty()) return t_thread_name;
#if defined(__linux__)
  if (::gettid() == ::getpid()) return "main";
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return "?";
  // An unnamed thread inherits the program's name.
  const std::string_view program(program_invocation_short_name);
  if (name[0] == '\0' || program.substr(0, 15) == name) return "?";
  return name;
#else
  return "?";
#endif
}

}  // namespace brindlemar::telemetry
