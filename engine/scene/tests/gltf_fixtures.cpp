#include "engine/scene/tests/gltf_fixtures.hpp"

#include <nlohmann/json.hpp>
#include <stb_image_write.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <sstream>

namespace engine::scene::test_support {
namespace {

// Appends data to buffer 0 and describes it with a buffer view and an accessor.
class Builder {
 public:
  Builder() { model.buffers.emplace_back(); model.asset.version = "2.0"; }

  int floats(const std::vector<float>& data, int type) {
    const int view = append(data.data(), data.size() * sizeof(float));
    return accessor(view, TINYGLTF_COMPONENT_TYPE_FLOAT, data.size() / components(type), type);
  }
  int u16s(const std::vector<std::uint16_t>& data, int type) {
    const int view = append(data.data(), data.size() * sizeof(std::uint16_t));
    return accessor(view, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, data.size() / components(type), type);
  }
  int image_bytes(const std::vector<std::uint8_t>& png) {
    tinygltf::Image image;
    image.bufferView = append(png.data(), png.size());
    image.mimeType = "image/png";
    model.images.push_back(image);
    return static_cast<int>(model.images.size() - 1);
  }
  int node(const std::string& name, std::vector<int> children = {}) {
    tinygltf::Node n;
    n.name = name;
    n.children = std::move(children);
    model.nodes.push_back(n);
    return static_cast<int>(model.nodes.size() - 1);
  }
  int triangle_primitive_mesh(const std::string& name, const std::vector<int>& materials) {
    const int pos = floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC3);
    const int idx = u16s({0, 1, 2}, TINYGLTF_TYPE_SCALAR);
    tinygltf::Mesh mesh;
    mesh.name = name;
    for (int m : materials) {
      tinygltf::Primitive p;
      p.attributes["POSITION"] = pos;
      p.indices = idx;
      p.material = m;
      p.mode = TINYGLTF_MODE_TRIANGLES;
      mesh.primitives.push_back(p);
    }
    model.meshes.push_back(mesh);
    return static_cast<int>(model.meshes.size() - 1);
  }
  // A mesh of one triangle-list primitive with `material`.
  int mesh_of(tinygltf::Primitive p, int material) {
    p.material = material;
    p.mode = TINYGLTF_MODE_TRIANGLES;
    tinygltf::Mesh mesh;
    mesh.primitives.push_back(std::move(p));
    model.meshes.push_back(mesh);
    return static_cast<int>(model.meshes.size() - 1);
  }
  int material(const std::string& name) {
    tinygltf::Material m;
    m.name = name;
    model.materials.push_back(m);
    return static_cast<int>(model.materials.size() - 1);
  }
  void scene(const std::string& name, std::vector<int> roots) {
    tinygltf::Scene s;
    s.name = name;
    s.nodes = std::move(roots);
    model.scenes.push_back(s);
    model.defaultScene = 0;
  }
  void channel(tinygltf::Animation& anim, int node, const std::string& path, const std::string& interpolation,
               const std::vector<float>& times, const std::vector<float>& values, int type) {
    tinygltf::AnimationSampler s;
    s.input = floats(times, TINYGLTF_TYPE_SCALAR);
    s.output = floats(values, type);
    s.interpolation = interpolation;
    anim.samplers.push_back(s);
    tinygltf::AnimationChannel c;
    c.sampler = static_cast<int>(anim.samplers.size() - 1);
    c.target_node = node;
    c.target_path = path;
    anim.channels.push_back(c);
  }

  std::string write(bool binary) {
    tinygltf::TinyGLTF writer;
    writer.SetImageWriter(nullptr, nullptr);
    std::ostringstream out;
    writer.WriteGltfSceneToStream(&model, out, !binary, binary);
    return out.str();
  }

  tinygltf::Model model;

 private:
  static std::size_t components(int type) {
    return static_cast<std::size_t>(tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(type)));
  }
  int append(const void* data, std::size_t size) {
    auto& buffer = model.buffers[0].data;
    while (buffer.size() % 4) buffer.push_back(0);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = buffer.size();
    view.byteLength = size;
    const auto* bytes = static_cast<const unsigned char*>(data);
    buffer.insert(buffer.end(), bytes, bytes + size);
    model.bufferViews.push_back(view);
    return static_cast<int>(model.bufferViews.size() - 1);
  }
  int accessor(int view, int component, std::size_t count, int type) {
    tinygltf::Accessor a;
    a.bufferView = view;
    a.componentType = component;
    a.count = count;
    a.type = type;
    model.accessors.push_back(a);
    return static_cast<int>(model.accessors.size() - 1);
  }
};

std::vector<float> quat_z(float degrees) {
  const float half = degrees * 3.14159265358979f / 360.0f;
  return {0, 0, std::sin(half), std::cos(half)};
}

template <typename... V>
std::vector<float> cat(V... parts) {
  std::vector<float> out;
  (out.insert(out.end(), parts.begin(), parts.end()), ...);
  return out;
}

void quad(Builder& b, int image) {
  tinygltf::Sampler nearest;
  nearest.magFilter = TINYGLTF_TEXTURE_FILTER_NEAREST;
  nearest.minFilter = TINYGLTF_TEXTURE_FILTER_NEAREST;
  nearest.wrapS = nearest.wrapT = TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;
  b.model.samplers.push_back(nearest);
  tinygltf::Texture colour;
  colour.source = image;
  colour.sampler = 0;
  tinygltf::Texture normal;
  normal.source = image;
  b.model.textures = {colour, normal};
  tinygltf::Material m;
  m.name = "Quad";
  m.pbrMetallicRoughness.baseColorTexture.index = 0;
  m.normalTexture.index = 1;
  m.alphaMode = "BLEND";
  m.doubleSided = true;
  m.extensions["KHR_materials_unlit"] = tinygltf::Value(tinygltf::Value::Object{});
  b.model.materials.push_back(m);
  b.model.extensionsUsed.push_back("KHR_materials_unlit");
  tinygltf::Primitive p;
  p.attributes["POSITION"] = b.floats({-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0}, TINYGLTF_TYPE_VEC3);
  p.attributes["TEXCOORD_0"] = b.floats({0, 1, 1, 1, 1, 0, 0, 0}, TINYGLTF_TYPE_VEC2);
  p.indices = b.u16s({0, 1, 2, 0, 2, 3}, TINYGLTF_TYPE_SCALAR);
  tinygltf::Node n;
  n.name = "Quad";
  n.mesh = b.mesh_of(p, 0);
  b.model.nodes.push_back(n);
  b.scene("", {0});
}

}  // namespace

const std::vector<std::uint8_t> kQuadPixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};

std::vector<std::uint8_t> encode_png(int w, int h, const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
        v->insert(v->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
      },
      &out, w, h, 4, rgba.data(), w * 4);
  return out;
}

std::string named_scene_glb() {
  Builder b;
  const int body_mat = b.material("TEAM_Red_Body");
  const int trim_mat = b.material("Trim");
  const int body_mesh = b.triangle_primitive_mesh("BodyMesh", {body_mat, trim_mat});
  const int head_mesh = b.triangle_primitive_mesh("HeadMesh", {-1});
  const int eye = b.node("Eye");
  const int body = b.node("Body");
  const int head = b.node("Head", {eye});
  const int lamp = b.node("Lamp");
  const int root = b.node("Root", {body, head, lamp});
  b.model.nodes[body].mesh = body_mesh;
  b.model.nodes[head].mesh = head_mesh;
  tinygltf::Camera cam;
  cam.type = "perspective";
  cam.perspective.yfov = 1.4;
  cam.perspective.znear = 0.1;
  b.model.cameras.push_back(cam);
  b.model.nodes[eye].camera = 0;
  tinygltf::Light light;
  light.type = "point";
  light.intensity = 30000;
  light.range = 5;
  light.color = {1, 0.5, 0.25};
  b.model.lights.push_back(light);
  b.model.nodes[lamp].extensions["KHR_lights_punctual"] =
      tinygltf::Value(tinygltf::Value::Object{{"light", tinygltf::Value(0)}});
  b.scene("Main", {root});
  return b.write(true);
}

std::string lamp_glb(const std::string& type, double intensity, double range) {
  Builder b;
  tinygltf::Material white;
  white.name = "Floor";
  white.pbrMetallicRoughness.metallicFactor = 0.0;
  white.pbrMetallicRoughness.roughnessFactor = 1.0;
  b.model.materials.push_back(white);
  tinygltf::Primitive p;
  p.attributes["POSITION"] = b.floats({-4, 0, -4, 4, 0, -4, 4, 0, 4, -4, 0, 4}, TINYGLTF_TYPE_VEC3);
  p.attributes["NORMAL"] = b.floats({0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC3);
  p.indices = b.u16s({0, 2, 1, 0, 3, 2}, TINYGLTF_TYPE_SCALAR);
  const int floor = b.node("Floor");
  b.model.nodes[floor].mesh = b.mesh_of(p, 0);
  const int lamp = b.node("Lamp");
  b.model.nodes[lamp].translation = {0, 1, 0};
  b.model.nodes[lamp].rotation = {-std::sqrt(0.5), 0, 0, std::sqrt(0.5)};  // -Z turned to -Y
  if (!type.empty()) {
    tinygltf::Light light;
    light.type = type;
    light.intensity = intensity;
    light.range = range;
    light.color = {1, 0.5, 0.25};
    light.spot.innerConeAngle = 0.2;
    light.spot.outerConeAngle = 0.6;
    b.model.lights.push_back(light);
    b.model.nodes[lamp].extensions["KHR_lights_punctual"] =
        tinygltf::Value(tinygltf::Value::Object{{"light", tinygltf::Value(0)}});
    b.model.extensionsUsed.push_back("KHR_lights_punctual");
  }
  b.scene("", {floor, lamp});
  return b.write(true);
}

std::string declared_gltf(const std::string& version, const std::string& min_version,
                          const std::vector<std::string>& required) {
  // Written by hand: the glTF writer fills in a missing version and leaves minVersion out.
  nlohmann::json asset = {{"version", version}};
  if (!min_version.empty()) asset["minVersion"] = min_version;
  nlohmann::json file = {{"asset", asset},
                         {"scene", 0},
                         {"scenes", {{{"nodes", {0}}}}},
                         {"nodes", {{{"name", "Node"}}}}};
  if (!required.empty()) file["extensionsUsed"] = file["extensionsRequired"] = required;
  return file.dump();
}

std::string matrix_nodes_glb(const std::vector<std::vector<double>>& matrices) {
  Builder b;
  std::vector<int> roots;
  for (std::size_t i = 0; i < matrices.size(); ++i) {
    roots.push_back(b.node("M" + std::to_string(i)));
    b.model.nodes.back().matrix = matrices[i];
  }
  b.model.buffers.clear();  // no geometry: an empty binary chunk would be refused
  b.scene("", roots);
  return b.write(true);
}

std::string arm_glb() {
  Builder b;
  // Bind pose: vertices up the Y axis, the elbow at y = 1.
  tinygltf::Primitive p;
  p.attributes["POSITION"] = b.floats({0, 0, 0, 0, 1, 0, 0, 2, 0}, TINYGLTF_TYPE_VEC3);
  p.attributes["JOINTS_0"] = b.u16s({0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}, TINYGLTF_TYPE_VEC4);
  p.attributes["WEIGHTS_0"] = b.floats({1, 0, 0, 0, 0.5f, 0.5f, 0, 0, 1, 0, 0, 0}, TINYGLTF_TYPE_VEC4);
  p.indices = b.u16s({0, 1, 2}, TINYGLTF_TYPE_SCALAR);
  p.targets.push_back({{"POSITION", b.floats({0.5f, 0, 0, 0.5f, 0, 0, 0.5f, 0, 0}, TINYGLTF_TYPE_VEC3)}});
  p.mode = TINYGLTF_MODE_TRIANGLES;
  tinygltf::Mesh mesh;
  mesh.name = "ArmMesh";
  mesh.primitives.push_back(p);
  mesh.weights = {0.0};
  b.model.meshes.push_back(mesh);

  const int elbow = b.node("Elbow");
  b.model.nodes[elbow].translation = {0, 1, 0};
  const int shoulder = b.node("Shoulder", {elbow});
  const int arm = b.node("Arm");
  b.model.nodes[arm].mesh = 0;
  b.model.nodes[arm].skin = 0;
  tinygltf::Skin skin;
  skin.joints = {shoulder, elbow};
  skin.inverseBindMatrices = b.floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,  //
                                       1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1},
                                      TINYGLTF_TYPE_MAT4);
  b.model.skins.push_back(skin);
  const int stand = b.node("Stand");
  b.scene("Arm", {arm, shoulder, stand});

  tinygltf::Animation raise;
  raise.name = "Raise";
  b.channel(raise, shoulder, "rotation", "LINEAR", {0, 1}, cat(quat_z(0), quat_z(90)), TINYGLTF_TYPE_VEC4);
  b.channel(raise, arm, "weights", "LINEAR", {0, 1}, {0, 1}, TINYGLTF_TYPE_SCALAR);
  tinygltf::Animation wave;
  wave.name = "Wave";
  b.channel(wave, elbow, "rotation", "STEP", {0, 0.5f}, cat(quat_z(0), quat_z(90)), TINYGLTF_TYPE_VEC4);
  b.channel(wave, shoulder, "translation", "CUBICSPLINE", {0, 1},
            {0, 0, 0, 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 2, 0, 0, 0, 0, 0}, TINYGLTF_TYPE_VEC3);
  b.channel(wave, elbow, "scale", "LINEAR", {0, 1}, {1, 1, 1, 2, 2, 2}, TINYGLTF_TYPE_VEC3);
  b.channel(wave, shoulder, "rotation", "LINEAR", {0, 1}, cat(quat_z(0), quat_z(0)), TINYGLTF_TYPE_VEC4);
  b.model.animations = {raise, wave};
  return b.write(true);
}

std::string clips_glb(const std::vector<std::pair<std::string, float>>& clips) {
  Builder b;
  const int bone = b.node("Bone");
  const int rig = b.node("Rig", {bone});
  b.scene("Rig", {rig});
  for (const auto& [name, duration] : clips) {
    tinygltf::Animation a;
    a.name = name;
    const float turned = std::sin(0.25f);
    if (duration > 0.0f)
      b.channel(a, bone, "rotation", "LINEAR", {0, duration}, {0, 0, 0, 1, 0, turned, 0, std::sqrt(1 - turned * turned)},
                TINYGLTF_TYPE_VEC4);
    else
      b.channel(a, bone, "rotation", "LINEAR", {0}, {0, 0, 0, 1}, TINYGLTF_TYPE_VEC4);
    b.model.animations.push_back(a);
  }
  return b.write(true);
}

std::string quad_glb() {
  Builder b;
  quad(b, b.image_bytes(encode_png(2, 2, kQuadPixels)));
  return b.write(true);
}

std::string quad_glb_with_second_uv_set() {
  Builder b;
  quad(b, b.image_bytes(encode_png(2, 2, kQuadPixels)));
  auto& m = b.model.materials[0];
  m.pbrMetallicRoughness.metallicRoughnessTexture.index = 1;
  m.pbrMetallicRoughness.metallicRoughnessTexture.texCoord = 1;
  m.normalTexture.texCoord = 1;
  m.occlusionTexture.index = 1;
  m.occlusionTexture.texCoord = 1;
  m.emissiveTexture.index = 0;
  m.emissiveTexture.texCoord = 1;
  return b.write(true);
}

std::string quad_gltf_with_external_image(const std::string& image_uri) {
  Builder b;
  tinygltf::Image image;
  image.uri = image_uri;
  b.model.images.push_back(image);
  quad(b, 0);
  return b.write(false);
}

}  // namespace engine::scene::test_support
