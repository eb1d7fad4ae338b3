#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <variant>

#include "cmake/test_support/log_capture.hpp"
#include "engine/asset/server.hpp"
#include "engine/asset/tests/test_dir.hpp"

using namespace engine;
using namespace engine::asset;
using namespace std::chrono_literals;
using engine::asset::test_support::TempDir;

namespace {

// A text file. "@other.txt" lines load another file as a dependency, "label name=value" lines add
// sub-assets, "!broken" makes the load fail, "!told" fails it after the loader's own warning, "!out of
// memory" and "!past a container" throw what running out of memory and a size past a vector's throw.
struct Text {
  std::string body;
  std::vector<Handle<Text>> refs;
};
struct TextSettings {
  bool upper = false;
};
// An asset type no loader makes.
struct Number {
  int value = 0;
};

// Holds loads back until the test opens it, so a test can act while a file is being read.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = true;
  void close() {
    std::lock_guard lock(mutex);
    open = false;
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex);
    opened.wait(lock, [&] { return open; });
  }
};

struct TextLoader {
  using Asset = Text;
  using Settings = TextSettings;
  std::shared_ptr<std::atomic<int>> calls;
  std::chrono::milliseconds delay{0};
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();

  std::vector<std::string> extensions() const { return {"txt"}; }
  LoadResult<Text> load(std::span<const std::uint8_t> bytes, const TextSettings& settings, LoadContext& ctx) const {
    ++*calls;
    gate->pass();
    if (delay.count()) std::this_thread::sleep_for(delay);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    Text out;
    for (std::string line; std::getline(in, line);) {
      if (line == "!broken") return LoadError{"broken on purpose"};
      if (line == "!told") return LoadError{"told on purpose", true};
      if (line == "!out of memory") throw std::bad_alloc();
      if (line == "!past a container") throw std::length_error("vector::reserve");
      if (line.starts_with("<")) {  // a part of this file, read as it is
        auto path = ctx.path().resolve_relative(line.substr(1));
        if (!path) return LoadError{"bad part " + line};
        auto part = ctx.read(*path);
        if (auto* why = std::get_if<std::string>(&part)) return LoadError{"part " + path->to_string() + ": " + *why};
        const auto& bytes = std::get<std::vector<std::uint8_t>>(part);
        out.body += std::string(bytes.begin(), bytes.end());
        continue;
      }
      if (line.starts_with("@")) {
        auto path = ctx.path().resolve_relative(line.substr(1));
        if (!path) return LoadError{"bad reference " + line};
        out.refs.push_back(ctx.load<Text>(*path));
      } else if (line.starts_with("label ")) {
        const auto eq = line.find('=');
        ctx.add_labeled_asset(line.substr(6, eq - 6), Text{line.substr(eq + 1), {}});
      } else {
        for (char& c : line)
          if (settings.upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out.body += line;
      }
    }
    return out;
  }
};

using Kind = AssetEvent<Text>::Kind;

class AssetServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    register_asset_source(app, "dev", dev.path());
    app.add_plugins(AssetPlugin{root.path(), 2});
    register_asset_loader(app, TextLoader{calls, {}, gate});
    app.add_systems(app::Update, [this](ecs::MessageReader<AssetEvent<Text>> r) {
      for (const auto& e : r.read()) events.push_back(e);
    });
  }
  AssetServer& server() { return app.world().resource<AssetServer>(); }
  Assets<Text>& texts() { return app.world().resource<Assets<Text>>(); }
  // Frames until every queued file has been read and applied.
  void settle() {
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(server().wait_until_idle(10s));
      app.update();
    }
  }
  std::vector<Kind> kinds_for(AssetId<Text> id) const {
    std::vector<Kind> out;
    for (const auto& e : events)
      if (e.id == id) out.push_back(e.kind);
    return out;
  }

  TempDir root, dev;
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::vector<AssetEvent<Text>> events;
  app::App app;
};

}  // namespace

TEST_F(AssetServerTest, SamePathGivesTheSameAssetAndReadsTheFileOnce) {
  root.write("models/a.txt", "hello");
  const auto first = server().load<Text>("models/a.txt");
  const auto second = server().load<Text>("models/./a.txt");
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.path(), "models/a.txt");
  EXPECT_EQ(server().load_state(first), LoadState::loading());
  settle();
  EXPECT_EQ(*calls, 1);
  ASSERT_TRUE(texts().get(first));
  EXPECT_EQ(texts().get(first)->body, "hello");
  EXPECT_EQ(server().path(first)->to_string(), "models/a.txt");
  EXPECT_EQ(kinds_for(first.id()), (std::vector<Kind>{Kind::Added, Kind::LoadedWithDependencies}));
}

TEST_F(AssetServerTest, FailuresCarryTheirReason) {
  root.write("broken.txt", "fine line\n!broken\n");
  root.write("a.txt", "x");
  root.write("memory.txt", "label part=x\n!out of memory\n");
  root.write("container.txt", "!past a container\n");
  struct Case {
    const char* path;
    const char* reason;
  };
  const Case cases[] = {
      {"missing.txt", "could not read missing.txt: No such file or directory"},
      {"broken.txt", "broken.txt: broken on purpose"},
      {"../outside.txt", "escapes its source root"},
      {"/etc/hostname", "is absolute"},
      {"picture.xyz", "no asset loader for \".xyz\" files"},
      {"cloud://a.txt", "unknown asset source \"cloud\""},
      {"a.txt#nope", "a.txt has no Text labelled \"nope\""},
      {"memory.txt", "memory.txt: loader failed: out of memory (std::bad_alloc)"},
      {"memory.txt#part", "memory.txt: loader failed: out of memory (std::bad_alloc)"},
      {"container.txt", "container.txt: loader failed: asked for more than a container holds (vector::reserve)"},
  };
  std::vector<Handle<Text>> handles;
  for (const auto& c : cases) handles.push_back(server().load<Text>(c.path));
  settle();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path);
    const auto states = server().load_states(handles[i]);
    ASSERT_TRUE(states);
    EXPECT_TRUE(states->own.is_failed());
    EXPECT_NE(states->own.error.find(cases[i].reason), std::string::npos) << states->own.error;
    EXPECT_TRUE(states->dependencies.is_failed());
    EXPECT_TRUE(states->recursive_dependencies.is_failed());
    EXPECT_FALSE(texts().get(handles[i]));
  }
}

// Files are read in 64 KiB pieces; a file of any size around a piece's end arrives whole.
TEST_F(AssetServerTest, FilesAroundTheReadPieceArriveWhole) {
  const std::size_t sizes[] = {0, 1, 65535, 65536, 65537, 2 * 65536, 2 * 65536 + 1};
  std::vector<Handle<Text>> handles;
  for (const std::size_t n : sizes) {
    const std::string name = "sized/" + std::to_string(n) + ".txt";
    root.write(name, std::string(n, 'x'));
    handles.push_back(server().load<Text>(name));
  }
  settle();
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    ASSERT_TRUE(texts().get(handles[i])) << sizes[i];
    EXPECT_EQ(texts().get(handles[i])->body.size(), sizes[i]);
  }
}

TEST_F(AssetServerTest, DependencyStatesLookOneLevelOrAllTheWayDown) {
  // top -> mid -> (leaf, missing); ok -> leaf
  root.write("top.txt", "@sub/mid.txt\n");
  root.write("sub/mid.txt", "@leaf.txt\n@gone.txt\n");
  root.write("sub/leaf.txt", "leaf");
  root.write("ok.txt", "@sub/leaf.txt\n");
  const auto top = server().load<Text>("top.txt");
  const auto ok = server().load<Text>("ok.txt");
  settle();
  const auto& mid = texts().get(top)->refs.at(0);
  EXPECT_EQ(mid.path(), "sub/mid.txt");

  const auto top_states = *server().load_states(top);
  EXPECT_TRUE(top_states.own.is_loaded());
  EXPECT_TRUE(top_states.dependencies.is_loaded());  // mid itself loaded
  EXPECT_TRUE(top_states.recursive_dependencies.is_failed());
  EXPECT_NE(top_states.recursive_dependencies.error.find("sub/gone.txt"), std::string::npos);
  const auto mid_states = *server().load_states(mid);
  EXPECT_TRUE(mid_states.dependencies.is_failed());

  EXPECT_TRUE(server().is_loaded_with_dependencies(ok));
  EXPECT_FALSE(server().is_loaded_with_dependencies(top));
  EXPECT_EQ(kinds_for(top.id()), (std::vector<Kind>{Kind::Added}));
  EXPECT_EQ(kinds_for(ok.id()), (std::vector<Kind>{Kind::Added, Kind::LoadedWithDependencies}));
  // The shared leaf was read once.
  EXPECT_EQ(*calls, 4);
}

TEST_F(AssetServerTest, LabelsAreSubAssetsOfTheirFile) {
  root.write("pack.txt", "label first=one\nlabel second=two\nbody");
  const auto second = server().load<Text>("pack.txt#second");
  const auto first = server().load<Text>("pack.txt#first");
  settle();
  EXPECT_EQ(*calls, 1);
  EXPECT_EQ(texts().get(first)->body, "one");
  EXPECT_EQ(texts().get(second)->body, "two");
  EXPECT_EQ(second.path(), "pack.txt#second");
  // The file's own asset depends on its labels.
  const auto whole = server().load<Text>("pack.txt");
  settle();
  EXPECT_TRUE(server().is_loaded_with_dependencies(whole));
  EXPECT_EQ(texts().get(whole)->body, "body");
}

TEST_F(AssetServerTest, SettingsReachTheLoaderAndMustHaveItsType) {
  root.write("shout.txt", "quiet");
  root.write("odd.txt", "quiet");
  const auto upper = server().load_with_settings<Text>("shout.txt", TextSettings{true});
  const auto odd = server().load_with_settings<Text>("odd.txt", 42);
  settle();
  EXPECT_EQ(texts().get(upper)->body, "QUIET");
  EXPECT_NE(server().load_state(odd)->error.find("loader settings must be TextSettings"), std::string::npos);
}

TEST_F(AssetServerTest, RemovalWhileHandlesLiveAndReloadAfterIt) {
  root.write("a.txt", "v1");
  const auto h = server().load<Text>("a.txt");
  settle();
  ASSERT_TRUE(texts().remove(h.id()));
  EXPECT_FALSE(texts().contains(h.id()));
  app.update();
  EXPECT_EQ(server().load_state(h), LoadState::not_loaded());
  EXPECT_EQ(kinds_for(h.id()).back(), Kind::Removed);

  root.write("a.txt", "v2");
  const auto again = server().load<Text>("a.txt");
  EXPECT_EQ(again, h);
  settle();
  EXPECT_EQ(texts().get(h)->body, "v2");
  EXPECT_EQ(*calls, 2);
}

TEST_F(AssetServerTest, DroppingTheLastHandleFreesTheAssetAndForgetsThePath) {
  root.write("a.txt", "x");
  auto h = server().load<Text>("a.txt");
  settle();
  const auto id = h.id();
  h = {};
  app.update();
  EXPECT_FALSE(texts().contains(id));
  EXPECT_FALSE(server().load_state(UntypedAssetId::of(id)));
  const auto fresh = server().load<Text>("a.txt");
  EXPECT_NE(fresh.id(), id);
  EXPECT_NE(fresh.id().to_string(), id.to_string());
}

// The first to ask for a shared file may let it go while the file is read (an effect whose own
// file turns out broken): the load still ends in the asset for whoever asks next, whenever they
// ask, and nothing warns, since nothing went wrong.
TEST_F(AssetServerTest, ALoadLetGoByItsFirstRequesterStillServesTheNext) {
  struct Case {
    const char* when;                           // when the second request comes
    std::function<void()> before;               // between the first handle's drop and it
    int reads;                                  // times the file was read in all
    bool told;  // the log says the first load was let go (nobody had asked again by then)
  };
  const auto frame = [this] { app.update(); };
  const auto read_for_nobody = [this] {
    gate->release();
    ASSERT_TRUE(server().wait_until_idle(10s));
    app.update();
  };
  const Case cases[] = {
      {"at once, while the first handle's drop is still unnoticed", [] {}, 1, false},
      {"a frame later, while the file is still being read", frame, 1, false},
      {"after the file was read and nobody held it: read again", read_for_nobody, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    root.write("effects/glow.txt", "soft");
    *calls = 0;
    ::test_support::LogCapture log;
    gate->close();
    auto first = server().load<Text>("effects/glow.txt");
    first = {};
    c.before();
    const auto second = server().load<Text>("effects/glow.txt");
    gate->release();
    settle();
    ASSERT_TRUE(texts().get(second));
    EXPECT_EQ(texts().get(second)->body, "soft");
    EXPECT_EQ(server().load_state(second), LoadState::loaded());
    EXPECT_TRUE(server().is_loaded_with_dependencies(second));
    EXPECT_EQ(*calls, c.reads);
    bool told = false;
    for (const auto& line : log.lines()) {
      EXPECT_EQ(line.find("|warning|"), std::string::npos) << line;
      told |= line.find("|info|asset: effects/glow.txt was let go by every request before it finished loading") !=
              std::string::npos;
    }
    EXPECT_EQ(told, c.told);
  }
}

// A failure is warned of once: by the server, unless the loader has said it already.
TEST_F(AssetServerTest, AFailedLoadIsWarnedOfOnce) {
  struct Case {
    const char* path;
    const char* body;
    const char* reason;
    bool server_warns;
  };
  const Case cases[] = {
      {"broken.txt", "!broken", "broken.txt: broken on purpose", true},
      {"told.txt", "!told", "told.txt: told on purpose", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    root.write(c.path, c.body);
    ::test_support::LogCapture log;
    const auto handle = server().load<Text>(c.path);
    settle();
    const auto state = server().load_state(handle);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->is_failed());
    EXPECT_EQ(state->error, c.reason);
    std::size_t warnings = 0;
    for (const auto& line : log.lines()) warnings += line.find("|warning|") != std::string::npos;
    EXPECT_EQ(warnings, c.server_warns ? 1u : 0u);
  }
}

// A live request of another type than the file holds still fails, and says so.
TEST_F(AssetServerTest, AFileOfAnotherTypeFailsTheRequestAndSaysWhich) {
  init_asset<Number>(app);
  root.write("count.txt", "7");
  ::test_support::LogCapture log;
  const auto number = server().load<Number>("count.txt");
  settle();
  const auto state = server().load_state(number);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->is_failed());
  EXPECT_NE(state->error.find("count.txt holds Text, not Number"), std::string::npos) << state->error;
  bool warned = false;
  for (const auto& line : log.lines()) warned |= line.find("|warning|asset: count.txt holds Text, not Number") != std::string::npos;
  EXPECT_TRUE(warned);
}

// What the game asks for may come through links to elsewhere (a source's folder may be assembled
// from them); what a file names as its part may not leave the source through a link, any more than
// with "../". Links inside the source, and a root that is itself a link, read as before.
TEST_F(AssetServerTest, AFileMayNotNameALinkOutOfTheSource) {
  TempDir outside;
  outside.write("secret.txt", "outside");
  outside.write("model.txt", "mirrored");
  root.write("real.txt", "inside");
  root.write("dir/nested.txt", "nested");
  namespace fs = std::filesystem;
  fs::create_symlink(outside.path() / "secret.txt", root.path() / "out.txt");
  fs::create_symlink(outside.path(), root.path() / "outdir");
  fs::create_symlink("../real.txt", root.path() / "dir/up.txt");  // climbs, but stays inside
  fs::create_symlink(root.path() / "dir", root.path() / "alias");
  fs::create_symlink("out.txt", root.path() / "chain.txt");  // a link to a link that leaves
  const std::pair<const char*, const char*> parts[] = {
      {"names_out.txt", "<out.txt"},           {"names_outdir.txt", "<outdir/secret.txt"},
      {"names_chain.txt", "<chain.txt"},       {"names_up.txt", "<dir/up.txt"},
      {"names_alias.txt", "<alias/nested.txt"}, {"names_missing.txt", "<outdir/missing.txt"},
      {"names_gone.txt", "<dir/gone.txt"},
  };
  for (const auto& [file, line] : parts) root.write(file, line);
  struct Case {
    const char* path;
    const char* body;    // when it reads
    const char* reason;  // when it does not
  };
  const Case cases[] = {
      {"out.txt", "outside", nullptr},  // asked for by the game
      {"outdir/model.txt", "mirrored", nullptr},
      {"names_out.txt", nullptr, "part out.txt: a link leads out of its source root"},
      {"names_outdir.txt", nullptr, "part outdir/secret.txt: a link leads out of its source root"},
      {"names_chain.txt", nullptr, "part chain.txt: a link leads out of its source root"},
      {"names_up.txt", "inside", nullptr},
      {"names_alias.txt", "nested", nullptr},
      {"names_missing.txt", nullptr, "a link leads out of its source root"},
      {"names_gone.txt", nullptr, "No such file or directory"},
  };
  std::vector<Handle<Text>> handles;
  for (const auto& c : cases) handles.push_back(server().load<Text>(c.path));
  settle();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].path);
    const auto state = server().load_state(handles[i]);
    ASSERT_TRUE(state);
    if (cases[i].body) {
      ASSERT_TRUE(texts().get(handles[i])) << state->error;
      EXPECT_EQ(texts().get(handles[i])->body, cases[i].body);
    } else {
      EXPECT_TRUE(state->is_failed());
      EXPECT_NE(state->error.find(cases[i].reason), std::string::npos) << state->error;
    }
  }
}

TEST(AssetSource, ARootThatIsALinkReadsItsFilesAndTheirParts) {
  TempDir real, links;
  real.write("a.txt", "<b.txt");
  real.write("b.txt", "through the link");
  std::filesystem::create_symlink(real.path(), links.path() / "assets");
  app::App app;
  app.add_plugins(AssetPlugin{links.path() / "assets", 1});
  register_asset_loader(app, TextLoader{std::make_shared<std::atomic<int>>(0)});
  auto& server = app.world().resource<AssetServer>();
  const auto h = server.load<Text>("a.txt");
  ASSERT_TRUE(server.wait_until_idle(10s));
  app.update();
  ASSERT_TRUE(app.world().resource<Assets<Text>>().get(h)) << server.load_state(h)->error;
  EXPECT_EQ(app.world().resource<Assets<Text>>().get(h)->body, "through the link");
}

// Inside means below the root folder by whole names: a sibling folder whose name merely begins with
// the root's ("assets-x" beside "assets") is outside, however the root is written.
TEST(AssetSource, ASiblingNamedLikeTheRootIsOutsideIt) {
  TempDir top;
  namespace fs = std::filesystem;
  top.write("assets-x/secret.txt", "outside");
  top.write("assets/dir/inside.txt", "inside");
  top.write("assets/names_file.txt", "<file.txt");
  top.write("assets/names_folder.txt", "<folder/secret.txt");
  top.write("assets/names_inside.txt", "<alias/inside.txt");
  fs::create_symlink("../assets-x/secret.txt", top.path() / "assets/file.txt");
  fs::create_symlink("../assets-x", top.path() / "assets/folder");
  fs::create_symlink("../assets/dir", top.path() / "assets/alias");  // out of the folder and back in
  struct Case {
    const char* path;
    const char* body;    // when it reads
    const char* reason;  // when it does not
  };
  const Case cases[] = {
      {"names_file.txt", nullptr, "part file.txt: a link leads out of its source root"},
      {"names_folder.txt", nullptr, "part folder/secret.txt: a link leads out of its source root"},
      {"names_inside.txt", "inside", nullptr},
  };
  for (const fs::path& root : {top.path() / "assets", top.path() / "assets/", top.path() / "assets/dir/.."}) {
    SCOPED_TRACE(root.string());
    app::App app;
    app.add_plugins(AssetPlugin{root, 1});
    register_asset_loader(app, TextLoader{std::make_shared<std::atomic<int>>(0)});
    auto& server = app.world().resource<AssetServer>();
    std::vector<Handle<Text>> handles;
    for (const Case& c : cases) handles.push_back(server.load<Text>(c.path));
    ASSERT_TRUE(server.wait_until_idle(10s));
    app.update();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].path);
      const auto state = server.load_state(handles[i]);
      ASSERT_TRUE(state);
      if (cases[i].body) {
        const auto* text = app.world().resource<Assets<Text>>().get(handles[i]);
        ASSERT_TRUE(text) << state->error;
        EXPECT_EQ(text->body, cases[i].body);
      } else {
        EXPECT_TRUE(state->is_failed());
        EXPECT_NE(state->error.find(cases[i].reason), std::string::npos) << state->error;
      }
    }
  }
}

TEST_F(AssetServerTest, NamedSourcesResolveAgainstTheirRootAndCloseWhenLoadingStarts) {
  dev.write("maps/x.txt", "from dev");
  root.write("maps/x.txt", "from root");
  const auto d = server().load<Text>("dev://maps/x.txt");
  settle();
  EXPECT_EQ(texts().get(d)->body, "from dev");
  EXPECT_EQ(d.path(), "dev://maps/x.txt");
  EXPECT_EQ(server().source_root("dev"), dev.path());
  EXPECT_FALSE(server().add_source("late", root.path()));
  EXPECT_FALSE(server().source_root("late"));
}

TEST(AssetServerShutdown, DroppingTheAppWithLoadsQueuedJoinsTheWorkers) {
  TempDir root;
  for (int i = 0; i < 8; ++i) root.write("f" + std::to_string(i) + ".txt", "x");
  auto calls = std::make_shared<std::atomic<int>>(0);
  std::vector<Handle<Text>> handles;
  {
    app::App app;
    app.add_plugins(AssetPlugin{root.path(), 2});
    register_asset_loader(app, TextLoader{calls, 20ms});
    for (int i = 0; i < 8; ++i)
      handles.push_back(app.world().resource<AssetServer>().load<Text>("f" + std::to_string(i) + ".txt"));
  }
  // Reaching this line is the test: running loads finished, queued ones were dropped, nothing hung.
  EXPECT_LE(*calls, 8);
}
