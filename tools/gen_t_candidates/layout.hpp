#pragma once
// A shipped grid arena laid into the candidates' 128 x 128 domain as explicit layered sub-columns,
// with its sites, pools, lifts and power graph unchanged.
#include <cstdint>

#include "client/dev/terrain/t_map_review/formats.hpp"
#include "client/dev/terrain/t_map_review/review.hpp"

namespace brindlemar::gen_t_candidates {

struct Layout {
  client::t_map_review::Snapshot snapshot;  // audit and power-block digests still empty
  std::uint64_t explicit_columns = 0;
  std::uint64_t empty_columns = 0;
};

Layout lay_out(const client::t_map_review::CandidateDescriptor& d);

}  // namespace brindlemar::gen_t_candidates
