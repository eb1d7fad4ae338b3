#include "engine/scene/gltf_preflight.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/base/hex.hpp"
#include "engine/scene/gltf_references.hpp"

namespace engine::scene {
namespace {

using nlohmann::json;

// Extensions the loader reads, which a file may therefore require.
constexpr std::array<std::string_view, 4> kSupportedExtensions = {
    "KHR_lights_punctual", "KHR_materials_emissive_strength", "KHR_materials_unlit", "KHR_texture_transform"};

// The media types of the data URIs the parser decodes; any other it would take for a file name.
constexpr std::array<std::string_view, 7> kDataUriTypes = {"application/octet-stream", "application/gltf-buffer",
                                                           "image/png",  "image/jpeg",
                                                           "image/bmp",  "image/gif",
                                                           "text/plain"};

// Where the nesting of arrays and objects first passes `limit`, if it does. Strings are skipped
// with their escapes, so brackets inside them do not count.
std::optional<std::size_t> nesting_beyond(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

std::optional<std::pair<int, int>> major_minor(const std::string& text) {
  int major = 0, minor = 0;
  const char* end = text.data() + text.size();
  auto [dot, e1] = std::from_chars(text.data(), end, major);
  if (e1 != std::errc{} || dot == end || *dot != '.') return std::nullopt;
  auto [rest, e2] = std::from_chars(dot + 1, end, minor);
  if (e2 != std::errc{} || rest != end) return std::nullopt;
  return std::pair{major, minor};
}

// A glTF version other than 2.x, a minimum above 2.0, or required extensions the loader lacks.
std::optional<std::string> version_or_extension_refusal(const json& root) {
  const auto asset = root.find("asset");
  if (asset != root.end() && asset->is_object()) {
    const auto version = asset->find("version");
    if (version != asset->end() && version->is_string()) {
      const std::string& text = version->get_ref<const std::string&>();
      const auto v = major_minor(text);
      if (!v) return fmt::format("glTF version \"{}\" is not a major.minor version", clipped(text));
      if (v->first != 2) return fmt::format("glTF {} is not supported (only 2.x is)", clipped(text));
    }
    const auto least = asset->find("minVersion");
    if (least != asset->end() && least->is_string() && !least->get_ref<const std::string&>().empty()) {
      const std::string& text = least->get_ref<const std::string&>();
      const auto v = major_minor(text);
      if (!v || *v > std::pair{2, 0})
        return fmt::format("the file needs glTF {} at least; this loader reads 2.0", clipped(text));
    }
  }
  // A list of names, or the file is refused: the parser ignores any other form, and with it a
  // requirement such as compressed meshes.
  for (const char* list : {"extensionsUsed", "extensionsRequired"}) {
    const auto names = root.find(list);
    if (names == root.end()) continue;
    if (!names->is_array()) return fmt::format("{}: {} is not a list of extension names", list, clipped(names->dump()));
    for (std::size_t i = 0; i < names->size(); ++i)
      if (!(*names)[i].is_string())
        return fmt::format("{}[{}]: {} is not an extension name", list, i, clipped((*names)[i].dump()));
  }
  const auto required = root.find("extensionsRequired");
  if (required == root.end()) return std::nullopt;
  std::vector<std::string> missing;
  for (const json& name : *required) {
    const std::string& n = name.get_ref<const std::string&>();
    if (std::find(kSupportedExtensions.begin(), kSupportedExtensions.end(), n) == kSupportedExtensions.end())
      missing.push_back(clipped(n));
  }
  if (missing.empty()) return std::nullopt;
  return fmt::format("the file requires {} {}, which this loader does not support",
                     missing.size() == 1 ? "extension" : "extensions", fmt::join(missing, ", "));
}

std::string describe_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7F ? fmt::format("`{}`", c) : fmt::format("byte 0x{:02X}", u);
}

// Why a data URI cannot be decoded exactly as written, if it cannot.
std::optional<std::string> data_uri_fault(std::string_view uri) {
  const std::size_t comma = uri.find(',');
  if (comma == std::string_view::npos) return "its data URI has no `,` before its data";
  std::string_view header = uri.substr(5, comma - 5);
  constexpr std::string_view kBase64 = ";base64";
  if (!header.ends_with(kBase64)) return "its data URI is not base64-encoded";
  header.remove_suffix(kBase64.size());
  if (std::find(kDataUriTypes.begin(), kDataUriTypes.end(), header) == kDataUriTypes.end())
    return fmt::format("its data URI's media type \"{}\" is not read", clipped(header));
  const std::string_view payload = uri.substr(comma + 1);
  if (const auto at = base64_fault(payload))
    return fmt::format("its data URI is not valid base64: {} at character {} of {}",
                       *at < payload.size() ? describe_byte(payload[*at]) : std::string("the length"), *at,
                       payload.size());
  return std::nullopt;
}

// Data URIs exactly as written, and files inside the source: for buffers also the file's path
// (images that are files become assets of their own, whose paths are checked when they are asked for).
std::optional<std::string> uri_refusal(const json& root, const char* list, const char* what,
                                       const asset::AssetPath& file, bool resolve_files) {
  const auto items = root.find(list);
  if (items == root.end() || !items->is_array()) return std::nullopt;
  for (std::size_t i = 0; i < items->size(); ++i) {
    const json& item = (*items)[i];
    if (!item.is_object()) continue;
    const auto uri = item.find("uri");
    if (uri == item.end() || !uri->is_string()) continue;
    const std::string& text = uri->get_ref<const std::string&>();
    if (text.starts_with("data:")) {
      if (auto why = data_uri_fault(text)) return fmt::format("{} {}: {}", what, i, *why);
    } else if (resolve_files) {
      std::string why;
      if (!file.resolve_relative(gltf_buffer_file_name(text), &why))
        return fmt::format("{} {}: {}", what, i, clipped(why, 200));
    }
  }
  return std::nullopt;
}

// The values glTF lists for these places; the parser takes any other as it comes (an unknown mode as
// triangles, an unknown interpolation as linear).
struct Listed {
  std::string_view at;
  std::string_view known;  // as the message lists them
  std::vector<json> values;
};

const std::vector<Listed>& listed() {
  static const std::vector<Listed> table = {
      {"meshes[].primitives[].mode", "a topology glTF defines (0 to 6)", {0, 1, 2, 3, 4, 5, 6}},
      {"animations[].samplers[].interpolation", "LINEAR, STEP or CUBICSPLINE", {"LINEAR", "STEP", "CUBICSPLINE"}},
      {"materials[].alphaMode", "OPAQUE, MASK or BLEND", {"OPAQUE", "MASK", "BLEND"}},
      {"extensions.KHR_lights_punctual.lights[].type", "directional, point or spot", {"directional", "point", "spot"}},
  };
  return table;
}

std::optional<std::string> unlisted_value(json& root) {
  for (const Listed& l : listed()) {
    const auto why = each_at(root, l.at, [&](json& value, const JsonPlace& place, const json&) -> std::optional<std::string> {
      for (const json& v : l.values)
        if (value == v) return std::nullopt;
      return fmt::format("{}: {} is not {}", place.text(), clipped(value.dump()), l.known);
    });
    if (why) return why;
  }
  return std::nullopt;
}

// A sparse accessor replaces at least one of its elements and at most all of them.
std::optional<std::string> sparse_count_fault(const json& root) {
  const auto accessors = root.find("accessors");
  if (accessors == root.end() || !accessors->is_array()) return std::nullopt;
  for (std::size_t i = 0; i < accessors->size(); ++i) {
    const json& a = (*accessors)[i];
    if (!a.is_object() || !a.contains("sparse") || !a["sparse"].is_object() || !a["sparse"].contains("count")) continue;
    const std::uint64_t count = a.value("count", std::uint64_t{0});
    const std::uint64_t sparse = a["sparse"]["count"].get<std::uint64_t>();
    if (sparse < 1) return fmt::format("accessors[{}].sparse.count: a sparse accessor replaces at least one element", i);
    if (sparse > count)
      return fmt::format("accessors[{}].sparse.count: {} replaced elements, more than the accessor's {}", i, sparse,
                         count);
  }
  return std::nullopt;
}

}  // namespace

std::string clipped(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // never inside a character
  return fmt::format("{}… ({} bytes)", text.substr(0, n), text.size());
}

std::optional<std::size_t> base64_fault(std::string_view text) {
  const auto in_alphabet = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  };
  std::size_t data = 0;
  while (data < text.size() && in_alphabet(text[data])) ++data;
  std::size_t pad = data;
  while (pad < text.size() && text[pad] == '=') ++pad;
  if (pad < text.size()) return pad;  // neither the alphabet nor trailing padding
  const std::size_t padding = pad - data;
  if (padding > 2 || (padding > 0 && text.size() % 4 != 0)) return data;
  // Without padding, a lone last character holds fewer than eight bits.
  if (padding == 0 && data % 4 == 1) return text.size();
  return std::nullopt;
}

std::string gltf_buffer_file_name(std::string_view uri) {
  const auto hex = [](char c) {
    const int v = engine::hex_digit_value(c);
    return v < 0 ? 0 : v;
  };
  std::string out;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] == '+') {
      out += ' ';
    } else if (uri[i] == '%' && i + 2 < uri.size()) {
      out += static_cast<char>(hex(uri[i + 1]) << 4 | hex(uri[i + 2]));
      i += 2;
    } else {
      out += uri[i];
    }
  }
  return out;
}

std::optional<std::string> gltf_nesting_fault(std::string_view text) {
  if (const auto at = nesting_beyond(text, kMaxGltfJsonDepth))
    return fmt::format("the JSON nests deeper than {} levels (at byte {})", kMaxGltfJsonDepth, *at);
  return std::nullopt;
}

std::optional<std::string> gltf_preflight(json& root, const asset::AssetPath& file, bool& rewrote) {
  if (!root.is_object()) return std::nullopt;  // the parser's to explain
  if (auto why = version_or_extension_refusal(root)) return why;
  if (auto why = uri_refusal(root, "buffers", "buffer", file, true)) return why;
  if (auto why = uri_refusal(root, "images", "image", file, false)) return why;
  // The whole numbers first: the later checks read them as numbers.
  if (auto why = reference_fault(root, rewrote)) return why;
  if (auto why = unlisted_value(root)) return why;
  return sparse_count_fault(root);
}

std::optional<std::string> gltf_preflight(std::string_view text, const asset::AssetPath& file) {
  if (auto why = gltf_nesting_fault(text)) return why;
  json root = json::parse(text, nullptr, false);
  // What does not parse is the parser's to explain.
  if (root.is_discarded()) return std::nullopt;
  bool rewrote = false;
  return gltf_preflight(root, file, rewrote);
}

}  // namespace engine::scene
