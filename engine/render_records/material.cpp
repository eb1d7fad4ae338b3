/*
 * Formats an alpha mode as text through a switch covering every kind, so the last return serves
 * only values outside the enum.
 */
#include "engine/render_records/material.hpp"

#include <fmt/format.h>

namespace engine::render {

std::string AlphaMode::text() const {
  switch (kind) {
    case Kind::Opaque: return "Opaque";
    case Kind::Mask: return fmt::format("Mask({})", cutoff);
    case Kind::Blend: return "Blend";
    case Kind::Premultiplied: return "Premultiplied";
    case Kind::AlphaToCoverage: return "AlphaToCoverage";
    case Kind::Add: return "Add";
    case Kind::Multiply: return "Multiply";
  }
  return "Opaque";
}

}  // namespace engine::render
