#include "sim/model/team.hpp"

#include <nlohmann/json.hpp>

namespace brindlemar::sim {
namespace {

// Tags are u32 on the wire: five bytes of 7 bits cover them.
constexpr unsigned kTagBytes = 5;
constexpr std::uint64_t kTagMax = 0xFFFFFFFFu;

template <class E, std::size_t N>
std::optional<E> from_name(const std::string_view (&names)[N], std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

template <class E>
std::optional<E> decode_tag(WireReader& in, std::uint64_t count) {
  const auto tag = in.varint(kTagBytes, kTagMax);
  if (!tag) return std::nullopt;
  if (*tag >= count) {
    in.fail(WireError::InvalidTag);
    return std::nullopt;
  }
  return static_cast<E>(*tag);
}

}  // namespace

std::optional<Team> team_from_name(std::string_view name) { return from_name<Team>(kTeamNames, name); }

std::optional<ClassKind> class_kind_from_name(std::string_view name) {
  return from_name<ClassKind>(kClassKindNames, name);
}

void to_json(nlohmann::json& j, Team t) { j = std::string(name_of(t)); }
void to_json(nlohmann::json& j, ClassKind c) { j = std::string(name_of(c)); }

void encode(std::vector<std::uint8_t>& out, Team t) { write_varint(out, static_cast<std::uint8_t>(t)); }
void encode(std::vector<std::uint8_t>& out, ClassKind c) { write_varint(out, static_cast<std::uint8_t>(c)); }

std::optional<Team> decode_team(WireReader& in) { return decode_tag<Team>(in, std::size(kTeams)); }

std::optional<ClassKind> decode_class_kind(WireReader& in) {
  return decode_tag<ClassKind>(in, std::size(kClassKinds));
}

}  // namespace brindlemar::sim
