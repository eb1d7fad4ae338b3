#pragma once
// Fresh evidence for the lab reviews: the directory is created with its parents, and none of the
// files the review will write may be there already; an old file is never overwritten: the run stops.
#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brindlemar::client::spell_lab {

inline constexpr std::array<std::string_view, 8> kProtectionStages{
    "single-amber", "amber-persisted", "heat-cold",       "three-elements",
    "heat-tier-upgrade", "moving-persisted", "death-cleared", "revived-clear"};
inline constexpr std::array<float, 8> kProtectionMoments{3.2f, 5.3f, 7.2f, 11.2f, 15.2f, 18.1f, 19.6f, 22.7f};

inline constexpr std::array<std::string_view, 4> kBleedingStages{"baseline", "bleeding-admitted",
                                                                 "bleeding-persisted", "bleeding-expired"};
inline constexpr std::string_view kBleedingResult = "review-result.json";

// The indexed capture files "{:02}-{}.png" of a stage table, in index order.
std::vector<std::string> capture_files(std::span<const std::string_view> stages);

// Creates `dir` with its parents, stopping with "`create_failure`: <system error>" when that fails,
// then stops with `stale` when one of `files` exists in it.
void prepare_fresh(const std::filesystem::path& dir, std::span<const std::string> files,
                   std::string_view create_failure, std::string_view stale);

}  // namespace brindlemar::client::spell_lab
