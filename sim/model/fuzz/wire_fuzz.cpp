// libFuzzer target: the rules' compact binary reader. The first byte picks what is read (team,
// class kind, status effect, or a raw varint / float); what decodes must encode to a fixed point
// (encoding what its encoding decodes to gives the same bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "sim/model/status_effect.hpp"
#include "sim/model/team.hpp"
#include "sim/model/wire.hpp"

using namespace brindlemar::sim;

namespace {

template <typename T, typename Decode>
void round_trip(std::span<const std::uint8_t> bytes, Decode decode) {
  WireReader in(bytes);
  const std::optional<T> value = decode(in);
  if (!value) {
    if (in.error() == WireError::None) std::abort();  // a refusal always says why
    return;
  }
  std::vector<std::uint8_t> first;
  encode(first, *value);
  WireReader back(first);
  const std::optional<T> again = decode(back);
  if (!again || !back.at_end()) std::abort();
  std::vector<std::uint8_t> second;
  encode(second, *again);
  if (second != first) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      round_trip<Team>(rest, decode_team);
      break;
    case 1:
      round_trip<ClassKind>(rest, decode_class_kind);
      break;
    case 2:
      round_trip<StatusEffect>(rest, decode_status_effect);
      break;
    default: {
      WireReader in(rest);
      while (!in.at_end() && in.error() == WireError::None) {
        (void)in.varint(static_cast<unsigned>(1 + data[0] % 10), ~std::uint64_t{0} >> (data[0] % 64));
        (void)in.f32_le();
        (void)in.byte();
      }
    }
  }
  return 0;
}
