#pragma once
// The checks a glTF file's JSON passes before the parser sees it. The parser recurses once per nesting
// level of the JSON (a file of a few kilobytes can exhaust the stack), fails on an accessor it cannot
// read before anyone asks what extensions the file requires, decodes base64 leniently (stopping at
// the first bad character), quotes whole URIs in its errors, and reads an index of the wrong kind as
// none, a value outside glTF's lists as it comes and a sparse count past an int as none. So these come
// first, on the JSON alone: its nesting, the version and required extensions, the buffers' and
// images' URIs (data URIs must be strict base64; a file's path must stay inside its source), every
// index and whole number (gltf_references.hpp), the values glTF lists for a primitive's mode, an
// interpolation, an alpha mode and a light's type, and sparse counts. A fault names its place in the
// JSON; every quoted piece of the file is cut short.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "engine/asset/path.hpp"

namespace engine::scene {

// JSON nesting the loader reads: far more than glTF's own structure and any sane `extras`.
inline constexpr int kMaxGltfJsonDepth = 128;

// Where the JSON text nests deeper than kMaxGltfJsonDepth, said as a refusal, if it does.
std::optional<std::string> gltf_nesting_fault(std::string_view json);

// Why a file with this JSON must not be parsed, or cannot be read as it asks, if so. `file` is where
// the file stands, to resolve the paths its buffers name. Whole numbers written 1.0 become integers,
// and `rewrote` then says so.
std::optional<std::string> gltf_preflight(nlohmann::json& root, const asset::AssetPath& file, bool& rewrote);
// The same on the JSON text: its nesting, then, when it parses (else the parser says why), the above.
std::optional<std::string> gltf_preflight(std::string_view json, const asset::AssetPath& file);

// The file a buffer's URI names, decoded as the parser decodes it before it asks for the file: "+"
// is a space, and "%" takes the next two characters as hex digits, each that is none counting as 0.
// The path check and the loader's list of buffer files read it so, so the name checked is the name
// opened. Images in files of their own are opened by the loader, not the parser, and keep
// asset::percent_decode.
std::string gltf_buffer_file_name(std::string_view uri);

// Where strict base64 (RFC 4648, padding optional) breaks first in `text`, if it does.
std::optional<std::size_t> base64_fault(std::string_view text);

// At most `max` bytes of an outside text for a message, marked when cut.
std::string clipped(std::string_view text, std::size_t max = 80);

}  // namespace engine::scene
