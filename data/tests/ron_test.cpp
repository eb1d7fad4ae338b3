// The content reader on small texts: one table, each row a text and either the expected fault
// (a fragment of its description) or a check of what was read.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "data/content.hpp"

using namespace brindlemar::data;
using brindlemar::sim::ClassKind;
using brindlemar::sim::RuneEffect;
using brindlemar::sim::StatusEffect;

namespace {

const std::map<std::string, std::string> kRequired = {
    {"id", R"("bolt")"}, {"name", R"("Bolt")"},  {"kind", "Projectile"}, {"power_cost", "5.0"},
    {"cast_time", "0.0"}, {"cooldown", "1.0"}, {"damage", "10.0"},
};

// A file with one Wizard class holding one spell: the seven required keys (minus `without`)
// followed by `extra`.
std::string spell_doc(const std::string& extra, const std::string& without = "", const std::string& head = "") {
  std::string spell;
  for (const auto& [key, value] : kRequired)
    if (key != without) spell += key + ": " + value + ", ";
  return head + "(classes: [(kind: Wizard, name: \"W\", power_regen: 8.0, spells: [(" + spell + extra + ")])])";
}

const SpellDef& only_spell(const GameContent& c) { return c.classes.at(0).spells.at(0); }

std::string nested_lists(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

using Check = std::function<void(const GameContent&)>;

struct Case {
  std::string label;
  std::string text;
  std::string error;  // fragment of the fault's description; empty when the text must read
  Check check = nullptr;
};

const std::string kReads;  // the text must read

// `Some(A(` repeated: two levels per pair.
std::string nested_some(int pairs) {
  std::string s;
  for (int i = 0; i < pairs; ++i) s += "Some(A(";
  s += "1";
  for (int i = 0; i < pairs; ++i) s += "))";
  return s;
}

Check spell_check(std::function<void(const SpellDef&)> f) {
  return [f](const GameContent& c) { f(only_spell(c)); };
}

std::vector<Case> cases() {
  std::vector<Case> out = {
      // Root and document shape.
      {"empty classes", "(classes: [])", kReads, [](const GameContent& c) { EXPECT_TRUE(c.classes.empty()); }},
      {"named root", "GameContent(classes: [])", kReads,
       [](const GameContent& c) { EXPECT_TRUE(c.classes.empty()); }},
      {"empty text", "", "expected a `GameContent` record, found the end of the text"},
      {"only comments", "  // nothing\n /* here */\n", "found the end of the text"},
      {"trailing text", "(classes: []) (classes: [])", "unexpected `(` after the root record"},
      {"trailing comment without newline", "(classes: []) // end", kReads},
      {"trailing commas", "(classes: [(kind: Wizard, name: \"W\", power_regen: 1, spells: [],),],)", kReads},
      {"nested block comment", "/* a /* b */ c */ (classes: [])", kReads},
      {"unclosed nested block comment", "/* a /* b */ (classes: [])", "unclosed block comment"},
      {"unclosed block comment at the end", "(classes: []) /* tail", "unclosed block comment"},
      {"wrong root name", "Content(classes: [])", "expected a `GameContent` record, found `Content`"},
      {"missing root key", "(classes_: [])", "missing key `classes` in `GameContent`"},
      {"duplicate root key", "(classes: [], classes: [])", "duplicate key `classes` in `GameContent`"},
      {"missing comma", "(classes: [] other: 1)", "expected `,` or `)`, found `other`"},
      {"missing comma in a list", "(classes: [(kind: Wizard, name: \"W\", power_regen: 1, spells: []) ()])",
       "expected `,` or `]`"},
      {"stray slash", "(classes: [] / )", "expected `,` or `)`, found `/`"},
      {"invalid UTF-8", "(classes: []) // \xC3\x28", "not valid UTF-8"},
      {"unicode line separator is white space", "(classes:\u2028[])", kReads},
      {"no-break space is not white space", "(classes:\u00A0[])", "expected a list `[`, found U+00A0 (no-break space)"},
      {"byte order mark is named", "\uFEFF(classes: [])", "found U+FEFF (byte order mark)"},
      {"NUL is named", std::string("(classes: [])\0", 14), "unexpected U+0000 (NUL) after the root record"},

      // Extensions.
      {"extension unknown", "#![enable(fancy)] (classes: [])", "unknown extension `fancy`"},
      {"extension names are lower case", "#![enable(IMPLICIT_SOME)] (classes: [])",
       "unknown extension `IMPLICIT_SOME`"},
      {"extension list with spaces and trailing comma",
       "# ! [ enable ( implicit_some , unwrap_newtypes , ) ]\n#![enable(unwrap_variant_newtypes)] (classes: [])",
       kReads},
      {"attribute other than enable, type and schema", "#![allow(implicit_some)] (classes: [])",
       "unknown attribute `allow`, expected `enable`, `type` or `schema`"},
      {"empty enable", "#![enable()] (classes: [])", "expected an extension name"},
      {"explicit names: root without name", "#![enable(explicit_struct_names)] (classes: [])",
       "the record name `GameContent` is required"},
      {"explicit names: nested record without name",
       spell_doc("wall: Some((length: 1, height: 1, thickness: 1, distance: 1, health: 1, lifetime: 1))", "",
                 "#![enable(explicit_struct_names)] GameContent"),
       "the record name `ClassDef` is required"},

      // The spell record.
      {"minimal spell takes the defaults", spell_doc(""), kReads, spell_check([](const SpellDef& s) {
         SpellDef expected;
         expected.id = "bolt";
         expected.name = "Bolt";
         expected.kind = SpellKind::Projectile;
         expected.power_cost = 5;
         expected.cooldown = 1;
         expected.damage = 10;
         EXPECT_EQ(s, expected);
         EXPECT_EQ(s.availability.kind, SpellAvailability::Kind::Available);
         EXPECT_EQ(s.bounce_lifetime, 0.9f);
         EXPECT_EQ(s.lifetime, 3.0f);
         EXPECT_EQ(s.unlock_level, 1);
       })},
      {"duplicate speed", spell_doc("speed: 1.0, speed: 2.0"), "duplicate key `speed` in `SpellDef`"},
      {"unknown key with every kind of value is skipped",
       spell_doc(R"(extra: {"a": [1, 2.5, 'c', '\'', '\u{e9}', r#"raw "q""#, b"by\xFFtes", br"raw bytes"],
                 (): (x: Some(Foo(y: -0x1F_FF,)), z: None, w: (1, 2)), true: [inf, -NaN, +1_000, 0b1010, 0o17,
                 .5e-3, 1., 1e+1_0, Unit, r#key.with-dots]}, )"),
       kReads},
      {"unknown key with a malformed value", spell_doc("extra: (1 2)"), "expected `,` or `)`, found `2`"},
      {"unknown key with an empty list slot", spell_doc("extra: [1,,2]"), "expected a value, found `,`"},
      {"unknown key with an unterminated string", spell_doc("extra: \"open"), "unterminated string"},
      {"unknown key with an unterminated raw string", spell_doc("extra: r##\"open\"# "), "unterminated raw string"},
      {"unknown key with a bad char literal", spell_doc("extra: 'ab'"), "exactly one character"},
      {"unknown key with Some lacking parentheses", spell_doc("extra: Some"), "expected `(` after `Some`"},
      {"unknown key with a malformed number", spell_doc("extra: 12abc"), "malformed number"},
      {"unknown key with a bare prefix", spell_doc("extra: 0x"), "must be followed by a digit"},
      {"unknown keys in nested records, classes and root",
       "(version: 3, classes: [(kind: Wizard, name: \"W\", power_regen: 1, notes: \"x\", spells: [(" +
           std::string("id: \"a\", name: \"A\", kind: Wall, power_cost: 1, cast_time: 0, cooldown: 1, damage: 0, "
                       "wall: Some((length: 1, height: 2, thickness: 0.5, distance: 2, health: 50, lifetime: 10, "
                       "colour: \"grey\")))])])"),
       kReads, spell_check([](const SpellDef& s) { EXPECT_EQ(s.wall->health, 50.0f); })},

      // Enumerations list their names.
      {"unknown spell kind", spell_doc("kind: Missile", "kind"),
       "unknown `SpellKind` variant `Missile`, expected one of `Projectile`, `Aoe`, `Beam`, `SelfBuff`, "
       "`AllyBuff`, `Heal`, `Transfer`, `Drain`, `Wall`, `DismissWall`, `Rune`, `DispelRune`"},
      {"unknown class kind", "(classes: [(kind: Mage, name: \"W\", power_regen: 1, spells: [])])",
       "unknown `ClassKind` variant `Mage`, expected one of `Wizard`, `Psionic`, `Eldritch`, `Healer`"},
      {"unknown availability", spell_doc("availability: Retired"),
       "expected one of `Available`, `PendingVisualReview`, `UnresolvedRule`, `PendingImplementation`, "
       "`UnresolvedChild`, `RetiredClassAlias`"},
      {"unknown volley layout", spell_doc("volley: Some((count: 2, spacing: 1, layout: Grid, distance: 1, height: 0))"),
       "expected one of `Row`, `Column`, `TwoRows`"},
      {"unknown rune effect", spell_doc("rune_effect: Some(Freeze(speed: 1))"),
       "expected one of `Status`, `FatigueStrike`, `Halt`"},
      {"unknown status effect", spell_doc("effect: Some(Haste(percent: 1))"),
       "unknown `StatusEffect` variant `Haste`, expected one of `Dot`, `Slow`, `Speed`"},
      {"unit variant with parentheses", spell_doc("availability: RetiredClassAlias(reference_spell: 1)"),
       "`RetiredClassAlias` is written without parentheses"},
      {"struct availability", spell_doc("availability: UnresolvedRule(reference_spell: 12)"), kReads,
       spell_check([](const SpellDef& s) {
         EXPECT_EQ(s.availability.kind, SpellAvailability::Kind::UnresolvedRule);
         EXPECT_EQ(s.availability.reference_spell, 12);
       })},
      {"struct availability written bare", spell_doc("availability: UnresolvedRule"),
       "`UnresolvedRule` needs its payload in parentheses"},
      {"struct availability without its key", spell_doc("availability: UnresolvedChild()"),
       "missing key `reference_spell` in `UnresolvedChild`"},
      {"retired availability", spell_doc("availability: RetiredClassAlias"), kReads,
       spell_check([](const SpellDef& s) { EXPECT_EQ(s.availability.kind, SpellAvailability::Kind::RetiredClassAlias); })},
      {"stun is bare", spell_doc("effect: Some(Stun)"), kReads,
       spell_check([](const SpellDef& s) { EXPECT_EQ(s.effect, StatusEffect(StatusEffect::Stun{})); })},
      {"stun with parentheses", spell_doc("effect: Some(Stun())"), "`Stun` is written without parentheses"},
      {"status effect payload field missing", spell_doc("effect: Some(Resistance(percent: 25))"),
       "missing key `element` in `Resistance`"},
      {"status effect written bare", spell_doc("effect: Some(Speed)"), "`Speed` needs its payload"},

      // Integer ranges per field, float forms.
      {"unlock level 255", spell_doc("unlock_level: 255"), kReads,
       spell_check([](const SpellDef& s) { EXPECT_EQ(s.unlock_level, 255); })},
      {"unlock level 256", spell_doc("unlock_level: 256"), "256 out of range for an unsigned 8-bit field (0 to 255)"},
      {"negative max targets", spell_doc("max_targets: -1"), "negative value for an unsigned 8-bit field"},
      {"float element", spell_doc("element: 1.0"), "expected an unsigned 8-bit integer, found a float"},
      {"reference spell 65535 in hex", spell_doc("reference_spell: Some(0xFFFF)"), kReads,
       spell_check([](const SpellDef& s) { EXPECT_EQ(s.reference_spell, 65535); })},
      {"reference spell 65536", spell_doc("reference_spell: Some(65536)"), "out of range for an unsigned 16-bit"},
      {"dice count 256", spell_doc("damage_dice: Some((sides: 6, count: 256, base: 0))"),
       "out of range for an unsigned 8-bit"},
      {"fatigue minimum 70000", spell_doc("fatigue: Some((base: 1, minimum: 70000, level: 1))"),
       "out of range for an unsigned 16-bit"},
      {"string where a number belongs", spell_doc("speed: \"fast\""), "expected a number, found `\"`"},
      {"number where a string belongs", spell_doc("model: Some(5)"), "expected a string, found `5`"},
      {"number forms for floats", spell_doc("speed: 1_0.5_0, range: +3, health_cost: 1e3, lifetime: .5, "
                                            "gravity: 1., drag: 2.5f32, splash_radius: -0.0, ground_step: 1e60"),
       kReads, spell_check([](const SpellDef& s) {
         EXPECT_EQ(s.speed, 10.5f);
         EXPECT_EQ(s.range, 3.0f);
         EXPECT_EQ(s.health_cost, 1000.0f);
         EXPECT_EQ(s.lifetime, 0.5f);
         EXPECT_EQ(s.gravity, 1.0f);
         EXPECT_EQ(s.drag, 2.5f);
         EXPECT_TRUE(std::signbit(s.splash_radius));
         EXPECT_TRUE(std::isinf(s.ground_step));
       })},
      {"whole number damage", spell_doc("damage: -25", "damage"), kReads,
       spell_check([](const SpellDef& s) { EXPECT_EQ(s.damage, -25.0f); })},
      {"special floats", spell_doc("speed: inf, range: -inf, gravity: NaN, drag: 1e-60"), kReads,
       spell_check([](const SpellDef& s) {
         EXPECT_EQ(s.speed, INFINITY);
         EXPECT_EQ(s.range, -INFINITY);
         EXPECT_TRUE(std::isnan(s.gravity));
         EXPECT_EQ(s.drag, 0.0f);
       })},
      {"exponent without digits", spell_doc("speed: 1e"), "an exponent needs digits"},
      {"bool", spell_doc("death_bounce: true, invisible_projectile: false"), kReads,
       spell_check([](const SpellDef& s) { EXPECT_TRUE(s.death_bounce); })},
      {"bool misspelt", spell_doc("death_bounce: True"), "expected `true` or `false`, found `True`"},

      // Options.
      {"wall without Some", spell_doc("wall: (length: 1, height: 1, thickness: 1, distance: 1, health: 1, lifetime: 1)"),
       "expected `Some(...)` or `None`, found `(`"},
      {"Some with a trailing comma and None", spell_doc("model: Some(\"m.glb\",), hit_model: None"), kReads,
       spell_check([](const SpellDef& s) {
         EXPECT_EQ(s.model, "m.glb");
         EXPECT_EQ(s.hit_model, std::nullopt);
       })},
      {"death motion without bounce; bounce without remaining",
       spell_doc("death_motion: Some((count: 3, speed: 2, gravity: 9, horizontal_spread: 40, vertical_spread: 20)), "
                 "bounce: Some((restitution: 0.5))"),
       "missing key `remaining` in `ProjectileBounce`"},

      // Strings.
      {"escapes and raw strings", spell_doc(R"(cast_sound: Some("a\"b\\c\n\t\u{1F600}\x41\xC3\xA9"), hit_sound: Some(r#"say "hi""#))"),
       kReads, spell_check([](const SpellDef& s) {
         EXPECT_EQ(s.cast_sound, "a\"b\\c\n\t\U0001F600A\u00E9");
         EXPECT_EQ(s.hit_sound, "say \"hi\"");
       })},
      {"unknown escape", spell_doc(R"(cast_sound: Some("\q"))"), "unknown escape"},
      {"non-ASCII byte escape in text", spell_doc(R"(cast_sound: Some("\x80"))"), "must spell whole UTF-8 characters"},
      {"surrogate escape", spell_doc(R"(cast_sound: Some("\u{D800}"))"), "does not name a character"},

      // Rune effects: the newtype payload, named or not, unwrapped only with the extension.
      {"rune status", spell_doc("rune_effect: Some(Status((effect: Bleeding(damage: 6.0), duration: 6.0)))"), kReads,
       spell_check([](const SpellDef& s) {
         EXPECT_EQ(s.rune_effect,
                   RuneEffect(RuneEffect::Status{{StatusEffect::Bleeding{6.0f}, 6.0f}}));
       })},
      {"rune status with record name",
       spell_doc("rune_effect: Some(Status(ProjectileEffect(effect: Bleeding(damage: 6.0), duration: 6.0,),))"),
       kReads, spell_check([](const SpellDef& s) {
         EXPECT_EQ(s.rune_effect, RuneEffect(RuneEffect::Status{{StatusEffect::Bleeding{6.0f}, 6.0f}}));
       })},
      {"rune status with a wrong record name",
       spell_doc("rune_effect: Some(Status(WallSpec(effect: Stun, duration: 1)))"),
       "expected a `ProjectileEffect` record, found `WallSpec`"},
      {"rune status unwrapped without the extension",
       spell_doc("rune_effect: Some(Status(effect: Stun, duration: 1))"), "expected a `ProjectileEffect` record"},
      {"rune status unwrapped with the extension",
       spell_doc("rune_effect: Some(Status(effect: HeadingTwist(degrees: 120), duration: 1))", "",
                 "#![enable(unwrap_variant_newtypes)]"),
       kReads, spell_check([](const SpellDef& s) {
         EXPECT_EQ(s.rune_effect, RuneEffect(RuneEffect::Status{{StatusEffect::HeadingTwist{120}, 1.0f}}));
       })},
      {"rune status unwrapped, a key missing",
       spell_doc("rune_effect: Some(Status(duration: 1))", "", "#![enable(unwrap_variant_newtypes)]"),
       "missing key `effect` in `ProjectileEffect`"},
      {"fatigue strike and halt", spell_doc("rune_effect: Some(FatigueStrike(percent: 100))"), kReads,
       spell_check([](const SpellDef& s) { EXPECT_EQ(s.rune_effect, RuneEffect(RuneEffect::FatigueStrike{100})); })},

      // RON's grammar where the content rules leave it open: number suffixes, escapes, bases.
      {"suffixes of the field's own type", spell_doc("speed: 2.5f32, range: 3f32, max_targets: 3u8, "
                                                     "reference_spell: Some(0x1Fu16), gravity: inff32"),
       kReads, spell_check([](const SpellDef& s) {
         EXPECT_EQ(s.speed, 2.5f);
         EXPECT_EQ(s.range, 3.0f);
         EXPECT_EQ(s.max_targets, 3);
         EXPECT_EQ(s.reference_spell, 31);
         EXPECT_EQ(s.gravity, INFINITY);
       })},
      {"64-bit float suffix for a 32-bit field", spell_doc("speed: 2.5f64"), "expected a 32-bit float, found `2.5f64`"},
      {"integer suffix for a float field", spell_doc("speed: 3u8"), "expected a 32-bit float, found `3u8`"},
      {"wider suffix for an 8-bit field", spell_doc("max_targets: 3u16"), "found `3u16`"},
      {"signed suffix for an unsigned field", spell_doc("max_targets: 3i8"), "found `3i8`"},
      {"float suffix for an integer field", spell_doc("max_targets: 3f32"), "found a float"},
      {"suffixed value outside its type", spell_doc("extra: 300u8"), "`300u8` does not fit its type `u8`"},
      {"negative value with an unsigned suffix", spell_doc("extra: -1u128"), "does not fit its type `u128`"},
      {"unknown suffix", spell_doc("extra: 3u7"), "malformed number"},
      {"JSON escape \\/", spell_doc(R"(cast_sound: Some("\/"))"), "unknown escape, found `/`"},
      {"JSON escape \\b", spell_doc(R"(cast_sound: Some("\b"))"), "unknown escape, found `b`"},
      {"JSON escape \\f", spell_doc(R"(cast_sound: Some("\f"))"), "unknown escape, found `f`"},
      {"byte escapes that stop inside a character", spell_doc(R"(cast_sound: Some("\xE2\x82"))"),
       "must spell whole UTF-8 characters"},
      {"byte escapes that are not UTF-8", spell_doc(R"(cast_sound: Some("\xC3\x28"))"),
       "must spell whole UTF-8 characters"},
      {"byte escape above 7F in a character", spell_doc(R"(extra: '\xC3')"), "in a character stops at 7F"},
      {"hexadecimal float", spell_doc("speed: 0x10"), "cannot be written in hexadecimal"},
      {"octal float", spell_doc("speed: 0o7"), "cannot be written in octal"},
      {"binary float", spell_doc("speed: -0b1"), "cannot be written in binary"},
      {"minus zero for unsigned fields", spell_doc("max_targets: -0, element: -0x0, unlock_level: -0u8"), kReads,
       spell_check([](const SpellDef& s) {
         EXPECT_EQ(s.max_targets, 0);
         EXPECT_EQ(s.unlock_level, 0);
       })},

      // Skipped values hold any RON value, and only well-formed ones.
      {"skipped byte literals, byte strings and suffixed numbers",
       spell_doc(R"(extra: [b'a', b'\'', b'\x7F', b'\n', b"\xFF\u{e9}", 3u8, -128i8, 2.5f64, NaNf32,
                            340282366920938463463374607431768211455u128])"),
       kReads},
      {"skipped byte literal outside ASCII", spell_doc("extra: b'\u00E9'"), "holds one ASCII character"},
      {"skipped byte literal with a Unicode escape", spell_doc(R"(extra: b'\u{41}')"), "cannot hold a `\\u` escape"},
      {"skipped Unicode and raw identifiers",
       spell_doc("gr\u00F6\u00DFe: 3, extra: [caf\u00E9, (na\u00EFve: \u03A9mega(1)), r#caf\u00E9, r#type(1), "
                 "\u4E2D\u6587, _x1]"),
       kReads},
      {"skipped ranges",
       spell_doc("extra: [0..5, 1..=3, ..5, ..=5, 2.., .., 0.6..4.3, -1.5..-0.5, b'A'..=b'Z', inff32..2.0]"), kReads},
      {"skipped range without its end", spell_doc("extra: 1..="), "`..=` needs an end bound"},
      {"skipped range with spaces", spell_doc("extra: 1 .. 2"), "expected `,` or `)`, found `.`"},
      {"range for a float field", spell_doc("speed: 1..2"), "expected `,` or `)`, found `.`"},
      {"skipped struct with a positional field after named ones", spell_doc("extra: (a: 1, 2)"),
       "a positional field among named ones, found `2`"},
      {"skipped tuple struct with a named field after positional ones", spell_doc("extra: Foo(1, a: 2)"),
       "a named field among positional ones, found `a`"},
      {"named field in a list", spell_doc("extra: [a: 1]"), "expected `,` or `]`, found `:`"},
      {"skipped fields with comments before their colons",
       spell_doc("extra: (x /* c */ : 1, y // to the end of the line\n : Foo(z /* a /* nested */ b */: 2))"), kReads},
      {"known key with a comment before its colon", spell_doc("speed /* c */ : 2.5"), kReads,
       spell_check([](const SpellDef& s) { EXPECT_EQ(s.speed, 2.5f); })},
      {"skipped field whose comment before the colon is unclosed", spell_doc("extra: (x /* c : 1)"),
       "unclosed block comment"},
      {"skipped Some holding an unwrapped struct", spell_doc("extra: Some(a: 4, b: (c: 5),)", "",
                                                             "#![enable(unwrap_variant_newtypes)]"),
       kReads},
      {"skipped Some holding a struct without unwrap_variant_newtypes", spell_doc("extra: Some(a: 4)"),
       "expected `)`, found `:`"},
      {"skipped Some with an unwrapped struct and a positional field",
       spell_doc("extra: Some(a: 4, 5)", "", "#![enable(unwrap_variant_newtypes)]"),
       "a positional field among named ones, found `5`"},
      // Under unwrap_variant_newtypes RON reads `Some(42, true)` as Some((42, true)) and `Some()` as
      // Some(()): the tuple or unit inside gives its parentheses to the Some.
      {"skipped Some holding an unwrapped tuple", spell_doc("extra: [Some(42, true), Some(1, (2, 3), [4],), Some(5,)]",
                                                            "", "#![enable(unwrap_variant_newtypes)]"),
       kReads},
      {"skipped Some holding the unwrapped unit", spell_doc("extra: Some()", "", "#![enable(unwrap_variant_newtypes)]"),
       kReads},
      {"skipped Some holding two values without unwrap_variant_newtypes", spell_doc("extra: Some(42, true)"),
       "expected `)`, found `true`"},
      {"skipped empty Some without unwrap_variant_newtypes", spell_doc("extra: Some()"), "expected a value, found `)`"},
      {"skipped Some with an unwrapped tuple and a named field",
       spell_doc("extra: Some(4, a: 5)", "", "#![enable(unwrap_variant_newtypes)]"),
       "a named field among positional ones, found `a`"},
      {"skipped structs named by raw keywords",
       spell_doc("extra: [r#true(false), r#false, r#None(1), r#Some(x: 1), r#Some(1, 2)]"), kReads},
      // As values of a typed field, raw identifiers are no keywords either.
      {"raw true for a boolean", spell_doc("invisible_projectile: r#true"), "expected `true` or `false`, found `r#true`"},
      {"raw None for an option", spell_doc("model: r#None"), "expected `Some(...)` or `None`, found `r#None`"},
      {"raw Some for an option", spell_doc("reference_spell: r#Some(3)"), "expected `Some(...)` or `None`, found `r#Some`"},
      {"raw Some for an option with implicit_some", spell_doc("reference_spell: r#Some(3)", "", "#![enable(implicit_some)]"),
       "expected an integer, found `r#Some`"},
      {"raw keyword after the root record", "(classes: []) r#true(false)", "unexpected `r#true` after the root record"},
      {"type and schema attributes", "#![type = \"GameContent\"]\n#![schema = r\"content.json\"] (classes: [])", kReads},
      {"type attribute without a string", "#![type = GameContent] (classes: [])", "expected a string"},

      // Nesting: the spell record sits at depth 5, so 123 nested lists reach the limit of 128.
      {"skipped value at the nesting limit", spell_doc("extra: " + nested_lists(123)), kReads},
      {"skipped value beyond the nesting limit", spell_doc("extra: " + nested_lists(124)),
       "nesting deeper than 128 levels"},
      {"Some and records count as levels", spell_doc("extra: " + nested_some(61)), kReads},
      {"Some and records beyond the limit", spell_doc("extra: " + nested_some(62)), "nesting deeper than 128 levels"},
      {"unbalanced brackets inside a value", spell_doc("extra: " + std::string(100000, '(')),
       "nesting deeper than 128 levels"},
  };

  // Every required key of the spell, left out, is named.
  for (const auto& [key, value] : kRequired)
    out.push_back({"missing " + key, spell_doc("", key), "missing key `" + key + "` in `SpellDef`"});
  return out;
}

}  // namespace

TEST(RonReader, Snippets) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.label);
    try {
      const GameContent content = GameContent::from_ron(c.text);
      if (!c.error.empty()) {
        ADD_FAILURE() << "read without error; expected: " << c.error;
      } else if (c.check) {
        c.check(content);
      }
    } catch (const DataError& e) {
      if (c.error.empty()) {
        ADD_FAILURE() << e.message();
      } else {
        EXPECT_NE(e.description().find(c.error), std::string::npos) << e.message();
        EXPECT_EQ(e.message().rfind("failed to parse RON content: ", 0), 0u);
      }
    }
  }
}

// A text over the content limit is refused by its size before a byte is looked at; one at the limit
// is read (these spaces, to their end).
TEST(RonReader, ATextOverTheContentLimitIsRefusedByItsSize) {
  for (const std::size_t size : {kMaxContentBytes, kMaxContentBytes + 1}) {
    SCOPED_TRACE(size);
    try {
      GameContent::from_ron(std::string(size, ' '));
      ADD_FAILURE() << "read without error";
    } catch (const DataError& e) {
      EXPECT_EQ(e.description(), size > kMaxContentBytes ? "the text is 16777217 bytes, more than the 16777216 a "
                                                           "content file may hold"
                                                         : "expected a `GameContent` record, found the end of the text");
    }
  }
}

TEST(RonReader, MissingRequiredKeyIsTheFirstInDeclarationOrder) {
  // `id` comes before `damage` in the spell record, whatever the order in the text.
  const std::string text = "(classes: [(kind: Wizard, name: \"W\", power_regen: 1, spells: [(kind: Beam)])])";
  try {
    GameContent::from_ron(text);
    FAIL();
  } catch (const DataError& e) {
    EXPECT_EQ(e.description(), "missing key `id` in `SpellDef`");
  }
}

TEST(RonReader, ErrorTextGivesTheSpanAsLinesAndColumns) {
  const std::string text =
      "(classes: [(kind: Wizard, name: \"Wizard\", power_regen: 8, spells: [(\n"
      "  id: \"a\", name: \"é\", kind: Projectile, power_cost: 1,\n"
      "  cast_time: 0, cooldown: 1, damage: 1, speed: 2, speed: 3)])])";
  try {
    GameContent::from_ron(text);
    FAIL();
  } catch (const DataError& e) {
    EXPECT_EQ(e.message(), "failed to parse RON content: 3:51-3:56: duplicate key `speed` in `SpellDef`");
    EXPECT_EQ(e.start(), (TextPosition{3, 51}));
    EXPECT_EQ(e.end(), (TextPosition{3, 56}));
    EXPECT_STREQ(e.what(), e.message().c_str());
  }
  try {
    GameContent::from_ron("(classes: [\n  (kind: Wizard, name: \"é\", power_regen: x)])");
    FAIL();
  } catch (const DataError& e) {
    // Columns count characters: the two-byte é is one column.
    EXPECT_EQ(e.message(), "failed to parse RON content: 2:42-2:43: expected a number, found `x`");
  }
}

TEST(RonReader, ImplicitSomeReadsBothForms) {
  const std::string wall = "(length: 4, height: 2, thickness: 0.5, distance: 3, health: 80, lifetime: 20)";
  const std::string ext = "#![enable(implicit_some)]\n";
  const GameContent bare = GameContent::from_ron(spell_doc("wall: " + wall + ", model: \"m\", reference_spell: 7", "", ext));
  const GameContent some =
      GameContent::from_ron(spell_doc("wall: Some(" + wall + "), model: Some(\"m\"), reference_spell: Some(7)", "", ext));
  EXPECT_EQ(bare, some);
  EXPECT_EQ(only_spell(bare).wall->lifetime, 20.0f);
  EXPECT_EQ(only_spell(bare).reference_spell, 7);
  EXPECT_EQ(only_spell(GameContent::from_ron(spell_doc("model: None", "", ext))).model, std::nullopt);
}

// Under unwrap_variant_newtypes a record inside `Some` may give its parentheses to the `Some`, nested
// ones too, as RON reads `Some(a: 4)`; it then carries no name, even under explicit_struct_names.
TEST(RonReader, UnwrapVariantNewtypesReadsRecordsInsideSomeBothWays) {
  const std::string wall = "length: 4, height: 2, thickness: 0.5, distance: 3, health: 80, lifetime: 20";
  const std::string motion = "count: 3, speed: 2, gravity: 9, horizontal_spread: 40, vertical_spread: 20";
  const std::string ext = "#![enable(unwrap_variant_newtypes)]\n";
  const GameContent wrapped = GameContent::from_ron(spell_doc(
      "wall: Some((" + wall + ")), death_motion: Some((" + motion + ", bounce: Some((restitution: 0.5, remaining: 2)))), "
      "model: Some(\"m\")", "", ext));
  const GameContent unwrapped = GameContent::from_ron(spell_doc(
      "wall: Some(" + wall + ",), death_motion: Some(" + motion + ", bounce: Some(restitution: 0.5, remaining: 2)), "
      "model: Some(\"m\")", "", ext));
  EXPECT_EQ(unwrapped, wrapped);
  // As written by hand: the first field on a line of its own, or after a space.
  const GameContent by_hand = GameContent::from_ron(spell_doc(
      "wall: Some(\n    " + wall + ",\n  ), death_motion: Some( " + motion +
          ", bounce: Some(\t/* rebound */ restitution: 0.5, remaining: 2)), model: Some(\"m\")",
      "", ext));
  EXPECT_EQ(by_hand, wrapped);
  EXPECT_EQ(only_spell(unwrapped).death_motion->bounce->remaining, 2);
  EXPECT_EQ(only_spell(unwrapped).wall->lifetime, 20.0f);
  const GameContent named = GameContent::from_ron(
      "#![enable(unwrap_variant_newtypes, explicit_struct_names)]\n"
      "GameContent(classes: [ClassDef(kind: Healer, name: \"H\", power_regen: 1, spells: [SpellDef(\n"
      "  id: \"w\", name: \"W\", kind: Wall, power_cost: 1, cast_time: 0, cooldown: 1, damage: 0,\n"
      "  wall: Some(" + wall + "))])])");
  EXPECT_EQ(only_spell(named).wall, only_spell(wrapped).wall);
  struct Refused {
    std::string text;
    std::string error;
  };
  const Refused refused[] = {
      {spell_doc("wall: Some(" + wall + ")"), "expected a `WallSpec` record, found `length`"},
      {spell_doc("wall: Some(length: 4)", "", ext), "missing key `height` in `WallSpec`"},
      // The record took the Some's `)`: one more closes the spell, and the list finds it.
      {spell_doc("wall: Some(" + wall + ") )", "", ext), "expected `,` or `]`, found `)`"},
      {spell_doc("reference_spell: Some(value: 3)", "", ext), "expected an integer, found `value`"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.text);
    try {
      GameContent::from_ron(r.text);
      ADD_FAILURE() << "read without error";
    } catch (const DataError& e) {
      EXPECT_NE(e.description().find(r.error), std::string::npos) << e.message();
    }
  }
}

TEST(RonReader, ExplicitStructNamesAcceptNamedRecords) {
  const std::string text =
      "#![enable(explicit_struct_names)]\n"
      "GameContent(classes: [ClassDef(kind: Healer, name: \"H\", power_regen: 1, spells: [SpellDef(\n"
      "  id: \"w\", name: \"W\", kind: Wall, power_cost: 1, cast_time: 0, cooldown: 1, damage: 0,\n"
      "  wall: Some(WallSpec(length: 1, height: 1, thickness: 1, distance: 1, health: 1, lifetime: 1)),\n"
      "  death_motion: Some(DeathMotion(count: 1, speed: 1, gravity: 1, horizontal_spread: 1, vertical_spread: 1,\n"
      "    bounce: Some(ProjectileBounce(restitution: 0.5, remaining: 2)))),\n"
      "  rune_effect: Some(Status(ProjectileEffect(effect: Stun, duration: 1))))])])";
  const GameContent c = GameContent::from_ron(text);
  EXPECT_EQ(only_spell(c).death_motion->bounce->remaining, 2);
}
