/*
 * Loads one effect file from disk and fits it to the role it will play. The path is split into a
 * file and an optional texture name, then the whole file is read, checked as UTF-8 and parsed. The
 * one-shot check and the texture replacement come last because both work on the parsed effect.
 */
#include "client/effects/nif_effect/format/read_effect.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

#include "client/effects/nif_effect/format/parse.hpp"
#include "core/text_num.hpp"

namespace brindlemar::client::nif_effect::format {

// kNames is indexed by the enum's value, so its order must match the declaration of EffectRole.
std::string_view name(EffectRole role) {
  constexpr std::string_view kNames[] = {"Projectile", "Death",   "Bounce",    "Cast",
                                         "Overlay",    "Rider",   "PierceHit", "Fixture"};
  return kNames[static_cast<std::size_t>(role)];
}

engine::Result<EffectFile> parse_effect(std::string_view text) {
  return parse_record<EffectFile>(text);
}

namespace {

// The effect file to read and the texture named after a "#" in its file name, if any.
struct Source {
  std::filesystem::path file;
  std::optional<std::string> texture;
};

Source split_texture_suffix(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const std::size_t hash = name.find('#');
  // A name that is not valid UTF-8 is taken whole, so a "#" in it stays part of the file name.
  if (hash == std::string::npos || !core::is_valid_utf8(name)) return {path, std::nullopt};
  // "a.json#b#c.png" gives the file "a.json" and the texture "b#c.png". A trailing "#" gives an
  // empty texture name, which still counts as a replacement.
  return {path.parent_path() / name.substr(0, hash), name.substr(hash + 1)};
}

engine::Result<std::string> read_text(const std::filesystem::path& path) {
  const auto system_error = [] {
    return engine::fail(engine::Error{std::generic_category().message(errno)});
  };
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return system_error();
  std::string text;
  char chunk[65536];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  const bool failed = std::ferror(f) != 0;
  // errno is saved before fclose, which may overwrite it, and put back for system_error to read.
  const int error = errno;
  std::fclose(f);
  if (failed) {
    errno = error;
    return system_error();
  }
  if (!core::is_valid_utf8(text)) return engine::fail(engine::Error{"stream did not contain valid UTF-8"});
  return text;
}

void override_textures(EffectFile& effect, const std::string& texture) {
  effect.texture = texture;
  for (SystemDef& system : effect.systems) system.texture = {SystemTexture::Source::Named, texture};
  // meshes is a variant; anything but a list of source meshes is left alone.
  if (auto* sources = std::get_if<std::vector<MeshDef>>(&effect.meshes))
    for (MeshDef& mesh : *sources) mesh.texture = texture;
}

}  // namespace

engine::Result<EffectFile> read_effect(const std::filesystem::path& path, EffectRole role) {
  const Source source = split_texture_suffix(path);
  auto text = read_text(source.file);
  if (!text) return engine::fail(text.error());
  auto effect = parse_effect(*text);
  if (!effect) return effect;
  if (role != EffectRole::Projectile && !effect->one_shot)
    return engine::fail(engine::Error{fmt::format("{} effect is not one_shot", name(role))});
  if (source.texture) override_textures(*effect, *source.texture);
  return effect;
}

}  // namespace brindlemar::client::nif_effect::format
