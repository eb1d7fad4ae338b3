// The local bleeding review's state: the first failure wins, what counts as saved, the result text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "client/dev/spell_lab/evidence_paths.hpp"
#include "client/dev/spell_lab/local_bleeding.hpp"
#include "client/testing/support.hpp"
#include "engine/asset/tests/test_dir.hpp"

namespace brindlemar::client::spell_lab {
namespace {

namespace fs = std::filesystem;

// A minimal PNG: the signature, one chunk's worth of filler, an empty IEND.
void write_png(const fs::path& path, bool complete = true) {
  // A complete file has 8 signature bytes, 40 of filler and 12 of IEND, 60 in all; an incomplete
  // one stops at 48. The data is no decodable image, so it suits only checks of the file's frame.
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes += std::string(40, 'x');
  // The explicit length is needed because the chunk begins with zero bytes, at which a plain C
  // string would end.
  if (complete) bytes += std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  // The temporary stream closes at the end of the statement, so the bytes are on disk before
  // `saved()` looks at them.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(LocalBleedingState, FirstFailureStaysAndLogsOnce) {
  client::test_support::LogCapture log;
  LocalBleedingReview review;
  review.fail("missing-local-actor");
  review.fail("unexpected-enemy-cast");
  EXPECT_EQ(review.failure, "missing-local-actor");
  EXPECT_EQ(client::test_support::logged(log, "error", "spell-lab: local-bleeding FAILED").size(), 1u);
}

TEST(LocalBleedingState, SavedNeedsFourCompleteCaptures) {
  LocalBleedingReview review;
  EXPECT_TRUE(review.saved());  // no directory: nothing to save
  engine::asset::test_support::TempDir dir;
  review.shot_dir = dir.path();
  const auto files = capture_files(kBleedingStages);
  for (std::size_t i = 0; i < 3; ++i) write_png(dir.path() / files[i]);
  // The request count matches the files written, yet the review is not saved: three captures are
  // short of the four stages.
  review.captures_requested = 3;
  EXPECT_FALSE(review.saved());
  write_png(dir.path() / files[3], false);
  review.captures_requested = 4;
  EXPECT_FALSE(review.saved());  // the last one lacks its IEND
  std::ofstream(dir.path() / files[3], std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) + std::string(20, 'x');
  EXPECT_FALSE(review.saved());  // 28 bytes
  write_png(dir.path() / files[3]);
  EXPECT_TRUE(review.saved());
}

TEST(LocalBleedingState, ResultTemplateInKeyOrder) {
  LocalBleedingReview review;
  // The first id needs more than 32 bits, so it shows that entity bits are printed whole, as
  // 8589934590 rather than cut short. The enemy appears under the key `caster`.
  review.player = engine::ecs::Entity::from_bits(0x1'FFFFFFFEull);
  review.enemy = engine::ecs::Entity::from_bits(0xFFFFFFFDull);
  review.casts = 1;
  // The text gives no time, only whether there was one, so 5 becomes `"admitted":true`.
  // `captures_saved` is true because no shot directory is set.
  review.admitted_at = 5;
  review.persisted = true;
  EXPECT_EQ(review.result_text(false),
            fmt::format("{{\"success\":false,\"spell\":186,\"player\":{},\"caster\":{},\"casts\":1,\"admitted\":true,"
                        "\"persisted\":true,\"expired\":false,\"captures_requested\":0,\"captures_saved\":true,"
                        "\"visual_approval\":false,\"effect_injection\":false}}\n",
                        0x1'FFFFFFFEull, 0xFFFFFFFDull));
}

}  // namespace
}  // namespace brindlemar::client::spell_lab
