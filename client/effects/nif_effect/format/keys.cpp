// The JSON forms of the key records and the time window.
#include "client/effects/nif_effect/format/schema.hpp"

namespace brindlemar::client::nif_effect::format::detail {

namespace {

// Words stand in the order of the Cycle enumerators, since a word's position gives the value:
// "loop" is 1.
constexpr std::string_view kCycleWords[] = {"clamp", "loop"};

// With just begin and end the window runs at frequency 1 and phase 0 and clamps. For begin 0 and
// end 2, time 3 gives 2; with "loop" it gives 1.
constexpr Field<TimeDef> kTimeDefFields[] = {
    required<&TimeDef::begin>("begin"),
    required<&TimeDef::end>("end"),
    defaulted<&TimeDef::frequency>("frequency"),
    defaulted<&TimeDef::phase>("phase"),
    defaulted<&TimeDef::cycle>("cycle"),
};

// Both tangents are required even on the first and last key of a curve, where one of them goes
// unused.
constexpr Field<Key> kKeyFields[] = {
    required<&Key::time>("time"),
    required<&Key::value>("value"),
    required<&Key::tangent_in>("tangent_in"),
    required<&Key::tangent_out>("tangent_out"),
};

constexpr Field<QuatKey> kQuatKeyFields[] = {
    required<&QuatKey::time>("time"),
    required<&QuatKey::quat>("quat"),
};

// The coefficients may be missing because they describe the segment that starts at a key, and the
// last key starts none.
constexpr Field<PositionKey> kPositionKeyFields[] = {
    required<&PositionKey::time>("time"),
    required<&PositionKey::v>("v"),
    optional<&PositionKey::tout>("tout"),
    optional<&PositionKey::c2>("c2"),
    optional<&PositionKey::c3>("c3"),
};

// A null a or b reads as no control rotation. The mode and spins are read as plain numbers here
// and judged by the morph cue loader.
constexpr Field<RotationKey> kRotationKeyFields[] = {
    required<&RotationKey::time>("time"),
    required<&RotationKey::q>("q"),
    nullable<&RotationKey::a>("a"),
    nullable<&RotationKey::b>("b"),
    required<&RotationKey::mode>("mode"),
    required<&RotationKey::spins>("spins"),
};

constexpr Field<VisibilityKey> kVisibilityKeyFields[] = {
    required<&VisibilityKey::time>("time"),
    required<&VisibilityKey::visible>("visible"),
};

}  // namespace

bool read(Reader& r, Ref v, Cycle& out) { return read_enum(r, v, "Cycle", kCycleWords, out); }

bool read(Reader& r, Ref v, TimeDef& out) {
  return read_record(r, v, out, Schema<TimeDef>{"TimeDef", kTimeDefFields});
}

bool read(Reader& r, Ref v, Key& out) {
  return read_record(r, v, out, Schema<Key>{"Key", kKeyFields});
}

bool read(Reader& r, Ref v, QuatKey& out) {
  return read_record(r, v, out, Schema<QuatKey>{"QuatKey", kQuatKeyFields});
}

bool read(Reader& r, Ref v, PositionKey& out) {
  return read_record(r, v, out, Schema<PositionKey>{"PositionKey", kPositionKeyFields});
}

bool read(Reader& r, Ref v, RotationKey& out) {
  return read_record(r, v, out, Schema<RotationKey>{"RotationKey", kRotationKeyFields});
}

bool read(Reader& r, Ref v, VisibilityKey& out) {
  return read_record(r, v, out, Schema<VisibilityKey>{"VisibilityKey", kVisibilityKeyFields});
}

// The step is a two-element array and not an object, so it has no field table; the order is time,
// then visible.
bool read(Reader& r, Ref v, VisibilityStep& out) { return read_pair(r, v, out.time, out.visible); }

}  // namespace brindlemar::client::nif_effect::format::detail
