#pragma once
// Measurements the engine keeps about itself, by name: a bounded history per diagnostic and its
// exponential moving average, readable by any system through the DiagnosticsStore resource.
//
//   app.add_plugins(FrameTimeDiagnosticsPlugin{}, EntityCountDiagnosticsPlugin{});
//   if (auto fps = store->smoothed("fps")) ...
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::diagnostics {

inline constexpr std::size_t kDefaultHistory = 120;
// The weight of each new measurement in the moving average: 2/(history + 1).
inline constexpr double kDefaultSmoothing = 2.0 / 121.0;

class Diagnostic {
 public:
  Diagnostic(std::string path, std::size_t max_history = kDefaultHistory, double smoothing = kDefaultSmoothing);

  const std::string& path() const { return path_; }
  // Adds one measurement; the oldest falls out once the history is full. NaN is not measured.
  void add_measurement(double value);
  // The latest measurement; none before the first.
  std::optional<double> value() const;
  // The moving average; none before the first measurement, which it starts from.
  std::optional<double> smoothed() const;
  // The plain mean of the history; none while it is empty.
  std::optional<double> average() const;
  const std::deque<double>& history() const { return history_; }
  std::size_t max_history() const { return max_history_; }
  double smoothing() const { return smoothing_; }

 private:
  std::string path_;
  std::size_t max_history_;
  double smoothing_;
  std::deque<double> history_;
  double sum_ = 0.0;
  double ema_ = 0.0;
};

// Resource: every registered diagnostic.
class DiagnosticsStore {
 public:
  // Registers a diagnostic; one already registered under the same path is kept as it is.
  Diagnostic& add(Diagnostic diagnostic);
  Diagnostic* get_mut(std::string_view path);
  const Diagnostic* get(std::string_view path) const;
  // Shorthands for get(path)->smoothed() and ->value(); none for an unknown path.
  std::optional<double> smoothed(std::string_view path) const;
  std::optional<double> value(std::string_view path) const;
  void add_measurement(std::string_view path, double value);
  // Every registered diagnostic, in the order they were added.
  const std::vector<Diagnostic>& all() const { return diagnostics_; }

 private:
  std::vector<Diagnostic> diagnostics_;
};

}  // namespace engine::diagnostics
