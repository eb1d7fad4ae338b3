/*
 * Writes small glTF files into a temporary asset root, loads them through an app's asset server,
 * and checks the entities, assets, load states, error texts and animation that result. A test
 * writes its files first, then requests handles or spawns a SceneRoot, and calls settle() before
 * it looks at anything, because loading is asynchronous and scenes are instanced during app
 * updates. Time is manual, so an update advances the animations by a fixed step and poses can be
 * compared with numbers worked out by hand. The second fixture builds on the first and adds a
 * jointed, skinned arm with two clips ready to play.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "cmake/test_support/log_capture.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/scene/gltf.hpp"
#include "engine/scene/tests/gltf_fixtures.hpp"

using namespace engine;
using namespace engine::scene;
using namespace std::chrono_literals;
using asset::Handle;
using asset::LoadState;
using ecs::Entity;
namespace fixtures = engine::scene::test_support;

namespace {

class GltfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.add_plugins(asset::AssetPlugin{root.path(), 2}, GltfPlugin{});
    // The step is in nanoseconds. Four updates make one second, and the expected poses in the
    // animation tests are counted in these frames, so changing it shifts them all.
    app.insert_resource(app::TimeUpdateStrategy::manual(250'000'000));  // 0.25 s per frame
  }
  ecs::World& w() { return app.world(); }
  asset::AssetServer& server() { return w().resource<asset::AssetServer>(); }
  // The pointer is null while the asset is not available, so the tests assert it before reading
  // through it.
  template <typename T>
  const T* get(const Handle<T>& h) {
    return w().resource<asset::Assets<T>>().get(h);
  }
  // A round waits for the loader to go idle and then runs one frame. The second round picks up
  // whatever the first frame set off. A failed wait returns from this function only, so the
  // calling test goes on and fails at its own checks as well.
  void settle() {
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(server().wait_until_idle(10s));
      app.update();
    }
  }
  // Breadth-first order matters where names repeat: a primitive's entity carries its node's name
  // but sits one level lower, so the node is found first. Each entity visited must have a Name,
  // since the result of get is dereferenced unchecked. With no match the placeholder comes back,
  // which callers can test for.
  Entity child_named(Entity parent, const std::string& name) {
    for (Entity e : w().descendants_breadth_first(parent))
      if (w().get<ecs::Name>(e)->value == name) return e;
    return Entity::PLACEHOLDER;
  }

  // Declared before app, so it is destroyed after it: the directory outlives the server that reads
  // from it.
  asset::test_support::TempDir root;
  app::App app;
};

}  // namespace

TEST_F(GltfTest, InstanceHasOneEntityPerNodeAndPerPrimitiveWithNamesAndMaterialNames) {
  root.write("models/named.glb", fixtures::named_scene_glb());
  const auto scene = server().load<Scene>("models/named.glb#Scene0");
  const Entity instance = w().spawn(SceneRoot{scene});
  settle();
  ASSERT_TRUE(w().has<SceneInstance>(instance));

  struct Row {
    std::string name;
    const char* material;  // nullptr: a node; "": a primitive without a material name
    std::string mesh_path;
    std::string material_path;
  };
  // Rows follow a depth-first walk. A node's primitives come directly after the node and share its
  // name, so the mesh node "Body" with two primitives takes three rows.
  const std::vector<Row> expected = {
      {"Root", nullptr, "", ""},
      {"Body", nullptr, "", ""},
      {"Body", "TEAM_Red_Body", "models/named.glb#Mesh0/Primitive0", "models/named.glb#Material0"},
      {"Body", "Trim", "models/named.glb#Mesh0/Primitive1", "models/named.glb#Material1"},
      {"Head", nullptr, "", ""},
      {"Head", "", "models/named.glb#Mesh1/Primitive0", "models/named.glb#MaterialDefault"},
      {"Eye", nullptr, "", ""},
      {"Lamp", nullptr, "", ""},
  };
  const auto below = w().descendants_depth_first(instance);
  // Fatal on a mismatch, because the loop below indexes both lists with the same i.
  ASSERT_EQ(below.size(), expected.size());
  for (std::size_t i = 0; i < below.size(); ++i) {
    SCOPED_TRACE(i);
    const Entity e = below[i];
    EXPECT_EQ(w().get<ecs::Name>(e)->value, expected[i].name);
    EXPECT_TRUE(w().has<Transform>(e));
    const auto* mesh = w().get<Mesh3d>(e);
    // The material column doubles as the row's kind: null means the entity must have no mesh,
    // anything else means it must have one.
    EXPECT_EQ(mesh != nullptr, expected[i].material != nullptr);
    // Node rows end here; the remaining checks apply to primitives.
    if (!mesh) continue;
    EXPECT_EQ(mesh->handle.path(), expected[i].mesh_path);
    EXPECT_EQ(w().get<MeshMaterial3d>(e)->handle.path(), expected[i].material_path);
    const auto* material_name = w().get<GltfMaterialName>(e);
    // A missing component and an empty name both compare equal to "", which is what the "Head"
    // primitive expects.
    EXPECT_EQ(material_name ? material_name->value : "", expected[i].material);
    // A primitive adds no offset of its own. Its placement comes entirely from the parent node.
    EXPECT_EQ(*w().get<Transform>(e), Transform{});
  }
  // The first entity of the walk is "Root", which must hang directly under the entity that was
  // spawned with the SceneRoot.
  EXPECT_EQ(*w().parent_of(below[0]), instance);
  EXPECT_EQ(w().count<AnimationPlayer>(), 0u);  // nothing in the file is animated

  ASSERT_TRUE(w().has<render::PointLight>(child_named(instance, "Lamp")));

  EXPECT_EQ(scene.path(), "models/named.glb#Scene0");
  EXPECT_EQ(server().path(scene)->to_string(), "models/named.glb#Scene0");
  EXPECT_TRUE(server().is_loaded_with_dependencies(scene));
  // Index 2 is the first primitive of "Body" in the table above.
  const auto* body_mesh = get(w().get<Mesh3d>(below[2])->handle);
  ASSERT_TRUE(body_mesh);
  EXPECT_EQ(body_mesh->positions.size(), 3u);
  EXPECT_EQ(body_mesh->indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST_F(GltfTest, PunctualLightsBecomeTheRenderersLightsInItsUnits) {
  constexpr float kFourPi = 12.566371f;
  const render::Color colour = render::Color::linear_rgba(1, 0.5f, 0.25f);
  struct Case {
    std::string type;
    double intensity, range;
  };
  // A range of 0 stands for no usable range in the file, and the point light then has to fall back
  // to the renderer's default. The two point cases differ in range, which also keeps their file
  // names apart: point5.glb and point0.glb.
  const Case cases[] = {{"point", 800, 5}, {"point", 800, 0}, {"spot", 300, 7}, {"directional", 2000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " range " + std::to_string(c.range));
    const std::string path = "models/" + c.type + std::to_string(static_cast<int>(c.range)) + ".glb";
    root.write(path, fixtures::lamp_glb(c.type, c.intensity, c.range));
    // Instances from earlier cases stay in the world, and the light count after the loop relies on
    // that. Looking for "Lamp" under this instance keeps the older lamps out of the search.
    const Entity instance = w().spawn(SceneRoot{server().load<Scene>(path + "#Scene0")});
    settle();
    const Entity lamp = child_named(instance, "Lamp");
    ASSERT_FALSE(lamp.is_placeholder());
    const auto* point = w().get<render::PointLight>(lamp);
    const auto* spot = w().get<render::SpotLight>(lamp);
    const auto* sun = w().get<render::DirectionalLight>(lamp);
    // Each !! turns a pointer into 0 or 1, so a sum of 1 means the lamp carries exactly one kind
    // of light.
    EXPECT_EQ(!!point + !!spot + !!sun, 1);
    // Candela over the whole sphere for point and spot lights; the file's range, else ours.
    const float range = c.range > 0 ? static_cast<float>(c.range) : render::PointLight{}.range;
    if (c.type == "point") {
      ASSERT_TRUE(point);
      EXPECT_FLOAT_EQ(point->intensity, 800 * kFourPi);
      EXPECT_EQ(point->range, range);
      EXPECT_EQ(point->color, colour);
    } else if (c.type == "spot") {
      ASSERT_TRUE(spot);
      EXPECT_FLOAT_EQ(spot->intensity, 300 * kFourPi);
      EXPECT_EQ(spot->range, range);
      EXPECT_FLOAT_EQ(spot->inner_angle, 0.2f);
      EXPECT_FLOAT_EQ(spot->outer_angle, 0.6f);
      EXPECT_EQ(spot->color, colour);
    } else {
      ASSERT_TRUE(sun);
      EXPECT_EQ(sun->illuminance, 2000.0f);  // lux either way
      EXPECT_EQ(sun->color, colour);
    }
  }
  // The floors carry none.
  EXPECT_EQ(w().count<render::PointLight>() + w().count<render::SpotLight>() +
                w().count<render::DirectionalLight>(),
            std::size(cases));
}

TEST_F(GltfTest, NodeMatricesBecomeTransformsThatRebuildThemCollapsedAxesIncluded) {
  const double c = std::cos(0.5), s = std::sin(0.5);
  struct Case {
    const char* name;
    std::vector<double> matrix;  // column-major
  };
  // The first matrix is a turn of 0.5 radians about Y with scale (2, 3, 2) and translation (1, 2,
  // 3). The mirror has a negative determinant, which no pure rotation can give. The last three
  // have one, two and three zero columns, where a plain division by the column length would yield
  // NaN.
  const Case cases[] = {
      {"turned, scaled and moved", {2 * c, 0, -2 * s, 0, 0, 3, 0, 0, 2 * s, 0, 2 * c, 0, 1, 2, 3, 1}},
      {"mirrored", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"flattened to a plane", {c, 0, -s, 0, 0, 0, 0, 0, s, 0, c, 0, 4, 5, 6, 1}},
      {"squeezed to a line", {0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1}},
      {"collapsed to a point", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9, 1}},
  };
  std::vector<std::vector<double>> matrices;
  for (const Case& k : cases) matrices.push_back(k.matrix);
  root.write("models/matrices.glb", fixtures::matrix_nodes_glb(matrices));
  const Entity instance = w().spawn(SceneRoot{server().load<Scene>("models/matrices.glb#Scene0")});
  settle();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Nodes are looked up as "M0", "M1" and so on, in the order in which the matrices were passed.
    const Entity node = child_named(instance, "M" + std::to_string(i));
    ASSERT_FALSE(node.is_placeholder());
    // The product is compared instead of rotation and scale, because the split is not unique: once
    // an axis has zero scale, many rotations rebuild the same matrix.
    const Mat4 rebuilt = w().get<Transform>(node)->matrix();
    // Both sides are column-major, so k / 4 is the column and k % 4 the row. Element 13 is
    // rebuilt[3][1], the Y translation, which is 2 in the first case.
    for (int k = 0; k < 16; ++k)
      EXPECT_NEAR(rebuilt[k / 4][k % 4], cases[i].matrix[static_cast<std::size_t>(k)], 1e-5) << "element " << k;
  }
}

TEST_F(GltfTest, TheFileAssetListsItsPartsAndLabelsAreTheSameAssets) {
  root.write("models/named.glb", fixtures::named_scene_glb());
  // The file and two of its labels are requested separately. The handles must still compare equal
  // to those the file asset lists, so a label never leads to a second copy.
  const auto gltf = server().load<Gltf>("models/named.glb");
  const auto scene = server().load<Scene>("models/named.glb#Scene0");
  const auto material = server().load<render::StandardMaterial>("models/named.glb#Material1");
  settle();
  const Gltf* g = get(gltf);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->scenes.size(), 1u);
  EXPECT_EQ(g->scenes[0], scene);
  EXPECT_EQ(g->named_scenes.at("Main"), scene);
  EXPECT_EQ(g->default_scene, scene);
  EXPECT_EQ(g->materials.at(1), material);
  EXPECT_EQ(g->named_materials.at("TEAM_Red_Body"), g->materials.at(0));
  ASSERT_EQ(g->meshes.size(), 2u);
  EXPECT_EQ(g->meshes[0].primitives.size(), 2u);
  EXPECT_EQ(g->meshes[0].primitives[1].material_name, "Trim");
  // Named meshes map to an index into meshes, unlike the named scenes and materials, which map to
  // handles.
  EXPECT_EQ(g->named_meshes.at("HeadMesh"), 1u);
  EXPECT_TRUE(server().is_loaded_with_dependencies(gltf));
}

TEST_F(GltfTest, EmbeddedTexturesKeepPixelsColourSpaceAndSampler) {
  root.write("models/quad.glb", fixtures::quad_glb());
  const auto gltf = server().load<Gltf>("models/quad.glb");
  settle();
  const Gltf* g = get(gltf);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->textures.size(), 2u);
  EXPECT_EQ(g->textures[0].path(), "models/quad.glb#Texture0");

  render::SamplerDescriptor nearest_clamp;
  nearest_clamp.mag_filter = nearest_clamp.min_filter = nearest_clamp.mipmap_filter = render::FilterMode::Nearest;
  // Only the wrap mode is changed here: a texture without a sampler repeats in both directions,
  // and its filters stay at the descriptor's defaults.
  render::SamplerDescriptor gltf_default;
  gltf_default.address_u = gltf_default.address_v = render::AddressMode::Repeat;
  struct Case {
    std::size_t texture;
    render::TextureFormat format;
    render::SamplerDescriptor sampler;
  };
  // Both textures hold the same pixels, so the format can only come from how the material uses
  // them: colour is sRGB, while normals are plain data and must not be gamma-decoded.
  const Case cases[] = {
      {0, render::TextureFormat::Rgba8UnormSrgb, nearest_clamp},  // base colour
      {1, render::TextureFormat::Rgba8Unorm, gltf_default},       // normal map, no sampler in the file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texture);
    const auto* image = get(g->textures[c.texture]);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 2u);
    EXPECT_EQ(image->format, c.format);
    // The bytes stay as they were in the image; the colour space is recorded in the format, not
    // applied to the data.
    EXPECT_EQ(image->data, fixtures::kQuadPixels);
    EXPECT_EQ(image->sampler.descriptor, c.sampler);
  }

  const auto* m = get(g->named_materials.at("Quad"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->base_color_texture, g->textures[0]);
  EXPECT_EQ(m->normal_map_texture, g->textures[1]);
  EXPECT_TRUE(m->unlit);
  EXPECT_TRUE(m->double_sided);
  // Follows from double_sided: with back faces visible there is no face left to cull.
  EXPECT_FALSE(m->cull_mode);
  EXPECT_EQ(m->alpha_mode, render::AlphaMode::blend());
  EXPECT_EQ(m->base_color, render::Color::linear_rgba(1, 1, 1, 1));

  const auto* quad = get(g->meshes[0].primitives[0].mesh);
  ASSERT_TRUE(quad);
  // Four shared corners and six indices, which is two triangles.
  EXPECT_EQ(quad->uv0.size(), 4u);
  EXPECT_EQ(quad->indices.size(), 6u);
  EXPECT_FALSE(quad->wide_indices);
}

TEST_F(GltfTest, ExternalImagesAreDependenciesWithTheirOwnLoadStates) {
  // The URI is percent-encoded and relative to the glTF file, so %20 has to match the space in the
  // name of the file written below.
  root.write("models/set/good.gltf", fixtures::quad_gltf_with_external_image("tex/quad%20a.png"));
  const auto png = fixtures::encode_png(2, 2, fixtures::kQuadPixels);
  // Built from iterators, so zero bytes inside the PNG do not cut the string short.
  root.write("models/set/tex/quad a.png", std::string(png.begin(), png.end()));
  root.write("models/set/missing.gltf", fixtures::quad_gltf_with_external_image("tex/gone.png"));
  // From models/set two steps up reach the asset root, and the third leaves it.
  root.write("models/set/escape.gltf", fixtures::quad_gltf_with_external_image("../../../outside.png"));

  const auto good = server().load<Gltf>("models/set/good.gltf");
  const auto missing = server().load<Gltf>("models/set/missing.gltf");
  const auto missing_scene = server().load<Scene>("models/set/missing.gltf#Scene0");
  const auto escape = server().load<Gltf>("models/set/escape.gltf");
  settle();

  ASSERT_TRUE(get(good));
  // An external image is known by its own path, not by a #Texture label of the glTF file.
  EXPECT_EQ(get(good)->textures[0].path(), "models/set/tex/quad a.png");
  EXPECT_EQ(get(get(good)->textures[1])->format, render::TextureFormat::Rgba8UnormSrgb);  // one file, one asset
  EXPECT_TRUE(server().is_loaded_with_dependencies(good));

  struct Case {
    const char* what;
    asset::UntypedAssetId id;
    LoadState::Kind own, dependencies, recursive;
  };
  using K = LoadState::Kind;
  // The three states cover the asset itself, its direct dependencies and everything below those.
  // The missing image is a direct dependency of the file, but lies behind a material for the
  // scene, so the scene's direct dependencies still count as loaded and only the recursive state
  // fails.
  const Case cases[] = {
      {"file with a missing image", missing.untyped_id(), K::Loaded, K::Failed, K::Failed},
      {"its scene: materials in, image not", missing_scene.untyped_id(), K::Loaded, K::Loaded, K::Failed},
      {"image path leaving the root", escape.untyped_id(), K::Failed, K::Failed, K::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto states = server().load_states(c.id);
    ASSERT_TRUE(states);
    EXPECT_EQ(states->own.kind, c.own);
    EXPECT_EQ(states->dependencies.kind, c.dependencies);
    EXPECT_EQ(states->recursive_dependencies.kind, c.recursive);
  }
  // The scene's recursive error has to name the image at the bottom of the chain, so the cause can
  // be found from the top.
  EXPECT_NE(server().recursive_dependency_load_state(missing_scene)->error.find("models/set/tex/gone.png"),
            std::string::npos);
  EXPECT_NE(server().load_state(escape)->error.find("escapes its source root"), std::string::npos);
}

TEST_F(GltfTest, MissingAndBrokenFilesFailWithAReason) {
  const std::string arm = fixtures::arm_glb();
  // Begins with the right four magic bytes, so the failure has to come from what follows them.
  root.write("models/garbage.glb", "glTF, but not a real container");
  root.write("models/truncated.glb", arm.substr(0, arm.size() / 2));
  root.write("models/notjson.gltf", "{ \"asset\": ");
  // An embedded image whose buffer view reaches past its four-byte buffer.
  root.write("models/longview.gltf",
             R"({"asset": {"version": "2.0"},
                 "buffers": [{"byteLength": 4, "uri": "data:application/octet-stream;base64,AAAAAA=="}],
                 "bufferViews": [{"buffer": 0, "byteLength": 4096}],
                 "images": [{"bufferView": 0, "mimeType": "image/png"}],
                 "textures": [{"source": 0}]})");
  struct Case {
    const char* path;
    const char* reason;
  };
  // For the parser failures only the path prefix is checked, which leaves the parser's wording
  // free. A label on a missing file reports the file, without the label.
  const Case cases[] = {
      {"models/missing.glb", "could not read models/missing.glb"},
      {"models/missing.glb#Scene0", "could not read models/missing.glb"},
      {"models/garbage.glb", "models/garbage.glb: "},
      {"models/truncated.glb", "models/truncated.glb: "},
      {"models/notjson.gltf", "models/notjson.gltf: "},
      {"models/longview.gltf", "texture 0: buffer view 0 lies beyond its buffer"},
  };
  // Handles are typed, so labelled and whole-file requests go into separate lists. The second loop
  // walks the cases in the same order and takes the next handle from the matching list, with s and
  // f as cursors.
  std::vector<Handle<Scene>> scenes;
  std::vector<Handle<Gltf>> files;
  for (const auto& c : cases) {
    if (std::string(c.path).find('#') != std::string::npos) scenes.push_back(server().load<Scene>(c.path));
    else files.push_back(server().load<Gltf>(c.path));
  }
  settle();
  std::size_t s = 0, f = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const bool label = std::string(c.path).find('#') != std::string::npos;
    const auto state = label ? server().load_state(scenes[s++]) : server().load_state(files[f++]);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->is_failed());
    EXPECT_NE(state->error.find(c.reason), std::string::npos) << state->error;
  }
}

TEST_F(GltfTest, FilesNeedingAVersionOrExtensionWeLackAreRefusedNamingIt) {
  struct Case {
    const char* name;
    std::string version, min_version;
    std::vector<std::string> required;
    std::vector<std::string> refusal;  // empty: loads
  };
  // The refusal words are fragments that must all occur in the error, and an empty list means the
  // file has to load.
  const Case cases[] = {
      {"plain 2.0", "2.0", "", {}, {}},
      {"a later minor version", "2.1", "", {}, {}},
      {"extensions we read", "2.0", "2.0", {"KHR_lights_punctual", "KHR_materials_unlit", "KHR_texture_transform",
                                            "KHR_materials_emissive_strength"}, {}},
      {"major version 3", "3.0", "", {}, {"glTF 3.0", "2.x"}},
      {"major version 1", "1.0", "", {}, {"glTF 1.0"}},
      {"a version without its minor part", "2", "", {}, {"glTF version \"2\""}},
      {"a minimum of 2.1", "2.1", "2.1", {}, {"2.1", "2.0"}},
      {"compressed meshes", "2.0", "", {"KHR_draco_mesh_compression"}, {"KHR_draco_mesh_compression"}},
      {"two unknown among known", "2.0", "",
       {"KHR_lights_punctual", "EXT_meshopt_compression", "KHR_texture_basisu"},
       {"EXT_meshopt_compression", "KHR_texture_basisu"}},
  };
  std::vector<Handle<Scene>> scenes;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string path = "models/declared" + std::to_string(i) + ".gltf";
    root.write(path, fixtures::declared_gltf(cases[i].version, cases[i].min_version, cases[i].required));
    scenes.push_back(server().load<Scene>(path + "#Scene0"));
  }
  settle();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const auto state = server().load_state(scenes[i]);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->is_failed(), !c.refusal.empty()) << state->error;
    for (const std::string& words : c.refusal) EXPECT_NE(state->error.find(words), std::string::npos) << state->error;
    // Only the last case requires exactly three extensions. Its error must list the two unknown
    // ones and leave out the known one, so the reader sees just what is lacking.
    if (c.required.size() == 3) {
      EXPECT_EQ(state->error.find("KHR_lights_punctual"), std::string::npos);
    }
  }
}

TEST_F(GltfTest, EveryTextureSlotOnASecondUvSetIsReported) {
  root.write("models/uv1.glb", fixtures::quad_glb_with_second_uv_set());
  ::test_support::LogCapture log;
  // The capture above has to exist before this request, because the messages are logged while the
  // file loads.
  const auto scene = server().load<Scene>("models/uv1.glb#Scene0");
  settle();
  // The second UV set is reported but does not fail the load.
  ASSERT_TRUE(server().is_loaded_with_dependencies(scene));
  std::vector<std::string> reported;
  for (const std::string& line : log.lines())
    if (line.find("through texture coordinates 1; set 0 is used") != std::string::npos) reported.push_back(line);
  ASSERT_EQ(reported.size(), 4u);
  for (const char* slot : {"metallic-roughness", "normal", "occlusion", "emissive"}) {
    SCOPED_TRACE(slot);
    // Together with the total of four, one match per slot rules out both repeated reports and
    // reports for other slots.
    EXPECT_EQ(std::count_if(reported.begin(), reported.end(),
                            [&](const std::string& l) { return l.find(std::string("its ") + slot + " texture") !=
                                                               std::string::npos; }),
              1);
  }
}

namespace {

// The arm instanced with both clips in a graph on each of its two players.
class ArmTest : public GltfTest {
 protected:
  // The players exist only once the scene is instanced, so the graph can be attached only after
  // settle(). A fatal failure in here makes gtest skip the test body, which may therefore use the
  // entities below without checking them again.
  void SetUp() override {
    GltfTest::SetUp();
    root.write("models/arm.glb", fixtures::arm_glb());
    gltf = server().load<Gltf>("models/arm.glb");
    clips = {server().load<AnimationClip>("models/arm.glb#Animation0"),
             server().load<AnimationClip>("models/arm.glb#Animation1")};
    // The nodes come back in the order of the clips, so nodes[0] plays clips[0], "Raise", and
    // nodes[1] plays clips[1], "Wave".
    auto [g, n] = AnimationGraph::from_clips(clips);
    nodes = n;
    graph = w().resource<asset::Assets<AnimationGraph>>().add(std::move(g));
    instance = w().spawn(SceneRoot{server().load<Scene>("models/arm.glb#Scene0")});
    settle();
    ASSERT_TRUE(w().has<SceneInstance>(instance));
    arm = child_named(instance, "Arm");
    shoulder = child_named(instance, "Shoulder");
    elbow = child_named(instance, "Elbow");
    for (Entity player : {arm, shoulder}) {
      ASSERT_TRUE(w().has<AnimationPlayer>(player));
      w().insert(player, AnimationGraphHandle{graph});
      w().insert(player, AnimationTransitions{});
    }
    // The arm's first child is the entity of its mesh primitive, which holds the skin and morph
    // components.
    arm_mesh = w().get<ecs::Children>(arm)->list.at(0);
    // Nodes that no clip touches get neither a player nor a target. The elbow is animated, but has
    // its player on the shoulder above it.
    const Entity stand = child_named(instance, "Stand");
    ASSERT_FALSE(w().has<AnimationPlayer>(stand));
    ASSERT_FALSE(w().has<AnimationTarget>(stand));
    ASSERT_EQ(w().get<AnimationTarget>(elbow)->player, shoulder);
  }
  // The two players are independent, so a clip that moves parts under both must be started on
  // each. The zero fade gives the clip full weight at once, which the exact poses need.
  void play_on_both(AnimationNodeIndex node) {
    for (Entity player : {arm, shoulder}) {
      auto p = w().get_mut<AnimationPlayer>(player);
      auto t = w().get_mut<AnimationTransitions>(player);
      t->play(p.get_mut(), node, 0ms).repeat();
    }
  }
  Vec3 world_position(Entity e) { return w().get<GlobalTransform>(e)->translation(); }

  Handle<Gltf> gltf;
  std::vector<Handle<AnimationClip>> clips;
  std::vector<AnimationNodeIndex> nodes;
  Handle<AnimationGraph> graph;
  Entity instance, arm, shoulder, elbow, arm_mesh;
};

// Compares by component with a small tolerance, since the poses go through square roots and
// quaternion products.
void expect_near(Vec3 got, Vec3 want) {
  EXPECT_NEAR(got.x, want.x, 1e-4f);
  EXPECT_NEAR(got.y, want.y, 1e-4f);
  EXPECT_NEAR(got.z, want.z, 1e-4f);
}

}  // namespace

TEST_F(ArmTest, ClipsAreNamedAndTheSameAssetsAsTheirLabels) {
  const Gltf* g = get(gltf);
  ASSERT_TRUE(g);
  // Compares the whole list, so both the order and the number of clips must match the labels.
  EXPECT_EQ(g->animations, clips);
  EXPECT_EQ(g->named_animations.at("Raise"), clips[0]);
  EXPECT_EQ(g->named_animations.at("Wave"), clips[1]);
  const auto& all = w().resource<asset::Assets<AnimationClip>>();
  EXPECT_FLOAT_EQ(clip_duration(all, clips[0]), 1.0f);
  EXPECT_FLOAT_EQ(clip_duration(all, clips[1]), 1.0f);
  EXPECT_EQ(get(clips[1])->curves().size(), 4u);
}

TEST_F(ArmTest, PlayingAClipMovesTheJointsTheSkinAndTheMorphWeights) {
  play_on_both(nodes[0]);
  app.update();
  app.update();  // 0.5 s into "Raise": the shoulder has turned 45 degrees
  const float s = std::sqrt(0.5f);
  // The elbow sits one unit up from the shoulder, so a 45 degree turn about Z takes (0, 1, 0) to
  // about (-0.707, 0.707, 0).
  expect_near(world_position(elbow), Vec3(-s, s, 0));
  // The palette takes bind-pose vertices to world space: the tip (0, 2, 0) hangs off the elbow.
  const auto* palette = w().get<JointPalette>(arm_mesh);
  ASSERT_TRUE(palette);
  ASSERT_EQ(palette->matrices.size(), 2u);
  // The elbow itself does not bend, so the tip stays in line at twice the distance, about (-1.414,
  // 1.414, 0). Matrix 1 belongs to the elbow and matrix 0 to the shoulder, in the order of the
  // joints list.
  expect_near(Vec3(palette->matrices[1] * Vec4(0, 2, 0, 1)), Vec3(-2 * s, 2 * s, 0));
  expect_near(Vec3(palette->matrices[0] * Vec4(0, 1, 0, 1)), Vec3(-s, s, 0));
  EXPECT_EQ(w().get<SkinnedMesh>(arm_mesh)->joints, (std::vector<Entity>{shoulder, elbow}));

  const auto* weights = w().get<MeshMorphWeights>(arm_mesh);
  ASSERT_TRUE(weights);
  ASSERT_EQ(weights->weights.size(), 1u);
  EXPECT_NEAR(weights->weights[0], 0.5f, 1e-5f);
  const auto* targets = w().get<MeshMorphTargets>(arm_mesh);
  ASSERT_TRUE(targets && targets->targets);
  EXPECT_EQ(targets->targets->at(0).positions.at(2), Vec3(0.5f, 0, 0));
}

TEST_F(ArmTest, StepAndCubicChannelsAtChosenTimes) {
  play_on_both(nodes[1]);
  app.update();  // 0.25 s into "Wave"
  EXPECT_EQ(w().get<Transform>(elbow)->rotation, Quat(1, 0, 0, 0));  // the step comes at 0.5 s
  // Flat tangents make the spline a smoothstep: 2 × (3t² − 2t³) at t = 0.25.
  EXPECT_NEAR(w().get<Transform>(shoulder)->translation.x, 2.0f * (3 * 0.0625f - 2 * 0.015625f), 1e-5f);
  // The smoothstep gave 0.3125 at 0.25 s. At 0.5 s it passes its middle, 2 × (0.75 − 0.25) = 1.
  app.update();  // 0.5 s
  // A step key already counts at its own time: the X axis now points along Y, a turn of 90
  // degrees.
  expect_near(w().get<Transform>(elbow)->rotation * Vec3(1, 0, 0), Vec3(0, 1, 0));
  EXPECT_NEAR(w().get<Transform>(shoulder)->translation.x, 1.0f, 1e-5f);
  expect_near(w().get<Transform>(elbow)->scale, Vec3(1.5f));
}

TEST_F(ArmTest, CrossFadeBetweenTheTwoClips) {
  play_on_both(nodes[0]);
  app.update();
  app.update();
  app.update();
  app.update();  // "Raise" at 1 s: the shoulder at 90 degrees
  auto player = w().get_mut<AnimationPlayer>(shoulder);
  // One second is also the end of this repeating clip, where it would wrap round to its start.
  // Seeking to the end and pausing holds the 90 degree pose while the fade runs.
  player->animation_mut(nodes[0])->seek_to(1.0f).pause();
  // Only the shoulder's player fades. At 0.25 s per frame the one-second fade is half done after
  // two updates and complete after four.
  w().get_mut<AnimationTransitions>(shoulder)->play(player.get_mut(), nodes[1], 1s);
  app.update();
  app.update();  // half-way: 90 degrees from "Raise" and 0 from "Wave" meet at 45
  expect_near(w().get<Transform>(shoulder)->rotation * Vec3(1, 0, 0),
              Vec3(std::sqrt(0.5f), std::sqrt(0.5f), 0));
  app.update();
  app.update();
  // Once the fade has run out, the old clip must be gone from the player, not merely left at zero
  // weight.
  EXPECT_FALSE(w().get<AnimationPlayer>(shoulder)->is_playing_animation(nodes[0]));
  EXPECT_EQ(w().get<AnimationTransitions>(shoulder)->main_animation(), nodes[1]);
}
