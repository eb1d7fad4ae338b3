/*
 * Runs the command line tools as child processes and checks how they end and what they print. The
 * first test walks a table of cases: each builds its argument list inside a fresh scratch folder,
 * often planting a FIFO, a directory or a plain file where the tool wants to write, and then
 * compares exit status, message and, in some cases, the planted thing. The second test asks each
 * listed tool for its help and then gives it an option it does not know. Both go through one
 * spawning helper, which captures the output in a file and turns the way the process ended into a
 * single number.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// POSIX leaves the declaration of this variable to the program; run() copies the environment from
// it.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// A third kind of status exists: run() puts -1000 here when the program could not be started, a
// value no signal number yields.
struct Outcome {
  int status;  // the exit status, or minus the signal that ended the program
  std::string err;
};

// The log goes where the tool sends it (stdout or stderr); both land in `err_file` unless stdout is
// given a path of its own.
Outcome run(const std::vector<std::string>& args, const fs::path& err_file, const char* stdout_path) {
  // These actions run in the child in the order they are added. Descriptor 2 must be open on the
  // file before it is copied onto 1, or stdout would join the stderr inherited from the test
  // instead.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Opened without O_CREAT or O_TRUNC, so the path has to exist already and keeps its old bytes
  // beyond what the tool writes. That suits a device such as /dev/full; for a regular file the
  // caller has to create and empty it first.
  if (stdout_path) posix_spawn_file_actions_addopen(&files, 1, stdout_path, O_WRONLY, 0);
  else posix_spawn_file_actions_adddup2(&files, 2, 1);
  // The pointers borrow from the strings in args, which stay alive and unchanged until the spawn
  // has returned. The cast is there only because posix_spawn takes char* elements; the closing
  // null marks the end of the list.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The GL tools leave driver allocations the leak checker cannot attribute (as their own tests
  // say); leaks are not what these cases look at, and a leak report would change the exit status.
  std::vector<std::string> env_text{"ASAN_OPTIONS=detect_leaks=0"};
  // An inherited ASAN_OPTIONS is dropped so that the entry already in env_text is the only one the
  // child sees.
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("ASAN_OPTIONS=")) env_text.emplace_back(*e);
  // Pointers are gathered only once env_text has stopped growing. A reallocation would move its
  // strings, and a short string keeps its characters inside the object, so pointers taken earlier
  // would dangle.
  std::vector<char*> env;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] has to be a path to the program. It returns the
  // error number itself instead of setting errno, hence the comparison with 0.
  const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return {-1000, "spawn failed"};
  // The wait has no time limit: the output file is read only after the child has ended and all its
  // text is there.
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::ifstream in(err_file);
  std::stringstream err;
  err << in.rdbuf();
  // Exit status 2 comes back as 2, while a tool ended by signal 11 comes back as -11. A crash
  // therefore can't be mistaken for the positive status a case expects.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), err.str()};
}

// A folder for one case: `blocker` is a regular file, so nothing can be made under it.
struct Scratch {
  // The root of the case's files. The test creates it and the blocker file before the case's
  // arguments are built; this struct only forms paths, apart from fifo().
  fs::path dir;
  fs::path blocker() const { return dir / "blocker"; }
  fs::path fifo(const std::string& name) const {
    // Creates the out folder too, so a case may pass that folder to a tool and have the FIFO
    // waiting inside. A FIFO exists as a path but is not a regular file, and that is the property
    // the cases rely on.
    fs::create_directories(dir / "out");
    ::mkfifo((dir / "out" / name).c_str(), 0600);
    return dir / "out" / name;
  }
};

}  // namespace

TEST(ToolFailures, ClearErrorAndNonZeroExitOnOutputsTheyCannotWriteAndSenselessOptions) {
  // One row of the table. args is a function, not a ready list, because the scratch paths must
  // exist first and because it may plant files as a side effect. error is a piece of text to be
  // found somewhere in the output; a null stdout_path sends stdout to the same file as stderr.
  struct Case {
    const char* what;
    std::function<std::vector<std::string>(const Scratch&)> args;
    int status;
    const char* error;
    const char* stdout_path = nullptr;
    std::function<bool(const Scratch&)> left_alone = nullptr;  // what the tool must not have touched
  };
  // name is captured by value since the returned check runs long after this call has ended. It
  // fails if the tool deleted the FIFO or put a regular file in its place.
  const auto fifo_still_there = [](const std::string& name) {
    return [name](const Scratch& s) { return fs::is_fifo(s.dir / "out" / name); };
  };
  // Builds the arguments when the case runs, so the extra options are kept as a copy. They go
  // after the common ones: the NaN case thus passes --time-limit twice, first 0.5 and then nan.
  const auto simrun = [](std::vector<std::string> more) {
    return [more](const Scratch&) {
      std::vector<std::string> args{SIMRUN, "--time-limit", "0.5", "--quiet", "--no-timings"};
      args.insert(args.end(), more.begin(), more.end());
      return args;
    };
  };
  // Works as simrun does, with a two-step match as the common part; the negative steps case puts a
  // second --steps after it.
  const auto scripted = [](std::vector<std::string> more) {
    return [more](const Scratch&) {
      std::vector<std::string> args{SCRIPTED_MATCH, "--steps", "2"};
      args.insert(args.end(), more.begin(), more.end());
      return args;
    };
  };
  // Two small pictures for the picture comparison (binary PPM, which it reads like PNG).
  const auto pictures = [](const Scratch& s, unsigned second_width) {
    // Both pictures are 16 rows high and filled with one byte value, three bytes a pixel: 16 wide
    // needs 16 * 16 * 3 = 768 bytes, 8 wide needs 384. With equal widths the two files are
    // identical, so a failure can't come from a difference in the pictures.
    for (const auto& [name, w] : {std::pair{"a.ppm", 16u}, std::pair{"b.ppm", second_width}}) {
      std::ofstream f(s.dir / name, std::ios::binary);
      f << "P6\n" << w << " 16\n255\n" << std::string(std::size_t{w} * 16 * 3, '\x40');
    }
    return std::vector<std::string>{PICTURE_COMPARE, (s.dir / "a.ppm").string(), (s.dir / "b.ppm").string()};
  };
  // The default width of 16 gives pictures of equal size; only the case about two sizes passes
  // another.
  const auto compare = [pictures](std::vector<std::string> more, unsigned second_width = 16) {
    return [pictures, more, second_width](const Scratch& s) {
      auto args = pictures(s, second_width);
      // The words BLOCKED and OUT stand in for paths that are not known while the table is being
      // built. They are exchanged here, when the case runs, for a folder under the blocker file
      // and for the out folder; other arguments pass through unchanged.
      for (const std::string& m : more) args.push_back(m == "BLOCKED" ? (s.blocker() / "crops").string() : m == "OUT" ? (s.dir / "out").string() : m);
      return args;
    };
  };
  // Options that make no sense are refused by the command line, with the usage status.
  constexpr int kRefusedOption = 2;
  const Case cases[] = {
      {"gen-arenas: folder under a file",
       [](const Scratch& s) { return std::vector<std::string>{GEN_ARENAS, "--out", (s.blocker() / "sub").string()}; },
       1, "gen-arenas: cannot make the folder"},
      // A value joined to its option by `=` is that option's value, as one written after a space.
      {"gen-arenas: folder under a file, given as --out=",
       [](const Scratch& s) { return std::vector<std::string>{GEN_ARENAS, "--out=" + (s.blocker() / "sub").string()}; },
       1, "gen-arenas: cannot make the folder"},
      {"gen-arenas: data file is a directory",
       [](const Scratch& s) {
         // A directory takes the very name the tool gives its data file. The folder itself can be
         // used, so the failure has to come from the file and not from making the folder.
         fs::create_directories(s.dir / "out" / "keep_terrain.cpp");
         return std::vector<std::string>{GEN_ARENAS, "--out", (s.dir / "out").string()};
       },
       1, "not a regular file"},
      {"gen-arenas: picture is a FIFO",
       [](const Scratch& s) {
         // The data files go to a separate folder, so the FIFO stands in the way of the picture
         // alone.
         s.fifo("keep_terrain.png");
         return std::vector<std::string>{GEN_ARENAS, "--out", (s.dir / "data").string(), "--png",
                                         (s.dir / "out").string()};
       },
       1, "not a regular file", nullptr, fifo_still_there("keep_terrain.png")},
      {"gen-arenas: report to a full disk",
       [](const Scratch& s) { return std::vector<std::string>{GEN_ARENAS, "--out", (s.dir / "data").string()}; }, 1,
       "cannot write the report", "/dev/full"},
      {"render-demo: screenshot onto a FIFO",
       [](const Scratch& s) {
         // The small size keeps the rendering short; what is tested is the destination. fifo()
         // runs while the list is built, so the FIFO exists before the tool starts.
         return std::vector<std::string>{RENDER_DEMO, "--width", "64", "--height", "48", "--screenshot",
                                         s.fifo("shot.png").string()};
       },
       1, "not a regular file", nullptr, fifo_still_there("shot.png")},
      {"render-demo: screenshot under a file",
       [](const Scratch& s) {
         return std::vector<std::string>{RENDER_DEMO, "--width", "64", "--height", "48", "--screenshot",
                                         (s.blocker() / "shot.png").string()};
       },
       1, "cannot write"},
      {"anim-shots: folder under a file",
       [](const Scratch& s) {
         return std::vector<std::string>{ANIM_SHOTS, "--assets", ASSETS, "--out", (s.blocker() / "sub").string()};
       },
       1, "anim shots: cannot make the folder"},
      {"anim-shots: shot onto a FIFO",
       [](const Scratch& s) {
         // Only the folder is passed on, so this name has to match the one the tool picks for its
         // shot. If the tool's naming changes, the FIFO is no longer in its way and the case fails
         // on the status.
         s.fifo("anim_shot_a.png");
         return std::vector<std::string>{ANIM_SHOTS, "--assets", ASSETS, "--out", (s.dir / "out").string()};
       },
       1, "not a regular file", nullptr, fifo_still_there("anim_shot_a.png")},
      {"ui-demo: folder under a file",
       [](const Scratch& s) { return std::vector<std::string>{UI_DEMO, "--out", (s.blocker() / "sub").string()}; }, 1,
       "ui-demo: cannot make the folder"},
      {"ui-demo: draw list is a directory",
       [](const Scratch& s) {
         // The name follows the pattern of the demo's draw list for its 1280x720 window, the first
         // size it renders.
         fs::create_directories(s.dir / "out" / "ui-demo-1280x720.draw.txt");
         return std::vector<std::string>{UI_DEMO, "--out", (s.dir / "out").string()};
       },
       1, "not a regular file"},
      {"gen-art: asset root under a file",
       [](const Scratch& s) {
         return std::vector<std::string>{GEN_ART, "--assets", (s.blocker() / "sub").string(), "--dev-assets",
                                         (s.dir / "dev").string(), "--source", (s.dir / "src").string()};
       },
       1, "gen-art: cannot make the folder"},
      {"gen-effects: effects folder under a file",
       [](const Scratch& s) { return std::vector<std::string>{GEN_EFFECTS, "--assets", s.blocker().string()}; }, 1,
       "gen effects: cannot make the folder"},
      {"gen-effects: texture is a directory",
       [](const Scratch& s) {
         // create_directories makes the effects folder on the way, so the tool finds its folder in
         // place and meets the obstacle only at the texture.
         fs::create_directories(s.dir / "out" / "effects" / "bleed.png");
         return std::vector<std::string>{GEN_EFFECTS, "--assets", (s.dir / "out").string()};
       },
       1, "not a regular file", nullptr,
       [](const Scratch& s) { return fs::is_directory(s.dir / "out" / "effects" / "bleed.png"); }},
      {"gen-audio: developer tree under a file",
       [](const Scratch& s) {
         // ASSETS has to be a string literal, since the compiler joins it here with the literal
         // that follows.
         return std::vector<std::string>{GEN_AUDIO, "--content", ASSETS "/data/content.ron", "--dev-assets",
                                         s.blocker().string()};
       },
       1, "gen-audio: cannot make the folder"},
      {"gen-audio: a clip is a directory",
       [](const Scratch& s) {
         fs::create_directories(s.dir / "dev" / "audio" / "menu_click.wav");
         return std::vector<std::string>{GEN_AUDIO, "--content", ASSETS "/data/content.ron", "--dev-assets",
                                         (s.dir / "dev").string()};
       },
       1, "not a regular file", nullptr,
       [](const Scratch& s) { return fs::is_directory(s.dir / "dev" / "audio" / "menu_click.wav"); }},
      {"effect-shots: folder under a file",
       [](const Scratch& s) {
         return std::vector<std::string>{EFFECT_SHOTS, "--assets", ASSETS, "--width", "64", "--height", "48",
                                         "--out", (s.blocker() / "sub").string()};
       },
       1, "effect shots: cannot make the folder"},
      {"effect-shots: shot onto a FIFO",
       [](const Scratch& s) {
         // This is the name of the still for age 0, the first of the two ages passed below.
         s.fifo("wndring_0.000s.png");
         return std::vector<std::string>{EFFECT_SHOTS, "--assets", ASSETS, "--width", "64", "--height", "48",
                                         "--ages", "0,0.5", "--out", (s.dir / "out").string()};
       },
       1, "not a regular file", nullptr, fifo_still_there("wndring_0.000s.png")},
      {"effect-shots: play folder under a file",
       [](const Scratch& s) {
         return std::vector<std::string>{EFFECT_SHOTS, "--assets", ASSETS, "--play", "node.json ffffff", "--out",
                                         (s.blocker() / "sub").string()};
       },
       1, "effect shots: cannot make the folder"},
      {"effect-shots: NaN still age",
       [](const Scratch&) {
         // The scratch folder is not used: the value has to be refused while the options are read,
         // hence the usage status instead of 1.
         return std::vector<std::string>{EFFECT_SHOTS, "--assets", ASSETS, "--play", "node.json ffffff", "--still-from",
                                         "nan"};
       },
       kRefusedOption, "not a finite number"},
      {"effect-shots: sheet folder under a file",
       [](const Scratch& s) {
         return std::vector<std::string>{EFFECT_SHOTS, "--assets", ASSETS, "--sheet",
                                         (s.blocker() / "sub" / "sheet.png").string()};
       },
       1, "effect shots: cannot make the folder"},
      {"simrun: NaN time limit", simrun({"--time-limit", "nan"}), kRefusedOption, "not a finite number"},
      {"simrun: negative seed", simrun({"--seed", "-1"}), kRefusedOption, "a negative value makes no sense"},
      {"simrun: negative seed, given as --seed=", simrun({"--seed=-1"}), kRefusedOption,
       "a negative value makes no sense"},
      {"simrun: summary onto a FIFO",
       [](const Scratch& s) {
         return std::vector<std::string>{SIMRUN, "--time-limit", "0.5", "--quiet", "--output", s.fifo("out.json").string()};
       },
       1, "not a regular file", nullptr, fifo_still_there("out.json")},
      {"simrun: summary to a full disk", simrun({}), 1, "cannot write to standard output", "/dev/full"},
      {"simrun: content the rules refuse",
       [](const Scratch& s) {
         std::ifstream in(fs::path(ASSETS) / "data/content.ron");
         std::stringstream text;
         text << in.rdbuf();
         std::string content = text.str();
         // Only the first match is replaced, and 11 is the length of the searched text. If the
         // content no longer holds it, the file is copied unchanged, the expected message is
         // missing and the case fails instead of passing unnoticed.
         const auto at = content.find("damage: 9.0");  // the firebolt's
         if (at != std::string::npos) content.replace(at, 11, "damage: NaN");
         // The temporary stream closes at the end of this statement, so the whole text is on disk
         // before the tool reads it.
         std::ofstream(s.dir / "content.ron") << content;
         return std::vector<std::string>{SIMRUN, "--time-limit", "0.5", "--quiet", "--content",
                                         (s.dir / "content.ron").string()};
       },
       1, "Wizard firebolt slot 0: damage must be finite"},
      {"simrun: content is a FIFO",
       [](const Scratch& s) {
         // Here the FIFO is an input. Nothing ever writes to it, so a tool that simply opened it
         // for reading would wait; the case expects a refusal based on the kind of file.
         return std::vector<std::string>{SIMRUN, "--time-limit", "0.5", "--quiet", "--content",
                                         s.fifo("content.ron").string()};
       },
       1, "not a regular file", nullptr, fifo_still_there("content.ron")},
      {"scripted-match: negative steps", scripted({"--steps", "-1"}), kRefusedOption, "a negative value makes no sense"},
      {"scripted-match: negative seed", scripted({"--seed", "-1"}), kRefusedOption, "a negative value makes no sense"},
      {"scripted-match: summary onto a FIFO",
       [](const Scratch& s) {
         return std::vector<std::string>{SCRIPTED_MATCH, "--steps", "2", "--out", s.fifo("out.json").string()};
       },
       1, "not a regular file", nullptr, fifo_still_there("out.json")},
      {"scripted-match: summary to a full disk", scripted({}), 1, "cannot write to standard output", "/dev/full"},
      {"picture-compare: pictures of two sizes", compare({}, 8), 1, "is 16x16 but"},
      {"picture-compare: a picture that is not there",
       [](const Scratch& s) {
         return std::vector<std::string>{PICTURE_COMPARE, (s.dir / "none.png").string(), (s.dir / "none.png").string()};
       },
       1, "none.png"},
      {"picture-compare: crops folder under a file", compare({"--crops", "BLOCKED"}), 1,
       "picture compare: cannot make the folder"},
      {"picture-compare: crop onto a FIFO",
       [compare](const Scratch& s) {
         // The builder returned by compare() is called at once with this case's scratch folder,
         // after the FIFO has been planted. OUT becomes the folder that holds it.
         s.fifo("crop-before.png");
         return compare({"--crops", "OUT", "--size", "16"})(s);
       },
       1, "not a regular file", nullptr, fifo_still_there("crop-before.png")},
      {"picture-compare: a crop too small", compare({"--size", "2"}), kRefusedOption, "--size"},
  };
  // The process id keeps test processes running at the same time out of each other's folders.
  const fs::path root = fs::temp_directory_path() / ("tool-failures-" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing at the start of each case removes the previous one's files, so no result depends on
    // the order of the table.
    fs::remove_all(root);
    const Scratch s{root / "case"};
    fs::create_directories(s.dir);
    std::ofstream(s.blocker()) << "a file";
    // The arguments are built before run() starts the tool, which is when a case plants its
    // obstacles. The captured output lies beside the case folder, not in it, and so does not mix
    // with the tool's files.
    const Outcome o = run(c.args(s), root / "stderr", c.stdout_path);
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_NE(o.err.find(c.error), std::string::npos) << o.err;
    // An empty std::function tests as false, so rows without a check skip this.
    if (c.left_alone) {
      EXPECT_TRUE(c.left_alone(s));
    }
  }
  // The checks above are EXPECTs, which record a failure and go on, so the remaining cases and
  // this cleanup still run.
  fs::remove_all(root);
}

// --help is the tool's own usage, on standard output, and ends well; an option the tool does not know is
// named, the same usage follows on standard error, and the status is the usual usage status, 2.
TEST(ToolCommandLines, HelpIsTheToolsOwnUsageAndAnUnknownOptionIsRefusedWithItAndStatusTwo) {
  // usage has to be text that other programs' help lacks, or a tool printing the wrong help would
  // pass.
  struct Case {
    const char* program;
    const char* usage;  // a line only the tool's own usage holds
  };
  const Case cases[] = {
      {GEN_ARENAS, "Writes the grid arenas' terrain data files"},
      {GEN_ART, "Generates Brindlemar's shipped models and textures"},
      {GEN_EFFECTS, "Generates the effect files and their textures"},
      {GEN_AUDIO, "Writes the game's sound clips"},
      {GEN_T_CANDIDATES, "Writes the terrain candidate review's tree"},
      {EFFECT_SHOTS, "Renders a morph cue at given ages"},
      {RENDER_DEMO, "Brindlemar render demo"},
      {ANIM_SHOTS, "Renders a skinned model at two moments of a clip"},
      {UI_DEMO, "Lays out a mock menu"},
      {SIMRUN, "Plays a bots-only offline match"},
      {SCRIPTED_MATCH, "Runs a seeded match with scripted intents"},
      {CONTENT_CHECK, "usage: brindlemar-content-check FILE"},
      {REVIEW_CHECK, "usage: brindlemar-review-check [checks] DIR"},
      {SCHEDULE, "usage: brindlemar-schedule [GAME OPTIONS]"},
      {TESTSERVER, "Brindlemar test server"},
      {SYNC_MENU_MAP_ASSETS, "usage: sync_menu_map_assets --sync"},
      {GENERATE_KEEP_LAB, "usage: generate_keep_lab"},
      {PICTURE_COMPARE, "SSIM and differences of two pictures"},
  };
  const fs::path root = fs::temp_directory_path() / ("tool-usage-" + std::to_string(::getpid()));
  fs::create_directories(root);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const fs::path out = root / "stdout";
    // run() opens this path without creating or emptying it. Doing both here keeps the tail of a
    // longer help text from the previous tool out of this one's.
    std::ofstream(out).close();
    const Outcome help = run({c.program, "--help"}, root / "stderr", out.c_str());
    std::ifstream printed(out);
    const std::string usage{std::istreambuf_iterator<char>(printed), std::istreambuf_iterator<char>()};
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(usage.find(c.usage), std::string::npos) << usage;
    EXPECT_EQ(usage.find("Brindlemar game client"), std::string::npos) << "the game's help, not the tool's";
    // Stdout has its own file in this call, so err holds stderr alone and any stray log line there
    // fails the check.
    EXPECT_EQ(help.err, "");

    // Without a path for stdout both streams land in err, so the checks below look at the two
    // together.
    const Outcome unknown = run({c.program, "--no-such-option"}, root / "stderr", nullptr);
    EXPECT_EQ(unknown.status, 2) << unknown.err;
    EXPECT_NE(unknown.err.find("--no-such-option"), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find(c.usage), std::string::npos) << unknown.err;
  }
  fs::remove_all(root);
}
