#include "engine/base/log.hpp"
#include "engine/ecs/commands.hpp"

namespace engine::ecs {

namespace detail {
void warn_missing(std::string_view action, std::string_view what, Entity e) {
  ENGINE_WARN("ecs: {} of {} skipped: entity {} does not exist", action, what, e);
}
}  // namespace detail

EntityCommands& EntityCommands::despawn() {
  commands_->push([e = entity_](World& w) {
    if (!w.despawn(e)) detail::warn_missing("despawn", "entity", e);
  });
  return *this;
}

EntityCommands& EntityCommands::try_despawn() {
  commands_->push([e = entity_](World& w) { w.despawn(e); });
  return *this;
}

EntityCommands& EntityCommands::despawn_descendants() {
  commands_->push([e = entity_](World& w) {
    if (!w.exists(e)) detail::warn_missing("despawn_descendants", "entity", e);
    else w.despawn_descendants(e);
  });
  return *this;
}

EntityCommands& EntityCommands::add_child(Entity child) {
  commands_->push([e = entity_, child](World& w) {
    if (!w.exists(e) || !w.exists(child)) detail::warn_missing("add_child", "entity", w.exists(e) ? child : e);
    else w.add_child(e, child);
  });
  return *this;
}

EntityCommands& EntityCommands::insert_child(std::size_t index, Entity child) {
  commands_->push([e = entity_, index, child](World& w) {
    if (!w.exists(e) || !w.exists(child)) detail::warn_missing("insert_child", "entity", w.exists(e) ? child : e);
    else w.insert_child(e, index, child);
  });
  return *this;
}

EntityCommands& EntityCommands::set_parent(Entity parent) {
  commands_->push([e = entity_, parent](World& w) {
    if (!w.exists(e) || !w.exists(parent)) detail::warn_missing("set_parent", "entity", w.exists(e) ? parent : e);
    else w.add_child(parent, e);
  });
  return *this;
}

EntityCommands& EntityCommands::remove_parent() {
  commands_->push([e = entity_](World& w) {
    if (!w.exists(e)) detail::warn_missing("remove_parent", "entity", e);
    else w.remove_parent(e);
  });
  return *this;
}

}  // namespace engine::ecs
