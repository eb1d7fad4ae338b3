// Compares a picture of the game with the one it replaces: SSIM and channel differences over the
// whole picture and around its brightest emitter, and, on request, that neighbourhood of both saved
// side by side as PNGs for a person to judge.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <filesystem>

#include "engine/render/screenshot.hpp"
#include "tools/common/cli_checks.hpp"
#include "tools/common/command_line.hpp"
#include "tools/picture_compare/compare.hpp"

using namespace brindlemar::tools;

namespace {

// The position is given in whole-picture coordinates even when only a box was compared, and the
// changed fraction is turned into a percentage.
std::string describe(const picture::Difference& d) {
  return fmt::format("ssim {:.4f}, mean difference {:.3f} per channel, largest {} (at {},{}), {:.2f}% of channels changed",
                     d.ssim, d.mean_abs, d.max_abs, d.max_x, d.max_y, 100.0 * d.changed);
}

}  // namespace

// The exit status says whether the work could be done, not how alike the pictures are: a large
// difference still returns 0, while an unreadable picture, unequal sizes or a failed save returns
// 1.
int main(int argc, char** argv) {
  CLI::App cli{"SSIM and differences of two pictures of the same size, and crops around the brightest emitter"};
  std::string before_path, after_path, crops, name = "crop";
  std::uint32_t size = 160, zoom = 3;
  std::vector<std::uint32_t> at;
  cli.add_option("before", before_path, "the picture as it was")->required();
  cli.add_option("after", after_path, "the picture as it is now")->required();
  cli.add_option("--crops", crops, "save <name>-before.png and <name>-after.png here: the square around the brightest emitter");
  cli.add_option("--name", name, "the crops' file name stem");
  // The lower limit of 16 keeps the crop above the 11-pixel SSIM window, provided the picture is
  // that large itself. A size beyond the picture is cut down by square_around().
  cli.add_option("--size", size, "the crop's side in pixels")->check(not_negative())->check(CLI::Range(16u, 4096u));
  cli.add_option("--zoom", zoom, "each crop pixel drawn this many times across and down")
      ->check(not_negative())
      ->check(CLI::Range(1u, 16u));
  cli.add_option("--at", at, "centre the crop here (x,y) instead of on the brightest patch")
      ->delimiter(',')
      ->expected(2)
      ->check(not_negative());
  if (const auto stop = parse_command_line(cli, argc, argv)) return *stop;

  std::string error;
  const auto before = picture::read_picture(before_path, error);
  // The second picture is read only if the first succeeded, so error still holds the reason for
  // the first failure.
  const auto after = before ? picture::read_picture(after_path, error) : std::nullopt;
  if (!before || !after) {
    fmt::print(stderr, "picture compare: {}\n", error);
    return 1;
  }
  // This must come before any comparison, because compare() indexes both pictures with the first
  // one's width.
  if (before->width != after->width || before->height != after->height) {
    fmt::print(stderr, "picture compare: {} is {}x{} but {} is {}x{}\n", before_path, before->width, before->height,
               after_path, after->width, after->height);
    return 1;
  }
  // The centre is taken from the earlier picture alone and one box serves both, so the figures and
  // crops cover the same pixels even if the glow has moved. A point given outside the picture is
  // brought in by square_around().
  const auto [cx, cy] = at.size() == 2 ? std::pair{at[0], at[1]} : picture::brightest_patch(*before);
  const picture::Box box = picture::square_around(*before, cx, cy, size);
  fmt::print("whole picture: {}\n", describe(picture::compare(*before, *after)));
  fmt::print("around {} (at {},{}; {}x{} from {},{}): {}\n", at.empty() ? "the brightest emitter" : "the point asked for", cx, cy, box.w, box.h, box.x, box.y,
             describe(picture::compare(*before, *after, box)));
  if (crops.empty()) return 0;
  std::error_code ec;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(crops, ec);
  if (ec) {
    fmt::print(stderr, "picture compare: cannot make the folder {}: {}\n", crops, ec.message());
    return 1;
  }
  // Pointers avoid copying the pixel data into the list. The crops are saved in turn, so if the
  // second fails the first stays on disk.
  for (const auto& [which, image] : {std::pair{"before", &*before}, std::pair{"after", &*after}}) {
    const auto path = std::filesystem::path(crops) / fmt::format("{}-{}.png", name, which);
    const auto rgba = picture::crop_rgba(*image, box, zoom);
    // The dimensions must match those crop_rgba() used for its buffer: a 160-pixel box at zoom 3
    // is 480 pixels wide.
    if (auto saved = engine::render::write_png_rgb8(path, box.w * zoom, box.h * zoom, rgba); !saved) {
      fmt::print(stderr, "picture compare: {}\n", saved.error().text);
      return 1;
    }
    fmt::print("wrote {}\n", path.string());
  }
  return 0;
}
