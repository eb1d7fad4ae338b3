#include "engine/render/screenshot.hpp"

#include <libdeflate.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>

#include "engine/base/file_write.hpp"

namespace engine::render {

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A PNG chunk: length, type, data, then the CRC of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
  put_u32(out, static_cast<std::uint32_t>(size));
  const std::size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  put_u32(out, libdeflate_crc32(0, out.data() + from, size + 4));
}

// One compressor per effort and thread, kept: making one costs more than encoding a small image.
libdeflate_compressor* compressor(int level) {
  struct Free {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  thread_local std::array<std::unique_ptr<libdeflate_compressor, Free>, 13> kept;
  const auto i = static_cast<std::size_t>(std::clamp(level, 1, 12));
  if (!kept[i]) kept[i].reset(libdeflate_alloc_compressor(static_cast<int>(i)));
  return kept[i].get();
}

}  // namespace

std::vector<std::uint8_t> encode_png_rgb8(std::uint32_t width, std::uint32_t height,
                                          const std::vector<std::uint8_t>& rgba, int level) {
  std::vector<std::uint8_t> png;
  constexpr std::uint32_t kMaxSide = 0x7FFFFFFFu;  // what a PNG header can hold
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
      rgba.size() / 4 / width < height)
    return png;
  // Scanlines with the Up filter (each byte less the one above; the first row's above is zero): as
  // cheap as filtering gets, and a rendered frame packs tighter with it than with Sub.
  const std::size_t row = std::size_t{width} * 3 + 1;
  std::vector<std::uint8_t> raw(row * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* out = &raw[row * y];
    *out++ = 2;
    const std::uint8_t* px = rgba.data() + std::size_t{y} * width * 4;
    if (y == 0) {
      for (std::uint32_t x = 0; x < width; ++x, px += 4, out += 3) {
        out[0] = px[0];
        out[1] = px[1];
        out[2] = px[2];
      }
      continue;
    }
    const std::uint8_t* above = px - std::size_t{width} * 4;
    for (std::uint32_t x = 0; x < width; ++x, px += 4, above += 4, out += 3) {
      out[0] = static_cast<std::uint8_t>(px[0] - above[0]);
      out[1] = static_cast<std::uint8_t>(px[1] - above[1]);
      out[2] = static_cast<std::uint8_t>(px[2] - above[2]);
    }
  }
  libdeflate_compressor* c = compressor(level);
  if (!c) return png;
  std::vector<std::uint8_t> deflated(libdeflate_zlib_compress_bound(c, raw.size()));
  const std::size_t size = libdeflate_zlib_compress(c, raw.data(), raw.size(), deflated.data(), deflated.size());
  if (size == 0 || size > kMaxSide) return png;

  static constexpr std::uint8_t kSignature[] = {137, 80, 78, 71, 13, 10, 26, 10};
  png.reserve(size + 64);
  png.assign(std::begin(kSignature), std::end(kSignature));
  std::uint8_t header[13] = {};
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    header[4 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  header[8] = 8;  // bits per sample
  header[9] = 2;  // RGB; deflate, adaptive filtering and no interlace are the zeros after
  put_chunk(png, "IHDR", header, sizeof header);
  put_chunk(png, "IDAT", deflated.data(), size);
  put_chunk(png, "IEND", nullptr, 0);
  return png;
}

Result<void> write_png_rgb8(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                            const std::vector<std::uint8_t>& rgba, int level) {
  if (width == 0 || height == 0 || rgba.size() < std::size_t{width} * height * 4)
    return Error{fmt::format("cannot write {}: the image is empty or short of pixels", path.string())};
  const std::vector<std::uint8_t> png = encode_png_rgb8(width, height, rgba, level);
  if (png.empty()) return Error{fmt::format("cannot write {}: PNG encoding failed", path.string())};
  return write_file_atomically(path, png);
}

struct ScreenshotWriter::Worker {
  std::mutex mutex;
  std::condition_variable wake, idle;
  std::deque<std::function<void()>> jobs;
  std::vector<std::string> failures;
  bool busy = false;
  bool stop = false;
  std::thread thread;

  Worker() : thread([this] { loop(); }) {}
  ~Worker() {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_all();
    thread.join();
  }
  void loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stop || !jobs.empty(); });
      if (jobs.empty()) return;  // stopping with nothing left to do
      auto job = std::move(jobs.front());
      jobs.pop_front();
      busy = true;
      lock.unlock();
      job();
      lock.lock();
      busy = false;
      if (jobs.empty()) idle.notify_all();
    }
  }
};

ScreenshotWriter::ScreenshotWriter() : worker_(std::make_unique<Worker>()) {}
ScreenshotWriter::~ScreenshotWriter() = default;
ScreenshotWriter::ScreenshotWriter(ScreenshotWriter&&) noexcept = default;
ScreenshotWriter& ScreenshotWriter::operator=(ScreenshotWriter&&) noexcept = default;

void ScreenshotWriter::submit(std::function<void()> job) const {
  {
    std::lock_guard lock(worker_->mutex);
    worker_->jobs.push_back(std::move(job));
  }
  worker_->wake.notify_one();
}

void ScreenshotWriter::note_failure(std::string what) const {
  std::lock_guard lock(worker_->mutex);
  worker_->failures.push_back(std::move(what));
}

std::vector<std::string> ScreenshotWriter::take_failures() const {
  std::lock_guard lock(worker_->mutex);
  return std::exchange(worker_->failures, {});
}

void ScreenshotWriter::wait_idle() const {
  std::unique_lock lock(worker_->mutex);
  worker_->idle.wait(lock, [&] { return worker_->jobs.empty() && !worker_->busy; });
}

}  // namespace engine::render
