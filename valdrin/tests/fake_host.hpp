// A host for the extension's tests: an activator with a service registry that also answers
// the docking and settings sites, recording what the extension asks of them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/mutex.hpp"
#include "valdrin/host/activator_part.hpp"
#include "valdrin/module.hpp"
#include "vintrop/sites/general/dockable_site.hpp"
#include "vintrop/sites/settings/nsm_site.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/services_impl.hpp"

namespace valdrin_test {

using vorn::com::details::com_ptr;

// The calls that tests look into are kept in public members, while the other overrides give fixed
// answers: no window, nothing shown, no component found, not even one that register_component has
// just stored. A test can check what was asked, but cannot read a component back through the site.
class fake_host : public vorn::com::details::object<fake_host, valdrinhost::activator_part<fake_host>,
                                                    IDockableSite, vorn::nsm::INsmSite> {
 public:
  // IDockableSite
  HWND main_hwnd() override { return nullptr; }
  void create_dockable_client(HWND, std::u16string, std::u16string, std::uint32_t) override {}
  int show_client(HWND, bool) override { return 0; }
  int float_client(HWND) override { return 0; }
  bool is_client_shown(HWND) override { return false; }
  std::string layout_scheme() override { return scheme; }
  bool switch_layout_scheme(std::string_view name, bool save_current) override {
    // The suffix tells a saving switch from a plain one: switch_layout_scheme("Debug", true)
    // records Debug+save, and layout_scheme() then answers Debug.
    switches.push_back(std::string(name) + (save_current ? "+save" : ""));
    scheme = name;
    return true;
  }

  // INsmSite
  void register_component(std::string_view path, com_ptr<vorn::nsm::IComponent> component) override {
    components.emplace_back(path, std::move(component));
  }
  void reserved() override {}
  com_ptr<vorn::nsm::IComponent> find_component(std::string_view) override { return {}; }
  void save_root(vorn::nsm::details::writer_context&) override {}
  bool load_root(vorn::nsm::details::reader_context&) override { return true; }
  std::vector<com_ptr<vorn::nsm::IComponent>> enumerate_components(std::string_view, bool) override {
    return {};
  }

  // Tests register the services that the extension is to find here, such as the device tree.
  com_ptr<vorn::services::IServices> services{vorn::com::details::make_value<vorn::services::ServicesImpl>()};
  std::string scheme = "Standard";
  std::vector<std::string> switches;
  std::vector<std::pair<std::string, com_ptr<vorn::nsm::IComponent>>> components;
};

// Named mutexes of the test in folders of its own.
class mutex_folders {
 public:
  mutex_folders() {
    // The process id keeps test programs that run at the same time out of each other's folders.
    root_ = std::filesystem::temp_directory_path() / ("valdrin_mutex_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_);
    tess::set_mutex_folders_for_testing((root_ / "global").c_str(), (root_ / "local").c_str());
  }
  // The override is taken back before the folders are deleted, so no later mutex is looked for in
  // a removed tree. Fixtures declare this object first, so it is destroyed after their other
  // members.
  ~mutex_folders() {
    tess::set_mutex_folders_for_testing(nullptr, nullptr);
    std::filesystem::remove_all(root_);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace valdrin_test
