#pragma once
// A schedule: systems in a deterministic order (declared edges first, then registration order), run
// one after another on one thread. Commands a system queues are applied before the next one runs.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/app/config.hpp"
#include "engine/app/label.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ecs/world.hpp"

namespace engine::app {

class Schedule {
 public:
  explicit Schedule(ScheduleLabel label) : label_(std::move(label)) {}
  Schedule(const Schedule&) = delete;
  Schedule& operator=(const Schedule&) = delete;

  void add(SystemConfigs configs);
  void configure(SetConfigs configs);

  // Orders the systems and initialises them; a cycle is a broken invariant.
  void initialize(ecs::World& world);
  void run(ecs::World& world);

  const ScheduleLabel& label() const { return label_; }
  std::size_t system_count() const { return systems_.size(); }
  bool empty() const { return systems_.empty(); }
  // System names in run order (orders the graph first if needed).
  std::vector<std::string> order();
  // The run order for people: one line per system with its named sets, outermost first, and the
  // conditions that gate it.
  std::string describe();
  // The cycle (systems and set boundaries), if the graph has one; empty when it orders.
  std::vector<std::string> find_cycle();

 private:
  struct SystemNode {
    std::unique_ptr<ecs::System> system;
    Label self;
    std::vector<Label> parents;
    std::vector<std::unique_ptr<ecs::System>> conditions;
  };
  struct SetNode {
    Label label;
    std::vector<Label> parents;
    std::vector<std::unique_ptr<ecs::System>> conditions;
  };
  struct Edge {
    Label before, after;
  };

  // Adds a configs tree; returns the label that stands for it in chains.
  Label add_node(SystemConfigs& configs, const std::vector<Label>& inherited_sets);
  SetNode& set_node(const Label& label);
  std::vector<std::size_t> members(const Label& label);
  // Topological order; on a cycle returns false and leaves the cycle's nodes in `cycle`.
  bool sort(std::vector<std::size_t>& order, std::vector<std::size_t>& cycle);
  std::string node_name(std::size_t node) const;
  // Named sets above the labels, outermost first, each once.
  void named_sets(const std::vector<Label>& parents, std::vector<std::string>& out) const;
  void build();

  ScheduleLabel label_;
  std::vector<SystemNode> systems_;
  std::vector<SetNode> sets_;
  std::unordered_map<Label, std::size_t, LabelHash> set_index_;
  std::vector<Edge> edges_;
  std::uint64_t next_anonymous_ = 0;

  bool dirty_ = true;
  bool running_ = false;
  std::vector<std::size_t> order_;
  std::vector<std::vector<std::size_t>> gating_sets_;  // per system: ancestor sets with conditions
  std::vector<std::int8_t> set_verdict_;                // per run: -1 unknown, 0 skip, 1 run
};

// All schedules of an app, kept in the world so exclusive systems can run them.
class Schedules {
 public:
  Schedule& entry(const ScheduleLabel& label);
  Schedule* get(const ScheduleLabel& label);
  bool contains(const ScheduleLabel& label) const { return map_.count(label) != 0; }
  // Every schedule's label in the order the schedules were made, so a listing of them is the same
  // from run to run.
  const std::vector<ScheduleLabel>& labels() const { return labels_; }

 private:
  std::unordered_map<Label, std::unique_ptr<Schedule>, LabelHash> map_;
  std::vector<ScheduleLabel> labels_;
};

// Runs a schedule by label when it exists; returns whether it did.
bool run_schedule(ecs::World& world, const ScheduleLabel& label);

}  // namespace engine::app
