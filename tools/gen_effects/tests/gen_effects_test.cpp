// The generated effect files: what ships is what the generator writes, the generator writes every
// file the library's tables name and nothing else, every file reads back as the record it was
// written from and passes what the library asks of its role.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "client/effects/nif_effect/effect_build.hpp"
#include "client/effects/nif_effect/morph_admission.hpp"
#include "client/effects/nif_effect/source_morph.hpp"
#include "core/json.hpp"
#include "tools/gen_effects/catalogue.hpp"
#include "tools/gen_effects/json_write.hpp"

namespace brindlemar::tools::gen_effects {
namespace {

namespace nif_effect = client::nif_effect;
// The build has to define this macro as the folder of the shipped effects; the tests read from it
// and write nothing.
const std::filesystem::path kEffects = BRINDLEMAR_EFFECTS_DIR;

// A file that can't be opened comes back empty instead of throwing, so a missing file shows up as
// a failed comparison. Binary mode keeps line endings as they are on disk.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Null when the meshes are of another kind or the list is empty. The pointer leads into the record
// itself, so it is good only while f lives and its meshes are not replaced.
const std::vector<format::MeshDef>* sources(const format::EffectFile& f) {
  const auto* meshes = std::get_if<std::vector<format::MeshDef>>(&f.meshes);
  return meshes && !meshes->empty() ? meshes : nullptr;
}

// Compares in both directions: every rendered file must match its shipped bytes, and every shipped
// file must be one of the rendered ones, so a leftover from a removed effect fails too.
TEST(GenEffects, ShippedFilesAreWhatTheGeneratorWrites) {
  const auto files = render_all();
  // Two runs in one process must agree before a comparison with the disk means anything.
  EXPECT_EQ(files, render_all()) << "generation is deterministic";
  // The bytes are compared inside EXPECT_TRUE so that a mismatch prints the path and not the
  // contents of both files.
  for (const auto& [path, bytes] : files)
    EXPECT_TRUE(read_bytes(kEffects / path) == bytes) << path << " differs: run the gen-effects target";
  std::size_t shipped = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kEffects))
    if (entry.is_regular_file()) {
      ++shipped;
      EXPECT_TRUE(files.contains(std::filesystem::relative(entry.path(), kEffects).string()))
          << entry.path() << " is not generated";
    }
  EXPECT_EQ(shipped, files.size());
}

TEST(GenEffects, EveryFileTheTablesNameHasOneCatalogueRow) {
  std::set<std::string_view> used;
  std::size_t rune_planes = 0, candidates = 0;
  const auto files = effect_files();
  for (const EffectFileSpec& f : files) {
    // A null entry is a file the tables name but no catalogue row covers. ASSERT stops there, as
    // the next line reads through the pointer.
    const EffectEntry* entry = entry_for(f);
    ASSERT_NE(entry, nullptr) << f.path;
    used.insert(entry->pattern);
    rune_planes += f.path.find("_rune") != std::string::npos;
    candidates += f.path.starts_with("candidates/");
  }
  // The opposite direction: a row whose pattern was picked for no file is dead and fails.
  for (const EffectEntry& e : catalogue()) EXPECT_TRUE(used.contains(e.pattern)) << e.pattern << " is named by no table";
  // The totals are fixed by hand so that a file lost from the tables is noticed, which the loops
  // above can't see. Adding or removing an effect means changing them.
  EXPECT_EQ(files.size(), 145u);
  EXPECT_EQ(rune_planes, 44u);
  EXPECT_EQ(candidates, 6u);
}

TEST(GenEffects, FilesReadBackAsTheirRecordsAndPassTheirRoles) {
  bool arrays = false, samplers = false;
  for (const EffectFileSpec& f : effect_files()) {
    format::EffectFile built = build(f);
    // Each record goes through the writer in its row's form, then through the text and the reader,
    // and must come back equal. A field the writer leaves out passes only if the reader fills in
    // the same value.
    const auto read = format::parse_effect(core::json::write(to_json(built, entry_for(f)->form)));
    ASSERT_TRUE(read) << f.path << ": " << read.error().text;
    EXPECT_TRUE(*read == built) << f.path;
    // Everything but a projectile plays once and ends.
    EXPECT_EQ(built.one_shot, f.role != format::EffectRole::Projectile) << f.path;
    arrays = arrays || entry_for(f)->form == Form::Arrays;
    for (const auto& s : built.systems) {
      samplers = samplers || s.sampler.has_value();
      EXPECT_LE(s.max_particles, nif_effect::kMaxParticles) << f.path;
    }
    // Source meshes have an admission check of their own. They are then replaced by an empty list,
    // so check_effect looks at the rest of the record; this must stay after the comparison with
    // what was read.
    if (sources(built)) {
      EXPECT_TRUE(nif_effect::admit_source_meshes(built)) << f.path;
      built.meshes = std::vector<format::MeshDef>{};
    }
    const auto checked = nif_effect::check_effect(built);
    EXPECT_TRUE(checked) << f.path << ": " << (checked ? "" : checked.error());
  }
  // These two show that the loop met at least one file in array form and one system with a
  // sampler; without them it could pass with neither case tried.
  EXPECT_TRUE(arrays);
  EXPECT_TRUE(samplers);
}

// Every texture name a file gives, relative to the file's folder.
std::vector<std::string> named_textures(const format::EffectFile& f) {
  // Names are gathered from each part of the record that can carry one, and repeats are kept. A
  // new place for a texture name has to be added here, or the test below won't look at it.
  std::vector<std::string> out;
  const auto mesh = [&](const format::CloneMeshDef& m) {
    if (m.texture) out.push_back(*m.texture);
  };
  if (f.texture) out.push_back(*f.texture);
  for (const format::SystemDef& s : f.systems) {
    // Only a system with a named texture has a file to look for; other sources are skipped.
    if (s.texture.source == format::SystemTexture::Source::Named) out.push_back(s.texture.name);
    if (s.spawn_on_death)
      for (const auto& look : s.spawn_on_death->queue) out.push_back(look.texture);
    for (const auto& source : s.clones)
      for (const auto& m : source.meshes) mesh(m);
  }
  if (f.flipbook)
    for (const auto& frame : f.flipbook->frames) out.push_back(frame.texture);
  if (f.scene)
    for (const auto& m : f.scene->meshes) mesh(m.mesh);
  if (const auto* planes = std::get_if<std::vector<format::PlaneDef>>(&f.meshes))
    for (const auto& p : *planes) mesh(p.mesh);
  if (const auto* meshes = sources(f))
    for (const auto& m : *meshes) out.push_back(m.texture);
  return out;
}

TEST(GenEffects, EveryTextureAFileNamesIsGenerated) {
  const auto files = render_all();
  for (const EffectFileSpec& f : effect_files()) {
    const std::filesystem::path folder = std::filesystem::path(f.path).parent_path();
    // Names count from the folder of the effect file: wound.png named by a file in candidates/
    // must be rendered as candidates/wound.png. For a file at the top the folder is empty and the
    // name stands alone.
    for (const std::string& texture : named_textures(build(f)))
      EXPECT_TRUE(files.contains((folder / texture).string())) << f.path << " names " << texture;
  }
}

TEST(GenEffects, EveryMorphCueIsAdmitted) {
  std::set<std::string> policies;
  bool envmapped = false, lit = false;
  std::size_t cues = 0;
  for (const EffectFileSpec& f : effect_files()) {
    // Reads the shipped file, not a freshly built record, so the reader's checks for the role are
    // covered as well.
    auto file = format::read_effect(kEffects / f.path, f.role);
    ASSERT_TRUE(file) << f.path << ": " << file.error().text;
    const auto* meshes = sources(*file);
    // Effects without source meshes are not morph cues and are passed over before the count.
    if (!meshes) continue;
    ++cues;
    for (const auto& mesh : *meshes) {
      policies.insert(mesh.morph.normal_policy);
      envmapped = envmapped || mesh.envmap.has_value();
      lit = lit || mesh.source_vertex_colour_mode == 4;
    }
    // Runs the preparation on the file as read, with its path on disk. The loop below then looks
    // at the size of the textures it returns.
    const auto cue = nif_effect::prepare_source_morph(*file, f.role, kEffects / f.path, f.path, "fallback");
    ASSERT_TRUE(cue) << f.path << ": " << cue.error().text;
    for (const auto& texture : (*cue)->source_textures) {
      EXPECT_EQ(texture.width, 64u) << f.path;
      EXPECT_EQ(texture.height, 64u) << f.path;
    }
  }
  // Seven is also the number of cases in the review test below. The other checks require both
  // normal policies and no third, and at least one cue each with an environment map and with
  // colour mode 4; wind_splash and the lit form of bleeding are the cues that set those.
  EXPECT_EQ(cues, 7u);
  EXPECT_EQ(policies, (std::set<std::string>{"recompute_for_envmap", "unlit_only_no_envmap"}));
  EXPECT_TRUE(envmapped);
  EXPECT_TRUE(lit);
}

// What the morph review reads from the cue files it shows: the source scene, the duration, each
// mesh's shape and bare texture name, and, for the death cues, the parent's coordinate policy.
TEST(GenEffects, MorphReviewCueFilesCarryWhatTheReviewReads) {
  struct Case {
    const char* path;
    bool placed;  // a death effect: its own child placement ties the cue to the projectile's end
  };
  // The flag works both ways: a cue marked false must not carry the placement policy, just as one
  // marked true must.
  const std::vector<Case> cases = {
      {"candidates/fx080_wound1h.json", true}, {"candidates/fx082_wndspls2.json", true},
      {"candidates/wndring.json", true},       {"candidates/fx078_wndsplsh.json", true},
      {"bleed1h.json", false},                 {"bleed2h.json", false},
      {"bleed3h.json", false},
  };
  for (const auto& c : cases) {
    const auto bytes = read_bytes(kEffects / c.path);
    // Reads the plain JSON instead of an effect record, because the point is which keys stand in
    // the file and of what type.
    const auto doc = core::json::read(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(doc) << c.path;
    const core::json::Value& v = *doc.value;
    EXPECT_TRUE(v.find("source") && v.find("source")->as_string()) << c.path;
    EXPECT_TRUE(v.find("duration") && v.find("duration")->is_number()) << c.path;
    const auto* meshes = v.find("meshes") ? v.find("meshes")->as_array() : nullptr;
    ASSERT_TRUE(meshes && !meshes->empty()) << c.path;
    for (const auto& mesh : *meshes) {
      EXPECT_TRUE(mesh.find("shape") && mesh.find("shape")->is_integer()) << c.path;
      const auto* texture = mesh.find("texture") ? mesh.find("texture")->as_string() : nullptr;
      ASSERT_TRUE(texture) << c.path;
      // A name with a folder in front would differ from its own file name, so this holds only for
      // bare names. The next check wants that file beside the JSON.
      EXPECT_EQ(std::filesystem::path(*texture).filename().string(), *texture) << c.path;
      EXPECT_TRUE(std::filesystem::is_regular_file((kEffects / c.path).parent_path() / *texture)) << c.path;
    }
    const auto* placement = v.find("child_placement");
    const auto* policy = placement ? placement->find("coordinate_policy") : nullptr;
    // A missing placement, a missing policy and a policy of another type all leave the left side
    // false, which is what the bleeding cues need to match.
    EXPECT_EQ(policy && policy->as_string() && *policy->as_string() == "continuous_sim_base", c.placed) << c.path;
  }
  for (const char* team_death : {"fx257_wephit0_red.json", "fx258_wephit2_blue.json", "fx259_wephit_yellow.json"}) {
    const auto file = format::read_effect(kEffects / team_death, format::EffectRole::Death);
    ASSERT_TRUE(file) << team_death;
    // Must be an ASSERT, since the next line reads through the optional.
    ASSERT_TRUE(file->child_placement) << team_death << ": a team death shows only with a child placement";
    EXPECT_EQ(file->child_placement->coordinate_policy, "continuous_sim_base");
  }
}

}  // namespace
}  // namespace brindlemar::tools::gen_effects
