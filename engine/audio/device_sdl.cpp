// The device layer on SDL2 audio. SDL converts between the stream's format and the hardware's, so
// a stream opens with exactly the configuration asked for.
#include <SDL2/SDL.h>
#include <spdlog/spdlog.h>

#include <atomic>

#include "engine/audio/device.hpp"
#include "engine/base/log.hpp"

namespace engine::audio::device {
namespace {

// Used when SDL cannot tell what a device prefers (many drivers never do).
constexpr std::uint32_t kFallbackRate = 48000;
constexpr std::uint16_t kFallbackInputChannels = 1;
constexpr std::uint16_t kFallbackOutputChannels = 2;

SDL_AudioFormat to_sdl(SampleFormat f) {
  switch (f) {
    case SampleFormat::I16: return AUDIO_S16SYS;
    case SampleFormat::I32: return AUDIO_S32SYS;
    case SampleFormat::U16: return AUDIO_U16SYS;
    default: return AUDIO_F32SYS;
  }
}

std::optional<SampleFormat> from_sdl(SDL_AudioFormat f) {
  switch (f) {
    case AUDIO_S8: return SampleFormat::I8;
    case AUDIO_U8: return SampleFormat::U8;
    case AUDIO_S16LSB:
    case AUDIO_S16MSB: return SampleFormat::I16;
    case AUDIO_U16LSB:
    case AUDIO_U16MSB: return SampleFormat::U16;
    case AUDIO_S32LSB:
    case AUDIO_S32MSB: return SampleFormat::I32;
    case AUDIO_F32LSB:
    case AUDIO_F32MSB: return SampleFormat::F32;
    default: return std::nullopt;
  }
}

class SdlHost;

class SdlStream final : public StreamImpl {
 public:
  SdlStream(std::shared_ptr<SdlHost> host, bool capture, SampleFormat format, InputCallback data,
            OutputCallback render, ErrorCallback error)
      : host_(std::move(host)),
        capture_(capture),
        format_(format),
        data_(std::move(data)),
        render_(std::move(render)),
        error_(std::move(error)) {}
  ~SdlStream() override { stop(); }

  Result<void, DeviceError> open(const char* name, const StreamConfig& config) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(config.sample_rate);
    want.format = to_sdl(config.format);
    want.channels = static_cast<Uint8>(std::min<std::uint16_t>(config.channels, 255));
    want.samples = static_cast<Uint16>(std::min<std::uint32_t>(config.buffer_frames, 32768));
    want.callback = capture_ ? &SdlStream::on_input : &SdlStream::on_output;
    want.userdata = this;
    SDL_AudioSpec have{};
    id_ = SDL_OpenAudioDevice(name, capture_ ? 1 : 0, &want, &have, 0);
    if (id_ == 0) return fail(DeviceError{SDL_GetError()});
    return {};
  }

  Result<void, DeviceError> start() override { return set_paused(false); }
  Result<void, DeviceError> pause() override { return set_paused(true); }
  void stop() override {
    if (id_ != 0) SDL_CloseAudioDevice(id_);
    id_ = 0;
  }

 private:
  Result<void, DeviceError> set_paused(bool paused) {
    if (SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED) {
      DeviceError e{"the audio device was disconnected"};
      if (!lost_reported_ && error_) error_(e);
      lost_reported_ = true;
      return fail(std::move(e));
    }
    SDL_PauseAudioDevice(id_, paused ? 1 : 0);
    return {};
  }

  static void on_input(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlStream*>(user);
    self->data_(InputData(self->format_, stream, static_cast<std::size_t>(len) / sample_bytes(self->format_)));
  }
  static void on_output(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlStream*>(user);
    OutputData out(self->format_, stream, static_cast<std::size_t>(len) / sample_bytes(self->format_));
    self->render_(out);
  }

  std::shared_ptr<SdlHost> host_;  // keeps SDL audio initialised while the device is open
  bool capture_;
  SampleFormat format_;
  InputCallback data_;
  OutputCallback render_;
  ErrorCallback error_;
  SDL_AudioDeviceID id_ = 0;
  bool lost_reported_ = false;
};

class SdlDevice final : public DeviceImpl {
 public:
  // `name` none: the name could not be read. `is_default`: opens the system default, not by name.
  SdlDevice(std::shared_ptr<SdlHost> host, std::optional<std::string> name, bool capture, SDL_AudioSpec spec,
            bool is_default)
      : host_(std::move(host)), name_(std::move(name)), capture_(capture), spec_(spec), default_(is_default) {}

  Result<std::string, DeviceError> name() const override {
    if (!name_) return fail(DeviceError{"the device's name cannot be read"});
    return *name_;
  }
  Result<std::vector<StreamConfig>, DeviceError> input_configs() const override {
    if (!capture_) return std::vector<StreamConfig>{};
    return std::vector<StreamConfig>{preferred()};
  }
  Result<std::vector<StreamConfig>, DeviceError> output_configs() const override {
    if (capture_) return std::vector<StreamConfig>{};
    return std::vector<StreamConfig>{preferred()};
  }
  Result<StreamConfig, DeviceError> default_input_config() const override {
    if (!capture_) return fail(DeviceError{"not an input device"});
    return preferred();
  }
  Result<StreamConfig, DeviceError> default_output_config() const override {
    if (capture_) return fail(DeviceError{"not an output device"});
    return preferred();
  }
  Result<std::unique_ptr<StreamImpl>, DeviceError> open_input(const StreamConfig& config, InputCallback data,
                                                              ErrorCallback error) override {
    if (!capture_) return fail(DeviceError{"not an input device"});
    return open(config, std::move(data), {}, std::move(error));
  }
  Result<std::unique_ptr<StreamImpl>, DeviceError> open_output(const StreamConfig& config, OutputCallback render,
                                                               ErrorCallback error) override {
    if (capture_) return fail(DeviceError{"not an output device"});
    return open(config, {}, std::move(render), std::move(error));
  }

 private:
  StreamConfig preferred() const {
    StreamConfig c;
    c.sample_rate = spec_.freq > 0 ? static_cast<std::uint32_t>(spec_.freq) : kFallbackRate;
    c.channels = spec_.channels > 0 ? spec_.channels : (capture_ ? kFallbackInputChannels : kFallbackOutputChannels);
    c.format = spec_.freq > 0 ? from_sdl(spec_.format).value_or(SampleFormat::F32) : SampleFormat::F32;
    return c;
  }

  Result<std::unique_ptr<StreamImpl>, DeviceError> open(const StreamConfig& config, InputCallback data,
                                                        OutputCallback render, ErrorCallback error) {
    auto s = std::make_unique<SdlStream>(host_, capture_, config.format, std::move(data), std::move(render),
                                         std::move(error));
    const char* name = default_ || !name_ ? nullptr : name_->c_str();
    if (auto ok = s->open(name, config); !ok) return fail(ok.error());
    return std::unique_ptr<StreamImpl>(std::move(s));
  }

  std::shared_ptr<SdlHost> host_;
  std::optional<std::string> name_;
  bool capture_;
  SDL_AudioSpec spec_;
  bool default_;
};

class SdlHost final : public Host, public std::enable_shared_from_this<SdlHost> {
 public:
  SdlHost() {
    ok_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!ok_) ENGINE_WARN("audio: SDL audio is unavailable ({}); no devices", SDL_GetError());
  }
  ~SdlHost() override {
    if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  std::vector<Device> devices() override {
    std::vector<Device> out;
    if (!ok_) return out;
    for (const bool capture : {true, false}) {
      const int n = SDL_GetNumAudioDevices(capture ? 1 : 0);
      for (int i = 0; i < n; ++i) out.push_back(listed(i, capture, false));
    }
    return out;
  }
  std::optional<Device> default_input_device() override { return default_device(true); }
  std::optional<Device> default_output_device() override { return default_device(false); }

 private:
  Device listed(int index, bool capture, bool is_default) {
    const char* name = SDL_GetAudioDeviceName(index, capture ? 1 : 0);
    SDL_AudioSpec spec{};
    if (SDL_GetAudioDeviceSpec(index, capture ? 1 : 0, &spec) != 0) spec = SDL_AudioSpec{};
    return Device(std::make_shared<SdlDevice>(shared_from_this(),
                                              name ? std::optional<std::string>(name) : std::nullopt, capture,
                                              spec, is_default));
  }

  std::optional<Device> default_device(bool capture) {
    if (!ok_) return std::nullopt;
    char* name = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&name, &spec, capture ? 1 : 0) == 0) {
      std::optional<std::string> n = name ? std::optional<std::string>(name) : std::nullopt;
      SDL_free(name);
      return Device(std::make_shared<SdlDevice>(shared_from_this(), std::move(n), capture, spec, true));
    }
    // The driver cannot name its default: it is the first listed device, or, with an unknown
    // list, whatever SDL opens without a name.
    const int n = SDL_GetNumAudioDevices(capture ? 1 : 0);
    if (n == 0) return std::nullopt;
    if (n > 0) return listed(0, capture, true);
    return Device(std::make_shared<SdlDevice>(shared_from_this(), std::string("default"), capture, SDL_AudioSpec{},
                                              true));
  }

  bool ok_ = false;
};

}  // namespace

std::shared_ptr<Host> sdl_host() { return std::make_shared<SdlHost>(); }

}  // namespace engine::audio::device
