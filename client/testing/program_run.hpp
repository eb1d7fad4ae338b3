#pragma once
// Test support for runs of the real program against the local game server: a shell command's result,
// a fresh network key, the server started in the background, and the screenshots read back.
#include <gtest/gtest.h>
#include <signal.h>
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

// Starts a shell command in the background and gives its process id, or 0.
inline int start_in_background(const std::string& command) {
  FILE* started = popen((command + " & echo $!").c_str(), "r");
  if (!started) return 0;
  int pid = 0;
  if (std::fscanf(started, "%d", &pid) != 1) pid = 0;
  pclose(started);
  return pid;
}

}  // namespace program_run
