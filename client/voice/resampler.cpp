/*
 * Resamples a stream block by block, carrying the read position and the last sample from one call
 * to the next.
 */
#include "client/voice/resampler.hpp"

#include <cmath>
#include <limits>

namespace brindlemar::client::voice {

void Resampler::push(std::span<const float> block, std::vector<float>& out) {
  if (std::abs(step - 1.0) < std::numeric_limits<double>::epsilon()) {
    out.insert(out.end(), block.begin(), block.end());
    return;
  }
  if (block.empty()) return;
  const auto n = static_cast<double>(block.size());
  while (pos < n) {
    const auto i = static_cast<std::size_t>(pos);
    const float a = i == 0 ? last : block[i - 1];
    const float b = block[i];
    out.push_back(a + (b - a) * static_cast<float>(pos - static_cast<double>(i)));
    pos += step;
  }
  // With step 2 and four samples, positions 1 and 3 are read; 5 becomes 1 in the next block.
  pos -= n;
  last = block.back();
}

}  // namespace brindlemar::client::voice
