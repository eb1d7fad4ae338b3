#include "telemetry/http.hpp"

#include <gtest/gtest.h>

#include "http_stub.hpp"

namespace brindlemar::telemetry {
namespace {

using testing::HttpStub;

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(base64(in), out) << in;
  EXPECT_EQ(base64(std::string_view("\xff\xfe\x00", 3)), "//4A");
}

TEST(BasicAuthorization, Rfc7617Example) {
  EXPECT_EQ(basic_authorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  // A colon in the password is kept; only the first one separates.
  EXPECT_EQ(basic_authorization("u", "a:b"), "Basic " + base64("u:a:b"));
}

TEST(StatusText, ReasonPhrases) {
  const std::pair<long, std::string_view> cases[] = {
      {200, "200 OK"},
      {302, "302 Found"},
      {400, "400 Bad Request"},
      {413, "413 Payload Too Large"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {599, "599"},
      {0, "0"},
  };
  for (auto [status, text] : cases) EXPECT_EQ(status_text(status), text);
}

TEST(HttpClient, EveryStatusIsAReplyAndRedirectsAreNotFollowed) {
  HttpClient client;
  struct Case {
    int status;
    std::string body;
  };
  const Case cases[] = {{204, ""}, {302, "moved"}, {404, "nope"}, {500, "disk full"}};
  for (const auto& c : cases) {
    HttpStub stub(c.status, c.body);
    const auto result = client.post(stub.url() + "/p", {"X-A: 1"}, "payload");
    ASSERT_TRUE(result.reply) << c.status << " " << result.error;
    EXPECT_EQ(result.reply->status, c.status);
    EXPECT_EQ(result.reply->body, c.status == 204 ? std::optional<std::string>("") : c.body);
    const auto requests = stub.wait_for(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "payload");
  }
}

TEST(HttpClient, ReplyBodyPastTheCapIsNotRead) {
  HttpStub stub(500, std::string(kMaxReplyBody + 1, 'x'));
  HttpClient client;
  const auto result = client.post(stub.url(), {}, "{}");
  ASSERT_TRUE(result.reply) << result.error;
  EXPECT_EQ(result.reply->status, 500);
  EXPECT_FALSE(result.reply->body);
}

TEST(HttpClient, RefusedConnectionIsAnError) {
  HttpClient client;
  const auto result =
      client.post("http://127.0.0.1:" + std::to_string(testing::closed_port()), {}, "{}");
  EXPECT_FALSE(result.reply);
  EXPECT_FALSE(result.error.empty());
}

}  // namespace
}  // namespace brindlemar::telemetry
