/*
 * Loads asset files on worker threads and moves the results into the ECS world when
 * apply_finished_loads runs. A request yields a handle at once, records its id as Loading and
 * queues one job per file; a worker reads the file, runs a loader and parks the outcome in
 * `finished`. The apply step then settles the states, inserts the values and announces assets
 * whose dependencies are all in. Server, workers and load contexts share one ServerState, whose
 * mutex is not recursive, so code that holds it must not call back into anything that locks it.
 * Sources have to be added before the first request.
 */
#include "engine/asset/server.hpp"
#include "engine/asset/source_file.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "engine/base/log.hpp"

namespace engine::asset {

std::string LoadState::to_string() const {
  switch (kind) {
    case Kind::NotLoaded: return "NotLoaded";
    case Kind::Loading: return "Loading";
    case Kind::Loaded: return "Loaded";
    case Kind::Failed: return "Failed(" + error + ")";
  }
  // For a kind that none of the cases names.
  return "NotLoaded";
}

namespace detail {

// Marks a job whose file nobody asked for directly, only one of its labels. WorkerPool::load then
// takes the newest loader for the extension instead of looking for a matching type, so no
// registered type may use this id.
constexpr TypeId kNoType = 0xFFFFFFFFu;

// What the server knows of one id. The handle is held weakly, so being tracked does not keep an
// asset alive. `path` is empty for a handle made by failed_handle, which no later request can find
// again.
struct AssetInfo {
  TypeId type = kNoType;
  std::weak_ptr<StrongHandle> weak;
  std::optional<AssetPath> path;
  LoadState state;
  std::vector<UntypedAssetId> dependencies;
  bool announced = false;  // LoadedWithDependencies sent
};

// One file to read, without a label. `settings` is filled only when the file itself was asked for;
// a label request leaves it empty.
struct Job {
  AssetPath file;
  std::any settings;
  TypeId root_type = kNoType;  // when the file itself was asked for
};

// A worker's outcome, waiting for apply_finished_loads. An empty `error` promises that `root` is
// set, since the apply step reads its type without a check. `kept` and the handles in `labelled`
// hold those assets alive until the values have been inserted.
struct Finished {
  AssetPath file;
  std::string error;
  bool error_logged = false;
  std::unique_ptr<ErasedAsset> root;
  std::vector<LoadContext::Labelled> labelled;
  std::vector<UntypedAssetId> loaded;
  std::vector<std::shared_ptr<StrongHandle>> kept;
};

// State shared by the server, its workers and running loaders. `mutex` guards the maps, lists and
// flags. Handles move through it in a fixed round: request() makes or finds an id, queue_file()
// ties it to a file, and apply_finished_loads settles it.
class ServerState {
 public:
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable idle;
  std::map<std::string, std::filesystem::path> sources;  // "" is the default source
  // In order of registration; WorkerPool::load searches from the back, so a later loader wins over
  // an earlier one for the same extension.
  std::vector<std::shared_ptr<ErasedAssetLoader>> loaders;
  AssetTypes types;
  std::map<UntypedAssetId, AssetInfo> infos;
  // Full path text, label included, to the id that answers for it now. A path asked for again
  // after its handle died gets a new id here, while the old id may stay in `infos` until its store
  // reports it unused.
  std::unordered_map<std::string, UntypedAssetId> by_path;
  // Files being read, with the assets (the file itself or its labels) waiting on them.
  std::unordered_map<std::string, std::vector<UntypedAssetId>> in_flight;
  std::deque<Job> jobs;
  std::vector<Finished> finished;
  // Jobs taken from the queue whose result is not yet in `finished`.
  std::size_t running = 0;
  bool states_changed = false;  // since the last LoadedWithDependencies pass
  // Set by the first request and not cleared; add_source refuses from then on.
  bool started = false;
  bool stopping = false;

  // Every type reaching the state was checked by require_type on the way in.
  std::shared_ptr<AssetTypeInfo> type_info(TypeId type) const {
    auto info = types.find(type);
    if (!info) fatal_invariant(fmt::format("asset type {} is not registered", type));
    return info;
  }
  void require_type(TypeId type, std::string_view name) const {
    if (!types.find(type)) fatal_invariant(fmt::format("asset type {0} is not registered; call init_asset<{0}> first", name));
  }

  // Lock held for all of these.
  std::shared_ptr<StrongHandle> failed_handle(TypeId type, std::string shown, std::string why) {
    // A request that cannot be served still gets a real handle, whose state tells why. It is not
    // put in `by_path`, so asking again makes another failed handle and warns again.
    auto strong = type_info(type)->make_strong(std::move(shown));
    infos[UntypedAssetId{type, strong->id}] = AssetInfo{type, strong, std::nullopt, LoadState::failed(why), {}, false};
    ENGINE_WARN("asset: {}", why);
    return strong;
  }

  // Joins requests for one file into one read. Asking for "x.glb#Scene0" and then "x.glb#Mesh1"
  // queues a single job for "x.glb" with two waiters and no root type. The entry in `in_flight`
  // lasts until the result is applied, not just until the read ends, so a request that comes in
  // between joins as well.
  void queue_file(const AssetPath& path, UntypedAssetId waiter, std::any settings) {
    const AssetPath file = path.without_label();
    auto [it, fresh] = in_flight.try_emplace(file.to_string());
    if (std::find(it->second.begin(), it->second.end(), waiter) == it->second.end()) it->second.push_back(waiter);
    // The job is already queued or running, so the settings of this later request are not used;
    // those of the request that opened the entry stand.
    if (!fresh) return;
    Job job;
    job.file = file;
    if (!path.has_label()) {
      job.settings = std::move(settings);
      job.root_type = waiter.type;
    }
    jobs.push_back(std::move(job));
    work.notify_one();
  }

  // Lock held. While a handle for the path lives, the same handle is given out again: Loading and
  // Loaded assets are shared, and a Failed one stays failed until its handles are gone. Asking for
  // a live path as another type gives a separate failed handle and leaves the first alone.
  std::shared_ptr<StrongHandle> request(const AssetPath& path, TypeId type, std::any settings) {
    started = true;
    const std::string key = path.to_string();
    if (auto it = by_path.find(key); it != by_path.end()) {
      AssetInfo& info = infos.at(it->second);
      if (auto strong = info.weak.lock()) {
        if (info.type != type) {
          return failed_handle(type, key,
                               fmt::format("{} is already loaded as {}, not {}", key, type_info(info.type)->name,
                                           type_info(type)->name));
        }
        // The value was removed from its store while handles lived. The file is read again under
        // the same id, so those older handles see the new value too.
        if (info.state.kind == LoadState::Kind::NotLoaded) {
          info.state = LoadState::loading();
          info.announced = false;
          queue_file(path, it->second, std::move(settings));
        }
        return strong;
      }
    }
    // Either the path is new or the last handle for it died; both get a fresh id, which takes over
    // the path's entry in `by_path`.
    auto strong = type_info(type)->make_strong(key);
    const UntypedAssetId id{type, strong->id};
    infos[id] = AssetInfo{type, strong, path, LoadState::loading(), {}, false};
    by_path[key] = id;
    queue_file(path, id, std::move(settings));
    return strong;
  }

  // A handle for "<file>#<label>" produced by a running loader.
  std::shared_ptr<StrongHandle> label_handle(const AssetPath& path, TypeId type) {
    // Like request(), but nothing is queued, since the file is being read already. If someone
    // asked for this label before the loader reached it, the loader's value goes to that same id,
    // and the waiting handle gets it.
    const std::string key = path.to_string();
    auto it = by_path.find(key);
    if (it != by_path.end()) {
      AssetInfo& info = infos.at(it->second);
      if (auto strong = info.weak.lock()) {
        if (info.type == type) return strong;
        // Someone asked for this label as another type; that request fails when the file lands.
        auto other = type_info(type)->make_strong(key);
        // This second id is left out of `by_path`, which goes on naming the id the first requester
        // holds.
        infos[UntypedAssetId{type, other->id}] = AssetInfo{type, other, path, LoadState::loading(), {}, false};
        return other;
      }
    }
    auto strong = type_info(type)->make_strong(key);
    const UntypedAssetId id{type, strong->id};
    infos[id] = AssetInfo{type, strong, path, LoadState::loading(), {}, false};
    by_path[key] = id;
    return strong;
  }

  const AssetInfo* find(UntypedAssetId id) const {
    auto it = infos.find(id);
    return it == infos.end() ? nullptr : &it->second;
  }

  // The asset's own state until it is loaded, then a summary of its direct dependencies. A failure
  // outranks waiting: Loaded, Loading, Failed gives Failed, though the Loading one was met first.
  // A NotLoaded dependency counts as Loading.
  LoadState dependency_state(const AssetInfo& info) const {
    if (!info.state.is_loaded()) return info.state;
    bool waiting = false;
    for (const UntypedAssetId& d : info.dependencies) {
      const AssetInfo* dep = find(d);
      if (!dep) continue;  // not tracked: added in code, or already freed
      if (dep->state.is_failed()) return dep->state;
      if (!dep->state.is_loaded()) waiting = true;
    }
    return waiting ? LoadState::loading() : LoadState::loaded();
  }

  // Like dependency_state, but follows the whole tree. If a scene uses a material whose texture
  // failed, the scene's direct state is Loaded while this gives Failed. `memo` spares walking a
  // shared dependency twice and holds only while the lock is kept, since states may change once it
  // is released.
  LoadState recursive_state(UntypedAssetId id, std::map<UntypedAssetId, LoadState>& memo,
                            std::set<UntypedAssetId>& visiting) const {
    if (auto it = memo.find(id); it != memo.end()) return it->second;
    const AssetInfo* info = find(id);
    if (!info) return LoadState::loaded();
    if (!info->state.is_loaded()) return info->state;
    if (!visiting.insert(id).second) return LoadState::loaded();  // a cycle adds nothing new
    LoadState out = LoadState::loaded();
    for (const UntypedAssetId& d : info->dependencies) {
      const AssetInfo* dep = find(d);
      if (!dep) continue;
      LoadState s = dep->state.is_loaded() ? recursive_state(d, memo, visiting) : dep->state;
      if (s.is_failed()) {
        out = std::move(s);
        // A failure settles the answer. A dependency that is merely loading does not end the loop,
        // because a later one may have failed.
        break;
      }
      if (!s.is_loaded()) out = LoadState::loading();
    }
    visiting.erase(id);
    memo[id] = out;
    return out;
  }

  LoadState recursive_state(UntypedAssetId id) const {
    std::map<UntypedAssetId, LoadState> memo;
    std::set<UntypedAssetId> visiting;
    return recursive_state(id, memo, visiting);
  }

  // Called through the listener set in the AssetServer constructor. It takes the mutex itself, so
  // nothing that may change a store can run with the mutex held.
  void on_store_change(TypeId type, AssetIndex index, StoreChange change) {
    std::lock_guard lock(mutex);
    const UntypedAssetId id{type, index};
    auto it = infos.find(id);
    if (it == infos.end()) return;
    states_changed = true;
    if (change == StoreChange::Unused) {
      if (it->second.path) {
        auto p = by_path.find(it->second.path->to_string());
        // The path may have moved on: if id 3 died and a new request for the same path made id 7,
        // the late notice for 3 must not take away the entry for 7.
        if (p != by_path.end() && p->second == id) by_path.erase(p);
      }
      infos.erase(it);
      return;
    }
    // Removed while handles live: the next load of its path reads the file again.
    if (it->second.state.is_loaded()) {
      it->second.state = LoadState::not_loaded();
      it->second.announced = false;
    }
  }
};

// The threads that run jobs. Each holds its own shared_ptr to the state, and the destructor joins
// them all, so no load outlives the pool.
class WorkerPool {
 public:
  WorkerPool(std::shared_ptr<ServerState> state, std::size_t count) : state_(std::move(state)) {
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([s = state_] { run(*s, s); });
  }
  ~WorkerPool() {
    {
      // The flag is set under the mutex so that a worker cannot test it, find it false and fall
      // asleep after the notify has gone by. Jobs still queued are dropped; a load already running
      // is finished before join returns.
      std::lock_guard lock(state_->mutex);
      state_->stopping = true;
    }
    state_->work.notify_all();
    for (auto& t : threads_) t.join();
  }

 private:
  static void run(ServerState& s, const std::shared_ptr<ServerState>& shared);
  static Finished load(const std::shared_ptr<ServerState>& shared, Job& job);

  std::shared_ptr<ServerState> state_;
  std::vector<std::thread> threads_;
};

void WorkerPool::run(ServerState& s, const std::shared_ptr<ServerState>& shared) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(s.mutex);
      s.work.wait(lock, [&] { return s.stopping || !s.jobs.empty(); });
      if (s.stopping) return;
      job = std::move(s.jobs.front());
      s.jobs.pop_front();
      // Counted under the same lock as the pop; otherwise a waiter could see an empty queue and no
      // running job while this one is in hand.
      ++s.running;
    }
    Finished done = load(shared, job);
    {
      std::lock_guard lock(s.mutex);
      // The result is stored before `running` falls, within one lock, so whoever wakes on `idle`
      // finds it in `finished`.
      s.finished.push_back(std::move(done));
      --s.running;
      if (s.jobs.empty() && s.running == 0) s.idle.notify_all();
    }
  }
}

// Finds the source and loader under the lock, then reads and parses without it, so other workers
// can run and the LoadContext can take the mutex when the loader calls it. Failures come back as
// text in `error` instead of leaving the thread.
Finished WorkerPool::load(const std::shared_ptr<ServerState>& shared, Job& job) {
  Finished out;
  out.file = job.file;
  const std::string shown = job.file.to_string();
  std::filesystem::path root;
  std::shared_ptr<ErasedAssetLoader> loader;
  {
    std::lock_guard lock(shared->mutex);
    auto src = shared->sources.find(job.file.source());
    if (src == shared->sources.end()) {
      out.error = fmt::format("{}: unknown asset source \"{}\"", shown, job.file.source());
      return out;
    }
    root = src->second;
    const std::string ext = job.file.extension();
    // Newest first. The first loader that knows the extension is the fallback, and one that also
    // makes the asked type replaces it. With an Image loader and a later Mask loader for "png",
    // asking for an Image passes over Mask and takes Image. When no type matches, the fallback
    // runs and the apply step reports what the file holds.
    for (auto it = shared->loaders.rbegin(); it != shared->loaders.rend(); ++it) {
      const auto exts = (*it)->extensions();
      if (std::find(exts.begin(), exts.end(), ext) == exts.end()) continue;
      if (!loader) loader = *it;
      if (job.root_type == kNoType || (*it)->asset_type() == job.root_type) {
        loader = *it;
        break;
      }
    }
    if (!loader) {
      out.error = fmt::format("{}: no asset loader for \".{}\" files", shown, ext);
      return out;
    }
  }
  // Memory running out while a file is read or loaded refuses that load; the worker, and the
  // program, go on.
  LoadContext ctx(shared, job.file);
  try {
    auto bytes = read_source_file(root, job.file.path(), Links::Follow);
    if (auto* why = std::get_if<std::string>(&bytes)) {
      out.error = fmt::format("could not read {}: {}", shown, *why);
      return out;
    }
    auto result = loader->load(std::get<0>(bytes), job.settings, ctx);
    if (auto* e = std::get_if<LoadError>(&result)) {
      out.error = fmt::format("{}: {}", shown, e->message);
      out.error_logged = e->logged;
    } else {
      out.root = std::move(std::get<0>(result));
    }
  } catch (const std::bad_alloc& e) {
    out.root.reset();
    out.error = fmt::format("{}: loader failed: out of memory ({})", shown, e.what());
  } catch (const std::length_error& e) {
    out.root.reset();
    out.error = fmt::format("{}: loader failed: asked for more than a container holds ({})", shown, e.what());
  } catch (const std::exception& e) {
    out.error = fmt::format("{}: loader failed: {}", shown, e.what());
  }
  // Taken after a failure too: labels the loader had already handed out are still Loading, and
  // apply_finished_loads needs their ids to fail them.
  out.labelled = ctx.take_labelled();
  out.loaded = ctx.take_loaded();
  out.kept = ctx.take_kept();
  return out;
}

}  // namespace detail

// ---------------------------------------------------------------- LoadContext

LoadContext::LoadContext(std::shared_ptr<detail::ServerState> state, AssetPath file)
    : state_(std::move(state)), file_(std::move(file)) {}

LoadContext::~LoadContext() = default;

// Gives the loader a handle to a sub-asset at once, so that other values can refer to it. The
// value itself stays in `labelled_` and enters the world only when the file's result is applied.
std::shared_ptr<detail::StrongHandle> LoadContext::add_labeled_erased(std::string label, TypeId type,
                                                                      std::string_view name,
                                                                      std::unique_ptr<ErasedAsset> value,
                                                                      std::vector<UntypedAssetId> dependencies) {
  state_->require_type(type, name);
  std::shared_ptr<detail::StrongHandle> strong;
  {
    std::lock_guard lock(state_->mutex);
    strong = state_->label_handle(file_.with_label(label), type);
  }
  labelled_.push_back(Labelled{std::move(label), UntypedAssetId{type, strong->id}, strong, std::move(value),
                               std::move(dependencies)});
  return strong;
}

// Gives a loader the bytes of another file. The root is copied under the lock and the file read
// after it is released. Nothing is recorded, so a file read this way does not become a dependency.
std::variant<std::vector<std::uint8_t>, std::string> LoadContext::read(const AssetPath& path) const {
  std::filesystem::path root;
  {
    std::lock_guard lock(state_->mutex);
    auto src = state_->sources.find(path.source());
    if (src == state_->sources.end()) return fmt::format("unknown asset source \"{}\"", path.source());
    root = src->second;
  }
  return read_source_file(root, path.path(), Links::StayInside);
}

bool LoadContext::exists(const AssetPath& path) const {
  std::filesystem::path root;
  {
    std::lock_guard lock(state_->mutex);
    auto src = state_->sources.find(path.source());
    if (src == state_->sources.end()) return false;
    root = src->second;
  }
  return source_file_exists(root, path.path(), Links::StayInside);
}

// Queues another asset for the pool and returns without waiting for it, so a loader running on the
// only worker does not block itself. The id later counts as a dependency of the file's root asset,
// and `kept_` holds the handle until the result is applied, even if the loader drops its own.
std::shared_ptr<detail::StrongHandle> LoadContext::load_erased(TypeId type, std::string_view name,
                                                               const AssetPath& path, std::any settings) {
  state_->require_type(type, name);
  std::shared_ptr<detail::StrongHandle> strong;
  {
    std::lock_guard lock(state_->mutex);
    strong = state_->request(path, type, std::move(settings));
  }
  loaded_.push_back(UntypedAssetId{type, strong->id});
  kept_.push_back(strong);
  return strong;
}

// ---------------------------------------------------------------- AssetServer

AssetServer::AssetServer(std::filesystem::path default_root, AssetTypes types, std::size_t worker_threads)
    : state_(std::make_shared<detail::ServerState>()) {
  state_->types = std::move(types);
  state_->sources[""] = std::move(default_root);
  // The state owns the types and the types are given this listener, so a shared_ptr captured here
  // could keep the state alive through itself.
  std::weak_ptr<detail::ServerState> weak = state_;
  state_->types.set_listener([weak](TypeId type, AssetIndex index, StoreChange change) {
    if (auto s = weak.lock()) s->on_store_change(type, index, change);
  });
  // Half the hardware threads, from 1 to 4: 6 gives 3, 16 gives 4, and 1 or an unknown count (0)
  // gives 1.
  if (worker_threads == 0) worker_threads = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
  workers_ = std::make_unique<detail::WorkerPool>(state_, worker_threads);
}

// The workers reach the ServerState through their own pointers, and a move does not change its
// address, so loads go on across it.
AssetServer::AssetServer(AssetServer&&) noexcept = default;
AssetServer& AssetServer::operator=(AssetServer&&) noexcept = default;
AssetServer::~AssetServer() = default;

bool AssetServer::add_source(std::string name, std::filesystem::path root) {
  std::lock_guard lock(state_->mutex);
  std::string error;
  // The name is tried as the prefix of a sample path, so AssetPath::parse decides what a source
  // may be called. The empty name is refused apart from that, because it is the key of the default
  // source.
  const bool name_ok = AssetPath::parse(name + "://x", &error).has_value();
  if (!name_ok || name.empty()) {
    ENGINE_WARN("asset: source name \"{}\" refused", name);
    return false;
  }
  if (state_->started) {
    ENGINE_WARN("asset: source \"{}\" registered after loading started; refused", name);
    return false;
  }
  if (!state_->sources.emplace(name, root).second) {
    ENGINE_WARN("asset: source \"{}\" is already registered", name);
    return false;
  }
  spdlog::info("asset: source {}:// at {}", name, root.string());
  return true;
}

std::optional<std::filesystem::path> AssetServer::source_root(std::string_view name) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->sources.find(std::string(name));
  if (it == state_->sources.end()) return std::nullopt;
  return it->second;
}

// Allowed after loading has started; it applies to jobs that look for their loader from now on.
void AssetServer::register_erased_loader(std::shared_ptr<ErasedAssetLoader> loader) {
  std::lock_guard lock(state_->mutex);
  state_->loaders.push_back(std::move(loader));
}

// Text that does not parse still gives a handle, in the Failed state with the parser's reason, so
// callers need not deal with a missing one. Such a call does not count as the start of loading.
std::shared_ptr<detail::StrongHandle> AssetServer::load_erased(TypeId type, std::string_view name,
                                                               std::string_view text, std::any settings) const {
  state_->require_type(type, name);
  std::string error;
  auto path = AssetPath::parse(text, &error);
  std::lock_guard lock(state_->mutex);
  if (!path) return state_->failed_handle(type, std::string(text), error);
  return state_->request(*path, type, std::move(settings));
}

// Nothing is returned for an id the server does not track, such as an asset added in code or one
// already freed; that is different from NotLoaded. The queries below follow the same rule, and
// is_loaded_with_dependencies answers false.
std::optional<LoadState> AssetServer::load_state(UntypedAssetId id) const {
  std::lock_guard lock(state_->mutex);
  const auto* info = state_->find(id);
  if (!info) return std::nullopt;
  return info->state;
}

std::optional<LoadState> AssetServer::dependency_load_state(UntypedAssetId id) const {
  std::lock_guard lock(state_->mutex);
  const auto* info = state_->find(id);
  if (!info) return std::nullopt;
  return state_->dependency_state(*info);
}

std::optional<LoadState> AssetServer::recursive_dependency_load_state(UntypedAssetId id) const {
  std::lock_guard lock(state_->mutex);
  if (!state_->find(id)) return std::nullopt;
  return state_->recursive_state(id);
}

// All three states are taken under one lock, so they describe the same moment.
std::optional<AssetLoadStates> AssetServer::load_states(UntypedAssetId id) const {
  std::lock_guard lock(state_->mutex);
  const auto* info = state_->find(id);
  if (!info) return std::nullopt;
  return AssetLoadStates{info->state, state_->dependency_state(*info), state_->recursive_state(id)};
}

bool AssetServer::is_loaded_with_dependencies(UntypedAssetId id) const {
  std::lock_guard lock(state_->mutex);
  const auto* info = state_->find(id);
  return info && info->state.is_loaded() && state_->recursive_state(id).is_loaded();
}

std::optional<AssetPath> AssetServer::path(UntypedAssetId id) const {
  std::lock_guard lock(state_->mutex);
  const auto* info = state_->find(id);
  if (!info) return std::nullopt;
  return info->path;
}

// True means every queued file has been read, not that its asset is in the world: the results
// still wait for apply_finished_loads. False means the timeout ran out first.
bool AssetServer::wait_until_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->idle.wait_for(lock, timeout, [&] { return state_->jobs.empty() && state_->running == 0; });
}

// Settles one finished file at a time: states change under the lock, then the values are inserted
// without it. After the whole batch, a last pass announces the assets whose dependency trees are
// complete, so a file and its dependency that land in the same batch are announced in the same
// call.
void AssetServer::apply_finished_loads(ecs::World& world) const {
  auto& s = *state_;
  std::vector<detail::Finished> batch;
  {
    std::lock_guard lock(s.mutex);
    batch.swap(s.finished);
    // A store change alone, such as a dependency being freed, can complete a tree, so the
    // announcing pass runs for that even with no finished file.
    if (batch.empty() && !s.states_changed) return;
    s.states_changed = false;
  }
  struct Insert {
    std::shared_ptr<AssetTypeInfo> type;
    AssetIndex index;
    std::unique_ptr<ErasedAsset> value;
  };
  for (auto& f : batch) {
    std::vector<Insert> inserts;
    // Declared outside the locked block so that a root made below stays alive until its value is
    // inserted.
    std::shared_ptr<detail::StrongHandle> root_keep;
    {
      std::lock_guard lock(s.mutex);
      const std::string file_key = f.file.to_string();
      std::vector<UntypedAssetId> waiters;
      if (auto it = s.in_flight.find(file_key); it != s.in_flight.end()) {
        waiters = std::move(it->second);
        // From here on a new request for this file starts a new read.
        s.in_flight.erase(it);
      }
      auto fail = [&](UntypedAssetId id, const std::string& why) {
        auto it = s.infos.find(id);
        // An asset that is already loaded keeps its state when a later read of the file fails.
        if (it != s.infos.end() && !it->second.state.is_loaded()) it->second.state = LoadState::failed(why);
      };
      if (!f.error.empty()) {
        if (!f.error_logged) ENGINE_WARN("asset: {}", f.error);
        for (const auto& w : waiters) fail(w, f.error);
        for (const auto& l : f.labelled) fail(l.id, f.error);
        continue;
      }
      std::vector<UntypedAssetId> produced;
      std::vector<UntypedAssetId> root_dependencies;
      for (auto& l : f.labelled) {
        auto it = s.infos.find(l.id);
        // Its entry is gone, so there is no id left to give the value to.
        if (it == s.infos.end()) continue;
        it->second.state = LoadState::loaded();
        it->second.dependencies = std::move(l.dependencies);
        it->second.announced = false;
        produced.push_back(l.id);
        root_dependencies.push_back(l.id);
        inserts.push_back(Insert{s.type_info(l.id.type), l.id.raw, std::move(l.value)});
      }
      // The root depends on its labels and on whatever the loader asked for: a model with two
      // labels and one texture is announced only when all three are in.
      root_dependencies.insert(root_dependencies.end(), f.loaded.begin(), f.loaded.end());
      // The file's own asset goes to the handle asked for it, or to a fresh one nobody holds yet.
      const TypeId root_type = f.root->type;
      std::optional<UntypedAssetId> root_id;
      if (auto it = s.by_path.find(file_key); it != s.by_path.end()) {
        auto& info = s.infos.at(it->second);
        if (!info.weak.expired() && info.type == root_type) root_id = it->second;
      }
      if (!root_id) {
        root_keep = s.type_info(root_type)->make_strong(file_key);
        root_id = UntypedAssetId{root_type, root_keep->id};
        s.infos[*root_id] = detail::AssetInfo{root_type, root_keep, f.file, LoadState::loading(), {}, false};
        // The path's entry is taken over only when it is free or its handle is dead; a live handle
        // of another type keeps it and is failed among the waiters below.
        if (!s.by_path.count(file_key) || s.infos.at(s.by_path[file_key]).weak.expired()) s.by_path[file_key] = *root_id;
      }
      auto& root_info = s.infos.at(*root_id);
      root_info.state = LoadState::loaded();
      root_info.dependencies = std::move(root_dependencies);
      root_info.announced = false;
      produced.push_back(*root_id);
      inserts.push_back(Insert{s.type_info(root_type), root_id->raw, std::move(f.root)});
      bool someone_waits = false;
      // Waiters that got nothing from this file are failed here, or they would stay Loading:
      // either the label does not exist under the asked type, or the file holds another type.
      for (const auto& w : waiters) {
        auto it = s.infos.find(w);
        // A requester that let go while the file was read has nobody left to tell.
        if (it == s.infos.end() || it->second.weak.expired()) continue;
        someone_waits = true;
        if (std::find(produced.begin(), produced.end(), w) != produced.end()) continue;
        if (it->second.state.is_loaded()) continue;
        std::string why;
        if (it->second.path && it->second.path->has_label()) {
          why = fmt::format("{} has no {} labelled \"{}\"", file_key, s.type_info(w.type)->name,
                            it->second.path->label());
        } else {
          why = fmt::format("{} holds {}, not {}", file_key, s.type_info(root_type)->name,
                            s.type_info(w.type)->name);
        }
        ENGINE_WARN("asset: {}", why);
        it->second.state = LoadState::failed(why);
      }
      if (!waiters.empty() && !someone_waits)
        spdlog::info("asset: {} was let go by every request before it finished loading; it is not kept", file_key);
    }
    // The mutex is released here because inserting may report a store change, and on_store_change
    // locks it.
    for (auto& ins : inserts) ins.type->insert(world, ins.index, std::move(ins.value));
  }
  // Announce every asset whose whole dependency tree is now in.
  std::vector<std::pair<std::shared_ptr<AssetTypeInfo>, AssetIndex>> ready;
  {
    std::lock_guard lock(s.mutex);
    std::map<UntypedAssetId, LoadState> memo;
    std::set<UntypedAssetId> visiting;
    for (auto& [id, info] : s.infos) {
      if (info.announced || !info.state.is_loaded()) continue;
      if (!s.recursive_state(id, memo, visiting).is_loaded()) continue;
      // Marked under the lock and told after it, so each load is announced once; the flag is
      // cleared when the asset itself is loaded again or removed.
      info.announced = true;
      ready.emplace_back(s.type_info(id.type), id.raw);
    }
  }
  for (auto& [type, index] : ready) type->note_loaded_with_dependencies(world, index);
}

void apply_asset_loads(ecs::World& world) {
  if (const auto* server = world.resource_ptr<AssetServer>()) server->apply_finished_loads(world);
}

// Works before and after AssetPlugin::build. Without a server the source is put aside in
// AssetSourceBuilders, which build() empties; with one it goes straight to add_source, which can
// still refuse it.
void register_asset_source(app::App& app, std::string name, std::filesystem::path root) {
  if (auto* server = app.world().resource_ptr<AssetServer>()) {
    server->add_source(std::move(name), std::move(root));
    return;
  }
  app.world().init_resource<AssetSourceBuilders>().sources.emplace_back(std::move(name), std::move(root));
}

// The sources put aside are added before the server enters the world, so no system can ask for an
// asset ahead of them. Loads are applied in First, ahead of the Events set, so that set runs after
// the announcements of the same frame.
void AssetPlugin::build(app::App& app) const {
  auto& world = app.world();
  AssetServer server(file_path, world.init_resource<AssetTypes>(), worker_threads);
  if (auto builders = world.remove_resource<AssetSourceBuilders>()) {
    for (auto& [name, root] : builders->sources) server.add_source(name, root);
  }
  world.insert_resource(std::move(server));
  app.configure_sets(app::First, app::sets(AssetSystems::Load, AssetSystems::Events).chain());
  app.add_systems(app::First, app::system(apply_asset_loads).in_set(AssetSystems::Load));
}

}  // namespace engine::asset
