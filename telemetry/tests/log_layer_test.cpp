#include "telemetry/log_layer.hpp"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>

#include "engine/app/log.hpp"
#include "engine/app/one_shot.hpp"
#include "engine/base/fatal.hpp"
#include "engine/base/log.hpp"
#include "http_stub.hpp"
#include "telemetry/rate_limiter.hpp"

namespace brindlemar::telemetry {
namespace {

using namespace std::chrono_literals;
namespace json = core::json;
using Instant = RateLimiter::Instant;

// ---- Rate limiter
// ---------------------------------------------------------------------------------

TEST(RateLimiter, SixtyPerSecondForwardsOncePerInterval) {
  RateLimiter limiter;
  const Instant t0{};
  constexpr auto frame = std::chrono::nanoseconds(16'666'667);
  std::vector<std::pair<int, std::uint64_t>> forwarded;
  for (int i = 0; i <= 1200; ++i) {
    const auto v = limiter.allow("game|tick late", t0 + i * frame);
    if (v.forward) forwarded.emplace_back(i, v.suppressed);
  }
  EXPECT_EQ(forwarded,
            (std::vector<std::pair<int, std::uint64_t>>{{0, 0}, {600, 599}, {1200, 599}}));
  EXPECT_EQ(limiter.suppressed_total(), 2u * 599u);
}

TEST(RateLimiter, KeysAreIndependentAndAClockGoingBackCountsAsNoTime) {
  RateLimiter limiter;
  const Instant t0 = Instant{} + 100s;
  EXPECT_TRUE(limiter.allow("a|x", t0).forward);
  EXPECT_TRUE(limiter.allow("b|x", t0).forward);
  EXPECT_TRUE(limiter.allow("a|x 2", t0).forward);
  EXPECT_FALSE(limiter.allow("a|x", t0 - 50s).forward);
  EXPECT_FALSE(limiter.allow("a|x", t0 + 9s).forward);
  const auto later = limiter.allow("a|x", t0 + 10s);
  EXPECT_TRUE(later.forward);
  EXPECT_EQ(later.suppressed, 2u);
}

TEST(RateLimiter, SweepRemovesOnlyOldKeys) {
  RateLimiter limiter;
  const Instant t0 = Instant{} + 1000s;
  for (int i = 0; i < 1000; ++i) limiter.allow("old" + std::to_string(i), t0 - 20s);
  for (int i = 0; i < 24; ++i) limiter.allow("young" + std::to_string(i), t0 - 1s);
  ASSERT_EQ(limiter.size(), 1024u);
  limiter.allow("new", t0);
  EXPECT_EQ(limiter.size(), 25u);
}

TEST(RateLimiter, HardCapEvictsTheOldestKey) {
  RateLimiter limiter;
  const Instant t0 = Instant{} + 1000s;
  for (std::size_t i = 0; i < RateLimiter::kMaxKeys; ++i)
    limiter.allow("k" + std::to_string(i), t0 + std::chrono::milliseconds(i));
  ASSERT_EQ(limiter.size(), RateLimiter::kMaxKeys);
  const Instant now = t0 + 5s;  // every key is younger than the interval
  EXPECT_TRUE(limiter.allow("fresh", now).forward);
  EXPECT_EQ(limiter.size(), RateLimiter::kMaxKeys);
  // "k1" is still limited; "k0", the oldest, was evicted and counts as new.
  EXPECT_FALSE(limiter.allow("k1", now).forward);
  EXPECT_TRUE(limiter.allow("k0", now).forward);
  EXPECT_EQ(limiter.size(), RateLimiter::kMaxKeys);
}

// The target a record is sorted and limited by: the logger's name, else the message's area prefix.
TEST(LogTarget, TheLoggersNameOrTheMessagesAreaPrefix) {
  const std::string longest(32, 'a');
  struct Case {
    std::string_view logger;
    std::string message;
    std::string_view target;
  };
  const Case cases[] = {
      {"", "net: packet dropped", "net"},
      {"audio", "net: packet dropped", "audio"},
      {"", "vfx_2: y", "vfx_2"},
      {"", longest + ": x", longest},
      {"", longest + "a: x", ""},  // 33 characters is no prefix
      {"", ": x", ""},
      {"", "Net: x", ""},
      {"", "a b: x", ""},
      {"", "net:x", ""},
      {"", "invariant broken", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(log_target(c.logger, c.message), c.target) << c.message;
}

// ---- Telemetry handle with a recording pipeline
// --------------------------------------------------

struct Recorded {
  std::mutex mutex;
  std::vector<json::Value> events;
  PostFn fn() {
    return [this](Batch& b) {
      std::lock_guard lock(mutex);
      for (auto& e : b) events.push_back(e);
    };
  }
  std::vector<json::Value> taken() {
    std::lock_guard lock(mutex);
    return events;
  }
};

struct FakeSteady {
  std::atomic<std::int64_t> ns{0};
  SteadyClock fn() {
    return [this] { return SteadyTime{} + std::chrono::nanoseconds(ns.load()); };
  }
  void advance(std::chrono::nanoseconds d) { ns += d.count(); }
};

Telemetry::Options quiet_options(std::string home = "") {
  Telemetry::Options options;
  options.session_id = "s";
  options.home = std::move(home);
  return options;
}

std::string text_of(const json::Value& v, std::string_view key) {
  const auto* s = v.find(key) ? v.find(key)->as_string() : nullptr;
  return s ? *s : "<absent>";
}

class TelemetryTest : public ::testing::Test {
 protected:
  Telemetry make(std::string home = "/home/ann") {
    Telemetry::Options options;
    options.role = "client";
    options.protocol_version = 47;
    options.run_label = "qa";
    options.session_id = "0123456789abcdef";
    options.home = std::move(home);
    options.now = clock_.fn();
    return Telemetry(std::make_unique<Pipeline>(rec_.fn()), std::move(options));
  }
  std::vector<json::Value> flushed(Telemetry& t) {
    EXPECT_TRUE(t.flush(10s));
    return rec_.taken();
  }
  Recorded rec_;
  FakeSteady clock_;
};

TEST_F(TelemetryTest, EventsCarryTheContextAndItsLaterChanges) {
  auto t = make();
  t.send("session_start", json::Object{{"mode", "local"}});
  t.set_context("map", "Keep");
  t.set_context("teams", 3);
  t.send("match_start", json::Object{{"role", "mine"}});
  const auto events = flushed(t);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(text_of(events[0], "map"), "");
  EXPECT_EQ(text_of(events[0], "session_id"), "0123456789abcdef");
  EXPECT_EQ(text_of(events[0], "run_label"), "qa");
  EXPECT_EQ(events[0].find("protocol_version")->kind(), json::Value::Kind::Float);
  EXPECT_EQ(text_of(events[1], "map"), "Keep");
  EXPECT_EQ(text_of(events[1], "role"), "mine");
  EXPECT_EQ(text_of(events[1], "kind"), "match_start");
  EXPECT_EQ(events[1].find("teams")->kind(), json::Value::Kind::Float);
}

TEST_F(TelemetryTest, ShutdownReportsTotalsThenStopsTheSender) {
  auto t = make();
  for (int i = 0; i < 3; ++i) t.send("kill", json::Object{});
  t.send("perf", json::Object{});
  clock_.advance(2500ms);
  t.shutdown();
  const auto events = rec_.taken();
  ASSERT_EQ(events.size(), 5u);
  const auto& end = events.back();
  const std::string expected_tail =
      R"("duration_s":2.5,"events_dropped":0.0,"kind":"session_end",)";
  const std::string text = json::write(end);
  EXPECT_NE(text.find(expected_tail), std::string::npos) << text;
  EXPECT_EQ(end.find("total_kill")->as_f64(), 3.0);
  EXPECT_EQ(end.find("total_perf")->as_f64(), 1.0);
  EXPECT_EQ(end.find("total_session_end"), nullptr);
  EXPECT_EQ(end.find("warnings_suppressed")->as_f64(), 0.0);

  t.send("kill", json::Object{});
  EXPECT_EQ(t.events_dropped(), 1u);
}

TEST_F(TelemetryTest, ForwardingRulesThroughALogger) {
  auto t = make();
  auto layer = std::make_shared<WarnLayer>(t);
  auto named = [&](std::string name) {
    auto logger = std::make_shared<spdlog::logger>(std::move(name), layer);
    logger->set_level(spdlog::level::trace);
    return logger;
  };
  auto game = named("");
  auto own = named("brindlemar_telemetry");
  auto own_sub = named("brindlemar_telemetry::sender");

  game->info("net: info never goes");
  game->debug("net: debug never goes");
  game->trace("net: trace never goes");
  own->warn("parseable send of 1 events failed: x");
  own_sub->error("parseable: y");
  game->warn("net: packet from {} dropped", "/home/ann/peer.sock");
  game->warn("net: packet from {} dropped", "/home/ann/peer.sock");      // limited
  named("audio")->warn("net: packet from /home/ann/peer.sock dropped");  // another target
  game->error("vfx: missing look {}", 7);
  game->error("vfx: missing look {}", 8);  // a different message
  game->critical("invariant broken");
  const int warn_line = __LINE__ + 1;
  SPDLOG_LOGGER_WARN(game, "content: with a source position");

  const auto events = flushed(t);
  struct Expected {
    std::string_view level, target, message;
  };
  const Expected expected[] = {
      {"warn", "net", "net: packet from ~/peer.sock dropped"},
      {"warn", "audio", "net: packet from ~/peer.sock dropped"},
      {"error", "vfx", "vfx: missing look 7"},
      {"error", "vfx", "vfx: missing look 8"},
      {"error", "", "invariant broken"},
      {"warn", "content", "content: with a source position"},
  };
  ASSERT_EQ(events.size(), std::size(expected));
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(text_of(events[i], "kind"), "log");
    EXPECT_EQ(text_of(events[i], "level"), expected[i].level) << i;
    EXPECT_EQ(text_of(events[i], "target"), expected[i].target) << i;
    EXPECT_EQ(text_of(events[i], "message"), expected[i].message) << i;
    EXPECT_EQ(text_of(events[i], "fields"), "") << i;
    EXPECT_EQ(events[i].find("suppressed_since_last")->as_f64(), 0.0);
  }
  EXPECT_EQ(text_of(events[0], "location"), "?:0");
  EXPECT_TRUE(
      text_of(events[5], "location").ends_with("log_layer_test.cpp:" + std::to_string(warn_line)))
      << text_of(events[5], "location");
  EXPECT_EQ(t.warnings_suppressed(), 1u);

  // Ten seconds on, the repeated warning goes again and tells how many were held back.
  clock_.advance(10s);
  game->warn("net: packet from {} dropped", "/home/ann/peer.sock");
  const auto later = flushed(t);
  ASSERT_EQ(later.size(), events.size() + 1);
  EXPECT_EQ(later.back().find("suppressed_since_last")->as_f64(), 1.0);
}

// The source line `location` ("file:line") points at, read from the checkout.
std::string source_line(const std::string& location) {
  const auto colon = location.rfind(':');
  if (colon == std::string::npos) return "<no line>";
  std::ifstream in(std::filesystem::path(TELEMETRY_TEST_SOURCE_ROOT) / location.substr(0, colon));
  const int wanted = std::stoi(location.substr(colon + 1));
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    if (n == wanted) return line;
  return "<no such line>";
}

// Through the logger the game installs, the real layer and a loopback service: each forwarded
// record names the file of its call from the checkout's root and the call's line, and carries
// the call's fields apart from its message.
TEST(WarnLayerOverHttp, ForwardedRecordsNameTheirCallAndCarryItsFields) {
  testing::HttpStub stub(200);
  Telemetry t(Pipeline::spawn(Config{stub.url(), "u", "p", "s", ""}), quiet_options("/home/ann"));
  const auto previous = spdlog::default_logger();
  engine::app::install_logger(spdlog::level::info, {std::make_shared<WarnLayer>(t)});
  const int warn_line = __LINE__ + 1;
  ENGINE_WARN("content: spell {} of kind Wall has no wall record", 12);
  const int error_line = __LINE__ + 1;
  ENGINE_ERROR_FIELDS(engine::log::Fields().text("server", "/home/ann/peer").number("attempt", 3),
                      "net: cannot build netcode client: {}", "refused");
  spdlog::info("net: info is not forwarded");
  engine::ecs::World world;
  EXPECT_FALSE(engine::app::run_system(world, 7));  // the engine's own warning
  EXPECT_TRUE(t.flush(10s));
  spdlog::set_default_logger(previous);

  std::vector<json::Value> events;
  for (const auto& r : stub.requests()) {
    auto batch = json::read(r.body);
    ASSERT_TRUE(batch);
    for (const auto& e : *batch.value->as_array()) events.push_back(e);
  }
  ASSERT_EQ(events.size(), 3u);
  const std::string file = "telemetry/tests/log_layer_test.cpp";
  EXPECT_EQ(text_of(events[0], "location"), file + ":" + std::to_string(warn_line));
  EXPECT_NE(source_line(text_of(events[0], "location")).find("ENGINE_WARN(\"content: spell"), std::string::npos)
      << source_line(text_of(events[0], "location"));
  EXPECT_EQ(text_of(events[0], "fields"), "");
  EXPECT_EQ(text_of(events[0], "message"), "content: spell 12 of kind Wall has no wall record");

  EXPECT_EQ(text_of(events[1], "level"), "error");
  EXPECT_EQ(text_of(events[1], "location"), file + ":" + std::to_string(error_line));
  EXPECT_EQ(text_of(events[1], "message"), "net: cannot build netcode client: refused");
  EXPECT_EQ(text_of(events[1], "fields"), R"(server="~/peer" attempt=3)");

  EXPECT_EQ(text_of(events[2], "message"), "app: one-shot system 7 is not registered");
  EXPECT_TRUE(text_of(events[2], "location").starts_with("engine/app/app.cpp:")) << text_of(events[2], "location");
  EXPECT_NE(source_line(text_of(events[2], "location")).find("ENGINE_WARN(\"app: one-shot system"), std::string::npos)
      << source_line(text_of(events[2], "location"));
}

TEST_F(TelemetryTest, ReportFatalSendsAndFlushes) {
  auto t = make();
  t.report_fatal("start-up failed: open /home/ann/assets: denied");
  // report_fatal flushed: the event is already posted.
  const auto events = rec_.taken();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(text_of(events[0], "kind"), "fatal");
  EXPECT_EQ(text_of(events[0], "level"), "error");
  EXPECT_EQ(text_of(events[0], "message"), "start-up failed: open ~/assets: denied");
}

TEST(FatalReports, FlushIsBoundedWhenTheServiceHangs) {
  std::latch release(1);
  Telemetry t(std::make_unique<Pipeline>([&](Batch&) { release.wait(); }), quiet_options());
  const auto before = std::chrono::steady_clock::now();
  t.report_fatal("boom");
  t.report_panic("boom", "?:0:0", "main");
  const auto waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited, 2 * kFlushLimit - 100ms);
  EXPECT_LT(waited, 2 * kFlushLimit + 8s);
  release.count_down();
}

TEST(ThreadNames, MainNamedAndUnnamed) {
  EXPECT_EQ(current_thread_name(), "main");
  std::string unnamed, named;
  std::thread([&] { unnamed = current_thread_name(); }).join();
  std::thread([&] {
    set_current_thread_name("brindlemar-telemetry");
    named = current_thread_name();
  }).join();
  EXPECT_EQ(unnamed, "?");
  EXPECT_EQ(named, "brindlemar-telemetry");
}

// The fatal hook runs in the dying process; the loopback service outlives it in this one.
TEST(FatalHookDeathTest, BrokenInvariantIsPostedBeforeTheAbort) {
  GTEST_FLAG_SET(death_test_style, "fast");
  testing::HttpStub stub(200);
  EXPECT_DEATH(
      {
        Telemetry t(Pipeline::spawn(Config{stub.url(), "u", "p", "s", ""}),
                    quiet_options("/home/ann"));
        t.install_fatal_hook();
        engine::fatal_invariant("entity table corrupt at /home/ann/x");
      },
      "entity table corrupt");
  const auto requests = stub.wait_for(1);
  ASSERT_EQ(requests.size(), 1u);
  const auto batch = json::read(requests[0].body);
  ASSERT_TRUE(batch);
  const auto& events = *batch.value->as_array();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(text_of(events[0], "kind"), "panic");
  EXPECT_EQ(text_of(events[0], "level"), "panic");
  EXPECT_EQ(text_of(events[0], "message"), "entity table corrupt at ~/x");
  EXPECT_EQ(text_of(events[0], "thread"), "main");
  EXPECT_EQ(text_of(events[0], "location"), "?:0:0");
}

}  // namespace
}  // namespace brindlemar::telemetry
