#include "telemetry/telemetry.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>

#include "engine/base/fatal.hpp"
#include "engine/base/log.hpp"
#include "telemetry/event.hpp"
#include "telemetry/log_layer.hpp"

namespace brindlemar::telemetry {
namespace {

constexpr std::string_view kFatalHookName = "telemetry";

std::string_view trim_end(std::string_view text) {
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

double seconds_f64(std::chrono::nanoseconds d) {
  const auto ns = d.count() < 0 ? 0 : d.count();
  return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

}  // namespace

// ---- Telemetry ---------------------------------------------------------------------------------

Telemetry::Telemetry(std::unique_ptr<Pipeline> pipeline, Options options)
    : pipeline_(std::move(pipeline)), options_(std::move(options)), start_(options_.now()) {
  if (options_.session_id.empty()) options_.session_id = new_session_id();
  context_ = initial_context(options_.role, options_.protocol_version, options_.run_label,
                             options_.session_id);
}

Telemetry::~Telemetry() {
  if (fatal_hook_) engine::remove_fatal_hook(kFatalHookName);
  pipeline_->stop();
}

void Telemetry::set_context(std::string_view key, core::json::Value value) {
  std::lock_guard lock(context_mutex_);
  context_.set(key, std::move(value));
}

core::json::Object Telemetry::context() const {
  std::lock_guard lock(context_mutex_);
  return context_;
}

void Telemetry::send(std::string_view kind, const core::json::Value& fields) {
  core::json::Object context;
  {
    std::lock_guard lock(context_mutex_);
    context = context_;
  }
  const auto now =
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  core::json::Value event = build_event(context, rfc3339(now), kind, fields);
  {
    std::lock_guard lock(counts_mutex_);
    auto it = counts_.find(kind);
    if (it == counts_.end()) it = counts_.emplace(std::string(kind), 0.0).first;
    it->second += 1.0;
  }
  pipeline_->push(std::move(event));
}

void Telemetry::shutdown() {
  core::json::Object fields;
  fields.set("duration_s", seconds_f64(options_.now() - start_));
  fields.set("events_dropped", pipeline_->dropped());
  fields.set("warnings_suppressed", warnings_suppressed());
  {
    std::lock_guard lock(counts_mutex_);
    for (const auto& [kind, count] : counts_) fields.set("total_" + kind, count);
  }
  send("session_end", core::json::Value(std::move(fields)));
  pipeline_->flush(options_.flush_limit);
  pipeline_->stop();
}

void Telemetry::report_fatal(std::string_view message) {
  send("fatal",
       core::json::Object{{"level", "error"}, {"message", tilde_home(message, options_.home)}});
  pipeline_->flush(options_.flush_limit);
}

void Telemetry::report_panic(std::string_view message, std::string_view location,
                             std::string_view thread) {
  send("panic", core::json::Object{{"level", "panic"},
                                   {"message", tilde_home(message, options_.home)},
                                   {"location", tilde_home(location, options_.home)},
                                   {"thread", thread}});
  pipeline_->flush(options_.flush_limit);
}

void Telemetry::forward_log(const LogRecord& record) {
  std::string key;
  key.reserve(record.target.size() + 1 + record.message.size());
  key.append(record.target).append("|").append(record.message);
  RateLimiter::Verdict verdict;
  {
    std::lock_guard lock(limiter_mutex_);
    verdict = limiter_.allow(key, options_.now());
  }
  if (!verdict.forward) return;
  const std::string location = record.file.empty() ? fmt::format("?:{}", record.line)
                                                   : fmt::format("{}:{}", record.file, record.line);
  send("log", core::json::Object{
                  {"level", record.level},
                  {"target", record.target},
                  {"message", tilde_home(record.message, options_.home)},
                  {"fields", tilde_home(trim_end(record.fields), options_.home)},
                  {"location", tilde_home(location, options_.home)},
                  {"suppressed_since_last", verdict.suppressed},
              });
}

std::uint64_t Telemetry::warnings_suppressed() const {
  std::lock_guard lock(limiter_mutex_);
  return limiter_.suppressed_total();
}

void Telemetry::install_fatal_hook() {
  if (fatal_hook_) return;
  fatal_hook_ = true;
  engine::add_fatal_hook(std::string(kFatalHookName), [this](std::string_view message) {
    // The abort path knows no source position.
    report_panic(message, "?:0:0", current_thread_name());
  });
}

// ---- Process-wide ------------------------------------------------------------------------------

namespace {

std::atomic<Telemetry*> g_telemetry{nullptr};

// Stops the sender before static destruction; the handle itself stays, so late senders only see
// a closed queue.
struct StopAtExit {
  ~StopAtExit() {
    if (Telemetry* t = g_telemetry.load()) t->stop();
  }
};

}  // namespace

bool init(std::string_view role, std::uint64_t protocol_version) {
  if (g_telemetry.load() != nullptr) return true;
  auto config = Config::from_env();
  if (!config) return false;
  if (!url_allowed(config->url)) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
      ENGINE_WARN("parseable: telemetry off: the URL must be https, or http to this machine");
    return false;
  }
  http_global_init();
  // Made before StopAtExit below, so the default logger outlives the sender's last warning.
  spdlog::default_logger_raw();

  Telemetry::Options options;
  options.role = std::string(role);
  options.protocol_version = protocol_version;
  options.run_label = config->run_label;
  if (const char* home = std::getenv("HOME")) options.home = home;
  auto handle = std::make_unique<Telemetry>(Pipeline::spawn(*config), std::move(options));

  Telemetry* expected = nullptr;
  // The loser's pipeline stops with its handle.
  if (!g_telemetry.compare_exchange_strong(expected, handle.get())) return true;
  Telemetry* mine = handle.release();
  static StopAtExit stop_at_exit;
  mine->install_fatal_hook();
  return true;
}

bool running() { return g_telemetry.load() != nullptr; }

void set_context(std::string_view key, core::json::Value value) {
  if (Telemetry* t = g_telemetry.load()) t->set_context(key, std::move(value));
}

void send(std::string_view kind, core::json::Value fields) {
  if (Telemetry* t = g_telemetry.load()) t->send(kind, fields);
}

bool flush(std::chrono::nanoseconds limit) {
  Telemetry* t = g_telemetry.load();
  return t != nullptr && t->flush(limit);
}

void shutdown() {
  if (Telemetry* t = g_telemetry.load()) t->shutdown();
}

void report_fatal(std::string_view message) {
  if (Telemetry* t = g_telemetry.load()) t->report_fatal(message);
}

std::shared_ptr<spdlog::sinks::sink> log_layer() {
  if (Telemetry* t = g_telemetry.load()) return std::make_shared<WarnLayer>(*t);
  return nullptr;
}

}  // namespace brindlemar::telemetry
