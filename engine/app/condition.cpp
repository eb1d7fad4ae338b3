#include "engine/app/condition.hpp"

namespace engine::app {
namespace {

class CombinedCondition final : public ecs::System {
 public:
  enum class Op { And, Or, Not };
  CombinedCondition(Op op, std::unique_ptr<ecs::System> a, std::unique_ptr<ecs::System> b, std::string name)
      : op_(op), a_(std::move(a)), b_(std::move(b)) {
    meta_.name = std::move(name);
  }
  void initialize(ecs::World& w) override {
    a_->initialize(w);
    if (b_) b_->initialize(w);
  }
  bool is_initialized() const override { return a_->is_initialized() && (!b_ || b_->is_initialized()); }
  bool is_exclusive() const override { return a_->is_exclusive() || (b_ && b_->is_exclusive()); }
  bool run(ecs::World& w) override {
    const bool first = evaluate(*a_, w);
    switch (op_) {
      case Op::Not: result_ = !first; break;
      case Op::And: result_ = first && evaluate(*b_, w); break;
      case Op::Or: result_ = first || evaluate(*b_, w); break;
    }
    return true;
  }
  void apply_deferred(ecs::World&) override {}
  bool last_result() const override { return result_; }

 private:
  Op op_;
  std::unique_ptr<ecs::System> a_, b_;
  bool result_ = false;
};

Condition combine(CombinedCondition::Op op, Condition a, std::optional<Condition> b, std::string name) {
  return Condition(
      [op, a = std::move(a), b = std::move(b), name]() -> std::unique_ptr<ecs::System> {
        return std::make_unique<CombinedCondition>(op, a.instantiate(), b ? b->instantiate() : nullptr, name);
      },
      name);
}

}  // namespace

Condition operator&&(Condition a, Condition b) {
  std::string name = "(" + a.name() + " && " + b.name() + ")";
  return combine(CombinedCondition::Op::And, std::move(a), std::move(b), std::move(name));
}
Condition operator||(Condition a, Condition b) {
  std::string name = "(" + a.name() + " || " + b.name() + ")";
  return combine(CombinedCondition::Op::Or, std::move(a), std::move(b), std::move(name));
}
Condition operator!(Condition a) {
  std::string name = "!" + a.name();
  return combine(CombinedCondition::Op::Not, std::move(a), std::nullopt, std::move(name));
}

}  // namespace engine::app
