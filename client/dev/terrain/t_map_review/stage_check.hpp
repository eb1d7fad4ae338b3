#pragma once
// What every material stage proves the same way: its identity, that it extends the chain of the
// stage below exactly, its pins, its evidence, and the model it produced.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>

#include "client/base/startup_error.hpp"
#include "client/dev/terrain/t_map_review/checks.hpp"
#include "client/dev/terrain/t_map_review/pins.hpp"
#include "core/json.hpp"

namespace brindlemar::client::t_map_review {

using core::json::Value;

// A member of an object, reading as null when absent (or when `object` is not one).
const Value& member(const Value& object, std::string_view key);
const Value& member(const Value& object, std::initializer_list<std::string_view> path);

bool is_true(const Value& v);
bool is_false(const Value& v);
bool string_is(const Value& v, std::string_view expected);
// A JSON integer that fits a signed 64-bit value, equal to `expected`; a float never is one.
bool integer_is(const Value& v, std::int64_t expected);
// Any number whose value as a 64-bit float is `expected`.
bool number_is(const Value& v, double expected);
// A 64-character string equal to the pinned digest.
bool digest_is(const Value& v, std::string_view pinned);
// JSON-equal to an object of the six role counts.
bool roles_are(const Value& v, const RoleCounts& roles);
Value roles_json(const RoleCounts& roles);
inline constexpr std::string_view kRoleKeys[] = {"Ceilings:flat",   "Ceilings:textured", "Floors:flat",
                                                 "Floors:textured", "Walls:flat",        "Walls:textured"};

// A pipeline script named without its extension, as it lies on disk.
std::string script(std::string_view name);

std::set<std::string> keys(const Hashes& h);
std::set<std::string> path_set(std::initializer_list<std::string_view> paths);
// Every entry of `part` in `whole` with the identical digest.
bool holds(const Hashes& whole, const Hashes& part);
// The paths of `inputs` that `base` does not hold.
std::set<std::string> added_paths(const Hashes& inputs, const Hashes& base);
// `inputs` maps `path` to exactly `sha`.
bool maps_to(const Hashes& inputs, std::string_view path, std::string_view sha);

// Every input in ascending path order, then every output, checked against its digest.
Startup<void> rehash(const std::filesystem::path& repo, const Hashes& inputs, const Hashes& outputs);

// The model output: read, framing and triangle total checked, its glTF JSON parsed.
Startup<Value> stage_model(const std::filesystem::path& repo, const std::string& path, const Hashes& outputs,
                           std::uint64_t triangles);

// The arrays `meshes`, `materials`, `images`, `textures` of the budgeted lengths; the message names
// the first that differs in place of its braces.
Startup<void> array_budget(const Value& gltf, const std::array<std::uint64_t, 4>& budget, std::string_view message);
inline constexpr std::string_view kBudgetKeys[] = {"meshes", "materials", "images", "textures"};

}  // namespace brindlemar::client::t_map_review
