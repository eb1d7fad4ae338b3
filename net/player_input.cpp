/*
 * Adapts PlayerInput's compact encoding to the networking library's codec type with two lambdas
 * that capture nothing.
 */
#include "net/player_input.hpp"

namespace brindlemar::net {

engine::netcode::InputCodec<PlayerInput> player_input_codec() {
  return {[](const PlayerInput& input, Writer& w) { Compact<PlayerInput>::write(w, input); },
          [](Reader& r) { return read_compact<PlayerInput>(r); }};
}

}  // namespace brindlemar::net
