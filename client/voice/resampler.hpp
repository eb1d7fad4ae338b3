#pragma once
// A linear-interpolation resampler for one mono stream. Source sample k of a block sits at position
// k + 1 and the previous block's final sample at 0, so consecutive blocks join without a jump.
#include <span>
#include <vector>

namespace brindlemar::client::voice {

struct Resampler {
  double step = 1.0;  // source samples per output sample (source rate / target rate)
  double pos = 1.0;   // read position within the current block
  float last = 0.0f;  // the previous block's final sample

  static Resampler between(double source_rate, double target_rate) { return {source_rate / target_rate, 1.0, 0.0f}; }

  // Appends the resampled block to `out` (never clears it). A step of exactly 1 copies.
  void push(std::span<const float> block, std::vector<float>& out);
};

}  // namespace brindlemar::client::voice
