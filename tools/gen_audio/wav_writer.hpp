#pragma once
// A RIFF/WAVE writer for 16-bit mono PCM: the shipped clips are written by us, byte for byte the same
// on every run.
#include <cstdint>
#include <span>
#include <vector>

namespace brindlemar::gen_audio {

// Samples in [-1, 1]; anything outside is clipped.
std::vector<std::uint8_t> wav_pcm16(std::span<const float> samples, std::uint32_t rate);

}  // namespace brindlemar::gen_audio
