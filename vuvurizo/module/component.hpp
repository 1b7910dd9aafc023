// The start-up component of the vuvurizo module: on initialise it serves the device tree, the
// sessions object and the session requests on the process service registry; as a command
// provider it adds the new-session command and the views' context menu; on shutdown it closes every session
// and withdraws them.
#pragma once

#include <memory>
#include <vector>

#include "vintrop/components/activator.hpp"
#include "vintrop/components/extension_interfaces.hpp"
#include "vorn/core/base/com/com_ptr.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vuvurizo/sessions/sessions_object.hpp"
#include "vuvurizo/tree/device_tree.hpp"

namespace vuvurizo {

// The class id of the component and the name its package gives it ("Vuvurizo"); valdrin's
// class depends on that name, so the shell binds this one first.
inline constexpr CLSID component_clsid = make_guid("{5B1F7A3C-2D4E-4F60-9A8B-7C6D5E4F3A21}");

class component : public vorn::com::details::object<component, IExtensionModuleEx2, ICommandProviderEx> {
 public:
  explicit component(vorn::IActivator* activator) : activator_(activator) {}
  ~component();

  HRESULT initialise(ISiteUI* site, const vorn::string_catalog* catalog,
                     std::span<const std::uint8_t> strings,
                     vorn::localization_module_record* record) override;
  void shutdown() override;
  void create_pane(IDockableSite*) override {}

  quarn::details::future<> AddCommands(vorn::commands::ICommandSiteEx* site) override;
  // The terminal views' context menu, over the Edit commands another module registered.
  void AddMenus(vorn::commands::ICommandSiteEx* site) override;
  void SubscribeStates(vorn::commands::ICommandSiteEx*) override {}

  // Tests reach the parts through these.
  std::shared_ptr<devices::device_tree> tree() const { return tree_; }
  sessions_object* sessions() const { return sessions_.get(); }

 private:
  void register_services(vorn::services::IServices& services);
  // A session on the Devices pane's selected port, through the session dialog.
  void new_session();

  vorn::IActivator* activator_;
  vorn::services::IServices* services_ = nullptr;
  std::shared_ptr<devices::device_tree> tree_;
  vorn::com::details::com_ptr<vorn::com::details::value<devices::device_tree_object>> tree_object_;
  vorn::com::details::com_ptr<vorn::com::details::value<sessions_object>> sessions_;
  std::vector<std::shared_ptr<vorn::services::IServices::handle>> registrations_;
  // What the command's handler reaches; null once the component has shut down (the command
  // site may outlive it).
  std::shared_ptr<component*> live_ = std::make_shared<component*>(this);
};

}  // namespace vuvurizo
