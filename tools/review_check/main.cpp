// brindlemar-review-check: judges a review run's evidence folder, or runs the program first. The usage
// below is what --help prints.
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/knobs.hpp"
#include "tools/common/command_line.hpp"
#include "tools/review_check/check.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace brindlemar::tools::review_check;

constexpr std::string_view kUsage =
    "usage: brindlemar-review-check [checks] DIR\n"
    "       brindlemar-review-check run [--dir DIR] [--cwd DIR] [--exit N] [--set NAME=VALUE]... [--log-has TEXT]...\n"
    "                               [--log-count TEXT=N]... [checks] -- PROGRAM ARGS...\n"
    "\n"
    "Judges a review run's evidence folder DIR; with run, starts PROGRAM first.\n"
    "\n"
    "checks: --pngs N, --size WxH, --size-of NAME=WxH (NAME.png or NAME; it must exist), --file NAME,\n"
    "        --result NAME, --verdict KEY, --schema ID, --line-has NAME=TEXT (some line of the file holds\n"
    "        TEXT), --lines NAME=N (exactly N lines).\n"
    "A run starts from an environment without BRINDLEMAR_ variables plus the --set ones, in a fresh\n"
    "DIR (removed first; its parent made), with HOME a fresh folder beside it; its output is echoed.\n"
    "--log-has TEXT: some output line holds TEXT; --log-count TEXT=N: exactly N lines do (the last \"=\"\n"
    "splits).\n";

// The options that take a value, the second group only after run.
constexpr std::array<std::string_view, 9> kCheckOptions{"--pngs",  "--size",   "--size-of", "--file",  "--line-has",
                                                         "--lines", "--result", "--verdict", "--schema"};
constexpr std::array<std::string_view, 6> kRunOptions{"--dir", "--cwd", "--exit", "--set", "--log-has", "--log-count"};

bool takes_value(std::string_view option, bool run) {
  for (const std::string_view o : kCheckOptions)
    if (o == option) return true;
  if (run)
    for (const std::string_view o : kRunOptions)
      if (o == option) return true;
  return false;
}

int usage(const std::string& why) { return brindlemar::tools::usage_error(stderr, "brindlemar-review-check", why, kUsage); }

std::optional<Size> parse_size(const std::string& text) {
  unsigned w = 0, h = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%ux%u%c", &w, &h, &tail) != 2) return std::nullopt;
  return Size{w, h};
}

struct Run {
  bool enabled = false;
  std::optional<fs::path> dir, cwd;
  int exit = 0;
  std::vector<std::string> set, command;
  OutputExpectations output;
};

// Runs the command, echoing and keeping its combined output; the exit status, or -1 on a signal.
int run_program(const Run& run, const fs::path& home, std::string& output) {
  std::vector<std::string> env;
  // Every knob the caller's shell holds is dropped, known or not: a run sees only what it sets.
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with(core::kKnobPrefix) && std::strncmp(*e, "HOME=", 5) != 0)
      env.emplace_back(*e);
  env.push_back("HOME=" + home.string());
  for (const auto& s : run.set) env.push_back(s);
  std::vector<char*> envp, argv;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = run.command;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipe_fd[0]);
  if (run.cwd) posix_spawn_file_actions_addchdir_np(&actions, run.cwd->c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fd[1]);
  if (spawned != 0) {
    ::close(pipe_fd[0]);
    output = fmt::format("cannot start {}: {}\n", argv[0], std::strerror(spawned));
    return -1;
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_fd[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    output.append(buffer, static_cast<std::size_t>(n));
    std::fwrite(buffer, 1, static_cast<std::size_t>(n), stdout);
  }
  ::close(pipe_fd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  Expectations expect;
  Run run;
  std::optional<fs::path> dir;
  std::size_t i = 0;
  if (!args.empty() && args[0] == "run") {
    run.enabled = true;
    ++i;
  }
  auto value = [&](const std::string& flag) -> std::optional<std::string> {
    if (i + 1 >= args.size()) return std::nullopt;
    (void)flag;
    return args[++i];
  };
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      run.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (a == "--help" || a == "-h") {
      fmt::print(stdout, "{}", kUsage);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (!a.starts_with("-")) {
      if (run.enabled || dir) return usage("unexpected " + a);
      dir = a;
      continue;
    }
    if (!takes_value(a, run.enabled)) return usage("unknown option " + a);
    const auto v = value(a);
    if (!v) return usage(a + " needs a value");
    if (a == "--pngs") expect.pngs = std::stoul(*v);
    else if (a == "--size") {
      if (!(expect.size = parse_size(*v))) return usage("bad size " + *v);
    } else if (a == "--size-of") {
      const auto eq = v->find('=');
      const auto size = eq == std::string::npos ? std::nullopt : parse_size(v->substr(eq + 1));
      if (!size) return usage("bad --size-of " + *v);
      expect.size_of[v->substr(0, eq)] = *size;
    } else if (a == "--file") expect.files.push_back(*v);
    else if (a == "--line-has" || a == "--lines") {
      const auto eq = v->find('=');
      if (eq == std::string::npos || eq == 0) return usage("bad " + a + " " + *v);
      const std::string file = v->substr(0, eq), rest = v->substr(eq + 1);
      if (a == "--line-has") {
        expect.line_has.emplace_back(file, rest);
      } else {
        std::size_t count = 0;
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), count);
        if (rest.empty() || error != std::errc{} || end != rest.data() + rest.size()) return usage("bad --lines " + *v);
        expect.lines[file] = count;
      }
    } else if (a == "--result") expect.result = *v;
    else if (a == "--verdict") expect.verdict = *v;
    else if (a == "--schema") expect.schema = *v;
    else if (run.enabled && a == "--dir") dir = *v;
    else if (run.enabled && a == "--cwd") run.cwd = *v;
    else if (run.enabled && a == "--exit") run.exit = std::stoi(*v);
    else if (run.enabled && a == "--set") run.set.push_back(*v);
    else if (run.enabled && a == "--log-has") run.output.has.push_back(*v);
    else if (run.enabled && a == "--log-count") {
      const auto eq = v->rfind('=');
      std::size_t count = 0;
      const char* end = v->data() + v->size();
      if (eq == std::string::npos || eq == 0 || std::from_chars(v->data() + eq + 1, end, count).ptr != end ||
          eq + 1 == v->size())
        return usage("bad --log-count " + *v);
      run.output.counts.emplace_back(v->substr(0, eq), count);
    }
    else return usage("unknown option " + a);
  }

  int failures = 0;
  if (run.enabled) {
    if (run.command.empty()) return usage("run needs a program after --");
    const fs::path home = (dir ? fs::path(dir->string() + ".home") : fs::temp_directory_path() / "brindlemar-review-home");
    std::error_code ec;
    if (dir) {
      fs::remove_all(*dir, ec);
      fs::create_directories(dir->parent_path(), ec);
    }
    fs::remove_all(home, ec);
    fs::create_directories(home, ec);
    std::string output;
    const int status = run_program(run, home, output);
    if (status != run.exit) {
      fmt::print("review-check: exit status {}, expected {}\n", status, run.exit);
      ++failures;
    }
    for (const std::string& finding : check_output(output, run.output)) {
      fmt::print("review-check: {}\n", finding);
      ++failures;
    }
    fs::remove_all(home, ec);
  }
  if (!dir) return failures == 0 ? 0 : 1;
  if (!run.enabled || expect.pngs || expect.size || !expect.size_of.empty() || expect.result || !expect.files.empty() ||
      !expect.line_has.empty() || !expect.lines.empty()) {
    for (const std::string& finding : check_dir(*dir, expect)) {
      fmt::print("review-check: {}\n", finding);
      ++failures;
    }
  }
  if (failures == 0) fmt::print("review-check: {} holds\n", dir->string());
  return failures == 0 ? 0 : 1;
}
