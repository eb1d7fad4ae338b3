#include "engine/audio/output.hpp"

#include <SDL2/SDL.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <vector>

#include "engine/base/log.hpp"

namespace engine::audio {
namespace {

constexpr std::uint16_t kDeviceBufferFrames = 1024;
constexpr std::size_t kNullChunkFrames = 1024;

}  // namespace

struct AudioOutput::Impl {
  std::unique_ptr<Mixer> mixer;
  SDL_AudioDeviceID device = 0;
  bool sdl_audio = false;  // this output holds an SDL audio initialisation
  std::vector<float> scratch;
  std::uint64_t carry = 0;  // rate * ns not yet rendered as a whole frame

  ~Impl() { close(); }

  void close() {
    if (device != 0) {
      SDL_CloseAudioDevice(device);  // joins the callback thread
      device = 0;
    }
    if (sdl_audio) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      sdl_audio = false;
    }
  }

  static void callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<Impl*>(user);
    self->mixer->render(std::span<float>(reinterpret_cast<float*>(stream), static_cast<std::size_t>(len) / sizeof(float)));
  }

  void render_null(std::uint64_t elapsed_ns) {
    const std::uint64_t scaled = elapsed_ns * mixer->sample_rate() + carry;
    std::uint64_t frames = scaled / 1'000'000'000ull;
    carry = scaled % 1'000'000'000ull;
    scratch.resize(kNullChunkFrames * mixer->channels());
    while (frames > 0) {
      const std::size_t n = std::min<std::uint64_t>(frames, kNullChunkFrames);
      mixer->render(std::span<float>(scratch.data(), n * mixer->channels()));
      mixer->update();
      frames -= n;
    }
  }
};

AudioOutput::AudioOutput(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AudioOutput::AudioOutput(AudioOutput&&) noexcept = default;
AudioOutput& AudioOutput::operator=(AudioOutput&&) noexcept = default;
AudioOutput::~AudioOutput() = default;

AudioOutput AudioOutput::null(MixerConfig config) {
  auto impl = std::make_unique<Impl>();
  impl->mixer = std::make_unique<Mixer>(config);
  return AudioOutput(std::move(impl));
}

AudioOutput AudioOutput::open_default() {
  auto impl = std::make_unique<Impl>();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    ENGINE_WARN("audio: no output device ({}); sounds play silently", SDL_GetError());
    return null();
  }
  impl->sdl_audio = true;
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = kDeviceBufferFrames;
  want.callback = &Impl::callback;
  want.userdata = impl.get();
  SDL_AudioSpec have{};
  impl->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (impl->device == 0) {
    ENGINE_WARN("audio: no output device ({}); sounds play silently", SDL_GetError());
    impl->close();
    return null();
  }
  MixerConfig config;
  config.sample_rate = static_cast<std::uint32_t>(have.freq);
  config.channels = have.channels;
  // The device starts paused, so the callback cannot see the mixer before it exists.
  impl->mixer = std::make_unique<Mixer>(config);
  SDL_PauseAudioDevice(impl->device, 0);
  spdlog::info("audio: output on {} at {} Hz, {} channels", SDL_GetCurrentAudioDriver(), have.freq, have.channels);
  return AudioOutput(std::move(impl));
}

bool AudioOutput::is_null() const { return impl_->device == 0; }
Mixer& AudioOutput::mixer() { return *impl_->mixer; }
const Mixer& AudioOutput::mixer() const { return *impl_->mixer; }

void AudioOutput::advance(std::uint64_t elapsed_ns) {
  Impl& d = *impl_;
  if (d.device != 0 && SDL_GetAudioDeviceStatus(d.device) == SDL_AUDIO_STOPPED) {
    ENGINE_WARN("audio: the output device went away; sounds play silently");
    d.close();
  }
  d.mixer->update();
  if (d.device == 0) d.render_null(elapsed_ns);
}

}  // namespace engine::audio
