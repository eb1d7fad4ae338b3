// libFuzzer target: the per-tick input message as a server receives it, with the toy game's input
// codec. What decodes must encode to a fixed point: encoding what the encoding decodes to gives the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/netcode/input.hpp"
#include "engine/netcode/testing/toy_game.hpp"

using namespace engine::netcode;
using engine::netcode::testing::ToyInput;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const InputCodec<ToyInput> codec = testing::toy_input_codec();
  Reader in(ByteSpan(data, size));
  const auto message = decode_input_message(in, codec);
  if (!message || !in.ok()) return 0;

  const auto encode = [&](const InputMessage<ToyInput>& m) {
    Bytes out;
    Writer w(out);
    encode_input_message(m, w, codec);
    return out;
  };
  const Bytes first = encode(*message);
  Reader back(first);
  const auto reread = decode_input_message(back, codec);
  if (!reread || !back.at_end() || encode(*reread) != first) std::abort();
  return 0;
}
