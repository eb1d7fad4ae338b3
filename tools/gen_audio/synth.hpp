#pragma once
// Deterministic sounds for every clip name: tones, noise bursts and seamless loops, chosen from the
// name so that each family (casts, hits, bounces, runes, interface, music) sounds alike.
#include <cstdint>
#include <string_view>
#include <vector>

namespace brindlemar::gen_audio {

inline constexpr std::uint32_t kRate = 22050;

// The samples of the clip `name` at kRate; loops ("ambient_loop", "lobby_music") end where they start.
std::vector<float> synthesize(std::string_view name);

}  // namespace brindlemar::gen_audio
