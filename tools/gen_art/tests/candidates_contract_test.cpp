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

std::vector<float> floats(const tinygltf::Model& m, int accessor) {
  const auto& a = m.accessors[static_cast<std::size_t>(accessor)];
  const auto& v = m.bufferViews[static_cast<std::size_t>(a.bufferView)];
  EXPECT_EQ(a.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
  const std::size_t n = a.count * static_cast<std::size_t>(tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type)));
  std::vector<float> out(n);
  std::memcpy(out.data(), m.buffers[0].data.data() + v.byteOffset + a.byteOffset, n * 4);
  return out;
}

std::vector<std::uint32_t> indices(const tinygltf::Model& m, int accessor) {
  const auto& a = m.accessors[static_cast<std::size_t>(accessor)];
  const auto& v = m.bufferViews[static_cast<std::size_t>(a.bufferView)];
  const unsigned char* p = m.buffers[0].data.data() + v.byteOffset + a.byteOffset;
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < a.count; ++i) {
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
      std::uint16_t s;
      std::memcpy(&s, p + i * 2, 2);
      out.push_back(s);
    } else {
      std::uint32_t s;
      std::memcpy(&s, p + i * 4, 4);
      out.push_back(s);
    }
  }
  return out;
}

bool unlit_blend(const tinygltf::Material& m) { return m.alphaMode == "BLEND" && m.extensions.count("KHR_materials_unlit"); }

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

TEST(Candidates, RuneGlyphsAreOneUnlitBlendedTexturedMesh) {
  for (const char* fidelity : {"rune-fidelity-01", "rune-fidelity-02", "rune-fidelity-03"})
    for (const char* family : {"explosion", "pain", "slowplan", "halt", "confusion", "bleed", "fatigue", "burn"}) {
      const std::string path = std::string(fidelity) + "/rune-" + family + ".glb";
      const auto m = load(path);
      ASSERT_EQ(m.meshes.size(), 1u) << path;
      ASSERT_EQ(m.meshes[0].primitives.size(), 1u) << path;
      const auto& mat = m.materials[static_cast<std::size_t>(m.meshes[0].primitives[0].material)];
      EXPECT_TRUE(unlit_blend(mat)) << path;
      EXPECT_GE(mat.pbrMetallicRoughness.baseColorTexture.index, 0) << path;
    }
}

TEST(Candidates, ExplosionTriggerCardsMatchTheirAtlasTiles) {
  const auto m = load("rune-explosion-trigger-01/rune-explosion-trigger.glb");
  const float sizes[9] = {0.91125f, 1.0395f, 1.1745f, 1.31625f, 1.46475f, 1.62f, 1.782f, 1.95075f, 2.12625f};
  ASSERT_EQ(m.nodes.size(), 9u);
  EXPECT_TRUE(m.lights.empty());
  std::set<int> materials;
  for (int i = 0; i < 9; ++i) {
    const auto& n = m.nodes[static_cast<std::size_t>(i)];
    char name[40];
    std::snprintf(name, sizeof name, "SM_RuneExplosion_Frame_%02d", i);
    EXPECT_EQ(n.name, name);
    EXPECT_TRUE(n.translation.empty() && n.rotation.empty() && n.scale.empty() && n.matrix.empty()) << name;
    const auto& p = m.meshes[static_cast<std::size_t>(n.mesh)].primitives.at(0);
    const auto pos = floats(m, p.attributes.at("POSITION"));
    const auto uv = floats(m, p.attributes.at("TEXCOORD_0"));
    ASSERT_EQ(pos.size(), 12u);
    EXPECT_EQ(indices(m, p.indices).size(), 6u);
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f}, ulo[2] = {1e9f, 1e9f}, uhi[2] = {-1e9f, -1e9f};
    for (int v = 0; v < 4; ++v) {
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], pos[static_cast<std::size_t>(v * 3 + k)]);
        hi[k] = std::max(hi[k], pos[static_cast<std::size_t>(v * 3 + k)]);
      }
      for (int k = 0; k < 2; ++k) {
        ulo[k] = std::min(ulo[k], uv[static_cast<std::size_t>(v * 2 + k)]);
        uhi[k] = std::max(uhi[k], uv[static_cast<std::size_t>(v * 2 + k)]);
      }
    }
    EXPECT_NEAR(hi[0] - lo[0], sizes[i], 1e-4f) << name;
    EXPECT_NEAR(hi[1] - lo[1], sizes[i], 1e-4f) << name;
    EXPECT_NEAR(hi[2] - lo[2], 0.0f, 1e-4f) << name;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(lo[k] + hi[k], 0.0f, 1e-4f) << name;
    const float c = static_cast<float>(i % 3), r = static_cast<float>(i / 3), inset = 0.5f / 768.0f;
    EXPECT_NEAR(ulo[0], c / 3 + inset, 1e-4f) << name;
    EXPECT_NEAR(ulo[1], r / 3 + inset, 1e-4f) << name;
    EXPECT_NEAR(uhi[0], (c + 1) / 3 - inset, 1e-4f) << name;
    EXPECT_NEAR(uhi[1], (r + 1) / 3 - inset, 1e-4f) << name;
    materials.insert(p.material);
  }
  ASSERT_EQ(materials.size(), 1u);
  const auto& mat = m.materials[static_cast<std::size_t>(*materials.begin())];
  EXPECT_TRUE(unlit_blend(mat));
  const auto& atlas = base_image(m, mat);
  EXPECT_EQ(atlas.width, 768);
  EXPECT_EQ(atlas.height, 768);
}

TEST(Candidates, RunePipsMeetTheMeshAndMaskContracts) {
  for (int candidate = 1; candidate <= 2; ++candidate)
    for (int n = 1; n <= 3; ++n) {
      const std::string path = "rune-pips-0" + std::to_string(candidate) + "/rune-pips-" + std::to_string(n) + ".glb";
      const auto m = load(path);
      ASSERT_EQ(m.nodes.size(), 1u) << path;
      EXPECT_EQ(m.nodes[0].name, "FX_RunePips_" + std::to_string(n) + "_0" + std::to_string(candidate));
      const auto& p = m.meshes.at(0).primitives.at(0);
      const auto pos = floats(m, p.attributes.at("POSITION"));
      const auto nrm = floats(m, p.attributes.at("NORMAL"));
      const auto uv = floats(m, p.attributes.at("TEXCOORD_0"));
      const auto idx = indices(m, p.indices);
      ASSERT_EQ(pos.size(), 12u);
      ASSERT_EQ(idx.size(), 6u);
      const float W = 0.0625f * static_cast<float>(n), e = 1e-5f;
      std::set<std::pair<bool, bool>> corners;
      for (std::size_t v = 0; v < 4; ++v) {
        const float x = pos[v * 3], y = pos[v * 3 + 1], z = pos[v * 3 + 2];
        EXPECT_NEAR(std::fabs(x), W / 2, e) << path;
        EXPECT_NEAR(y, 0.0f, e) << path;
        EXPECT_NEAR(std::fabs(z), 0.03125f, e) << path;
        corners.insert({x >= 0, z >= 0});
        EXPECT_NEAR(nrm[v * 3 + 1], 1.0f, e) << path;
        // One mask repeat per pip along X; V follows Z.
        EXPECT_NEAR(uv[v * 2], (x / W + 0.5f) * static_cast<float>(n), e) << path;
        EXPECT_NEAR(uv[v * 2 + 1], z * 16.0f + 0.5f, e) << path;
      }
      EXPECT_EQ(corners.size(), 4u) << path;
      float area = 0.0f;
      for (int t = 0; t < 2; ++t) {
        const auto P = [&](int k) { return &pos[idx[static_cast<std::size_t>(t * 3 + k)] * 3]; };
        const float w = (P(1)[2] - P(0)[2]) * (P(2)[0] - P(0)[0]) - (P(1)[0] - P(0)[0]) * (P(2)[2] - P(0)[2]);
        EXPECT_GT(w, 0.0f) << path << " faces +Y";
        area += w * 0.5f;
      }
      EXPECT_NEAR(area, W * 0.0625f, 1e-6f) << path;
      std::vector<std::uint32_t> shared;
      for (int a = 0; a < 3; ++a)
        if (std::count(idx.begin() + 3, idx.end(), idx[static_cast<std::size_t>(a)])) shared.push_back(idx[static_cast<std::size_t>(a)]);
      ASSERT_EQ(shared.size(), 2u) << path;
      EXPECT_NEAR(pos[shared[0] * 3] + pos[shared[1] * 3], 0.0f, e) << path << " shares the diagonal";

      const auto& mat = m.materials.at(static_cast<std::size_t>(p.material));
      EXPECT_TRUE(unlit_blend(mat)) << path;
      EXPECT_FALSE(mat.doubleSided) << path;
      for (double c : mat.pbrMetallicRoughness.baseColorFactor) EXPECT_EQ(c, 1.0) << path;
      for (double c : mat.emissiveFactor) EXPECT_EQ(c, 0.0) << path;
      const auto& tex = m.textures.at(static_cast<std::size_t>(mat.pbrMetallicRoughness.baseColorTexture.index));
      ASSERT_GE(tex.sampler, 0) << path;
      const auto& s = m.samplers[static_cast<std::size_t>(tex.sampler)];
      EXPECT_EQ(s.wrapS, TINYGLTF_TEXTURE_WRAP_REPEAT);
      EXPECT_EQ(s.wrapT, TINYGLTF_TEXTURE_WRAP_REPEAT);
      EXPECT_EQ(s.magFilter, TINYGLTF_TEXTURE_FILTER_LINEAR);
      EXPECT_EQ(s.minFilter, TINYGLTF_TEXTURE_FILTER_LINEAR);
      const auto& img = m.images.at(static_cast<std::size_t>(tex.source));
      ASSERT_EQ(img.width, 128);
      ASSERT_EQ(img.height, 128);
      ASSERT_EQ(img.component, 4);
      int amin = 255, amax = 0, gmin = 255, gmax = 0;
      bool mono = true, border_clear = true;
      for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
          const unsigned char* px = &img.image[static_cast<std::size_t>((y * 128 + x) * 4)];
          amin = std::min<int>(amin, px[3]);
          amax = std::max<int>(amax, px[3]);
          gmin = std::min<int>(gmin, px[0]);
          gmax = std::max<int>(gmax, px[0]);
          mono = mono && px[0] == px[1] && px[1] == px[2];
          if ((x < 8 || x >= 120 || y < 8 || y >= 120) && px[3] != 0) border_clear = false;
        }
      EXPECT_EQ(amin, 0) << path;
      EXPECT_EQ(amax, 184) << path;
      EXPECT_TRUE(mono) << path;
      EXPECT_EQ(gmin, candidate == 1 ? 255 : 112) << path;
      EXPECT_EQ(gmax, 255) << path;
      EXPECT_TRUE(border_clear) << path;
    }
}

}  // namespace
