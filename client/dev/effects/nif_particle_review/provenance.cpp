// What the review digests and states about its inputs. The digests are for the outside runner to
// recompute; nothing here compares them.
#include "client/dev/effects/nif_particle_review/review.hpp"
#include "client/dev/effects/nif_particle_review/setup.hpp"
#include "client/dev/evidence/input_digest.hpp"

namespace brindlemar::client::nif_particle_review {

namespace json = core::json;

// Gathers the facts the provenance needs, or returns the requirement that was not met, worded so
// that `setup` can append it to its stop message.
std::variant<EffectFacts, std::string> effect_facts(const json::Value& effect) {
  const auto* source = effect.find("source");
  const std::string* name = source ? source->as_string() : nullptr;
  if (!name) return std::string("effect file names its source scene (\"source\" is a string)");
  const std::filesystem::path bare(*name);
  // The name is appended to the source folder, so it must not carry a path of its own: `a/b.nif`
  // or `..` would point elsewhere, while `b.nif` becomes
  // `temp-dependencies/local/spell70-nifs/b.nif`.
  if (name->empty() || *name == "." || *name == ".." || bare.has_parent_path() || bare.filename() != bare)
    return std::string("effect file's \"source\" is a bare file name");
  const auto* systems_value = effect.find("systems");
  const auto* systems = systems_value ? systems_value->as_array() : nullptr;
  if (!systems) return std::string("effect file's \"systems\" is an array");
  EffectFacts facts{.source_nif = std::string(kSourceFolder) + *name};
  for (const auto& s : *systems) {
    const auto* block = s.as_object() ? s.find("nif_block") : nullptr;
    // A system without a block adds null rather than nothing, so entry `i` still belongs to system
    // `i`.
    facts.source_blocks.push_back(block ? *block : json::Value(nullptr));
  }
  const auto* meshes = effect.find("meshes");
  // A missing or non-array `meshes` is accepted and leaves the expected count at zero.
  if (const auto* list = meshes ? meshes->as_array() : nullptr) facts.expected_morph_shapes = list->size();
  return facts;
}

// The first two entries depend on the spell; the rest are the same for every review. `setup` uses
// each string both as the file to digest and as its key in the pins, so changing a path here also
// changes the record.
std::vector<std::string> pinned_inputs(std::string_view asset, std::string_view source_nif) {
  return {std::string(asset),
          std::string(source_nif),
          "client/effects/nif_effect/playback.cpp",
          "client/dev/effects/nif_particle_diagnostics.cpp",
          "client/dev/effects/nif_particle_review/observe.cpp",
          "client/dev/spell_lab/plugin.cpp",
          "client/effects/vfx/plugin.cpp",
          "client/main.cpp",
          "assets/data/content.ron",
          "deps.lock",
          "dev-assets/_tools/nif23.py",
          "dev-assets/_tools/nif23_particles.py"};
}

std::string hash(const std::filesystem::path& path) { return review::input_digest(path, "nif-particle-review"); }

// Builds the fixed statement of what was reviewed. The false flags are constants declaring what
// the review does not claim, not results of a check. `targets` is more than a note:
// `Review::target` reads the ages back from this object during the flight.
json::Value provenance(std::string binary_sha256, json::Object pins, std::string_view asset, const EffectFacts& facts,
                       std::string_view spell) {
  json::Array ages;
  for (double t : targets(spell)) ages.push_back(t);
  return json::Object{
      {"asset", asset},
      {"binary_sha256", std::move(binary_sha256)},
      {"effect_injection", false},
      {"expected_morph_shapes", facts.expected_morph_shapes},
      {"physics_changes", false},
      {"pins", std::move(pins)},
      {"scope", "one real local named cast; messages contain no unique projectile/cast identifier"},
      {"source_blocks", facts.source_blocks},
      {"source_match", false},
      {"source_nif", facts.source_nif},
      {"targets", std::move(ages)},
      {"visual_acceptance", false},
  };
}

}  // namespace brindlemar::client::nif_particle_review
