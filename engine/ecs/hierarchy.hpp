#pragma once
// Parent links, ordered children and names.
#include <string>
#include <vector>

#include "engine/ecs/entity.hpp"

namespace engine::ecs {

// The entity's parent. Inserting or removing it keeps the parent's Children in step.
struct ChildOf {
  Entity parent;
  bool operator==(const ChildOf&) const = default;
};

// Ordered children; maintained by the engine from ChildOf, never written directly.
struct Children {
  std::vector<Entity> list;
  auto begin() const { return list.begin(); }
  auto end() const { return list.end(); }
  std::size_t size() const { return list.size(); }
  bool empty() const { return list.empty(); }
  Entity operator[](std::size_t i) const { return list[i]; }
  bool operator==(const Children&) const = default;
};

struct Name {
  std::string value;
  Name() = default;
  Name(std::string v) : value(std::move(v)) {}  // NOLINT: names convert from text
  Name(const char* v) : value(v) {}             // NOLINT
  bool operator==(const Name&) const = default;
  const std::string& str() const { return value; }
};

}  // namespace engine::ecs
