#pragma once
// Shared by the parts of the tree generator: files added under their digests, stand-in content for
// what the outside pipeline would have written, and JSON in the form the receipts use.
#include <fmt/format.h>

#include <list>
#include <string>
#include <string_view>

#include "client/dev/terrain/t_map_review/checks.hpp"
#include "core/json.hpp"
#include "tools/gen_t_candidates/tree.hpp"

namespace brindlemar::gen_t_candidates {

inline Blob bytes(std::string_view text) { return Blob(text.begin(), text.end()); }
inline std::string text(const Blob& b) { return std::string(b.begin(), b.end()); }
inline std::string json_text(const core::json::Value& v) { return core::json::write(v, {.pretty = true}) + "\n"; }

class Writer {
 public:
  explicit Writer(Tree& tree) : tree_(tree) {}
  // Adds a file under repo/ and returns its digest.
  std::string repo(const std::string& path, Blob content) { return put("repo/" + path, std::move(content)); }
  std::string put(const std::string& path, Blob content) {
    const std::string sha = client::t_map_review::digest(text(content));
    tree_.files[path] = std::move(content);
    return sha;
  }
  std::string sha(const std::string& repo_path) const {
    return client::t_map_review::digest(text(tree_.files.at("repo/" + repo_path)));
  }
  std::size_t size(const std::string& repo_path) const { return tree_.files.at("repo/" + repo_path).size(); }
  bool has(const std::string& repo_path) const { return tree_.files.contains("repo/" + repo_path); }
  // A pinned text the pin table points at for as long as the tree lives.
  std::string_view keep(std::string s) { return tree_.owned.emplace_back(std::move(s)); }
  client::t_map_review::PinTable& table() { return tree_.table; }

 private:
  Tree& tree_;
};

// Deterministic filler bytes after a readable header, standing in for a file of the outside content.
Blob stand_in(const std::string& name, std::uint32_t seed);
// A shell script that does nothing, kept so a digest names a real file.
Blob script_stand_in(std::string_view name, std::string_view does);
// A short document of the pipeline.
Blob doc_stand_in(std::string_view path);
core::json::Value hashes_json(const client::t_map_review::Hashes& h);

}  // namespace brindlemar::gen_t_candidates
