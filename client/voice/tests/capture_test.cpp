// Push-to-talk, the microphone callback and the microphone driver, on fake devices.
#include <gtest/gtest.h>

#include "client/voice/tests/talker.hpp"
#include "cmake/test_support/log_capture.hpp"

namespace brindlemar::client::voice {
namespace {

namespace dev = engine::audio::device;
using dev::SampleFormat;
using test_support::config;
using test_support::Talker;

// Adds a fake device whose single input config is also its default. The system default is set by
// index, and the device just added is the last one.
void add_mic(Talker& t, const char* name, dev::StreamConfig c, bool is_default = true) {
  t.host->add_device({.name = name, .input_configs = {c}, .default_input = c});
  if (is_default) t.host->set_default_input(t.host->devices().size() - 1);
}

// Follows one stream through press, hold, release and a second press.
TEST(PushToTalk, APressSpeaksThenSendsPacketsThenStops) {
  Talker t;
  add_mic(t, "desk", config(44100, 2, SampleFormat::I16));
  // The press frame is an edge, so it reports speaking and encodes nothing; the microphone is
  // opened in response to it.
  const auto first = t.frame(true);
  ASSERT_EQ(first.speaking, true);
  EXPECT_TRUE(first.packets.empty());
  ASSERT_NE(t.mic(), nullptr);
  EXPECT_EQ(t.mic()->config().channels, 2);

  std::vector<VoicePacket> sent;
  // Starts at 1 because the press above was frame 0.
  for (int i = 1; i < 150; ++i) {  // 1.5 s held
    auto out = t.frame(true);
    EXPECT_FALSE(out.speaking);
    for (auto& p : out.packets) sent.push_back(std::move(p));
  }
  // 149 frames of 10 ms arrive after the press: about 71520 samples, 74 whole packets.
  EXPECT_EQ(sent.size(), 74u);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].seq, i);
    EXPECT_EQ(sent[i].bytes.size(), 60u);
  }
  // 74 packets of 960 samples use 71040 of the 71520, so about 480 are left waiting. The release
  // below must drop them without sending a short packet.
  EXPECT_FALSE(t.state.encoder.pending.empty());
  const auto stop = t.frame(false);
  EXPECT_EQ(stop.speaking, false);
  EXPECT_TRUE(stop.packets.empty());
  EXPECT_TRUE(t.state.encoder.pending.empty());
  // The press was longer than the one second of the silence rule, so only its non-zero peak keeps
  // the microphone from failing.
  EXPECT_FALSE(t.state.mic_failed);
  EXPECT_EQ(t.mic()->state(), dev::FakeStream::State::Paused);

  // The next press resumes the same stream and the numbering goes on.
  EXPECT_EQ(t.frame(true).speaking, true);
  std::vector<VoicePacket> more;
  for (int i = 0; i < 5; ++i)
    for (auto& p : t.frame(true).packets) more.push_back(std::move(p));
  ASSERT_FALSE(more.empty());
  // A release clears the waiting samples but not the sequence number, so receivers see 73 followed
  // by 74.
  EXPECT_EQ(more.front().seq, 74);
  // The release paused the stream and did not drop it, so the second press opens no other.
  EXPECT_EQ(t.host->streams().size(), 1u);
}

// Checks both sides of the silence rule, the single report and the way back through a settings
// change.
TEST(PushToTalk, DigitalSilenceFailsTheMicrophoneOnce) {
  Talker t;
  add_mic(t, "muted", config(48000, 1, SampleFormat::F32));
  t.level = 0.0f;
  for (int i = 0; i < 60; ++i) t.frame(true);  // 0.6 s: too short for the rule
  t.frame(false);
  EXPECT_FALSE(t.state.mic_failed);
  // The count began again at the last release, so this press must pass 48000 by itself: 149 frames
  // of 480 samples give about 71520.
  for (int i = 0; i < 150; ++i) t.frame(true);
  t.frame(false);
  EXPECT_TRUE(t.state.mic_failed);
  EXPECT_TRUE(take_mic_failure(t.state));
  EXPECT_FALSE(take_mic_failure(t.state));
  // Failed: a press sends nothing until the settings change.
  EXPECT_FALSE(t.frame(true).speaking);
  // Clearing the failure takes a frame with the key up; the press after it is then a fresh edge.
  t.settings_changed = true;
  t.frame(false);
  EXPECT_FALSE(t.state.mic_failed);
  EXPECT_FALSE(t.state.failure_reported);
  EXPECT_EQ(t.frame(true).speaking, true);
}

TEST(PushToTalk, NoTransmitOutsideALobbyWhileRebindingOrDisabled) {
  struct Case {
    bool in_lobby, rebinding, enabled;
  };
  // Each case breaks a single condition and leaves the other two as a press needs them.
  for (const Case c : {Case{false, false, true}, Case{true, true, true}, Case{true, false, false}}) {
    Talker t;
    add_mic(t, "desk", config(48000, 1, SampleFormat::F32));
    t.in_lobby = c.in_lobby;
    t.state.rebinding = c.rebinding;
    t.enabled = c.enabled;
    for (int i = 0; i < 10; ++i) {
      const auto out = t.frame(true);
      EXPECT_FALSE(out.speaking);
      EXPECT_TRUE(out.packets.empty());
    }
    // The microphone is opened only while transmitting, so a refused press must not touch the
    // device.
    EXPECT_TRUE(t.host->streams().empty());
  }
  Talker blocked;
  add_mic(blocked, "desk", config(48000, 1, SampleFormat::F32));
  // Enabled, in a lobby and with the key held: the text field's focus alone refuses it.
  EXPECT_FALSE(wants_to_transmit(blocked.state, true, true, true, true));
}

TEST(PushToTalk, SequenceNumbersWrap) {
  Talker t;
  add_mic(t, "desk", config(48000, 1, SampleFormat::F32));
  // Two numbers before the 16-bit counter wraps, so the third packet is the one numbered 0.
  t.state.encoder.seq = 65534;
  std::vector<std::uint16_t> seqs;
  t.frame(true);
  // Ten frames of 10 ms fill about five packets, enough for the four checked below.
  for (int i = 0; i < 10; ++i)
    for (const auto& p : t.frame(true).packets) seqs.push_back(p.seq);
  ASSERT_GE(seqs.size(), 4u);
  EXPECT_EQ(seqs[0], 65534);
  EXPECT_EQ(seqs[1], 65535);
  EXPECT_EQ(seqs[2], 0);
  EXPECT_EQ(seqs[3], 1);
}

// Covers a saved name that exists, one that is no longer present, and none at all.
TEST(Microphone, ChoosesTheSavedDeviceOrTheDefault) {
  const auto c = config(48000, 1, SampleFormat::F32);
  struct Case {
    std::optional<std::string> saved;
    const char* opened;
  };
  const Case cases[] = {{"USB", "USB"}, {"gone", "built-in"}, {std::nullopt, "built-in"}};
  for (const auto& k : cases) {
    Talker t;
    t.host->add_device({.name = "speakers", .output_configs = {c}});
    // A device whose name cannot be read stands before the others, so the search by name has to
    // get past it.
    t.host->add_device({.name = std::nullopt, .input_configs = {c}, .default_input = c});
    t.host->add_device({.name = "built-in", .input_configs = {c}, .default_input = c});
    t.host->add_device({.name = "USB", .input_configs = {c}, .default_input = c});
    // Index 2 is the built-in microphone, the fallback for a missing or absent name.
    t.host->set_default_input(2);
    t.device_name = k.saved;
    t.frame(true);
    ASSERT_NE(t.mic(), nullptr);
    EXPECT_EQ(t.mic()->device(), k.opened);
    // Falling back must not overwrite the saved choice, so the device is used again once it
    // returns.
    EXPECT_EQ(t.device_name, k.saved);
  }
}

// Each case fails at a later stage than the one before: no device, an unsupported format, building
// the stream, starting it.
TEST(Microphone, FailuresAreWarnedAndFailTheMicrophone) {
  struct Case {
    dev::FakeDeviceSpec spec;
    bool has_default;
    std::string warning;
  };
  const auto i24 = config(48000, 1, SampleFormat::I24);
  const auto f32 = config(48000, 1, SampleFormat::F32);
  const Case cases[] = {
      {{.name = "mic"}, false, "voice: microphone unavailable: no input device"},
      {{.name = "mic", .input_configs = {i24}, .default_input = i24}, true,
       "voice: microphone unavailable: unsupported microphone format i24"},
      {{.name = "mic", .input_configs = {f32}, .default_input = f32, .fail_build = true}, true,
       "voice: microphone unavailable: "},
      {{.name = "mic", .input_configs = {f32}, .default_input = f32, .fail_start = true}, true,
       "voice: microphone stream: "},
  };
  for (const auto& c : cases) {
    Talker t;
    t.host->add_device(c.spec);
    if (c.has_default) t.host->set_default_input(0);
    ::test_support::LogCapture log;
    t.frame(true);
    EXPECT_TRUE(t.state.mic_failed) << c.warning;
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.warning;
    // The last two cases give only the prefix, as the rest is the backend's own text.
    EXPECT_NE(lines[0].find("warning|" + c.warning), std::string::npos) << lines[0];
    // The next frame handles the failure as a stop.
    EXPECT_EQ(t.frame(true).speaking, false);
  }
}

// Runs different rates, channel counts and formats, expecting the same amount and level of mono
// audio from each. A channel count of 0 has to work as mono.
TEST(MicrophoneCallback, ConvertsDownmixesAndResamples) {
  struct Case {
    dev::StreamConfig config;
    std::size_t frames;  // per 10 ms block
  };
  const Case cases[] = {
      {config(44100, 2, SampleFormat::I16), 441}, {config(48000, 0, SampleFormat::F32), 480},
      {config(16000, 1, SampleFormat::I32), 160}, {config(48000, 6, SampleFormat::U16), 480},
  };
  for (const auto& c : cases) {
    Talker t;
    add_mic(t, "mic", c.config);
    for (int i = 0; i < 100; ++i) t.frame(true);
    // 99 blocks of 10 ms taken after the press: about 480 mono samples each, the tone's peak at
    // about half scale.
    EXPECT_NEAR(static_cast<double>(t.state.sent_samples), 99 * 480.0, 4.0) << c.config.sample_rate;
    EXPECT_NEAR(t.state.peak, 0.5f, 0.02f) << dev::short_name(c.config.format);
  }
}

TEST(MicrophoneCallback, SampleConversionsAndTheOneSecondCap) {
  // Copies of the buffer share one list, so the three callbacks below append to it in turn and a
  // single take returns all their samples.
  MicBuffer buffer;
  MicCallback u16(buffer, 1, 48000);
  const std::uint16_t u[] = {0, 32768, 65535};
  u16(dev::InputData(SampleFormat::U16, u, 3));
  MicCallback i32(buffer, 1, 48000);
  // The minimum maps to -1.0, and 2^30 divided by 2^31 gives 0.5.
  const std::int32_t w[] = {std::numeric_limits<std::int32_t>::min(), 1 << 30};
  i32(dev::InputData(SampleFormat::I32, w, 2));
  MicCallback stereo(buffer, 2, 48000);
  // The pairs average to 0.0 and 0.25. The lone last sample is divided by its own count of 1, not
  // by 2, and gives 0.5.
  const std::int16_t s[] = {16384, -16384, 8192, 8192, 16384};  // a short final group
  stereo(dev::InputData(SampleFormat::I16, s, 5));
  std::vector<float> taken;
  buffer.take(taken);
  EXPECT_EQ(taken, (std::vector<float>{-1.0f, 0.0f, 32767.0f / 32768.0f, -1.0f, 0.5f, 0.0f, 0.25f, 0.5f}));

  // One sample short of the cap. The cap is tested against what is already held, so the next 100
  // fit whole and make 48099, and the block after them is dropped.
  std::vector<float> second(47999, 0.1f);
  MicCallback f32(buffer, 1, 48000);
  f32(dev::InputData(SampleFormat::F32, second.data(), second.size()));
  f32(dev::InputData(SampleFormat::F32, second.data(), 100));  // under the cap: taken whole
  f32(dev::InputData(SampleFormat::F32, second.data(), 100));  // over it: dropped
  buffer.take(taken);
  EXPECT_EQ(taken.size(), 48099u);
}

}  // namespace
}  // namespace brindlemar::client::voice
