#include "engine/app/schedule.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <unordered_set>

#include "engine/base/fatal.hpp"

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

// The ordering graph holds every system plus a begin and an end node per set: a set's members sit
// between its two nodes, so an edge to a set orders against the whole set even when it is empty, and
// a chain through an empty set still orders its neighbours.
bool Schedule::sort(std::vector<std::size_t>& order, std::vector<std::size_t>& cycle) {
  const std::size_t n = systems_.size();
  const std::size_t total = n + 2 * sets_.size();
  auto begin_of = [n](std::size_t set) { return n + 2 * set; };
  auto end_of = [n](std::size_t set) { return n + 2 * set + 1; };

  // Transitive set ancestry of systems and sets, for dropping edges between a set and its own members.
  auto ancestry = [&](const std::vector<Label>& parents) {
    std::vector<bool> seen(sets_.size(), false);
    std::vector<Label> stack = parents;
    while (!stack.empty()) {
      const Label l = stack.back();
      stack.pop_back();
      auto it = set_index_.find(l);
      if (it == set_index_.end() || seen[it->second]) continue;
      seen[it->second] = true;
      for (const auto& p : sets_[it->second].parents) stack.push_back(p);
    }
    return seen;
  };
  std::vector<std::vector<bool>> system_sets(n), set_sets(sets_.size());
  for (std::size_t i = 0; i < n; ++i) system_sets[i] = ancestry(systems_[i].parents);
  for (std::size_t j = 0; j < sets_.size(); ++j) set_sets[j] = ancestry(sets_[j].parents);

  struct Ends {
    std::vector<std::size_t> nodes;  // graph nodes standing for the label (one per matching system)
    bool is_set = false;
    std::size_t set = 0;
  };
  auto ends_of = [&](const Label& l) {
    Ends e;
    if (l.kind == Label::Kind::Instance || l.is_system()) {
      e.nodes = members(l);
    } else if (auto it = set_index_.find(l); it != set_index_.end()) {
      e.is_set = true;
      e.set = it->second;
    }
    return e;
  };
  // Whether node `a` (a system or a set) lies inside set `s`.
  auto inside = [&](const Ends& a, std::size_t node, std::size_t s) {
    return a.is_set ? (a.set == s || set_sets[a.set][s]) : system_sets[node][s];
  };

  std::vector<std::vector<std::size_t>> next(total);
  std::vector<std::size_t> indegree(total, 0);
  std::unordered_set<std::uint64_t> seen;
  auto add = [&](std::size_t a, std::size_t b) {
    if (a == b || !seen.insert((std::uint64_t{a} << 32) | b).second) return;
    next[a].push_back(b);
    ++indegree[b];
  };
  for (std::size_t j = 0; j < sets_.size(); ++j) {
    add(begin_of(j), end_of(j));
    for (const auto& p : sets_[j].parents) {
      if (auto it = set_index_.find(p); it != set_index_.end()) {
        add(begin_of(it->second), begin_of(j));
        add(end_of(j), end_of(it->second));
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    for (const auto& p : systems_[i].parents) {
      if (auto it = set_index_.find(p); it != set_index_.end()) {
        add(begin_of(it->second), i);
        add(i, end_of(it->second));
      }
    }
  }
  for (const auto& e : edges_) {
    const Ends from = ends_of(e.before);
    const Ends to = ends_of(e.after);
    const std::vector<std::size_t> from_nodes = from.is_set ? std::vector<std::size_t>{end_of(from.set)} : from.nodes;
    const std::vector<std::size_t> to_nodes = to.is_set ? std::vector<std::size_t>{begin_of(to.set)} : to.nodes;
    for (std::size_t a : from_nodes) {
      for (std::size_t b : to_nodes) {
        // An edge between a set and something inside it cannot be honoured; it is dropped.
        if (to.is_set && inside(from, from.is_set ? 0 : a, to.set)) continue;
        if (from.is_set && inside(to, to.is_set ? 0 : b, from.set)) continue;
        add(a, b);
      }
    }
  }

  // Set nodes go first when ready (they cost nothing); systems keep registration order on ties.
  auto key = [n](std::size_t node) { return node < n ? node + (std::size_t{1} << 40) : node - n; };
  std::priority_queue<std::pair<std::size_t, std::size_t>, std::vector<std::pair<std::size_t, std::size_t>>,
                      std::greater<>>
      ready;
  for (std::size_t i = 0; i < total; ++i)
    if (indegree[i] == 0) ready.emplace(key(i), i);
  order.clear();
  std::size_t done = 0;
  while (!ready.empty()) {
    const std::size_t i = ready.top().second;
    ready.pop();
    ++done;
    if (i < n) order.push_back(i);
    for (std::size_t j : next[i])
      if (--indegree[j] == 0) ready.emplace(key(j), j);
  }
  if (done == total) return true;
  // Walk back along unresolved edges until a node repeats: that loop is a cycle.
  cycle.clear();
  std::vector<std::size_t> prev(total, total);
  for (std::size_t a = 0; a < total; ++a)
    for (std::size_t b : next[a])
      if (indegree[a] > 0 && indegree[b] > 0) prev[b] = a;
  std::size_t start = total;
  for (std::size_t i = 0; i < total; ++i)
    if (indegree[i] > 0) {
      start = i;
      break;
    }
  std::vector<std::size_t> path;
  std::vector<std::int64_t> pos(total, -1);
  for (std::size_t cur = start; cur < total && pos[cur] < 0; cur = prev[cur]) {
    pos[cur] = static_cast<std::int64_t>(path.size());
    path.push_back(cur);
    if (prev[cur] < total && pos[prev[cur]] >= 0) {
      cycle.assign(path.begin() + pos[prev[cur]], path.end());
      std::reverse(cycle.begin(), cycle.end());
      break;
    }
  }
  return false;
}

std::string Schedule::node_name(std::size_t node) const {
  const std::size_t n = systems_.size();
  if (node < n) return systems_[node].system->name();
  const auto& set = sets_[(node - n) / 2];
  return fmt::format("{} {}", (node - n) % 2 == 0 ? "start of" : "end of", set.label.name);
}

void Schedule::build() {
  std::vector<std::size_t> cycle;
  if (!sort(order_, cycle)) {
    std::string names;
    for (std::size_t i : cycle) names += (names.empty() ? "" : " -> ") + node_name(i);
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

void Schedule::named_sets(const std::vector<Label>& parents, std::vector<std::string>& out) const {
  for (const Label& p : parents) {
    auto it = set_index_.find(p);
    if (it == set_index_.end()) continue;
    named_sets(sets_[it->second].parents, out);
    if (p.kind != Label::Kind::Anonymous && std::find(out.begin(), out.end(), p.name) == out.end())
      out.push_back(p.name);
  }
}

std::string Schedule::describe() {
  if (dirty_) build();
  std::string out = fmt::format("{} ({} systems)\n", label_.name, order_.size());
  std::size_t place = 0;
  for (std::size_t i : order_) {
    const SystemNode& node = systems_[i];
    std::vector<std::string> sets;
    named_sets(node.parents, sets);
    std::vector<std::string> conditions;
    for (std::size_t s : gating_sets_[i])
      for (const auto& c : sets_[s].conditions) conditions.push_back(c->name());
    for (const auto& c : node.conditions) conditions.push_back(c->name());
    out += fmt::format("{:>4}  {}", ++place, node.system->name());
    if (!sets.empty()) out += fmt::format("  [{}]", fmt::join(sets, ", "));
    if (!conditions.empty()) out += fmt::format("  if {}", fmt::join(conditions, " and "));
    out += '\n';
  }
  return out;
}

std::vector<std::string> Schedule::find_cycle() {
  std::vector<std::size_t> order, cycle;
  std::vector<std::string> names;
  if (sort(order, cycle)) return names;
  for (std::size_t i : cycle) names.push_back(node_name(i));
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
  if (!slot) {
    slot = std::make_unique<Schedule>(label);
    labels_.push_back(label);
  }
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
