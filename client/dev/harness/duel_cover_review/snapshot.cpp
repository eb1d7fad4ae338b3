// One observation of the duel cover fixture: every check the run relies on, in order, then the
// reading itself and its JSON form.
#include <cmath>
#include <limits>
#include <vector>

#include "client/dev/harness/duel_cover_review/review.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/query.hpp"
#include "sim/bots.hpp"
#include "sim/components.hpp"
#include "sim/duel.hpp"
#include "sim/map/arena_traits.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client::duel_cover_review {

using namespace engine;
namespace json = core::json;

namespace {

// NaN and infinity in any component both count as not finite.
bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

json::Value vec(Vec3 v) { return json::Array{v.x, v.y, v.z}; }

// A missing slot or team component counts as not seated.
bool seated_as(ecs::World& w, ecs::Entity e, std::uint8_t seat, sim::Team team) {
  const auto* slot = w.get<sim::DuelSlot>(e);
  const auto* t = w.get<sim::Team>(e);
  return slot && t && slot->seat == seat && *t == team;
}

// An avatar that is still loading gives false here, which ends up in `scene_ready` and does not
// fail the run.
bool avatar_ready(ecs::World& w, ecs::Entity avatar) {
  const auto* instance = w.get<scene::SceneInstance>(avatar);
  const auto* spawner = w.resource_ptr<scene::SceneSpawner>();
  return w.exists(avatar) && instance && spawner && spawner->instance_is_ready(instance->id);
}

// The rows hold references into the world's component storage, so they may be used only while
// nothing is added or removed there. `snapshot` copies out what it needs before returning.
struct NodeRow {
  using Fields = ecs::Fields<ecs::Entity, const sim::BiasNode&, const scene::Transform&>;
  ecs::Entity entity;
  const sim::BiasNode& node;
  const scene::Transform& transform;
};

}  // namespace

// A missing phase resource counts as not waiting, so in `observe` the failed check then ends the
// run.
bool duel_waiting(ecs::World& world) {
  const auto* phase = world.resource_ptr<sim::DuelPhase>();
  return phase && phase->value == sim::DuelPhase::Waiting;
}

// Changes nothing in the world or the review. The checks go from the match context to the actors,
// then the ground and the nodes, and the first one that fails gives the text. `observe` turns that
// text into the run's failure unless the duel is still waiting.
std::variant<CoverSnapshot, std::string> snapshot(ecs::World& w, const Review& r) {
  if (!r.seeded()) return std::string("actors not seeded");
  const ecs::Entity human = *r.human, bot = *r.bot;
  const auto* map = w.resource_ptr<sim::MapDef>();
  const auto* phase = w.resource_ptr<sim::DuelPhase>();
  // A phase of Waiting fails here as well, which is why `observe` asks `duel_waiting` before it
  // keeps the text.
  if (!map || !sim::is_duel_arena(map->id) || !phase || phase->value != sim::DuelPhase::Running)
    return std::string("map/phase context changed");
  const auto* config = w.resource_ptr<sim::DuelConfig>();
  if (!config || config->teams != std::array{sim::Team::Red, sim::Team::Blue} || config->fill_bots ||
      !sim::is_duel_arena(config->map) || config->slots != 2)
    return std::string("Duel configuration changed");
  // Exactly two of each, so together with the seat checks below no third player can take part
  // unnoticed.
  if (w.count<sim::Player>() != 2 || w.count<sim::DuelSlot>() != 2) return std::string("wrong player/slot census");
  if (!seated_as(w, human, 0, sim::Team::Red) || !seated_as(w, bot, 1, sim::Team::Blue))
    return std::string("actor identity/team/slot changed");

  // Each component is looked up on its own so that the failure text names the missing one.
  const auto* bot_at = w.get<scene::Transform>(bot);
  if (!bot_at) return std::string("bot missing");
  const auto* human_at = w.get<scene::Transform>(human);
  if (!human_at) return std::string("human missing");
  const auto* nav = w.get<sim::BotNav>(bot);
  if (!nav) return std::string("nav missing");
  const auto* velocity = w.get<sim::Velocity>(bot);
  if (!velocity) return std::string("velocity missing");
  const auto* health = w.get<sim::Health>(bot);
  if (!health) return std::string("health missing");
  const auto* power = w.get<sim::Power>(bot);
  if (!power) return std::string("power missing");
  const Vec3 p = bot_at->translation;
  // Has to precede the comparisons below: a NaN health is not `<= 0`, so it would pass as alive.
  if (!finite(p) || !finite(human_at->translation) || !finite(nav->goal) || !finite(velocity->value) ||
      !std::isfinite(health->current) || !std::isfinite(health->max) || !std::isfinite(power->current) ||
      !std::isfinite(power->max))
    return std::string("nonfinite actor state");
  const auto* role = w.get<sim::Bot>(bot);
  if (!role || role->home_guard) return std::string("stock attacker role changed");
  // `captures_requested` is also the stage being waited for, so the human must stay alive through
  // stages 0, 1 and 2. Once the actual-shadow shot is requested the count is 3 and the human's
  // death no longer matters.
  if (r.captures_requested <= 2) {
    const auto* threat = w.get<sim::Health>(human);
    if (!threat || threat->current <= 0.0f || w.has<sim::Respawning>(human))
      return std::string("threat died/respawned before actual-shadow image");
  }
  // Unlike the human, the bot has to stay alive for the whole run.
  if (health->current <= 0.0f || w.has<sim::Respawning>(bot)) return std::string("review bot died/respawned");

  const auto* intent = w.get<sim::MoveIntent>(human);
  if (!intent) return std::string("human intent missing");
  const auto* cast = w.get<sim::CastIntent>(human);
  const auto* bias = w.get<sim::BiasIntent>(human);
  // The human must have a move intent, while cast and bias intents may be absent. The wish
  // direction is compared exactly with zero, so the slightest movement input fails the run.
  if (intent->wish_dir != Vec3(0.0f) || intent->jump || intent->descend || (cast && cast->fire) ||
      (bias && bias->request))
    return std::string("passive human input changed");

  if (!map->grid) return std::string("grid missing");
  const auto support = map->grid->clearance_at(p, 0.45f);
  if (!support) return std::string("unsupported bot");
  // The bot's origin must lie at least 1 above the floor and 1 below the top, with 0.001 of slack.
  // With floor 0 and top 3 the allowed y runs from 0.999 to 2.001. An open column has an infinite
  // top and passes the upper test, so only the floor is checked for being finite.
  if (!std::isfinite(support->floor) || p.y < support->floor + 1.0f - 0.001f || p.y > support->top - 1.0f + 0.001f)
    return std::string("bot outside support/headroom");

  std::vector<NodeRow> nodes;
  for (auto row : ecs::query<NodeRow>(w)) nodes.push_back(row);
  // Three nodes in all, and for each team value 0 to 2 exactly one node whose id equals it. A node
  // of team 2 with id 1 leaves no match for 2 and fails.
  bool canonical = nodes.size() == 3;
  for (std::uint8_t team = 0; canonical && team < 3; ++team) {
    std::size_t matches = 0;
    for (const NodeRow& n : nodes)
      if (static_cast<std::uint8_t>(n.node.team) == team && n.node.id == team) ++matches;
    canonical = matches == 1;
  }
  if (!canonical) return std::string("canonical node census changed");
  const NodeRow* yellow = nullptr;
  for (const NodeRow& n : nodes)
    if (n.node.team == sim::Team::Yellow) yellow = &n;
  // Until `observe` has latched the Yellow entity, whichever is found is accepted; afterwards a
  // different entity fails even if its team and id are right.
  if (!yellow || (r.yellow && *r.yellow != yellow->entity) || !finite(yellow->transform.translation))
    return std::string("Yellow replaced/invalid");

  const auto* server = w.resource_ptr<asset::AssetServer>();
  CoverSnapshot s;
  s.support_floor = support->floor;
  s.support_ceiling = support->top;
  s.bot = bot;
  s.human = human;
  s.yellow = yellow->entity;
  s.position = p;
  s.threat_position = human_at->translation;
  s.nav_goal = nav->goal;
  s.yellow_position = yellow->transform.translation;
  s.yellow_id = yellow->node.id;
  s.yellow_bias = yellow->node.bias;
  // Holds because the checks above have already returned for a dead or respawning bot.
  s.live = true;
  // Loading is reported, not treated as a failure; `phase_valid` accepts no stage until this is
  // true.
  s.scene_ready = avatar_ready(w, r.bot_avatar) && avatar_ready(w, r.human_avatar) && r.figure_scene && server &&
                  server->is_loaded_with_dependencies(*r.figure_scene);
  return s;
}

// Health, intent, power and velocity are read from the world at the time of the call, while the
// rest comes from the snapshot. Call it before the world moves on, or the line mixes two moments.
// A component or clock that is gone becomes null.
json::Value json_snapshot(ecs::World& w, const CoverSnapshot& s) {
  const auto* health = w.get<sim::Health>(s.bot);
  const auto* intent = w.get<sim::MoveIntent>(s.bot);
  const auto* power = w.get<sim::Power>(s.bot);
  const auto* velocity = w.get<sim::Velocity>(s.bot);
  const auto* real = w.resource_ptr<app::Time<app::Real>>();
  const auto* fixed = w.resource_ptr<app::Time<app::Fixed>>();
  // JSON has no number for infinity, so this flag tells readers that the column is open upwards.
  const bool unbounded = s.support_ceiling == std::numeric_limits<float>::infinity();
  // Keys are in alphabetical order. `yellow` is the node's position and `yellow_entity` its
  // entity; entities are written as their raw bits.
  return json::Object{
      {"bot", s.bot.to_bits()},
      {"fixed_seconds", fixed ? json::Value(fixed->elapsed_secs_f64()) : json::Value(nullptr)},
      {"health", health ? json::Value(json::Object{{"current", health->current}, {"max", health->max}})
                        : json::Value(nullptr)},
      {"human", s.human.to_bits()},
      {"intent", intent ? json::Value(json::Object{{"descend", intent->descend},
                                                   {"jump", intent->jump},
                                                   {"pitch", intent->pitch},
                                                   {"run", intent->run},
                                                   {"wish_dir", vec(intent->wish_dir)},
                                                   {"yaw", intent->yaw}})
                        : json::Value(nullptr)},
      {"live", s.live},
      {"nav_goal", vec(s.nav_goal)},
      {"position", vec(s.position)},
      {"power", power ? json::Value(json::Object{{"current", power->current}, {"max", power->max},
                                                 {"regen", power->regen}})
                      : json::Value(nullptr)},
      {"real_seconds", real ? json::Value(real->elapsed_secs_f64()) : json::Value(nullptr)},
      {"scene_ready", s.scene_ready},
      {"support_ceiling", s.support_ceiling},
      {"support_floor", s.support_floor},
      {"threat_position", vec(s.threat_position)},
      {"unbounded_ceiling", unbounded},
      {"velocity", velocity ? vec(velocity->value) : json::Value(nullptr)},
      {"yellow", vec(s.yellow_position)},
      {"yellow_bias", s.yellow_bias},
      {"yellow_entity", s.yellow.to_bits()},
      {"yellow_id", s.yellow_id},
  };
}

}  // namespace brindlemar::client::duel_cover_review
