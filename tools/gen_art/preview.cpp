#include "tools/gen_art/preview.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <tiny_gltf.h>

#include "tools/gen_art/palette.hpp"

namespace brindlemar::gen_art {

namespace {

template <typename T>
std::vector<T> read_accessor(const tinygltf::Model& m, int index) {
  const auto& a = m.accessors[static_cast<std::size_t>(index)];
  const auto& v = m.bufferViews[static_cast<std::size_t>(a.bufferView)];
  const auto& b = m.buffers[static_cast<std::size_t>(v.buffer)];
  const int comps = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
  const int csize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
  const std::size_t stride = v.byteStride ? v.byteStride : static_cast<std::size_t>(comps * csize);
  std::vector<T> out(a.count);
  for (std::size_t i = 0; i < a.count; ++i) {
    const unsigned char* p = b.data.data() + v.byteOffset + a.byteOffset + i * stride;
    float f[16] = {};
    for (int c = 0; c < comps && c < 16; ++c) {
      switch (a.componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&f[c], p + c * 4, 4); break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: f[c] = p[c]; break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
          std::uint16_t s;
          std::memcpy(&s, p + c * 2, 2);
          f[c] = s;
          break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
          std::uint32_t s;
          std::memcpy(&s, p + c * 4, 4);
          f[c] = static_cast<float>(s);
          break;
        }
        default: break;
      }
    }
    if constexpr (std::is_same_v<T, float>) out[i] = f[0];
    else if constexpr (std::is_same_v<T, std::uint32_t>) out[i] = static_cast<std::uint32_t>(f[0]);
    else if constexpr (std::is_same_v<T, glm::mat4>) std::memcpy(&out[i], f, 64);
    else std::memcpy(&out[i], f, sizeof(T));
  }
  return out;
}

struct Trs {
  glm::vec3 t{0.0f};
  glm::quat r{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 s{1.0f};
  glm::mat4 matrix() const {
    return glm::translate(glm::mat4(1.0f), t) * glm::mat4_cast(r) * glm::scale(glm::mat4(1.0f), s);
  }
};

glm::vec4 sample_texture(const Image& img, glm::vec2 uv) {
  const float u = uv.x - std::floor(uv.x), v = uv.y - std::floor(uv.y);
  const int x = std::clamp(static_cast<int>(u * static_cast<float>(img.width)), 0, img.width - 1);
  const int y = std::clamp(static_cast<int>(v * static_cast<float>(img.height)), 0, img.height - 1);
  const Rgba c = img.at(x, y);
  return {srgb_to_linear(glm::vec3(c.r, c.g, c.b) / 255.0f), static_cast<float>(c.a) / 255.0f};
}

float to_srgb(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

}  // namespace

PreviewModel::PreviewModel(const std::vector<std::uint8_t>& glb) : model_(std::make_unique<tinygltf::Model>()) {
  tinygltf::TinyGLTF loader;
  std::string err, warn;
  if (!loader.LoadBinaryFromMemory(model_.get(), &err, &warn, glb.data(), static_cast<unsigned>(glb.size())))
    throw std::runtime_error("preview: cannot read GLB: " + err);
  for (const auto& im : model_->images) {
    Image i(im.width, im.height, {});
    for (int p = 0; p < im.width * im.height; ++p)
      for (int c = 0; c < 4; ++c)
        i.pixels[static_cast<std::size_t>(p * 4 + c)] =
            c < im.component ? im.image[static_cast<std::size_t>(p * im.component + c)] : 255;
    images_.push_back(std::move(i));
  }
}

PreviewModel::~PreviewModel() = default;

int PreviewModel::animation_count() const { return static_cast<int>(model_->animations.size()); }
std::string PreviewModel::animation_name(int i) const { return model_->animations[static_cast<std::size_t>(i)].name; }

float PreviewModel::animation_duration(int i) const {
  float d = 0.0f;
  for (const auto& s : model_->animations[static_cast<std::size_t>(i)].samplers) {
    const auto times = read_accessor<float>(*model_, s.input);
    if (!times.empty()) d = std::max(d, times.back());
  }
  return d;
}

std::pair<glm::vec3, glm::vec3> PreviewModel::bounds() const {
  const tinygltf::Model& m = *model_;
  glm::vec3 lo(1e30f), hi(-1e30f);
  std::function<void(int, const glm::mat4&)> walk = [&](int n, const glm::mat4& parent) {
    const auto& node = m.nodes[static_cast<std::size_t>(n)];
    Trs t;
    if (node.translation.size() == 3) t.t = glm::vec3(node.translation[0], node.translation[1], node.translation[2]);
    if (node.rotation.size() == 4)
      t.r = glm::quat(static_cast<float>(node.rotation[3]), static_cast<float>(node.rotation[0]),
                      static_cast<float>(node.rotation[1]), static_cast<float>(node.rotation[2]));
    if (node.scale.size() == 3) t.s = glm::vec3(node.scale[0], node.scale[1], node.scale[2]);
    const glm::mat4 g = node.skin >= 0 ? glm::mat4(1.0f) : parent * t.matrix();
    if (node.mesh >= 0)
      for (const auto& prim : m.meshes[static_cast<std::size_t>(node.mesh)].primitives)
        for (const auto& p : read_accessor<glm::vec3>(m, prim.attributes.at("POSITION"))) {
          const glm::vec3 w(g * glm::vec4(p, 1.0f));
          lo = glm::min(lo, w);
          hi = glm::max(hi, w);
        }
    for (int c : node.children) walk(c, g);
  };
  const int scene = m.defaultScene >= 0 ? m.defaultScene : 0;
  for (int r : m.scenes[static_cast<std::size_t>(scene)].nodes) walk(r, glm::mat4(1.0f));
  return {lo, hi};
}

std::vector<glm::mat4> PreviewModel::node_globals(int animation, float time) const {
  const tinygltf::Model& m = *model_;
  std::vector<Trs> local(m.nodes.size());
  for (std::size_t i = 0; i < m.nodes.size(); ++i) {
    const auto& n = m.nodes[i];
    if (n.translation.size() == 3) local[i].t = glm::vec3(n.translation[0], n.translation[1], n.translation[2]);
    if (n.rotation.size() == 4)
      local[i].r = glm::quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                             static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2]));
    if (n.scale.size() == 3) local[i].s = glm::vec3(n.scale[0], n.scale[1], n.scale[2]);
  }
  if (animation >= 0) {
    const auto& a = m.animations[static_cast<std::size_t>(animation)];
    for (const auto& ch : a.channels) {
      const auto& s = a.samplers[static_cast<std::size_t>(ch.sampler)];
      const auto times = read_accessor<float>(m, s.input);
      std::size_t k = 0;
      while (k + 1 < times.size() && times[k + 1] <= time) ++k;
      const std::size_t k1 = std::min(k + 1, times.size() - 1);
      const float f = k1 == k ? 0.0f : std::clamp((time - times[k]) / (times[k1] - times[k]), 0.0f, 1.0f);
      auto& node = local[static_cast<std::size_t>(ch.target_node)];
      if (ch.target_path == "rotation") {
        const auto q = read_accessor<glm::vec4>(m, s.output);
        const glm::quat q0(q[k].w, q[k].x, q[k].y, q[k].z), q1(q[k1].w, q[k1].x, q[k1].y, q[k1].z);
        node.r = glm::slerp(q0, q1, f);
      } else if (ch.target_path == "translation") {
        const auto v = read_accessor<glm::vec3>(m, s.output);
        node.t = glm::mix(v[k], v[k1], f);
      }
    }
  }
  std::vector<glm::mat4> global(m.nodes.size(), glm::mat4(1.0f));
  std::function<void(int, const glm::mat4&)> walk = [&](int n, const glm::mat4& parent) {
    global[static_cast<std::size_t>(n)] = parent * local[static_cast<std::size_t>(n)].matrix();
    for (int c : m.nodes[static_cast<std::size_t>(n)].children) walk(c, global[static_cast<std::size_t>(n)]);
  };
  const int scene = m.defaultScene >= 0 ? m.defaultScene : 0;
  for (int r : m.scenes[static_cast<std::size_t>(scene)].nodes) walk(r, glm::mat4(1.0f));

  return global;
}

int PreviewModel::find_node(const std::string& name) const {
  for (std::size_t i = 0; i < model_->nodes.size(); ++i)
    if (model_->nodes[i].name == name) return static_cast<int>(i);
  return -1;
}

Image PreviewModel::backdrop(const PreviewView& view) {
  Image img(view.width, view.height, {});
  for (int y = 0; y < view.height; ++y) {
    const float t = static_cast<float>(y) / static_cast<float>(view.height);
    for (int x = 0; x < view.width; ++x) img.set(x, y, rgb(0.16f + 0.08f * t, 0.17f + 0.08f * t, 0.2f + 0.08f * t));
  }
  return img;
}

Image PreviewModel::render(int animation, float time, const PreviewView& view) const {
  Image img = backdrop(view);
  std::vector<float> depth(static_cast<std::size_t>(view.width * view.height), 1e30f);
  draw(img, depth, animation, time, view);
  return img;
}

void PreviewModel::draw(Image& img, std::vector<float>& depth, int animation, float time, const PreviewView& view) const {
  const tinygltf::Model& m = *model_;
  const std::vector<glm::mat4> global = node_globals(animation, time);
  // Camera orbiting the target; yaw 0 stands on -Z looking at the model's front.
  const float yaw = glm::radians(view.yaw_deg), pitch = glm::radians(view.pitch_deg);
  const glm::vec3 eye = view.target + view.distance * glm::vec3(std::sin(yaw) * std::cos(pitch), std::sin(pitch),
                                                                -std::cos(yaw) * std::cos(pitch));
  const glm::mat4 vp = glm::perspective(glm::radians(view.fov_deg),
                                        static_cast<float>(view.width) / static_cast<float>(view.height), 0.05f, view.far_plane) *
                       glm::lookAt(eye, view.target, glm::vec3(0, 1, 0));
  const glm::vec3 light = glm::normalize(glm::vec3(-0.45f, 0.8f, -0.55f));

  // Opaque surfaces first, then blended ones over them.
  for (int pass = 0; pass < 2; ++pass)
  for (std::size_t ni = 0; ni < m.nodes.size(); ++ni) {
    const auto& node = m.nodes[ni];
    if (node.mesh < 0) continue;
    std::vector<glm::mat4> joints;
    if (node.skin >= 0) {
      const auto& skin = m.skins[static_cast<std::size_t>(node.skin)];
      const auto ibm = read_accessor<glm::mat4>(m, skin.inverseBindMatrices);
      for (std::size_t j = 0; j < skin.joints.size(); ++j)
        joints.push_back(global[static_cast<std::size_t>(skin.joints[j])] * ibm[j]);
    }
    for (const auto& prim : m.meshes[static_cast<std::size_t>(node.mesh)].primitives) {
      if ((m.materials[static_cast<std::size_t>(prim.material)].alphaMode == "BLEND") != (pass == 1)) continue;
      const auto pos = read_accessor<glm::vec3>(m, prim.attributes.at("POSITION"));
      const auto uv = prim.attributes.count("TEXCOORD_0") ? read_accessor<glm::vec2>(m, prim.attributes.at("TEXCOORD_0"))
                                                          : std::vector<glm::vec2>(pos.size());
      std::vector<glm::vec4> jnt, wgt;
      if (!joints.empty()) {
        jnt = read_accessor<glm::vec4>(m, prim.attributes.at("JOINTS_0"));
        wgt = read_accessor<glm::vec4>(m, prim.attributes.at("WEIGHTS_0"));
      }
      const auto idx = read_accessor<std::uint32_t>(m, prim.indices);
      std::vector<glm::vec3> world(pos.size());
      for (std::size_t i = 0; i < pos.size(); ++i) {
        glm::mat4 mm(0.0f);
        if (!joints.empty()) {
          for (int c = 0; c < 4; ++c) mm += wgt[i][c] * joints[static_cast<std::size_t>(jnt[i][c])];
        } else {
          mm = global[ni];
        }
        world[i] = glm::vec3(mm * glm::vec4(pos[i], 1.0f));
      }
      // Material as the match would show it.
      const auto& mat = m.materials[static_cast<std::size_t>(prim.material)];
      const auto& pbr = mat.pbrMetallicRoughness;
      glm::vec3 base(pbr.baseColorFactor[0], pbr.baseColorFactor[1], pbr.baseColorFactor[2]);
      const float alpha = static_cast<float>(pbr.baseColorFactor[3]);
      glm::vec3 emissive(mat.emissiveFactor[0], mat.emissiveFactor[1], mat.emissiveFactor[2]);
      if (view.team && mat.name.rfind("TEAM_", 0) == 0) {
        const bool orange = mat.name.rfind("TEAM_Shrine_", 0) == 0 || mat.name.rfind("TEAM_Pool_", 0) == 0;
        const glm::vec3 c = srgb_to_linear(orange ? kShrineOrange : *view.team);
        const float strength = std::max({emissive.r, emissive.g, emissive.b});
        base = c;
        emissive = c * strength;
      }
      const Image* base_tex = pbr.baseColorTexture.index >= 0
                                  ? &images_[static_cast<std::size_t>(m.textures[static_cast<std::size_t>(pbr.baseColorTexture.index)].source)]
                                  : nullptr;
      const Image* em_tex = mat.emissiveTexture.index >= 0
                                ? &images_[static_cast<std::size_t>(m.textures[static_cast<std::size_t>(mat.emissiveTexture.index)].source)]
                                : nullptr;
      if (view.body_skin && prim.material == 0) em_tex = view.body_skin;
      const bool unlit = mat.extensions.count("KHR_materials_unlit") > 0;

      for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
        const std::size_t a = idx[i], b = idx[i + 1], c = idx[i + 2];
        glm::vec3 n = glm::normalize(glm::cross(world[b] - world[a], world[c] - world[a]));
        if (!std::isfinite(n.x)) continue;
        const glm::vec3 centre = (world[a] + world[b] + world[c]) / 3.0f;
        if (glm::dot(n, eye - centre) < 0.0f) n = -n;
        const float lit = 0.35f + 0.65f * std::max(0.0f, glm::dot(n, light));
        // Clip against the near plane, so walls and floors that reach behind the eye still show.
        struct V {
          glm::vec4 clip;
          glm::vec2 uv;
        };
        std::vector<V> poly{{vp * glm::vec4(world[a], 1), uv[a]}, {vp * glm::vec4(world[b], 1), uv[b]},
                            {vp * glm::vec4(world[c], 1), uv[c]}};
        constexpr float kNear = 0.05f;
        std::vector<V> clipped;
        for (std::size_t k = 0; k < poly.size(); ++k) {
          const V& p0 = poly[k];
          const V& p1 = poly[(k + 1) % poly.size()];
          const bool in0 = p0.clip.w >= kNear, in1 = p1.clip.w >= kNear;
          if (in0) clipped.push_back(p0);
          if (in0 != in1) {
            const float f = (kNear - p0.clip.w) / (p1.clip.w - p0.clip.w);
            clipped.push_back({p0.clip + f * (p1.clip - p0.clip), p0.uv + f * (p1.uv - p0.uv)});
          }
        }
        for (std::size_t k = 1; k + 1 < clipped.size(); ++k) {
        const V* tri[3] = {&clipped[0], &clipped[k], &clipped[k + 1]};
        glm::vec3 sp[3];
        for (int q = 0; q < 3; ++q) {
          const glm::vec3 ndc = glm::vec3(tri[q]->clip) / tri[q]->clip.w;
          sp[q] = {(ndc.x * 0.5f + 0.5f) * static_cast<float>(view.width), (0.5f - ndc.y * 0.5f) * static_cast<float>(view.height),
                   1.0f / tri[q]->clip.w};
        }
        const float area = (sp[1].x - sp[0].x) * (sp[2].y - sp[0].y) - (sp[2].x - sp[0].x) * (sp[1].y - sp[0].y);
        if (std::fabs(area) < 1e-9f) continue;
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({sp[0].x, sp[1].x, sp[2].x}))));
        const int x1 = std::min(view.width - 1, static_cast<int>(std::ceil(std::max({sp[0].x, sp[1].x, sp[2].x}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({sp[0].y, sp[1].y, sp[2].y}))));
        const int y1 = std::min(view.height - 1, static_cast<int>(std::ceil(std::max({sp[0].y, sp[1].y, sp[2].y}))));
        for (int y = y0; y <= y1; ++y)
          for (int x = x0; x <= x1; ++x) {
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            const float w0 = ((sp[1].x - px) * (sp[2].y - py) - (sp[2].x - px) * (sp[1].y - py)) / area;
            const float w1 = ((sp[2].x - px) * (sp[0].y - py) - (sp[0].x - px) * (sp[2].y - py)) / area;
            const float w2 = 1.0f - w0 - w1;
            if (w0 < 0.0f || w1 < 0.0f || w2 < 0.0f) continue;
            // Perspective-correct depth and texture coordinates.
            const float inv = w0 * sp[0].z + w1 * sp[1].z + w2 * sp[2].z;
            const float z = 1.0f / inv;
            if (z > view.far_plane) continue;
            float& d = depth[static_cast<std::size_t>(y * view.width + x)];
            if (z >= d) continue;
            const glm::vec2 t = (w0 * sp[0].z * tri[0]->uv + w1 * sp[1].z * tri[1]->uv + w2 * sp[2].z * tri[2]->uv) * z;
            const glm::vec4 texel = base_tex ? sample_texture(*base_tex, t) : glm::vec4(1.0f);
            const glm::vec3 col = base * glm::vec3(texel) * (unlit ? 1.0f : lit) +
                                  emissive * (em_tex ? glm::vec3(sample_texture(*em_tex, t)) : glm::vec3(1.0f));
            const float a_out = mat.alphaMode == "BLEND" ? alpha * texel.a : 1.0f;
            if (a_out < 0.01f) continue;
            const Rgba out = rgb(to_srgb(col.r), to_srgb(col.g), to_srgb(col.b), a_out);
            if (mat.alphaMode == "BLEND") {
              img.blend(x, y, out);
            } else {
              d = z;
              img.set(x, y, out);
            }
          }
        }
      }
    }
  }
}

void paste(Image& sheet, const Image& tile, int x0, int y0) {
  for (int y = 0; y < tile.height; ++y)
    for (int x = 0; x < tile.width; ++x) sheet.set(x0 + x, y0 + y, tile.at(x, y));
}

}  // namespace brindlemar::gen_art
