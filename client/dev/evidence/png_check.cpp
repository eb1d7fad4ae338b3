/*
 * Judges whether a PNG was written out to its end by comparing its first bytes with the PNG
 * signature and its last bytes with the closing IEND chunk. The first check reads just the two
 * ends through a stream, while the other two load the whole file and share the helpers. An
 * unreadable file counts as incomplete in all three.
 */
#include "client/dev/evidence/png_check.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <string>

#include "core/file.hpp"

namespace brindlemar::client::review {

namespace {

constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Four bytes of zero length, four of chunk type, then the four-byte CRC.
constexpr std::array<unsigned char, 12> kIend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};

bool starts_with_signature(const std::string& bytes) {
  return bytes.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), bytes.begin(),
                                                         [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

bool whole_file(const std::filesystem::path& path, std::string& bytes) {
  std::string error;
  auto read = core::read_file(path, error);
  if (!read) return false;
  bytes = std::move(*read);
  return true;
}

bool matches_at(const std::string& bytes, std::size_t at, const unsigned char* expected, std::size_t n) {
  // Rejects a range that runs past the end, so the loop can index without further checks.
  if (at + n > bytes.size()) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(bytes[at + i]) != expected[i]) return false;
  return true;
}

}  // namespace

bool complete_png(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size <= 32) return false;
  std::array<unsigned char, 8> head{}, tail{};
  in.read(reinterpret_cast<char*>(head.data()), 8);
  in.seekg(-12, std::ios::end);
  in.read(reinterpret_cast<char*>(tail.data()), 8);
  // Eight tail bytes cover length and type, leaving the CRC out.
  return in.good() && head == kSignature && std::equal(tail.begin(), tail.end(), kIend.begin());
}

bool complete_png_strict(const std::filesystem::path& path) {
  std::string bytes;
  if (!whole_file(path, bytes) || bytes.size() <= 100 || !starts_with_signature(bytes)) return false;
  return matches_at(bytes, bytes.size() - 12, kIend.data(), kIend.size());
}

bool complete_png_loose(const std::filesystem::path& path) {
  std::string bytes;
  if (!whole_file(path, bytes) || bytes.size() <= 32 || !starts_with_signature(bytes)) return false;
  // Skips the length field: only the type is compared, so a non-zero length still passes.
  return matches_at(bytes, bytes.size() - 8, kIend.data() + 4, 4);
}

}  // namespace brindlemar::client::review
