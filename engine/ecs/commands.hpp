#pragma once
// Deferred world changes. Spawning hands out the entity id at once; everything else happens when the
// queue is applied (after the system that queued it, in FIFO order).
#include <spdlog/spdlog.h>

#include <utility>

#include "engine/ecs/command_queue.hpp"
#include "engine/ecs/world.hpp"

namespace engine::ecs {

class Commands;

class EntityCommands {
 public:
  EntityCommands(Commands& commands, Entity e) : commands_(&commands), entity_(e) {}

  Entity id() const { return entity_; }

  // Replaces the component; warns when the entity is gone by then.
  template <typename C>
  EntityCommands& insert(C&& component);
  // Like insert, silent when the entity is gone.
  template <typename C>
  EntityCommands& try_insert(C&& component);
  // Inserts only when the component is absent.
  template <typename C>
  EntityCommands& insert_if_new(C&& component);
  template <typename C>
  EntityCommands& remove();
  // Despawns the entity and its descendants; warns when the entity is gone.
  EntityCommands& despawn();
  EntityCommands& try_despawn();
  EntityCommands& despawn_descendants();
  EntityCommands& add_child(Entity child);
  EntityCommands& insert_child(std::size_t index, Entity child);
  EntityCommands& set_parent(Entity parent);
  EntityCommands& remove_parent();
  // Spawns children through fn(ChildSpawner&).
  template <typename F>
  EntityCommands& with_children(F&& fn);
  // Attaches an observer to this entity (see observer.hpp).
  template <typename F>
  EntityCommands& observe(F&& fn);

 private:
  Commands* commands_;
  Entity entity_;
};

class Commands {
 public:
  Commands(World& world, CommandQueue& queue) : world_(&world), queue_(&queue) {}

  EntityCommands spawn_empty() { return EntityCommands(*this, world_->reserve_entity()); }
  template <typename... Cs>
  EntityCommands spawn(Cs&&... components) {
    EntityCommands ec = spawn_empty();
    (ec.insert(std::forward<Cs>(components)), ...);
    return ec;
  }
  // Commands for an existing entity; the target is checked when the commands run.
  EntityCommands entity(Entity e) { return EntityCommands(*this, e); }

  template <typename R>
  void insert_resource(R resource) {
    push([r = std::move(resource)](World& w) mutable { w.insert_resource(std::move(r)); });
  }
  template <typename R>
  void init_resource() {
    push([](World& w) { w.init_resource<R>(); });
  }
  template <typename R>
  void remove_resource() {
    push([](World& w) { w.remove_resource<R>(); });
  }
  template <typename M>
  void write_message(M message) {
    push([m = std::move(message)](World& w) mutable { w.write_message(std::move(m)); });
  }
  template <typename E>
  void trigger(E event) {
    push([ev = std::move(event)](World& w) { w.trigger(ev); });
  }
  template <typename E>
  void trigger_targets(E event, Entity target) {
    push([ev = std::move(event), target](World& w) { w.trigger_targets(ev, target); });
  }
  // A custom command with the whole world: fn(World&).
  template <typename F>
  void queue(F&& fn) {
    push(std::forward<F>(fn));
  }

  World& world() { return *world_; }
  CommandQueue& raw_queue() { return *queue_; }

 private:
  template <typename F>
  void push(F&& fn) {
    queue_->push(std::forward<F>(fn));
  }
  friend class EntityCommands;

  World* world_;
  CommandQueue* queue_;
};

// Spawns entities as children of one parent, in order.
class ChildSpawner {
 public:
  ChildSpawner(Commands& commands, Entity parent) : commands_(&commands), parent_(parent) {}
  template <typename... Cs>
  EntityCommands spawn(Cs&&... components) {
    EntityCommands child = commands_->spawn(std::forward<Cs>(components)...);
    child.set_parent(parent_);
    return child;
  }
  Entity parent() const { return parent_; }
  Commands& commands() { return *commands_; }

 private:
  Commands* commands_;
  Entity parent_;
};

namespace detail {
void warn_missing(std::string_view action, std::string_view what, Entity e);
}

template <typename C>
EntityCommands& EntityCommands::insert(C&& component) {
  commands_->push([e = entity_, c = std::forward<C>(component)](World& w) mutable {
    if (!w.insert(e, std::move(c))) detail::warn_missing("insert", type_name<std::decay_t<C>>(), e);
  });
  return *this;
}

template <typename C>
EntityCommands& EntityCommands::try_insert(C&& component) {
  commands_->push([e = entity_, c = std::forward<C>(component)](World& w) mutable { w.insert(e, std::move(c)); });
  return *this;
}

template <typename C>
EntityCommands& EntityCommands::insert_if_new(C&& component) {
  commands_->push([e = entity_, c = std::forward<C>(component)](World& w) mutable {
    if (!w.exists(e) && !w.is_reserved(e)) {
      detail::warn_missing("insert", type_name<std::decay_t<C>>(), e);
      return;
    }
    w.insert_if_new(e, std::move(c));
  });
  return *this;
}

template <typename C>
EntityCommands& EntityCommands::remove() {
  commands_->push([e = entity_](World& w) {
    if (!w.exists(e)) detail::warn_missing("remove", type_name<C>(), e);
    else w.remove<C>(e);
  });
  return *this;
}

template <typename F>
EntityCommands& EntityCommands::with_children(F&& fn) {
  ChildSpawner spawner(*commands_, entity_);
  fn(spawner);
  return *this;
}

}  // namespace engine::ecs
