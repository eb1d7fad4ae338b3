#pragma once
// A device backend for tests: devices are described by the test, and streams are driven by it. The
// test feeds input blocks and asks for output blocks on its own thread, standing in for the audio
// thread.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/device.hpp"

namespace engine::audio::device {

struct FakeDeviceSpec {
  std::optional<std::string> name{};          // none: reading the name fails
  std::vector<StreamConfig> input_configs{};  // empty: the device cannot record
  std::vector<StreamConfig> output_configs{};
  bool configs_fail = false;                     // reading the configuration lists fails
  std::optional<StreamConfig> default_input{};   // none: reading it fails
  std::optional<StreamConfig> default_output{};  // none: reading it fails
  bool fail_build = false;  // building a stream fails
  bool fail_start = false;  // starting or pausing a stream fails
};

// The test's side of a stream built on a fake device.
class FakeStream {
 public:
  enum class State : std::uint8_t { Paused, Playing, Stopped };

  const StreamConfig& config() const { return config_; }
  bool is_input() const { return input_; }
  const std::string& device() const { return device_; }
  State state() const;

  // Hands interleaved samples to the data callback while the stream plays; false otherwise or when
  // T is not the stream's format.
  template <typename T>
  bool feed(std::span<const T> samples) {
    return feed_raw(SampleType<T>::kFormat, samples.data(), samples.size());
  }
  // Asks the render callback for `frames` frames while the stream plays; zeros otherwise. Empty when
  // T is not the stream's format.
  template <typename T>
  std::vector<T> render(std::size_t frames) {
    if (SampleType<T>::kFormat != config_.format) return {};
    std::vector<T> out(frames * config_.channels, silence<T>());
    render_raw(out.data(), out.size());
    return out;
  }
  // Reports a failure through the error callback.
  void raise_error(std::string message);

 private:
  friend class FakeHost;
  friend class FakeStreamImpl;
  friend class FakeDevice;
  template <typename T>
  static T silence() {
    if constexpr (std::is_same_v<T, std::uint16_t>) return 32768;
    else return T{};
  }
  bool feed_raw(SampleFormat format, const void* data, std::size_t samples);
  void render_raw(void* data, std::size_t samples);

  mutable std::mutex mutex_;
  StreamConfig config_;
  bool input_ = true;
  std::string device_;
  State state_ = State::Paused;
  bool fail_start_ = false;
  InputCallback data_;
  OutputCallback render_;
  ErrorCallback error_;
};

class FakeHost final : public Host, public std::enable_shared_from_this<FakeHost> {
 public:
  // Devices are listed in the order they were added.
  Device add_device(FakeDeviceSpec spec);
  // Which added device is the default; none: there is no default.
  void set_default_input(std::optional<std::size_t> index) { default_input_ = index; }
  void set_default_output(std::optional<std::size_t> index) { default_output_ = index; }

  // Every stream built so far, oldest first (stopped ones included).
  std::vector<std::shared_ptr<FakeStream>> streams() const;

  std::vector<Device> devices() override;
  std::optional<Device> default_input_device() override;
  std::optional<Device> default_output_device() override;

 private:
  friend class FakeDevice;
  std::vector<std::shared_ptr<DeviceImpl>> devices_;
  std::optional<std::size_t> default_input_;
  std::optional<std::size_t> default_output_;
  std::vector<std::shared_ptr<FakeStream>> streams_;
  mutable std::mutex mutex_;
};

}  // namespace engine::audio::device
