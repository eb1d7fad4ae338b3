/*
 * Judges a saved screenshot by its size, its file on disk and the names already saved, and returns
 * one finding or none.
 */
#include "client/rune_visuals/capture.hpp"

#include <algorithm>
#include <array>
#include <fstream>

namespace brindlemar::client::rune_visuals {

bool complete_png(const std::filesystem::path& path) {
  constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  constexpr std::array<unsigned char, 8> kEmptyIend = {0, 0, 0, 0, 'I', 'E', 'N', 'D'};
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // A size above 32 keeps the seek to size - 12 inside the file and the two 8-byte reads apart.
  if (!in || size <= 32) return false;
  std::array<unsigned char, 8> head{}, tail{};
  in.seekg(0);
  in.read(reinterpret_cast<char*>(head.data()), 8);
  // A PNG ends with a 12-byte IEND chunk: zero length, type, checksum. A file cut short lacks it;
  // the checksum isn't compared.
  in.seekg(size - 12);
  in.read(reinterpret_cast<char*>(tail.data()), 8);
  return in.good() && head == kSignature && tail == kEmptyIend;
}

std::optional<std::string> judge_capture(const engine::render::Image& image, const std::filesystem::path& output_dir,
                                         const std::string& name, const std::vector<std::string>& saved) {
  // Later checks overwrite earlier ones, so a duplicate name hides a missing file, which hides a
  // wrong size.
  std::optional<std::string> finding;
  if (image.width != kCaptureSize.x || image.height != kCaptureSize.y)
    finding = fmt::format("Unexpected capture size {}x{}", image.width, image.height);
  if (!complete_png(output_dir / fmt::format("{}.png", name)))
    finding = fmt::format("Capture file missing or incomplete: {}", name);
  if (std::find(saved.begin(), saved.end(), name) != saved.end())
    finding = fmt::format("Duplicate capture callback: {}", name);
  return finding;
}

}  // namespace brindlemar::client::rune_visuals
