// The shared evidence rules: fresh folders, the events log, JSON text, PNG checks and digests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "client/dev/evidence/evidence.hpp"
#include "client/dev/evidence/png_check.hpp"
#include "core/hash.hpp"
#include "core/text_fmt.hpp"
#include "engine/asset/tests/test_dir.hpp"

namespace brindlemar::client::review {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using engine::asset::test_support::TempDir;

// Binary mode keeps the bytes exact for the comparisons; a file that cannot be opened gives an
// empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The functions return an error text or nothing, so EXPECT_FALSE on a call asserts success and
// EXPECT_TRUE asserts failure. The order matters: the first call makes the folder that the second
// must refuse.
TEST(ReviewEvidence, AFreshFolderIsMadeOnceAndNeverReused) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "run";
  EXPECT_FALSE(make_fresh_dir(dir));
  EXPECT_TRUE(fs::is_directory(dir));
  // Just the owner bits are checked, because the umask may clear group and other bits from the
  // requested 0777.
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::owner_all, fs::perms::owner_all);

  const auto again = make_fresh_dir(dir);
  ASSERT_TRUE(again) << "an existing empty folder is refused";
  EXPECT_EQ(*again, "File exists");
  EXPECT_TRUE(fs::is_empty(dir)) << "and left untouched";

  EXPECT_TRUE(make_fresh_dir(tmp.path() / "missing" / "run")) << "no parent";
  EXPECT_FALSE(fs::exists(tmp.path() / "missing"));
  EXPECT_TRUE(make_fresh_dir(""));

  EXPECT_FALSE(make_dirs(tmp.path() / "a" / "b")) << "the recursive form makes parents";
  EXPECT_FALSE(make_dirs(tmp.path() / "a" / "b")) << "and accepts an existing folder";
  tmp.write("file", "x");
  EXPECT_TRUE(make_dirs(tmp.path() / "file"));
}

TEST(ReviewEvidence, RecordsAreOneLineEachWithKeysInByteOrder) {
  TempDir tmp;
  json::Object first{{"t", 1.5}, {"event", "capture"}, {"slot", 3}};
  json::Object second{{"t", std::nan("")}, {"event", "tick"}};
  EXPECT_FALSE(append_record(tmp.path(), first));
  EXPECT_FALSE(append_record(tmp.path(), second));
  // Comparing the whole file shows that the second append kept the first record and that each ends
  // in one newline. The keys were given as t, event, slot and come out sorted.
  EXPECT_EQ(slurp(tmp.path() / kEventsLog),
            "{\"event\":\"capture\",\"slot\":3,\"t\":1.5}\n{\"event\":\"tick\",\"t\":null}\n");
  EXPECT_TRUE(json::read(json_line(second)).value) << "a non-finite time keeps the line valid JSON";
}

TEST(ReviewEvidence, JsonFloatsKeepAPointAndTemplateFloatsDoNot) {
  struct Case {
    double value;
    const char* json;
    const char* display;
  };
  // Whole numbers tell the two formats apart: 640.0 keeps its point in JSON and loses it in
  // display text, while 4.7 reads the same in both.
  const Case cases[] = {{640.0, "640.0", "640"}, {-30.0, "-30.0", "-30"}, {4.7, "4.7", "4.7"}};
  for (const Case& c : cases) {
    EXPECT_EQ(json_line(json::Value(c.value)), c.json);
    EXPECT_EQ(fmt::format("{}", core::display(c.value)), c.display);
  }
}

TEST(ReviewEvidence, AnUnwritableLogLosesTheRecordAndSaysWhy) {
  TempDir tmp;
  fs::create_directory(tmp.path() / kEventsLog);  // a folder where the log should be: no user can write it
  const auto failed = append_record(tmp.path(), json::Object{{"event", "lost"}});
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, "Is a directory");

  TempDir fresh;
  EXPECT_TRUE(append_record(fresh.path(), json::Object{{"event", "x"}}, LogOpen::MustExist))
      << "the append-only form never creates the log";
  // Succeeding here also proves that the refused append above left no log behind, since create-new
  // would fail on one.
  EXPECT_FALSE(create_events_log(fresh.path()));
  EXPECT_TRUE(create_events_log(fresh.path())) << "create-new refuses an existing log";
  EXPECT_FALSE(append_record(fresh.path(), json::Object{{"event", "x"}}, LogOpen::MustExist));
  EXPECT_EQ(slurp(fresh.path() / kEventsLog), "{\"event\":\"x\"}\n");
}

TEST(ReviewEvidence, ResultFilesAndCaptureNames) {
  TempDir tmp;
  EXPECT_EQ(capture_path(tmp.path(), 3, "paused"), tmp.path() / "03-paused.png");
  EXPECT_EQ(capture_path(tmp.path(), 12, "wide"), tmp.path() / "12-wide.png");
  // The old text is longer than the new, so a write without truncation would leave its tail after
  // the two new bytes.
  tmp.write("result.json", "an older and longer result");
  EXPECT_FALSE(write_result(tmp.path(), "result.json", "{}"));
  EXPECT_EQ(slurp(tmp.path() / "result.json"), "{}");
  EXPECT_TRUE(write_result(tmp.path() / "missing", "result.json", "{}"));
}

TEST(ReviewEvidence, PngChecksReadOnlyTheEnds) {
  const std::string sig("\x89PNG\r\n\x1a\n", 8);
  // The explicit length of 12 is needed because the leading zero bytes would otherwise end the
  // string at once.
  const std::string iend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  const std::string bad_crc("\0\0\0\0IEND\0\0\0\0", 12);
  struct Case {
    const char* what;
    std::string bytes;
    bool main, strict, loose;
  };
  // The sizes sit on the limits: 8 + 12 + 12 is 32 bytes, which each check refuses; 8 + 13 + 12 is
  // 33, enough for all but the strict one; and 8 + 81 + 12 is 101, just past the strict limit. The
  // last row changes the length field, which the loose check skips.
  const Case cases[] = {
      {"32 bytes with signature and IEND", sig + std::string(12, 'x') + iend, false, false, false},
      {"33 bytes with both", sig + std::string(13, 'x') + iend, true, false, true},
      {"101 bytes with both", sig + std::string(81, 'x') + iend, true, true, true},
      {"a wrong IEND CRC", sig + std::string(81, 'x') + bad_crc, true, false, true},
      {"cut before IEND", sig + std::string(90, 'x'), false, false, false},
      {"no signature", std::string(89, 'x') + iend, false, false, false},
      {"IEND with a length", sig + std::string(81, 'x') + std::string("\0\0\0\1IEND\xae\x42\x60\x82", 12), false,
       false, true},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    const fs::path p = tmp.path() / "f.png";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the checks open it.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << c.bytes;
    EXPECT_EQ(complete_png(p), c.main) << c.what;
    EXPECT_EQ(complete_png_strict(p), c.strict) << c.what;
    EXPECT_EQ(complete_png_loose(p), c.loose) << c.what;
  }
  // The second path is a folder, which must be refused like a missing file.
  for (const fs::path& absent : {tmp.path() / "absent.png", tmp.path()}) {
    EXPECT_FALSE(complete_png(absent));
    EXPECT_FALSE(complete_png_strict(absent));
    EXPECT_FALSE(complete_png_loose(absent));
  }
}

TEST(ReviewEvidence, FileDigestsMatchTheWholeContent) {
  TempDir tmp;
  tmp.write("abc", "abc");
  std::string big(300000, 'q');  // several read pieces
  tmp.write("big", big);
  std::string error;
  EXPECT_EQ(core::sha256_file_hex(tmp.path() / "abc", error),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Hashing the file and hashing the same bytes in memory must agree.
  EXPECT_EQ(core::sha256_file_hex(tmp.path() / "big", error), core::sha256_hex(big));
  EXPECT_FALSE(core::sha256_file_hex(tmp.path() / "absent", error));
  EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace brindlemar::client::review
