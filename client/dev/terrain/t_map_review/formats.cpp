/*
 * Converts candidate documents between JSON text and the Manifest and Snapshot structs. Reading
 * runs from parse_object through Members to get, which picks the conversion from the destination's
 * C++ type and calls itself for elements. A mismatch travels up as a ParseFail that gains its
 * place at each level, and parse_object turns it into a StartupError. Writing goes the other way
 * through to_json, whose array layouts for pools and links have to stay in step with those get
 * accepts.
 */
#include "client/dev/terrain/t_map_review/formats.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <type_traits>

namespace brindlemar::client::t_map_review {

using core::json::Value;

namespace {

// Thrown and caught within this file only. A bad low bound in the fourth height starts as
// "expected a signed 16-bit integer", gains [0] and then [3] from the array readers, and leaves
// Members as "heights": [3]: [0]: expected a signed 16-bit integer.
struct ParseFail {
  std::string what;
};

// Never returns, so the readers can test a pointer or optional, call this, and dereference on the
// next line.
[[noreturn]] void fail(std::string what) { throw ParseFail{std::move(what)}; }

template <typename T>
struct IsArray : std::false_type {};
// Matches an array of whatever length, which std::is_same cannot do; get and to_json choose their
// array branches by it.
template <typename T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <typename T>
void get(const Value& v, T& out);

// Compares in 64 bits before narrowing, so a value outside the range is refused instead of
// wrapping. A pool id of 300 does not fit the 8-bit field and fails, where a bare cast would give
// 44.
template <typename T>
void get_integer(const Value& v, T& out) {
  if constexpr (std::is_unsigned_v<T>) {
    const auto u = v.as_u64();
    if (!u || *u > std::numeric_limits<T>::max()) fail(fmt::format("expected an unsigned {}-bit integer", sizeof(T) * 8));
    out = static_cast<T>(*u);
  } else {
    const auto i = v.as_i64();
    if (!i || *i < std::numeric_limits<T>::min() || *i > std::numeric_limits<T>::max())
      fail(fmt::format("expected a signed {}-bit integer", sizeof(T) * 8));
    out = static_cast<T>(*i);
  }
}

template <typename T>
void get(const Value& v, T& out) {
  // bool has to come before the integral branch, because std::is_integral is true for it as well
  // and would send it to get_integer.
  if constexpr (std::is_same_v<T, bool>) {
    const auto b = v.as_bool();
    if (!b) fail("expected a boolean");
    out = *b;
  } else if constexpr (std::is_integral_v<T>) {
    get_integer(v, out);
  } else if constexpr (std::is_same_v<T, float>) {
    const auto f = v.as_f32();
    if (!f) fail("expected a number");
    out = *f;
  } else if constexpr (std::is_same_v<T, std::string>) {
    const std::string* s = v.as_string();
    if (!s) fail("expected a string");
    out = *s;
  } else if constexpr (IsArray<T>::value) {
    const auto* a = v.as_array();
    // A fixed-size array needs exactly its own length: an origin of three numbers fails instead of
    // losing the last one.
    if (!a || a->size() != out.size()) fail(fmt::format("expected an array of {}", out.size()));
    for (std::size_t i = 0; i < out.size(); ++i) {
      try {
        get((*a)[i], out[i]);
      } catch (ParseFail& f) {
        fail(fmt::format("[{}]: {}", i, f.what));
      }
    }
  } else if constexpr (IsVector<T>::value) {
    const auto* a = v.as_array();
    if (!a) fail("expected an array");
    // Sized up front so each element is filled in place. An empty JSON array is accepted and gives
    // an empty vector.
    out.resize(a->size());
    for (std::size_t i = 0; i < a->size(); ++i) {
      try {
        get((*a)[i], out[i]);
      } catch (ParseFail& f) {
        fail(fmt::format("[{}]: {}", i, f.what));
      }
    }
  } else if constexpr (std::is_same_v<T, Hashes>) {
    const auto* o = v.as_object();
    if (!o) fail("expected an object");
    out.clear();
    for (const auto& [k, m] : *o) {
      const std::string* s = m.as_string();
      if (!s) fail(fmt::format("\"{}\": expected a string", k));
      out.emplace(k, *s);
    }
  } else if constexpr (std::is_same_v<T, SnapshotPool>) {
    // A pool is a positional array, so [7, 1.5, 0, -2, 40] fills id 7, the position (1.5, 0, -2)
    // and power 40. Its fields add no index of their own to an error, which names just the pool's
    // place in the list.
    const auto* a = v.as_array();
    if (!a || a->size() != 5) fail("expected [id, x, y, z, power]");
    get((*a)[0], out.id);
    get((*a)[1], out.x);
    get((*a)[2], out.y);
    get((*a)[3], out.z);
    get((*a)[4], out.power);
  } else if constexpr (std::is_same_v<T, SnapshotPoolLink>) {
    const auto* a = v.as_array();
    if (!a || a->size() != 2) fail("expected [pool id, links]");
    get((*a)[0], out.id);
    get((*a)[1], out.links);
  } else {
    // The condition depends on T, so it fires only when get is instantiated for a type with no
    // branch above, turning a forgotten reader into a build error.
    static_assert(sizeof(T) == 0, "no JSON reader for this type");
  }
}

// Reads the named members of an object; `strict` refuses members not named.
class Members {
 public:
  // Keeps a pointer into v, so the parsed value has to outlive this object.
  Members(const Value& v, bool strict) : object_(v.as_object()), strict_(strict) {
    if (!object_) fail("expected an object");
  }
  template <typename T>
  Members& operator()(std::string_view name, T& out) {
    // Recorded for done(), which treats as unknown whatever was not asked for by then. A named
    // member is required in both modes; strict affects only the extra ones.
    names_.emplace_back(name);
    const Value* m = object_->find(name);
    if (!m) fail(fmt::format("missing member \"{}\"", name));
    try {
      get(*m, out);
    } catch (ParseFail& f) {
      fail(fmt::format("\"{}\": {}", name, f.what));
    }
    return *this;
  }
  // Has to come last in the chain, after every member was named. Without this call a strict reader
  // would let unknown members through.
  void done() const {
    if (!strict_) return;
    for (const auto& [k, v] : *object_)
      if (std::find(names_.begin(), names_.end(), k) == names_.end()) fail(fmt::format("unknown member \"{}\"", k));
  }

 private:
  const core::json::Object* object_;
  bool strict_;
  std::vector<std::string> names_;
};

// Runs fill while the parsed value is still alive, since Members points into it. A failure partway
// discards the half-filled T, so callers get a complete object or an error.
template <typename T, typename F>
Startup<T> parse_object(std::string_view text, F&& fill) {
  auto parsed = core::json::read(text);
  if (!parsed) return json_error(parsed.error);
  T out;
  try {
    fill(*parsed.value, out);
  } catch (ParseFail& f) {
    return StartupError(f.what);
  }
  return out;
}

}  // namespace

// Not strict and without done(), so extra members pass, but each one named here has to be present
// with the right type.
Startup<Manifest> parse_manifest(std::string_view text) {
  return parse_object<Manifest>(text, [](const Value& v, Manifest& m) {
    Members(v, false)("exporter_sha256", m.exporter_sha256)("builder_sha256", m.builder_sha256)(
        "audit_sha256", m.audit_sha256)("route_fixture_sha256", m.route_fixture_sha256)(
        "source_sha256", m.source_sha256)("helper_sha256", m.helper_sha256)("output_sha256", m.output_sha256)(
        "team_order", m.team_order)("source_nexus_ids", m.source_nexus_ids)("quarter_columns", m.quarter_columns)(
        "empty_overrides", m.empty_overrides)("profiles", m.profiles)("runs", m.runs)(
        "visual_acceptance", m.visual_acceptance)("runtime_registered", m.runtime_registered)(
        "runtime_acceptance", m.runtime_acceptance);
    // The model is a nested object that get has no branch for, so it is looked up by hand and read
    // with its own Members. The catch adds the prefix that Members would have given, as in
    // "model": "bytes": expected an unsigned 64-bit integer.
    const Value* model = v.find("model");
    if (!model) fail("missing member \"model\"");
    try {
      Members(*model, false)("path", m.model.path)("status", m.model.status)("sha256", m.model.sha256)(
          "export_report_sha256", m.model.export_report_sha256)("bytes", m.model.bytes)("triangles",
                                                                                          m.model.triangles);
    } catch (ParseFail& f) {
      fail("\"model\": " + f.what);
    }
  });
}

// Strict: a new snapshot member has to be named here as well as in the struct, or documents
// carrying it are refused as unknown.
Startup<Snapshot> parse_snapshot(std::string_view text) {
  return parse_object<Snapshot>(text, [](const Value& v, Snapshot& s) {
    Members(v, true)("schema", s.schema)("width", s.width)("height", s.height)("origin", s.origin)("rows", s.rows)(
        "heights", s.heights)("profiles", s.profiles)("column_runs", s.column_runs)("lifts", s.lifts)(
        "spawns", s.spawns)("nexuses", s.nexuses)("pools", s.pools)("nexus_links", s.nexus_links)(
        "pool_links", s.pool_links)("team_order", s.team_order)("source_nexus_ids", s.source_nexus_ids)(
        "audit_sha256", s.audit_sha256)("runtime_graph_block_sha256", s.runtime_graph_block_sha256)
        .done();
  });
}

namespace {

// The counterpart of get. Pools and pool links become positional arrays, arrays and vectors are
// converted element by element, and what remains, numbers and strings, goes directly to Value.
template <typename T>
Value to_json(const T& v) {
  if constexpr (std::is_same_v<T, SnapshotPool>) {
    return core::json::Array{Value(v.id), Value(v.x), Value(v.y), Value(v.z), Value(v.power)};
  } else if constexpr (std::is_same_v<T, SnapshotPoolLink>) {
    return core::json::Array{Value(v.id), to_json(v.links)};
  } else if constexpr (IsArray<T>::value || IsVector<T>::value) {
    core::json::Array a;
    a.reserve(v.size());
    for (const auto& e : v) a.push_back(to_json(e));
    return a;
  } else {
    return Value(v);
  }
}

}  // namespace

// The names repeat those in parse_snapshot. A member set only here would make that parser refuse
// the result, and one left out would be reported as missing.
Value snapshot_json(const Snapshot& s) {
  core::json::Object o;
  o.set("schema", s.schema);
  o.set("width", s.width);
  o.set("height", s.height);
  o.set("origin", to_json(s.origin));
  o.set("rows", to_json(s.rows));
  o.set("heights", to_json(s.heights));
  o.set("profiles", to_json(s.profiles));
  o.set("column_runs", to_json(s.column_runs));
  o.set("lifts", to_json(s.lifts));
  o.set("spawns", to_json(s.spawns));
  o.set("nexuses", to_json(s.nexuses));
  o.set("pools", to_json(s.pools));
  o.set("nexus_links", to_json(s.nexus_links));
  o.set("pool_links", to_json(s.pool_links));
  o.set("team_order", to_json(s.team_order));
  o.set("source_nexus_ids", to_json(s.source_nexus_ids));
  o.set("audit_sha256", s.audit_sha256);
  o.set("runtime_graph_block_sha256", s.runtime_graph_block_sha256);
  return o;
}

// Leaves out the grid, meaning rows, heights, profiles, column runs and lifts, so changes there do
// not alter this text. Adding a member, renaming one or changing how to_json lays out a pool does
// alter it, and with it the digest compared against the recorded one.
std::string sites_and_graph_text(const Snapshot& s) {
  core::json::Object o;
  o.set("team_order", to_json(s.team_order));
  o.set("spawns", to_json(s.spawns));
  o.set("nexuses", to_json(s.nexuses));
  o.set("pools", to_json(s.pools));
  o.set("source_nexus_ids", to_json(s.source_nexus_ids));
  o.set("nexus_links", to_json(s.nexus_links));
  o.set("pool_links", to_json(s.pool_links));
  o.set("runtime_graph_block_sha256", s.runtime_graph_block_sha256);
  return core::json::write(o);
}

}  // namespace brindlemar::client::t_map_review
