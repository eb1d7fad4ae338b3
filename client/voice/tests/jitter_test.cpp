// Receiving and playout: the jitter buffer's rules, the talker cap, mixing and the output queue.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "client/voice/state.hpp"
#include "client/voice/tests/talker.hpp"
#include "cmake/test_support/log_capture.hpp"

namespace brindlemar::client::voice {
namespace {

namespace dev = engine::audio::device;
using Step = JitterBuffer::Step;

// Checks the receiving side of voice chat layer by layer. JitterBuffer is driven alone with
// sequence numbers and dummy bytes; Mixer keeps one such buffer per talker and sums their decoded
// blocks; play_step, called through Listener, hands received frames to the mixer and fills the
// queue from which the output stream renders. Time is passed in as seconds, so waits and expiry
// are tested without sleeping. Real Opus packets come from tone_packets where the sound or a
// steady playout matters.
const std::vector<std::uint8_t> kPacket{1, 2, 3};

// Pushes the frames, then runs `blocks` playout steps at `now`, naming each (P play, C conceal,
// . idle) with the sequence number played.
std::string run(JitterBuffer& j, std::vector<std::uint16_t> frames, int blocks, double now = 0.0) {
  for (const auto seq : frames) j.push(seq, kPacket, now);
  std::string out;
  std::vector<std::uint8_t> packet;
  for (int i = 0; i < blocks; ++i) {
    const auto before = j.next_seq;
    const auto step = j.next_block(now, packet);
    if (step == Step::Idle) out += '.';
    if (step == Step::Conceal) out += 'C';
    // After a play, next_seq already points past the frame, so one less names it. The cast keeps
    // the wrap right: after 65535 next_seq is 0, and 0 - 1 becomes 65535 again.
    if (step == Step::Play) out += "P" + std::to_string(static_cast<std::uint16_t>(*j.next_seq - 1));
    (void)before;
  }
  return out;
}

TEST(JitterBuffer, Rules) {
  struct Case {
    const char* name;
    std::function<std::string()> steps;
    const char* want;
  };
  // Playout starts once three frames wait or the oldest has waited 60 ms. A gap costs one
  // concealed block per missing number, so 1, 2, 4, 5 gives P1 P2 C P4. Three misses in a row are
  // concealed and the fourth turns idle. Order follows wrapping distance, which puts 65534 and
  // 65535 before 0.
  const Case cases[] = {
      {"three frames start at once", [] { JitterBuffer j; return run(j, {7, 8, 9}, 3); }, "P7P8P9"},
      {"one frame waits 60 ms",
       [] {
         JitterBuffer j;
         j.push(3, kPacket, 1.0);
         // 50 ms after the push the lone frame still waits; at 60 ms it plays.
         std::string s = run(j, {}, 1, 1.05);
         s += run(j, {}, 1, 1.06);
         return s;
       },
       ".P3"},
      {"late frame after it was played",
       [] {
         // One step plays 5 and leaves 6 as the next number, so 4 lies behind playout and is
         // refused.
         JitterBuffer j;
         std::string s = run(j, {5, 6, 7}, 1);
         EXPECT_FALSE(j.push(4, kPacket, 0.0));
         return s;
       },
       "P5"},
      {"duplicate",
       [] {
         JitterBuffer j;
         j.push(5, kPacket, 0.0);
         EXPECT_FALSE(j.push(5, kPacket, 0.0));
         return std::to_string(j.frames.size());
       },
       "1"},
      {"a lost frame is concealed once", [] { JitterBuffer j; return run(j, {1, 2, 4, 5}, 4); }, "P1P2CP4"},
      {"end of a burst: three concealed, the fourth miss stops",
       [] { JitterBuffer j; return run(j, {1, 2, 3}, 8); }, "P1P2P3CCC.."},
      {"wrapping order", [] { JitterBuffer j; return run(j, {0, 65535, 65534}, 3); }, "P65534P65535P0"},
      {"out of order within the buffer", [] { JitterBuffer j; return run(j, {12, 10, 11}, 3); }, "P10P11P12"},
      {"an eleventh frame drops the oldest",
       [] {
         JitterBuffer j;
         // Eleven frames, 0 to 10, against a limit of ten: 0 is dropped and playout starts at 1.
         for (std::uint16_t s = 0; s < 11; ++s) j.push(s, kPacket, 0.0);
         const std::string kept = std::to_string(j.frames.size());
         return kept + run(j, {}, 1);
       },
       "10P1"},
      {"while playing, playout jumps to the oldest remaining",
       [] {
         JitterBuffer j;
         std::string s = run(j, {0, 1, 2}, 1);
         // After P0, frames 1 and 2 wait. Ten more make twelve, so 1 and 2 are dropped. Playout
         // expected 1 but goes straight to 3, without concealing the two it skipped.
         for (std::uint16_t q = 3; q < 13; ++q) j.push(q, kPacket, 0.0);
         s += run(j, {}, 2);
         return s;
       },
       "P0P3P4"},
      {"a stopped talker still refuses the old burst, takes the next",
       [] {
         JitterBuffer j;
         // Seven steps play three frames, conceal three and then stop. The position outlives the
         // stop: that is why 2 is still refused, while 20 starts a new burst with no concealment
         // for the gap.
         std::string s = run(j, {1, 2, 3}, 7);
         EXPECT_FALSE(j.push(2, kPacket, 0.0));
         s += "|";
         s += run(j, {20, 21, 22}, 1);
         return s;
       },
       "P1P2P3CCC.|P20"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.steps(), c.want) << c.name;
}

std::vector<std::vector<std::uint8_t>> tone_packets(int count, float level, bool square = false) {
  // One encoder for the whole run, because Opus carries state from one packet to the next.
  OpusVoiceEncoder enc;
  std::vector<std::vector<std::uint8_t>> out;
  std::vector<float> block(kBlockSamples);
  std::vector<std::uint8_t> bytes;
  for (int b = 0; b < count; ++b) {
    for (std::size_t i = 0; i < kBlockSamples; ++i) {
      // The sample index runs on across blocks (block 1 starts at sample 960), so the tone has no
      // phase jump at packet borders.
      const double s = std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(b * 960 + i) / 48000.0);
      block[i] = level * static_cast<float>(square ? (s >= 0 ? 1.0 : -1.0) : s);
    }
    EXPECT_TRUE(enc.encode(block, bytes));
    out.push_back(bytes);
  }
  return out;
}

TEST(Mixer, PacketSizesAndTheIdleRule) {
  Mixer m;
  // 400 bytes is the largest packet accepted. One byte more, or an empty packet, doesn't even
  // create a talker.
  std::vector<std::uint8_t> big(400, 0x55);
  m.receive(1, 0, big, 0.0);
  m.receive(2, 0, std::vector<std::uint8_t>(401, 0x55), 0.0);
  m.receive(3, 0, {}, 0.0);
  EXPECT_EQ(m.speakers.size(), 1u);
  EXPECT_TRUE(m.speakers.contains(1));

  // Its one frame plays after 60 ms, three blocks are concealed, then playout ends. Not playing and
  // unheard for 10 s: forgotten; the next frame makes a fresh talker.
  std::vector<float> mix(kBlockSamples);
  // Five calls: one played, three concealed, and the fifth finds nothing and ends playout. At 0.1
  // s the frame has waited past the 60 ms.
  for (int i = 0; i < 5; ++i) (void)m.mix_block(0.1, mix);
  EXPECT_FALSE(m.speakers.at(1).jitter.playing);
  (void)m.mix_block(9.99, mix);
  EXPECT_TRUE(m.speakers.contains(1));
  (void)m.mix_block(10.0, mix);
  EXPECT_TRUE(m.speakers.empty());
  m.receive(1, 0, big, 11.0);
  // Sequence 0 was already played by the old talker and would be refused by its buffer, so one
  // waiting frame and no position show that the state is new.
  EXPECT_TRUE(m.speakers.at(1).jitter.frames.size() == 1 && !m.speakers.at(1).jitter.next_seq);
}

TEST(Mixer, TalkerCapEvictsTheOldestIdleOrRefusesOnce) {
  const auto packets = tone_packets(3, 0.3f);
  Mixer m;
  // Talker 100 + t is last heard at second t, which makes 100 the one silent for longest. None is
  // playing yet, since no block has been mixed.
  for (std::uint64_t t = 0; t < kMaxSpeakers; ++t) m.receive(100 + t, 0, packets[0], static_cast<double>(t));
  m.receive(999, 0, packets[0], 50.0);
  EXPECT_EQ(m.speakers.size(), kMaxSpeakers);
  EXPECT_FALSE(m.speakers.contains(100));  // the oldest idle talker made room
  EXPECT_TRUE(m.speakers.contains(999));

  // Every talker playing: newcomers are refused with a single warning.
  for (auto& [id, s] : m.speakers) {
    // With packet 0 already waiting, these two bring each talker to three frames, so the single
    // mix below starts them all and leaves no idle one to evict.
    s.jitter.push(1, packets[1], 50.0);
    s.jitter.push(2, packets[2], 50.0);
  }
  std::vector<float> mix(kBlockSamples);
  EXPECT_TRUE(m.mix_block(50.0, mix));
  ::test_support::LogCapture log;
  m.receive(5000, 0, packets[0], 51.0);
  m.receive(5001, 0, packets[0], 51.0);
  EXPECT_EQ(m.speakers.size(), kMaxSpeakers);
  EXPECT_FALSE(m.speakers.contains(5000));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("warning|voice: "), std::string::npos);
}

TEST(Mixer, TwoFullScaleTalkersClip) {
  // Square waves hold full level on nearly every sample, so two in step add up to about 2.0 and
  // must be cut to exactly 1.0. Six frames per talker stay below the buffer limit and cover the
  // six mixed blocks.
  const auto packets = tone_packets(6, 1.0f, true);
  Mixer m;
  for (std::uint64_t t : {1u, 2u})
    for (std::uint16_t s = 0; s < 6; ++s) m.receive(t, s, packets[s], 0.0);
  std::vector<float> mix(kBlockSamples);
  float peak = 0.0f;
  for (int b = 0; b < 6; ++b) {
    ASSERT_TRUE(m.mix_block(0.0, mix));
    for (float x : mix) peak = std::max(peak, std::abs(x));
  }
  EXPECT_EQ(peak, 1.0f);
}

TEST(VoiceGain, FromTheGlobalVolume) {
  using engine::audio::GlobalVolume;
  using engine::audio::Volume;
  EXPECT_EQ(voice_gain(nullptr), 1.0f);
  // A negative linear volume counts by its size, and -6 dB is 10^(-6/20), about 0.501.
  const GlobalVolume half{Volume::linear(0.5f)}, neg{Volume::linear(-0.5f)}, db{Volume::decibels(-6.0f)};
  EXPECT_EQ(voice_gain(&half), 0.5f);
  EXPECT_EQ(voice_gain(&neg), 0.5f);
  EXPECT_NEAR(voice_gain(&db), 0.501f, 0.001f);
}

struct Listener {
  std::shared_ptr<dev::FakeHost> host = std::make_shared<dev::FakeHost>();
  VoiceState state;
  VoiceDevices devices{.host = host};

  explicit Listener(std::optional<dev::StreamConfig> out) {
    // Without a config the host has no device at all, which is the "no output device" case.
    if (!out) return;
    host->add_device({.name = "speakers", .output_configs = {*out}, .default_output = out});
    host->set_default_output(0);
  }
  void frame(std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> frames, double now, bool enabled = true,
             float gain = 1.0f) {
    // Every frame comes from the same talker, 7.
    std::vector<ReceivedFrame> in;
    for (auto& [seq, bytes] : frames) in.push_back({7, seq, bytes});
    play_step(devices, state, enabled, in, now, gain);
  }
  std::size_t queued() {
    // The output stream takes samples from this same queue, so even reading its size needs the
    // lock.
    std::lock_guard lock(devices.playback->queue->mutex);
    return devices.playback->queue->samples.size();
  }
};

TEST(Playout, OutputRatesBlocksAndTarget) {
  struct Case {
    std::uint32_t rate;
    std::size_t target, low, high;
  };
  const auto packets = tone_packets(8, 0.5f);
  // The target is 40 ms of mono samples: 44100 * 0.04 = 1764 and 48000 * 0.04 = 1920. A 20 ms
  // block of 960 samples stays 960 at 48 kHz and becomes about 882 at 44.1 kHz.
  for (const Case c : {Case{44100, 1764, 881, 882}, Case{48000, 1920, 960, 960}}) {
    Listener l(test_support::config(c.rate, 2, dev::SampleFormat::F32));
    l.frame({{0, packets[0]}, {1, packets[1]}, {2, packets[2]}}, 0.0);
    ASSERT_TRUE(l.devices.playback);
    EXPECT_EQ(l.devices.playback->target(), c.target);
    // Three packets: the pass tops up with two blocks, reaching the target.
    EXPECT_GE(l.queued(), c.target);
    EXPECT_GE(l.queued(), 2 * c.low);
    EXPECT_LE(l.queued(), 2 * c.high);
  }
}

TEST(Playout, RenderScalesConvertsAndPlaysSilenceWhenDry) {
  struct Case {
    dev::SampleFormat format;
  };
  for (const auto format : {dev::SampleFormat::F32, dev::SampleFormat::I16, dev::SampleFormat::I32, dev::SampleFormat::U16}) {
    Listener l(test_support::config(48000, 2, format));
    l.frame({{0, {1}}}, 0.0);  // opens the output
    {
      std::lock_guard lock(l.devices.playback->queue->mutex);
      // Replaces whatever the pass queued, so the rendered values depend on these three samples
      // alone.
      l.devices.playback->queue->samples = {1.0f, -1.0f, 0.5f};
    }
    l.devices.playback->gain->store(0.5f);
    const auto stream = l.host->streams().back();
    std::vector<double> got;
    switch (format) {
      case dev::SampleFormat::F32: for (float x : stream->render<float>(4)) got.push_back(x); break;
      case dev::SampleFormat::I16: for (auto x : stream->render<std::int16_t>(4)) got.push_back(x / 32768.0); break;
      case dev::SampleFormat::I32: for (auto x : stream->render<std::int32_t>(4)) got.push_back(x / 2147483648.0); break;
      // Unsigned samples are centred on 32768, so silence is 32768 and not 0.
      default: for (auto x : stream->render<std::uint16_t>(4)) got.push_back((x - 32768) / 32768.0); break;
    }
    // Four stereo frames from three mono samples: each is halved by the gain and copied to both
    // channels, and the fourth frame is silence. The values are binary fractions, so exact
    // comparison holds in all the formats.
    EXPECT_EQ(got, (std::vector<double>{0.5, 0.5, -0.5, -0.5, 0.25, 0.25, 0.0, 0.0})) << dev::short_name(format);
  }
  // Saturation rather than wrapping.
  Listener l(test_support::config(48000, 1, dev::SampleFormat::I16));
  l.frame({{0, {1}}}, 0.0);
  {
    std::lock_guard lock(l.devices.playback->queue->mutex);
    l.devices.playback->queue->samples = {1.0f, -1.0f};
  }
  l.devices.playback->gain->store(2.0f);
  // Gain 2 asks for 2.0 and -2.0, which must stop at the ends of the 16-bit range, 32767 and
  // -32768.
  EXPECT_EQ(l.host->streams().back()->render<std::int16_t>(2), (std::vector<std::int16_t>{32767, -32768}));
}

TEST(Playout, DisabledVoiceDropsFramesAndOpensNothing) {
  Listener l(test_support::config(48000, 1, dev::SampleFormat::F32));
  // Three frames would be enough to start playout if voice were on.
  l.frame({{0, {1, 2}}, {1, {1, 2}}, {2, {1, 2}}}, 0.0, false);
  EXPECT_FALSE(l.devices.playback);
  EXPECT_TRUE(l.state.mixer.speakers.empty());
  EXPECT_TRUE(l.host->streams().empty());
}

TEST(Playout, AFailedOutputIsWarnedOnceAndNeverRetried) {
  struct Case {
    std::optional<dev::StreamConfig> out;
    std::string warning;
  };
  const Case cases[] = {
      {std::nullopt, "warning|voice: no audio output: no output device"},
      {test_support::config(48000, 2, dev::SampleFormat::F64), "warning|voice: no audio output: unsupported output format f64"},
  };
  for (const auto& c : cases) {
    Listener l(c.out);
    ::test_support::LogCapture log;
    l.frame({{0, {1}}}, 0.0);
    // A second pass with a new frame: output_failed is still set, so there is no second attempt
    // and no second warning.
    l.frame({{1, {1}}}, 0.1);
    EXPECT_TRUE(l.devices.output_failed);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The captured line has a leading field before the first '|', which is cut off before
    // comparing.
    EXPECT_EQ(lines[0].substr(lines[0].find('|') + 1), c.warning);
  }
}

}  // namespace
}  // namespace brindlemar::client::voice
