// vorn::nsm::site_impl<Root>: the main window's INsmSite part. It works on the application's
// root settings record, which its owner attaches (the settings store's record) and keeps alive;
// the record's item tree is walked by path for registering, finding and listing components.
//
// The main window lists it among its interface parts and calls attach_root before the part is
// used. Root is the root record type: it has `items` (the item tree) and `shortcuts` (a component
// member), and `read_root_settings` / `write_root_settings` found for it by name lookup.
#pragma once

#include <cassert>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "vintrop/sites/settings/detail/item_tree.hpp"
#include "vintrop/sites/settings/nsm_site.hpp"
#include "vorn/core/base/services/process_services.hpp"

namespace vorn::nsm {

// Service invoked after a successful load_root, with a `bool` request (false: not an import).
inline constexpr vorn::services::service_id apply_settings_to_ui = 0x4663BB51;

template <class Root>
class site_impl : public INsmSite {
 public:
  // The record stays the owner's; a failed load puts its values back into the same object.
  void attach_root(Root& record) noexcept { root_ = &record; }
  Root& root() noexcept {
    assert(root_ && "attach_root first");
    return *root_;
  }
  const Root& root() const noexcept {
    assert(root_ && "attach_root first");
    return *root_;
  }

  void register_component(std::string_view path, com_ptr<IComponent> component) override {
    std::unique_lock lock(lock_);
    detail::place_component(root().items, path, std::move(component));
  }

  void reserved() override {}

  com_ptr<IComponent> find_component(std::string_view path) override {
    std::unique_lock lock(lock_);
    return detail::find_component(root().items.get(), path);
  }

  void save_root(vorn::nsm::details::writer_context& writer) override { write_root_settings(writer, root()); }

  bool load_root(vorn::nsm::details::reader_context& reader) override {
    Root& record = root();
    Root saved(record);
    std::vector<std::pair<std::string, com_ptr<IComponent>>> live;
    std::string prefix;
    detail::collect_components(root().items.get(), prefix, live);
    com_ptr<IComponent> live_shortcuts = record.shortcuts;
    try {
      read_root_settings(reader, record);
    } catch (const vorn::nsm::details::load_exception&) {
      restore(std::move(saved), live, live_shortcuts);
      return false;
    }
    if (auto* services = vorn::services::process_services) {
      bool import = false;
      services->query_service(apply_settings_to_ui, &import, nullptr);
    }
    return true;
  }

  std::vector<com_ptr<IComponent>> enumerate_components(std::string_view path, bool recursive) override {
    std::unique_lock lock(lock_);
    return detail::folder_components(root().items.get(), path, recursive);
  }

 protected:
  ~site_impl() = default;

 private:
  // Puts the record back as it was before a failed load. Components other code holds (and
  // whose data it reads directly) stay the same objects: they take their saved values back
  // and return to their places, in place of the copies the saved record holds.
  void restore(Root saved, const std::vector<std::pair<std::string, com_ptr<IComponent>>>& live,
               const com_ptr<IComponent>& live_shortcuts) {
    for (const auto& [path, component] : live) {
      if (auto copy = detail::find_component(saved.items.get(), path);
          copy && copy->get_id() == component->get_id()) {
        component->assign(copy->data());
        detail::place_component(saved.items, path, component);
      }
    }
    if (live_shortcuts && saved.shortcuts && saved.shortcuts->get_id() == live_shortcuts->get_id()) {
      live_shortcuts->assign(saved.shortcuts->data());
      saved.shortcuts = live_shortcuts;
    }
    root() = std::move(saved);
  }

  Root* root_ = nullptr;
  std::shared_mutex lock_;
};

}  // namespace vorn::nsm
