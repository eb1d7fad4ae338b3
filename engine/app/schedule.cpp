#include "engine/app/schedule.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <unordered_set>

#include "engine/core/fatal.hpp"

namespace engine::app {

Schedule::SetNode& Schedule::set_node(const Label& label) {
  auto it = set_index_.find(label);
  if (it != set_index_.end()) return sets_[it->second];
  set_index_.emplace(label, sets_.size());
  sets_.push_back(SetNode{label, {}, {}});
  return sets_.back();
}

Label Schedule::add_node(SystemConfigs& configs, const std::vector<Label>& inherited_sets) {
  Label self;
  if (configs.system_) {
    self = Label{Label::Kind::Instance, 0, systems_.size(), configs.system_->name()};
    SystemNode node;
    node.system = std::move(configs.system_);
    node.self = self;
    node.parents = inherited_sets;
    node.parents.insert(node.parents.end(), configs.sets_.begin(), configs.sets_.end());
    for (const auto& c : configs.conditions_) node.conditions.push_back(c.instantiate());
    for (const auto& s : node.parents) set_node(s);
    systems_.push_back(std::move(node));
  } else {
    self = Label{Label::Kind::Anonymous, 0, next_anonymous_++, "group"};
    auto& group = set_node(self);
    group.parents = inherited_sets;
    group.parents.insert(group.parents.end(), configs.sets_.begin(), configs.sets_.end());
    for (const auto& c : configs.conditions_) group.conditions.push_back(c.instantiate());
    const auto parents = group.parents;
    for (const auto& s : parents) set_node(s);
    Label previous;
    bool has_previous = false;
    for (auto& child : configs.children_) {
      Label rep = add_node(child, {self});
      if (configs.chained_ && has_previous) edges_.push_back(Edge{previous, rep});
      previous = rep;
      has_previous = true;
    }
  }
  for (const auto& b : configs.before_) edges_.push_back(Edge{self, b});
  for (const auto& a : configs.after_) edges_.push_back(Edge{a, self});
  return self;
}

void Schedule::add(SystemConfigs configs) {
  if (running_) fatal_invariant(fmt::format("systems added to schedule {} while it runs", label_.name));
  add_node(configs, {});
  dirty_ = true;
}

void Schedule::configure(SetConfigs configs) {
  for (std::size_t i = 0; i < configs.sets_.size(); ++i) {
    const Label& label = configs.sets_[i];
    auto& node = set_node(label);
    for (const auto& p : configs.parents_) {
      if (std::find(node.parents.begin(), node.parents.end(), p) == node.parents.end()) node.parents.push_back(p);
    }
    for (const auto& c : configs.conditions_) set_node(label).conditions.push_back(c.instantiate());
    for (const auto& b : configs.before_) edges_.push_back(Edge{label, b});
    for (const auto& a : configs.after_) edges_.push_back(Edge{a, label});
    if (configs.chained_ && i > 0) edges_.push_back(Edge{configs.sets_[i - 1], label});
  }
  for (const auto& p : configs.parents_) set_node(p);
  dirty_ = true;
}

std::vector<std::size_t> Schedule::members(const Label& label) {
  std::vector<std::size_t> out;
  switch (label.kind) {
    case Label::Kind::Instance:
      if (label.value < systems_.size()) out.push_back(static_cast<std::size_t>(label.value));
      break;
    case Label::Kind::SystemFn:
    case Label::Kind::SystemType:
      for (std::size_t i = 0; i < systems_.size(); ++i)
        if (label.matches(systems_[i].system->key)) out.push_back(i);
      break;
    default: {
      // Systems whose set ancestry reaches the label.
      for (std::size_t i = 0; i < systems_.size(); ++i) {
        std::vector<Label> stack = systems_[i].parents;
        std::unordered_set<Label, LabelHash> seen;
        bool found = false;
        while (!stack.empty() && !found) {
          Label l = stack.back();
          stack.pop_back();
          if (!seen.insert(l).second) continue;
          if (l == label) found = true;
          else if (auto it = set_index_.find(l); it != set_index_.end())
            for (const auto& p : sets_[it->second].parents) stack.push_back(p);
        }
        if (found) out.push_back(i);
      }
    }
  }
  return out;
}

bool Schedule::sort(std::vector<std::size_t>& order, std::vector<std::size_t>& cycle) {
  const std::size_t n = systems_.size();
  std::vector<std::vector<std::size_t>> next(n);
  std::vector<std::size_t> indegree(n, 0);
  std::unordered_set<std::uint64_t> seen;
  std::unordered_map<Label, std::vector<std::size_t>, LabelHash> cache;
  auto members_of = [&](const Label& l) -> const std::vector<std::size_t>& {
    auto it = cache.find(l);
    if (it == cache.end()) it = cache.emplace(l, members(l)).first;
    return it->second;
  };
  for (const auto& e : edges_) {
    const auto& from = members_of(e.before);
    const auto& to = members_of(e.after);
    for (std::size_t a : from) {
      for (std::size_t b : to) {
        if (a == b) continue;
        if (!seen.insert((std::uint64_t{a} << 32) | b).second) continue;
        next[a].push_back(b);
        ++indegree[b];
      }
    }
  }
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  for (std::size_t i = 0; i < n; ++i)
    if (indegree[i] == 0) ready.push(i);
  order.clear();
  while (!ready.empty()) {
    const std::size_t i = ready.top();
    ready.pop();
    order.push_back(i);
    for (std::size_t j : next[i])
      if (--indegree[j] == 0) ready.push(j);
  }
  if (order.size() == n) return true;
  // Walk back along unresolved edges until a node repeats: that loop is a cycle.
  cycle.clear();
  std::vector<std::size_t> prev(n, n);
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b : next[a])
      if (indegree[a] > 0 && indegree[b] > 0) prev[b] = a;
  std::size_t start = n;
  for (std::size_t i = 0; i < n; ++i)
    if (indegree[i] > 0) {
      start = i;
      break;
    }
  std::vector<std::size_t> path;
  std::vector<std::int64_t> pos(n, -1);
  for (std::size_t cur = start; cur < n && pos[cur] < 0; cur = prev[cur]) {
    pos[cur] = static_cast<std::int64_t>(path.size());
    path.push_back(cur);
    if (prev[cur] < n && pos[prev[cur]] >= 0) {
      cycle.assign(path.begin() + pos[prev[cur]], path.end());
      std::reverse(cycle.begin(), cycle.end());
      break;
    }
  }
  return false;
}

void Schedule::build() {
  std::vector<std::size_t> cycle;
  if (!sort(order_, cycle)) {
    std::string names;
    for (std::size_t i : cycle) names += (names.empty() ? "" : " -> ") + systems_[i].system->name();
    fatal_invariant(fmt::format("schedule {}: systems form a cycle: {}", label_.name, names));
  }
  // Ancestor sets with conditions, outermost last (each set's verdict is cached per run anyway).
  gating_sets_.assign(systems_.size(), {});
  for (std::size_t i = 0; i < systems_.size(); ++i) {
    std::vector<Label> stack(systems_[i].parents.rbegin(), systems_[i].parents.rend());
    std::unordered_set<Label, LabelHash> seen;
    while (!stack.empty()) {
      Label l = stack.back();
      stack.pop_back();
      if (!seen.insert(l).second) continue;
      auto it = set_index_.find(l);
      if (it == set_index_.end()) continue;
      const auto& node = sets_[it->second];
      for (auto p = node.parents.rbegin(); p != node.parents.rend(); ++p) stack.push_back(*p);
      if (!node.conditions.empty()) gating_sets_[i].push_back(it->second);
    }
    // Outer sets decide first.
    std::reverse(gating_sets_[i].begin(), gating_sets_[i].end());
  }
  dirty_ = false;
}

std::vector<std::string> Schedule::order() {
  if (dirty_) build();
  std::vector<std::string> names;
  for (std::size_t i : order_) names.push_back(systems_[i].system->name());
  return names;
}

std::vector<std::string> Schedule::find_cycle() {
  std::vector<std::size_t> order, cycle;
  std::vector<std::string> names;
  if (sort(order, cycle)) return names;
  for (std::size_t i : cycle) names.push_back(systems_[i].system->name());
  return names;
}

void Schedule::initialize(ecs::World& world) {
  if (dirty_) build();
  for (auto& node : systems_) {
    node.system->initialize(world);
    for (auto& c : node.conditions) c->initialize(world);
  }
  for (auto& set : sets_)
    for (auto& c : set.conditions) c->initialize(world);
}

void Schedule::run(ecs::World& world) {
  if (running_) fatal_invariant(fmt::format("schedule {} ran inside itself", label_.name));
  if (dirty_) build();
  running_ = true;
  set_verdict_.assign(sets_.size(), -1);
  for (std::size_t i : order_) {
    auto& node = systems_[i];
    bool allowed = true;
    for (std::size_t s : gating_sets_[i]) {
      if (set_verdict_[s] < 0) {
        bool ok = true;
        for (auto& c : sets_[s].conditions) ok = evaluate(*c, world) && ok;
        set_verdict_[s] = ok ? 1 : 0;
      }
      if (set_verdict_[s] == 0) {
        allowed = false;
        break;
      }
    }
    if (!allowed) continue;
    // Every condition is evaluated, so stateful ones see each chance.
    bool ok = true;
    for (auto& c : node.conditions) ok = evaluate(*c, world) && ok;
    if (!ok) continue;
    node.system->run(world);
    node.system->apply_deferred(world);
  }
  running_ = false;
}

Schedule& Schedules::entry(const ScheduleLabel& label) {
  auto& slot = map_[label];
  if (!slot) slot = std::make_unique<Schedule>(label);
  return *slot;
}

Schedule* Schedules::get(const ScheduleLabel& label) {
  auto it = map_.find(label);
  return it == map_.end() ? nullptr : it->second.get();
}

bool run_schedule(ecs::World& world, const ScheduleLabel& label) {
  auto* schedules = world.resource_ptr<Schedules>();
  if (!schedules) return false;
  Schedule* schedule = schedules->get(label);
  if (!schedule) return false;
  schedule->run(world);
  return true;
}

}  // namespace engine::app
