#pragma once
// Inputs outside a query's contract get a safe answer; each kind is logged once per process.
#include <cstdint>

namespace brindlemar::sim::map_detail {

enum class OddInput : std::uint8_t {
  SolidTest,    // non-finite position, or a radius or half height that is negative or not finite
  Ray,          // non-finite ray origin or direction
  Radius,       // clearance footprint with a negative or NaN radius
  WalkSamples,  // a straight walk or lift probe longer than the sample cap
  Count,
};

// Cold path only: call where the safe answer is chosen.
void note_odd_input(OddInput kind);

}  // namespace brindlemar::sim::map_detail
