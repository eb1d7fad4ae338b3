#pragma once
// Admission of a terrain candidate: the manifest, snapshot and report chain, every dependency
// re-read against its digest, the grid, sites, dressing and model checked against the shipped map.
#include <filesystem>
#include <string_view>

#include "client/base/startup_error.hpp"
#include "client/dev/terrain/t_map_review/formats.hpp"
#include "client/dev/terrain/t_map_review/pins.hpp"
#include "client/dev/terrain/t_map_review/review.hpp"

namespace brindlemar::client::t_map_review {

// Script and source extensions of the files the candidate pipeline names without one.
inline constexpr std::string_view kScriptExt = ".sh";
inline constexpr std::string_view kSourceExt = ".cpp";

// The repository files the digests name.
inline constexpr std::string_view kExporterScript = "tools/export_t_map_candidate.sh";
inline constexpr std::string_view kAuditScript = "tools/audit_t_map_layers.sh";
inline constexpr std::string_view kHelperScripts[] = {"dev-assets/_tools/measure_glacier_tiles.sh",
                                                      "tools/build_glacier_terrain.sh",
                                                      "tools/build_keep_terrain.sh"};
inline constexpr std::string_view kPowerLinksSource = "sim/map/power_links.cpp";
inline constexpr std::string_view kTerrainSource = "terrain.cpp";
inline constexpr std::string_view kModelStatus = "matching_export_fingerprints_geometry_and_visual_review_pending";

CandidateDescriptor temple_descriptor(const PinTable& pins);
CandidateDescriptor ruins_descriptor(const PinTable& pins);
// "temple" or "ruins" for the material stages' file names.
std::string_view map_word(const CandidateDescriptor& d);

// The opening line of the map's block in the power-link source, and the block itself.
std::string_view power_block_opening(sim::MapId map);
Startup<std::string> power_block(std::string_view source, sim::MapId map);

// What the stage validators read of the base admission besides the review.
struct Admitted {
  TMapReview review;
  Manifest manifest;
  Snapshot snapshot;
};

// The base candidate, and with `material02` its material-02 stage.
Startup<Admitted> admit(const CandidateDescriptor& d, const std::filesystem::path& dev_assets, bool material02,
                        const PinTable& pins);
Startup<TMapReview> load_with_material(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                       bool material02, const PinTable& pins);

}  // namespace brindlemar::client::t_map_review
