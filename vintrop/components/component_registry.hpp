// The shell's record of the component classes that the packages describe, of the libraries
// (modules) that implement them and of the dependencies between classes; creates component
// objects, loading a module's library from the program folder on first use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vintrop/components/activator.hpp"
#include "vintrop/components/class_desc.hpp"
#include "vintrop/components/package.hpp"
#include "vorn/core/base/com/com_ptr.hpp"

namespace vintrop {

struct module_record {
  std::string file_name;  // a plain file name inside the program folder
  std::uint8_t mark = 0;
  std::size_t class_count = 0;  // records the package listed
  void* library = nullptr;
  vorn::extension_entry_fn entry = nullptr;
};

// Orders CLSIDs by bytes 0-7, then bytes 8-15, each read as an unsigned 64-bit little-endian number.
struct clsid_less {
  bool operator()(const CLSID& a, const CLSID& b) const noexcept;
};

class component_registry {
 public:
  // Libraries load only from `program_folder` (made absolute).
  explicit component_registry(std::filesystem::path program_folder);
  ~component_registry();
  component_registry(const component_registry&) = delete;
  component_registry& operator=(const component_registry&) = delete;

  const std::filesystem::path& program_folder() const noexcept { return program_folder_; }

  // Records the contents of one accepted package: its module at the end of the module list and
  // each class through register_class.
  void add_package(package_contents contents);
  // Keeps the higher version of a CLSID; between equal versions the first registered.
  void register_class(class_desc desc);
  // One graph per category: a vertex per class in CLSID order, then an edge D -> R for each
  // dependency of R on a class D of the same category. Called once, after the last package.
  void build_graphs();
  // The start-up classes (category 2) with every class after the classes it depends on; throws
  // std::invalid_argument "The graph must be a DAG." on a cycle.
  std::vector<const class_desc*> sort_startup_classes() const;
  // The same order without the classes on a cycle and those depending on them, which go to
  // `left_out`: one package's broken dependencies do not stop the others.
  std::vector<const class_desc*> sort_startup_classes(std::vector<const class_desc*>& left_out) const;

  HRESULT create_instance(vorn::IActivator* activator, REFCLSID clsid, REFIID riid, void** object,
                          IUnknown* outer = nullptr);
  HRESULT create_instance_by_name(vorn::IActivator* activator, std::u16string_view name, REFIID riid,
                                  void** object, IUnknown* outer = nullptr);
  CLSID class_id_by_name(std::u16string_view name) const noexcept;
  std::uint32_t class_flags(REFCLSID clsid) const noexcept;

  const class_desc* find_class(REFCLSID clsid) const noexcept;
  // Every class in CLSID order.
  std::vector<const class_desc*> classes() const;
  // Modules in list order (loaded modules move to the end on their first load).
  std::vector<const module_record*> modules() const;
  std::vector<const module_record*> marked_modules() const;

  // Frees every loaded library and empties the module list and the class registry; every
  // object created from a library must be released before.
  void release_modules() noexcept;

 private:
  HRESULT create_from(vorn::IActivator* activator, const class_desc& desc, REFIID riid, void** object,
                      IUnknown* outer);
  HRESULT load_module(module_record& module);
  const class_desc* find_by_hash(std::uint32_t hash) const noexcept;

  struct graphs;
  std::filesystem::path program_folder_;
  std::list<module_record> modules_;
  std::vector<module_record*> marked_;
  std::map<CLSID, class_desc, clsid_less> classes_;
  std::unique_ptr<graphs> graphs_;
  mutable std::mutex load_mutex_;  // first loads of modules and the module list order
};

// Reads every "*.cdxv2" package of `folder` on the default thread pool, one work item per file,
// and gives the accepted ones in file-name order. A refused package is skipped without a message.
std::vector<package_contents> open_component_packages(const package_crypto& crypto,
                                                      const std::filesystem::path& folder);
// Records opened packages in their order, then builds the graphs.
void add_component_packages(component_registry& registry, std::vector<package_contents> packages);
// Both of the above.
void load_component_packages(component_registry& registry, const package_crypto& crypto,
                             const std::filesystem::path& folder);

// The activator object over a registry (IActivator and IActivator2); the registry outlives it.
vorn::com::details::com_ptr<vorn::IActivator> make_activator(component_registry& registry);

}  // namespace vintrop
