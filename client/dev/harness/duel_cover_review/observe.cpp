// Every fixed step after the simulation's clean-up: the observation of the fixture, the cover spot
// the bot heads for, the bot's hostile bias outcomes on Yellow once it has hidden, and a trace line
// a second; and the evidence line writer they share.
#include <spdlog/spdlog.h>

#include "client/dev/harness/duel_cover_review/review.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "engine/app/time.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client::duel_cover_review {

using namespace engine;
namespace json = core::json;

std::array<Vec3, 12> cover_spots(std::size_t pillar) {
  const auto& box = sim::bots::kDuelPillars.at(pillar);
  const float cx = (box[0] + box[2]) / 2.0f;
  const float cz = (box[1] + box[3]) / 2.0f;
  const auto at = [](float x, float z) { return Vec3(x, 1.0f, z); };
  return {at(cx, cz - 1.7f),        at(cx, cz + 1.7f),        at(cx - 2.7f, cz),        at(cx + 2.7f, cz),
          at(cx - 1.3f, cz - 1.7f), at(cx + 1.3f, cz - 1.7f), at(cx - 1.3f, cz + 1.7f), at(cx + 1.3f, cz + 1.7f),
          at(cx - 2.7f, cz - 0.3f), at(cx - 2.7f, cz + 0.3f), at(cx + 2.7f, cz - 0.3f), at(cx + 2.7f, cz + 0.3f)};
}

std::optional<sim::CoverSpot> cover_spot_at(Vec3 goal) {
  for (std::size_t pillar = 0; pillar < sim::bots::kDuelPillars.size(); ++pillar)
    for (const Vec3 spot : cover_spots(pillar)) {
      const Vec3 d = goal - spot;
      if (glm::dot(d, d) <= 1e-6f) return sim::CoverSpot{static_cast<std::uint8_t>(pillar), spot};
    }
  return std::nullopt;
}

void Review::record(json::Value line) {
  const std::string text = review::json_line(line);
  spdlog::info("DUEL_COVER_REVIEW {}", text);
  if (review::append_record(dir, line, review::LogOpen::MustExist)) failure = "cannot append review event";
  events.push_back(std::move(line));
}

namespace {

double fixed_now(ecs::World& w) { return w.resource<app::Time<app::Fixed>>().elapsed_secs_f64(); }

// The first hostile success of the bot on Yellow since the cursor, recorded; the cursor stops just
// after it so later messages wait for the next step.
void scan_outcomes(ecs::World& w, Review& r, const CoverSnapshot& s) {
  const auto* outcomes = w.messages<sim::BiasOutcome>();
  if (!outcomes) return;
  const auto unread = outcomes->since(r.outcome_cursor.next);
  for (auto it = unread.begin(); it != unread.end(); ++it) {
    r.outcome_cursor.next = it.seq() + 1;
    if (!r.shadow_yellow_distance) continue;
    const sim::BiasOutcome& o = *it;
    if (o.actor != s.bot || o.id != s.yellow_id || !o.success || !o.hostile || o.amount == 0 || o.bias > 99 ||
        o.bias < s.yellow_bias)
      continue;
    json::Value outcome = json::Object{{"amount", o.amount}, {"hostile", true},          {"new_bias", o.bias},
                                       {"node", o.id},       {"player", o.actor.to_bits()}, {"success", true}};
    r.positive_outcome = outcome;
    r.record(json::Object{{"kind", "actual-positive-yellow"},
                          {"outcome", std::move(outcome)},
                          {"snapshot", json_snapshot(w, s)}});
    return;
  }
}

}  // namespace

void observe(ecs::World& world) {
  world.resource_scope<Review>([](ecs::World& w, ecs::Mut<Review> review) {
    Review& r = review.get_mut();
    if (!r.seeded() || r.failure || r.finished) return;
    auto taken = snapshot(w, r);
    if (auto* text = std::get_if<std::string>(&taken)) {
      if (!duel_waiting(w)) r.failure = *text;
      return;
    }
    const CoverSnapshot& s = std::get<CoverSnapshot>(taken);
    if (!r.yellow) {
      if (s.yellow_bias != 100) {
        r.failure = "Yellow was not initially full";
        return;
      }
      r.yellow = s.yellow;
    }
    if (!r.selected_cover) r.selected_cover = cover_spot_at(s.nav_goal);
    scan_outcomes(w, r, s);
    const double now = fixed_now(w);
    if (now - r.last_trace >= 1.0) {
      r.last_trace = now;
      r.record(json::Object{{"kind", "trace"}, {"snapshot", json_snapshot(w, s)}});
    }
  });
}

}  // namespace brindlemar::client::duel_cover_review
