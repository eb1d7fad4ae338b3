#pragma once
// Morph meshes and cues built in code for the tests and the benchmarks: a band of two rings that
// its targets widen and lift, under a chain of nodes that spin it about the source up axis.
#include <cstdint>
#include <vector>

#include "client/effects/nif_effect/format/build.hpp"
#include "client/effects/nif_morph/cue.hpp"

namespace brindlemar::client::nif_morph::testing {

namespace format = nif_effect::format;

struct BandOptions {
  std::uint32_t vertices = 16;  // even, at least 6: two rings of vertices / 2
  std::uint32_t targets = 2;    // target 0 widens, target 1 lifts, others ripple
  std::uint32_t nodes = 1;      // a root, then animation nodes turning about z over 2 s
  std::uint32_t key_type = 5;   // 5 weight keys over 0..1 s, 6 value keys stepping through the raw targets
  bool lit = false;             // source material and vertex colour mode 4
  bool envmap = false;          // "recompute_for_envmap" with an env map
  std::uint64_t shape = 1;
};

// An animation node turning a quarter turn about z per second (linear rotation keys over 0..2 s).
format::ParentNode spinning_node(std::uint64_t id);

format::MeshDef band(const BandOptions& options = {});

// A w x h RGBA8 image of one colour, single level, with the renderer's default sampler.
engine::render::Image plain_texture(std::uint32_t w = 2, std::uint32_t h = 2);

// A cue of `meshes` with one plain texture each, heading +x and up +z in the file.
CueHandle cue_of(std::vector<format::MeshDef> meshes, float units_per_metre = 1.0f);

}  // namespace brindlemar::client::nif_morph::testing
