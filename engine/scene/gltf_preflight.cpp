#include "engine/scene/gltf_preflight.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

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

constexpr std::uint32_t kGlbJsonChunk = 0x4E4F534A;  // "JSON"

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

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
  const auto required = root.find("extensionsRequired");
  if (required == root.end() || !required->is_array()) return std::nullopt;
  std::vector<std::string> missing;
  for (const json& name : *required) {
    if (!name.is_string()) continue;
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
      if (!file.resolve_relative(asset::percent_decode(text), &why))
        return fmt::format("{} {}: {}", what, i, clipped(why, 200));
    }
  }
  return std::nullopt;
}

// Index values a schema-checking parser would refuse but this one takes for "none".
std::optional<std::string> negative_index(const json& root) {
  if (const auto scene = root.find("scene"); scene != root.end() && scene->is_number_integer() && *scene < 0)
    return fmt::format("the default scene {} is not an index", scene->get<std::int64_t>());
  const auto nodes = root.find("nodes");
  if (nodes == root.end() || !nodes->is_array()) return std::nullopt;
  for (std::size_t i = 0; i < nodes->size(); ++i) {
    const json& node = (*nodes)[i];
    if (!node.is_object()) continue;
    const auto mesh = node.find("mesh");
    if (mesh != node.end() && mesh->is_number_integer() && *mesh < 0)
      return fmt::format("node {} names mesh {}, which is not an index", i, mesh->get<std::int64_t>());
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

std::variant<std::optional<std::string_view>, std::string> gltf_json_text(std::span<const std::uint8_t> bytes) {
  const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
  if (!binary) return std::optional<std::string_view>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (bytes.size() < 20) return std::optional<std::string_view>{};
  const std::uint32_t version = le32(bytes.data() + 4);
  if (version != 2) return fmt::format("GLB container version {}; only version 2 is read", version);
  const std::uint32_t length = le32(bytes.data() + 8);
  const std::uint64_t json_end = 20ull + le32(bytes.data() + 12);
  if (le32(bytes.data() + 16) != kGlbJsonChunk || json_end > bytes.size() || json_end > length)
    return std::optional<std::string_view>{};
  return std::optional<std::string_view>(
      std::string_view(reinterpret_cast<const char*>(bytes.data()) + 20, static_cast<std::size_t>(json_end - 20)));
}

std::optional<std::string> gltf_preflight(std::string_view text, const asset::AssetPath& file) {
  if (const auto at = nesting_beyond(text, kMaxGltfJsonDepth))
    return fmt::format("the JSON nests deeper than {} levels (at byte {})", kMaxGltfJsonDepth, *at);
  const json root = json::parse(text, nullptr, false);
  // What does not parse is the parser's to explain.
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  if (auto why = version_or_extension_refusal(root)) return why;
  if (auto why = uri_refusal(root, "buffers", "buffer", file, true)) return why;
  if (auto why = uri_refusal(root, "images", "image", file, false)) return why;
  return negative_index(root);
}

}  // namespace engine::scene
