#pragma once
// Voice chat: push-to-talk capture and Opus encoding, jitter-buffered playback of the other players,
// the settings and their controls, and the in-match speaking list.
#include <memory>

#include "engine/app/app.hpp"
#include "engine/audio/device.hpp"

namespace brindlemar::client {

struct VoicePlugin {
  // None: the SDL devices, opened on first use. Tests hand in a fake backend.
  std::shared_ptr<engine::audio::device::Host> host;
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
