#pragma once
// The GLB container around a glTF file's JSON: a header, the JSON chunk, at most one BIN chunk right
// after it, and chunks of other kinds that readers skip. The parser reads the first two chunks and
// takes no notice of the rest, so a second BIN chunk (whose data a file would then lose without a
// word) is refused here, with a chunk that runs past the file. The loader hands the parser a JSON of
// its own making, so the container can be written again around new JSON.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace engine::scene {

// The JSON text of a file: the whole text of a .gltf, the JSON chunk of a .glb. A GLB of another
// container version, whose header gives a length other than the file's, with a second BIN chunk or
// a chunk past the end is refused; one whose first chunk cannot be read gives no text (the parser
// then says why).
std::variant<std::optional<std::string_view>, std::string> gltf_json_text(std::span<const std::uint8_t> bytes);

// `glb`, whose JSON gltf_json_text found, with `json` in place of its JSON chunk; every other chunk
// stays as it was.
std::string glb_with_json(std::span<const std::uint8_t> glb, std::string_view json);

}  // namespace engine::scene
