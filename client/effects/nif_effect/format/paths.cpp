// The JSON forms of motion paths.
#include "client/effects/nif_effect/format/schema.hpp"

namespace brindlemar::client::nif_effect::format::detail {

namespace {

// Turns the JSON of a motion path into a PathDef, whose table leads to the overloads for the
// optional bank and constant_velocity records. Relations between lists are not checked here: a
// lengths list that does not match the number of path keys is still read.
constexpr Field<BankDef> kBankDefFields[] = {
    required<&BankDef::angle>("angle"),
    required<&BankDef::kmax>("kmax"),
};

constexpr Field<ConstantVelocityDef> kConstantVelocityDefFields[] = {
    required<&ConstantVelocityDef::lengths>("lengths"),
};

// to_effect and below start as the identity, so a path that leaves them out is placed by its local
// transform alone. A scene node's path does not need them.
constexpr Field<PathDef> kPathDefFields[] = {
    defaulted<&PathDef::to_effect>("to_effect"),
    defaulted<&PathDef::below>("below"),
    required<&PathDef::time>("time"),
    required<&PathDef::rotation>("rotation"),
    required<&PathDef::scale>("scale"),
    required<&PathDef::follow>("follow"),
    required<&PathDef::flip>("flip"),
    required<&PathDef::axis>("axis"),
    required<&PathDef::keys>("keys"),
    required<&PathDef::percent>("percent"),
    optional<&PathDef::bank>("bank"),
    optional<&PathDef::constant_velocity>("constant_velocity"),
};

}  // namespace

bool read(Reader& r, Ref v, BankDef& out) {
  return read_record(r, v, out, Schema<BankDef>{"BankDef", kBankDefFields});
}

bool read(Reader& r, Ref v, ConstantVelocityDef& out) {
  return read_record(r, v, out,
                     Schema<ConstantVelocityDef>{"ConstantVelocityDef", kConstantVelocityDefFields});
}

bool read(Reader& r, Ref v, PathDef& out) {
  return read_record(r, v, out, Schema<PathDef>{"PathDef", kPathDefFields});
}

}  // namespace brindlemar::client::nif_effect::format::detail
