#include "tools/gen_effects/catalogue.hpp"

#include <system_error>

#include "core/json.hpp"
#include "engine/base/file_write.hpp"
#include "tools/gen_effects/json_write.hpp"
#include "tools/gen_effects/morph_cues.hpp"

namespace brindlemar::tools::gen_effects {

using format::EffectRole;

const std::vector<EffectEntry>& effect_files() {
  static const std::vector<EffectEntry> files = {
      {"candidates/fx080_wound1h.json", EffectRole::Death, wound_burst},
      {"bleed3h.json", EffectRole::Overlay, [] { return bleeding(3, true); }},
      {"bleed2h.json", EffectRole::Overlay, [] { return bleeding(2, false); }},
      {"bleed1h.json", EffectRole::Overlay, [] { return bleeding(1, false); }},
      {"candidates/fx082_wndspls2.json", EffectRole::Death, wind_splash},
      {"candidates/wndring.json", EffectRole::Death, whirl_ring},
      {"candidates/fx078_wndsplsh.json", EffectRole::Death, wind_curl},
  };
  return files;
}

const std::vector<TextureEntry>& textures() {
  static const std::vector<TextureEntry> images = {
      {"candidates/wound.png", wound_texture},
      {"bleed.png", bleed_texture},
      {"candidates/wind_splash.png", wind_splash_texture},
      {"candidates/wind_streak.png", wind_streak_texture},
  };
  return images;
}

std::map<std::string, std::vector<std::uint8_t>> render_all() {
  std::map<std::string, std::vector<std::uint8_t>> out;
  for (const EffectEntry& e : effect_files()) {
    const std::string text = core::json::write(to_json(e.build())) + "\n";
    out[std::string(e.path)] = std::vector<std::uint8_t>(text.begin(), text.end());
  }
  for (const TextureEntry& t : textures()) out[std::string(t.path)] = gen_art::encode_png(t.draw());
  return out;
}

engine::Result<std::size_t> write_all(const std::filesystem::path& effects_root) {
  const auto files = render_all();
  for (const auto& [path, bytes] : files) {
    const std::filesystem::path target = effects_root / path;
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return engine::Error{"cannot make the folder " + target.parent_path().string() + ": " + ec.message()};
    if (auto written = engine::write_file_atomically(target, bytes); !written) return written.error();
  }
  return files.size();
}

}  // namespace brindlemar::tools::gen_effects
