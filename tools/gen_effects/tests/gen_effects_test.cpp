// The generated effect files: what ships is what the generator writes, every morph cue is admitted,
// and the files read back as the records they were written from.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "client/nif_effect/source_morph.hpp"
#include "core/json.hpp"
#include "tools/gen_effects/catalogue.hpp"
#include "tools/gen_effects/json_write.hpp"

namespace brindlemar::tools::gen_effects {
namespace {

const std::filesystem::path kEffects = BRINDLEMAR_EFFECTS_DIR;

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GenEffects, ShippedFilesAreWhatTheGeneratorWrites) {
  const auto files = render_all();
  EXPECT_EQ(files, render_all()) << "generation is deterministic";
  for (const auto& [path, bytes] : files)
    EXPECT_TRUE(read_bytes(kEffects / path) == bytes) << path << " differs: run the gen-effects target";
}

TEST(GenEffects, EveryMorphCueIsAdmitted) {
  std::set<std::string> policies;
  bool envmapped = false, lit = false;
  for (const EffectEntry& e : effect_files()) {
    auto file = format::read_effect(kEffects / e.path, e.role);
    ASSERT_TRUE(file) << e.path << ": " << file.error().text;
    for (const auto& mesh : std::get<std::vector<format::MeshDef>>(file->meshes)) {
      policies.insert(mesh.morph.normal_policy);
      envmapped = envmapped || mesh.envmap.has_value();
      lit = lit || mesh.source_vertex_colour_mode == 4;
    }
    const auto cue = client::nif_effect::prepare_source_morph(*file, e.role, kEffects / e.path, e.path, "fallback");
    ASSERT_TRUE(cue) << e.path << ": " << cue.error().text;
    for (const auto& texture : (*cue)->source_textures) {
      EXPECT_EQ(texture.width, 64u) << e.path;
      EXPECT_EQ(texture.height, 64u) << e.path;
    }
  }
  EXPECT_EQ(policies, (std::set<std::string>{"recompute_for_envmap", "unlit_only_no_envmap"}));
  EXPECT_TRUE(envmapped);
  EXPECT_TRUE(lit);
}

TEST(GenEffects, FilesReadBackAsTheirRecords) {
  for (const EffectEntry& e : effect_files()) {
    const format::EffectFile built = e.build();
    const auto read = format::parse_effect(core::json::write(to_json(built)));
    ASSERT_TRUE(read) << e.path << ": " << read.error().text;
    EXPECT_TRUE(*read == built) << e.path;
  }
}

}  // namespace
}  // namespace brindlemar::tools::gen_effects
