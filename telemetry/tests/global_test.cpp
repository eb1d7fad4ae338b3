// The process-wide handle is set at most once per process. ctest runs each test in a process of
// its own; run as one binary, the tests still pass in this order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "http_stub.hpp"
#include "telemetry/telemetry.hpp"

namespace brindlemar::telemetry {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;

// An empty working directory and home, so no env file of the machine is read.
class GlobalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("telemetry-global-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    previous_ = fs::current_path();
    fs::current_path(root_);
    ::setenv("HOME", root_.c_str(), 1);
    for (const char* key :
         {"BRINDLEMAR_PARSEABLE_URL", "BRINDLEMAR_PARSEABLE_USERNAME",
          "BRINDLEMAR_PARSEABLE_PASSWORD", "BRINDLEMAR_PARSEABLE_STREAM", "BRINDLEMAR_RUN_LABEL"})
      ::unsetenv(key);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(root_);
  }
  fs::path root_, previous_;
};

TEST_F(GlobalTest, WithoutAPasswordEverythingIsANoOp) {
  ::setenv("BRINDLEMAR_PARSEABLE_URL", "https://logs.example", 1);
  ::setenv("BRINDLEMAR_PARSEABLE_USERNAME", "ann", 1);
  EXPECT_FALSE(init("client", 47));
  EXPECT_FALSE(running());
  EXPECT_EQ(log_layer(), nullptr);
  send("kill", json::Object{{"victim", "x"}});
  set_context("map", "Keep");
  report_fatal("nothing happens");
  shutdown();
  EXPECT_FALSE(running());
}

TEST_F(GlobalTest, PlainHttpToAnotherHostIsRefused) {
  ::setenv("BRINDLEMAR_PARSEABLE_URL", "http://logs.example", 1);
  ::setenv("BRINDLEMAR_PARSEABLE_USERNAME", "ann", 1);
  ::setenv("BRINDLEMAR_PARSEABLE_PASSWORD", "pw", 1);
  EXPECT_FALSE(init("client", 47));
  EXPECT_FALSE(running());
}

TEST_F(GlobalTest, InitOnceSendAndShutdown) {
  testing::HttpStub stub(200);
  fs::create_directories(root_ / ".brindlemar");
  std::ofstream(root_ / ".brindlemar" / "parseable.env")
      << "BRINDLEMAR_PARSEABLE_URL=" << stub.url() << "/\n"
      << "BRINDLEMAR_PARSEABLE_USERNAME=ann\nBRINDLEMAR_PARSEABLE_PASSWORD=pw\n"
      << "export BRINDLEMAR_RUN_LABEL='night run'\n";
  ASSERT_TRUE(init("client", 47));
  EXPECT_TRUE(running());
  EXPECT_NE(log_layer(), nullptr);
  send("kill", json::Object{{"victim", "Ann"}});
  EXPECT_TRUE(init("server", 1));  // changes nothing
  set_context("map", "Keep");
  send("kill", 3);
  shutdown();

  const auto requests = stub.wait_for(1);
  std::vector<json::Value> events;
  for (const auto& r : requests) {
    EXPECT_EQ(r.path, "/api/v1/ingest");
    EXPECT_EQ(r.headers.at("x-p-stream"), "thornwick-local-qa");
    auto batch = json::read(r.body);
    ASSERT_TRUE(batch);
    for (const auto& e : *batch.value->as_array()) events.push_back(e);
  }
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) {
    EXPECT_EQ(*e.find("role")->as_string(), "client");
    EXPECT_EQ(*e.find("run_label")->as_string(), "night run");
    EXPECT_EQ(*e.find("session_id")->as_string(), *events[0].find("session_id")->as_string());
    EXPECT_EQ(e.find("protocol_version")->as_f64(), 47.0);
  }
  EXPECT_EQ(*events[0].find("map")->as_string(), "");
  EXPECT_EQ(*events[1].find("map")->as_string(), "Keep");
  EXPECT_EQ(events[1].find("victim"), nullptr);
  EXPECT_EQ(*events[2].find("kind")->as_string(), "session_end");
  EXPECT_EQ(events[2].find("total_kill")->as_f64(), 2.0);
}

}  // namespace
}  // namespace brindlemar::telemetry
