#pragma once
// The checks a glTF file passes before the parser sees it. The parser recurses once per nesting
// level of the JSON (a file of a few kilobytes can exhaust the stack), fails on an accessor it cannot
// read before anyone asks what extensions the file requires, decodes base64 leniently (stopping at
// the first bad character) and quotes whole URIs in its errors. So these come first, on the JSON
// text alone: its nesting, the version and required extensions, the GLB container's version, the
// buffers' and images' URIs (data URIs must be strict base64; a file's path must stay inside its
// source) and index values that are negative. Every quoted piece of the file is cut short.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "engine/asset/path.hpp"

namespace engine::scene {

// JSON nesting the loader reads: far more than glTF's own structure and any sane `extras`.
inline constexpr int kMaxGltfJsonDepth = 128;

// The JSON text of a file: the whole text of a .gltf, the JSON chunk of a .glb. A GLB of another
// container version is refused; one whose framing is broken gives no text (the parser then says why).
std::variant<std::optional<std::string_view>, std::string> gltf_json_text(std::span<const std::uint8_t> bytes);

// Why a file with this JSON must not be parsed, or cannot be read as it asks, if so. `file` is where
// the file stands, to resolve the paths its buffers name.
std::optional<std::string> gltf_preflight(std::string_view json, const asset::AssetPath& file);

// Where strict base64 (RFC 4648, padding optional) breaks first in `text`, if it does.
std::optional<std::size_t> base64_fault(std::string_view text);

// At most `max` bytes of an outside text for a message, marked when cut.
std::string clipped(std::string_view text, std::size_t max = 80);

}  // namespace engine::scene
