#pragma once
// How far one picture of the game is from another, as a person would judge it: the structural
// similarity (SSIM) of the two, plus the plain channel differences, and a crop around the brightest
// emitter for putting side by side. Used to hold a cheaper renderer to the picture it replaces.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brindlemar::tools::picture {

// 8-bit RGB, top row first.
struct Rgb {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> data;  // width * height * 3
};

// A rectangle of pixels.
struct Box {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
};

struct Difference {
  double ssim = 1.0;                  // mean over the three channels
  double mean_abs = 0.0;              // per channel, in 8-bit steps
  int max_abs = 0;                    // largest per channel
  std::uint32_t max_x = 0, max_y = 0;  // where it is (the first such pixel, row by row)
  double changed = 0.0;               // fraction of channels that differ at all
};

// SSIM with the usual 11 x 11 Gaussian window (sigma 1.5) and constants (0.01 and 0.03 of the
// range), over every window that fits inside `box`, per channel, and the plain differences there.
// The pictures must be the same size and `box` inside them.
Difference compare(const Rgb& a, const Rgb& b, const Box& box);
inline Difference compare(const Rgb& a, const Rgb& b) { return compare(a, b, Box{0, 0, a.width, a.height}); }

// The centre of the brightest patch of `a` (luma averaged over 31 x 31 pixels): where an emitter's
// glow is strongest; patches that wide pass over thin bright text.
std::pair<std::uint32_t, std::uint32_t> brightest_patch(const Rgb& a);

// The `size` x `size` square around (cx, cy), moved inside the picture (smaller when the picture is).
Box square_around(const Rgb& a, std::uint32_t cx, std::uint32_t cy, std::uint32_t size);

// The pixels of `box`, each repeated `zoom` times across and down, as RGBA for the PNG writer.
std::vector<std::uint8_t> crop_rgba(const Rgb& a, const Box& box, std::uint32_t zoom);

// Reads a PNG (or any picture stb reads) as 8-bit RGB; nothing, with `error` set, when it cannot.
std::optional<Rgb> read_picture(const std::string& path, std::string& error);

}  // namespace brindlemar::tools::picture
