// Contracts between the generated art and the game code that reads it, checked on the files as
// they are shipped: every model loads through the game's loader, clip tables, bone names, material
// names and prefixes, image formats, and the poses the clips must show.

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <tiny_gltf.h>

#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/scene/gltf.hpp"
#include "tools/gen_art/avatars.hpp"
#include "tools/gen_art/preview.hpp"
#include "tools/gen_art/tests/shipped_files.hpp"

namespace brindlemar::gen_art {
namespace {

const std::string kAssets = BRINDLEMAR_ASSETS_DIR;
const std::string kDev = BRINDLEMAR_DEV_ASSETS_DIR;

tinygltf::Model load(const std::string& rel) { return load_glb(kAssets + "/" + rel); }

float duration(const tinygltf::Model& m, const tinygltf::Animation& a) {
  float d = 0.0f;
  for (const auto& s : a.samplers) {
    const auto& acc = m.accessors[static_cast<std::size_t>(s.input)];
    if (!acc.maxValues.empty()) d = std::max(d, static_cast<float>(acc.maxValues[0]));
  }
  return d;
}

std::multiset<std::string> node_names(const tinygltf::Model& m) {
  std::multiset<std::string> names;
  for (const auto& n : m.nodes) names.insert(n.name);
  return names;
}

// Checks common to every model the game instances: one scene, named nodes, a material on every
// primitive (the instancing model makes each primitive a child entity under its named node).
void expect_instanceable(const tinygltf::Model& m, const std::string& what) {
  ASSERT_EQ(m.scenes.size(), 1u) << what;
  for (const auto& n : m.nodes) EXPECT_FALSE(n.name.empty()) << what;
  for (const auto& mesh : m.meshes) {
    EXPECT_FALSE(mesh.primitives.empty()) << what;
    for (const auto& p : mesh.primitives) {
      EXPECT_GE(p.material, 0) << what;
      EXPECT_EQ(p.mode, TINYGLTF_MODE_TRIANGLES) << what;
    }
  }
}

bool has_material_prefix(const tinygltf::Model& m, const std::string& prefix) {
  return std::any_of(m.materials.begin(), m.materials.end(),
                     [&](const tinygltf::Material& x) { return x.name.rfind(prefix, 0) == 0; });
}

// PNG header: 8-bit RGBA (colour type 6), and the size.
struct PngInfo {
  bool rgba8 = false;
  unsigned width = 0, height = 0;
};
PngInfo png_info(const std::vector<std::uint8_t>& b) {
  PngInfo i;
  if (b.size() < 33 || b[1] != 'P' || b[12] != 'I' || b[15] != 'R') return i;
  i.width = (b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19];
  i.height = (b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23];
  i.rgba8 = b[24] == 8 && b[25] == 6;
  return i;
}

// The loader holds a file to budgets and refuses what breaks glTF's rules; none of that may refuse
// a model of ours, in the shipped tree or the developer one.
TEST(Models, EveryModelLoadsThroughTheGamesLoader) {
  for (const std::string& tree : {kAssets, kDev}) {
    engine::app::App app;
    app.add_plugins(engine::asset::AssetPlugin{tree, 2}, engine::scene::GltfPlugin{});
    auto& server = app.world().resource<engine::asset::AssetServer>();
    std::vector<std::pair<std::string, engine::asset::Handle<engine::scene::Gltf>>> models;
    for (const auto& e : std::filesystem::recursive_directory_iterator(tree)) {
      const std::string ext = e.path().extension().string();
      if (ext != ".glb" && ext != ".gltf") continue;
      const std::string path = std::filesystem::relative(e.path(), tree).generic_string();
      models.emplace_back(path, server.load<engine::scene::Gltf>(path));
    }
    // Results land in an update, and a model's textures are loads of their own.
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(server.wait_until_idle(std::chrono::minutes(2)));
      app.update();
    }
    EXPECT_FALSE(models.empty()) << tree;
    for (const auto& [path, handle] : models) {
      const auto state = server.load_state(handle);
      EXPECT_TRUE(server.is_loaded_with_dependencies(handle)) << tree << "/" << path << ": "
                                                              << (state ? state->error : "no load state");
    }
  }
}

struct Family {
  std::string path;
  bool figure;
};
std::vector<Family> avatar_files() {
  std::vector<Family> f;
  for (const char* c : kClassModels) f.push_back({std::string("models/classes/") + c + ".glb", false});
  for (const char* c : kFigureModels) f.push_back({std::string("models/figures/") + c + ".glb", true});
  return f;
}

TEST(AvatarModels, ClipTablesAreNamedInOrderWithPositiveDurations) {
  for (const auto& [path, figure] : avatar_files()) {
    const auto m = load(path);
    expect_instanceable(m, path);
    const std::size_t expected = figure ? kFigureClipNames.size() : kClassClipNames.size();
    ASSERT_EQ(m.animations.size(), expected) << path;
    std::set<std::string> unique;
    for (std::size_t i = 0; i < expected; ++i) {
      const auto& a = m.animations[i];
      EXPECT_EQ(a.name, figure ? kFigureClipNames[i] : kClassClipNames[i]) << path << " clip " << i;
      const float d = duration(m, a);
      EXPECT_TRUE(std::isfinite(d) && d > 0.0f) << path << " clip " << i;
      unique.insert(a.name);
    }
    // The avatar review finds a clip by name: each name must name one clip only.
    EXPECT_EQ(unique.size(), expected) << path;
  }
}

TEST(AvatarModels, SkinnedRigUnderOneRootWithBothBoneNameSets) {
  for (const auto& [path, figure] : avatar_files()) {
    const auto m = load(path);
    ASSERT_EQ(m.skins.size(), 1u) << path;
    EXPECT_EQ(m.skins[0].joints.size(), 16u) << path;
    const auto names = node_names(m);
    const auto want = [&](const char* n) { EXPECT_EQ(names.count(n), 1u) << path << " needs exactly one " << n; };
    if (figure) {
      for (const char* n : kFigureBoneNames) want(n);
    } else {
      for (const char* n : kClassBoneNames) want(n);
      // Overlays look figure names up first; a class model answering to them would move its
      // overlays to the wrong joints ("pelvis" stands for the neck on figures).
      for (const char* n : {"pelvis", "head", "L_shin", "L_foot", "R_foot"}) EXPECT_EQ(names.count(n), 0u) << path << " " << n;
    }
    // One animation player: every animated node hangs under the single scene root.
    const int root = m.scenes[0].nodes.size() == 1 ? m.scenes[0].nodes[0] : -1;
    ASSERT_GE(root, 0) << path;
    std::set<int> under;
    std::vector<int> stack = {root};
    while (!stack.empty()) {
      const int n = stack.back();
      stack.pop_back();
      under.insert(n);
      for (int c : m.nodes[static_cast<std::size_t>(n)].children) stack.push_back(c);
    }
    for (const auto& a : m.animations)
      for (const auto& c : a.channels) EXPECT_TRUE(under.count(c.target_node)) << path << " " << a.name;
    // A mesh is instanced with its skin.
    for (const auto& n : m.nodes) {
      if (n.mesh >= 0) {
        EXPECT_EQ(n.skin, 0) << path;
      }
    }
  }
}

TEST(AvatarModels, TeamColourIsCarriedTheWayEachFamilyIsRecoloured) {
  for (const char* c : kClassModels) {
    const auto m = load(std::string("models/classes/") + c + ".glb");
    EXPECT_TRUE(has_material_prefix(m, "TEAM_")) << c;
  }
  for (const char* f : kFigureModels) {
    const std::string path = std::string("models/figures/") + f + ".glb";
    const auto m = load(path);
    ASSERT_FALSE(m.materials.empty());
    const auto& body = m.materials[0];
    // Skins replace the emissive texture of material 0: it must be the body and must glow it.
    EXPECT_EQ(body.name.rfind("TEAM_", 0), std::string::npos) << path;
    ASSERT_GE(body.emissiveTexture.index, 0) << path;
    EXPECT_GT(*std::max_element(body.emissiveFactor.begin(), body.emissiveFactor.end()), 0.5) << path;
    const auto& image = m.images[static_cast<std::size_t>(m.textures[static_cast<std::size_t>(body.emissiveTexture.index)].source)];
    for (const char* team : kSkinTeams) {
      const auto skin = png_info(read_bytes(kAssets + "/models/figures/" + f + "_body_" + team + ".png"));
      EXPECT_TRUE(skin.rgba8) << f << " " << team;
      EXPECT_EQ(skin.width, static_cast<unsigned>(image.width)) << f << " " << team;
      EXPECT_EQ(skin.height, static_cast<unsigned>(image.height)) << f << " " << team;
    }
  }
}

// The clips must read in play: the poses below are what a player sees of them.
TEST(AvatarModels, ClipsShowTheirAction) {
  for (const auto& [path, figure] : avatar_files()) {
    const PreviewModel m(read_bytes(kAssets + "/" + path));
    const auto at = [&](int clip, float fraction, const char* joint) {
      const int n = m.find_node(joint);
      EXPECT_GE(n, 0) << path << " " << joint;
      const float t = clip < 0 ? 0.0f : m.animation_duration(clip) * fraction;
      return glm::vec3(m.node_globals(clip, t)[static_cast<std::size_t>(std::max(n, 0))][3]);
    };
    const char* head = figure ? "head" : "Bip01 Head";
    const char* lfoot = figure ? "L_foot" : "Bip01 L Foot";
    const char* rfoot = figure ? "R_foot" : "Bip01 R Foot";
    // Standing: head well above the feet; the model's origin is at its feet.
    EXPECT_GT(at(0, 0.1f, head).y, 1.7f) << path;
    EXPECT_NEAR(at(-1, 0.0f, lfoot).y, 0.1f, 0.05f) << path;
    // Casting raises both hands above the head (review pose: half the clip).
    EXPECT_GT(at(2, 0.5f, "L_hand").y, at(2, 0.5f, head).y) << path;
    EXPECT_GT(at(2, 0.5f, "R_hand").y, at(2, 0.5f, head).y) << path;
    // Walking swings the legs apart (review pose: a quarter of the clip).
    EXPECT_GT(std::fabs(at(1, 0.25f, lfoot).z - at(1, 0.25f, rfoot).z), 0.3f) << path;
    if (figure) {
      // The figure's cast is mostly seen in its first sixth of a second.
      const float early = 0.12f / m.animation_duration(2);
      EXPECT_GT(at(2, early, "R_hand").y, at(2, early, head).y) << path;
      // Death ends lying down; channelling reaches forward (-Z is the avatar's front).
      EXPECT_LT(at(16, 1.0f, head).y, 0.5f) << path;
      EXPECT_LT(at(16, 1.0f, "pelvis").y, 0.4f) << path;
      EXPECT_LT(at(17, 0.5f, "L_hand").z, -0.35f) << path;
      // Airborne tucks the legs up.
      EXPECT_GT(at(15, 1.0f, lfoot).y, 0.3f) << path;
    }
  }
}

TEST(Props, NamedTeamMaterialsAndPlates) {
  struct Case {
    const char* path;
    std::vector<const char*> prefixes;
  };
  const Case cases[] = {
      {"models/props/levitator.glb", {}},
      {"models/props/earthnode_source.glb", {"TEAM_Pool_"}},
      {"models/props/nexus_source.glb", {"TEAM_Crystal", "TEAM_Shrine_"}},
  };
  for (const auto& c : cases) {
    const auto m = load(c.path);
    expect_instanceable(m, c.path);
    for (const char* p : c.prefixes) EXPECT_TRUE(has_material_prefix(m, p)) << c.path << " " << p;
    // Tinting scales emission by the replaced material's: team parts must glow to keep glowing.
    for (const auto& mat : m.materials) {
      if (mat.name.rfind("TEAM_", 0) == 0) {
        EXPECT_GT(*std::max_element(mat.emissiveFactor.begin(), mat.emissiveFactor.end()), 0.5) << c.path << " " << mat.name;
      }
    }
  }
  for (const char* plate : {"models/props/earthnode_floor.png", "models/props/nexus_floor.png"})
    EXPECT_TRUE(png_info(read_bytes(kAssets + "/" + plate)).rgba8) << plate;
}

std::set<std::string> content_model_paths() {
  std::ifstream is(BRINDLEMAR_CONTENT_FILE);
  std::stringstream ss;
  ss << is.rdbuf();
  const std::string text = ss.str();
  const std::regex re("\"(models/[^\"#]+)#Scene0\"");
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.insert((*it)[1]);
  return out;
}

TEST(SpellModels, EveryModelTheContentAndTheMotionTablesNameIsShipped) {
  std::set<std::string> paths = content_model_paths();
  EXPECT_GT(paths.size(), 40u);
  // Motion-table ids and the eight cue models, whether or not the content uses them today.
  for (const char* id : {"firebolt", "flame_arrow", "fireball", "flame_nova", "fire_orb_i", "fire_orb_ii",
                         "lesser_sunfires", "sunfires_ii", "greater_sunfires", "light_eruption_i", "light_eruption_ii",
                         "clerical_wrath", "clerical_wrath_ii", "clerical_wrath_iii", "photonic_burst",
                         "photonic_burst_ii", "greater_photonic_burst", "ice_shards_i", "ice_shards_ii", "ice_axe",
                         "reflective_ice_i", "tornado", "whirlwind_i", "turbulence", "minor_turbulence",
                         "lesser_turbulence", "arcane_star", "arcane_axe", "arcane_mace", "arcane_hammer",
                         "arcane_greataxe", "photon_hit", "photon_death_i", "photon_death_ii", "photon_death_iii",
                         "small_flame_puff", "medium_explosion", "large_explosion", "extremely_large_explosion"})
    paths.insert(std::string("models/spells/") + id + ".glb");
  for (const auto& p : paths) {
    const auto m = load(p);
    expect_instanceable(m, p);
    const bool wall = p.find("_wall.glb") != std::string::npos;
    // Effects glow in their element's colour; walls are solid matter.
    const bool glows = std::any_of(m.materials.begin(), m.materials.end(), [](const tinygltf::Material& x) {
      return *std::max_element(x.emissiveFactor.begin(), x.emissiveFactor.end()) > 0.3;
    });
    EXPECT_EQ(glows, !wall) << p;
  }
}

TEST(SpellModels, ArcaneWeaponsTurnAboutTheirPivots) {
  // The motion tables spin these about fixed model points; those points lie inside the model.
  struct Case {
    const char* id;
    glm::vec3 pivot;
  };
  const Case cases[] = {{"arcane_star", {0, 0.00247878f, 0}}, {"arcane_axe", {0.11756671f, 0.05404551f, 0}},
                        {"arcane_mace", {0, 0.131407f, 0}}, {"arcane_hammer", {0, 0.14337635f, 0}},
                        {"arcane_greataxe", {0, 0.09603098f, 0}}};
  for (const auto& c : cases) {
    const PreviewModel m(read_bytes(kAssets + "/models/spells/" + c.id + ".glb"));
    const auto [lo, hi] = m.bounds();
    EXPECT_TRUE(glm::all(glm::lessThan(lo, c.pivot)) && glm::all(glm::greaterThan(hi, c.pivot))) << c.id;
  }
}

TEST(Textures, DemoTexturesIntroFramesAndLobbyBackdrop) {
  for (const char* t : {"/textures/arena_ground.png", "/textures/arena_wall.png"})
    EXPECT_TRUE(png_info(read_bytes(kDev + t)).rgba8) << t;
  for (int n = 0; n < 210; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "/video/intro_frames/element-%03d.png", n);
    const auto bytes = read_bytes(kDev + name);
    const auto info = png_info(bytes);
    ASSERT_TRUE(info.rgba8) << name;
    EXPECT_EQ(info.width * 9, info.height * 16) << name;  // letterboxed 16:9
    // The film carries no frame label: the bottom-right corner is the night sky (the meeting flash
    // passes through it only faintly).
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr) << name;
    const unsigned char* sky = pixels;  // the top-left pixel
    int marked = 0;
    for (int y = h - 14; y < h; ++y)
      for (int x = w - 90; x < w; ++x)
        for (int c = 0; c < 3; ++c) marked += std::abs(pixels[(y * w + x) * 4 + c] - sky[c]) > 48;
    stbi_image_free(pixels);
    EXPECT_EQ(marked, 0) << name;
  }
  std::ifstream after(kDev + "/video/intro_frames/element-210.png");
  EXPECT_FALSE(after.good());
  // The lobby stretches its backdrop over the window.
  const auto backdrop = png_info(read_bytes(kAssets + "/ui/lobby_backdrop.png"));
  EXPECT_TRUE(backdrop.rgba8);
  EXPECT_EQ(backdrop.width * 9, backdrop.height * 16);
}

}  // namespace
}  // namespace brindlemar::gen_art
