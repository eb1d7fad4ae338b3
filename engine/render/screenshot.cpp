#include "engine/render/screenshot.hpp"

#include <png.h>
#include <spdlog/spdlog.h>

#include <csetjmp>
#include <mutex>
#include <utility>

#include "engine/base/file_write.hpp"

namespace engine::render {

namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

void flush_nothing(png_structp) {}

// Encodes into `out`; false when the encoder gave up. Only plain values live in this frame, because
// the encoder leaves it by a long jump on an error.
bool encode_png(std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba, int zlib_level,
                std::vector<std::uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append_bytes, flush_nothing);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, zlib_level);
  // One cheap filter for every row: trying all five per row is most of an encode's time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_buffer_size(png, 1 << 18);
  png_write_info(png, info);
  png_set_filler(png, 0, PNG_FILLER_AFTER);  // the input's alpha byte is dropped while writing
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png, rgba + std::size_t{y} * width * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> encode_png_rgb8(std::uint32_t width, std::uint32_t height,
                                          const std::vector<std::uint8_t>& rgba, int zlib_level) {
  std::vector<std::uint8_t> png;
  if (width == 0 || height == 0 || rgba.size() < std::size_t{width} * height * 4) return png;
  png.reserve(std::size_t{width} * height);
  if (!encode_png(width, height, rgba.data(), zlib_level, &png)) png.clear();
  return png;
}

Result<void> write_png_rgb8(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                            const std::vector<std::uint8_t>& rgba, int zlib_level) {
  if (width == 0 || height == 0 || rgba.size() < std::size_t{width} * height * 4)
    return Error{fmt::format("cannot write {}: the image is empty or short of pixels", path.string())};
  const std::vector<std::uint8_t> png = encode_png_rgb8(width, height, rgba, zlib_level);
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
