#pragma once
// The shape every telemetry event shares: the session context, "ts", "kind" and the caller's
// fields, with every number as a 64-bit float.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace brindlemar::telemetry {

using SysNanos = std::chrono::sys_time<std::chrono::nanoseconds>;

// "2024-05-01T12:00:00.012+00:00": a fraction only when non-zero, with 3, 6 or 9 digits.
std::string rfc3339(SysNanos t);

// Integers anywhere inside `value` become floats of the same value (3 -> 3.0).
void numbers_as_f64(core::json::Value& value);

// The context, then "ts", then "kind", then the entries of `fields` when it is an object; later
// entries win. Numbers are converted.
core::json::Value build_event(const core::json::Object& context, std::string_view ts,
                              std::string_view kind, const core::json::Value& fields);

// SipHash with C compression and D finalisation rounds over `bytes`, keyed with (k0, k1).
template <int C, int D>
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::span<const std::byte> bytes);
std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::byte> bytes);
std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::span<const std::byte> bytes);

// 16 lower-case hex digits of SipHash-1-3 over the wall time (u128 ns, little-endian) and the
// process id (u32, little-endian).
std::string session_id(std::uint64_t k0, std::uint64_t k1, unsigned __int128 unix_nanos,
                       std::uint32_t pid);
// The same with a fresh random key, the current time and this process.
std::string new_session_id();

// Fixed facts of this build: "aarch64"/"x86_64", "macos"/"linux", and the 10-hex-digit build id.
std::string_view build_arch();
std::string_view build_os();
std::string_view build_id();

// The context at start: arch, build, class "", map "", os, protocol_version (a float), role,
// run_label, session_id.
core::json::Object initial_context(std::string_view role, std::uint64_t protocol_version,
                                   std::string_view run_label, std::string_view session_id);

}  // namespace brindlemar::telemetry
