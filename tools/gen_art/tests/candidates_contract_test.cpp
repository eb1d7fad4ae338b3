// The developer-tree candidates meet the checks the reviews run before showing them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include <tiny_gltf.h>

#include "tools/gen_art/tests/shipped_files.hpp"

namespace {

const std::string kCandidates = std::string(BRINDLEMAR_DEV_ASSETS_DIR) + "/spell-candidates/";

tinygltf::Model load(const std::string& rel) { return brindlemar::gen_art::load_glb(kCandidates + rel); }

const tinygltf::Image& base_image(const tinygltf::Model& m, const tinygltf::Material& mat) {
  const int t = mat.pbrMetallicRoughness.baseColorTexture.index;
  EXPECT_GE(t, 0);
  return m.images[static_cast<std::size_t>(m.textures[static_cast<std::size_t>(std::max(t, 0))].source)];
}

TEST(Candidates, SpellLabCardsCarryTheirAuthoredNames) {
  struct Case {
    const char* path;
    std::vector<const char*> names;
  };
  const Case cases[] = {
      {"sunfires-fidelity-01/sunfires.glb",
       {"FX_Billboard_Sunfires_Disc", "FX_Billboard_Sunfires_Glow_A", "FX_Billboard_Sunfires_Glow_B"}},
      {"sunfires-fidelity-02/sunfires.glb",
       {"FX_Billboard_Sunfires_Glow_Main_02", "FX_Billboard_Sunfires_Glow_Medium_02", "FX_Billboard_Sunfires_Flare_Small_02"}},
      {"firestreak-fidelity-01/firebolt.glb", {"FX_Firestreak_Card_01"}},
      {"firestreak-fidelity-02/firebolt.glb", {"FX_Firestreak_Card_02"}},
  };
  for (const auto& c : cases) {
    const auto m = load(c.path);
    // Each mesh must find exactly one of the names on its node; every name once.
    std::multiset<std::string> found;
    for (const auto& n : m.nodes) {
      if (n.mesh < 0) continue;
      EXPECT_EQ(m.meshes[static_cast<std::size_t>(n.mesh)].primitives.size(), 1u) << c.path;
      found.insert(n.name);
    }
    EXPECT_EQ(found, std::multiset<std::string>(c.names.begin(), c.names.end())) << c.path;
    if (c.names.size() == 1) {  // the Firestreak card's base texture is embedded in the file
      const auto& img = base_image(m, m.materials[0]);
      EXPECT_GE(img.bufferView, 0) << c.path;
      EXPECT_TRUE(img.uri.empty()) << c.path;
    }
  }
}

// The rune candidates (glyphs, pip rows, the Explosion trigger cards) are checked by the client's own
// validators, loaded as a review loads them: client/dev/runes/rune_pips/tests/candidates_test.cpp.

}  // namespace
