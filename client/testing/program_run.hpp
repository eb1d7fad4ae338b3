#pragma once
// Test support for runs of the real program against the local game server: a shell command's result,
// a fresh network key, the server and the programs started in the background, and the screenshots
// read back.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/asset/image_loader.hpp"

namespace program_run {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;
  std::string output;
};

// A shell command's status and what it printed.
inline ProgramRun run_command(const std::string& command) {
  ProgramRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) run.output.append(buffer.data(), n);
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return run;
}

inline std::size_t count_lines_with(const std::string& output, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = output.find(needle); at != std::string::npos; at = output.find(needle, at + 1)) ++n;
  return n;
}

inline engine::render::Image read_png(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto image = engine::asset::decode_image(bytes, {});
  auto* decoded = std::get_if<engine::render::Image>(&image);
  EXPECT_TRUE(decoded) << path;
  return decoded ? std::move(*decoded) : engine::render::Image{};
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh 32-byte key both ends read, private to its owner.
inline void write_network_key(const fs::path& key) {
  {
    std::ofstream out(key, std::ios::binary);
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::array<char, 32> bytes{};
    random.read(bytes.data(), bytes.size());
    out.write(bytes.data(), bytes.size());
  }
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
}

// A port of its own, as other test programs may run a server at the same time.
inline std::string loopback_address() { return "127.0.0.1:" + std::to_string(40000 + ::getpid() % 20000); }

// A loopback address whose port nothing listens on: the system picks a free one, which is let go.
inline std::string unused_loopback_address() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0;
  if (fd >= 0) ::close(fd);
  return "127.0.0.1:" + std::to_string(bound ? ntohs(at.sin_port) : 1);
}

// Starts a shell command in the background and gives its process id, or 0.
inline int start_in_background(const std::string& command) {
  FILE* started = popen((command + " & echo $!").c_str(), "r");
  if (!started) return 0;
  int pid = 0;
  if (std::fscanf(started, "%d", &pid) != 1) pid = 0;
  pclose(started);
  return pid;
}

// A program run in the background: what it prints goes to `log`, its exit status to `status` when it
// ends.
struct Background {
  fs::path log;
  fs::path status;
  int pid = 0;
};

inline Background start_logged(const std::string& command, const fs::path& dir, const std::string& name) {
  Background run{dir / (name + ".log"), dir / (name + ".status")};
  run.pid = start_in_background("( " + command + "; echo $? >'" + run.status.string() + "' ) >'" + run.log.string() +
                                "' 2>&1");
  return run;
}

// Waits until `done` holds, checking five times a second, for at most `secs` seconds.
template <typename F>
bool wait_until(F done, int secs) {
  for (int i = 0; i < secs * 5; ++i) {
    if (done()) return true;
    ::usleep(200'000);
  }
  return done();
}

// The run's exit status once it has ended (-1 when it did not end in `secs` seconds) and its output.
inline ProgramRun finish(const Background& run, int secs) {
  ProgramRun out;
  if (wait_until([&] { return fs::exists(run.status) && !read_text(run.status).empty(); }, secs))
    out.status = std::stoi(read_text(run.status));
  out.output = read_text(run.log);
  return out;
}

}  // namespace program_run
