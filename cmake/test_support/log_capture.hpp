#pragma once
// Replaces the default logger for one test: records what reaches it (and hands each record to
// an optional extra sink, such as the telemetry layer).
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <vector>

namespace test_support {

class LogCapture {
 public:
  explicit LogCapture(std::shared_ptr<spdlog::sinks::sink> extra = nullptr)
      : previous_(spdlog::default_logger()),
        ring_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256)) {
    ring_->set_pattern("%n|%l|%v");
    std::vector<spdlog::sink_ptr> sinks{ring_};
    if (extra) sinks.push_back(std::move(extra));
    auto logger = std::make_shared<spdlog::logger>("", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }

  // "logger|level|message" lines.
  std::vector<std::string> lines() {
    auto out = ring_->last_formatted();
    for (auto& line : out)
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return out;
  }

 private:
  std::shared_ptr<spdlog::logger> previous_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> ring_;
};

}  // namespace test_support
