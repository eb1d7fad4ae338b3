#pragma once
// The voice components other screens put on their nodes: the controls panel's three buttons and
// their labels, and the in-match speaking list.
#include <cstdint>

namespace brindlemar::client::voice {

// On a button of the controls panel: which voice control it is.
enum class VoiceAction : std::uint8_t {
  RebindKey = 0,
  ToggleVoice = 1,
  NextMicrophone = 2,
};

struct PttLabel {};
struct VoiceToggleLabel {};
struct MicLabel {};

// The column into which the speaker rows are put.
struct SpeakingHud {};

}  // namespace brindlemar::client::voice
