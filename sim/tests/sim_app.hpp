#pragma once
// A SimPlugin app driven one fixed step per update, for the rule tests.
#include <ostream>
#include <unordered_map>
#include <vector>

#include "engine/app/app.hpp"
#include "sim/ecs.hpp"
#include "sim/player.hpp"
#include "sim/sim_plugin.hpp"

namespace brindlemar::sim::testing {

using engine::app::App;

class SimApp {
 public:
  SimApp() {
    app.add_plugins(SimPlugin{});
    app.insert_resource(engine::app::TimeUpdateStrategy::manual(engine::app::kFixedStepNs));
    app.update();  // the first frame has no delta, so no step
  }

  World& world() { return app.world(); }
  void step(int n = 1) {
    for (int i = 0; i < n; ++i) app.update();
  }

  Entity spawn(const PlayerSpawn& spawn) { return world().spawn(player_bundle(spawn)); }

  template <class C>
  C& get(Entity e) {
    return world().get_mut<C>(e).bypass_change_detection();
  }
  template <class R>
  R& res() {
    return world().resource<R>();
  }

  // Queues through commands as a system would, then applies them.
  template <class F>
  auto with_commands(F&& fn) {
    engine::ecs::Commands commands(world(), world().commands());
    auto out = fn(commands);
    world().flush();
    return out;
  }

  // Messages written since the last call.
  template <class M>
  std::vector<M> drain() {
    std::vector<M> out;
    for (const M& m : world().messages<M>()->read(cursor<M>())) out.push_back(m);
    return out;
  }

  App app;

 private:
  template <class M>
  engine::ecs::MessageCursor& cursor() {
    return cursors_[engine::type_id<M>()];
  }
  std::unordered_map<engine::TypeId, engine::ecs::MessageCursor> cursors_;
};

}  // namespace brindlemar::sim::testing

namespace brindlemar::sim {
// Readable values in test failures.
inline void PrintTo(const StatusEffect& e, std::ostream* os) { *os << debug_string(e); }
}  // namespace brindlemar::sim
