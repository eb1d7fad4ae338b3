#pragma once
// The device layer for voice: audio devices with names and configurations, and raw input and output
// streams with callbacks. It is separate from the game's sound output (output.hpp), which mixes
// sounds itself; voice brings its own samples.
//
// Streams are built, started, paused and stopped on the main thread. Data and render callbacks run
// on the backend's audio thread; error callbacks on the audio thread or the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/result.hpp"

namespace engine::audio::device {

enum class SampleFormat : std::uint8_t { I8, I16, I24, I32, I64, U8, U16, U24, U32, U64, F32, F64 };

// "i16", "u8", "f32", ...
std::string_view short_name(SampleFormat format);
// Streams carry i16, i32, u16 or f32; other formats are refused when a stream is built.
bool is_stream_format(SampleFormat format);
// Bytes per sample of a stream format (0 for the others).
std::size_t sample_bytes(SampleFormat format);

struct StreamConfig {
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 1;  // devices may report 0; streams need at least 1
  SampleFormat format = SampleFormat::F32;
  std::uint32_t buffer_frames = 0;  // 0: the device's default
  bool operator==(const StreamConfig&) const = default;
};

// The layer's own description of what went wrong.
struct DeviceError {
  std::string message;
};

template <typename T>
struct SampleType;
template <> struct SampleType<std::int16_t> { static constexpr SampleFormat kFormat = SampleFormat::I16; };
template <> struct SampleType<std::int32_t> { static constexpr SampleFormat kFormat = SampleFormat::I32; };
template <> struct SampleType<std::uint16_t> { static constexpr SampleFormat kFormat = SampleFormat::U16; };
template <> struct SampleType<float> { static constexpr SampleFormat kFormat = SampleFormat::F32; };

// One block of interleaved samples from an input stream.
class InputData {
 public:
  InputData(SampleFormat format, const void* data, std::size_t samples)
      : format_(format), data_(data), samples_(samples) {}
  SampleFormat format() const { return format_; }
  std::size_t len() const { return samples_; }
  // The samples as T; empty when T is not the stream's format.
  template <typename T>
  std::span<const T> as() const {
    if (SampleType<T>::kFormat != format_) return {};
    return std::span<const T>(static_cast<const T*>(data_), samples_);
  }

 private:
  SampleFormat format_;
  const void* data_;
  std::size_t samples_;
};

// One block of interleaved samples an output stream wants filled.
class OutputData {
 public:
  OutputData(SampleFormat format, void* data, std::size_t samples) : format_(format), data_(data), samples_(samples) {}
  SampleFormat format() const { return format_; }
  std::size_t len() const { return samples_; }
  template <typename T>
  std::span<T> as() {
    if (SampleType<T>::kFormat != format_) return {};
    return std::span<T>(static_cast<T*>(data_), samples_);
  }

 private:
  SampleFormat format_;
  void* data_;
  std::size_t samples_;
};

using InputCallback = std::function<void(const InputData&)>;
using OutputCallback = std::function<void(OutputData&)>;
using ErrorCallback = std::function<void(const DeviceError&)>;

class StreamImpl {
 public:
  virtual ~StreamImpl() = default;
  virtual Result<void, DeviceError> start() = 0;
  virtual Result<void, DeviceError> pause() = 0;
  // Closes the stream; no callback runs after it returns.
  virtual void stop() = 0;
};

// A running or paused stream. Dropping it stops it.
class Stream {
 public:
  Stream(std::unique_ptr<StreamImpl> impl, StreamConfig config) : impl_(std::move(impl)), config_(config) {}
  Stream(Stream&&) noexcept = default;
  Stream& operator=(Stream&&) noexcept;
  ~Stream();

  Result<void, DeviceError> start();
  Result<void, DeviceError> pause();
  void stop();
  bool is_stopped() const { return impl_ == nullptr; }
  const StreamConfig& config() const { return config_; }

 private:
  std::unique_ptr<StreamImpl> impl_;
  StreamConfig config_;
};

class DeviceImpl {
 public:
  virtual ~DeviceImpl() = default;
  virtual Result<std::string, DeviceError> name() const = 0;
  virtual Result<std::vector<StreamConfig>, DeviceError> input_configs() const = 0;
  virtual Result<std::vector<StreamConfig>, DeviceError> output_configs() const = 0;
  virtual Result<StreamConfig, DeviceError> default_input_config() const = 0;
  virtual Result<StreamConfig, DeviceError> default_output_config() const = 0;
  // Called with a checked config (stream format, at least one channel, a rate).
  virtual Result<std::unique_ptr<StreamImpl>, DeviceError> open_input(const StreamConfig& config, InputCallback data,
                                                                      ErrorCallback error) = 0;
  virtual Result<std::unique_ptr<StreamImpl>, DeviceError> open_output(const StreamConfig& config,
                                                                       OutputCallback render, ErrorCallback error) = 0;
};

class Device {
 public:
  explicit Device(std::shared_ptr<DeviceImpl> impl) : impl_(std::move(impl)) {}

  Result<std::string, DeviceError> name() const { return impl_->name(); }
  // Empty for a device that cannot record (or play).
  Result<std::vector<StreamConfig>, DeviceError> input_configs() const { return impl_->input_configs(); }
  Result<std::vector<StreamConfig>, DeviceError> output_configs() const { return impl_->output_configs(); }
  Result<StreamConfig, DeviceError> default_input_config() const { return impl_->default_input_config(); }
  Result<StreamConfig, DeviceError> default_output_config() const { return impl_->default_output_config(); }

  // The stream is built paused where the backend allows; start() runs it.
  Result<Stream, DeviceError> build_input_stream(const StreamConfig& config, InputCallback data, ErrorCallback error);
  Result<Stream, DeviceError> build_output_stream(const StreamConfig& config, OutputCallback render,
                                                  ErrorCallback error);

 private:
  std::shared_ptr<DeviceImpl> impl_;
};

// A backend: the system's devices.
class Host {
 public:
  virtual ~Host() = default;
  // Every device, input and output.
  virtual std::vector<Device> devices() = 0;
  virtual std::optional<Device> default_input_device() = 0;
  virtual std::optional<Device> default_output_device() = 0;
};

// The SDL backend. It keeps SDL's audio subsystem initialised while it lives.
std::shared_ptr<Host> sdl_host();

}  // namespace engine::audio::device
