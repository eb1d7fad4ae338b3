#include "engine/render/screenshot.hpp"

#include <spdlog/spdlog.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include <mutex>
#include <utility>

#include "engine/base/file_write.hpp"

namespace engine::render {

namespace {
// The encoder keeps its zlib level in one global, so encodes take turns and each sets its own.
std::mutex png_encode_mutex;

void append_bytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}
}  // namespace

Result<void> write_png_rgb8(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                            const std::vector<std::uint8_t>& rgba, int zlib_level) {
  if (width == 0 || height == 0 || rgba.size() < std::size_t{width} * height * 4)
    return Error{fmt::format("cannot write {}: the image is empty or short of pixels", path.string())};
  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
  for (std::size_t i = 0, n = std::size_t{width} * height; i < n; ++i) {
    rgb[i * 3] = rgba[i * 4];
    rgb[i * 3 + 1] = rgba[i * 4 + 1];
    rgb[i * 3 + 2] = rgba[i * 4 + 2];
  }
  std::vector<std::uint8_t> png;
  bool encoded = false;
  {
    std::lock_guard lock(png_encode_mutex);
    stbi_write_png_compression_level = zlib_level;
    encoded = stbi_write_png_to_func(append_bytes, &png, static_cast<int>(width), static_cast<int>(height), 3,
                                     rgb.data(), static_cast<int>(width * 3)) != 0;
  }
  if (!encoded) return Error{fmt::format("cannot write {}: PNG encoding failed", path.string())};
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
