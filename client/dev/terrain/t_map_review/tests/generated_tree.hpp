/*
 * Gives admission tests a complete candidate tree on disk that they can damage and repair cheaply.
 * The tree is generated in memory and written out; edits touch the disk copy alone, so the copy in
 * memory is the source for repairs. The editing helpers build on one another and end in write(),
 * which notes the path for restore(). Where a digest guards the edited file, they also renew it in
 * the manifest or in the pin table, so that a test reaches the check behind it. Pins must
 * therefore be taken after the edits.
 */
#pragma once
// The generated candidate tree written once per suite, with helpers that mutate one file of it for a
// test and put it back afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>

#include "client/dev/terrain/t_map_review/admission.hpp"
#include "client/dev/terrain/t_map_review/checks.hpp"
#include "core/file.hpp"
#include "core/json.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "tools/gen_t_candidates/tree.hpp"

namespace brindlemar::client::t_map_review::test_support {

namespace fs = std::filesystem;
using core::json::Value;

class GeneratedTree : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<engine::asset::test_support::TempDir>();
    tree_ = std::make_unique<gen_t_candidates::Tree>(gen_t_candidates::generate(BRINDLEMAR_SOURCE_DIR));
    std::string error;
    ASSERT_TRUE(gen_t_candidates::write_tree(*tree_, root(), error)) << error;
  }
  static void TearDownTestSuite() {
    tree_.reset();
    dir_.reset();
  }
  void TearDown() override { restore(); }

  static fs::path root() { return dir_->path() / "out"; }
  static fs::path dev_assets() { return root() / "repo/dev-assets"; }

  // Starts from the generated table and lays the test's new pins over it, the receipt first and
  // then the chain of edit_pinned.
  PinTable pins() {
    PinTable table = tree_->table;
    if (!temple_receipt_.empty()) table.temple.material02_sha256 = temple_receipt_;
    if (repin_) repin_(table);
    return table;
  }

  // A stage receipt edited and pinned anew through `slot`.
  void edit_pinned(const std::string& path, const std::function<void(Value&)>& edit,
                   const std::function<std::string_view&(PinTable&)>& slot) {
    edit_json(path, edit);
    pinned_.push_back(digest(read(path)));
    // The slot is only a view, so the digest needs an owner that stays put. A list never moves its
    // elements when it grows; a vector could, and would leave earlier views dangling.
    const std::string& sha = pinned_.back();
    // The earlier function is wrapped, not replaced, so several stages can be pinned anew in one
    // test and are applied in the order of the edits.
    auto before = repin_;
    repin_ = [before, slot, &sha](PinTable& t) {
      if (before) before(t);
      slot(t) = sha;
    };
  }

  // Replaces a file of the tree until the end of the test.
  void write(const std::string& path, const std::string& bytes) {
    // Only the first write to a path is recorded. The entry is empty for a path the generated tree
    // does not have, since there are no bytes to put back.
    if (!saved_.contains(path)) saved_[path] = tree_->files.count(path) ? std::optional(path) : std::nullopt;
    std::string error;
    ASSERT_TRUE(core::write_file_atomically(root() / path, bytes, error)) << error;
  }
  std::string read(const std::string& path) {
    std::string error;
    return *core::read_file(root() / path, error);
  }
  void edit_json(const std::string& path, const std::function<void(Value&)>& edit) {
    Value v = *core::json::read(read(path)).value;
    edit(v);
    write(path, core::json::write(v, {.pretty = true}));
  }
  static std::string candidate(const std::string& file) {
    return "repo/dev-assets/generated/t-map-candidates/t-temple-layered-slopes/" + file;
  }
  // An edited snapshot, with the manifest naming its new digest.
  void edit_snapshot_text(const std::function<void(std::string&)>& edit) {
    std::string text = read(candidate("snapshot.json"));
    edit(text);
    write(candidate("snapshot.json"), text);
    // The digest is taken from the very text just written, so the manifest and the snapshot agree
    // again.
    edit_json(candidate("manifest.json"), [&](Value& m) { m["output_sha256"]["snapshot_json"] = digest(text); });
  }
  void edit_snapshot(const std::function<void(Value&)>& edit) {
    edit_snapshot_text([&](std::string& text) {
      Value v = *core::json::read(text).value;
      edit(v);
      // Insertion order keeps the members as they were declared, so an edit changes nothing but
      // its own value.
      text = core::json::write(v, {.insertion_order = true});
    });
  }
  // An edited material-02 receipt, pinned anew.
  void edit_receipt(const std::function<void(Value&)>& edit) {
    const std::string path = "repo/dev-assets/reports/t-temple-material-02.json";
    edit_json(path, edit);
    temple_receipt_ = digest(read(path));
  }

  // Turns an admission into one comparable string: empty for success, otherwise the refusal's
  // message. The admitted review is kept in last_, which a refusal leaves as it was.
  std::string admit_temple(bool material02) {
    const PinTable p = pins();
    const auto r = load_with_material(temple_descriptor(p), dev_assets(), material02, p);
    if (r.ok()) {
      last_ = *r;
      return "";
    }
    return r.error().message;
  }

  void restore() {
    for (const auto& [path, original] : saved_) {
      std::string error;
      if (original) {
        const auto& bytes = tree_->files.at(path);
        ASSERT_TRUE(core::write_file_atomically(root() / path, std::string(bytes.begin(), bytes.end()), error));
      }
    }
    saved_.clear();
    temple_receipt_.clear();
    // The function goes before the list, because it holds references to the digests stored there.
    repin_ = nullptr;
    pinned_.clear();
  }

  static inline std::unique_ptr<engine::asset::test_support::TempDir> dir_;
  static inline std::unique_ptr<gen_t_candidates::Tree> tree_;
  std::map<std::string, std::optional<std::string>> saved_;
  std::string temple_receipt_;
  std::function<void(PinTable&)> repin_;
  std::list<std::string> pinned_;
  std::optional<TMapReview> last_;
};


}  // namespace brindlemar::client::t_map_review::test_support
