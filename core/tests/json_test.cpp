#include "core/json.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/text_num.hpp"

namespace {

namespace json = core::json;
using Kind = json::Value::Kind;

json::Value parse(std::string_view text) {
  auto r = json::read(text);
  EXPECT_TRUE(r) << text << ": " << r.error.text();
  return r ? *r.value : json::Value();
}

TEST(JsonWrite, KeysInByteOrderUnlessInsertionOrderIsAsked) {
  json::Value line;
  line["t"] = 1.5;
  line["event"] = "cast";
  line["slot"] = 2;
  line["origin"] = json::Array{0.0f, 1.0f, -30.0f};
  line["dir"] = nullptr;
  line["caster_team"] = "Red";
  EXPECT_EQ(json::write(line),
            R"({"caster_team":"Red","dir":null,"event":"cast","origin":[0.0,1.0,-30.0],"slot":2,"t":1.5})");
  EXPECT_EQ(json::write(line, {.insertion_order = true}),
            R"({"t":1.5,"event":"cast","slot":2,"origin":[0.0,1.0,-30.0],"dir":null,"caster_team":"Red"})");
  // Byte order of the UTF-8 text: upper case before lower case, non-ASCII after ASCII.
  const json::Value keys = json::Object{{"\xC3\xA9", 1}, {"z", 2}, {"B", 3}, {"a", 4}, {"", 5}};
  EXPECT_EQ(json::write(keys), "{\"\":5,\"B\":3,\"a\":4,\"z\":2,\"\xC3\xA9\":1}");
}

TEST(JsonWrite, PrettyUsesTwoSpaces) {
  const json::Value v =
      json::Object{{"b", json::Array{1, json::Array{}, json::Object{}}}, {"a", json::Object{{"x", true}}}};
  EXPECT_EQ(json::write(v, {.pretty = true}),
            "{\n"
            "  \"a\": {\n"
            "    \"x\": true\n"
            "  },\n"
            "  \"b\": [\n"
            "    1,\n"
            "    [],\n"
            "    {}\n"
            "  ]\n"
            "}");
  EXPECT_EQ(json::write(json::Array{}, {.pretty = true}), "[]");
  EXPECT_EQ(json::write(json::Value(7), {.pretty = true}), "7");
}

TEST(JsonWrite, ScalarForms) {
  struct Case {
    json::Value v;
    std::string_view text;
  };
  const Case cases[] = {
      {nullptr, "null"},
      {true, "true"},
      {0, "0"},
      {-5, "-5"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::uint64_t{9007199254740993u}, "9007199254740993"},  // entity bits beyond 2^53 stay exact
      {640.0, "640.0"},
      {-30.0f, "-30.0"},
      {0.2f, "0.20000000298023224"},
      {-0.0, "-0.0"},
      {1e16, "1e16"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {"plain", "\"plain\""},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {std::string("\0", 1), R"("\u0000")"},
      {"\xC3\xA9\xF0\x9F\x99\x82", "\"\xC3\xA9\xF0\x9F\x99\x82\""},
      // Bytes that are not UTF-8 become U+FFFD so the document stays valid.
      {"a\xFF" "b\xE2\x82", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(json::write(c.v), c.text) << c.text;
}

TEST(JsonRead, ValuesAndNumberKinds) {
  struct Case {
    std::string_view text;
    Kind kind;
    std::string_view written;  // compact, sorted
  };
  const Case cases[] = {
      {" \t\r\n{\"b\":1, \"a\" : [true,false,null]}\n ", Kind::Object, R"({"a":[true,false,null],"b":1})"},
      {"2", Kind::Unsigned, "2"},
      {"2.0", Kind::Float, "2.0"},
      {"2e0", Kind::Float, "2.0"},
      {"-2", Kind::Negative, "-2"},
      {"-0", Kind::Unsigned, "0"},
      {"-0.0", Kind::Float, "-0.0"},
      {"1E-2", Kind::Float, "0.01"},
      {"1e+2", Kind::Float, "100.0"},
      {"18446744073709551615", Kind::Unsigned, "18446744073709551615"},
      {"18446744073709551616", Kind::Float, "1.8446744073709552e19"},
      {"-9223372036854775808", Kind::Negative, "-9223372036854775808"},
      {"-9223372036854775809", Kind::Float, "-9.223372036854776e18"},
      {"1e-400", Kind::Float, "0.0"},
      {"0.1", Kind::Float, "0.1"},
      {R"("\u00e9\ud83d\ude00\/")", Kind::String, "\"\xC3\xA9\xF0\x9F\x98\x80/\""},
      {R"("\u0000")", Kind::String, R"("\u0000")"},
      {"\"\xC3\xA9\"", Kind::String, "\"\xC3\xA9\""},
      {"[[[]]]", Kind::Array, "[[[]]]"},
      {"{}", Kind::Object, "{}"},
      {"null", Kind::Null, "null"},
  };
  for (const auto& c : cases) {
    const auto r = json::read(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error.text();
    EXPECT_EQ(r.value->kind(), c.kind) << c.text;
    EXPECT_EQ(json::write(*r.value), c.written) << c.text;
  }
}

TEST(JsonRead, TypedAccess) {
  const json::Value v = parse(
      R"({"u":2,"f":2.0,"n":-3,"big":18446744073709551615,"s":"x","b":false,"a":[1],"o":{"k":null},
          "f32":1.00000005960464477550})");
  EXPECT_EQ(v.find("u")->as_u64(), 2u);
  EXPECT_EQ(v.find("f")->as_u64(), std::nullopt);  // 2.0 is not an integer
  EXPECT_EQ(v.find("f")->as_f32(), 2.0f);
  EXPECT_EQ(v.find("u")->as_f32(), 2.0f);  // an integer is accepted for a float
  EXPECT_EQ(v.find("n")->as_u64(), std::nullopt);
  EXPECT_EQ(v.find("n")->as_i64(), -3);
  EXPECT_EQ(v.find("big")->as_i64(), std::nullopt);
  EXPECT_EQ(v.find("big")->as_u64(), 18446744073709551615u);
  EXPECT_EQ(v.find("s")->as_f64(), std::nullopt);
  EXPECT_EQ(*v.find("s")->as_string(), "x");
  EXPECT_EQ(v.find("b")->as_bool(), false);
  EXPECT_EQ(v.find("a")->as_array()->size(), 1u);
  EXPECT_TRUE(v.find("o")->find("k")->is_null());
  EXPECT_EQ(v.find("missing"), nullptr);
  EXPECT_EQ(v.find("u")->find("x"), nullptr);
  EXPECT_EQ(v.find("s")->as_object(), nullptr);
  // f32 goes through double: one ulp away from reading the text directly as f32.
  EXPECT_EQ(v.find("f32")->as_f32(), 1.0f);
  EXPECT_EQ(core::parse_f32("1.00000005960464477550"), 1.0000001f);
  // Members keep document order.
  const auto* o = v.as_object();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->begin()->first, "u");
}

TEST(JsonRead, ErrorsCarryLineAndColumn) {
  struct Case {
    std::string text;
    std::string_view message;
    std::size_t line, column;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value", 1, 1},
      {"   ", "EOF while parsing a value", 1, 4},
      {R"({"a":1,"a":2})", "duplicate key \"a\"", 1, 8},
      {"{\"a\":1,\n \"\\u0061\":2}", "duplicate key \"a\"", 2, 2},
      {"[1,]", "trailing comma", 1, 4},
      {R"({"a":1,})", "trailing comma", 1, 8},
      {"[1 2]", "expected `,` or `]`", 1, 4},
      {R"({"a":1 "b":2})", "expected `,` or `}`", 1, 8},
      {R"({"a" 1})", "expected `:`", 1, 6},
      {"{1:2}", "key must be a string", 1, 2},
      {"[1", "EOF while parsing a list", 1, 3},
      {R"({"a":1)", "EOF while parsing an object", 1, 7},
      {"01", "invalid number", 1, 2},
      {"-", "invalid number", 1, 2},
      {"-a", "invalid number", 1, 2},
      {"1.", "invalid number", 1, 3},
      {"1.e3", "invalid number", 1, 3},
      {"1e", "invalid number", 1, 3},
      {"1e+", "invalid number", 1, 4},
      {".5", "expected value", 1, 1},
      {"+1", "expected value", 1, 1},
      {"NaN", "expected value", 1, 1},
      {"Infinity", "expected value", 1, 1},
      {"nul", "EOF while parsing a value", 1, 4},
      {"nulL", "expected value", 1, 4},
      {"1e400", "number out of range", 1, 1},
      {"[0, -1e309]", "number out of range", 1, 5},
      {"\"abc", "EOF while parsing a string", 1, 5},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
      {R"("\x")", "invalid escape", 1, 2},
      {R"("\u12G4")", "invalid escape", 1, 6},
      {R"("\ud800")", "lone leading surrogate in hex escape", 1, 2},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape", 1, 2},
      {R"("\udc00")", "lone trailing surrogate in hex escape", 1, 2},
      {"\"\xFF\"", "invalid UTF-8", 1, 2},
      {"\"\xED\xA0\x80\"", "invalid UTF-8", 1, 2},
      {"\xEF\xBB\xBF{}", "expected value", 1, 1},  // a byte order mark is not white space
      {R"({"a":1} x)", "trailing characters", 1, 9},
      {"[1]]", "trailing characters", 1, 4},
      {"{\n  \"a\": [1,\n    2,,\n", "expected value", 3, 7},
      {"\"\xC3\xA9\" x", "trailing characters", 1, 5},  // columns count characters
      {"\r\n\r\n  ?", "expected value", 3, 3},
  };
  for (const auto& c : cases) {
    const auto r = json::read(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error.message, c.message) << c.text;
    EXPECT_EQ(r.error.line, c.line) << c.text;
    EXPECT_EQ(r.error.column, c.column) << c.text;
    // A document read follows the same grammar and reports the same errors.
    const auto d = json::read_document(c.text);
    ASSERT_FALSE(d) << c.text;
    EXPECT_EQ(d.error.text(), r.error.text());
  }
  EXPECT_EQ(json::read(R"({"a":1,"a":2})").error.text(), "duplicate key \"a\" at line 1 column 8");
}

TEST(JsonRead, DuplicatesInLargeObjectsAndDepthLimit) {
  std::string big = "{";
  for (int i = 0; i < 100; ++i) big += fmt::format("\"k{}\":{},", i, i);
  EXPECT_TRUE(json::read(big + "\"last\":0}"));
  const auto dup = json::read(big + "\"k3\":0}");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error.message, "duplicate key \"k3\"");
  EXPECT_FALSE(json::read(big + "\"k99\":0,\"k3\":1}"));

  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(json::read(nested(128)));
  const auto deep = json::read(nested(129));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error.message, "recursion limit exceeded");
  EXPECT_EQ(deep.error.column, 129u);
  EXPECT_FALSE(json::read(R"({"a":{"b":{}}})", {.max_depth = 2}));
  EXPECT_TRUE(json::read(R"({"a":{"b":1}})", {.max_depth = 2}));
  // Far deeper than the limit fails fast instead of exhausting the stack.
  EXPECT_FALSE(json::read(std::string(1'000'000, '[')));
}

TEST(JsonDocument, ValuesKeepTheirKindsAndWhereTheyStart) {
  const std::string text =
      "{\"a\": [1, -2, 2.0, \"s\\u00e9\"],\n \"b\": {\"c\": null, \"d\": true}, \"e\": []}";
  const auto r = json::read_document(text);
  ASSERT_TRUE(r) << r.error.text();
  const auto root = r.document->root();
  ASSERT_EQ(root.kind(), Kind::Object);
  EXPECT_EQ(root.offset(), 0u);
  EXPECT_EQ(root.size(), 3u);

  struct Seen {
    std::string key;
    std::size_t key_offset, value_offset;
    Kind kind;
    std::size_t size;
  };
  std::vector<Seen> members;
  for (const auto m : root.members())
    members.push_back({std::string(m.key), m.key_offset, m.value.offset(), m.value.kind(),
                       m.value.size()});
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "a");
  EXPECT_EQ(members[0].value_offset, 6u);
  EXPECT_EQ(members[0].size, 4u);
  EXPECT_EQ(members[1].key, "b");
  EXPECT_EQ(members[1].key_offset, 32u);
  EXPECT_EQ(json::position_of(text, members[1].key_offset).line, 2u);
  EXPECT_EQ(json::position_of(text, members[1].key_offset).column, 2u);
  EXPECT_EQ(members[1].kind, Kind::Object);
  EXPECT_EQ(members[2].kind, Kind::Array);
  EXPECT_EQ(members[2].size, 0u);

  // Array items in order, skipping nothing inside nested values.
  const auto a = (*root.members().begin()).value;
  std::vector<std::size_t> offsets;
  for (const auto item : a.items()) offsets.push_back(item.offset());
  EXPECT_EQ(offsets, (std::vector<std::size_t>{7, 10, 14, 19}));
  auto it = a.items().begin();
  EXPECT_EQ((*it).as_u64(), 1u);
  EXPECT_EQ((*it).as_f32(), 1.0f);  // an integer is accepted for a float
  ++it;
  EXPECT_EQ((*it).as_u64(), std::nullopt);
  EXPECT_EQ((*it).as_i64(), -2);
  ++it;
  EXPECT_EQ((*it).kind(), Kind::Float);
  EXPECT_EQ((*it).as_u64(), std::nullopt);  // 2.0 is not an integer
  EXPECT_EQ((*it).as_f64(), 2.0);
  ++it;
  EXPECT_EQ((*it).as_string(), "s\xC3\xA9");
  EXPECT_EQ((*it).as_bool(), std::nullopt);

  // A scalar has neither items nor members.
  EXPECT_EQ((*it).items().begin(), (*it).items().end());
  EXPECT_EQ((*it).members().begin(), (*it).members().end());
  EXPECT_EQ((*it).size(), 0u);

  const auto bv = (*++root.members().begin()).value;
  std::vector<std::string> inner;
  for (const auto m : bv.members()) inner.emplace_back(m.key);
  EXPECT_EQ(inner, (std::vector<std::string>{"c", "d"}));
  EXPECT_TRUE((*bv.members().begin()).value.is_null());
}

TEST(JsonDocument, RepeatedKeysAreKeptOnlyWhenAsked) {
  const std::string_view text = R"({"a":1,"a":2})";
  const auto strict = json::read_document(text);
  ASSERT_FALSE(strict);
  EXPECT_EQ(strict.error.text(), "duplicate key \"a\" at line 1 column 8");
  const auto kept = json::read_document(text, {.keep_duplicate_keys = true});
  ASSERT_TRUE(kept);
  std::vector<std::uint64_t> values;
  for (const auto m : kept.document->root().members()) values.push_back(*m.value.as_u64());
  EXPECT_EQ(values, (std::vector<std::uint64_t>{1, 2}));
  // A Value never holds a repeated key, whatever the options say.
  EXPECT_FALSE(json::read(text, {.keep_duplicate_keys = true}));
}

TEST(JsonText, PositionOfCountsLinesAndCharacters) {
  struct Case {
    std::string_view text;
    std::size_t offset, line, column;
  };
  const Case cases[] = {
      {"", 0, 1, 1},
      {"abc", 2, 1, 3},
      {"a\nb", 2, 2, 1},
      {"a\r\nb", 3, 2, 1},
      {"\xC3\xA9x", 2, 1, 2},  // columns count characters, not bytes
      {"ab", 99, 1, 3},         // past the end: the end
  };
  for (const auto& c : cases) {
    const auto p = json::position_of(c.text, c.offset);
    EXPECT_EQ(p.line, c.line) << c.text;
    EXPECT_EQ(p.column, c.column) << c.text;
  }
}

TEST(JsonEqual, KindsMembersAndAbsentAsNull) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"3", "3", true},
      {"3", "3.0", false},
      {"-1", "-1.0", false},
      {"3.0", "3e0", true},
      {"0.0", "-0.0", true},
      {"-0", "0", true},
      {"1", "true", false},
      {"null", "{}", false},
      {R"("a")", R"("a")", true},
      {R"("a")", R"("A")", false},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
      {R"({"a":null})", "{}", true},
      {R"({"a":null})", R"({"b":null})", true},
      {R"({"a":1})", "{}", false},
      {"{}", R"({"a":false})", false},
      {R"({"a":{"x":[1,{"y":null}]}})", R"({"a":{"x":[1,{}]}})", true},
      {R"({"a":{"x":[1,{"y":0}]}})", R"({"a":{"x":[1,{}]}})", false},
      {"[1,2]", "[2,1]", false},
      {"[null]", "[]", false},
      {"[1,2]", "[1,2]", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::equal(parse(c.a), parse(c.b)), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(json::equal(parse(c.b), parse(c.a)), c.equal) << c.b << " vs " << c.a;
  }
  // Two absent digests compare equal: both read as null.
  const json::Value report = parse(R"({"schema":1})");
  const json::Value receipt = parse(R"({"kind":"r"})");
  const json::Value null;
  const auto member = [&](const json::Value& v, std::string_view k) {
    const json::Value* m = v.find(k);
    return m ? *m : null;
  };
  EXPECT_TRUE(json::equal(member(report, "sha"), member(receipt, "sha")));
}

TEST(JsonValue, BuildersAndConversions) {
  EXPECT_EQ(json::Value(-5).kind(), Kind::Negative);
  EXPECT_EQ(json::Value(std::size_t{5}).kind(), Kind::Unsigned);
  EXPECT_EQ(json::Value(std::int16_t{0}).kind(), Kind::Unsigned);
  EXPECT_EQ(json::Value(0.5f).kind(), Kind::Float);
  EXPECT_TRUE(json::Value(std::numeric_limits<float>::quiet_NaN()).is_null());
  EXPECT_TRUE(json::Value(-std::numeric_limits<double>::infinity()).is_null());
  EXPECT_EQ(json::Value(0.2f).as_f64(), 0.20000000298023224);

  json::Value list;
  list.push_back(1);
  list.push_back("two");
  EXPECT_EQ(json::write(list), R"([1,"two"])");

  // A repeated key keeps the last value at the first position.
  const json::Object o{{"b", 1}, {"a", 2}, {"b", 3}};
  EXPECT_EQ(json::write(o, {.insertion_order = true}), R"({"b":3,"a":2})");

  // Written text reads back JSON-equal, in both layouts.
  json::Value doc;
  doc["entity"] = std::uint64_t{0x00000003FFFFFFFAull};
  doc["pos"] = json::Array{1.0f, 0.1f, -2.5f};
  doc["name"] = "r\xC3\xA9sum\xC3\xA9\n";
  doc["nested"]["deeper"] = json::Array{nullptr, false, -7};
  for (const bool pretty : {false, true}) {
    const auto back = json::read(json::write(doc, {.pretty = pretty}));
    ASSERT_TRUE(back);
    EXPECT_TRUE(json::equal(doc, *back.value));
  }
}

TEST(JsonValueDeathTest, BuildingIntoAScalarIsABrokenInvariant) {
  json::Value v = 1;
  EXPECT_DEATH(v["a"] = 2, "not an object");
  EXPECT_DEATH(v.push_back(2), "not an array");
}

}  // namespace
