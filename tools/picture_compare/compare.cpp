/*
 * Scores two RGB pictures against each other inside a box, and picks, frames and enlarges a patch
 * for viewing. compare() runs channel_ssim() once per colour channel, which spreads the pixels
 * into planes of doubles and averages them with window_means(), then walks the box again for the
 * plain differences. The centre from brightest_patch() can go to square_around(), whose box suits
 * both compare() and crop_rgba(). Pixels are indexed without bounds checks, so a box must lie
 * inside its picture.
 */
#include "tools/picture_compare/compare.hpp"

#include <stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace brindlemar::tools::picture {
namespace {

constexpr int kRadius = 5;  // the 11 x 11 window
constexpr double kSigma = 1.5;
constexpr double kC1 = (0.01 * 255.0) * (0.01 * 255.0), kC2 = (0.03 * 255.0) * (0.03 * 255.0);

// Dividing by the sum makes the weights add up to 1, so a flat area keeps its own value as its
// mean and its variance comes out as zero, up to rounding.
std::array<double, 2 * kRadius + 1> gaussian() {
  std::array<double, 2 * kRadius + 1> w{};
  double sum = 0.0;
  for (int i = -kRadius; i <= kRadius; ++i) sum += w[static_cast<std::size_t>(i + kRadius)] = std::exp(-i * i / (2.0 * kSigma * kSigma));
  for (double& x : w) x /= sum;
  return w;
}

// The Gaussian-weighted mean of `plane` (w x h) at every window centre that keeps the window inside,
// one axis at a time: (w - 10) x (h - 10) values.
std::vector<double> window_means(const std::vector<double>& plane, std::uint32_t w, std::uint32_t h) {
  static const auto g = gaussian();
  // Both sides must exceed 10 or these unsigned subtractions reach zero or wrap; compare() checks
  // that first. A 40 x 30 plane gives 30 x 20 means. The first pass keeps all h rows because the
  // second reads 11 of them for each value.
  const std::uint32_t ow = w - 2 * kRadius, oh = h - 2 * kRadius;
  std::vector<double> rows(std::size_t{ow} * h), out(std::size_t{ow} * oh);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < ow; ++x) {
      double s = 0.0;
      for (int k = 0; k <= 2 * kRadius; ++k) s += g[static_cast<std::size_t>(k)] * plane[std::size_t{y} * w + x + static_cast<std::uint32_t>(k)];
      rows[std::size_t{y} * ow + x] = s;
    }
  for (std::uint32_t y = 0; y < oh; ++y)
    for (std::uint32_t x = 0; x < ow; ++x) {
      double s = 0.0;
      for (int k = 0; k <= 2 * kRadius; ++k) s += g[static_cast<std::size_t>(k)] * rows[(std::size_t{y} + static_cast<std::uint32_t>(k)) * ow + x];
      out[std::size_t{y} * ow + x] = s;
    }
  return out;
}

double channel_ssim(const Rgb& a, const Rgb& b, const Box& box, int c) {
  const std::uint32_t w = box.w, h = box.h;
  const std::size_t n = std::size_t{w} * h;
  std::vector<double> x(n), y(n), xx(n), yy(n), xy(n);
  for (std::uint32_t j = 0; j < h; ++j)
    for (std::uint32_t i = 0; i < w; ++i) {
      // The offset is built from a's width and used for both pictures, so their widths must match.
      const std::size_t src = ((std::size_t{box.y} + j) * a.width + box.x + i) * 3 + static_cast<std::size_t>(c);
      const std::size_t k = std::size_t{j} * w + i;
      x[k] = a.data[src];
      y[k] = b.data[src];
      xx[k] = x[k] * x[k];
      yy[k] = y[k] * y[k];
      xy[k] = x[k] * y[k];
    }
  const auto mx = window_means(x, w, h), my = window_means(y, w, h), mxx = window_means(xx, w, h),
             myy = window_means(yy, w, h), mxy = window_means(xy, w, h);
  double sum = 0.0;
  for (std::size_t k = 0; k < mx.size(); ++k) {
    // Variance is the mean of squares less the square of the mean, and covariance likewise. In
    // flat areas both vanish and the kC2 factors cancel, so 100 against 60 scores 12006.5 /
    // 13606.5, about 0.88. The constants also keep black areas from dividing zero by zero.
    const double vx = mxx[k] - mx[k] * mx[k], vy = myy[k] - my[k] * my[k], cov = mxy[k] - mx[k] * my[k];
    sum += ((2.0 * mx[k] * my[k] + kC1) * (2.0 * cov + kC2)) /
           ((mx[k] * mx[k] + my[k] * my[k] + kC1) * (vx + vy + kC2));
  }
  return mx.empty() ? 1.0 : sum / static_cast<double>(mx.size());
}

}  // namespace

Difference compare(const Rgb& a, const Rgb& b, const Box& box) {
  Difference d;
  // A side of 10 or less holds no window: the default result goes back and no pixel is read.
  if (box.w <= 2 * kRadius || box.h <= 2 * kRadius) return d;
  d.ssim = (channel_ssim(a, b, box, 0) + channel_ssim(a, b, box, 1) + channel_ssim(a, b, box, 2)) / 3.0;
  std::uint64_t sum = 0, changed = 0;
  for (std::uint32_t j = 0; j < box.h; ++j)
    for (std::uint32_t i = 0; i < box.w * 3; ++i) {
      const std::size_t k = (std::size_t{box.y} + j) * a.width * 3 + std::size_t{box.x} * 3 + i;
      const int diff = std::abs(int{a.data[k]} - int{b.data[k]});
      sum += static_cast<std::uint64_t>(diff);
      changed += diff != 0;
      // The strict test keeps the first of equal maxima. The position is in picture coordinates,
      // not relative to the box; i counts channels, hence i / 3.
      if (diff > d.max_abs) {
        d.max_abs = diff;
        d.max_x = box.x + i / 3;
        d.max_y = box.y + j;
      }
    }
  const double channels = 3.0 * box.w * box.h;
  d.mean_abs = static_cast<double>(sum) / channels;
  d.changed = static_cast<double>(changed) / channels;
  return d;
}

std::pair<std::uint32_t, std::uint32_t> brightest_patch(const Rgb& a) {
  constexpr int r = 15;
  // Luma summed over growing rectangles, so every patch costs four reads.
  const std::uint32_t w = a.width, h = a.height;
  // The extra row and column of zeros let rectangles touching the top or left edge use the same
  // four reads.
  std::vector<double> table(std::size_t{w + 1} * (h + 1), 0.0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = &a.data[(std::size_t{y} * w + x) * 3];
      const double l = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
      table[std::size_t{y + 1} * (w + 1) + x + 1] = l + table[std::size_t{y} * (w + 1) + x + 1] +
                                                      table[std::size_t{y + 1} * (w + 1) + x] -
                                                      table[std::size_t{y} * (w + 1) + x];
    }
  double best = -1.0;
  std::pair<std::uint32_t, std::uint32_t> at{w / 2, h / 2};
  // Only centres whose whole patch fits are tried, so a picture under 31 pixels on a side returns
  // its middle. An all-black one returns (15, 15), since best starts below zero.
  for (std::uint32_t y = r; y + r < h; ++y)
    for (std::uint32_t x = r; x + r < w; ++x) {
      const std::size_t x0 = x - r, y0 = y - r, x1 = x + r + 1, y1 = y + r + 1;
      const double s = table[y1 * (w + 1) + x1] - table[y0 * (w + 1) + x1] - table[y1 * (w + 1) + x0] + table[y0 * (w + 1) + x0];
      if (s > best) {
        best = s;
        at = {x, y};
      }
    }
  return at;
}

Box square_around(const Rgb& a, std::uint32_t cx, std::uint32_t cy, std::uint32_t size) {
  Box b;
  b.w = std::min(size, a.width);
  b.h = std::min(size, a.height);
  // The test against half the side stops the subtraction wrapping below zero, and the outer min
  // pulls the square back from the far edge: centre 148 with side 32 in a width of 160 gives 132,
  // then 128.
  b.x = std::min(cx > b.w / 2 ? cx - b.w / 2 : 0u, a.width - b.w);
  b.y = std::min(cy > b.h / 2 ? cy - b.h / 2 : 0u, a.height - b.h);
  return b;
}

std::vector<std::uint8_t> crop_rgba(const Rgb& a, const Box& box, std::uint32_t zoom) {
  const std::uint32_t w = box.w * zoom, h = box.h * zoom;
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Integer division repeats each source pixel: with box.x 1 and zoom 2, output columns 2 and
      // 3 both read picture column 2.
      const std::uint8_t* p = &a.data[((std::size_t{box.y} + y / zoom) * a.width + box.x + x / zoom) * 3];
      std::uint8_t* q = &out[(std::size_t{y} * w + x) * 4];
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
      q[3] = 255;
    }
  return out;
}

std::optional<Rgb> read_picture(const std::string& path, std::string& error) {
  int w = 0, h = 0, n = 0;
  // The final 3 makes stb deliver three channels whatever the file holds, which the copy below
  // relies on. The buffer belongs to stb and is released once copied.
  std::uint8_t* pixels = stbi_load(path.c_str(), &w, &h, &n, 3);
  if (!pixels) {
    const char* why = stbi_failure_reason();
    error = path + ": " + (why && *why ? why : "not a picture");
    return std::nullopt;
  }
  Rgb out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.data.assign(pixels, pixels + std::size_t{out.width} * out.height * 3);
  stbi_image_free(pixels);
  return out;
}

}  // namespace brindlemar::tools::picture
