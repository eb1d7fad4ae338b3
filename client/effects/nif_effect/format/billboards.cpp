// The JSON forms of system and clone billboards.
#include "client/effects/nif_effect/format/schema.hpp"

namespace brindlemar::client::nif_effect::format::detail {

namespace {

// Only to_effect may be missing. It then stays empty instead of becoming an identity matrix, and
// that difference matters because mode 0 takes its placement from pivot and scale when there is no
// to_effect.
constexpr Field<BillboardDef> kBillboardDefFields[] = {
    required<&BillboardDef::mode>("mode"),
    required<&BillboardDef::pivot>("pivot"),
    required<&BillboardDef::scale>("scale"),
    required<&BillboardDef::below>("below"),
    optional<&BillboardDef::to_effect>("to_effect"),
};

constexpr Field<CloneBillboardDef> kCloneBillboardDefFields[] = {
    required<&CloneBillboardDef::mode>("mode"),
    required<&CloneBillboardDef::to_clone>("to_clone"),
    required<&CloneBillboardDef::below>("below"),
    flag<&CloneBillboardDef::outer>("outer"),
};

}  // namespace

// Reads the mode as a plain number; limiting it to the supported values is left to the effect
// build.
bool read(Reader& r, Ref v, BillboardDef& out) {
  return read_record(r, v, out, Schema<BillboardDef>{"BillboardDef", kBillboardDefFields});
}

bool read(Reader& r, Ref v, CloneBillboardDef& out) {
  return read_record(r, v, out,
                     Schema<CloneBillboardDef>{"CloneBillboardDef", kCloneBillboardDefFields});
}

}  // namespace brindlemar::client::nif_effect::format::detail
