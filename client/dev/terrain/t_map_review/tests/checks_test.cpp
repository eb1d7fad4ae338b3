// The digest-checked readers: digest form, case, confinement and links.
#include <gtest/gtest.h>

#include "client/dev/terrain/t_map_review/checks.hpp"
#include "engine/asset/tests/test_dir.hpp"

namespace brindlemar::client::t_map_review {
namespace {

namespace fs = std::filesystem;
using engine::asset::test_support::TempDir;

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char may hold.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The rows fix the order of the checks. A digest one character short is refused as invalid even
// when the file is absent, so its form is looked at before the disk. A well-formed digest then
// leads to a missing file or a mismatch; the right digest in upper case counts as a mismatch, not
// as a bad form.
TEST(CheckedBytes, DigestFormCaseAndMissingFiles) {
  TempDir t;
  t.write("a.txt", "hello");
  const std::string good = digest("hello");
  const fs::path file = t.path() / "a.txt";
  struct Case {
    fs::path path;
    std::string expected;
    std::string message;  // empty: success
  } cases[] = {
      {file, good, ""},
      {file, good.substr(1), "Invalid SHA-256 for " + file.string()},
      {t.path() / "absent", good.substr(1), "Invalid SHA-256 for " + (t.path() / "absent").string()},
      {file, upper(good), "Stale or mismatched candidate dependency " + file.string()},
      {file, digest("hellO"), "Stale or mismatched candidate dependency " + file.string()},
      {t.path() / "absent", good, "Missing candidate dependency " + (t.path() / "absent").string()},
  };
  for (const Case& c : cases) {
    const auto r = checked_bytes(c.path, c.expected);
    if (c.message.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().joined();
      EXPECT_EQ(*r, "hello");
    } else {
      ASSERT_FALSE(r.ok()) << c.message;
      EXPECT_EQ(r.error().message, c.message);
    }
  }
}

TEST(RepoBytes, StaysInsideTheRepository) {
  TempDir outside;
  outside.write("secret.txt", "secret");
  TempDir repo;
  repo.write("dir/a.txt", "hello");
  // One link leads out of the repository and one stays within it. The table gives the outer file's
  // true digest, so only its location can be the reason for refusing it, while the inner link is
  // accepted.
  fs::create_symlink(outside.path() / "secret.txt", repo.path() / "escape.txt");
  fs::create_symlink(repo.path() / "dir/a.txt", repo.path() / "inside.txt");
  // This rule concerns the spelling of the path, not where it ends up: dir/../dir/a.txt names the
  // same file as the first row and is still refused, as are a leading dot, an absolute path and an
  // empty one.
  const std::string confined = "Candidate dependency must be a confined relative path";
  struct Case {
    std::string relative;
    std::string expected;
    std::string message;  // empty: success; "fs": the file system's own error
  } cases[] = {
      {"dir/a.txt", digest("hello"), ""},
      {"inside.txt", digest("hello"), ""},
      {"escape.txt", digest("secret"), "Material dependency escaped repository"},
      {"../x", digest("hello"), confined},
      {"dir/../dir/a.txt", digest("hello"), confined},
      {"./dir/a.txt", digest("hello"), confined},
      {"/etc/passwd", digest("hello"), confined},
      {"", digest("hello"), confined},
      {"dir/absent.txt", digest("hello"), "fs"},
      {"dir/a.txt", digest("other"), "Stale or mismatched candidate dependency " + (repo.path() / "dir/a.txt").string()},
  };
  for (const Case& c : cases) {
    const auto r = repo_bytes(repo.path(), c.relative, c.expected);
    if (c.message.empty()) {
      ASSERT_TRUE(r.ok()) << c.relative << ": " << r.error().joined();
    } else {
      ASSERT_FALSE(r.ok()) << c.relative;
      // The wording of this error comes from the file system, so only a part of it is compared.
      if (c.message == "fs")
        EXPECT_NE(r.error().message.find("No such file"), std::string::npos) << r.error().message;
      else
        EXPECT_EQ(r.error().message, c.message) << c.relative;
    }
  }
}

TEST(AdmissionReads, EachFileIsReadOnceAndItsBytesAreTheOnesHashed) {
  TempDir repo;
  // The large file is 3 MiB, big enough to take the streamed route, and the small one is held in
  // memory. The test needs both, because they behave differently when the file changes later.
  const std::string small = "a small document", large(std::size_t{3} << 20, 'L');
  repo.write("small.json", small);
  repo.write("large.bin", large);
  fs::create_symlink(repo.path() / "small.json", repo.path() / "alias.json");
  // The length stays the same and only the last byte differs, so a comparison of sizes could not
  // notice the change.
  const std::string changed_large = std::string(large.size() - 1, 'L') + "M";
  {
    const AdmissionReads reads;
    ASSERT_TRUE(repo_file(repo.path(), "small.json", digest(small)).ok());
    ASSERT_TRUE(checked_file(repo.path() / "alias.json", digest(small)).ok()) << "one file under two names";
    // From here on the disk and the bytes already read disagree. The old digest must still be
    // accepted and the new one refused, although the new one is what the disk now holds.
    repo.write("small.json", "changed after its first read");
    const auto bytes = repo_bytes(repo.path(), "small.json", digest(small));
    ASSERT_TRUE(bytes.ok()) << bytes.error().joined();
    EXPECT_EQ(*bytes, small) << "the bytes of the one read";
    EXPECT_EQ(repo_bytes(repo.path(), "small.json", digest("changed after its first read")).error().message,
              "Stale or mismatched candidate dependency " + (repo.path() / "small.json").string());
    // A successful file check yields the size, here that of the first read and not of the longer
    // text now on disk.
    EXPECT_EQ(*repo_file(repo.path(), "small.json", digest(small)), small.size());

    ASSERT_TRUE(repo_file(repo.path(), "large.bin", digest(large)).ok());
    // Two files, not three: the alias and small.json are one file, and the repeated checks of it
    // added neither a read nor a hash.
    EXPECT_EQ(reads.counts().files, 2u);
    EXPECT_EQ(reads.counts().hashes, 2u);
    // A large file is streamed; when its bytes are needed later it is read again and must not have changed.
    repo.write("large.bin", changed_large);
    EXPECT_EQ(repo_bytes(repo.path(), "large.bin", digest(large)).error().message,
              "Stale or mismatched candidate dependency " + (repo.path() / "large.bin").string());
    {
      // The inner object sees the outer counts at once, and its end must not close the outer
      // admission, as the count after this block confirms.
      const AdmissionReads nested;
      EXPECT_EQ(nested.counts().files, 2u) << "a nested admission joins the open one";
    }
    // Reading the large file a second time did not count as another file.
    EXPECT_EQ(reads.counts().files, 2u);
  }
  // Without an open admission, and in the next one, every check reads the file again.
  EXPECT_FALSE(repo_file(repo.path(), "small.json", digest(small)).ok());
  // A new admission starts with nothing remembered: it accepts the changed large file by its new
  // digest, and its count begins again with that one file.
  const AdmissionReads next;
  EXPECT_TRUE(repo_bytes(repo.path(), "large.bin", digest(changed_large)).ok());
  EXPECT_EQ(next.counts().files, 1u);
}

TEST(JsonReaders, HashTablesAndStringMembers) {
  const auto doc = [](std::string_view text) { return *core::json::read(text).value; };
  // The document is a temporary that ends with this statement, while the table is read on the
  // lines after it. The input lists b before a, so finding a first shows that the table is sorted.
  const auto sorted = json_hashes(&static_cast<const core::json::Value&>(doc(R"({"b":"2","a":"1"})")));
  ASSERT_TRUE(sorted.ok());
  EXPECT_EQ(sorted->begin()->first, "a");
  for (std::string_view bad : {R"({"a":1})", R"(["a"])", R"("a")"}) {
    const auto v = doc(bad);
    const auto r = json_hashes(&v);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().message, "Malformed material02 hash table");
  }
  // A null pointer, as a lookup of an absent member might give, gets the same refusal as a table
  // of the wrong shape.
  EXPECT_EQ(json_hashes(nullptr).error().message, "Malformed material02 hash table");
  EXPECT_EQ(*json_str(doc(R"({"x":"y"})"), "x"), "y");
  // A number, an absent member and a document that is no object all end in one message, which
  // carries the name of the member asked for.
  for (std::string_view bad : {R"({"x":1})", R"({})", R"(["x"])"})
    EXPECT_EQ(json_str(doc(bad), "x").error().message, "Missing material02 x") << bad;
}

}  // namespace
}  // namespace brindlemar::client::t_map_review
