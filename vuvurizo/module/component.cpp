/*
 * Connects the module to the shell that hosts it. Start-up gathers what sessions need (port
 * settings store, windows, edit commands, error boxes) into one environment, moves it into the
 * sessions object, and publishes that object and the device tree as services. Host interfaces are
 * asked for one by one, and what depends on a missing one stays unset. The registered handlers
 * hold raw pointers to both objects, so shutdown has to withdraw them before it lets the objects
 * go. The New session command reaches the component through a shared cell, which is nulled at
 * shutdown and in the destructor.
 */
#include "vuvurizo/module/component.hpp"

#include <map>
#include <vector>

#include "vintrop/commands/command_site.hpp"
#include "vintrop/sites/general/site.hpp"
#include "vintrop/sites/settings/nsm_site.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/ui/dialogs/file_dialog.hpp"
#include "vuvurizo/module/settings_dialog.hpp"
#include "vuvurizo/sessions/new_session_command.hpp"
#include "vuvurizo/sessions/ports_component.hpp"
#include "vuvurizo/sessions/view_menu.hpp"

namespace vuvurizo {
namespace {

using vorn::com::details::com_ptr;
using vorn::nsm::details::IComponent;

// The save dialog of Export remembers its own folder.
constexpr GUID export_dialog_client = make_guid("{F16C9CDB-2B0D-4D9E-AD74-5328B1790C71}");

// The port settings live in the application's settings when the host offers them; otherwise
// they last for this run.
std::shared_ptr<port_settings_store> port_settings_in(vorn::IActivator* activator) {
  com_ptr<vorn::nsm::INsmSite> nsm;
  if (activator) activator->QueryInterface(vorn::nsm::INsmSite::iid, nsm.put_void());
  // The closure owns the one component made here and returns it on every call, so settings last as
  // long as the store does.
  if (!nsm) return component_port_settings_store([own = make_ports_component()] { return own; });
  nsm->register_component(ports_component_path, make_ports_component());
  // The component is looked up by path on each call instead of being captured, so the store
  // follows whichever one is registered at that moment.
  return component_port_settings_store([nsm] {
    com_ptr<IComponent> found = nsm->find_component(ports_component_path);
    if (!found) {
      // Gone from the settings (a load without it): a fresh one takes its place.
      nsm->register_component(ports_component_path, make_ports_component());
      found = nsm->find_component(ports_component_path);
    }
    return found;
  });
}

// The views' Edit commands over the shell's command site (slots by key, allocated when first set,
// and the shortcuts' commands) and the Find and Go to services that the site reaches.
edit_commands_environment edit_commands_of(ISiteUI* site) {
  edit_commands_environment edit;
  com_ptr<ISiteUI> ui(site);
  com_ptr<vorn::commands::ICommandSiteEx> commands;
  if (site->QueryInterface(vorn::commands::ICommandSiteEx::iid, commands.put_void()) == S_OK && commands) {
    // The slot map lives inside the closure, hence `mutable`: a key is registered the first time
    // it is set and its slot reused afterwards. With key 7 known and 9 new, setting both registers
    // only 9, then passes both values on in one SetStateValues call.
    edit.set_states = [commands, slots = std::map<std::uint32_t, std::uint64_t>()](
                          std::span<const std::pair<std::uint32_t, std::uintptr_t>> values) mutable {
      std::vector<std::pair<std::size_t, vorn::commands::state_value>> by_slot;
      for (const auto& [key, value] : values) {
        auto slot = slots.find(key);
        if (slot == slots.end()) {
          std::uint64_t allocated = 0;
          commands->RegisterStates(std::span(&key, 1), &allocated);
          slot = slots.emplace(key, allocated).first;
        }
        by_slot.emplace_back(static_cast<std::size_t>(slot->second), value);
      }
      commands->SetStateValues(by_slot);
    };
  }
  com_ptr<vorn::commands::ICommandSiteCustomize> shortcuts;
  if (site->QueryInterface(vorn::commands::ICommandSiteCustomize::iid, shortcuts.put_void()) == S_OK &&
      shortcuts) {
    // The command field of the ACCEL is 0 because the command is what the lookup is to find.
    edit.command_for_key = [shortcuts](BYTE modifiers, WORD key) {
      return shortcuts->FindCommandByAccel(ACCEL{modifiers, key, 0});
    };
  }
  // The cast is unchecked: what the site hands out must really be a `valdrin::find_parameters`.
  edit.find_parameters = [ui] { return static_cast<const valdrin::find_parameters*>(ui->find_parameters()); };
  edit.report_found = [ui](bool found) { ui->report_find_result(found ? 1 : 0); };
  edit.ask_line = [ui](std::uint64_t lower, std::uint64_t upper) {
    return ui->show_goto_dialog(0, static_cast<std::uintptr_t>(upper), static_cast<std::uintptr_t>(lower));
  };
  edit.choose_export_file = [ui]() -> std::optional<std::u16string> {
    auto chosen = vorn::ui::show_save_file_dialog(ui->main_hwnd(), u"Text files|*.txt|All files|*||", u"txt",
                                                  export_dialog_client, {});
    if (!chosen) return std::nullopt;
    return std::move(chosen->path);
  };
  edit.show_error = [ui](std::u16string_view text) {
    vorn::ui::message_box_options options;
    options.icon = 1;
    ui->message_box(nullptr, text, options);
  };
  if (commands) edit.show_context_menu = [commands](POINT at) { show_view_menu(*commands, at); };
  return edit;
}

}  // namespace

HRESULT component::initialise(ISiteUI* site, const vorn::string_catalog*, std::span<const std::uint8_t>,
                              vorn::localization_module_record*) {
  try {
    // Without an activator there are no services: nothing is registered below, and new_session
    // returns at once.
    services_ = activator_ ? activator_->GetServices() : nullptr;
    tree_ = devices::device_tree::create();
    tree_object_ = vorn::com::details::make_value<devices::device_tree_object>(tree_);

    session_environment environment;
    environment.store = port_settings_in(activator_);
    environment.instance = module_instance();
    // A null site is allowed; sessions are then made without a main window, frames, error boxes or
    // edit commands.
    if (site) {
      environment.main_window = site->main_hwnd();
      com_ptr<IChildFrameSite> frames;
      if (site->QueryInterface(IChildFrameSite::iid, frames.put_void()) == S_OK) environment.frames = frames;
      com_ptr<ISiteUI> held(site);
      environment.show_error = [held](std::u16string_view text) {
        vorn::ui::message_box_options options;
        options.icon = 1;
        held->message_box(nullptr, text, options);
      };
      environment.commands = std::make_shared<view_commands>(edit_commands_of(site));
    }
    environment.edit_settings = [](HWND owner, const std::u16string& port_name, const port_settings& current,
                                   const std::u16string& problem) {
      return show_settings_dialog(owner, port_name, current, problem);
    };
    sessions_ = vorn::com::details::make_value<sessions_object>(std::move(environment));
    // Comes after both objects exist, since register_services copies their raw pointers into the
    // handlers.
    if (services_) register_services(*services_);
    return S_OK;
  } catch (...) {
    // Exceptions stop here, so the caller sees only an HRESULT.
    return E_FAIL;
  }
}

// Each handler returns false once it has dealt with the request and true when it could not, for
// example because `out` is null or the request carries no node. For the two services, `out` must
// point to a com_ptr of exactly the interface assigned through it.
void component::register_services(vorn::services::IServices& services) {
  using namespace vorn::services;
  auto* tree_object = tree_object_.get();
  auto* sessions = sessions_.get();
  registrations_.push_back(services.register_service(
      ::tree::device_tree_service,
      [tree_object](void*, void* out) {
        if (!out) return true;
        *static_cast<com_ptr<::tree::IDeviceTree>*>(out) = com_ptr<::tree::IDeviceTree>(tree_object);
        return false;
      },
      true));
  registrations_.push_back(services.register_service(
      vuvurizo_sessions_service,
      [sessions](void*, void* out) {
        if (!out) return true;
        *static_cast<com_ptr<IVuvurizoSessions>*>(out) = com_ptr<IVuvurizoSessions>(sessions);
        return false;
      },
      true));
  registrations_.push_back(services.register_service(
      requests::start_session_request,
      [sessions](void* request, void*) {
        auto node = requests::start_session_node(request);
        if (!node) return true;
        // A node need not be one of this module's own; for a foreign one the cast gives null and
        // the session starts with an empty name.
        auto* own = dynamic_cast<devices::device_node*>(node.get());
        sessions->start(node, own ? own->name() : std::u16string());
        return false;
      },
      true));
  // `edit` reports success as true, so its result is negated to fit the handlers' convention.
  registrations_.push_back(services.register_service(
      requests::edit_session_request,
      [sessions](void* request, void*) { return !sessions->edit(requests::edit_session_target(request)); },
      true));
}

component::~component() { *live_ = nullptr; }

quarn::details::future<> component::AddCommands(vorn::commands::ICommandSiteEx* site) {
  // The callback copies the shared cell, not `this`, so a command invoked after the component is
  // gone reads null and does nothing.
  register_new_session_command(*site, [live = live_] {
    if (component* self = *live) self->new_session();
  });
  // Nothing is awaited; this makes the function a coroutine, which is how it comes to return a
  // future.
  co_return;
}

void component::AddMenus(vorn::commands::ICommandSiteEx* site) {
  if (site) add_view_menu(*site);
}

// Unlike a start request, which goes straight to `start`, this goes through the dialog. With no
// device selected it does nothing.
void component::new_session() {
  if (!services_ || !sessions_) return;
  auto node = requests::selected_device(*services_);
  if (!node) return;
  auto* own = dynamic_cast<devices::device_node*>(node.get());
  sessions_->start_with_dialog(node, own ? own->name() : std::u16string());
}

// The order matters: commands are cut off first, then the handlers, and only then are windows
// closed and objects released, so no request arrives halfway. A second call finds no registrations
// and no sessions left, and so has nothing to undo.
void component::shutdown() {
  *live_ = nullptr;
  if (services_)
    for (auto& registration : registrations_) services_->unregister_service(registration);
  registrations_.clear();
  // Every document window goes while the shell's windows still exist; the site and the tree are
  // let go of with them.
  if (sessions_) sessions_->close_all();
  sessions_ = nullptr;
  tree_object_ = nullptr;
  tree_ = nullptr;
}

}  // namespace vuvurizo
