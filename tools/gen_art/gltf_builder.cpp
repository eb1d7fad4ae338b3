#include "tools/gen_art/gltf_builder.hpp"

#include <algorithm>
#include <limits>
#include <sstream>
#include <stdexcept>

#include <tiny_gltf.h>

namespace brindlemar::gen_art {

GltfBuilder::GltfBuilder() : model_(new tinygltf::Model) {
  model_->asset.version = "2.0";
  model_->asset.generator = "brindlemar-gen-art";
}

GltfBuilder::~GltfBuilder() { delete model_; }

int GltfBuilder::view(const void* data, std::size_t bytes, int target) {
  while (bin_.size() % 4 != 0) bin_.push_back(0);
  tinygltf::BufferView v;
  v.buffer = 0;
  v.byteOffset = bin_.size();
  v.byteLength = bytes;
  v.target = target;
  const auto* p = static_cast<const unsigned char*>(data);
  bin_.insert(bin_.end(), p, p + bytes);
  model_->bufferViews.push_back(v);
  return static_cast<int>(model_->bufferViews.size()) - 1;
}

int GltfBuilder::accessor(int v, int component, int type, std::size_t count, std::vector<double> min,
                          std::vector<double> max) {
  tinygltf::Accessor a;
  a.bufferView = v;
  a.byteOffset = 0;
  a.componentType = component;
  a.type = type;
  a.count = count;
  a.minValues = std::move(min);
  a.maxValues = std::move(max);
  model_->accessors.push_back(a);
  return static_cast<int>(model_->accessors.size()) - 1;
}

int GltfBuilder::image_png(const std::string& name, const std::vector<std::uint8_t>& png) {
  tinygltf::Image img;
  img.name = name;
  img.mimeType = "image/png";
  img.bufferView = view(png.data(), png.size(), 0);
  model_->images.push_back(img);
  return static_cast<int>(model_->images.size()) - 1;
}

int GltfBuilder::texture(int image, bool mipmaps) {
  const int min = mipmaps ? TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR : TINYGLTF_TEXTURE_FILTER_LINEAR;
  int sampler = -1;
  for (std::size_t i = 0; i < model_->samplers.size(); ++i)
    if (model_->samplers[i].minFilter == min) sampler = static_cast<int>(i);
  if (sampler < 0) {
    tinygltf::Sampler s;
    s.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
    s.minFilter = min;
    s.wrapS = TINYGLTF_TEXTURE_WRAP_REPEAT;
    s.wrapT = TINYGLTF_TEXTURE_WRAP_REPEAT;
    model_->samplers.push_back(s);
    sampler = static_cast<int>(model_->samplers.size()) - 1;
  }
  tinygltf::Texture t;
  t.source = image;
  t.sampler = sampler;
  model_->textures.push_back(t);
  return static_cast<int>(model_->textures.size()) - 1;
}

int GltfBuilder::material(const MaterialDesc& d) {
  tinygltf::Material m;
  m.name = d.name;
  m.pbrMetallicRoughness.baseColorFactor = {d.base.r, d.base.g, d.base.b, d.base.a};
  m.pbrMetallicRoughness.metallicFactor = d.metallic;
  m.pbrMetallicRoughness.roughnessFactor = d.roughness;
  m.pbrMetallicRoughness.baseColorTexture.index = d.base_texture;
  m.pbrMetallicRoughness.metallicRoughnessTexture.index = d.metallic_roughness_texture;
  m.emissiveFactor = {std::min(d.emissive.r, 1.0f), std::min(d.emissive.g, 1.0f), std::min(d.emissive.b, 1.0f)};
  m.emissiveTexture.index = d.emissive_texture;
  m.normalTexture.index = d.normal_texture;
  m.alphaMode = d.blend ? "BLEND" : "OPAQUE";
  m.doubleSided = d.double_sided;
  if (d.unlit) {
    m.extensions["KHR_materials_unlit"] = tinygltf::Value(tinygltf::Value::Object());
    if (std::find(model_->extensionsUsed.begin(), model_->extensionsUsed.end(), "KHR_materials_unlit") ==
        model_->extensionsUsed.end())
      model_->extensionsUsed.push_back("KHR_materials_unlit");
  }
  model_->materials.push_back(m);
  return static_cast<int>(model_->materials.size()) - 1;
}

int GltfBuilder::mesh(const std::string& name, const std::vector<std::pair<const Mesh*, int>>& prims, bool skinned) {
  tinygltf::Mesh out;
  out.name = name;
  for (const auto& [m, material] : prims) {
    if (m == nullptr || m->empty()) continue;
    tinygltf::Primitive p;
    p.mode = TINYGLTF_MODE_TRIANGLES;
    p.material = material;
    const std::size_t n = m->vertex_count();
    glm::vec3 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    for (const auto& v : m->positions) {
      lo = glm::min(lo, v);
      hi = glm::max(hi, v);
    }
    p.attributes["POSITION"] = accessor(view(m->positions.data(), n * 12, TINYGLTF_TARGET_ARRAY_BUFFER),
                                        TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, n, {lo.x, lo.y, lo.z},
                                        {hi.x, hi.y, hi.z});
    p.attributes["NORMAL"] = accessor(view(m->normals.data(), n * 12, TINYGLTF_TARGET_ARRAY_BUFFER),
                                      TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, n);
    p.attributes["TEXCOORD_0"] = accessor(view(m->uvs.data(), n * 8, TINYGLTF_TARGET_ARRAY_BUFFER),
                                          TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, n);
    if (skinned) {
      std::vector<std::uint8_t> joints(n * 4, 0);
      std::vector<float> weights(n * 4, 0.0f);
      for (std::size_t i = 0; i < n; ++i) {
        joints[i * 4] = m->joints[i];
        weights[i * 4] = 1.0f;
      }
      p.attributes["JOINTS_0"] = accessor(view(joints.data(), joints.size(), TINYGLTF_TARGET_ARRAY_BUFFER),
                                          TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, n);
      p.attributes["WEIGHTS_0"] = accessor(view(weights.data(), weights.size() * 4, TINYGLTF_TARGET_ARRAY_BUFFER),
                                           TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, n);
    }
    if (n <= 65535) {
      std::vector<std::uint16_t> idx(m->indices.begin(), m->indices.end());
      p.indices = accessor(view(idx.data(), idx.size() * 2, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                           TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_SCALAR, idx.size());
    } else {
      p.indices = accessor(view(m->indices.data(), m->indices.size() * 4, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER),
                           TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR, m->indices.size());
    }
    out.primitives.push_back(p);
  }
  if (out.primitives.empty()) throw std::runtime_error("mesh " + name + " has no geometry");
  model_->meshes.push_back(out);
  return static_cast<int>(model_->meshes.size()) - 1;
}

int GltfBuilder::node(const NodeDesc& d) {
  tinygltf::Node n;
  n.name = d.name;
  if (d.translation != glm::vec3(0.0f)) n.translation = {d.translation.x, d.translation.y, d.translation.z};
  if (d.rotation != glm::quat(1.0f, 0.0f, 0.0f, 0.0f))
    n.rotation = {d.rotation.x, d.rotation.y, d.rotation.z, d.rotation.w};
  if (d.scale != glm::vec3(1.0f)) n.scale = {d.scale.x, d.scale.y, d.scale.z};
  n.mesh = d.mesh;
  n.skin = d.skin;
  model_->nodes.push_back(n);
  return static_cast<int>(model_->nodes.size()) - 1;
}

void GltfBuilder::add_child(int parent, int child) {
  model_->nodes[static_cast<std::size_t>(parent)].children.push_back(child);
}

int GltfBuilder::skin(const std::string& name, const std::vector<int>& joints, const std::vector<glm::mat4>& ibms,
                      int skeleton) {
  std::vector<float> data;
  for (const auto& m : ibms)
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) data.push_back(m[c][r]);
  tinygltf::Skin s;
  s.name = name;
  s.joints = joints;
  s.skeleton = skeleton;
  s.inverseBindMatrices = accessor(view(data.data(), data.size() * 4, 0), TINYGLTF_COMPONENT_TYPE_FLOAT,
                                   TINYGLTF_TYPE_MAT4, ibms.size());
  model_->skins.push_back(s);
  return static_cast<int>(model_->skins.size()) - 1;
}

void GltfBuilder::animation(const std::string& name, const std::vector<Channel>& channels) {
  tinygltf::Animation a;
  a.name = name;
  for (const auto& c : channels) {
    const auto [lo, hi] = std::minmax_element(c.times.begin(), c.times.end());
    const int in = accessor(view(c.times.data(), c.times.size() * 4, 0), TINYGLTF_COMPONENT_TYPE_FLOAT,
                            TINYGLTF_TYPE_SCALAR, c.times.size(), {*lo}, {*hi});
    int out = -1;
    if (c.path == Channel::Path::Rotation) {
      std::vector<float> v;
      for (const auto& q : c.rotations) v.insert(v.end(), {q.x, q.y, q.z, q.w});
      out = accessor(view(v.data(), v.size() * 4, 0), TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4,
                     c.rotations.size());
    } else {
      std::vector<float> v;
      for (const auto& t : c.translations) v.insert(v.end(), {t.x, t.y, t.z});
      out = accessor(view(v.data(), v.size() * 4, 0), TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3,
                     c.translations.size());
    }
    tinygltf::AnimationSampler s;
    s.input = in;
    s.output = out;
    s.interpolation = "LINEAR";
    a.samplers.push_back(s);
    tinygltf::AnimationChannel ch;
    ch.sampler = static_cast<int>(a.samplers.size()) - 1;
    ch.target_node = c.node;
    ch.target_path = c.path == Channel::Path::Rotation ? "rotation" : "translation";
    a.channels.push_back(ch);
  }
  model_->animations.push_back(a);
}

void GltfBuilder::scene(const std::string& name, const std::vector<int>& roots) {
  tinygltf::Scene s;
  s.name = name;
  s.nodes = roots;
  model_->scenes.push_back(s);
  model_->defaultScene = static_cast<int>(model_->scenes.size()) - 1;
}

std::vector<std::uint8_t> GltfBuilder::glb() {
  while (bin_.size() % 4 != 0) bin_.push_back(0);
  model_->buffers.clear();
  tinygltf::Buffer b;
  b.data = bin_;
  model_->buffers.push_back(b);
  tinygltf::TinyGLTF writer;
  std::ostringstream os;
  if (!writer.WriteGltfSceneToStream(model_, os, false, true)) throw std::runtime_error("GLB write failed");
  const std::string s = os.str();
  return {s.begin(), s.end()};
}

}  // namespace brindlemar::gen_art
