/*
 * Gives the stage validators tolerant JSON lookups, strict value tests, comparisons of
 * path-and-digest maps, and file checks. Lookups turn absence into null, and the value tests
 * reject null, so a validator can chain them without testing for each member first. File checks
 * stop at the first failure and hand its error up.
 */
#include "client/dev/terrain/t_map_review/stage_check.hpp"

#include <fmt/format.h>

#include "client/dev/terrain/t_map_review/admission.hpp"
#include "client/dev/terrain/t_map_review/model.hpp"

namespace brindlemar::client::t_map_review {

namespace {
// One static null, so a reference to a missing member stays valid after the call.
const Value kNull;
}

const Value& member(const Value& object, std::string_view key) {
  const Value* v = object.find(key);
  return v ? *v : kNull;
}

// A missing step leaves the walk on null, and the remaining keys then read as null too.
const Value& member(const Value& object, std::initializer_list<std::string_view> path) {
  const Value* at = &object;
  for (std::string_view key : path) at = &member(*at, key);
  return *at;
}

bool is_true(const Value& v) { return v.as_bool() == std::optional<bool>(true); }
bool is_false(const Value& v) { return v.as_bool() == std::optional<bool>(false); }
bool string_is(const Value& v, std::string_view expected) { return v.as_string() && *v.as_string() == expected; }
bool integer_is(const Value& v, std::int64_t expected) { return v.as_i64() == std::optional(expected); }
bool number_is(const Value& v, double expected) { return v.is_number() && *v.as_f64() == expected; }
// The length test refuses a pin of any other size even when both strings match.
bool digest_is(const Value& v, std::string_view pinned) {
  return v.as_string() && v.as_string()->size() == 64 && *v.as_string() == pinned;
}

// Position in the counts decides the key, so RoleCounts must keep the order of kRoleKeys.
Value roles_json(const RoleCounts& roles) {
  core::json::Object o;
  for (std::size_t i = 0; i < roles.size(); ++i) o.set(kRoleKeys[i], roles[i]);
  return o;
}

bool roles_are(const Value& v, const RoleCounts& roles) { return core::json::equal(v, roles_json(roles)); }

std::string script(std::string_view name) { return fmt::format("{}{}", name, kScriptExt); }

std::set<std::string> keys(const Hashes& h) {
  std::set<std::string> out;
  for (const auto& [k, v] : h) out.insert(k);
  return out;
}

std::set<std::string> path_set(std::initializer_list<std::string_view> paths) {
  return std::set<std::string>(paths.begin(), paths.end());
}

// Extra entries in the whole are allowed, and an empty part holds in any map.
bool holds(const Hashes& whole, const Hashes& part) {
  for (const auto& [path, sha] : part)
    if (!maps_to(whole, path, sha)) return false;
  return true;
}

// Compares paths only; a changed digest under a known path shows up in holds instead.
std::set<std::string> added_paths(const Hashes& inputs, const Hashes& base) {
  std::set<std::string> out;
  for (const auto& [path, sha] : inputs)
    if (!base.contains(path)) out.insert(path);
  return out;
}

bool maps_to(const Hashes& inputs, std::string_view path, std::string_view sha) {
  const auto it = inputs.find(std::string(path));
  return it != inputs.end() && it->second == sha;
}

Startup<void> rehash(const std::filesystem::path& repo, const Hashes& inputs, const Hashes& outputs) {
  for (const auto& [path, sha] : inputs)
    if (auto r = repo_file(repo, path, sha); !r) return r.error();
  // Read whole: the stage goes on to read its model.
  for (const auto& [path, sha] : outputs)
    if (auto r = repo_bytes(repo, path, sha); !r) return r.error();
  return {};
}

Startup<Value> stage_model(const std::filesystem::path& repo, const std::string& path, const Hashes& outputs,
                           std::uint64_t triangles) {
  auto model = repo_bytes(repo, path, hash_of(outputs, path));
  if (!model) return model.error();
  // Framing and triangle total are checked before glb_json_chunk cuts the JSON out of the bytes.
  if (auto r = validate_model(*model, triangles); !r) return r.error();
  auto gltf = core::json::read(glb_json_chunk(*model));
  if (!gltf) return json_error(gltf.error);
  return std::move(*gltf.value);
}

// The message is parsed as a format string at run time, so literal braces in it must be doubled.
Startup<void> array_budget(const Value& gltf, const std::array<std::uint64_t, 4>& budget, std::string_view message) {
  for (std::size_t i = 0; i < budget.size(); ++i) {
    const auto* array = member(gltf, kBudgetKeys[i]).as_array();
    if (!array || array->size() != budget[i])
      return StartupError(fmt::format(fmt::runtime(message), kBudgetKeys[i]));
  }
  return {};
}

}  // namespace brindlemar::client::t_map_review
