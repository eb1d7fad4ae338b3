// The hello and the join refusal: the bytes of each, and what their decoders refuse.
#include <gtest/gtest.h>

#include "net/hello.hpp"
#include "net/tests/wire_cases.hpp"

using namespace brindlemar::net;
using namespace brindlemar::net::testing;

namespace {

// The length 11, then the 11 characters of the version text.
const Bytes kVersion = cat({{0x0B}, text("1.0.8-alpha")});

// Sets the fields that vary between cases and leaves the protocol number, the version text and the
// two spare texts at their defaults, so the golden bytes pin those defaults too.
ClientHello hello(std::uint8_t class_kind, std::uint8_t level, std::optional<std::uint8_t> team, std::string name,
                  bool join_lobby) {
  ClientHello h;
  h.class_kind = class_kind;
  h.level = level;
  h.team = team;
  h.name = std::move(name);
  h.join_lobby = join_lobby;
  return h;
}

}  // namespace

// Checks each hello three ways: encoding gives the bytes, the message decoder gives the hello
// back, and so does the server's own reader.
TEST(ClientHello, GoldenBytes) {
  struct Case {
    const char* what;
    ClientHello hello;
    Bytes bytes;
  };
  // The first byte is the length of what follows it. For Ann that is 1 for the protocol number, 12
  // for the version text and 10 for the rest, 23 = 0x17. The two zeros before the last byte are
  // the empty spare texts.
  const Case cases[] = {
      {"eldritch of level 30 joining the lobby as Ann", hello(2, 30, std::nullopt, "Ann", true),
       cat({{0x17, 0x2F}, kVersion, {0x02, 0x1E, 0x00, 0x03, 0x41, 0x6E, 0x6E, 0x00, 0x00, 0x01}})},
      {"wizard of level 1 without a lobby join", hello(0, 1, std::nullopt, "", false),
       cat({{0x14, 0x2F}, kVersion, {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}})},
      {"preferring yellow", hello(3, 12, std::uint8_t{2}, "", false),
       cat({{0x15, 0x2F}, kVersion, {0x03, 0x0C, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hex(message_bytes(c.hello)), hex(c.bytes));
    const auto back = decode_message<ClientHello>(c.bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, c.hello);
    // read_client_hello takes the body without its length. Skipping a single byte is right as long
    // as the body is shorter than 128 bytes, which holds for all these cases.
    Reader as_a_server(ByteSpan(c.bytes).subspan(1));
    EXPECT_EQ(read_client_hello(as_a_server), c.hello);
  }
  // Raising the protocol number or the version text fails here first; 0x2F and kVersion in the
  // expected bytes then have to change with them.
  EXPECT_EQ(ClientHello{}.protocol_version, 47u);
  EXPECT_EQ(ClientHello{}.client_version, "1.0.8-alpha");
}

// Each message has a correct length byte, so the refusal has to come from the field that is wrong
// and not from the framing.
TEST(ClientHello, RefusesBadTagsAndFlags) {
  const Bytes join_lobby_2 = cat({{0x14, 0x2F}, kVersion, {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02}});
  const Bytes team_tag_2 = cat({{0x15, 0x2F}, kVersion, {0x00, 0x01, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00}});
  // The first spare text claims three bytes where two are left.
  const Bytes spare_text_a = cat({{0x14, 0x2F}, kVersion, {0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00}});
  const Bytes bad_version = cat({{0x0A, 0x2F, 0x01, 0xFF}, {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}});
  for (const Bytes* bytes : {&join_lobby_2, &team_tag_2, &spare_text_a, &bad_version}) {
    const auto got = decode_message<ClientHello>(*bytes);
    ASSERT_FALSE(got.ok()) << hex(*bytes);
    EXPECT_EQ(got.error(), DecodeError::InvalidValue);
  }
  // bad_version is left out here because the server's reader accepts it, as the next test shows.
  for (const Bytes* bytes : {&join_lobby_2, &team_tag_2, &spare_text_a}) {
    Reader as_a_server(ByteSpan(*bytes).subspan(1));
    EXPECT_FALSE(read_client_hello(as_a_server).has_value()) << hex(*bytes);
  }
}

// A server reads the hello as the message encoding does, except a version text that is not UTF-8:
// that one it keeps, marked, so it can refuse it as another version. A hello of another version it
// reads up to its version text, whatever follows, so that one too can be refused. Everything else
// it refuses alike.
TEST(ClientHello, AServerReadsAHelloOfAnotherVersionUpToItsVersionText) {
  // Class 0, level 1, no team, an empty name, two empty spare texts and no lobby join. The level
  // is 1 so that a hello read to its end differs from one left at the default level 0.
  const Bytes rest = {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  // Lacks the lobby flag: fatal for our own version, but of no matter to a hello that is read only
  // up to its version text.
  const Bytes rest_cut(rest.begin(), rest.end() - 1);
  struct Case {
    const char* what;
    Bytes body;  // without its length
    std::optional<std::string> version;  // what the server reads; none: it refuses the hello
    bool is_text;
    std::uint64_t protocol = 47;
    bool rest_read = false;  // the fields after the version text (the level 1 of `rest`)
  };
  // The repaired texts show how broken bytes are replaced. The cut sequence 0xE2 0x82 becomes one
  // U+FFFD, while the surrogate and the overlong form become five, one for each byte. A version
  // text that runs past the body can't be repaired, so that hello is refused, as is one that ends
  // before its version text.
  const Case cases[] = {
      {"our version text", cat({{0x2F}, kVersion, rest}), "1.0.8-alpha", true, 47, true},
      {"our version, its last field missing", cat({{0x2F}, kVersion, rest_cut}), std::nullopt, true},
      {"a lone FF", cat({{0x2F, 0x01, 0xFF}, rest}), "\uFFFD", false},
      {"a lone FF and nothing after it", {0x2F, 0x01, 0xFF}, "\uFFFD", false},
      {"a cut sequence amid text", cat({{0x2F, 0x05, '1', '.', 0xE2, 0x82, '9'}, rest}), "1.\uFFFD9", false},
      {"a surrogate and an overlong form", cat({{0x2F, 0x05, 0xED, 0xA0, 0x80, 0xC0, 0xAF}, rest}),
       "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", false},
      {"a version text longer than the body", cat({{0x2F, 0x40, '1'}, rest}), std::nullopt, false},
      {"a name that is not UTF-8", cat({{0x2F}, kVersion, {0x00, 0x01, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x00}}),
       std::nullopt, false},
      {"version 46 in our layout", cat({{0x2E}, kVersion, rest}), "1.0.8-alpha", true, 46},
      {"version 46, its last field missing", cat({{0x2E}, kVersion, rest_cut}), "1.0.8-alpha", true, 46},
      {"version 46, nothing after its version text", cat({{0x2E}, kVersion}), "1.0.8-alpha", true, 46},
      {"version 48, then 3 other bytes", cat({{0x30, 0x05}, text("1.1.0"), {0xFF, 0xFF, 0xFF}}), "1.1.0", true, 48},
      {"version 48, then 20 other bytes", cat({{0x30, 0x05}, text("1.1.0"), Bytes(20, 0xFE)}), "1.1.0", true, 48},
      {"version 46 without its version text", {0x2E}, std::nullopt, true, 46},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reader r(c.body);
    const auto got = read_client_hello(r);
    ASSERT_EQ(got.has_value(), c.version.has_value());
    // A refused hello has nothing more to compare, so the is_text and protocol of those rows are
    // not used.
    if (!got) continue;
    EXPECT_EQ(got->client_version, *c.version);
    EXPECT_EQ(got->version_is_text, c.is_text);
    EXPECT_EQ(got->protocol_version, c.protocol);
    EXPECT_EQ(got->level, c.rest_read ? 1 : 0);
    // In this table the rest is read exactly when the version is ours. A lone FF under protocol 47
    // counts as another version, so its level stays 0 although well-formed fields follow.
    EXPECT_EQ(is_other_version(*got), !c.rest_read);
  }
}

TEST(JoinRefused, GoldenBytes) {
  struct Case {
    const char* what;
    JoinRefused refusal;
    Bytes bytes;
  };
  // After the length comes the index of the reason, then its fields. The version mismatch has 1 +
  // 12 + 12 = 25 = 0x19 bytes. Team 7 decodes without complaint, so whoever turns the code into a
  // team has to check its range.
  const Case cases[] = {
      {"red not playing", JoinRefused::TeamNotPlaying{0}, {0x02, 0x00, 0x00}},
      {"yellow Nexus destroyed", JoinRefused::NexusDestroyed{2}, {0x02, 0x01, 0x02}},
      {"blue full", JoinRefused::TeamFull{1}, {0x02, 0x02, 0x01}},
      {"no open team", JoinRefused::NoOpenTeam{}, {0x01, 0x03}},
      {"version mismatch", JoinRefused::VersionMismatch{"1.0.9-alpha", "1.0.8-alpha"},
       cat({{0x19, 0x04, 0x0B}, text("1.0.9-alpha"), kVersion})},
      {"lobby full at 16", JoinRefused::LobbyFull{16}, {0x02, 0x05, 0x10}},
      {"a team code the decoder leaves to its reader", JoinRefused::TeamFull{7}, {0x02, 0x02, 0x07}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(hex(message_bytes(c.refusal)), hex(c.bytes));
    const auto back = decode_message<JoinRefused>(c.bytes);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, c.refusal);
  }
}

TEST(JoinRefused, RefusesUnknownIndexesAndMissingFields) {
  struct Case {
    const char* what;
    Bytes payload;
  };
  // The known reasons are 0 to 5, so 6 is the first unknown one. The nine-byte form stands for
  // index 3, which is accepted as a single byte in the test above; the longer form of it is
  // refused.
  const Case cases[] = {
      {"team missing", {0x00}},
      {"index 6", {0x06}},
      {"index in a 64-bit form", {0xFD, 0x03, 0, 0, 0, 0, 0, 0, 0}},
      {"second version text missing", cat({{0x04, 0x0B}, text("1.0.9-alpha")})},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts a matching length in front, so the message is complete and the payload itself is what
    // fails. One byte is enough for the length, as these payloads are all short.
    const auto got = decode_message<JoinRefused>(cat({{static_cast<std::uint8_t>(c.payload.size())}, c.payload}));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), DecodeError::InvalidValue);
  }
}
