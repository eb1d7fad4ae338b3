#include "engine/audio/fake_device.hpp"

namespace engine::audio::device {

FakeStream::State FakeStream::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool FakeStream::feed_raw(SampleFormat format, const void* data, std::size_t samples) {
  std::lock_guard lock(mutex_);
  if (!input_ || state_ != State::Playing || format != config_.format || !data_) return false;
  data_(InputData(format, data, samples));
  return true;
}

void FakeStream::render_raw(void* data, std::size_t samples) {
  std::lock_guard lock(mutex_);
  if (input_ || state_ != State::Playing || !render_) return;
  OutputData out(config_.format, data, samples);
  render_(out);
}

void FakeStream::raise_error(std::string message) {
  std::lock_guard lock(mutex_);
  if (state_ != State::Stopped && error_) error_(DeviceError{std::move(message)});
}

class FakeStreamImpl final : public StreamImpl {
 public:
  explicit FakeStreamImpl(std::shared_ptr<FakeStream> s) : s_(std::move(s)) {}
  ~FakeStreamImpl() override { stop(); }

  Result<void, DeviceError> start() override { return set(FakeStream::State::Playing); }
  Result<void, DeviceError> pause() override { return set(FakeStream::State::Paused); }
  void stop() override {
    std::lock_guard lock(s_->mutex_);
    s_->state_ = FakeStream::State::Stopped;
    s_->data_ = nullptr;
    s_->render_ = nullptr;
    s_->error_ = nullptr;
  }

 private:
  Result<void, DeviceError> set(FakeStream::State state) {
    std::lock_guard lock(s_->mutex_);
    if (s_->fail_start_) return fail(DeviceError{"the fake device refuses to change state"});
    s_->state_ = state;
    return {};
  }
  std::shared_ptr<FakeStream> s_;
};

class FakeDevice final : public DeviceImpl {
 public:
  FakeDevice(std::weak_ptr<FakeHost> host, FakeDeviceSpec spec) : host_(std::move(host)), spec_(std::move(spec)) {}

  Result<std::string, DeviceError> name() const override {
    if (!spec_.name) return fail(DeviceError{"the fake device has no readable name"});
    return *spec_.name;
  }
  Result<std::vector<StreamConfig>, DeviceError> input_configs() const override {
    if (spec_.configs_fail) return fail(DeviceError{"the fake device's configurations cannot be read"});
    return spec_.input_configs;
  }
  Result<std::vector<StreamConfig>, DeviceError> output_configs() const override {
    if (spec_.configs_fail) return fail(DeviceError{"the fake device's configurations cannot be read"});
    return spec_.output_configs;
  }
  Result<StreamConfig, DeviceError> default_input_config() const override {
    if (!spec_.default_input) return fail(DeviceError{"the fake device has no default input configuration"});
    return *spec_.default_input;
  }
  Result<StreamConfig, DeviceError> default_output_config() const override {
    if (!spec_.default_output) return fail(DeviceError{"the fake device has no default output configuration"});
    return *spec_.default_output;
  }
  Result<std::unique_ptr<StreamImpl>, DeviceError> open_input(const StreamConfig& config, InputCallback data,
                                                              ErrorCallback error) override {
    return open(config, true, std::move(data), {}, std::move(error));
  }
  Result<std::unique_ptr<StreamImpl>, DeviceError> open_output(const StreamConfig& config, OutputCallback render,
                                                               ErrorCallback error) override {
    return open(config, false, {}, std::move(render), std::move(error));
  }

 private:
  Result<std::unique_ptr<StreamImpl>, DeviceError> open(const StreamConfig& config, bool input, InputCallback data,
                                                        OutputCallback render, ErrorCallback error) {
    if (spec_.fail_build) return fail(DeviceError{"the fake device refuses to build a stream"});
    auto s = std::make_shared<FakeStream>();
    s->config_ = config;
    s->input_ = input;
    s->device_ = spec_.name.value_or("");
    s->fail_start_ = spec_.fail_start;
    s->data_ = std::move(data);
    s->render_ = std::move(render);
    s->error_ = std::move(error);
    if (auto host = host_.lock()) {
      std::lock_guard lock(host->mutex_);
      host->streams_.push_back(s);
    }
    return std::unique_ptr<StreamImpl>(std::make_unique<FakeStreamImpl>(std::move(s)));
  }

  std::weak_ptr<FakeHost> host_;
  FakeDeviceSpec spec_;
};

Device FakeHost::add_device(FakeDeviceSpec spec) {
  auto d = std::make_shared<FakeDevice>(weak_from_this(), std::move(spec));
  devices_.push_back(d);
  return Device(d);
}

std::vector<std::shared_ptr<FakeStream>> FakeHost::streams() const {
  std::lock_guard lock(mutex_);
  return streams_;
}

std::vector<Device> FakeHost::devices() {
  std::vector<Device> out;
  for (const auto& d : devices_) out.emplace_back(d);
  return out;
}

std::optional<Device> FakeHost::default_input_device() {
  if (!default_input_ || *default_input_ >= devices_.size()) return std::nullopt;
  return Device(devices_[*default_input_]);
}

std::optional<Device> FakeHost::default_output_device() {
  if (!default_output_ || *default_output_ >= devices_.size()) return std::nullopt;
  return Device(devices_[*default_output_]);
}

}  // namespace engine::audio::device
