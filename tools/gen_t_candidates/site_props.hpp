#pragma once
// The staged site props of the candidate review, "site-02": a pool marker and a nexus shaped for the
// candidate arenas' sites, and the manifest that names them, written under
// dev-assets/staging/t-site-props/site-02/ with their digests pinned for the site props gate.
#include <array>
#include <string_view>

#include "tools/gen_t_candidates/writer.hpp"

namespace brindlemar::gen_t_candidates {

inline constexpr std::string_view kSitePropsDir = "dev-assets/staging/t-site-props/site-02/";

// Adds the three files; returns the digests of "manifest.json", "t-earthnode-site-02.glb" and
// "t-nexus-site-02.glb", in the order the gate checks them.
std::array<std::string_view, 3> add_site_props(Writer& w);

}  // namespace brindlemar::gen_t_candidates
