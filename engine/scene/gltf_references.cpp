#include "engine/scene/gltf_references.hpp"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <vector>

#include "engine/scene/gltf_preflight.hpp"

namespace engine::scene {
namespace {

using nlohmann::json;

// How far a whole number may go.
enum class Reach : std::uint8_t {
  Int,        // glTF's own bounds lie far below 2^31; the parser keeps an int
  Wide,       // a byte count or offset, up to 2^53, which the parser keeps whole
  WideInInt,  // a byte offset glTF allows up to 2^53, which the parser keeps in an int
};

// Where numbers stand, as a path of keys: "name[]" takes each element of a list, "*" each member of
// an object.
struct Rule {
  std::string_view at;
  std::string_view list = {};  // the list an index names, from the top; empty: a plain whole number
  std::string_view noun = {};
  bool own_animation = false;  // the list is the animation's own, not the file's
  Reach reach = Reach::Int;
  std::uint64_t least = 0;  // of a plain whole number
};

constexpr Rule kRules[] = {
    {"scene", "scenes", "scene"},
    {"scenes[].nodes[]", "nodes", "node"},
    {"nodes[].children[]", "nodes", "node"},
    {"nodes[].mesh", "meshes", "mesh"},
    {"nodes[].skin", "skins", "skin"},
    {"nodes[].camera", "cameras", "camera"},
    {"nodes[].extensions.KHR_lights_punctual.light", "extensions.KHR_lights_punctual.lights", "light"},
    {"meshes[].primitives[].attributes.*", "accessors", "accessor"},
    {"meshes[].primitives[].indices", "accessors", "accessor"},
    {"meshes[].primitives[].material", "materials", "material"},
    {"meshes[].primitives[].targets[].*", "accessors", "accessor"},
    {"accessors[].bufferView", "bufferViews", "buffer view"},
    {"accessors[].sparse.indices.bufferView", "bufferViews", "buffer view"},
    {"accessors[].sparse.values.bufferView", "bufferViews", "buffer view"},
    {"bufferViews[].buffer", "buffers", "buffer"},
    {"images[].bufferView", "bufferViews", "buffer view"},
    {"textures[].source", "images", "image"},
    {"textures[].sampler", "samplers", "sampler"},
    {"materials[].pbrMetallicRoughness.baseColorTexture.index", "textures", "texture"},
    {"materials[].pbrMetallicRoughness.metallicRoughnessTexture.index", "textures", "texture"},
    {"materials[].normalTexture.index", "textures", "texture"},
    {"materials[].occlusionTexture.index", "textures", "texture"},
    {"materials[].emissiveTexture.index", "textures", "texture"},
    {"skins[].joints[]", "nodes", "node"},
    {"skins[].skeleton", "nodes", "node"},
    {"skins[].inverseBindMatrices", "accessors", "accessor"},
    {"animations[].channels[].sampler", "samplers", "sampler", true},
    {"animations[].channels[].target.node", "nodes", "node"},
    {"animations[].samplers[].input", "accessors", "accessor"},
    {"animations[].samplers[].output", "accessors", "accessor"},
    // Whole numbers that name nothing.
    {"accessors[].byteOffset", {}, {}, false, Reach::Wide},
    {"accessors[].componentType"},
    {"accessors[].count", {}, {}, false, Reach::Wide},
    // Held in an int too, but it may not pass the accessor's count, which is refused past 2^26 when read.
    {"accessors[].sparse.count", {}, {}, false, Reach::Wide},
    {"accessors[].sparse.indices.byteOffset", {}, {}, false, Reach::WideInInt},
    {"accessors[].sparse.indices.componentType"},
    {"accessors[].sparse.values.byteOffset", {}, {}, false, Reach::WideInInt},
    {"bufferViews[].byteOffset", {}, {}, false, Reach::Wide},
    {"bufferViews[].byteLength", {}, {}, false, Reach::Wide},
    {"bufferViews[].byteStride"},
    {"bufferViews[].target"},
    // Handed a buffer of no bytes beside a GLB's BIN chunk, the parser indexes past it and throws.
    {"buffers[].byteLength", {}, {}, false, Reach::Wide, 1},
    {"meshes[].primitives[].mode"},
    {"samplers[].magFilter"},
    {"samplers[].minFilter"},
    {"samplers[].wrapS"},
    {"samplers[].wrapT"},
    {"materials[].pbrMetallicRoughness.baseColorTexture.texCoord"},
    {"materials[].pbrMetallicRoughness.metallicRoughnessTexture.texCoord"},
    {"materials[].normalTexture.texCoord"},
    {"materials[].occlusionTexture.texCoord"},
    {"materials[].emissiveTexture.texCoord"},
    {"materials[].pbrMetallicRoughness.baseColorTexture.extensions.KHR_texture_transform.texCoord"},
    {"materials[].pbrMetallicRoughness.metallicRoughnessTexture.extensions.KHR_texture_transform.texCoord"},
    {"materials[].normalTexture.extensions.KHR_texture_transform.texCoord"},
    {"materials[].occlusionTexture.extensions.KHR_texture_transform.texCoord"},
    {"materials[].emissiveTexture.extensions.KHR_texture_transform.texCoord"},
};

// What the parser stores in an int, and what a JSON number holds exactly.
constexpr std::uint64_t kMaxNarrow = 0x7FFFFFFF;
constexpr std::uint64_t kMaxWide = std::uint64_t{1} << 53;

std::vector<std::string_view> split(std::string_view dotted) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0; start <= dotted.size();) {
    const std::size_t dot = std::min(dotted.find('.', start), dotted.size());
    out.push_back(dotted.substr(start, dot - start));
    start = dot + 1;
  }
  return out;
}

std::size_t list_size(const json& from, std::string_view dotted) {
  const json* at = &from;
  for (std::string_view key : split(dotted)) {
    if (!at->is_object()) return 0;
    const auto it = at->find(key);
    if (it == at->end()) return 0;
    at = &*it;
  }
  return at->is_array() ? at->size() : 0;
}

std::string shown(const json& value) { return clipped(value.dump(), 80); }

using Steps = std::vector<JsonPlace::Step>;

std::optional<std::string> descend(json& value, std::span<const std::string_view> segments, Steps& steps,
                                   const json* first, const ValueVisit& visit) {
  if (segments.empty()) return visit(value, JsonPlace(steps), first ? *first : value);
  const std::string_view segment = segments.front();
  const auto rest = segments.subspan(1);
  if (segment == "*") {
    if (!value.is_object()) return fmt::format("{}: {} is not an object", JsonPlace(steps).text(), shown(value));
    for (auto& [key, member] : value.items()) {
      steps.push_back({key});
      auto why = descend(member, rest, steps, first, visit);
      steps.pop_back();
      if (why) return why;
    }
    return std::nullopt;
  }
  const bool each = segment.ends_with("[]");
  const std::string_view key = each ? segment.substr(0, segment.size() - 2) : segment;
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find(key);
  if (it == value.end()) return std::nullopt;
  steps.push_back({key});
  std::optional<std::string> why;
  if (!each) {
    why = descend(*it, rest, steps, first, visit);
  } else if (!it->is_array()) {
    why = fmt::format("{}: {} is not a list", JsonPlace(steps).text(), shown(*it));
  } else {
    for (std::size_t i = 0; i < it->size() && !why; ++i) {
      steps.push_back({{}, i});
      why = descend((*it)[i], rest, steps, first ? first : &(*it)[i], visit);
      steps.pop_back();
    }
  }
  steps.pop_back();
  return why;
}

// An index, or a whole number, as its rule says.
std::optional<std::string> check(const Rule& rule, const json& root, json& value, const JsonPlace& place,
                                 const json& first, bool& rewrote) {
  const auto path = [&] { return place.text(); };
  const bool index = !rule.list.empty();
  const std::string_view what = index ? "an index" : "a whole number";
  std::uint64_t n = 0;
  if (value.is_number_unsigned()) {
    n = value.get<std::uint64_t>();
  } else if (value.is_number_integer()) {
    if (value.get<std::int64_t>() < 0) return fmt::format("{}: {} is not {}", path(), shown(value), what);
    n = static_cast<std::uint64_t>(value.get<std::int64_t>());
  } else if (value.is_number_float()) {
    // 1.0 and 1e0 are whole numbers in glTF; the parser reads only integers, so it gets one.
    const double d = value.get<double>();
    if (!(d >= 0) || d != std::floor(d) || d > static_cast<double>(kMaxWide))
      return fmt::format("{}: {} is not {}", path(), shown(value), what);
    n = static_cast<std::uint64_t>(d);
    value = n;
    rewrote = true;
  } else {
    return fmt::format("{}: {} is not {}", path(), shown(value), what);
  }
  if (!index) {
    if (n < rule.least) return fmt::format("{}: {} is less than glTF allows here (at least {})", path(), n, rule.least);
    if (n > (rule.reach == Reach::Int ? kMaxNarrow : kMaxWide))
      return fmt::format("{}: {} is more than glTF allows here", path(), n);
    // The parser would keep what is left of it in an int, and read from there.
    if (rule.reach == Reach::WideInInt && n > kMaxNarrow)
      return fmt::format("{}: {} is more than this loader reads here (at most {})", path(), n, kMaxNarrow);
    return std::nullopt;
  }
  const std::size_t size = list_size(rule.own_animation ? first : root, rule.list);
  if (n >= size)
    return fmt::format("{}: there is no {} {}; the {} has {}", path(), rule.noun, n,
                       rule.own_animation ? "animation" : "file", size);
  return std::nullopt;
}

}  // namespace

std::string JsonPlace::text() const {
  std::string out;
  for (const Step& step : steps_) {
    if (step.index != JsonPlace::kNoIndex) out += fmt::format("[{}]", step.index);
    else out += (out.empty() ? "" : ".") + clipped(step.key);
  }
  return out;
}

std::optional<std::string> each_at(json& root, std::string_view at, const ValueVisit& visit) {
  const auto segments = split(at);
  Steps steps;
  return descend(root, segments, steps, nullptr, visit);
}

std::optional<std::string> reference_fault(json& root, bool& rewrote) {
  for (const Rule& rule : kRules) {
    const auto why = each_at(root, rule.at, [&](json& value, const JsonPlace& place, const json& first) {
      return check(rule, root, value, place, first, rewrote);
    });
    if (why) return why;
  }
  return std::nullopt;
}

}  // namespace engine::scene
