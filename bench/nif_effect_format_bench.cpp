// Reading speed of one effect file: a generated document of about 100 kB with several particle
// systems, a 40-node scene and a 1,000-vertex source morph mesh. The reader should keep above
// 50 MB/s; the document read alone shows what the records add.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "client/effects/nif_effect/format/read_effect.hpp"
#include "core/json.hpp"

namespace {

using core::json::Array;
using core::json::Value;

// Numbers with few digits, as a converter writes them.
double q(int i, int step = 8) { return static_cast<double>(i % 20) / step; }

Value vec3(double x, double y, double z) { return Array{x, y, z}; }

Value identity4() {
  return Array{Array{1, 0, 0, 0}, Array{0, 1, 0, 0}, Array{0, 0, 1, 0}, Array{0, 0, 0, 1}};
}

Value identity3() { return Array{Array{1, 0, 0}, Array{0, 1, 0}, Array{0, 0, 1}}; }

Value key(double time, Value value) {
  Value k;
  k["time"] = time;
  k["tangent_in"] = value;
  k["tangent_out"] = value;
  k["value"] = std::move(value);
  return k;
}

Value system(int i) {
  Value s;
  s["nif_block"] = i;
  s["max_particles"] = 64;
  s["world_space"] = i % 2 == 0;
  s["use_total"] = true;
  Value params;
  for (const char* name : {"size", "speed", "speed_var", "life", "rate", "width", "length", "phi",
                           "spread_phi", "theta", "spread_theta", "preroll", "emit_stop", "grow", "fade",
                           "spin_axis_fixed"})
    params[name] = q(i + static_cast<int>(params.as_object() ? params.as_object()->size() : 0));
  s["params"] = std::move(params);
  s["system_to_effect"] = identity4();
  s["emissive"] = vec3(1, 0.5, 0.25);
  s["alpha"] = 0.75;
  for (int k = 0; k < 4; ++k) {
    s["colour_keys"].push_back(key(q(k), vec3(q(k), q(k + 1), q(k + 2))));
    s["alpha_keys"].push_back(key(q(k), Array{q(k)}));
  }
  s["gravity"].push_back(Value(Array{1, 0.5, 2, vec3(0, 0, 1), vec3(0, 0, -1)}));
  s["bomb"].push_back(Value(Array{5, 0.25, 10, 0.125, 1, 0, vec3(0, 0, 0), vec3(0, 0, 1)}));
  s["texture"] = "spark" + std::to_string(i) + ".png";
  s["time"] = Array{0, 2, 1, 0, "loop"};
  for (int k = 0; k < 4; ++k) s["colour_over_life"].push_back(Value(Array{q(k, 4), vec3(1, q(k), 0)}));
  Value path;
  path["time"] = Array{0, 1};
  path["rotation"] = identity3();
  path["scale"] = 1;
  path["follow"] = true;
  path["flip"] = false;
  path["axis"] = 2;
  for (int k = 0; k < 6; ++k) {
    path["keys"].push_back(key(q(k), vec3(q(k), q(2 * k), q(3 * k))));
    path["percent"].push_back(key(q(k), Array{q(k)}));
  }
  s["path"] = std::move(path);
  return s;
}

Value scene_node(int i) {
  Value n;
  if (i > 0) n["parent"] = (i - 1) / 2;
  n["block"] = 100 + i;
  n["translation"] = vec3(q(i), q(i + 1), q(i + 2));
  n["rotation"] = identity3();
  n["scale"] = 1;
  for (int k = 0; k < 2; ++k) {
    n["position_keys"].push_back(key(q(k), vec3(q(k), q(k), q(k))));
    n["rotation_keys"].push_back(Value(Array{q(k), Array{1, 0, 0, 0}}));
  }
  n["visibility"].push_back(Value(Array{0, true}));
  return n;
}

Value scene_mesh(int node) {
  Value m;
  m["node"] = node;
  for (int v = 0; v < 4; ++v) {
    m["vertices"].push_back(vec3(q(v), q(v + 1), 0));
    m["uvs"].push_back(Value(Array{q(v, 4), q(v + 1, 4)}));
  }
  m["triangles"] = Array{Array{0, 1, 2}, Array{0, 2, 3}};
  m["texture"] = "glow.png";
  m["blend"] = "additive";
  m["apply"] = "modulate";
  m["emissive"] = vec3(1, 1, 1);
  m["alpha"] = 1;
  return m;
}

// A single-target morph: one raw target beside the base, none beyond it.
Value morph_mesh(int vertices) {
  Value positions, normals, uvs, triangles;
  for (int v = 0; v < vertices; ++v) {
    positions.push_back(vec3(q(v, 2), q(v / 7, 2), q(v / 13, 2)));
    normals.push_back(Value(Array{0, 0, 1}));
    uvs.push_back(Value(Array{q(v, 4), q(v / 7, 4)}));
  }
  for (int t = 0; t + 2 < vertices; ++t) triangles.push_back(Value(Array{t, t + 1, t + 2}));
  Value time = Array{0, 0, 1, 0, 0, 2};
  Value m;
  m["shape"] = 7;
  m["vertices"] = positions;
  m["normals"] = normals;
  m["uvs"] = uvs;
  m["triangles"] = triangles;
  m["texture"] = "shield.png";
  m["blend"] = "alpha";
  m["apply"] = "modulate";
  m["address"] = "wrap";
  m["source_filter"] = 2;
  m["source_vertex_colour_mode"] = 5;
  m["source_zbuffer_flags"] = Array{1, 0};
  m["emissive"] = vec3(1, 1, 1);
  m["alpha"] = 1;
  m["alpha_keys"] = Array{};
  m["colour_keys"] = Array{};
  m["parent_controllers"]["schema"] = "nif23.parent-chain.v1";
  m["parent_controllers"]["nodes"] = Array{};
  Value morph;
  morph["time"] = time;
  morph["key_type"] = 5;
  morph["base"] = positions;
  morph["targets"] = Array{};
  morph["raw_targets"] = Array{positions};
  morph["initial"] = positions;
  morph["normal_policy"] = "unlit_only_no_envmap";
  morph["keys"] = Array{Array{0, Array{1}, 0, 0, Array{0}, Array{0}},
                        Array{2, Array{1}, 0, 0, Array{0}, Array{0}}};
  m["morph"] = std::move(morph);
  return m;
}

std::string effect_document() {
  Value doc;
  doc["units_per_metre"] = 64;
  doc["one_shot"] = true;
  doc["texture"] = "fx.png";
  for (int i = 0; i < 6; ++i) doc["systems"].push_back(system(i));
  for (int i = 0; i < 40; ++i) doc["scene"]["nodes"].push_back(scene_node(i));
  for (int i = 0; i < 40; i += 4) doc["scene"]["meshes"].push_back(scene_mesh(i));
  doc["meshes"].push_back(morph_mesh(1000));
  return core::json::write(doc, {.insertion_order = true});
}

const std::string& document() {
  static const std::string text = effect_document();
  return text;
}

void BM_ReadEffectFile(benchmark::State& state) {
  const std::string& text = document();
  if (!brindlemar::client::nif_effect::format::parse_effect(text)) state.SkipWithError("does not read");
  for (auto _ : state) {
    auto effect = brindlemar::client::nif_effect::format::parse_effect(text);
    benchmark::DoNotOptimize(effect);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["document_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadEffectFile);

void BM_ReadEffectDocumentOnly(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto doc = core::json::read_document(text, {.keep_duplicate_keys = true});
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadEffectDocumentOnly);

}  // namespace

BENCHMARK_MAIN();
