#pragma once
// The one HTTP request telemetry makes: a POST with a 3 s overall limit, no redirects, and every
// status handed back as a reply.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemar::telemetry {

inline constexpr auto kRequestTimeout = std::chrono::seconds(3);
inline constexpr std::size_t kMaxReplyBody = 10 * 1024 * 1024;

// RFC 4648 alphabet with "=" padding.
std::string base64(std::string_view bytes);
// "Basic " + base64(user ":" password), as RFC 7617 defines it.
std::string basic_authorization(std::string_view username, std::string_view password);

// Standard reason phrase, empty for codes without one. HTTP/2 replies carry none of their own.
std::string_view reason_phrase(long status);
// "400 Bad Request"; the bare number for codes without a phrase.
std::string status_text(long status);

// libcurl's process-wide set-up; the first call must come before any other thread exists.
void http_global_init();

struct HttpReply {
  long status = 0;
  std::optional<std::string> body;  // nothing when it could not be read whole within the cap
};

struct HttpResult {
  std::optional<HttpReply> reply;
  std::string error;  // the client's description when there is no reply
};

// One reusable connection handle; used by one thread at a time.
class HttpClient {
 public:
  // `abort`, when given and set, cuts a transfer short (within about a second).
  explicit HttpClient(const std::atomic<bool>* abort = nullptr);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpResult post(const std::string& url, const std::vector<std::string>& headers,
                  std::string_view body);

 private:
  void* handle_;
  const std::atomic<bool>* abort_;
};

}  // namespace brindlemar::telemetry
