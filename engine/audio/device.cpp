#include "engine/audio/device.hpp"

#include <fmt/format.h>

namespace engine::audio::device {

std::string_view short_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "i8";
    case SampleFormat::I16: return "i16";
    case SampleFormat::I24: return "i24";
    case SampleFormat::I32: return "i32";
    case SampleFormat::I64: return "i64";
    case SampleFormat::U8: return "u8";
    case SampleFormat::U16: return "u16";
    case SampleFormat::U24: return "u24";
    case SampleFormat::U32: return "u32";
    case SampleFormat::U64: return "u64";
    case SampleFormat::F32: return "f32";
    case SampleFormat::F64: return "f64";
  }
  return "?";
}

std::size_t sample_bytes(SampleFormat format) {
  switch (format) {
    case SampleFormat::I16:
    case SampleFormat::U16: return 2;
    case SampleFormat::I32:
    case SampleFormat::F32: return 4;
    default: return 0;
  }
}

bool is_stream_format(SampleFormat format) { return sample_bytes(format) != 0; }

Stream& Stream::operator=(Stream&& other) noexcept {
  if (this != &other) {
    stop();
    impl_ = std::move(other.impl_);
    config_ = other.config_;
  }
  return *this;
}

Stream::~Stream() { stop(); }

Result<void, DeviceError> Stream::start() {
  if (!impl_) return fail(DeviceError{"the stream is stopped"});
  return impl_->start();
}

Result<void, DeviceError> Stream::pause() {
  if (!impl_) return fail(DeviceError{"the stream is stopped"});
  return impl_->pause();
}

void Stream::stop() {
  if (!impl_) return;
  impl_->stop();
  impl_.reset();
}

namespace {
Result<void, DeviceError> check(const StreamConfig& config) {
  if (!is_stream_format(config.format))
    return fail(DeviceError{fmt::format("unsupported sample format {}", short_name(config.format))});
  if (config.channels == 0) return fail(DeviceError{"a stream needs at least one channel"});
  if (config.sample_rate == 0) return fail(DeviceError{"a stream needs a sample rate"});
  return {};
}
}  // namespace

Result<Stream, DeviceError> Device::build_input_stream(const StreamConfig& config, InputCallback data,
                                                       ErrorCallback error) {
  if (auto ok = check(config); !ok) return fail(ok.error());
  auto impl = impl_->open_input(config, std::move(data), std::move(error));
  if (!impl) return fail(impl.error());
  return Stream(std::move(*impl), config);
}

Result<Stream, DeviceError> Device::build_output_stream(const StreamConfig& config, OutputCallback render,
                                                        ErrorCallback error) {
  if (auto ok = check(config); !ok) return fail(ok.error());
  auto impl = impl_->open_output(config, std::move(render), std::move(error));
  if (!impl) return fail(impl.error());
  return Stream(std::move(*impl), config);
}

}  // namespace engine::audio::device
