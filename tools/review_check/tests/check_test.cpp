// The outside judge against real screenshots from the engine's writer and hand-spoiled copies.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>

#include "core/hash.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/render/screenshot.hpp"
#include "tools/review_check/check.hpp"

namespace brindlemar::tools::review_check {
namespace {

namespace fs = std::filesystem;
using engine::asset::test_support::TempDir;

// Binary mode keeps each byte as it is on disk. A file that can't be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The path comes back even when the write fails, because EXPECT_TRUE records the failure and
// carries on.
fs::path shot(const TempDir& dir, const std::string& name, unsigned w, unsigned h) {
  const fs::path p = dir.path() / name;
  const auto image = engine::render::Image::solid(w, h, 40, 80, 120, 255);
  EXPECT_TRUE(engine::render::write_png_rgb8(p, w, h, image.data, engine::render::kPngLevelFast));
  return p;
}

// Overwrites four bytes in place, most significant first, as PNG stores its integers: 0x01020304
// becomes 01 02 03 04. The string must already reach at + 4.
void put_be32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

TEST(ReviewCheck, DecodesSoundPngsAndNamesWhatIsWrong) {
  TempDir dir;
  const std::string good = slurp(shot(dir, "good.png", 64, 36));
  // A PNG chunk is a four-byte length, a four-byte name, the data and a four-byte CRC. The search
  // finds the name, so the chunk starts four bytes earlier.
  const std::size_t idat = good.find("IDAT") - 4;
  std::string bad_crc = good;
  // IEND carries no data and ends the file, so the last byte belongs to its CRC.
  bad_crc[bad_crc.size() - 1] ^= 1;
  std::string bad_data = good;  // a spoiled stream whose chunk CRC is made right again
  // The data starts at idat + 8. Offset 10 is the first byte after the two-byte zlib header, so
  // the header stays valid and the compressed stream itself is hit.
  bad_data[idat + 10] ^= 0x55;
  // The 24 bytes are the length, name and CRC of IDAT (12) and the whole of IEND (12). With IDAT
  // at 33 in a file of 157 bytes, 100 data bytes remain. This needs a single IDAT directly before
  // IEND.
  const std::uint32_t len = static_cast<std::uint32_t>(good.size() - idat - 24);  // IDAT then IEND
  // The CRC covers the name and the data but not the length, hence the start at idat + 4 and the
  // count len + 4. It is stored right after the data.
  put_be32(bad_data, idat + 8 + len,
           static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bad_data.data() + idat + 4), len + 4)));
  struct Case {
    const char* what;
    std::string bytes;
    // The start of the expected message; an empty one means the file must decode.
    std::string error;
  };
  // Cutting six bytes leaves half of the twelve-byte IEND: its length and two letters of its name.
  const Case cases[] = {
      {"sound", good, ""},
      {"IEND CRC", bad_crc, "bad CRC in IEND chunk"},
      {"cut short", good.substr(0, good.size() - 6), "chunk cut at byte"},
      {"spoiled data", bad_data, "image data does not inflate"},
      {"not a PNG", "hello", "no PNG signature"},
  };
  for (const Case& c : cases) {
    const fs::path p = dir.path() / "case.png";
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // decode_png opens it.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << c.bytes;
    const PngReport report = decode_png(p);
    if (c.error.empty()) {
      // ASSERT rather than EXPECT, since the next line dereferences the size.
      ASSERT_TRUE(report.size) << c.what << ": " << report.error;
      EXPECT_EQ(*report.size, (Size{64, 36}));
    } else {
      EXPECT_FALSE(report.size) << c.what;
      EXPECT_TRUE(report.error.starts_with(c.error)) << c.what << ": " << report.error;
    }
  }
}

TEST(ReviewCheck, JudgesAFolderBySizesVerdictSchemaAndDigests) {
  TempDir dir;
  const fs::path a = shot(dir, "00-a.png", 32, 18);
  shot(dir, "01-wide.png", 64, 16);
  std::string error;
  const std::string digest = *core::sha256_file_hex(a, error);
  const auto bytes = fs::file_size(a);
  // Rewrites result.json on each call. The verdict goes in without quotes, so it is a JSON
  // boolean, while the byte count stays that of the real file.
  auto result = [&](const std::string& passed, const std::string& sha) {
    dir.write("result.json", "{\"passed\":" + passed + ",\"schema\":\"brindlemar.x.v1\",\"shots\":[{\"bytes\":" +
                                 std::to_string(bytes) + ",\"path\":\"00-a.png\",\"sha256\":\"" + sha + "\"}]}");
  };
  Expectations expect;
  expect.pngs = 2;
  expect.size = Size{32, 18};
  // The key has no ".png" and overrides the default size for this one shot.
  expect.size_of["01-wide"] = Size{64, 16};
  expect.files = {"result.json"};
  expect.result = "result.json";
  expect.verdict = "passed";
  expect.schema = "brindlemar.x.v1";

  result("true", digest);
  EXPECT_EQ(check_dir(dir.path(), expect), std::vector<std::string>{});

  result("false", std::string(64, '0'));
  expect.pngs = 3;
  expect.schema = "brindlemar.y.v1";
  // Without its own entry the wide shot falls back to the default 32x18 and becomes a finding.
  expect.size_of.clear();
  expect.files.push_back("events.jsonl");
  const auto findings = check_dir(dir.path(), expect);
  // The vectors are compared whole, so the order of the findings is pinned along with their
  // wording.
  const std::vector<std::string> want = {
      "2 PNG files, expected 3",
      "01-wide.png: 64x16, expected 32x18",
      "events.jsonl: missing",
      "result.json: \"passed\" is not true",
      "result.json: schema is not \"brindlemar.y.v1\"",
      (dir.path() / "00-a.png").string() + ": digest differs",
  };
  EXPECT_EQ(findings, want);
}

// A run whose windows change size names each shot's own size, by file name or without ".png"; a
// misspelt name must not leave the shot unchecked.
TEST(ReviewCheck, EachNamedShotIsJudgedAtItsOwnSize) {
  TempDir dir;
  shot(dir, "00-plain.png", 32, 18);
  shot(dir, "08-ultrawide.png", 86, 36);
  struct Case {
    const char* what;
    std::map<std::string, Size> size_of;
    std::vector<std::string> findings;
  };
  // 3440x1440 is exactly 40 times 86x36, so that case shows that an equal aspect ratio is not
  // enough.
  const Case cases[] = {
      {"by file name", {{"08-ultrawide.png", {86, 36}}}, {}},
      {"by stem", {{"08-ultrawide", {86, 36}}}, {}},
      {"the default size would be wrong for it", {}, {"08-ultrawide.png: 86x36, expected 32x18"}},
      {"its own size is not what was shot", {{"08-ultrawide.png", {3440, 1440}}}, {"08-ultrawide.png: 86x36, expected 3440x1440"}},
      {"a name that is not there", {{"08-ultrawide.png", {86, 36}}, {"08-ultra-wide.png", {86, 36}}},
       {"08-ultra-wide.png: missing"}},
  };
  for (const Case& c : cases) {
    Expectations expect;
    expect.size = Size{32, 18};
    expect.size_of = c.size_of;
    EXPECT_EQ(check_dir(dir.path(), expect), c.findings) << c.what;
  }
}

TEST(ReviewCheck, FindsTextOnSomeLineOfAFileAndCountsItsLines) {
  TempDir dir;
  dir.write("events.jsonl", "{\"event\":\"arranged\"}\n{\"event\":\"cast\",\"t\":6.4}\n");
  // One newline but two lines: the last line counts without an ending of its own.
  dir.write("unended.jsonl", "one\ntwo");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> line_has;
    std::map<std::string, std::size_t> lines;
    std::vector<std::string> findings;
  };
  // In the last case each expectation reports the unreadable file separately, and an expected
  // count of 0 does not excuse it.
  const Case cases[] = {
      {"found, counted", {{"events.jsonl", "\"event\":\"cast\""}}, {{"events.jsonl", 2}, {"unended.jsonl", 2}}, {}},
      {"text on no line", {{"events.jsonl", "\"event\":\"step\""}}, {}, {"events.jsonl: no line holds \"\"event\":\"step\"\""}},
      {"text across two lines", {{"events.jsonl", "}\n{"}}, {}, {"events.jsonl: no line holds \"}\n{\""}},
      {"another count", {}, {{"events.jsonl", 8}}, {"events.jsonl: 2 lines, expected 8"}},
      {"no such file", {{"missing.jsonl", "x"}}, {{"missing.jsonl", 0}},
       {"missing.jsonl: cannot be read", "missing.jsonl: cannot be read"}},
  };
  for (const Case& c : cases) {
    Expectations expect;
    expect.line_has = c.line_has;
    expect.lines = c.lines;
    EXPECT_EQ(check_dir(dir.path(), expect), c.findings) << c.what;
  }
}

// A run's output: a text somewhere, and a text on exactly so many lines.
TEST(ReviewCheck, OutputHoldsTextsAndCountsLines) {
  const std::string output = "a: cast slot 1\nb: cast slot 1 again\nc: damage slot 1\nd: cast slot 12";
  struct Case {
    OutputExpectations expect;
    std::size_t findings;
  };
  // Counts of 2 and 4 both fail against the real 3, so the number is neither a minimum nor a
  // maximum. A count of 0 demands that the text is absent.
  const Case cases[] = {
      {{{"damage slot 1"}, {}}, 0},
      {{{"damage slot 2"}, {}}, 1},
      {{{}, {{"cast slot 1", 3}}}, 0},  // "cast slot 12" holds it too: texts, not words
      {{{}, {{"cast slot 1 again", 1}}}, 0},
      {{{}, {{"cast slot 1", 2}}}, 1},
      {{{}, {{"cast slot 1", 4}}}, 1},
      {{{}, {{"heal", 0}}}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(check_output(output, c.expect).size(), c.findings);
  // The table compares only how many findings there are; the wording is checked here once.
  EXPECT_EQ(check_output(output, {{}, {{"cast slot 1", 2}}}).front(),
            "3 output lines hold \"cast slot 1\", expected 2");
}

}  // namespace
}  // namespace brindlemar::tools::review_check
