// The JSON forms of plane meshes.
#include "client/effects/nif_effect/format/schema.hpp"

namespace brindlemar::client::nif_effect::format::detail {

namespace {

// Reads plane nodes, boards and whole plane meshes from JSON values. Each key table drives the
// shared record reader, and its row order is also the order of values in the array form. A whole
// plane mesh exists only as an object, whose leftover keys go on to its clone mesh.
constexpr Field<PlaneNode> kPlaneNodeFields[] = {
    required<&PlaneNode::to_effect>("to_effect"),
    required<&PlaneNode::local>("local"),
    required<&PlaneNode::scale>("scale"),
    defaulted<&PlaneNode::scale_keys>("scale_keys"),
    required<&PlaneNode::time>("time"),
    defaulted<&PlaneNode::visibility>("visibility"),
};

// Any u32 passes here; the array form is a single number, such as [1].
constexpr Field<PlaneBoard> kPlaneBoardFields[] = {
    required<&PlaneBoard::mode>("mode"),
};

// Own keys only; the mesh's keys stand beside them.
constexpr Field<PlaneDef> kPlaneDefFields[] = {
    required<&PlaneDef::node>("node"),
    required<&PlaneDef::board>("board"),
    required<&PlaneDef::to_board>("to_board"),
    defaulted<&PlaneDef::alpha_keys>("alpha_keys"),
    optional<&PlaneDef::alpha_time>("alpha_time"),
};

}  // namespace

bool read(Reader& r, Ref v, PlaneNode& out) {
  return read_record(r, v, out, Schema<PlaneNode>{"PlaneNode", kPlaneNodeFields});
}

bool read(Reader& r, Ref v, PlaneBoard& out) {
  return read_record(r, v, out, Schema<PlaneBoard>{"PlaneBoard", kPlaneBoardFields});
}

// A missing own key is reported before the mesh's keys are looked at, both at the start of the
// same object.
bool read(Reader& r, Ref v, PlaneDef& out) {
  return read_flattened(r, v, out, Schema<PlaneDef>{"PlaneDef", kPlaneDefFields}, &PlaneDef::mesh);
}

}  // namespace brindlemar::client::nif_effect::format::detail
