#include "telemetry/event.hpp"

#include <fmt/format.h>
#include <sodium.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/base/fatal.hpp"

namespace brindlemar::telemetry {

// Generated at build time from the checked-out commit.
extern const char* const kBuildId;

std::string rfc3339(SysNanos t) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  const auto ns = static_cast<std::uint32_t>(hms.subseconds().count());
  if (ns % 1'000'000 == 0 && ns != 0) {
    out += fmt::format(".{:03}", ns / 1'000'000);
  } else if (ns % 1'000 == 0 && ns != 0) {
    out += fmt::format(".{:06}", ns / 1'000);
  } else if (ns != 0) {
    out += fmt::format(".{:09}", ns);
  }
  out += "+00:00";
  return out;
}

void numbers_as_f64(core::json::Value& value) {
  if (value.is_integer()) {
    value = core::json::Value(*value.as_f64());
  } else if (auto* array = value.as_array()) {
    for (auto& item : *array) numbers_as_f64(item);
  } else if (auto* object = value.as_object()) {
    std::vector<std::string> keys;
    keys.reserve(object->size());
    for (const auto& member : std::as_const(*object)) keys.push_back(member.first);
    for (const auto& key : keys) numbers_as_f64(*object->find(key));
  }
}

core::json::Value build_event(const core::json::Object& context, std::string_view ts,
                              std::string_view kind, const core::json::Value& fields) {
  core::json::Object event = context;
  event.set("ts", ts);
  event.set("kind", kind);
  if (const auto* own = fields.as_object())
    for (const auto& [key, value] : *own) event.set(key, value);
  core::json::Value out(std::move(event));
  numbers_as_f64(out);
  return out;
}

namespace {

constexpr std::uint64_t load_le64(const std::byte* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<std::uint64_t>(p[i]);
  return v;
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

}  // namespace

template <int C, int D>
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::span<const std::byte> bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
             k1 ^ 0x7465646279746573ull};
  const auto compress = [&](std::uint64_t m) {
    s.v3 ^= m;
    for (int i = 0; i < C; ++i) s.round();
    s.v0 ^= m;
  };
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) compress(load_le64(bytes.data() + i));
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xff) << 56;
  for (std::size_t i = whole; i < bytes.size(); ++i)
    last |= static_cast<std::uint64_t>(bytes[i]) << (8 * (i - whole));
  compress(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < D; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

template std::uint64_t siphash<1, 3>(std::uint64_t, std::uint64_t, std::span<const std::byte>);
template std::uint64_t siphash<2, 4>(std::uint64_t, std::uint64_t, std::span<const std::byte>);

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::byte> bytes) {
  return siphash<1, 3>(k0, k1, bytes);
}
std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::span<const std::byte> bytes) {
  return siphash<2, 4>(k0, k1, bytes);
}

std::string session_id(std::uint64_t k0, std::uint64_t k1, unsigned __int128 unix_nanos,
                       std::uint32_t pid) {
  std::array<std::byte, 20> input{};
  for (int i = 0; i < 16; ++i) input[i] = static_cast<std::byte>(unix_nanos >> (8 * i));
  for (int i = 0; i < 4; ++i) input[16 + i] = static_cast<std::byte>(pid >> (8 * i));
  return fmt::format("{:016x}", siphash13(k0, k1, input));
}

std::string new_session_id() {
  // The random key makes two runs in the same nanosecond with the same pid differ.
  ENGINE_CHECK(sodium_init() >= 0, "telemetry: libsodium failed to initialise");
  std::array<std::byte, 16> key{};
  randombytes_buf(key.data(), key.size());
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  const unsigned __int128 unix_nanos = ns < 0 ? 0 : static_cast<unsigned __int128>(ns);
  return session_id(load_le64(key.data()), load_le64(key.data() + 8), unix_nanos,
                    static_cast<std::uint32_t>(::getpid()));
}

std::string_view build_arch() {
#if defined(__aarch64__)
  return "aarch64";
#elif defined(__x86_64__)
  return "x86_64";
#else
  return "unknown";
#endif
}

std::string_view build_os() {
#if defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

std::string_view build_id() { return kBuildId; }

core::json::Object initial_context(std::string_view role, std::uint64_t protocol_version,
                                   std::string_view run_label, std::string_view session_id) {
  return core::json::Object{
      {"arch", build_arch()},
      {"build", build_id()},
      {"class", ""},
      {"map", ""},
      {"os", build_os()},
      {"protocol_version", static_cast<double>(protocol_version)},
      {"role", role},
      {"run_label", run_label},
      {"session_id", session_id},
  };
}

}  // namespace brindlemar::telemetry
