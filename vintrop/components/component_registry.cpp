/*
 * Collects class records from packages, orders them by dependency and creates their objects,
 * loading a library on first need. Packages are opened in parallel but added one after another,
 * and only then linked into one graph per category. Classes point at their module, and the graphs
 * and hash index point at the classes, so these containers keep stable addresses and are emptied
 * together. load_mutex_ guards library loading and the module list; class lookups take no lock, so
 * registration must be over before other threads create objects.
 */
#include "vintrop/components/component_registry.hpp"

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/strong_components.hpp>
#include <boost/graph/topological_sort.hpp>
#include <exception>
#include <iterator>
#include <latch>
#include <unordered_map>

#include "platform/base/system_info.hpp"
#include "platform/base/threadpool.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/services/process_services.hpp"

namespace vintrop {

namespace {

// Works from the highest byte down, so p[0] ends up lowest: 01 02 followed by zeros gives 0x0201,
// or 513.
std::uint64_t le64(const std::uint8_t* p) noexcept {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

bool clsid_less::operator()(const CLSID& a, const CLSID& b) const noexcept {
  const auto x = guid_bytes(a);
  const auto y = guid_bytes(b);
  const std::uint64_t x0 = le64(x.data()), y0 = le64(y.data());
  if (x0 != y0) return x0 < y0;
  return le64(x.data() + 8) < le64(y.data() + 8);
}

// Out-edges in insertion order; each vertex points at its class.
struct component_registry::graphs {
  using graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, const class_desc*>;
  std::map<std::uint32_t, graph> by_category;
  // Name hash -> the first class in CLSID order with it; filled with the graphs.
  std::unordered_map<std::uint32_t, const class_desc*> by_hash;
};

component_registry::component_registry(std::filesystem::path program_folder)
    : program_folder_(std::filesystem::absolute(program_folder).lexically_normal()),
      graphs_(std::make_unique<graphs>()) {}

component_registry::~component_registry() { release_modules(); }

// The module enters the list first because each class needs the address of its record as owner;
// list nodes stay put through later additions and splices. class_count includes classes that lose
// to a higher version elsewhere.
void component_registry::add_package(package_contents contents) {
  module_record module;
  module.file_name = module_file_name(contents.module_name);
  module.mark = contents.mark;
  module.class_count = contents.classes.size();
  std::lock_guard lock(load_mutex_);
  module_record& kept = modules_.emplace_back(std::move(module));
  if (kept.mark != 0) marked_.push_back(&kept);
  for (auto& desc : contents.classes) {
    desc.owner = &kept;
    register_class(std::move(desc));
  }
}

// Takes no lock, since add_package calls it with the non-recursive load_mutex_ held. With version
// 3 stored, a 5 overwrites it in the same map node, owner included; a second 5 is dropped.
void component_registry::register_class(class_desc desc) {
  // A new class may now be the first for its hash, so the index is emptied until build_graphs
  // refills it.
  graphs_->by_hash.clear();
  auto [it, inserted] = classes_.try_emplace(desc.clsid, desc);
  if (!inserted && it->second.version < desc.version) it->second = std::move(desc);
}

// The order of the passes matters: find_by_hash uses the index for the edges, and a dependency may
// have a higher CLSID than its dependant, so every vertex number must exist before the first edge.
void component_registry::build_graphs() {
  graphs_->by_category.clear();
  graphs_->by_hash.clear();
  for (const auto& [clsid, desc] : classes_) graphs_->by_hash.try_emplace(desc.name_hash, &desc);
  for (auto& [clsid, desc] : classes_)
    desc.vertex = boost::add_vertex(&desc, graphs_->by_category[desc.category]);
  for (auto& [clsid, desc] : classes_) {
    auto& graph = graphs_->by_category[desc.category];
    for (std::uint32_t hash : desc.dependencies) {
      const class_desc* needed = find_by_hash(hash);
      // An edge joins only vertices of one graph: a dependency on another category is left out.
      if (needed == nullptr || needed->category != desc.category) continue;
      boost::add_edge(needed->vertex, desc.vertex, graph);
    }
  }
}

std::vector<const class_desc*> component_registry::sort_startup_classes() const {
  auto found = graphs_->by_category.find(startup_category);
  if (found == graphs_->by_category.end()) return {};
  const auto& graph = found->second;
  std::vector<graphs::graph::vertex_descriptor> finished;
  // A vertex is emitted after everything its edges lead to. If A needs B, the edge B -> A yields
  // A, B, and the reverse walk below turns that into B, A.
  boost::topological_sort(graph, std::back_inserter(finished));  // boost::not_a_dag on a cycle
  std::vector<const class_desc*> order;
  order.reserve(finished.size());
  for (auto it = finished.rbegin(); it != finished.rend(); ++it) order.push_back(graph[*it]);
  return order;
}

// Takes the graph apart only after the plain sort reports a cycle. If X and Y need each other, Z
// needs X and W needs nothing, then X and Y share a component of size 2 and Z is reached from X,
// so W alone is sorted and the other three go to left_out.
std::vector<const class_desc*> component_registry::sort_startup_classes(
    std::vector<const class_desc*>& left_out) const {
  left_out.clear();
  try {
    return sort_startup_classes();
  } catch (const boost::not_a_dag&) {
  }
  const auto& graph = graphs_->by_category.at(startup_category);
  const std::size_t n = boost::num_vertices(graph);
  // A vertex is on a cycle when its strong component has several vertices or it needs itself.
  std::vector<std::size_t> component(n);
  boost::strong_components(
      graph, boost::make_iterator_property_map(component.begin(), boost::get(boost::vertex_index, graph)));
  std::vector<std::size_t> component_size(n, 0);
  for (std::size_t c : component) ++component_size[c];
  std::vector<bool> blocked(n, false);
  std::vector<graphs::graph::vertex_descriptor> pending;
  for (std::size_t v = 0; v < n; ++v) {
    // A class that needs itself can form a component of size 1, so the size test alone would miss
    // it.
    bool self_loop = false;
    for (auto [e, end] = boost::out_edges(v, graph); e != end; ++e)
      self_loop |= boost::target(*e, graph) == v;
    if (component_size[component[v]] > 1 || self_loop) {
      blocked[v] = true;
      pending.push_back(v);
    }
  }
  // Everything that depends on a blocked class is blocked too (edges run to the dependant).
  while (!pending.empty()) {
    const auto v = pending.back();
    pending.pop_back();
    for (auto [e, end] = boost::out_edges(v, graph); e != end; ++e) {
      const auto w = boost::target(*e, graph);
      if (!blocked[w]) {
        blocked[w] = true;
        pending.push_back(w);
      }
    }
  }
  // The rest, in the same vertex order, sorts as the whole graph would.
  graphs::graph acyclic;
  // Maps old vertex numbers to the closed-up ones in acyclic. Entries of blocked vertices stay 0
  // and mean nothing, hence the test of both ends below.
  std::vector<graphs::graph::vertex_descriptor> kept(n);
  for (std::size_t v = 0; v < n; ++v)
    if (!blocked[v]) kept[v] = boost::add_vertex(graph[v], acyclic);
  for (auto [e, end] = boost::edges(graph); e != end; ++e) {
    const auto from = boost::source(*e, graph), to = boost::target(*e, graph);
    if (!blocked[from] && !blocked[to]) boost::add_edge(kept[from], kept[to], acyclic);
  }
  std::vector<graphs::graph::vertex_descriptor> finished;
  boost::topological_sort(acyclic, std::back_inserter(finished));
  std::vector<const class_desc*> order;
  for (auto it = finished.rbegin(); it != finished.rend(); ++it) order.push_back(acyclic[*it]);
  for (std::size_t v = 0; v < n; ++v)
    if (blocked[v]) left_out.push_back(graph[v]);
  return order;
}

const class_desc* component_registry::find_class(REFCLSID clsid) const noexcept {
  auto it = classes_.find(clsid);
  return it == classes_.end() ? nullptr : &it->second;
}

// Of several classes sharing a name hash, the first in CLSID order.
const class_desc* component_registry::find_by_hash(std::uint32_t hash) const noexcept {
  // An empty index means no graphs were built since the last registration; the scan below runs in
  // CLSID order and finds the same class.
  if (!graphs_->by_hash.empty()) {
    auto it = graphs_->by_hash.find(hash);
    return it == graphs_->by_hash.end() ? nullptr : it->second;
  }
  for (const auto& [clsid, desc] : classes_)
    if (desc.name_hash == hash) return &desc;
  return nullptr;
}

HRESULT component_registry::create_instance(vorn::IActivator* activator, REFCLSID clsid, REFIID riid,
                                            void** object, IUnknown* outer) {
  const class_desc* desc = find_class(clsid);
  if (desc == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  return create_from(activator, *desc, riid, object, outer);
}

HRESULT component_registry::create_instance_by_name(vorn::IActivator* activator, std::u16string_view name,
                                                    REFIID riid, void** object, IUnknown* outer) {
  const class_desc* desc = find_by_hash(class_name_hash(name));
  if (desc == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  return create_from(activator, *desc, riid, object, outer);
}

CLSID component_registry::class_id_by_name(std::u16string_view name) const noexcept {
  const class_desc* desc = find_by_hash(class_name_hash(name));
  return desc ? desc->clsid : GUID_NULL;
}

std::uint32_t component_registry::class_flags(REFCLSID clsid) const noexcept {
  const class_desc* desc = find_class(clsid);
  return desc ? desc->flags : 0;
}

// Loads the module if needed, then asks its entry point for the object. For a required class a
// failure of either step becomes E_ABORT; other classes report the actual code.
HRESULT component_registry::create_from(vorn::IActivator* activator, const class_desc& desc, REFIID riid,
                                        void** object, IUnknown* outer) {
  module_record& module = *desc.owner;
  vorn::extension_entry_fn entry = nullptr;
  bool loaded_now = false;
  {
    std::lock_guard lock(load_mutex_);
    if (module.entry == nullptr) {
      const HRESULT hr = load_module(module);
      if (FAILED(hr)) return desc.required ? E_ABORT : hr;
      loaded_now = true;
    }
    entry = module.entry;
  }
  // Called without load_mutex_, because the entry point receives the activator and may create
  // further components through it, which would lock the same mutex again.
  const HRESULT hr = entry(activator, desc.clsid, riid, outer, object);
  if (FAILED(hr)) return desc.required ? E_ABORT : hr;
  // Only the call that loaded the library moves its record, and only after the entry point
  // succeeded. If A's entry point loads B through the activator, B moves to the end first and A
  // after it.
  if (loaded_now) {
    std::lock_guard lock(load_mutex_);
    auto it =
        std::find_if(modules_.begin(), modules_.end(), [&](const module_record& m) { return &m == &module; });
    if (it != modules_.end()) modules_.splice(modules_.end(), modules_, it);
  }
  return hr;
}

// Only the absolute path inside the program folder is opened; the loader's search path and
// LD_LIBRARY_PATH play no part. A module stays mapped until the process ends (RTLD_NODELETE):
// its objects, command handlers, string tables and settings components may outlive the
// registry's release of it.
HRESULT component_registry::load_module(module_record& module) {
  // The caller holds load_mutex_. The record is written only when both library and entry point are
  // found, so after a failed load the next request tries again.
  std::filesystem::path path = program_folder_ / module.file_name;
  // A link may name a library in the program folder, never one elsewhere.
  std::error_code ec, folder_ec;
  // Both sides are resolved, so a program folder reached through a link still matches. For a
  // missing library canonical fails, path stays as built, and the failed dlopen leads to
  // ERROR_MOD_NOT_FOUND.
  const auto real = std::filesystem::canonical(path, ec);
  const auto folder = std::filesystem::canonical(program_folder_, folder_ec);
  if (!ec && !folder_ec) {
    if (real.parent_path() != folder) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    path = real;
  }
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) {
    struct stat info {};
    return HRESULT_FROM_WIN32(::stat(path.c_str(), &info) == 0 ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
  }
  auto entry = reinterpret_cast<vorn::extension_entry_fn>(::dlsym(library, vorn::extension_entry_name));
  if (entry == nullptr) {
    ::dlclose(library);
    return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  }
  module.library = library;
  module.entry = entry;
  return S_OK;
}

std::vector<const class_desc*> component_registry::classes() const {
  std::vector<const class_desc*> out;
  for (const auto& [clsid, desc] : classes_) out.push_back(&desc);
  return out;
}

std::vector<const module_record*> component_registry::modules() const {
  std::lock_guard lock(load_mutex_);
  std::vector<const module_record*> out;
  for (const auto& m : modules_) out.push_back(&m);
  return out;
}

// Stays in the order the packages were added; unlike modules(), it is not reordered by loading.
std::vector<const module_record*> component_registry::marked_modules() const {
  std::lock_guard lock(load_mutex_);
  return {marked_.begin(), marked_.end()};
}

// Pointers given out by classes(), modules() and the sorts dangle after this. Containers that
// point into others are cleared first. A second call, such as the destructor's, finds nothing left
// to free.
void component_registry::release_modules() noexcept {
  std::lock_guard lock(load_mutex_);
  graphs_->by_category.clear();
  graphs_->by_hash.clear();
  classes_.clear();
  marked_.clear();
  for (auto& module : modules_)
    if (module.library != nullptr) ::dlclose(module.library);
  modules_.clear();
}

namespace {

struct package_read {
  const package_crypto* crypto = nullptr;
  std::filesystem::path path;
  std::optional<package_contents> contents;
  std::exception_ptr error;
  std::latch* done = nullptr;
};

// Exceptions are stored, not passed on: one leaving a pool callback would end the process, and one
// that skipped count_down would leave the waiting thread blocked. A null instance means submit
// runs this on the calling thread, whose OpenSSL state is kept.
void read_package(PTP_CALLBACK_INSTANCE instance, PVOID context) {
  auto& read = *static_cast<package_read*>(context);
  try {
    if (auto bytes = read_package_file(read.path)) read.contents = read.crypto->open_package(*bytes);
  } catch (...) {
    read.error = std::current_exception();
  }
  // On a pool thread, its OpenSSL state goes now: the pool's threads end on their own after the
  // pool closes, possibly while the process is exiting.
  if (instance != nullptr) OPENSSL_thread_stop();
  // Comes last because the caller may destroy the latch and the read once the count is zero.
  read.done->count_down();
}

// A private pool of at most one thread per processor for the reads: the default pool starts a
// thread for nearly every read submitted while the others are still busy. Without a pool (none
// could be made, or a single file) the reads run on the calling thread.
class read_pool {
 public:
  explicit read_pool(std::size_t reads) {
    if (reads < 2) return;
    pool_ = CreateThreadpool(nullptr);
    if (pool_ == nullptr) return;
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    // With 8 processors, 3 files get 3 threads and 20 files get 8. reads is at least 2 here, so
    // the bounds are in the order clamp requires.
    SetThreadpoolThreadMaximum(pool_, DWORD(std::clamp<std::size_t>(info.dwNumberOfProcessors, 1, reads)));
    InitializeThreadpoolEnvironment(&environ_);
    SetThreadpoolCallbackPool(&environ_, pool_);
  }
  read_pool(const read_pool&) = delete;
  read_pool& operator=(const read_pool&) = delete;
  ~read_pool() {
    if (pool_ == nullptr) return;
    DestroyThreadpoolEnvironment(&environ_);
    CloseThreadpool(pool_);
  }

  // Without a pool the short circuit keeps the uninitialised environ_ out of use. A refused
  // submission runs the read at once, so the latch is counted down for every file either way.
  void submit(package_read& read) {
    if (pool_ == nullptr || !TrySubmitThreadpoolCallback(&read_package, &read, &environ_))
      read_package(nullptr, &read);
  }

 private:
  PTP_POOL pool_ = nullptr;
  TP_CALLBACK_ENVIRON environ_;
};

}  // namespace

std::vector<package_contents> open_component_packages(const package_crypto& crypto,
                                                      const std::filesystem::path& folder) {
  const auto files = find_package_files(folder);
  // Sized once, since pool threads hold pointers to the elements and a reallocation would
  // invalidate them.
  std::vector<package_read> reads(files.size());
  std::latch done(std::ptrdiff_t(files.size()));
  {
    read_pool pool(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      reads[i].crypto = &crypto;
      reads[i].path = files[i];
      reads[i].done = &done;
      pool.submit(reads[i]);
    }
    // Waits inside the block, so the pool closes only after every read has finished. With no files
    // the latch starts at 0 and this returns at once.
    done.wait();
  }
  // The first error in file order wins, and it discards the packages that did open.
  for (auto& read : reads)
    if (read.error) std::rethrow_exception(read.error);
  std::vector<package_contents> opened;
  // Collected by index, not by finishing order: registration keeps the first of equal versions, so
  // thread timing must not decide which package wins.
  for (auto& read : reads)
    if (read.contents) opened.push_back(std::move(*read.contents));
  return opened;
}

void add_component_packages(component_registry& registry, std::vector<package_contents> packages) {
  for (auto& package : packages) registry.add_package(std::move(package));
  // Has to follow the last package, as a class may depend on one that a later package brings.
  registry.build_graphs();
}

void load_component_packages(component_registry& registry, const package_crypto& crypto,
                             const std::filesystem::path& folder) {
  add_component_packages(registry, open_component_packages(crypto, folder));
}

namespace {

// Hands itself to the registry with each creation, so a new component can create others through
// the same object.
class activator : public vorn::com::details::object<activator, vorn::IActivator2> {
 public:
  explicit activator(component_registry& registry) : registry_(registry) {}

  HRESULT CreateInstanceByName(const char16_t* name, REFIID riid, void** object, IUnknown* outer) override {
    if (name == nullptr) return E_POINTER;
    return registry_.create_instance_by_name(this, name, riid, object, outer);
  }
  HRESULT CreateInstance(REFCLSID clsid, REFIID riid, void** object, IUnknown* outer) override {
    return registry_.create_instance(this, clsid, riid, object, outer);
  }
  CLSID GetClassIdByName(const char16_t* name, std::size_t length) override {
    if (name == nullptr) return GUID_NULL;
    return registry_.class_id_by_name({name, length});
  }
  vorn::services::IServices* GetServices() override { return vorn::services::process_services; }
  std::uint32_t GetClassFlags(REFCLSID clsid) override { return registry_.class_flags(clsid); }

 private:
  component_registry& registry_;
};

}  // namespace

vorn::com::details::com_ptr<vorn::IActivator> make_activator(component_registry& registry) {
  auto made = vorn::com::details::make_value<activator>(registry);
  vorn::com::details::com_ptr<vorn::IActivator> out;
  made->QueryInterface(vorn::IActivator::iid, out.put_void());
  return out;
}

}  // namespace vintrop
