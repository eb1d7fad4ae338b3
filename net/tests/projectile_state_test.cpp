// The projectile state: its bytes with and without its optional parts, what its decoder refuses,
// the pairing of its owner and pierced entities, and the components it puts on a copy.
#include <gtest/gtest.h>

#include "engine/scene/transform.hpp"
#include "net/projectile_state.hpp"
#include "net/tests/wire_cases.hpp"

using namespace brindlemar;
using namespace brindlemar::net;
using namespace brindlemar::net::testing;
using engine::Vec3;
using engine::ecs::Entity;

namespace {

const Vec3 kPosition{1.0f, 2.0f, 3.0f};
const Vec3 kVelocity{-0.5f, 0.0f, 4.0f};

// The base of the other states in these tests: the required fields are set and the optional parts
// are empty, so a test adds just the part it is about.
ProjectileState bare() {
  ProjectileState s;
  s.projectile = 300;
  s.position = kPosition;
  s.velocity = kVelocity;
  s.component = sim::Projectile{kFive, 10.0f, 30.0f, 2, 1};
  return s;
}
// The bytes that bare() must give before its optional parts: AC 02 is 44 + 2 * 128 = 300, and the
// two vectors take 12 bytes each. Cases append the parts to it, so a change to a required field's
// layout is made here and in the rows that spell the head out.
const Bytes kBareHead = cat({{0xAC, 0x02}, v3(kPosition), v3(kVelocity), {0x02}, kFiveLeb, f32(10.0f), f32(30.0f), {0x01}});

// Sets the parts in the order they go on the wire. That order gives each part its place among the
// eleven, and the runs of zeros in the cases below count on it.
ProjectileState full() {
  ProjectileState s = bare();
  s.piercing = sim::Piercing{{kOneGen2}, 2};
  s.bounce = sim::ProjectileBounce{0.5f, 3};
  s.death_ricochet = sim::DeathRicochet{true};
  s.rebounds = sim::ProjectileRebounds{200};
  s.cast_identity = sim::ProjectileCastIdentity{sim::ClassKind::Eldritch, sim::Team::Blue};
  s.gravity = sim::ProjectileGravity{9.5f};
  s.drag = sim::ProjectileDrag{0.25f};
  s.ground_step = sim::ProjectileGroundStep{0.4f, true};
  s.splash = sim::ProjectileSplash{2.0f};
  s.effect = sim::ProjectileEffect{sim::StatusEffect::Stun{}, 1.5f};
  s.damage = sim::DamageDice{300, 2, 5};
  return s;
}
// A present part starts with a 1 byte and an absent one is a lone 0. Piercing sends its remaining
// count before its list of struck entities, the reverse of the order in which full() fills it. 200
// rebounds are C8 01, which is 72 + 128, and the team inside the cast identity has a presence byte
// of its own.
const Bytes kFullTail = cat({{0x01, 0x02, 0x01}, kOneGen2Leb,          // piercing: 2 more, one struck
                             {0x01}, f32(0.5f), {0x03},                // bounce
                             {0x01, 0x01},                             // death ricochet, spent
                             {0x01, 0xC8, 0x01},                       // 200 rebounds
                             {0x01, 0x02, 0x01, 0x01},                 // eldritch of blue
                             {0x01}, f32(9.5f), {0x01}, f32(0.25f),    // gravity, drag
                             {0x01}, f32(0.4f), {0x01},                // ground step, grounded
                             {0x01}, f32(2.0f),                        // splash
                             {0x01, 0x06}, f32(1.5f),                  // stun for 1.5 s
                             {0x01, 0xAC, 0x02, 0x02, 0x05}});         // dice

// Gives nullopt for refused bytes. This helper does not look at what the reader has left, so the
// refusal of a trailing byte comes from the codec itself.
std::optional<ProjectileState> decode(const Bytes& bytes) {
  Reader r(bytes);
  return payload_codec<ProjectileState>().decode(r);
}

// Queues the state's parts onto `target` and applies them.
void insert_parts(engine::ecs::World& world, const ProjectileState& state, Entity target) {
  engine::ecs::CommandQueue queue;
  // The commands write into `queue`, not into the world, so the queue has to outlive them and be
  // applied afterwards.
  engine::ecs::Commands commands(world, queue);
  auto entity = commands.entity(target);
  state.insert_parts(entity);
  // Until this call the target is unchanged; a test that looked at the world earlier would miss
  // the parts.
  queue.apply(world);
}

// Takes a plain function pointer, so a lambda passed here cannot capture. The change is made on a
// fresh bare() and cannot leak into another case.
ProjectileState with(void (*change)(ProjectileState&)) {
  ProjectileState s = bare();
  change(s);
  return s;
}

}  // namespace

TEST(ProjectileState, GoldenBytes) {
  // The zeros around a single part count the absent ones: rebounds is fourth, so 3 zeros come
  // before it and 7 after; the cast identity is fifth, so 4 and 6. Without an owner, one 0 byte
  // stands where kFiveLeb was.
  expect_golden({
      golden("no optional part: eleven 0 bytes after the projectile", bare(), cat({kBareHead, zeros(11)})),
      golden("every optional part", full(), cat({kBareHead, kFullTail})),
      golden("rebounds 200", with([](ProjectileState& s) { s.rebounds = sim::ProjectileRebounds{200}; }),
             cat({kBareHead, zeros(3), {0x01, 0xC8, 0x01}, zeros(7)})),
      golden("eldritch without a team", with([](ProjectileState& s) {
               // Class and team are separate: the part is present (01), the class is 02, and the
               // missing team is one 0 byte.
               s.cast_identity = sim::ProjectileCastIdentity{sim::ClassKind::Eldritch, std::nullopt};
             }),
             cat({kBareHead, zeros(4), {0x01, 0x02, 0x00}, zeros(6)})),
      golden("no owner", with([](ProjectileState& s) { s.component.owner.reset(); }),
             cat({{0xAC, 0x02}, v3(kPosition), v3(kVelocity), {0x02, 0x00}, f32(10.0f), f32(30.0f), {0x01},
                  zeros(11)})),
  });
}

TEST(ProjectileState, RefusesBadTagsIndexesNumbersAndEnds) {
  // Ten absent parts leave the reader at the tag of the dice, the last part. In the same way, four
  // zeros lead to the cast identity and nine to the status effect. Trailing zeros in a case make
  // up the rest of the eleven, so the spoiled part is the reason for the refusal.
  const Bytes before_dice = cat({kBareHead, zeros(10)});
  const Bytes before_identity = cat({kBareHead, zeros(4)});
  const Bytes before_effect = cat({kBareHead, zeros(9)});
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // The pierced count 0x40 claims 64 entities where ten bytes follow. The last row puts a 2 in the
  // tenth byte, which stands for 2 * 2^63 = 2^64, one more than 64 bits can hold. The rows with
  // numbers show that position, velocity, speed, gravity and the effect's time must be finite.
  const Case cases[] = {
      {"dice tag 2", cat({before_dice, {0x02}})},
      {"class 4", cat({before_identity, {0x01, 0x04, 0x00}, zeros(6)})},
      {"team 3", cat({before_identity, {0x01, 0x02, 0x01, 0x03}, zeros(6)})},
      {"ricochet byte 2", cat({kBareHead, zeros(2), {0x01, 0x02}, zeros(8)})},
      {"status effect 18", cat({before_effect, {0x01, 0x12}, f32(1.0f), zeros(1)})},
      {"rebounds in four bytes", cat({kBareHead, zeros(3), {0x01, 0x80, 0x80, 0x80, 0x01}, zeros(7)})},
      {"more pierced entities than bytes", cat({kBareHead, {0x01, 0x02, 0x40}, zeros(10)})},
      {"one byte short", cat({kBareHead, zeros(10)})},
      {"a byte after the last part", cat({kBareHead, zeros(12)})},
      {"position not a number", cat({{0xAC, 0x02}, v3({kNaN, 0.0f, 0.0f}), v3(kVelocity), {0x02}, kFiveLeb,
                                     f32(10.0f), f32(30.0f), {0x01}, zeros(11)})},
      {"velocity infinite", cat({{0xAC, 0x02}, v3(kPosition), v3({0.0f, kInf, 0.0f}), {0x02}, kFiveLeb,
                                 f32(10.0f), f32(30.0f), {0x01}, zeros(11)})},
      {"speed not a number", cat({{0xAC, 0x02}, v3(kPosition), v3(kVelocity), {0x02}, kFiveLeb, f32(10.0f),
                                  f32(kNaN), {0x01}, zeros(11)})},
      {"gravity infinite", cat({kBareHead, zeros(5), {0x01}, f32(-kInf), zeros(5)})},
      {"stun for a time that is not a number", cat({before_effect, {0x01, 0x06}, f32(kNaN), zeros(1)})},
      {"projectile number past 64 bits", {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02}},
  };
  for (const Case& c : cases) EXPECT_FALSE(decode(c.bytes).has_value()) << c.what;
}

TEST(ProjectileState, OwnerAndPiercedEntitiesArePairedWithTheReceiversEntities) {
  engine::netcode::EntityMap map;
  // Indexes and generations differ between the two sides, so an entity passed through unmapped
  // would fail the comparison.
  const Entity server[] = {{10, 0}, {11, 1}, {12, 0}, {13, 3}};
  const Entity client[] = {{1, 0}, {2, 0}, {3, 5}, {4, 0}};
  for (int i = 0; i < 4; ++i) map.insert(server[i], client[i]);

  ProjectileState s = bare();
  s.component.owner = server[0];
  s.piercing = sim::Piercing{{server[1], server[2], server[3]}, 1};
  auto codec = payload_codec<ProjectileState>();
  // The mapping function may be missing from a codec, so it is tested before the call.
  ASSERT_TRUE(codec.map_entities);
  // Mapping is a step apart from decoding and rewrites the state in place; until it runs, the
  // state holds the sender's entities.
  codec.map_entities(s, map);
  EXPECT_EQ(s.component.owner, std::optional(client[0]));
  // The hits keep the order in which they were sent.
  EXPECT_EQ(s.piercing->hits, (std::vector<Entity>{client[1], client[2], client[3]}));

  // An owner the receiver does not know is no owner; a pierced one is the placeholder.
  ProjectileState unknown = bare();
  unknown.component.owner = Entity{99, 0};
  unknown.piercing = sim::Piercing{{Entity{98, 0}}, 0};
  codec.map_entities(unknown, map);
  EXPECT_EQ(unknown.component.owner, std::nullopt);
  // The list keeps its length: the unknown entity is replaced where it stands and not dropped.
  EXPECT_EQ(unknown.piercing->hits, std::vector<Entity>{Entity::PLACEHOLDER});
}

TEST(ProjectileState, PartsGoOnTheCopyAndAbsentOnesStay) {
  engine::ecs::World world;
  // Starts with no components, so whatever is found on it below was put there by insert_parts.
  const Entity copy = world.spawn_empty();
  insert_parts(world, bare(), copy);
  EXPECT_EQ(*world.get<sim::Projectile>(copy), bare().component);
  EXPECT_FALSE(world.has<sim::ProjectileBounce>(copy));
  // Position and velocity travel in the state but are not among the inserted parts; whoever owns
  // the copy has to place and move it.
  EXPECT_FALSE(world.has<engine::scene::Transform>(copy));
  EXPECT_FALSE(world.has<sim::Velocity>(copy));

  const ProjectileState all = full();
  insert_parts(world, all, copy);
  // What a server reads off the copy is what it was given.
  ProjectileState read = ProjectileState::of(world, copy, all.projectile);
  // The copy has neither Transform nor Velocity to read from, so these two are filled in by hand
  // before the whole states are compared.
  read.position = all.position;
  read.velocity = all.velocity;
  EXPECT_EQ(read, all);

  // A later state without a bounce leaves the copy's bounce in place and replaces what it carries.
  ProjectileState later = bare();
  // Differs from the 10 already on the copy, so the check shows that the carried component was
  // replaced.
  later.component.damage = 4.0f;
  insert_parts(world, later, copy);
  EXPECT_EQ(world.get<sim::Projectile>(copy)->damage, 4.0f);
  // An absent part says nothing about the copy: it does not remove the component, so a bounce
  // given once stays until something else takes it off.
  EXPECT_EQ(*world.get<sim::ProjectileBounce>(copy), *all.bounce);
}

TEST(ProjectileState, AServerProjectileIsReadWithItsTransformAndVelocity) {
  engine::ecs::World world;
  // Has one optional component, the splash, so that the read must fill that part and leave the
  // other ten empty.
  const Entity shot = world.spawn(engine::scene::Transform::from_xyz(4.0f, 1.0f, -2.0f), sim::Velocity{{0.0f, 0.0f, 9.0f}},
                                  sim::Projectile{kFive, 7.0f, 9.0f, 1, 3}, sim::ProjectileSplash{1.5f});
  // The number 77 is the caller's; it is not looked up on the entity.
  const ProjectileState s = ProjectileState::of(world, shot, 77);
  EXPECT_EQ(s.projectile, 77u);
  EXPECT_EQ(s.position, Vec3(4.0f, 1.0f, -2.0f));
  EXPECT_EQ(s.velocity, Vec3(0.0f, 0.0f, 9.0f));
  EXPECT_EQ(s.component, (sim::Projectile{kFive, 7.0f, 9.0f, 1, 3}));
  EXPECT_EQ(s.splash, std::optional(sim::ProjectileSplash{1.5f}));
  // The `||` turns each optional into whether it holds a value, so one part that is present by
  // mistake makes the whole expression true.
  EXPECT_FALSE(s.piercing || s.bounce || s.death_ricochet || s.rebounds || s.cast_identity || s.gravity || s.drag ||
               s.ground_step || s.effect || s.damage);
}
