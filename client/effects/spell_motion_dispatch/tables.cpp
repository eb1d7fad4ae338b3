/*
 * Answers "how does this model move?" for a model id, from constant data. Motion records stand
 * apart from the rows that name them, so several ids can point at one record, and a changed number
 * reaches each id that shares it. The three public lookups run the same linear search over their
 * own table and hand back a pointer into static storage, valid for the whole run and never to be
 * freed. Null means the id has no motion of that kind.
 */
#include "client/effects/spell_motion_dispatch/tables.hpp"

#include <cstddef>
#include <cstring>

namespace brindlemar::client::spell_motion_dispatch {

namespace {

// One row type serves the three tables. It holds a pointer rather than a record, so a record must
// be declared above the table that uses it.
template <typename T>
struct Row {
  std::string_view id;
  const T* motion;
};

// The length is compared before any byte, so most rows cost one integer comparison.
template <typename T, std::size_t N>
const T* find(const Row<T> (&rows)[N], std::string_view id) {
  // The first match wins, so a repeated id's later row would never be reached. No row has an empty
  // id, so an empty query fails on length and its data pointer is not read.
  for (const Row<T>& row : rows)
    if (row.id.size() == id.size() && std::memcmp(row.id.data(), id.data(), id.size()) == 0) return row.motion;
  return nullptr;
}

using engine::Vec3;

// Values are positional: axis, spin rate, tumble rate, pulse amplitude, pulse frequency.
// Reordering the struct's doubles would still compile and swap their meaning.
constexpr SpinProfile kFirebolt{Vec3(0.0f, 0.0f, 1.0f), 4.0, 0.0, Vec3(0.1f, 0.1f, 0.2f), 15.0};
constexpr SpinProfile kFireball{Vec3(0.0f, 0.0f, 1.0f), 1.0, 0.4, Vec3(0.1f, 0.1f, 0.1f), 1.5};
constexpr SpinProfile kFireOrb{Vec3(0.0f, 0.0f, 1.0f), 1.5, 0.5, Vec3(0.12f, 0.12f, 0.12f), 2.0};
constexpr SpinProfile kSunfires{Vec3(0.0f, 0.0f, 1.0f), 2.0, 0.0, Vec3(0.12f, 0.12f, 0.12f), 6.0};
constexpr SpinProfile kPhotonicBurst{Vec3(0.0f, 0.0f, 1.0f), 1.5, 0.0, Vec3(0.0f, 0.0f, 0.15f), 6.0};
constexpr SpinProfile kIceShards{Vec3(0.0f, 0.0f, 1.0f), 2.0, 0.0, Vec3(0.0f), 0.0};
// (cos 136°, sin 136°, 0) at fifteen turns every seven seconds.
constexpr SpinProfile kIceAxe{Vec3(-0.7193398f, 0.6946584f, 0.0f), 15.0 / 7.0, 0.0, Vec3(0.0f), 0.0};

constexpr Row<SpinProfile> kSpinProfiles[] = {
    {"firebolt", &kFirebolt},
    {"flame_arrow", &kFirebolt},
    {"fireball", &kFireball},
    {"flame_nova", &kFireball},
    {"fire_orb_i", &kFireOrb},
    {"fire_orb_ii", &kFireOrb},
    {"lesser_sunfires", &kSunfires},
    {"sunfires_ii", &kSunfires},
    {"greater_sunfires", &kSunfires},
    {"light_eruption_i", &kSunfires},
    {"light_eruption_ii", &kSunfires},
    {"clerical_wrath", &kSunfires},
    {"clerical_wrath_ii", &kSunfires},
    {"clerical_wrath_iii", &kSunfires},
    {"photonic_burst", &kPhotonicBurst},
    {"photonic_burst_ii", &kPhotonicBurst},
    {"greater_photonic_burst", &kPhotonicBurst},
    {"ice_shards_i", &kIceShards},
    {"ice_shards_ii", &kIceShards},
    {"ice_axe", &kIceAxe},
    {"reflective_ice_i", &kIceAxe},
};

// Fields: axis, spin rate, pivot, tilt, precession, pulse radial, axial, frequency, orbit radius, rate.
constexpr AnalyticMotion kTornado{LocalAxis::Y, -2.5, Vec3(0.0f), 0.13962634f, 0.6, 0.1f, 0.0f, 2.5, 0.0f, 0.0};
// The tilt is 6 degrees (0.10471976 rad) against the tornado's 8. The negative rate spins both
// against the positive sense of +Y.
constexpr AnalyticMotion kWhirlwind{LocalAxis::Y, -2.0, Vec3(0.0f), 0.10471976f, 0.8, 0.08f, 0.0f, 3.0, 0.0f, 0.0};
// The only record with an orbit: radius 0.06 at two rounds a second. Equal radial and axial pulses
// scale the three axes alike.
constexpr AnalyticMotion kTurbulence{LocalAxis::Z, 3.0, Vec3(0.0f), 0.0f, 0.0, 0.06f, 0.06f, 4.0, 0.06f, 2.0};
constexpr AnalyticMotion kArcaneStar{
    LocalAxis::Z, 4.5, Vec3(0.0f, 0.00247878f, 0.0f), 0.0f, 0.0, 0.0f, 0.0f, 0.0, 0.0f, 0.0};
constexpr AnalyticMotion kArcaneAxe{
    LocalAxis::X, 3.0, Vec3(0.11756671f, 0.05404551f, 0.0f), 0.0f, 0.0, 0.0f, 0.0f, 0.0, 0.0f, 0.0};
constexpr AnalyticMotion kArcaneMace{
    LocalAxis::X, 2.75, Vec3(0.0f, 0.131407f, 0.0f), 0.0f, 0.0, 0.0f, 0.0f, 0.0, 0.0f, 0.0};
constexpr AnalyticMotion kArcaneHammer{
    LocalAxis::X, 2.75, Vec3(0.0f, 0.14337635f, 0.0f), 0.0f, 0.0, 0.0f, 0.0f, 0.0, 0.0f, 0.0};
constexpr AnalyticMotion kArcaneGreataxe{
    LocalAxis::X, 2.0, Vec3(0.0f, 0.09603098f, 0.0f), 0.0f, 0.0, 0.0f, 0.0f, 0.0, 0.0f, 0.0};

constexpr Row<AnalyticMotion> kAnalyticMotions[] = {
    {"tornado", &kTornado},
    {"whirlwind_i", &kWhirlwind},
    {"turbulence", &kTurbulence},
    {"minor_turbulence", &kTurbulence},
    {"lesser_turbulence", &kTurbulence},
    {"arcane_star", &kArcaneStar},
    {"arcane_axe", &kArcaneAxe},
    {"arcane_mace", &kArcaneMace},
    {"arcane_hammer", &kArcaneHammer},
    {"arcane_greataxe", &kArcaneGreataxe},
};

// Fields are default duration, growth and spin rate. A growth of 0.3 over 1 s means scale 1.15 at
// half a second and 1.3 from one second on.
constexpr CueMotion kPhotonHit{1.0f, 0.3f, -1.5};
constexpr CueMotion kPhotonDeathI{0.5f, 0.3f, -1.5};
constexpr CueMotion kPhotonDeath{1.0f, 0.3f, -1.5};
constexpr CueMotion kSmallFlamePuff{0.5f, 0.3f, 0.0};
constexpr CueMotion kMediumExplosion{0.9f, 0.5f, 0.0};
constexpr CueMotion kLargeExplosion{2.0f, 0.5f, 0.0};
constexpr CueMotion kExtremelyLargeExplosion{1.0f, 0.5f, 0.0};

constexpr Row<CueMotion> kCueMotions[] = {
    {"photon_hit", &kPhotonHit},
    {"photon_death_i", &kPhotonDeathI},
    {"photon_death_ii", &kPhotonDeath},
    {"photon_death_iii", &kPhotonDeath},
    {"small_flame_puff", &kSmallFlamePuff},
    {"medium_explosion", &kMediumExplosion},
    {"large_explosion", &kLargeExplosion},
    {"extremely_large_explosion", &kExtremelyLargeExplosion},
};

}  // namespace

const SpinProfile* find_spin_profile(std::string_view id) { return find(kSpinProfiles, id); }
const AnalyticMotion* find_analytic_motion(std::string_view id) { return find(kAnalyticMotions, id); }
const CueMotion* find_cue_motion(std::string_view id) { return find(kCueMotions, id); }

}  // namespace brindlemar::client::spell_motion_dispatch
