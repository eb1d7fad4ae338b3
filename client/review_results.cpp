#include "client/review_results.hpp"

namespace brindlemar::client {

namespace {

core::json::Value text_or_null(const std::optional<std::string>& text) {
  return text ? core::json::Value(*text) : core::json::Value(nullptr);
}

}  // namespace

core::json::Value PoolReviewResult::record(std::string_view phase) const {
  return core::json::Object{{"complete", complete}, {"failure", text_or_null(failure)}, {"phase", phase}};
}

core::json::Value GhostReviewResult::record(std::string_view event) const {
  return core::json::Object{{"complete", complete}, {"event", event}, {"failure", text_or_null(failure)}};
}

}  // namespace brindlemar::client
