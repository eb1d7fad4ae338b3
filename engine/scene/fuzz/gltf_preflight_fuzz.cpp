// libFuzzer target: the checks a glTF file's bytes pass before the parser sees them (the container,
// the JSON's nesting, version and required extensions, URIs and indices), on any input, and the
// strict base64 reading of the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "engine/scene/gltf_container.hpp"
#include "engine/scene/gltf_preflight.hpp"

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto file = *asset::AssetPath::parse("models/set/fuzz.gltf");
  const std::span<const std::uint8_t> bytes(data, size);
  const auto json = scene::gltf_json_text(bytes);
  if (const auto* text = std::get_if<std::optional<std::string_view>>(&json); text && *text)
    (void)scene::gltf_preflight(**text, file);
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  if (const auto at = scene::base64_fault(raw); at && *at > raw.size()) __builtin_trap();
  (void)scene::clipped(raw, 16);
  return 0;
}
