/*
 * Turns engine enums, vectors and vertex positions into the text and JSON the diagnostics print;
 * no function keeps state. The switches carry no default case, so a value outside the listed
 * enumerators falls through to "?". Positions are reduced to one hash of their bits, so a small
 * change in one vertex gives another digest.
 */
#include "client/effects/nif_morph/diagnostic_forms.hpp"

#include <bit>
#include <cstdint>
#include <span>

#include "core/hash.hpp"
#include "core/text_fmt.hpp"

namespace brindlemar::client::nif_morph {

namespace render = engine::render;

core::json::Value vec_value(engine::Vec3 v) { return core::json::Array{v.x, v.y, v.z}; }

std::string blend_name(const render::AlphaMode& mode) {
  using K = render::AlphaMode::Kind;
  switch (mode.kind) {
    case K::Opaque: return "Opaque";
    case K::Blend: return "Blend";
    case K::Premultiplied: return "Premultiplied";
    case K::AlphaToCoverage: return "AlphaToCoverage";
    case K::Add: return "Add";
    case K::Multiply: return "Multiply";
    // The cutoff is part of the name, so masks with different cutoffs read as different blends.
    case K::Mask: return "Mask(" + core::to_shortest(mode.cutoff) + ")";
  }
  return "?";
}

std::string_view visibility_name(engine::scene::Visibility v) {
  switch (v) {
    case engine::scene::Visibility::Inherited: return "Inherited";
    case engine::scene::Visibility::Hidden: return "Hidden";
    case engine::scene::Visibility::Visible: return "Visible";
  }
  return "?";
}

std::string_view address_name(render::AddressMode m) {
  switch (m) {
    case render::AddressMode::ClampToEdge: return "ClampToEdge";
    case render::AddressMode::Repeat: return "Repeat";
    case render::AddressMode::MirrorRepeat: return "MirrorRepeat";
    case render::AddressMode::ClampToBorder: return "ClampToBorder";
  }
  return "?";
}

std::string_view filter_name(render::FilterMode m) { return m == render::FilterMode::Nearest ? "Nearest" : "Linear"; }

std::string position_digest(const std::vector<engine::Vec3>& positions) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(positions.size() * 12);
  for (const engine::Vec3& p : positions)
    for (float c : {p.x, p.y, p.z}) {
      // Working on the bits keeps 0.0 and -0.0 apart. The low byte goes first whatever the
      // machine's own order: 1.0f, bits 0x3F800000, enters as 00 00 80 3F.
      const auto bits = std::bit_cast<std::uint32_t>(c);
      for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
  return core::sha256_hex(std::span<const std::uint8_t>(bytes));
}

}  // namespace brindlemar::client::nif_morph
