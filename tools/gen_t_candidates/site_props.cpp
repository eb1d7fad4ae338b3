// Rough-hewn review stand-ins, not final rock art: the pool marker is a ring of leaning standing
// stones round a glowing pool, the nexus a stone cairn under its crystal. Their TEAM_Pool_, TEAM_
// and TEAM_Shrine_ materials take the match's pool and team colours as the shipped props' do.
#include "tools/gen_t_candidates/site_props.hpp"

#include <cmath>

#include "tools/gen_art/palette.hpp"
#include "tools/gen_art/static_model.hpp"

namespace brindlemar::gen_t_candidates {

namespace {

namespace ga = gen_art;
using core::json::Object;

constexpr float kPi = 3.14159265358979f;

// Colours below are written as sRGB triples and turned linear here, before they reach a material.
glm::vec3 lin(float r, float g, float b) { return ga::srgb_to_linear(glm::vec3(r, g, b)); }

// Rock, water and crystal are gathered in separate meshes because each is paired with its own
// material at the end. The water disc is placed at 0.2 and is 0.04 thick, so its top lies at 0.24,
// just clear of the slab's 0.22.
Blob earthnode_site_02() {
  ga::Mesh stone, water, crystal;
  stone.append(ga::prism(12, 1.3f, 1.2f, 0.22f));
  // Stones stand every 60 degrees on a ring of radius 1.45. Lean alternates between 8 and -6
  // degrees while height cycles through 0.7, 0.85 and 1.0, so i = 4 gets 8 and 0.85. The angle is
  // in radians for cos and sin but converted to degrees for trs.
  for (int i = 0; i < 6; ++i) {
    const float a = static_cast<float>(i) * kPi / 3.0f + 0.2f;
    const float lean = i % 2 == 0 ? 8.0f : -6.0f;
    const float tall = 0.7f + 0.15f * static_cast<float>(i % 3);
    stone.append(ga::prism(5, 0.2f, 0.12f, tall, {}, 0.3f * static_cast<float>(i)),
                 ga::trs({1.45f * std::cos(a), 0.0f, 1.45f * std::sin(a)}, {lean, -a * 180.0f / kPi, 0}));
  }
  water.append(ga::prism(12, 1.0f, 1.0f, 0.04f), ga::trs({0, 0.2f, 0}));
  crystal.append(ga::bipyramid(5, 0.26f, 0.9f, 0.4f), ga::trs({0, 0.55f, 0}, {0, 0, 8.0f}));
  return ga::static_glb("t_earthnode_site_02", {{ga::solid("Site02_Rock", lin(0.45f, 0.4f, 0.34f), 0.95f), stone},
                                               {ga::glow("TEAM_Pool_Water", lin(1.0f, 0.55f, 0.2f)), water},
                                               {ga::glow("TEAM_Pool_Crystal", lin(1.0f, 0.62f, 0.3f)), crystal}});
}

Blob nexus_site_02() {
  ga::Mesh stone, crystal, flame;
  // The tiers are 0.3, 0.45 and 0.35 high and placed at 0, 0.3 and 0.75, so a change to one height
  // means moving everything above it. The crystal goes in at 1.05, slightly below the cairn's top
  // at 1.10.
  stone.append(ga::prism(7, 1.6f, 1.4f, 0.3f, {}, 0.2f));
  stone.append(ga::prism(7, 1.1f, 0.8f, 0.45f, {}, 0.6f), ga::trs({0, 0.3f, 0}));
  stone.append(ga::prism(5, 0.55f, 0.35f, 0.35f, {}, 1.0f), ga::trs({0, 0.75f, 0}));
  crystal.append(ga::bipyramid(5, 0.45f, 2.1f, 0.7f), ga::trs({0, 1.05f, 0}));
  for (int i = 0; i < 3; ++i) {
    const float a = static_cast<float>(i) * 2.0f * kPi / 3.0f + kPi / 2.0f;
    const glm::vec3 at{1.3f * std::cos(a), 0.3f, 1.3f * std::sin(a)};
    stone.append(ga::prism(5, 0.16f, 0.12f, 0.2f), ga::trs(at));
    flame.append(ga::bipyramid(5, 0.11f, 0.36f, 0.1f), ga::trs(at + glm::vec3(0, 0.18f, 0)));
  }
  return ga::static_glb("t_nexus_site_02", {{ga::solid("Site02_Cairn", lin(0.4f, 0.38f, 0.36f), 0.95f), stone},
                                           {ga::glow("TEAM_Crystal", lin(0.85f, 0.9f, 1.0f)), crystal},
                                           {ga::glow("TEAM_Shrine_Flame", lin(1.0f, 0.5f, 0.12f)), flame}});
}

}  // namespace

std::array<std::string_view, 3> add_site_props(Writer& w) {
  const std::string dir(kSitePropsDir);
  Object models;
  const auto add = [&](const std::string& name, std::string_view role, Blob glb) {
    // Read before the move on the next line empties the blob.
    const std::size_t size = glb.size();
    const std::string sha = w.repo(dir + name, std::move(glb));
    models.set(name, Object{{"bytes", size}, {"role", role}, {"sha256", sha}});
    return sha;
  };
  const std::string earthnode = add("t-earthnode-site-02.glb", "pool marker", earthnode_site_02());
  const std::string nexus = add("t-nexus-site-02.glb", "nexus", nexus_site_02());
  const Object manifest{
      {"arenas", core::json::Array{"VadarovoTemple", "RorivuzeziRuins"}},
      {"models", std::move(models)},
      {"review_only", true},
      {"site", "site-02"},
      {"status", "staged for review; final rock art remains on hold"},
  };
  // Written last, since it lists the digests and sizes of both models. The returned views come
  // from w.keep because the local strings end with this function.
  const std::string manifest_sha = w.repo(dir + "manifest.json", bytes(json_text(manifest)));
  return {w.keep(manifest_sha), w.keep(earthnode), w.keep(nexus)};
}

}  // namespace brindlemar::gen_t_candidates
