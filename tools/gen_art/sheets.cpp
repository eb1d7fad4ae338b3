#include "tools/gen_art/sheets.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <map>
#include <memory>

#include <stb_image.h>

#include "engine/base/file_write.hpp"
#include "tools/gen_art/palette.hpp"
#include "tools/gen_art/preview.hpp"

namespace brindlemar::gen_art {

namespace {

void save(const Image& img, const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) throw std::runtime_error("cannot make the folder " + path.parent_path().string() + ": " + ec.message());
  if (const auto written = engine::write_file_atomically(path, encode_png(img)); !written)
    throw std::runtime_error(written.error().text);
}

Image decode(const std::vector<std::uint8_t>& png) {
  int w = 0, h = 0, n = 0;
  unsigned char* p = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
  Image img(w, h, {});
  std::copy(p, p + w * h * 4, img.pixels.begin());
  stbi_image_free(p);
  return img;
}

const glm::vec3 kTeams[3] = {kTeamRed, kTeamBlue, kTeamYellow};

// Frames of every clip in rows, then a row of the three team looks at rest.
Image avatar_sheet(const OutputFile& f, const std::vector<OutputFile>& files, int first, int last) {
  const PreviewModel model(f.bytes);
  constexpr int kCols = 5, kW = 110, kH = 150, kLabel = 12;
  last = std::min(last, model.animation_count());
  const int rows = last - first + 1;
  Image sheet(kCols * kW, rows * (kH + kLabel), rgb(0.08f, 0.08f, 0.1f));
  PreviewView view{.width = kW, .height = kH, .target = {0, 1.1f, 0}, .yaw_deg = 25.0f, .distance = 5.2f};
  const std::string stem = f.path.substr(f.path.rfind('/') + 1, f.path.size() - f.path.rfind('/') - 5);
  const bool figure = f.path.find("figures/") != std::string::npos;
  for (int a = first; a < last; ++a) {
    const float d = model.animation_duration(a);
    const int y = (a - first) * (kH + kLabel);
    sheet.text(2, y + 2, std::to_string(a) + " " + model.animation_name(a) + " " + std::to_string(d).substr(0, 4) + "s", 1,
               rgb(0.9f, 0.9f, 0.9f));
    for (int c = 0; c < kCols; ++c) {
      view.team = kTeamRed;
      view.yaw_deg = (a == 16 || c == kCols - 1) ? 70.0f : 25.0f;
      paste(sheet, model.render(a, d * static_cast<float>(c) / static_cast<float>(kCols - 2 + (c == kCols - 1)), view),
            c * kW, y + kLabel);
    }
  }
  // Team looks: class models by tint, figures by their skin files.
  std::vector<Image> skins;
  if (figure)
    for (const char* team : {"blue", "yellow"})
      for (const auto& g : files)
        if (g.path == "models/figures/" + stem + "_body_" + team + ".png") skins.push_back(decode(g.bytes));
  const int y = (rows - 1) * (kH + kLabel);
  sheet.text(2, y + 2, "teams", 1, rgb(0.9f, 0.9f, 0.9f));
  for (int t = 0; t < 3; ++t) {
    PreviewView v = view;
    v.yaw_deg = 0.0f;
    v.team = kTeams[t];
    if (figure && t > 0 && skins.size() == 2) v.body_skin = &skins[static_cast<std::size_t>(t - 1)];
    paste(sheet, model.render(-1, 0.0f, v), t * kW, y + kLabel);
  }
  PreviewView back = view;
  back.yaw_deg = 180.0f;
  paste(sheet, model.render(-1, 0.0f, back), 3 * kW, y + kLabel);
  return sheet;
}

// Static models of one folder in a grid, framed by their bounds, from two sides.
Image grid_sheet(const std::vector<const OutputFile*>& models, bool teams) {
  constexpr int kW = 150, kH = 150, kLabel = 12;
  const int cols = teams ? 4 : 6;
  const int per = teams ? 4 : 1;
  const int cells = static_cast<int>(models.size()) * per;
  const int rows = (cells + cols - 1) / cols;
  Image sheet(cols * kW, rows * (kH + kLabel), rgb(0.08f, 0.08f, 0.1f));
  int i = 0;
  for (const OutputFile* f : models) {
    const PreviewModel model(f->bytes);
    const auto [lo, hi] = model.bounds();
    const float size = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z, 0.2f});
    for (int k = 0; k < per; ++k, ++i) {
      PreviewView v{.width = kW, .height = kH, .target = (lo + hi) * 0.5f, .yaw_deg = 30.0f + (k == 3 ? 150.0f : 0.0f),
                    .pitch_deg = 20.0f, .distance = size * 2.6f};
      if (teams && k < 3) v.team = kTeams[k];
      const int x = (i % cols) * kW, y = (i / cols) * (kH + kLabel);
      const std::string name = f->path.substr(f->path.rfind('/') + 1);
      sheet.text(x + 2, y + 2, name, 1, rgb(0.9f, 0.9f, 0.9f));
      paste(sheet, model.render(-1, 0.0f, v), x, y + kLabel);
    }
  }
  return sheet;
}

// An arena from straight above and from a high corner; several files (the lab's shell and its
// fixtures) share one view.
Image arena_sheet(const std::vector<const OutputFile*>& parts) {
  constexpr int kSide = 1024;
  std::vector<std::unique_ptr<PreviewModel>> models;
  glm::vec3 lo(1e9f), hi(-1e9f);
  for (const OutputFile* f : parts) {
    models.push_back(std::make_unique<PreviewModel>(f->bytes));
    const auto [a, b] = models.back()->bounds();
    lo = glm::min(lo, a);
    hi = glm::max(hi, b);
  }
  const glm::vec3 centre = (lo + hi) * 0.5f;
  const float extent = std::max(hi.x - lo.x, hi.z - lo.z);
  Image sheet(2 * kSide, kSide, rgb(0.08f, 0.08f, 0.1f));
  for (int k = 0; k < 2; ++k) {
    const bool top = k == 0;
    PreviewView v{.width = kSide, .height = kSide, .target = centre, .yaw_deg = top ? 0.0f : 35.0f,
                  .pitch_deg = top ? 89.5f : 40.0f, .distance = extent * (top ? 1.65f : 1.35f), .fov_deg = 35.0f};
    v.far_plane = v.distance + extent * 2.0f;
    Image img = PreviewModel::backdrop(v);
    std::vector<float> depth(static_cast<std::size_t>(kSide * kSide), 1e30f);
    for (const auto& m : models) m->draw(img, depth, -1, 0.0f, v);
    paste(sheet, img, k * kSide, 0);
  }
  return sheet;
}

}  // namespace

std::size_t write_sheets(const std::vector<OutputFile>& files, const std::filesystem::path& dir) {
  std::size_t n = 0;
  std::map<std::string, std::vector<const OutputFile*>> folders, arenas;
  for (const auto& f : files) {
    if (f.path.size() < 4 || f.path.substr(f.path.size() - 4) != ".glb") continue;
    if (f.path.rfind("models/classes/", 0) == 0 || f.path.rfind("models/figures/", 0) == 0) {
      std::string name = f.path;
      std::replace(name.begin(), name.end(), '/', '_');
      const int clips = PreviewModel(f.bytes).animation_count();
      for (int first = 0, page = 0; first < clips; first += 6, ++page, ++n)
        save(avatar_sheet(f, files, first, first + 6), dir / (name + "_" + std::to_string(page) + ".png"));
    } else if (f.path.rfind("models/maps/", 0) == 0) {
      const bool lab = f.path.rfind("models/maps/grid00/", 0) == 0;
      arenas[lab ? std::string("models/maps/keep-lab") : f.path.substr(0, f.path.size() - 4)].push_back(&f);
    } else {
      folders[f.path.substr(0, f.path.rfind('/'))].push_back(&f);
    }
  }
  for (const auto& [folder, models] : folders) {
    std::string name = folder;
    std::replace(name.begin(), name.end(), '/', '_');
    save(grid_sheet(models, folder == "models/props"), dir / (name + ".png"));
    ++n;
  }
  for (const auto& [stem, parts] : arenas) {
    std::string name = stem;
    std::replace(name.begin(), name.end(), '/', '_');
    save(arena_sheet(parts), dir / (name + ".png"));
    ++n;
  }
  return n;
}

}  // namespace brindlemar::gen_art
