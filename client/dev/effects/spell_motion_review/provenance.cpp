/*
 * Builds the statement of what a run was made from: a list of input files, their digests, and one
 * JSON object that joins them with the plan's choices. `setup` passes the list from
 * `pinned_inputs` through `source_digests` and hands the result to `provenance`. Inputs are named
 * relative to the root throughout, so the names stay the same wherever the tree lies.
 */
#include "client/dev/effects/spell_motion_review/provenance.hpp"

#include <algorithm>
#include <array>

#include "core/hash.hpp"

namespace brindlemar::client::spell_motion_review {

namespace fs = std::filesystem;
namespace json = core::json;

namespace {

// The comparison is exact and case-sensitive; other file types in a module folder are not pinned.
bool source_file(const fs::path& p) {
  const auto ext = p.extension();
  return ext == ".cpp" || ext == ".hpp" || ext == ".h" || ext == ".cc";
}

// A module's source files in path order; a module that is one file pair is listed as such.
void add_module(std::vector<std::string>& out, const fs::path& root, std::string_view module) {
  const fs::path folder = root / module;
  std::error_code ec;
  // Anything that is not a readable folder is taken as a file pair, without checking that the
  // files exist. A missing one still appears in the digests, as null.
  if (!fs::is_directory(folder, ec)) {
    for (const char* ext : {".cpp", ".hpp"}) out.push_back(std::string(module) + ext);
    return;
  }
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The pending descent must be cancelled before `continue`, or the next increment would step
    // into the folder.
    if (it->is_directory() && it->path().filename() == "tests") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && source_file(it->path()))
      files.push_back(fs::path(module).append(fs::relative(it->path(), folder).string()).generic_string());
  }
  // Directory iteration has no fixed order, so sorting keeps the list repeatable. Only this
  // module's files are sorted; modules stay in the order they were added.
  std::sort(files.begin(), files.end());
  out.insert(out.end(), files.begin(), files.end());
}

}  // namespace

// `None` adds no terminal module, `Legacy` adds the review's terminal folder, and `SoftFade` adds
// that folder and the cue fade.
std::vector<std::string> pinned_inputs(TerminalVariant terminal, const fs::path& root) {
  std::vector<std::string> out = {"deps.lock", "assets/data/content.ron", "client/main.cpp"};
  // The late cue motion lives with the other visual effects in client/effects/vfx.
  for (const char* module : {"client/effects/vfx", "client/dev/spell_lab", "client/effects/spell_motion", "client/effects/spell_motion_dispatch",
                             "client/dev/effects/spell_motion_review", "sim/combat", "sim/map"})
    add_module(out, root, module);
  if (terminal != TerminalVariant::None) add_module(out, root, "client/dev/effects/spell_motion_review_terminal");
  if (terminal == TerminalVariant::SoftFade) add_module(out, root, "client/effects/vfx_cue_fade");
  return out;
}

json::Object source_digests(const std::vector<std::string>& inputs, const fs::path& root) {
  json::Object out;
  for (const auto& input : inputs) {
    std::string error;
    // The root serves only to open the file; the key stays the relative name. The error text is
    // dropped, since null already marks an unreadable input.
    const auto digest = core::sha256_file_hex(root.empty() ? fs::path(input) : root / input, error);
    out.set(input, digest ? json::Value(*digest) : json::Value(nullptr));
  }
  return out;
}

json::Value provenance(const Plan& plan, std::string binary, std::string binary_sha256, json::Object sources) {
  json::Object out{
      {"binary", std::move(binary)},
      {"binary_sha256", std::move(binary_sha256)},
      {"camera_contract", "existing tracked camera; offset (0,3,7), look offset (0,.9,0); observer never changes view"},
      {"candidate", plan.candidate},
      {"cast_id_scope", "review-local admitted ordinal; SpellCast has no authoritative network cast ID"},
      {"cue_fade", plan.terminal == TerminalVariant::SoftFade ? "soft-fade" : "legacy"},
      {"firestreak_gain", plan.firestreak_gain},
      {"frame_id_scope",
       "engine frame counter at the post-update screenshot request; each callback belongs to the screenshot entity "
       "named in its request"},
      {"mode", plan.mode},
      {"motion_override_present", plan.motion.has_value()},
      {"source_pin_scope", "files read at startup; external runner must prove these built this binary"},
      {"source_sha256", std::move(sources)},
      {"visual_approval", false},
      {"window_fixture", "1280x720 logical and physical, scale override1; review-only to reduce readback stalls"},
  };
  // The key is left out entirely when no capture clock was asked for, unlike `candidate`, which is
  // present as null for a baseline.
  if (plan.capture) out.set(review::kCaptureStepKey, plan.capture->seconds());
  return out;
}

}  // namespace brindlemar::client::spell_motion_review
