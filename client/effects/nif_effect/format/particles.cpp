// The JSON forms of particle systems and the records only they use.
#include "client/effects/nif_effect/format/schema.hpp"

namespace brindlemar::client::nif_effect::format {

// Names what particles draw and turns the JSON of particle systems into SystemDef. A system is
// read from its field table, which leads to the overloads for its parameters, forces, colliders,
// respawn and spin; most are keyed records with a table of their own. Draws is read from a word,
// LifeColour from a two-element list, and SystemTexture from null or a string. The name lookup
// indexes by the enumerator's value without a range check, so kNames has to keep the order of
// Draws: Nothing is 2 and gives "Nothing". The returned view refers to a string literal and stays
// valid.
std::string_view display_name(Draws draws) {
  constexpr std::string_view kNames[] = {"Particles", "Instances", "Nothing", "Meshes"};
  return kNames[static_cast<std::size_t>(draws)];
}

namespace detail {

namespace {

// Kept in the order of the Draws enumerators, because read_enum is given no other link between a
// word and its value. A new enumerator needs a word at the same position here and in kNames.
constexpr std::string_view kDrawsWords[] = {"particles", "instances", "nothing", "meshes"};

// dir_mode and emit_axis may be absent. Params starts with dir_mode 3, which takes the direction
// from the angles and has no need of emit_axis.
constexpr Field<Params> kParamsFields[] = {
    required<&Params::size>("size"),
    required<&Params::speed>("speed"),
    required<&Params::speed_var>("speed_var"),
    required<&Params::life>("life"),
    required<&Params::rate>("rate"),
    required<&Params::width>("width"),
    required<&Params::length>("length"),
    required<&Params::phi>("phi"),
    required<&Params::spread_phi>("spread_phi"),
    required<&Params::theta>("theta"),
    required<&Params::spread_theta>("spread_theta"),
    required<&Params::preroll>("preroll"),
    required<&Params::emit_stop>("emit_stop"),
    required<&Params::grow>("grow"),
    required<&Params::fade>("fade"),
    required<&Params::spin_axis_fixed>("spin_axis_fixed"),
    defaulted<&Params::dir_mode>("dir_mode"),
    defaulted<&Params::emit_axis>("emit_axis"),
};

// The key is "type" although the member is type_; the quoted name alone decides what the JSON must
// say.
constexpr Field<GravityDef> kGravityDefFields[] = {
    required<&GravityDef::type_>("type"),
    required<&GravityDef::decay>("decay"),
    required<&GravityDef::force>("force"),
    required<&GravityDef::position>("position"),
    required<&GravityDef::direction>("direction"),
};

// All keys are required, even those a given shape does not use: a spherical bomb with symmetry 0
// still has to write direction.
constexpr Field<BombDef> kBombDefFields[] = {
    required<&BombDef::decay>("decay"),
    required<&BombDef::duration>("duration"),
    required<&BombDef::delta_v>("delta_v"),
    required<&BombDef::start>("start"),
    required<&BombDef::decay_type>("decay_type"),
    required<&BombDef::symmetry>("symmetry"),
    required<&BombDef::position>("position"),
    required<&BombDef::direction>("direction"),
};

constexpr Field<ColliderDef> kColliderDefFields[] = {
    required<&ColliderDef::centre>("centre"),
    required<&ColliderDef::radius>("radius"),
    required<&ColliderDef::bounce>("bounce"),
};

// blend stays optional instead of falling back to a fixed word, so that "not given" can be told
// from "additive". In a system blended with "alpha", an entry without blend then draws with alpha.
constexpr Field<InstanceDef> kInstanceDefFields[] = {
    required<&InstanceDef::texture>("texture"),
    required<&InstanceDef::half_size>("half_size"),
    optional<&InstanceDef::blend>("blend"),
};

// queue may be absent because only "instances" draws from it. A queue shorter than generations is
// fine, as its last entry repeats: with two entries, generation 3 takes index min(2, 1) = 1.
constexpr Field<SpawnOnDeath> kSpawnOnDeathFields[] = {
    required<&SpawnOnDeath::generations>("generations"),
    defaulted<&SpawnOnDeath::queue>("queue"),
};

// axis is required even when Params::spin_axis_fixed is 0 and each particle gets a random one.
// With time 2 and var 0.5 the periods lie between 2 and 3 seconds.
constexpr Field<SpinDef> kSpinDefFields[] = {
    required<&SpinDef::time>("time"),
    required<&SpinDef::var>("var"),
    required<&SpinDef::axis>("axis"),
};

// Keys that depend on each other are not tied together here: "instances" without half_size, or
// "meshes" without clones, still fits the table. emissive and alpha are required because they are
// the fallback for empty key lists. billboard, path and node may all be present, and their
// precedence is not settled here.
constexpr Field<SystemDef> kSystemDefFields[] = {
    optional<&SystemDef::nif_block>("nif_block"),
    required<&SystemDef::max_particles>("max_particles"),
    required<&SystemDef::world_space>("world_space"),
    required<&SystemDef::use_total>("use_total"),
    required<&SystemDef::params>("params"),
    required<&SystemDef::system_to_effect>("system_to_effect"),
    defaulted<&SystemDef::colliders>("colliders"),
    defaulted<&SystemDef::gravity>("gravity"),
    defaulted<&SystemDef::bomb>("bomb"),
    required<&SystemDef::emissive>("emissive"),
    required<&SystemDef::alpha>("alpha"),
    defaulted<&SystemDef::colour_keys>("colour_keys"),
    defaulted<&SystemDef::alpha_keys>("alpha_keys"),
    defaulted<&SystemDef::texture>("texture"),  // null is read as "no texture"
    defaulted<&SystemDef::draws>("draws"),
    optional<&SystemDef::half_size>("half_size"),
    optional<&SystemDef::spawn_on_death>("spawn_on_death"),
    optional<&SystemDef::blend>("blend"),
    optional<&SystemDef::time>("time"),
    defaulted<&SystemDef::clones>("clones"),
    optional<&SystemDef::spin>("spin"),
    optional<&SystemDef::billboard>("billboard"),
    optional<&SystemDef::sampler>("sampler"),
    defaulted<&SystemDef::colour_over_life>("colour_over_life"),
    optional<&SystemDef::path>("path"),
    optional<&SystemDef::node>("node"),
    optional<&SystemDef::lit>("lit"),
};

}  // namespace

bool read(Reader& r, Ref v, Params& out) {
  return read_record(r, v, out, Schema<Params>{"Params", kParamsFields});
}

bool read(Reader& r, Ref v, Draws& out) { return read_enum(r, v, "Draws", kDrawsWords, out); }

bool read(Reader& r, Ref v, GravityDef& out) {
  return read_record(r, v, out, Schema<GravityDef>{"GravityDef", kGravityDefFields});
}

bool read(Reader& r, Ref v, BombDef& out) {
  return read_record(r, v, out, Schema<BombDef>{"BombDef", kBombDefFields});
}

bool read(Reader& r, Ref v, ColliderDef& out) {
  return read_record(r, v, out, Schema<ColliderDef>{"ColliderDef", kColliderDefFields});
}

bool read(Reader& r, Ref v, InstanceDef& out) {
  return read_record(r, v, out, Schema<InstanceDef>{"InstanceDef", kInstanceDefFields});
}

bool read(Reader& r, Ref v, SpawnOnDeath& out) {
  return read_record(r, v, out, Schema<SpawnOnDeath>{"SpawnOnDeath", kSpawnOnDeathFields});
}

bool read(Reader& r, Ref v, SpinDef& out) {
  return read_record(r, v, out, Schema<SpinDef>{"SpinDef", kSpinDefFields});
}

// Positional, not keyed, hence no field table: [0.5, [1, 0, 0]] gives red at half of the
// particle's life.
bool read(Reader& r, Ref v, LifeColour& out) { return read_pair(r, v, out.fraction, out.colour); }

// Inherit is never produced here. It remains only as the member's starting value when the key is
// absent, which keeps an absent texture apart from a null one.
bool read(Reader& r, Ref v, SystemTexture& out) {
  if (v.is_null()) {
    // Clears the name too, so that two textures read from null compare equal whatever out held
    // before.
    out = {SystemTexture::Source::None, {}};
    return true;
  }
  // Set before the name is read, so after a failure out may already say Named; use it only when
  // true is returned.
  out.source = SystemTexture::Source::Named;
  return read(r, v, out.name);
}

bool read(Reader& r, Ref v, SystemDef& out) {
  return read_record(r, v, out, Schema<SystemDef>{"SystemDef", kSystemDefFields});
}

}  // namespace detail

}  // namespace brindlemar::client::nif_effect::format
