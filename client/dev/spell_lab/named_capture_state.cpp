// The named capture's rules on its own state: the events line, the light, the gate, the request
// table, the verdict and when the run ends.
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/spell_lab/named_capture.hpp"

namespace brindlemar::client::spell_lab {

// Turns the capture's counters and the four PNG checks into decisions: which light to use, whether
// the casters may fire, which shot is due and when the run is over. The request count doubles as
// the index of the next shot, so the rules pair it with the PNG that must be finished first. A
// failed append sets write_failed, which nothing here clears, so named_verdict stays false from
// then on and the run lasts until its deadline.
void NamedSpellCapture::record(const core::json::Value& value) {
  if (review::append_record(directory, value, review::LogOpen::CreateIfMissing)) write_failed = true;
}

std::filesystem::path NamedSpellCapture::capture_file(unsigned index) const {
  return review::capture_path(directory, index, kNamedStages[index]);
}

float named_ambient(std::uint64_t requests, const PngsComplete& complete) {
  // With two requests made the light stays at 700 until the bright PNG is complete, so that shot
  // is not darkened halfway.
  const bool dark = (requests == 2 && complete[1]) || (requests == 3 && !complete[2]);
  return dark ? kDarkAmbient : kBrightAmbient;
}

bool named_cast_gate(const NamedSpellCapture& capture, bool loaded, const PngsComplete& complete) {
  // The gate shuts between the bright request and its finished PNG, which keeps the second cast
  // out of that picture.
  return capture.requests >= 1 && loaded && complete[0] && (capture.requests != 2 || complete[1]);
}

std::optional<unsigned> named_request_due(const NamedSpellCapture& c, bool camera, const PngsComplete& complete,
                                          double game_now) {
  switch (c.requests) {
    case 0:
      if (c.ready_frames >= 2 && camera) return 0;
      break;
    case 1:
      if (c.actual_casts == 1 && c.settled_frames >= 2) return 1;
      break;
    case 2:
      if (c.actual_casts == 2 && complete[1] && c.settled_frames >= 2) return 2;
      break;
    case 3:
      // A second cast at game second 10.0 makes this shot due from 10.5, or later if the dark PNG
      // is still unfinished.
      if (c.second_cast_at && complete[2] && game_now >= *c.second_cast_at + kNamedAfterCast) return 3;
      break;
    default:
      break;
  }
  return std::nullopt;
}

bool named_verdict(const NamedSpellCapture& c, const PngsComplete& complete, const std::optional<RecastVerdict>& recast) {
  if (c.requests != 4 || c.saved_callbacks != 4) return false;
  for (bool png : complete)
    if (!png) return false;
  if (c.actual_casts != 2 || c.write_failed) return false;
  if (recast && !recast->complete) return false;
  return recast ? recast->removed_after_dismiss : true;
}

bool named_finishes(const NamedSpellCapture& c, bool verdict, double real_now) {
  if (verdict && c.last_request_at && real_now >= *c.last_request_at + kNamedVerdictDwell) return true;
  // A run started at real second 3.0 ends at 28.0 whatever the verdict.
  return real_now - c.started_at >= kNamedDeadline;
}

}  // namespace brindlemar::client::spell_lab
