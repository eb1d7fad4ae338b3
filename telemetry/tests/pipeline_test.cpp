#include "telemetry/pipeline.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "cmake/test_support/log_capture.hpp"
#include "http_stub.hpp"
#include "telemetry/log_layer.hpp"
#include "telemetry/telemetry.hpp"

namespace brindlemar::telemetry {
namespace {

using namespace std::chrono_literals;
namespace json = core::json;

json::Value event(int n) { return json::Object{{"n", static_cast<double>(n)}}; }

// ---- Batching with a hand-driven clock
// ------------------------------------------------------------

struct FakeClock {
  SteadyTime t{};
  SteadyClock fn() {
    return [this] { return t; };
  }
};

TEST(Batcher, FiftyPostAtOnceAndTheRestAtTheDeadline) {
  FakeClock clock;
  std::vector<std::size_t> posted;
  Batcher batcher([&](Batch& b) { posted.push_back(b.size()); }, clock.fn());
  EXPECT_EQ(batcher.deadline(), clock.t + 1s);

  clock.t += 300ms;
  for (int i = 0; i < 49; ++i) batcher.on_event(event(i));
  EXPECT_TRUE(posted.empty());
  // The loop times out at the deadline: 49 events go out then, and the next second starts.
  clock.t = batcher.deadline();
  batcher.on_timeout();
  EXPECT_EQ(posted, (std::vector<std::size_t>{49}));
  EXPECT_EQ(batcher.deadline(), clock.t + 1s);

  // The 50th event posts at once.
  clock.t += 100ms;
  for (int i = 0; i < 50; ++i) batcher.on_event(event(i));
  EXPECT_EQ(posted, (std::vector<std::size_t>{49, 50}));
  EXPECT_EQ(batcher.deadline(), clock.t + 1s);

  // An idle second sends nothing.
  clock.t = batcher.deadline();
  batcher.on_timeout();
  EXPECT_EQ(posted.size(), 2u);
}

TEST(Batcher, DeadlineIsReadAfterASlowPostAndFlushKeepsIt) {
  FakeClock clock;
  std::vector<std::size_t> posted;
  Batcher batcher(
      [&](Batch& b) {
        posted.push_back(b.size());
        clock.t += 2500ms;  // a slow request
      },
      clock.fn());
  for (int i = 0; i < 50; ++i) batcher.on_event(event(i));
  EXPECT_EQ(batcher.deadline(), SteadyTime{} + 3500ms);

  batcher.on_event(event(0));
  const SteadyTime before = batcher.deadline();
  batcher.on_flush();
  EXPECT_EQ(posted, (std::vector<std::size_t>{50, 1}));
  EXPECT_EQ(batcher.deadline(), before);
  batcher.on_flush();  // nothing batched: no request
  batcher.on_closed();
  EXPECT_EQ(posted.size(), 2u);
}

TEST(Queue, BoundedAndDrainedBeforeClosed) {
  Queue q(2);
  EXPECT_TRUE(q.try_push(event(1)));
  EXPECT_TRUE(q.try_push(event(2)));
  EXPECT_FALSE(q.try_push(event(3)));
  Msg m;
  // A waiting entry is taken even when the deadline has passed.
  EXPECT_EQ(q.pop_until(std::chrono::steady_clock::now() - 1s, m), Queue::Pop::Item);
  EXPECT_EQ(q.pop_until(std::chrono::steady_clock::now() + 10s, m), Queue::Pop::Item);
  EXPECT_EQ(q.pop_until(std::chrono::steady_clock::now() + 1ms, m), Queue::Pop::Timeout);
  EXPECT_TRUE(q.try_push(event(4)));
  q.close();
  EXPECT_FALSE(q.try_push(event(5)));
  EXPECT_EQ(q.pop_until(std::chrono::steady_clock::now() + 10s, m), Queue::Pop::Item);
  EXPECT_EQ(q.pop_until(std::chrono::steady_clock::now() + 10s, m), Queue::Pop::Closed);
}

// ---- The sender thread
// ----------------------------------------------------------------------------

struct Recorder {
  std::mutex mutex;
  std::vector<Batch> batches;
  PostFn fn() {
    return [this](Batch& b) {
      std::lock_guard lock(mutex);
      batches.push_back(b);
    };
  }
  std::vector<Batch> taken() {
    std::lock_guard lock(mutex);
    return batches;
  }
};

TEST(Pipeline, FlushPostsEverythingQueuedBeforeItInOrder) {
  Recorder rec;
  Pipeline pipeline(rec.fn());
  for (int i = 0; i < 120; ++i) pipeline.push(event(i));
  ASSERT_TRUE(pipeline.flush(10s));
  const auto batches = rec.taken();
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].size(), 50u);
  EXPECT_EQ(batches[1].size(), 50u);
  EXPECT_EQ(batches[2].size(), 20u);
  int n = 0;
  for (const auto& b : batches)
    for (const auto& e : b) EXPECT_EQ(e.find("n")->as_f64(), n++);
  EXPECT_EQ(pipeline.dropped(), 0u);
}

TEST(Pipeline, FullQueueDropsAndCountsAndFlushFailsAtOnce) {
  std::latch entered(1), release(1);
  std::atomic<std::size_t> posted{0};
  Pipeline pipeline([&](Batch& b) {
    if (posted.fetch_add(b.size()) == 0) {
      entered.count_down();
      release.wait();
    }
  });
  for (int i = 0; i < 50; ++i) pipeline.push(event(i));
  entered.wait();  // the sender is inside its first post and takes nothing more

  for (std::size_t i = 0; i < kQueueCapacity + 10; ++i) pipeline.push(event(1));
  EXPECT_EQ(pipeline.dropped(), 10u);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(pipeline.flush(10s));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  EXPECT_EQ(pipeline.dropped(), 10u);  // a refused flush is not an event

  release.count_down();
  // The queue is still full until the sender takes from it again.
  bool flushed = false;
  for (const auto end = std::chrono::steady_clock::now() + 10s;
       !flushed && std::chrono::steady_clock::now() < end;)
    flushed = pipeline.flush(10s);
  EXPECT_TRUE(flushed);
  EXPECT_EQ(posted.load(), 50u + kQueueCapacity);
}

TEST(Pipeline, StopJoinsDropsTheRestAndFailsWaitingFlushes) {
  std::latch entered(1), release(1);
  auto stopping = std::make_shared<std::atomic<bool>>(false);
  Pipeline pipeline(
      [&](Batch&) {
        entered.count_down();
        release.wait();
      },
      stopping);
  for (int i = 0; i < 50; ++i) pipeline.push(event(i));
  entered.wait();
  std::thread flusher([&] { EXPECT_FALSE(pipeline.flush(10s)); });
  std::thread stopper([&] { pipeline.stop(); });
  while (!stopping->load()) std::this_thread::yield();
  release.count_down();
  stopper.join();
  flusher.join();
  pipeline.push(event(0));
  EXPECT_EQ(pipeline.dropped(), 1u);
  EXPECT_FALSE(pipeline.flush(1s));
}

TEST(Pipeline, SenderThreadCarriesItsFullName) {
  std::string name;
  {
    Pipeline pipeline([&](Batch&) { name = current_thread_name(); });
    pipeline.push(event(0));
    ASSERT_TRUE(pipeline.flush(10s));
  }
  EXPECT_EQ(name, "brindlemar-telemetry");
}

// ---- Posting to a loopback service --------------------------------------------------------------

Config stub_config(const std::string& url) {
  return Config{url, "ann", "s3cret:x", "qa-stream", ""};
}

TEST(Post, BatchArrivesWithItsHeadersAndBody) {
  testing::HttpStub stub(200);
  auto pipeline = Pipeline::spawn(stub_config(stub.url() + "/base"));
  pipeline->push(json::Object{{"kind", "a"}, {"n", 1.0}});
  pipeline->push(json::Object{{"kind", "b"}, {"z", json::Array{2.0}}});
  ASSERT_TRUE(pipeline->flush(10s));
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/base/api/v1/ingest");
  EXPECT_EQ(r.headers.at("x-p-stream"), "qa-stream");
  EXPECT_EQ(r.headers.at("authorization"), "Basic " + base64("ann:s3cret:x"));
  EXPECT_EQ(r.headers.at("content-type"), "application/json");
  EXPECT_EQ(r.body, R"([{"kind":"a","n":1.0},{"kind":"b","z":[2.0]}])");
}

TEST(Post, FailuresBecomeOneWarningEachAndAreNeverForwarded) {
  struct Case {
    int status;  // 0: nothing listens
    std::string expected_prefix;
  };
  const Case cases[] = {
      {500,
       "brindlemar_telemetry|warning|parseable rejected 2 events: 500 Internal Server Error disk "
       "full"},
      {302, "brindlemar_telemetry|warning|parseable rejected 2 events: 302 Found disk full"},
      {0, "brindlemar_telemetry|warning|parseable send of 2 events failed: "},
  };
  for (const auto& c : cases) {
    std::optional<testing::HttpStub> stub;
    std::string url = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    if (c.status != 0) {
      stub.emplace(c.status, "disk full", "Oops");
      url = stub->url();
    }
    Telemetry::Options options;
    options.session_id = "s";
    Telemetry telemetry(Pipeline::spawn(stub_config(url)), std::move(options));
    test_support::LogCapture capture(std::make_shared<WarnLayer>(telemetry));
    telemetry.send("kill", json::Object{});
    telemetry.send("kill", json::Object{});
    ASSERT_TRUE(telemetry.flush(10s));
    // A forwarded warning would be queued now and fail again with a second warning.
    ASSERT_TRUE(telemetry.flush(10s));
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1u) << c.status;
    EXPECT_TRUE(lines[0].starts_with(c.expected_prefix)) << lines[0];
    if (c.status == 0) {
      EXPECT_GT(lines[0].size(), c.expected_prefix.size());
    } else {
      EXPECT_EQ(stub->requests().size(), 1u);
    }
  }
}

}  // namespace
}  // namespace brindlemar::telemetry
