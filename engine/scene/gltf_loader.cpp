#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>
#include <tiny_gltf.h>

#include <array>
#include <charconv>
#include <climits>
#include <cstring>
#include <deque>
#include <functional>
#include <glm/gtx/matrix_decompose.hpp>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>
#include <variant>

#include "engine/asset/image_loader.hpp"
#include "engine/asset/source_file.hpp"
#include "engine/base/log.hpp"
#include "engine/scene/gltf.hpp"
#include "engine/scene/gltf_container.hpp"
#include "engine/scene/gltf_material.hpp"
#include "engine/scene/gltf_preflight.hpp"

namespace engine::scene {
namespace {

using asset::AssetPath;
using asset::Handle;
using asset::LoadContext;
using asset::LoadError;
using asset::UntypedAssetId;

// A node matrix axis shorter than this counts as collapsed.
constexpr float kMinAxisLength = 1e-6f;

// More elements than any model we ship; a crafted count beyond it is refused before allocating.
constexpr std::size_t kMaxAccessorElements = std::size_t{1} << 26;

// ---------------------------------------------------------------- accessors

class Accessors {
 public:
  explicit Accessors(const tinygltf::Model& model) : m_(model) {}

  // Components as floats; normalised integers map to [0, 1] or [-1, 1]. `want` 0 takes any width.
  bool floats(int index, int want, std::vector<float>& out, int& width, std::string& error) const {
    return read(index, want, out, width, error, false);
  }
  bool floats(int index, int want, std::vector<float>& out, std::string& error) const {
    int width = 0;
    return read(index, want, out, width, error, false);
  }
  bool uints(int index, int want, std::vector<std::uint32_t>& out, std::string& error) const {
    int width = 0;
    return read(index, want, out, width, error, true);
  }
  std::size_t count(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_.accessors.size() ? m_.accessors[index].count : 0;
  }
  int component_type(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_.accessors.size() ? m_.accessors[index].componentType
                                                                                : -1;
  }
  // The whole of a buffer view (an embedded image's encoded bytes), checked against its buffer.
  bool bytes(int index, std::span<const unsigned char>& out, std::string& error) const {
    const unsigned char* base = nullptr;
    std::size_t stride = 0;
    if (index < 0 || static_cast<std::size_t>(index) >= m_.bufferViews.size()) {
      error = fmt::format("buffer view {} does not exist", index);
      return false;
    }
    const std::size_t length = m_.bufferViews[index].byteLength;
    if (!view(index, 0, length ? 1 : 0, length, base, stride, error)) return false;
    out = {base, length};
    return true;
  }

 private:
  // Where `count` elements of `size` bytes start inside a buffer view, and their stride.
  bool view(int index, std::size_t offset, std::size_t count, std::size_t size, const unsigned char*& base,
            std::size_t& stride, std::string& error) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_.bufferViews.size()) {
      error = fmt::format("buffer view {} does not exist", index);
      return false;
    }
    const auto& bv = m_.bufferViews[index];
    if (bv.buffer < 0 || static_cast<std::size_t>(bv.buffer) >= m_.buffers.size()) {
      error = fmt::format("buffer view {} names no buffer", index);
      return false;
    }
    const auto& data = m_.buffers[bv.buffer].data;
    if (bv.byteOffset > data.size() || bv.byteLength > data.size() - bv.byteOffset) {
      error = fmt::format("buffer view {} lies beyond its buffer", index);
      return false;
    }
    stride = bv.byteStride ? bv.byteStride : size;
    if (stride < size) {
      error = fmt::format("buffer view {} has a stride of {} for {}-byte elements", index, stride, size);
      return false;
    }
    const std::size_t need = count == 0 ? offset : offset + stride * (count - 1) + size;
    if (need > bv.byteLength) {
      error = fmt::format("buffer view {} is too short for its accessor: {} elements of {} bytes from byte {} need {} "
                          "bytes; it has {}",
                          index, count, size, offset, need, bv.byteLength);
      return false;
    }
    base = data.data() + bv.byteOffset + offset;
    return true;
  }

  template <typename T>
  static bool convert(const unsigned char* p, int type, bool normalized, bool integer, T& out) {
    auto as = [&](auto v) {
      std::memcpy(&v, p, sizeof v);
      return v;
    };
    double v = 0.0;
    switch (type) {
      case TINYGLTF_COMPONENT_TYPE_FLOAT:
        if (integer) return false;
        v = as(0.0f);
        break;
      case TINYGLTF_COMPONENT_TYPE_DOUBLE:
        if (integer) return false;
        v = as(0.0);
        break;
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: v = as(std::uint8_t{}); if (normalized && !integer) v /= 255.0; break;
      case TINYGLTF_COMPONENT_TYPE_BYTE: v = as(std::int8_t{}); if (normalized && !integer) v = std::max(v / 127.0, -1.0); break;
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: v = as(std::uint16_t{}); if (normalized && !integer) v /= 65535.0; break;
      case TINYGLTF_COMPONENT_TYPE_SHORT: v = as(std::int16_t{}); if (normalized && !integer) v = std::max(v / 32767.0, -1.0); break;
      case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: v = as(std::uint32_t{}); break;
      default: return false;
    }
    if (integer && v < 0) return false;
    out = static_cast<T>(v);
    return true;
  }

  template <typename T>
  bool read(int index, int want, std::vector<T>& out, int& width, std::string& error, bool integer) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_.accessors.size()) {
      error = fmt::format("accessor {} does not exist", index);
      return false;
    }
    const auto& a = m_.accessors[index];
    const int comps = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
    const int csize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
    if (comps <= 0 || csize <= 0) {
      error = fmt::format("accessor {} has an unknown type", index);
      return false;
    }
    if (want > 0 && comps != want) {
      error = fmt::format("accessor {} has {} components where {} are needed", index, comps, want);
      return false;
    }
    const bool matrix = a.type == TINYGLTF_TYPE_MAT2 || a.type == TINYGLTF_TYPE_MAT3 || a.type == TINYGLTF_TYPE_MAT4;
    if (matrix && a.componentType != TINYGLTF_COMPONENT_TYPE_FLOAT) {
      error = fmt::format("accessor {}: only float matrices are read", index);
      return false;
    }
    if (a.count > kMaxAccessorElements) {
      error = fmt::format("accessor {} claims {} elements", index, a.count);
      return false;
    }
    width = comps;
    const std::size_t n = a.count, w = static_cast<std::size_t>(comps), cs = static_cast<std::size_t>(csize);
    // Every view is held to what the accessor claims before anything is allocated for it.
    const unsigned char *base = nullptr, *indices = nullptr, *values = nullptr;
    std::size_t stride = 0, istride = 0, vstride = 0;
    if (a.bufferView >= 0 && !view(a.bufferView, a.byteOffset, n, w * cs, base, stride, error)) {
      error = fmt::format("accessor {}: {}", index, error);
      return false;
    }
    const std::size_t k = a.sparse.isSparse && a.sparse.count > 0 ? static_cast<std::size_t>(a.sparse.count) : 0;
    const int isize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.sparse.indices.componentType));
    if (a.sparse.isSparse &&
        (k > n || isize <= 0 ||
         !view(a.sparse.indices.bufferView, static_cast<std::size_t>(std::max(a.sparse.indices.byteOffset, 0)), k,
               static_cast<std::size_t>(isize), indices, istride, error) ||
         !view(a.sparse.values.bufferView, static_cast<std::size_t>(std::max(a.sparse.values.byteOffset, 0)), k,
               w * cs, values, vstride, error))) {
      error = fmt::format("accessor {}: bad sparse data {}", index, error);
      return false;
    }
    // What the read makes is held to the file's budgets before it is allocated.
    struct Budget {
      bool counts;
      std::uint64_t& taken;
      std::uint64_t limit;
      const char* elements;
      const char* accessors;
    };
    const Budget budgets[] = {
        {a.bufferView < 0, zero_filled_, kMaxGltfZeroFilledBytes, "elements without a buffer view",
         "zero-filled accessors"},
        {true, read_, kMaxGltfAccessorBytes, "elements read", "accessors"},
    };
    for (const Budget& b : budgets) {
      if (!b.counts) continue;
      b.taken += std::uint64_t{n} * w * sizeof(T);
      if (b.taken > b.limit) {
        error = fmt::format("accessor {}: {} {}; with them the file's {} take {:.1f} MiB read, more than the {} MiB "
                            "one file's may take",
                            index, n, b.elements, b.accessors, static_cast<double>(b.taken) / (1 << 20), b.limit >> 20);
        return false;
      }
    }
    out.assign(n * w, T{});
    const std::string bad = fmt::format("accessor {} holds {} values", index, integer ? "non-integer" : "unreadable");
    if (a.bufferView >= 0) {
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < w; ++c)
          if (!convert(base + i * stride + c * cs, a.componentType, a.normalized, integer, out[i * w + c])) {
            error = bad;
            return false;
          }
    }
    if (a.sparse.isSparse) {
      for (std::size_t s = 0; s < k; ++s) {
        std::uint32_t target = 0;
        if (!convert(indices + s * static_cast<std::size_t>(isize), a.sparse.indices.componentType, false, true,
                     target) ||
            target >= n) {
          error = fmt::format("accessor {}: sparse index out of range", index);
          return false;
        }
        for (std::size_t c = 0; c < w; ++c)
          if (!convert(values + s * w * cs + c * cs, a.componentType, a.normalized, integer, out[target * w + c])) {
            error = bad;
            return false;
          }
      }
    }
    return true;
  }

  const tinygltf::Model& m_;
  // What reads of accessors without a view have made so far; nothing in the file bounds those.
  mutable std::uint64_t zero_filled_ = 0;
  // What all reads have made so far: each user of an accessor reads its own copy.
  mutable std::uint64_t read_ = 0;
};

// ---------------------------------------------------------------- tinygltf plumbing

// Embedded image bytes stay encoded; they are decoded once we know the colour space each needs. An
// image in a buffer view is read from it later, checked: this parser hands over its bytes without
// checking that the view lies inside its buffer.
bool keep_encoded(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
                  int size, void*) {
  // A file the parser read because a buffer has its name is still an asset of its own.
  if (image->bufferView == -1 && image->uri.empty()) image->image.assign(bytes, bytes + size);
  image->as_is = true;
  return true;
}

// The parser reads buffer files through these, and would read image files too. It decorates what
// they report ("File read error : x.bin : ...") and says "File not found" for anything a path check
// refused, so every buffer file counts as present here, by the names the file gives its buffers, the
// read tells why it failed, and the first failure is kept to be the load's error as it stands. No
// other file is present: images in files of their own are assets of their own, loaded after the
// parse, so the parser keeps only their URIs. What a name ends in says nothing of what it holds.
struct FsUser {
  LoadContext* ctx;
  const std::set<std::string>* buffer_files;
  std::optional<std::string> failure;
};

std::optional<AssetPath> fs_path(const std::string& relative, void* user, std::string* why = nullptr) {
  return static_cast<FsUser*>(user)->ctx->path().resolve_relative(relative, why);
}

bool fs_exists(const std::string& relative, void* user) {
  return static_cast<FsUser*>(user)->buffer_files->count(relative) > 0;
}

std::string fs_expand(const std::string& path, void*) { return path; }

bool fs_read(std::vector<unsigned char>* out, std::string* err, const std::string& relative, void* user) {
  auto* fs = static_cast<FsUser*>(user);
  std::string why;
  auto path = fs_path(relative, user, &why);
  std::optional<std::vector<std::uint8_t>> data;
  if (path) {
    auto bytes = fs->ctx->read(*path);
    if (auto* failed = std::get_if<std::string>(&bytes)) why = *failed;
    else data = std::move(std::get<std::vector<std::uint8_t>>(bytes));
  }
  if (!data) {
    if (!fs->failure) fs->failure = fmt::format("buffer file \"{}\": {}", clipped(relative), clipped(why, 200));
    if (err) *err = why;
    return false;
  }
  out->assign(data->begin(), data->end());
  return true;
}

// The names the parser asks for the buffers of `root` by.
std::set<std::string> buffer_files_of(const nlohmann::json& root) {
  std::set<std::string> out;
  const auto buffers = root.find("buffers");
  if (buffers == root.end() || !buffers->is_array()) return out;
  for (const auto& buffer : *buffers) {
    if (!buffer.is_object()) continue;
    const auto uri = buffer.find("uri");
    if (uri != buffer.end() && uri->is_string() && !uri->get_ref<const std::string&>().starts_with("data:"))
      out.insert(gltf_buffer_file_name(uri->get_ref<const std::string&>()));
  }
  return out;
}

bool fs_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err = "writing is not supported";
  return false;
}

// The parser's own text, which may quote the file at length, trimmed and cut short.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return clipped(text, 400);
}

// ---------------------------------------------------------------- conversions

render::AddressMode address_of(int wrap) {
  switch (wrap) {
    case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE: return render::AddressMode::ClampToEdge;
    case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT: return render::AddressMode::MirrorRepeat;
    default: return render::AddressMode::Repeat;
  }
}

// A texture without a sampler gets the glTF default: repeat, with linear filtering and mipmaps.
render::SamplerDescriptor sampler_of(const tinygltf::Model& model, int index) {
  tinygltf::Sampler s;
  if (index >= 0 && static_cast<std::size_t>(index) < model.samplers.size()) s = model.samplers[index];
  render::SamplerDescriptor d;
  d.address_u = address_of(s.wrapS);
  d.address_v = address_of(s.wrapT);
  d.mag_filter = s.magFilter == TINYGLTF_TEXTURE_FILTER_NEAREST ? render::FilterMode::Nearest : render::FilterMode::Linear;
  using F = render::FilterMode;
  switch (s.minFilter) {
    case TINYGLTF_TEXTURE_FILTER_NEAREST: d.min_filter = F::Nearest; d.mipmap_filter = F::Nearest; break;
    case TINYGLTF_TEXTURE_FILTER_LINEAR: d.min_filter = F::Linear; d.mipmap_filter = F::Nearest; break;
    case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST: d.min_filter = F::Nearest; d.mipmap_filter = F::Nearest; break;
    case TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST: d.min_filter = F::Linear; d.mipmap_filter = F::Nearest; break;
    case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR: d.min_filter = F::Nearest; d.mipmap_filter = F::Linear; break;
    default: d.min_filter = F::Linear; d.mipmap_filter = F::Linear; break;
  }
  return d;
}

// A matrix with a zero axis does not decompose; its node is collapsed along that axis, turned as
// its other axes say.
Transform collapsed_transform(const Mat4& m) {
  Transform t;
  t.translation = Vec3(m[3]);
  std::array<Vec3, 3> axes{};
  std::array<bool, 3> live{};
  for (int i = 0; i < 3; ++i) {
    t.scale[i] = glm::length(Vec3(m[i]));
    live[i] = t.scale[i] > kMinAxisLength;
    if (live[i]) axes[i] = Vec3(m[i]) / t.scale[i];
  }
  const int count = live[0] + live[1] + live[2];
  if (count == 0) return t;
  // Complete a right-handed basis from what is left: x × y = z, y × z = x, z × x = y.
  if (count == 1) {
    const int i = live[0] ? 0 : live[1] ? 1 : 2;
    const Vec3 helper = std::abs(axes[i].x) < 0.9f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    axes[(i + 1) % 3] = glm::normalize(glm::cross(axes[i], helper));
    axes[(i + 2) % 3] = glm::cross(axes[i], axes[(i + 1) % 3]);
  } else {
    for (int k = 0; k < 3; ++k)
      if (!live[k]) axes[k] = glm::cross(axes[(k + 1) % 3], axes[(k + 2) % 3]);
  }
  t.rotation = glm::normalize(glm::quat_cast(Mat3(axes[0], axes[1], axes[2])));
  return t;
}

Transform node_transform(const tinygltf::Node& n) {
  Transform t;
  if (n.matrix.size() == 16) {
    Mat4 m;
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = static_cast<float>(n.matrix[i]);
    for (int i = 0; i < 3; ++i)
      if (!(glm::length(Vec3(m[i])) > kMinAxisLength)) return collapsed_transform(m);
    Vec3 skew;
    Vec4 perspective;
    glm::decompose(m, t.scale, t.rotation, t.translation, skew, perspective);
    return t;
  }
  if (n.translation.size() == 3)
    t.translation = Vec3(static_cast<float>(n.translation[0]), static_cast<float>(n.translation[1]),
                         static_cast<float>(n.translation[2]));
  if (n.rotation.size() == 4)
    t.rotation = glm::normalize(Quat(static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                                     static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2])));
  if (n.scale.size() == 3)
    t.scale = Vec3(static_cast<float>(n.scale[0]), static_cast<float>(n.scale[1]), static_cast<float>(n.scale[2]));
  return t;
}

struct Primitive {
  render::Mesh mesh;
  std::shared_ptr<const std::vector<MorphTarget>> targets;
  std::optional<std::uint32_t> last_joint;  // the highest joint index its vertices name
};

// What each topology asks of the primitive's vertices (the indices', when it has them): at least so
// many, and a whole number of its primitives.
struct TopologyNeeds {
  int mode;
  const char* name;
  std::size_t least;
  std::size_t multiple;
};
constexpr TopologyNeeds kTopologyNeeds[] = {
    {TINYGLTF_MODE_POINTS, "a point list", 1, 1},         {TINYGLTF_MODE_LINE, "a line list", 2, 2},
    {TINYGLTF_MODE_LINE_LOOP, "a line loop", 2, 1},       {TINYGLTF_MODE_LINE_STRIP, "a line strip", 2, 1},
    {TINYGLTF_MODE_TRIANGLES, "a triangle list", 3, 3},   {TINYGLTF_MODE_TRIANGLE_STRIP, "a triangle strip", 3, 1},
    {TINYGLTF_MODE_TRIANGLE_FAN, "a triangle fan", 3, 1},
};

template <typename V>
bool vectors(const Accessors& acc, int index, int width, std::size_t count, std::vector<V>& out, std::string& error,
             const char* what) {
  std::vector<float> flat;
  if (!acc.floats(index, width, flat, error)) return false;
  if (flat.size() != count * static_cast<std::size_t>(width)) {
    error = fmt::format("{} has {} values for {} vertices", what, flat.size() / static_cast<std::size_t>(width), count);
    return false;
  }
  out.resize(count);
  for (std::size_t i = 0; i < count; ++i)
    for (int c = 0; c < width; ++c) out[i][c] = flat[i * static_cast<std::size_t>(width) + static_cast<std::size_t>(c)];
  return true;
}

bool convert_primitive(const Accessors& acc, const tinygltf::Primitive& p, Primitive& out, std::string& error) {
  auto attr = [&](const char* name) {
    auto it = p.attributes.find(name);
    return it == p.attributes.end() ? -1 : it->second;
  };
  render::Mesh& mesh = out.mesh;
  if (attr("POSITION") < 0) {
    error = "no POSITION attribute";
    return false;
  }
  const std::size_t n = acc.count(attr("POSITION"));
  if (!vectors(acc, attr("POSITION"), 3, n, mesh.positions, error, "POSITION")) return false;
  if (attr("NORMAL") >= 0 && !vectors(acc, attr("NORMAL"), 3, n, mesh.normals, error, "NORMAL")) return false;
  if (attr("TEXCOORD_0") >= 0 && !vectors(acc, attr("TEXCOORD_0"), 2, n, mesh.uv0, error, "TEXCOORD_0")) return false;
  if (attr("TANGENT") >= 0 && !vectors(acc, attr("TANGENT"), 4, n, mesh.tangents, error, "TANGENT")) return false;
  if (attr("WEIGHTS_0") >= 0 && !vectors(acc, attr("WEIGHTS_0"), 4, n, mesh.joint_weights, error, "WEIGHTS_0"))
    return false;
  if (attr("COLOR_0") >= 0) {
    std::vector<float> flat;
    int width = 0;
    if (!acc.floats(attr("COLOR_0"), 0, flat, width, error)) return false;
    if ((width != 3 && width != 4) || flat.size() != n * static_cast<std::size_t>(width)) {
      error = "COLOR_0 does not match the vertices";
      return false;
    }
    mesh.colors.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const float* c = &flat[i * static_cast<std::size_t>(width)];
      mesh.colors[i] = Vec4(c[0], c[1], c[2], width == 4 ? c[3] : 1.0f);
    }
  }
  if (attr("JOINTS_0") >= 0) {
    std::vector<std::uint32_t> joints;
    if (!acc.uints(attr("JOINTS_0"), 4, joints, error)) return false;
    if (joints.size() != n * 4 || std::any_of(joints.begin(), joints.end(), [](std::uint32_t j) { return j > 0xFFFF; })) {
      error = "JOINTS_0 does not match the vertices";
      return false;
    }
    mesh.joint_indices.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      mesh.joint_indices[i] = glm::u16vec4(joints[i * 4], joints[i * 4 + 1], joints[i * 4 + 2], joints[i * 4 + 3]);
    if (!joints.empty()) out.last_joint = *std::max_element(joints.begin(), joints.end());
  }

  std::vector<std::uint32_t> indices;
  if (p.indices >= 0) {
    // Drawn unindexed it would show every vertex, which is not what the file says.
    if (acc.component_type(p.indices) != -1 && acc.count(p.indices) == 0) {
      error = fmt::format("index accessor {} holds no indices", p.indices);
      return false;
    }
    if (!acc.uints(p.indices, 1, indices, error)) return false;
    if (std::any_of(indices.begin(), indices.end(), [&](std::uint32_t i) { return i >= n; })) {
      error = "an index points past the vertices";
      return false;
    }
  }
  const bool indexed = p.indices >= 0;
  // Vertices short of what the topology draws would be drawn as something else, or over every vertex.
  const std::size_t vertices = indexed ? indices.size() : n;
  for (const TopologyNeeds& t : kTopologyNeeds) {
    if (t.mode != p.mode) continue;
    if (vertices < t.least) {
      error = fmt::format("{} of {} {}; it needs at least {}", t.name, vertices, vertices == 1 ? "vertex" : "vertices",
                          t.least);
      return false;
    }
    if (vertices % t.multiple != 0) {
      error = fmt::format("{} of {} vertices, which is no multiple of {}", t.name, vertices, t.multiple);
      return false;
    }
  }
  auto all_indices = [&] {
    if (indexed) return indices;
    std::vector<std::uint32_t> seq(n);
    for (std::size_t i = 0; i < n; ++i) seq[i] = static_cast<std::uint32_t>(i);
    return seq;
  };
  using T = render::PrimitiveTopology;
  switch (p.mode) {
    case TINYGLTF_MODE_POINTS: mesh.topology = T::PointList; break;
    case TINYGLTF_MODE_LINE: mesh.topology = T::LineList; break;
    case TINYGLTF_MODE_LINE_STRIP: mesh.topology = T::LineStrip; break;
    case TINYGLTF_MODE_LINE_LOOP:
      mesh.topology = T::LineStrip;
      indices = all_indices();
      if (!indices.empty()) indices.push_back(indices.front());
      break;
    case TINYGLTF_MODE_TRIANGLE_STRIP: mesh.topology = T::TriangleStrip; break;
    case TINYGLTF_MODE_TRIANGLE_FAN: {
      mesh.topology = T::TriangleList;
      const auto fan = all_indices();
      indices.clear();
      for (std::size_t i = 1; i + 1 < fan.size(); ++i) indices.insert(indices.end(), {fan[0], fan[i], fan[i + 1]});
      break;
    }
    default: mesh.topology = T::TriangleList; break;
  }
  mesh.indices = std::move(indices);
  const bool u32_source = indexed && acc.component_type(p.indices) == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
  mesh.wide_indices = u32_source || n > 0xFFFF;

  if (!p.targets.empty()) {
    auto targets = std::make_shared<std::vector<MorphTarget>>();
    for (std::size_t t = 0; t < p.targets.size(); ++t) {
      MorphTarget target;
      for (const auto& [name, index] : p.targets[t]) {
        const std::string what = fmt::format("morph target {} {}", t, name);
        if (name == "POSITION" && !vectors(acc, index, 3, n, target.positions, error, what.c_str())) return false;
        if (name == "NORMAL" && !vectors(acc, index, 3, n, target.normals, error, what.c_str())) return false;
        if (name == "TANGENT" && !vectors(acc, index, 3, n, target.tangents, error, what.c_str())) return false;
      }
      targets->push_back(std::move(target));
    }
    out.targets = std::move(targets);
  }
  return true;
}


// ---------------------------------------------------------------- the whole file

class Converter {
 public:
  Converter(const tinygltf::Model& model, std::deque<GltfMaterial> materials, LoadContext& ctx)
      : m_(model),
        materials_(std::move(materials)),
        acc_(model),
        ctx_(ctx),
        transform_required_(std::find(model.extensionsRequired.begin(), model.extensionsRequired.end(),
                                      "KHR_texture_transform") != model.extensionsRequired.end()) {}

  asset::LoadResult<Gltf> run() {
    std::string error;
    if (!hierarchy(error) || !textures(error) || !materials(error) || !meshes(error) || !skins(error) ||
        !skinned_joints(error) || !scenes(error) || !animations(error))
      return LoadError{error};
    return std::move(out_);
  }

 private:
  std::string node_name(std::size_t i) const {
    return m_.nodes[i].name.empty() ? fmt::format("Node{}", i) : m_.nodes[i].name;
  }

  // Parents, and each node's top node and name path from it (the animation target), in one walk
  // down from the top nodes: linear in the nodes, however deep the hierarchy.
  bool hierarchy(std::string& error) {
    const std::size_t n = m_.nodes.size();
    parent_.assign(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
      for (int c : m_.nodes[i].children) {
        if (c < 0 || static_cast<std::size_t>(c) >= n || parent_[c] != -1 || static_cast<std::size_t>(c) == i) {
          error = fmt::format("node {} has a bad or second parent", c);
          return false;
        }
        parent_[c] = static_cast<int>(i);
      }
    }
    targets_.assign(n, AnimationTargetId{});
    top_.assign(n, -1);
    std::vector<std::size_t> depth(n, 0);
    std::vector<std::size_t> stack;
    std::size_t reached = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (parent_[i] != -1) continue;
      const std::string name = node_name(i);
      targets_[i] = AnimationTargetId::from_names(std::span(&name, 1));
      top_[i] = static_cast<int>(i);
      depth[i] = 1;
      stack.push_back(i);
    }
    while (!stack.empty()) {
      const std::size_t at = stack.back();
      stack.pop_back();
      ++reached;
      for (int c : m_.nodes[at].children) {
        const auto child = static_cast<std::size_t>(c);
        depth[child] = depth[at] + 1;
        if (depth[child] > kMaxGltfNodeDepth) {
          error = fmt::format("node {} lies {} levels deep; at most {} are read", c, depth[child], kMaxGltfNodeDepth);
          return false;
        }
        targets_[child] = targets_[at].child(node_name(child));
        top_[child] = top_[at];
        stack.push_back(child);
      }
    }
    // A node no top node reaches hangs in a ring of parents.
    if (reached != n) {
      error = "the node hierarchy has a cycle";
      return false;
    }
    // The top nodes whose hierarchies some animation channel reaches carry the players.
    animation_roots_.assign(n, false);
    for (const auto& anim : m_.animations) {
      for (const auto& ch : anim.channels) {
        if (ch.target_node < 0 || static_cast<std::size_t>(ch.target_node) >= n) continue;
        animation_roots_[top_[ch.target_node]] = true;
      }
    }
    return true;
  }

  // How each texture is made: embedded images are decoded once, and textures naming one with the
  // same colour space and sampler share the asset of the first of them ("Texture<i>"); any other
  // pairing is a copy of the pixels. An image in a file of its own is an asset of its own, one for
  // every texture naming that file. All of them together are held to kMaxGltfImageBytes, counted from
  // their headers before anything is decoded or asked for.
  struct PlannedTexture {
    asset::ImageLoaderSettings settings;
    std::span<const unsigned char> encoded;  // empty: an image file of its own
    std::optional<AssetPath> file;           // that file
    std::size_t first = 0;                   // the first texture of the same image, colour space and sampler
  };

  bool textures(std::string& error) {
    std::vector<PlannedTexture> plan;
    if (!plan_textures(plan, error) || !decode_embedded(plan, error)) return false;
    for (std::size_t t = 0; t < plan.size(); ++t) {
      if (!plan[t].encoded.empty()) {
        if (plan[t].first != t) out_.textures[t] = out_.textures[plan[t].first];
      } else {
        out_.textures[t] = ctx_.load_with_settings<render::Image>(*plan[t].file, plan[t].settings);
      }
    }
    return true;
  }

  bool plan_textures(std::vector<PlannedTexture>& plan, std::string& error) const {
    // Colour slots want sRGB pixels; data slots linear ones.
    const std::size_t count = m_.textures.size();
    std::vector<char> colour(count, 0), data(count, 0);
    auto mark = [](std::vector<char>& v, int index) {
      if (index >= 0 && static_cast<std::size_t>(index) < v.size()) v[index] = 1;
    };
    for (const GltfMaterial& mat : materials_) {
      mark(colour, mat.base_color_texture.index);
      mark(colour, mat.emissive_texture.index);
      mark(data, mat.metallic_roughness_texture.index);
      mark(data, mat.normal_texture.index);
      mark(data, mat.occlusion_texture.index);
    }
    plan.resize(count);
    std::map<std::tuple<int, bool, int>, std::size_t> firsts;
    std::set<std::string> files;  // image files counted: each is one asset, whoever names it
    std::uint64_t decoded = 0;
    for (std::size_t t = 0; t < count; ++t) {
      const auto& tex = m_.textures[t];
      PlannedTexture& p = plan[t];
      p.settings = {colour[t] || !data[t], render::ImageSampler{sampler_of(m_, tex.sampler)}};
      if (tex.source < 0 || static_cast<std::size_t>(tex.source) >= m_.images.size()) {
        error = fmt::format("texture {} has no image", t);
        return false;
      }
      const auto& image = m_.images[tex.source];
      p.encoded = image.image;
      if (image.bufferView >= 0 && !acc_.bytes(image.bufferView, p.encoded, error)) {
        error = fmt::format("texture {}: {}", t, error);
        return false;
      }
      if (p.encoded.empty() && (image.uri.empty() || image.uri.starts_with("data:"))) {
        error = fmt::format("texture {}: image {} has no data", t, tex.source);
        return false;
      }
      p.first = firsts.try_emplace({tex.source, p.settings.is_srgb, tex.sampler}, t).first->second;
      std::optional<asset::ImageSize> size;
      if (p.encoded.empty()) {
        if (!external_size(t, p, files, size, error)) return false;
      } else if (p.first == t) {
        auto read = asset::image_size(p.encoded);
        if (auto* e = std::get_if<LoadError>(&read)) {
          error = fmt::format("texture {}: {}", t, e->message);
          return false;
        }
        size = std::get<asset::ImageSize>(read);
      }
      if (!size) continue;
      decoded += size->decoded_bytes();
      if (decoded > kMaxGltfImageBytes) {
        error = fmt::format("texture {}: images[{}] ({}x{}{}): with it the file's images take {:.1f} MiB decoded, more "
                            "than the {} MiB one file's images may take",
                            t, tex.source, size->width, size->height, p.file ? ", " + p.file->to_string() : "",
                            static_cast<double>(decoded) / (1 << 20), kMaxGltfImageBytes >> 20);
        return false;
      }
    }
    return true;
  }

  // The file of an image of its own, checked as any file this one names, and the size its header
  // gives the first time the file is named. One the file may not reach is refused; one that is merely
  // missing, or is no image, stays the failed dependency its own load makes, and adds nothing here.
  bool external_size(std::size_t t, PlannedTexture& p, std::set<std::string>& files,
                     std::optional<asset::ImageSize>& size, std::string& error) const {
    std::string why;
    const auto& image = m_.images[m_.textures[t].source];
    p.file = ctx_.path().resolve_relative(asset::percent_decode(image.uri), &why);
    if (!p.file) {
      error = fmt::format("texture {}: {}", t, clipped(why, 200));
      return false;
    }
    if (!files.insert(p.file->to_string()).second) return true;
    const auto bytes = ctx_.read(*p.file);
    if (const auto* refused = std::get_if<std::string>(&bytes)) {
      if (*refused != asset::kLinkOutOfSource) return true;
      error = fmt::format("texture {}: {}: {}", t, p.file->to_string(), *refused);
      return false;
    }
    const auto read = asset::image_size(std::get<std::vector<std::uint8_t>>(bytes));
    if (const auto* header = std::get_if<asset::ImageSize>(&read)) size = *header;
    return true;
  }

  // Each embedded image decoded once, into the asset of every first texture drawing it alike.
  bool decode_embedded(const std::vector<PlannedTexture>& plan, std::string& error) {
    out_.textures.resize(plan.size());
    std::map<int, std::vector<std::size_t>> firsts;  // by image
    for (std::size_t t = 0; t < plan.size(); ++t)
      if (!plan[t].encoded.empty() && plan[t].first == t) firsts[m_.textures[t].source].push_back(t);
    for (const auto& [source, made] : firsts) {
      auto pixels = asset::decode_image(plan[made.front()].encoded, plan[made.front()].settings);
      if (auto* e = std::get_if<LoadError>(&pixels)) {
        error = fmt::format("texture {}: {}", made.front(), e->message);
        return false;
      }
      auto& image = std::get<render::Image>(pixels);
      for (std::size_t i = 0; i < made.size(); ++i) {
        const PlannedTexture& p = plan[made[i]];
        render::Image variant = i + 1 == made.size() ? std::move(image) : image;
        variant.format = p.settings.is_srgb ? render::TextureFormat::Rgba8UnormSrgb : render::TextureFormat::Rgba8Unorm;
        variant.sampler = p.settings.sampler;
        out_.textures[made[i]] = ctx_.add_labeled_asset(fmt::format("Texture{}", made[i]), std::move(variant));
      }
    }
    return true;
  }

  Handle<render::Image> texture(int index, std::vector<UntypedAssetId>& deps) const {
    if (index < 0 || static_cast<std::size_t>(index) >= out_.textures.size()) return {};
    deps.push_back(out_.textures[index].untyped_id());
    return out_.textures[index];
  }

  bool materials(std::string& error) {
    // Each record goes as its asset comes, so a file of many materials holds one of the two at a time.
    for (std::size_t i = 0; !materials_.empty(); ++i, materials_.pop_front()) {
      const GltfMaterial& g = materials_.front();
      render::StandardMaterial mat;
      std::vector<UntypedAssetId> deps;
      const auto f = [](double v) { return static_cast<float>(v); };
      mat.base_color = render::Color::linear_rgba(f(g.base_color[0]), f(g.base_color[1]), f(g.base_color[2]),
                                                  f(g.base_color[3]));
      mat.base_color_texture = texture(g.base_color_texture.index, deps);
      const float strength = f(g.emissive_strength);
      mat.emissive = render::Color::linear_rgba(f(g.emissive[0]) * strength, f(g.emissive[1]) * strength,
                                                f(g.emissive[2]) * strength, 1.0f);
      mat.emissive_texture = texture(g.emissive_texture.index, deps);
      mat.metallic = f(g.metallic);
      mat.perceptual_roughness = f(g.roughness);
      mat.metallic_roughness_texture = texture(g.metallic_roughness_texture.index, deps);
      mat.normal_map_texture = texture(g.normal_texture.index, deps);
      mat.occlusion_texture = texture(g.occlusion_texture.index, deps);
      if (g.alpha_mode == GltfAlphaMode::Mask) mat.alpha_mode = render::AlphaMode::mask(f(g.alpha_cutoff));
      else if (g.alpha_mode == GltfAlphaMode::Blend) mat.alpha_mode = render::AlphaMode::blend();
      if (g.double_sided) {
        mat.double_sided = true;
        mat.cull_mode.reset();
      }
      mat.unlit = g.unlit;
      struct Slot {
        const char* name;
        const GltfTextureSlot& texture;
      };
      const Slot slots[] = {{"base colour", g.base_color_texture},
                            {"metallic-roughness", g.metallic_roughness_texture},
                            {"normal", g.normal_texture},
                            {"occlusion", g.occlusion_texture},
                            {"emissive", g.emissive_texture}};
      // One set of texture coordinates and one transform are drawn per material: the first textured
      // slot's. A file that requires the transform is refused where that would draw it wrong.
      const Slot* first = nullptr;
      GltfUvTransform shared;
      for (const Slot& slot : slots) {
        if (slot.texture.index < 0) continue;
        const GltfUvTransform& t = slot.texture.transform;
        const int set = t.tex_coord.value_or(slot.texture.tex_coord);
        if (set != 0) {
          if (transform_required_ && t.tex_coord) {
            error = fmt::format("materials[{}]: KHR_texture_transform moves its {} texture to texture coordinates {}; "
                                "only set 0 is read",
                                i, slot.name, set);
            return false;
          }
          ENGINE_WARN("gltf: {} material {} takes its {} texture through texture coordinates {}; set 0 is used",
                      ctx_.path().to_string(), i, slot.name, set);
        }
        if (!first) {
          first = &slot;
          shared = t;
        } else if (!t.same_mapping(shared)) {
          if (transform_required_) {
            error = fmt::format("materials[{}]: its {} texture is transformed unlike its {} texture; one "
                                "KHR_texture_transform is drawn per material",
                                i, slot.name, first->name);
            return false;
          }
          ENGINE_WARN("gltf: {} material {} transforms its {} texture unlike its {} texture; the {} texture's "
                      "transform is used",
                      ctx_.path().to_string(), i, slot.name, first->name, first->name);
        }
      }
      mat.uv_scale = shared.scale;
      mat.uv_offset = shared.offset;
      mat.uv_rotation = shared.rotation;
      auto handle = ctx_.add_labeled_asset(fmt::format("Material{}", i), std::move(mat), std::move(deps));
      if (!g.name.empty()) out_.named_materials.emplace(g.name, handle);
      out_.materials.push_back(std::move(handle));
      material_names_.push_back(g.name);
    }
    return true;
  }

  Handle<render::StandardMaterial> default_material() {
    if (!default_material_)
      default_material_ = ctx_.add_labeled_asset("MaterialDefault", render::StandardMaterial{});
    return *default_material_;
  }

  bool meshes(std::string& error) {
    for (std::size_t m = 0; m < m_.meshes.size(); ++m) {
      GltfMesh mesh;
      mesh.name = m_.meshes[m].name;
      std::vector<std::shared_ptr<const std::vector<MorphTarget>>> targets;
      std::vector<std::optional<std::uint32_t>> last_joints;
      for (std::size_t p = 0; p < m_.meshes[m].primitives.size(); ++p) {
        const auto& gp = m_.meshes[m].primitives[p];
        Primitive converted;
        if (!convert_primitive(acc_, gp, converted, error)) {
          error = fmt::format("meshes[{}].primitives[{}]: {}", m, p, error);
          return false;
        }
        last_joints.push_back(converted.last_joint);
        GltfPrimitive prim;
        prim.mesh = ctx_.add_labeled_asset(fmt::format("Mesh{}/Primitive{}", m, p), std::move(converted.mesh));
        if (gp.material >= 0 && static_cast<std::size_t>(gp.material) < out_.materials.size()) {
          prim.material = out_.materials[gp.material];
          prim.material_name = material_names_[gp.material];
        } else {
          prim.material = default_material();
        }
        mesh.primitives.push_back(std::move(prim));
        targets.push_back(std::move(converted.targets));
      }
      if (!mesh.name.empty()) out_.named_meshes.emplace(mesh.name, m);
      out_.meshes.push_back(std::move(mesh));
      morph_targets_.push_back(std::move(targets));
      last_joints_.push_back(std::move(last_joints));
    }
    return true;
  }

  bool skins(std::string& error) {
    for (std::size_t s = 0; s < m_.skins.size(); ++s) {
      auto bind = std::make_shared<std::vector<Mat4>>();
      const auto& skin = m_.skins[s];
      if (skin.inverseBindMatrices >= 0) {
        std::vector<float> flat;
        if (!acc_.floats(skin.inverseBindMatrices, 16, flat, error)) {
          error = fmt::format("skin {}: {}", s, error);
          return false;
        }
        for (std::size_t k = 0; k + 16 <= flat.size(); k += 16) bind->push_back(glm::make_mat4(&flat[k]));
      }
      if (!bind->empty() && bind->size() < skin.joints.size()) {
        error = fmt::format("skin {} has {} inverse bind matrices for {} joints", s, bind->size(), skin.joints.size());
        return false;
      }
      inverse_binds_.push_back(std::move(bind));
    }
    return true;
  }

  // A vertex may only name joints its node's skin has: the palette holds no more.
  bool skinned_joints(std::string& error) const {
    for (std::size_t n = 0; n < m_.nodes.size(); ++n) {
      const auto& node = m_.nodes[n];
      if (node.skin < 0 || node.mesh < 0 || static_cast<std::size_t>(node.skin) >= m_.skins.size() ||
          static_cast<std::size_t>(node.mesh) >= last_joints_.size())
        continue;
      const std::size_t joints = m_.skins[node.skin].joints.size();
      const auto& last = last_joints_[node.mesh];
      for (std::size_t p = 0; p < last.size(); ++p) {
        if (!last[p] || *last[p] < joints) continue;
        error = fmt::format("meshes[{}].primitives[{}].attributes.JOINTS_0: joint {}, but nodes[{}] skins the mesh "
                            "with skins[{}], which has {} joints",
                            node.mesh, p, *last[p], n, node.skin, joints);
        return false;
      }
    }
    return true;
  }

  // KHR_lights_punctual gives candela for point and spot lights and lux for directional ones; our
  // point and spot lights take lumens, spread over the whole sphere.
  std::optional<SceneLight> light_of(const tinygltf::Node& n) const {
    auto it = n.extensions.find("KHR_lights_punctual");
    if (it == n.extensions.end() || !it->second.Get("light").IsNumber()) return std::nullopt;
    const int index = it->second.Get("light").GetNumberAsInt();
    if (index < 0 || static_cast<std::size_t>(index) >= m_.lights.size()) return std::nullopt;
    const auto& l = m_.lights[index];
    constexpr float kFourPi = 12.566371f;
    render::Color color = render::Color::linear_rgba(1, 1, 1);
    if (l.color.size() == 3)
      color = render::Color::linear_rgba(static_cast<float>(l.color[0]), static_cast<float>(l.color[1]),
                                         static_cast<float>(l.color[2]));
    const auto intensity = static_cast<float>(l.intensity);
    if (l.type == "directional") {
      render::DirectionalLight d;
      d.color = color;
      d.illuminance = intensity;
      return d;
    }
    // Without a range a light reaches forever; ours stop at their range, so those keep our default.
    if (l.type == "spot") {
      render::SpotLight s;
      s.color = color;
      s.intensity = intensity * kFourPi;
      if (l.range > 0.0) s.range = static_cast<float>(l.range);
      s.inner_angle = static_cast<float>(l.spot.innerConeAngle);
      s.outer_angle = static_cast<float>(l.spot.outerConeAngle);
      return s;
    }
    render::PointLight p;
    p.color = color;
    p.intensity = intensity * kFourPi;
    if (l.range > 0.0) p.range = static_cast<float>(l.range);
    return p;
  }

  std::size_t morph_count(const tinygltf::Node& n) const {
    if (n.mesh < 0 || static_cast<std::size_t>(n.mesh) >= m_.meshes.size()) return 0;
    const auto& prims = m_.meshes[n.mesh].primitives;
    return prims.empty() ? 0 : prims[0].targets.size();
  }

  // What a node of a scene costs the file's scene budgets, charged as the walk reaches it, before
  // anything of it is made: an entity for it and one for each primitive it draws, each holding its
  // own copy of the node's name and morph weights, and the node's record and each primitive its own
  // list of the skin's joints (a primitive's palette holds a matrix per joint).
  bool charge(std::size_t s, std::size_t index, std::string& error) {
    const auto& g = m_.nodes[index];
    const bool drawn = g.mesh >= 0 && static_cast<std::size_t>(g.mesh) < m_.meshes.size();
    const std::uint64_t primitives = drawn ? m_.meshes[g.mesh].primitives.size() : 0;
    const std::uint64_t joints =
        g.skin >= 0 && static_cast<std::size_t>(g.skin) < m_.skins.size() ? m_.skins[g.skin].joints.size() : 0;
    const auto& given = drawn && g.weights.empty() ? m_.meshes[g.mesh].weights : g.weights;
    const std::uint64_t weights = drawn ? std::max<std::uint64_t>(morph_count(g), given.size()) : 0;
    const std::uint64_t name = g.name.empty() ? fmt::formatted_size("Node{}", index) : g.name.size();
    struct Count {
      std::uint64_t each;  // on the node and on each of its primitives
      std::uint64_t& taken;
      std::uint64_t limit;
      const char* unit;
      std::string holding;  // what each holds, when it is more than itself
    };
    const Count counts[] = {
        {1, entities_, kMaxGltfSceneEntities, "entities", ""},
        {joints, joints_, kMaxGltfSceneJoints, "joints", fmt::format("the {} joints of skins[{}]", joints, g.skin)},
        {weights, weights_, kMaxGltfSceneWeights, "morph weights", fmt::format("{} morph weights", weights)},
        {name, name_characters_, kMaxGltfSceneNameCharacters, "name characters",
         fmt::format("its name of {} characters", name)},
    };
    for (const Count& c : counts) {
      c.taken += c.each * (1 + primitives);
      if (c.taken <= c.limit) continue;
      error = fmt::format("scenes[{}]: nodes[{}] and its {} primitive{}{} take the file's scenes to {} {}, more than "
                          "the {} one file's scenes may hold",
                          s, index, primitives, primitives == 1 ? "" : "s",
                          c.holding.empty() ? "" : ", each holding " + c.holding + ",", c.taken, c.unit, c.limit);
      return false;
    }
    return true;
  }

  bool scenes(std::string& error) {
    for (std::size_t s = 0; s < m_.scenes.size(); ++s) {
      Scene scene;
      std::map<int, std::size_t> local;
      std::vector<int> order;
      // Preorder, so a node's index is below its children's; an explicit stack, as deep as the
      // hierarchy.
      std::vector<int> stack;
      for (int root : m_.scenes[s].nodes) {
        stack.push_back(root);
        while (!stack.empty()) {
          const int node = stack.back();
          stack.pop_back();
          if (node < 0 || static_cast<std::size_t>(node) >= m_.nodes.size() || local.count(node)) {
            error = fmt::format("scene {} lists node {} twice or not at all", s, node);
            return false;
          }
          if (!charge(s, static_cast<std::size_t>(node), error)) return false;
          local[node] = order.size();
          order.push_back(node);
          const auto& children = m_.nodes[node].children;
          for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
        }
        scene.roots.push_back(local[root]);
      }
      std::set<UntypedAssetId> deps;
      for (int index : order) {
        const auto& g = m_.nodes[index];
        SceneNode node;
        node.name = node_name(static_cast<std::size_t>(index));
        node.transform = node_transform(g);
        node.target = targets_[index];
        node.animation_root = animation_roots_[index];
        for (int c : g.children) node.children.push_back(local[c]);
        if (g.mesh >= 0 && static_cast<std::size_t>(g.mesh) < out_.meshes.size()) {
          const auto& mesh = out_.meshes[g.mesh];
          for (std::size_t p = 0; p < mesh.primitives.size(); ++p) {
            const auto& prim = mesh.primitives[p];
            node.primitives.push_back(
                ScenePrimitive{prim.mesh, prim.material, prim.material_name, morph_targets_[g.mesh][p]});
            deps.insert(prim.mesh.untyped_id());
            deps.insert(prim.material.untyped_id());
          }
          const auto& weights = g.weights.empty() ? m_.meshes[g.mesh].weights : g.weights;
          for (double w : weights) node.morph_weights.push_back(static_cast<float>(w));
          node.morph_weights.resize(std::max(node.morph_weights.size(), morph_count(g)), 0.0f);
        }
        if (g.skin >= 0 && static_cast<std::size_t>(g.skin) < m_.skins.size()) {
          SceneSkin skin;
          skin.inverse_bindposes = inverse_binds_[g.skin];
          bool complete = true;
          for (int j : m_.skins[g.skin].joints) {
            auto it = local.find(j);
            if (it == local.end()) complete = false;
            else skin.joints.push_back(it->second);
          }
          if (complete) node.skin = std::move(skin);
          else ENGINE_WARN("gltf: {} scene {}: skin {} has joints outside the scene; node {} is drawn unskinned",
                           ctx_.path().to_string(), s, g.skin, node.name);
        }
        node.light = light_of(g);
        scene.nodes.push_back(std::move(node));
      }
      auto handle = ctx_.add_labeled_asset(fmt::format("Scene{}", s), std::move(scene),
                                           std::vector<UntypedAssetId>(deps.begin(), deps.end()));
      if (!m_.scenes[s].name.empty()) out_.named_scenes.emplace(m_.scenes[s].name, handle);
      out_.scenes.push_back(std::move(handle));
    }
    if (m_.defaultScene >= 0 && static_cast<std::size_t>(m_.defaultScene) < out_.scenes.size())
      out_.default_scene = out_.scenes[m_.defaultScene];
    return true;
  }

  // A channel aimed at no node, or at a path only an extension animates, is one glTF leaves to
  // extensions and is passed over; every other one must hold as glTF says, or the file is refused:
  // dropping it would play the clip as its maker never made it.
  bool animations(std::string& error) {
    for (std::size_t a = 0; a < m_.animations.size(); ++a) {
      const auto& anim = m_.animations[a];
      AnimationClip clip;
      for (std::size_t c = 0; c < anim.channels.size(); ++c) {
        std::optional<AnimationCurve> curve;
        if (!channel(a, c, curve, error)) return false;
        if (curve) clip.add_curve(std::move(*curve));
      }
      auto handle = ctx_.add_labeled_asset(fmt::format("Animation{}", a), std::move(clip));
      if (!anim.name.empty()) out_.named_animations.emplace(anim.name, handle);
      out_.animations.push_back(std::move(handle));
    }
    return true;
  }

  bool channel(std::size_t a, std::size_t c, std::optional<AnimationCurve>& out, std::string& error) const {
    const auto& anim = m_.animations[a];
    const auto& ch = anim.channels[c];
    if (ch.target_node < 0) return true;
    const std::string here = fmt::format("animations[{}].channels[{}]", a, c);
    if (static_cast<std::size_t>(ch.target_node) >= m_.nodes.size()) {
      error = fmt::format("{}.target.node: there is no node {}", here, ch.target_node);
      return false;
    }
    if (ch.sampler < 0 || static_cast<std::size_t>(ch.sampler) >= anim.samplers.size()) {
      error = fmt::format("{}.sampler: there is no sampler {}", here, ch.sampler);
      return false;
    }
    AnimationCurve curve;
    curve.target = targets_[ch.target_node];
    if (ch.target_path == "translation") curve.property = AnimatedProperty::Translation;
    else if (ch.target_path == "rotation") curve.property = AnimatedProperty::Rotation;
    else if (ch.target_path == "scale") curve.property = AnimatedProperty::Scale;
    else if (ch.target_path == "weights") curve.property = AnimatedProperty::MorphWeights;
    else return true;
    const auto& sampler = anim.samplers[ch.sampler];
    const std::string at = fmt::format("animations[{}].samplers[{}]", a, ch.sampler);
    if (sampler.interpolation == "STEP") curve.interpolation = Interpolation::Step;
    else if (sampler.interpolation == "CUBICSPLINE") curve.interpolation = Interpolation::CubicSpline;
    else curve.interpolation = Interpolation::Linear;
    const bool cubic = curve.interpolation == Interpolation::CubicSpline;
    std::string why;
    if (!acc_.floats(sampler.input, 1, curve.times, why)) {
      error = fmt::format("{}.input: {}", at, why);
      return false;
    }
    if (auto fault = key_time_fault(curve.times, cubic)) {
      error = fmt::format("{}.input: {}", at, *fault);
      return false;
    }
    int width = 0;
    if (!acc_.floats(sampler.output, 0, curve.values, width, why)) {
      error = fmt::format("{}.output: {}", at, why);
      return false;
    }
    // Translations and scales are three numbers, rotations four; weights one per morph target.
    const int needed = curve.property == AnimatedProperty::Rotation ? 4 : curve.property == AnimatedProperty::MorphWeights ? 1 : 3;
    if (width != needed) {
      error = fmt::format("{}.output: {} values need {} components each; the accessor has {}", at, ch.target_path,
                          needed, width);
      return false;
    }
    if (curve.property == AnimatedProperty::MorphWeights) {
      curve.width = static_cast<std::uint32_t>(morph_count(m_.nodes[ch.target_node]));
      if (curve.width == 0) {
        error = fmt::format("{}.target: nodes[{}] has no morph targets to weight", here, ch.target_node);
        return false;
      }
    } else {
      curve.width = static_cast<std::uint32_t>(needed);
    }
    const std::size_t elements = curve.values.size() / static_cast<std::size_t>(width);
    const std::size_t per_time = curve.property == AnimatedProperty::MorphWeights ? curve.width : 1;
    const std::size_t expected = curve.times.size() * (cubic ? 3 : 1) * per_time;
    if (elements != expected) {
      error = fmt::format("{}.output: {} values for {} key times; {} are needed", at, elements, curve.times.size(),
                          expected);
      return false;
    }
    for (std::size_t i = 0; i < curve.values.size(); ++i)
      if (!std::isfinite(curve.values[i])) {
        error = fmt::format("{}.output: value {} is {}", at, i, curve.values[i]);
        return false;
      }
    out = std::move(curve);
    return true;
  }

  // Key times are seconds from 0 on, each later than the one before; a cubic spline needs two.
  static std::optional<std::string> key_time_fault(const std::vector<float>& times, bool cubic) {
    if (times.empty()) return "the sampler has no key times";
    if (cubic && times.size() < 2) return "a CUBICSPLINE sampler needs at least two key times; it has 1";
    for (std::size_t i = 0; i < times.size(); ++i) {
      if (!std::isfinite(times[i])) return fmt::format("key time {} is {}", i, times[i]);
      if (i == 0 && times[i] < 0) return fmt::format("the first key time is {}; key times start at 0", times[i]);
      if (i > 0 && !(times[i] > times[i - 1]))
        return fmt::format("key time {} ({}) does not come after key time {} ({})", i, times[i], i - 1, times[i - 1]);
    }
    return std::nullopt;
  }

  const tinygltf::Model& m_;
  std::deque<GltfMaterial> materials_;  // until they are assets; then their names

  std::vector<SharedName> material_names_;
  Accessors acc_;
  LoadContext& ctx_;
  Gltf out_;
  std::vector<int> parent_;
  std::vector<int> top_;
  std::vector<bool> animation_roots_;
  std::vector<AnimationTargetId> targets_;
  std::vector<std::vector<std::shared_ptr<const std::vector<MorphTarget>>>> morph_targets_;
  std::vector<std::vector<std::optional<std::uint32_t>>> last_joints_;  // per mesh, per primitive
  std::vector<std::shared_ptr<const std::vector<Mat4>>> inverse_binds_;
  // What the file's scenes hold so far, against their budgets (charge).
  std::uint64_t entities_ = 0, joints_ = 0, weights_ = 0, name_characters_ = 0;
  std::optional<Handle<render::StandardMaterial>> default_material_;
  bool transform_required_;
};

// What the parser is handed: the file as it stands when its JSON holds no materials and no whole
// number written 1.0, else the file made again around JSON without its materials (which are read
// here) and with its whole numbers written as integers. Made again, the file is in memory once more
// while it is parsed (a 200 MB GLB took 579 MiB instead of 388), so it is made only when it must change.
struct Prepared {
  std::string rewritten;  // empty: the file's own bytes
  std::deque<GltfMaterial> materials;
  std::set<std::string> buffer_files;
};

std::variant<Prepared, std::string> prepare(std::span<const std::uint8_t> bytes, const AssetPath& file) {
  Prepared out;
  const auto json_text = gltf_json_text(bytes);
  if (const auto* why = std::get_if<std::string>(&json_text)) return *why;
  const auto& text = std::get<std::optional<std::string_view>>(json_text);
  if (!text) return out;
  if (auto why = gltf_nesting_fault(*text)) return *why;
  nlohmann::json root = nlohmann::json::parse(*text, nullptr, false);
  // What does not parse is the parser's to explain.
  if (root.is_discarded() || !root.is_object()) return out;
  bool rewrote = false;
  if (auto why = gltf_preflight(root, file, rewrote)) return *why;
  auto materials = read_gltf_materials(root);
  if (auto* why = std::get_if<std::string>(&materials)) return *why;
  out.materials = std::move(std::get<std::deque<GltfMaterial>>(materials));
  out.buffer_files = buffer_files_of(root);
  if (!rewrote && !root.contains("materials")) return out;
  root.erase("materials");
  const std::string json = root.dump();
  root = nullptr;
  const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
  out.rewritten = binary ? glb_with_json(bytes, json) : json;
  return out;
}

}  // namespace

asset::LoadResult<Gltf> GltfLoader::load(std::span<const std::uint8_t> bytes, const Settings&, LoadContext& ctx) const {
  if (bytes.size() > UINT_MAX) return LoadError{"file too large"};
  auto prepared = prepare(bytes, ctx.path());
  if (const auto* why = std::get_if<std::string>(&prepared)) return LoadError{*why};
  Prepared& p = std::get<Prepared>(prepared);
  if (!p.rewritten.empty()) {
    if (p.rewritten.size() > UINT_MAX) return LoadError{"file too large"};
    bytes = {reinterpret_cast<const std::uint8_t*>(p.rewritten.data()), p.rewritten.size()};
  }
  tinygltf::TinyGLTF reader;
  reader.SetImageLoader(keep_encoded, nullptr);
  FsUser user{&ctx, &p.buffer_files, std::nullopt};
  reader.SetFsCallbacks(tinygltf::FsCallbacks{fs_exists, fs_expand, fs_read, fs_write, &user});
  tinygltf::Model model;
  std::string error, warning;
  const auto size = static_cast<unsigned int>(bytes.size());
  const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
  const bool ok = binary ? reader.LoadBinaryFromMemory(&model, &error, &warning, bytes.data(), size, "")
                         : reader.LoadASCIIFromString(&model, &error, &warning,
                                                      reinterpret_cast<const char*>(bytes.data()), size, "");
  if (!ok && user.failure) return LoadError{*user.failure};
  if (!ok) return LoadError{trimmed(error.empty() ? std::string("not a glTF file") : error)};
  if (!warning.empty()) spdlog::debug("gltf: {}: {}", ctx.path().to_string(), trimmed(warning));
  return Converter(model, std::move(p.materials), ctx).run();
}

void GltfPlugin::build(app::App& app) const {
  if (!app.world().contains_resource<asset::AssetServer>()) fatal_invariant("add AssetPlugin before GltfPlugin");
  app.add_plugins(ScenePlugin{}, asset::ImageLoaderPlugin{});
  asset::init_asset<render::Mesh>(app);
  asset::init_asset<render::StandardMaterial>(app);
  asset::register_asset_loader(app, GltfLoader{});
}

}  // namespace engine::scene
