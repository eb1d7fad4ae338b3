#include "sim/roster.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace brindlemar::sim {

ClassKind ClassDraw::next() {
  state = state * 747796405u + 2891336453u;
  const std::uint32_t x = ((state >> ((state >> 28) + 4)) ^ state) * 277803737u;
  const std::uint32_t out = (x >> 22) ^ x;
  return kClassKinds[out & 3];
}

std::vector<RosterBot> bot_roster(const ActiveTeams& teams, std::uint8_t size, std::optional<Team> local,
                                  ClassDraw& draw) {
  size = std::clamp<std::uint8_t>(size, 1, 8);
  const std::uint8_t k = size / 3;
  std::vector<RosterBot> out;
  for (Team t : kTeams) {
    if (!teams.contains(t)) continue;
    const bool own = local == t;
    const std::uint8_t n = own ? size - 1 : size;
    if (n == 0) continue;
    const std::uint8_t f = n > k ? n - k : 0;
    const std::size_t first = out.size();
    bool healer = false;
    for (std::uint8_t i = 0; i < n; ++i) {
      const bool guard = i >= f;
      ClassKind c;
      if (own && i == 0) c = n > k ? ClassKind::Eldritch : ClassKind::Healer;
      else if (own && guard && i == f) c = ClassKind::Healer;
      else c = draw.next();
      healer = healer || c == ClassKind::Healer;
      out.push_back(RosterBot{t, c, guard, i});
    }
    if (size >= 3 && !healer) out[first + f].class_kind = ClassKind::Healer;
  }
  return out;
}

Vec3 formation_spot(const MapDef& map, Team team, std::uint8_t number) {
  // Lateral then back offsets, by the bot's number modulo 8.
  constexpr std::array<std::array<float, 2>, 8> kFormation{{
      {-4, 0}, {4, 0}, {-8, 0}, {8, 0}, {-4, 4}, {4, 4}, {-8, 4}, {8, 4},
  }};
  const auto i = static_cast<std::size_t>(team);
  const Vec3 s = map.spawns[i];
  float dx = map.nodes[i].x, dz = map.nodes[i].z;
  const float len = std::sqrt(dx * dx + dz * dz);
  if (len > 0.0f && std::isfinite(len)) {
    dx /= len;
    dz /= len;
  } else {
    dx = dz = 0.0f;
  }
  const auto [l, b] = kFormation[number % 8];
  return Vec3(s.x - l * dz - b * dx, s.y, s.z + l * dx - b * dz);
}

}  // namespace brindlemar::sim
