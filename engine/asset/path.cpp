#include "engine/asset/path.hpp"

#include <fmt/format.h>

#include <cctype>
#include <vector>

#include "engine/base/hex.hpp"

namespace engine::asset {
namespace {

bool valid_source_name(std::string_view name) {
  // Refusing "://a.png" here means that an empty source_ after parsing always stands for text
  // without a scheme, which to_string relies on.
  if (name.empty()) return false;
  for (char c : name) {
    // std::isalnum is undefined for negative values, which a plain char above 0x7F can have.
    const auto u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_' && c != '-') return false;
  }
  return true;
}

void set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Splits on '/', drops "." and empty parts, and lets ".." take back one part. Nothing may climb above
// the start, so the result always stays inside its source.
std::optional<std::string> normalise(std::string_view path, std::string_view shown, std::string* error) {
  if (path.empty()) {
    set_error(error, fmt::format("empty asset path in \"{}\"", shown));
    return std::nullopt;
  }
  if (path.front() == '/') {
    set_error(error, fmt::format("asset path \"{}\" is absolute", shown));
    return std::nullopt;
  }
  if (path.find('\0') != std::string_view::npos) {
    set_error(error, fmt::format("asset path \"{}\" holds a NUL byte", shown));
    return std::nullopt;
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // With "a/" the last pass starts at the end of the text and sees an empty part, which is
  // dropped. After the final part, start becomes size + 1 and ends the loop.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      // "a/../b" gives "b", but "a/../../b" fails at its second "..", when nothing is left to take
      // back.
      if (parts.empty()) {
        set_error(error, fmt::format("asset path \"{}\" escapes its source root", shown));
        return std::nullopt;
      }
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // Reached by text such as "." or "a/..", where each part was dropped or taken back.
  if (parts.empty()) {
    set_error(error, fmt::format("asset path \"{}\" names no file", shown));
    return std::nullopt;
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "%41" becomes 'A' (4 * 16 + 1 = 65). A '%' without two hex digits after it is copied as it
    // stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = engine::hex_digit_value(text[i + 1]);
      const int lo = engine::hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        // Together with the loop's own step this passes the whole escape, so output is never
        // decoded twice: "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::optional<AssetPath> AssetPath::parse(std::string_view text, std::string* error) {
  AssetPath out;
  std::string_view rest = text;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    const std::string_view name = rest.substr(0, scheme);
    if (!valid_source_name(name)) {
      set_error(error, fmt::format("bad asset source name in \"{}\"", text));
      return std::nullopt;
    }
    out.source_ = std::string(name);
    rest = rest.substr(scheme + 3);
  }
  // The first '#' splits, so "a.glb#b#c" has the label "b#c". The flag keeps "a.glb#", with its
  // empty label, distinct from "a.glb".
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
    out.label_ = std::string(rest.substr(hash + 1));
    out.has_label_ = true;
    rest = rest.substr(0, hash);
  }
  auto path = normalise(rest, text, error);
  if (!path) return std::nullopt;
  out.path_ = std::move(*path);
  return out;
}

AssetPath AssetPath::without_label() const {
  AssetPath out = *this;
  out.label_.clear();
  out.has_label_ = false;
  return out;
}

AssetPath AssetPath::with_label(std::string label) const {
  AssetPath out = *this;
  out.label_ = std::move(label);
  out.has_label_ = true;
  return out;
}

std::string AssetPath::extension() const {
  // Only the last part is searched, so a dot in a folder name does not count: "v1.2/readme" has no
  // extension, and "a/b.tar.GZ" gives "gz".
  const auto slash = path_.rfind('/');
  const std::string_view file = slash == std::string::npos ? std::string_view(path_)
                                                           : std::string_view(path_).substr(slash + 1);
  const auto dot = file.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(file.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::optional<AssetPath> AssetPath::resolve_relative(std::string_view relative, std::string* error) const {
  // Must be tested before joining: "models/" + "/a.png" would normalise to "models/a.png" and hide
  // the leading slash.
  if (!relative.empty() && relative.front() == '/') {
    set_error(error, fmt::format("asset path \"{}\" is absolute", relative));
    return std::nullopt;
  }
  // A `#` would read back as a label: the file could not be named by its own display form.
  if (relative.find('#') != std::string_view::npos) {
    set_error(error, fmt::format("relative asset path \"{}\" holds a `#`", relative));
    return std::nullopt;
  }
  const auto slash = path_.rfind('/');
  // The trailing slash is kept for the join. From "models/x.glb", "../tex/a.png" becomes
  // "models/../tex/a.png" and then "tex/a.png".
  const std::string folder = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
  const std::string joined = folder + std::string(relative);
  AssetPath out;
  // The source carries over, but the label does not, since it belonged to the file resolved from.
  out.source_ = source_;
  const std::string shown = source_.empty() ? joined : source_ + "://" + joined;
  auto path = normalise(joined, shown, error);
  if (!path) return std::nullopt;
  out.path_ = std::move(*path);
  return out;
}

std::string AssetPath::to_string() const {
  std::string out;
  if (!source_.empty()) out = source_ + "://";
  out += path_;
  if (has_label_) {
    out += '#';
    out += label_;
  }
  return out;
}

}  // namespace engine::asset
