#include "engine/diagnostics/store.hpp"

#include <cmath>
#include <utility>

namespace engine::diagnostics {

Diagnostic::Diagnostic(std::string path, std::size_t max_history, double smoothing)
    : path_(std::move(path)), max_history_(max_history == 0 ? 1 : max_history), smoothing_(smoothing) {}

void Diagnostic::add_measurement(double value) {
  if (std::isnan(value)) return;
  ema_ = history_.empty() ? value : ema_ + smoothing_ * (value - ema_);
  if (history_.size() == max_history_) {
    sum_ -= history_.front();
    history_.pop_front();
  }
  history_.push_back(value);
  sum_ += value;
}

std::optional<double> Diagnostic::value() const {
  if (history_.empty()) return std::nullopt;
  return history_.back();
}

std::optional<double> Diagnostic::smoothed() const {
  if (history_.empty()) return std::nullopt;
  return ema_;
}

std::optional<double> Diagnostic::average() const {
  if (history_.empty()) return std::nullopt;
  return sum_ / static_cast<double>(history_.size());
}

Diagnostic& DiagnosticsStore::add(Diagnostic diagnostic) {
  if (Diagnostic* known = get_mut(diagnostic.path())) return *known;
  return diagnostics_.emplace_back(std::move(diagnostic));
}

Diagnostic* DiagnosticsStore::get_mut(std::string_view path) {
  for (Diagnostic& d : diagnostics_)
    if (d.path() == path) return &d;
  return nullptr;
}

const Diagnostic* DiagnosticsStore::get(std::string_view path) const {
  for (const Diagnostic& d : diagnostics_)
    if (d.path() == path) return &d;
  return nullptr;
}

std::optional<double> DiagnosticsStore::smoothed(std::string_view path) const {
  const Diagnostic* d = get(path);
  return d ? d->smoothed() : std::nullopt;
}

std::optional<double> DiagnosticsStore::value(std::string_view path) const {
  const Diagnostic* d = get(path);
  return d ? d->value() : std::nullopt;
}

void DiagnosticsStore::add_measurement(std::string_view path, double value) {
  if (Diagnostic* d = get_mut(path)) d->add_measurement(value);
}

}  // namespace engine::diagnostics
