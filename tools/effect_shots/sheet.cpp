/*
 * Renders the effects of the library one after another in the same small scene and pastes the
 * screenshots into one labelled PNG. sheet_entries turns the loaded library into an ordered list
 * of labels, effects and ages, and run_sheet filters it, then for each entry spawns a still, runs
 * the clock to its age, captures the window and clears the scene again. The pixels are copied into
 * a Canvas whose size is fixed from the number of entries before the first tile. The same labels
 * are what run_play looks effects up by, so changing how they are formed changes what --play
 * accepts.
 */
#include "tools/effect_shots/sheet.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <stb_easy_font.h>

#include <chrono>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include "client/camera/camera.hpp"
#include "client/effects/nif_effect/library.hpp"
#include "client/effects/nif_morph/plugin.hpp"
#include "engine/asset/image_loader.hpp"
#include "engine/base/log.hpp"
#include "engine/render/plugin.hpp"
#include "engine/render/primitives.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/scene/transform.hpp"
#include "engine/window/window.hpp"
#include "tools/effect_shots/preview.hpp"

namespace brindlemar::tools::effect_shots {

namespace nif_effect = client::nif_effect;
using nif_effect::EffectRole;
using namespace engine;

namespace {

// Metres a second, handed on as the entry's travel for projectiles.
constexpr float kFlightSpeed = 2.0f;
// Height in pixels of the label strip under each tile.
constexpr int kLabel = 14;

// Picks a moment at which there is something to see: about a third of the way through a known
// lifetime, but not before 0.1 s. A lifetime of 2 s gives 0.7, one of 0.2 s gives 0.1, and an
// effect without one is shown at 1 s.
double age_for(const nif_effect::EffectDef& e, EffectRole role) {
  if (role == EffectRole::Projectile) return 0.6;
  if (e.lifetime && *e.lifetime > 0) return std::max(0.1, 0.35 * *e.lifetime);
  return 1.0;
}

// "effects/fire_orb_i.json" becomes "fire_orb_i.json"; a path outside that folder is kept whole.
std::string short_name(std::string_view path) {
  constexpr std::string_view kEffects = "effects/";
  if (path.starts_with(kEffects)) path.remove_prefix(kEffects.size());
  return std::string(path);
}

// An opaque picture to compose the sheet on, RGBA8 as the screenshot encoder takes it.
struct Canvas {
  int width, height;
  // Rows from the top, four bytes a pixel, filled completely by the constructor so that set can
  // write to any place inside.
  std::vector<std::uint8_t> rgba;
  Canvas(int w, int h) : width(w), height(h) {
    constexpr std::uint8_t kBackground[4] = {14, 14, 14, 255};
    rgba.reserve(static_cast<std::size_t>(w * h) * 4);
    for (int i = 0; i < w * h; ++i) rgba.insert(rgba.end(), kBackground, kBackground + 4);
  }
  // Points outside the picture are dropped, so a long label is cut at the edge of the sheet. Only
  // three bytes are copied, which leaves the background's opacity of 255 in place.
  void set(int x, int y, const std::uint8_t* c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    std::copy(c, c + 3, rgba.begin() + static_cast<std::ptrdiff_t>((y * width + x) * 4));
  }
  // Text in stb_easy_font's strokes, one pixel each.
  void text(int x, int y, std::string s) {
    // Kept between calls and overwritten by each. At 64 bytes a quad it has room for 1024 quads.
    static std::vector<char> buffer(1 << 16);
    unsigned char colour[4] = {220, 220, 220, 255};
    const int quads = stb_easy_font_print(0.0f, 0.0f, s.data(), colour, buffer.data(), static_cast<int>(buffer.size()));
    // Must match the 16 bytes stb_easy_font writes for each vertex, as the buffer is read through
    // this type. Each quad is four vertices, and the first and third are opposite corners.
    struct Vertex {
      float x, y, z;
      unsigned char c[4];
    };
    const auto* v = reinterpret_cast<const Vertex*>(buffer.data());
    for (int q = 0; q < quads; ++q)
      for (int py = static_cast<int>(v[q * 4].y); py < static_cast<int>(v[q * 4 + 2].y); ++py)
        for (int px = static_cast<int>(v[q * 4].x); px < static_cast<int>(v[q * 4 + 2].x); ++px) set(x + px, y + py, colour);
  }
};

// White gives "ffffff". It sets apart the labels of fixtures that share a file.
std::string hex(const nif_effect::Rgb& c) { return fmt::format("{:02x}{:02x}{:02x}", c[0], c[1], c[2]); }

}  // namespace

std::vector<SheetEntry> sheet_entries(const nif_effect::NifEffects& effects) {
  std::vector<SheetEntry> out;
  // Paths already on the sheet, so a file used by several spells gets one tile. Casts and fixtures
  // do not go through it.
  std::set<std::string> seen;
  // By spell (and team) as the library keys them, never by position: an effect that failed to
  // load leaves no entry, and every later tile would show its neighbour's effect.
  const auto find = [&](const nif_effect::LoadGroup& group,
                        const nif_effect::LoadEntry& entry) -> nif_effect::EffectHandle {
    const auto of_spell = [&](const auto& list) -> nif_effect::EffectHandle {
      for (const auto& e : list)
        if (e.spell == group.label) return e.effect;
      return nullptr;
    };
    // Each role has its own list in the library. A null result means that the effect is not there,
    // and the caller then leaves out the tile.
    switch (entry.role) {
      case EffectRole::Projectile:
        for (const auto& e : effects.projectiles)
          if (e.spell == group.label && e.team == entry.team) return e.effect;
        return nullptr;
      case EffectRole::Death:
        // Deaths are kept in two lists, and the entry's optional team decides which one is
        // searched.
        if (!entry.team) return of_spell(effects.deaths);
        for (const auto& e : effects.team_deaths)
          if (e.spell == group.label && e.team == *entry.team) return e.effect;
        return nullptr;
      case EffectRole::Bounce: return of_spell(effects.bounces);
      case EffectRole::Rider: return of_spell(effects.riders);
      case EffectRole::PierceHit: return of_spell(effects.pierce_hits);
      case EffectRole::Overlay:
        for (const auto& e : effects.overlays)
          if (e.path == group.label) return e.effect;
        return nullptr;
      default: return nullptr;
    }
  };
  for (const nif_effect::LoadGroup& group : nif_effect::load_groups(false))
    for (const nif_effect::LoadEntry& entry : group.entries) {
      if (!entry.path) continue;
      nif_effect::EffectHandle effect;
      if (entry.role == EffectRole::Cast) {
        // The cast entry stands for the general cast and every class's variant, so it adds its
        // tiles directly.
        if (effects.cast) out.push_back({"cast.json", effects.cast, age_for(*effects.cast, entry.role)});
        for (const auto& c : effects.class_casts)
          out.push_back({fmt::format("cast {}", c.class_kind), c.effect, age_for(*c.effect, entry.role)});
        continue;
      } else if (entry.role == EffectRole::Fixture) {
        // One file may be loaded in several tints, and each becomes a tile of its own.
        for (const auto& f : effects.fixtures)
          if (f.path == *entry.path)
            out.push_back({fmt::format("{} {}", short_name(f.path), hex(f.tint)), f.effect, age_for(*f.effect, entry.role)});
        continue;
      } else {
        effect = find(group, entry);
      }
      // The null test has to come first: a missing effect must not mark its path as seen, or a
      // later entry that does have the effect would be dropped.
      if (!effect || !seen.insert(*entry.path).second) continue;
      const bool flight = entry.role == EffectRole::Projectile;
      const bool hit = entry.role != EffectRole::Overlay;
      // Flights are shown 1 m up and moving, hits at 0.8 m, overlays on the floor.
      out.push_back({short_name(*entry.path), effect, age_for(*effect, entry.role), flight ? kFlightSpeed : 0.0f,
                     flight ? 1.0f : hit ? 0.8f : 0.0f});
    }
  // Walks the loaded planes alongside the table of rows and variants. The index is not advanced
  // after a push; the next pass steps over the plane because its effect is now in the set, along
  // with any others sharing that effect. A variant of another team is passed over without using up
  // a plane.
  std::set<const nif_effect::EffectDef*> planes;
  std::size_t plane = 0;
  for (const nif_effect::RunePlaneRow& row : nif_effect::rune_planes())
    for (const nif_effect::PlaneVariant& variant : nif_effect::plane_variants()) {
      while (plane < effects.rune_planes.size() && planes.contains(effects.rune_planes[plane].effect.get())) ++plane;
      if (plane >= effects.rune_planes.size()) break;
      const auto& e = effects.rune_planes[plane];
      if (e.team != variant.team) continue;
      planes.insert(e.effect.get());
      out.push_back({short_name(nif_effect::rune_plane_path(row.plane, variant.suffix)), e.effect, 1.0});
    }
  return out;
}

int run_sheet(const std::filesystem::path& assets, const std::filesystem::path& out, std::uint32_t width,
              std::uint32_t height, std::uint32_t columns, std::string_view filter) {
  // The folder is made before the long rendering, so a sheet that cannot be written fails at once.
  std::error_code ec;
  // A bare file name has no parent path, so the current folder stands in.
  std::filesystem::create_directories(out.parent_path().empty() ? "." : out.parent_path(), ec);
  if (ec) {
    ENGINE_ERROR("effect shots: cannot make the folder {}: {}", out.parent_path().string(), ec.message());
    return 1;
  }
  app::App app;
  window::Window win;
  win.resolution = window::WindowResolution(width, height);
  win.min_size = UVec2(1);
  app.add_plugins(window::WindowPlugin{win, window::WindowBackend::Sdl}, asset::AssetPlugin{assets, 2},
                  asset::ImageLoaderPlugin{}, scene::TransformPlugin{}, render::RenderPlugin{},
                  client::NifMorphPlugin{});
  auto& w = app.world();
  if (w.resource<render::RenderDiagnostics>().backend != "OpenGL") {
    ENGINE_ERROR("effect shots: no OpenGL context");
    return 2;
  }
  // A still is brought to its age in a single step, so the limit on one step has to be long enough
  // for it; this is 10 s.
  w.resource<app::Time<app::Virtual>>().max_delta_ns = 10'000'000'000;
  nif_effect::NifEffects effects;
  const auto started = std::chrono::steady_clock::now();
  // Fills the library directly, without the effect plugin, so nothing but the stills below puts
  // effects into the world.
  const nif_effect::LoadCounts counts =
      nif_effect::load_library(effects, false, w.resource<asset::AssetServer>(), w.resource<nif_effect::MeshStore>(),
                               w.resource<nif_effect::MaterialStore>(), w.resource<nif_effect::ImageStore>());
  spdlog::info("effect shots: the library read {} files and built {} effects in {:.1f} ms", counts.files_read,
               counts.effects_built,
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());

  auto& meshes = w.resource<asset::Assets<render::Mesh>>();
  auto& materials = w.resource<asset::Assets<render::StandardMaterial>>();
  render::StandardMaterial floor;
  floor.base_color = render::Color::srgb(0.09f, 0.1f, 0.12f);
  // Unlit, since this scene has no lamp.
  floor.unlit = true;
  w.spawn(render::Mesh3d{meshes.add(render::plane(Vec2(8.0f)))}, render::MeshMaterial3d<>{materials.add(floor)},
          scene::Transform{});
  w.insert_resource(render::ClearColor{render::Color::srgb(0.02f, 0.02f, 0.03f)});
  render::PerspectiveProjection lens;
  lens.aspect_ratio = static_cast<float>(width) / static_cast<float>(height);
  // A flight shown at 0.6 s has gone from x = 0 to 1.2, so looking at x = 0.5 keeps both its start
  // and its end near the middle.
  w.spawn(client::PlayerCamera{}, render::Camera3d{}, render::Projection{lens},
          scene::Transform::from_xyz(0.5f, 1.7f, 2.9f).looking_at(Vec3(0.5f, 1.0f, 0.0f)));
  auto step = [&](double seconds) {
    app.insert_resource(app::TimeUpdateStrategy::manual(static_cast<std::uint64_t>(std::llround(seconds * 1e9))));
    app.update();
  };
  w.resource<asset::AssetServer>().wait_until_idle(std::chrono::seconds(30));
  // Updates of zero length let the renderer take in the loaded textures without any time passing.
  for (int i = 0; i < 3; ++i) step(0.0);

  std::vector<SheetEntry> entries = sheet_entries(effects);
  std::erase_if(entries, [&](const SheetEntry& e) {
    // Goes through the pieces between commas and keeps the entry at the first one its label
    // contains. An empty piece is found in every label, so an empty filter keeps the whole list.
    // The last piece sets from past the end, which stops the loop.
    for (std::size_t from = 0; from <= filter.size();) {
      const std::size_t comma = std::min(filter.find(',', from), filter.size());
      if (e.label.find(filter.substr(from, comma - from)) != std::string::npos) return false;
      from = comma + 1;
    }
    return true;
  });
  // Rounded up, so 17 effects in 8 columns take 3 rows. The command line keeps columns at 1 or
  // more.
  const auto rows = static_cast<std::uint32_t>((entries.size() + columns - 1) / columns);
  const int tile_h = static_cast<int>(height) + kLabel;
  Canvas sheet(static_cast<int>(columns * width), static_cast<int>(rows) * tile_h);
  for (std::size_t n = 0; n < entries.size(); ++n) {
    const SheetEntry& e = entries[n];
    const Still still = spawn_still(w, *e.effect, effects.quad, Vec3(0.0f, e.height, 0.0f), e.age, e.travel);
    step(e.age);  // a morph cue plays up to the still's age
    // Shared with the observer, which may still hold it after this pass of the loop has ended.
    auto shot = std::make_shared<std::optional<render::Image>>();
    const ecs::Entity request = w.spawn(render::Screenshot::primary_window());
    ecs::observe(w, request, [shot](ecs::Trigger<render::ScreenshotCaptured> c) { *shot = c->image; });
    // Waits up to ten updates for the capture. They have zero length, so the cue does not age past
    // the moment being shown.
    for (int i = 0; i < 10 && !*shot; ++i) step(0.0);
    // Cleared before the result is checked, and followed by an update, so that nothing of this
    // effect shows up in the next tile.
    despawn_still(w, still);
    step(0.0);
    if (!*shot) {
      ENGINE_ERROR("effect shots: the screenshot of {} never arrived", e.label);
      return 1;
    }
    const render::Image& image = **shot;
    if (n == 0) spdlog::info("effect shots: tiles of {} x {}", image.width, image.height);
    // With 8 columns of 640 x 480, entry 10 goes to column 2 of row 1, at x = 1280 and y = 494.
    const int x0 = static_cast<int>((n % columns) * width), y0 = static_cast<int>(n / columns) * tile_h;
    // Bounded by both sizes, as the captured image need not have the size asked for: a larger one
    // is cropped to its tile, a smaller one leaves background showing.
    for (std::uint32_t y = 0; y < image.height && y < height; ++y)
      for (std::uint32_t x = 0; x < image.width && x < width; ++x) {
        const std::size_t i = (std::size_t{y} * image.width + x) * 4;
        sheet.set(x0 + static_cast<int>(x), y0 + static_cast<int>(y), &image.data[i]);
      }
    // Three pixels below the picture, inside the label strip.
    sheet.text(x0 + 4, y0 + static_cast<int>(height) + 3, e.label);
  }
  if (const auto written = render::write_png_rgb8(out, static_cast<std::uint32_t>(sheet.width),
                                                  static_cast<std::uint32_t>(sheet.height), sheet.rgba);
      !written) {
    ENGINE_ERROR("effect shots: {}", written.error().text);
    return 1;
  }
  spdlog::info("effect shots: {} effects on {}", entries.size(), out.string());
  return 0;
}

}  // namespace brindlemar::tools::effect_shots
