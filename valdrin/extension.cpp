/*
 * Ties the extension to the shell's start-up, run and shutdown. The constructor creates the
 * running mutexes, initialise connects the object to the command site, catalogs, theme, icons and
 * services, and shutdown takes those connections back. Start-up and shutdown work goes largely
 * through step, so a throwing part costs only its own feature. Callbacks that the shell may keep
 * longer than the object first check the live-extension registration, which initialise sets before
 * anything else and shutdown clears last. Telemetry and the update check wait for SubscribeStates,
 * because they need loaded settings.
 */
#include "valdrin/extension.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <iterator>

#include "platform/base/module.hpp"
#include "platform/base/mutex.hpp"
#include "platform/base/security.hpp"
#include "platform/base/utf.hpp"
#include "platform/gfx/image_loading.hpp"
#include "platform/window/windows.hpp"
#include "quarn/error.hpp"
#include "quarn/thread_pool.hpp"
#include "valdrin/commands.hpp"
#include "valdrin/module.hpp"
#include "valdrin/pane/device_pane.hpp"
#include "valdrin/sessions/session_bookkeeping.hpp"
#include "valdrin/strings.hpp"
#include "valdrin/telemetry/lifetime.hpp"
#include "valdrin/update_address.hpp"
#include "vintrop/components/activator.hpp"
#include "vintrop/services/async_context.hpp"
#include "vintrop/sites/general/dockable_site.hpp"
#include "vintrop/sites/general/site.hpp"
#include "vintrop/sites/settings/nsm_site.hpp"
#include "vintrop/sites/vector/vector_site.hpp"
#include "vorn/core/base/error_boundary.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace valdrin {
namespace {

using vorn::com::details::com_ptr;

constexpr WORD big_icon_id = 103;
constexpr WORD vector_icons_id = 107;

// Null when there is no activator or it does not offer I, so callers test the result and skip
// their feature instead of failing.
template <class I>
com_ptr<I> from_host() {
  com_ptr<I> p;
  if (vorn::IActivator* a = host_activator()) a->QueryInterface(I::iid, p.put_void());
  return p;
}

// The status of the query is dropped; callers test the pointer instead.
com_ptr<tree::IDeviceTree> device_tree(vorn::services::IServices& services) {
  com_ptr<tree::IDeviceTree> tree;
  services.query_service(tree::device_tree_service, nullptr, &tree);
  return tree;
}

// Runs one step of start-up or shutdown; a failing step leaves the others to run.
template <class F>
void step(F&& f) noexcept {
  // The catch-all is also what lets step be noexcept: an exception that got past it would end the
  // process.
  try {
    f();
  } catch (...) {
  }
}

}  // namespace

tree_event classify_tree_event(std::uint32_t kind, std::uint32_t flags,
                               properties::property_id property) noexcept {
  // With the session mark as property, flags 1 gives {update_row, false} and flags 5 gives
  // {update_row, true}; flags 3 has the internal bit set and falls through to the empty event at
  // the end.
  if (kind == tree::change_property && (flags & tree::flag_property) && !(flags & tree::flag_internal) &&
      property == properties::ids::session_running)
    return {tree_event_action::update_row, (flags & tree::flag_removed) != 0};
  if (kind == tree::change_node_removed) return {tree_event_action::remove_row, false};
  return {};
}

HANDLE create_running_mutex(const std::filesystem::path& program_folder,
                            const std::u16string& name) noexcept {
  if (name.empty()) return nullptr;
  struct stat folder {};
  // A folder that cannot be examined counts as shared, and st_uid is then not read. Owner 1000
  // with effective user 1000 gives a private mutex; owner 0 gives a shared one even when the
  // process itself runs as root.
  const bool shared =
      ::stat(program_folder.c_str(), &folder) != 0 || folder.st_uid == 0 || folder.st_uid != ::geteuid();
  SECURITY_DESCRIPTOR everyone;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &everyone, FALSE};
  // A DACL that is present but null admits every user, which is different from passing no
  // descriptor at all. If either call fails, open stays false and the mutex is made with the
  // default access of its creator.
  const bool open = shared && InitializeSecurityDescriptor(&everyone, SECURITY_DESCRIPTOR_REVISION) &&
                    SetSecurityDescriptorDacl(&everyone, TRUE, nullptr, FALSE);
  // The flags of 0 leave the mutex unowned, and SYNCHRONIZE is the only right asked for, since the
  // mutex matters by existing under its name.
  return CreateMutexExW(open ? &attributes : nullptr, name.c_str(), 0, SYNCHRONIZE);
}

extension_t::extension_t()
    : pane_(std::make_unique<device_pane>(static_cast<vuvurizo::IVuvurizoClient*>(this))),
      bookkeeping_(std::make_unique<sessions::bookkeeping>(&sessions::send_telemetry_hit)) {
  // Other processes see that an extension runs; nobody waits on it. Failure is ignored.
  char16_t path[4096];
  const DWORD length = GetModuleFileNameW(module_handle(), path, DWORD(std::size(path)));
  // The view is cut to the returned length, so the rest of the uninitialised buffer is never read.
  const std::filesystem::path file(tess::utf16_to_utf8(std::u16string_view(path, length)));
  running_mutex_.reset(create_running_mutex(file.parent_path(), running_mutex_name));
  folder_running_mutex_.reset(create_running_mutex(
      file.parent_path(), tess::folder_mutex_name(running_mutex_name, file.parent_path())));
}

// Clears the registration only if it is this object's own, so destroying one instance does not
// unregister another. It also covers an instance that was initialised but never shut down.
extension_t::~extension_t() {
  if (is_live_extension(this)) set_live_extension(nullptr);
}

// Returns S_OK whatever the steps did. The registration comes first because the handlers hooked up
// further down, such as on_state, ignore calls while this object is not the live one.
HRESULT extension_t::initialise(ISiteUI* site, const vorn::string_catalog* catalog,
                                std::span<const std::uint8_t> strings,
                                vorn::localization_module_record* record) {
  set_live_extension(this);
  step([&] {
    com_ptr<vorn::commands::ICommandSiteEx> commands;
    if (site) site->QueryInterface(vorn::commands::ICommandSiteEx::iid, commands.put_void());
    command_site_ = std::move(commands);
    // The pane gets a plain pointer while command_site_ holds the reference, so shutdown has to
    // clear the pane's pointer. Without a site both become null.
    pane_->set_command_site(command_site_.get());
  });
  step([&] {
    bind_module_catalog(module_catalog(), catalog, strings, record, module_handle());
    bind_common_catalog(common_catalog(), record, module_handle());
  });
  step([&] {
    if (auto theme = from_host<vorn::theme::IThemeSite>()) {
      // The colours come from the theme site, which is kept in theme_site_ as long as the pane
      // uses them.
      pane_->set_colors(theme->current_colors());
      theme_site_ = std::move(theme);
    }
  });
  step([&] {
    if (auto vectors = from_host<vorn::IVectorSite>())
      vectors->register_icons(module_handle(), MAKEINTRESOURCEW(vector_icons_id));
  });
  step([&] {
    if (auto ui = from_host<ISiteUI>()) {
      ui->set_product_name(u"Tessaline", u"Tessaline");
      ui->set_big_icon(owned_icon(LoadIconW(module_handle(), MAKEINTRESOURCEW(big_icon_id))));
    }
  });
  step([&] {
    if (auto nsm = from_host<vorn::nsm::INsmSite>())
      nsm->register_component("Telemetry", make_telemetry_component());
  });
  vorn::services::IServices* services = host_services();
  step([&] { start_hardware_notifier(); });
  // Without a service registry the handlers, the tree listener and the catalog offer are left out,
  // and start-up still succeeds.
  if (services) {
    step([&] { register_monitor_tool_handler(*services); });
    step([&] { register_service_handlers(*services); });
    step([&] {
      if (auto tree = device_tree(*services)) tree->add_listener(this);
    });
    step([&] { offer_common_catalog(*services, common_catalog()); });
  }
  return S_OK;
}

void extension_t::shutdown() {
  // The pane window first, while this object still serves its messages.
  step([&] {
    if (pane_window_ && IsWindow(pane_window_)) DestroyWindow(pane_window_);
    pane_window_ = nullptr;
  });
  // The pane lets go of the site and the colours before theme_site_, where the colours came from,
  // is released.
  pane_->set_command_site(nullptr);
  pane_->set_colors(nullptr);
  theme_site_ = nullptr;
  step([&] {
    if (command_site_) command_site_->RemoveVisList(command_id(devices_toolbar_name));
  });
  step([&] {
    // Pairs with add_listener in initialise. The tree is queried afresh because no reference to it
    // is stored.
    if (auto* services = host_services())
      if (auto tree = device_tree(*services)) tree->remove_listener(this);
  });
  step([&] {
    if (command_site_) command_site_->UnsubscribeState(command_state_slots()[debug_state], this);
  });
  step([&] { stop_device_enumeration(); });
  // Released after the enumeration has been stopped, because the enumeration subscribes to this
  // notifier.
  hardware_notifier_ = nullptr;
  // Handlers that the shell still holds do nothing from here on.
  if (is_live_extension(this)) set_live_extension(nullptr);
}

quarn::details::future<> extension_t::AddCommands(vorn::commands::ICommandSiteEx* site) {
  // Keeps the site in the coroutine frame across the suspension below; the parameter itself is
  // only a plain pointer.
  const com_ptr<vorn::commands::ICommandSiteEx> keep(site);
  register_state_keys(*site);
  // Cancellation is looked at once, before the move to the pool. Without a site or context the
  // work simply goes on.
  if (auto ui = from_host<ISiteUI>())
    if (auto* context = ui->get_async_context(); context && context->cancellation.is_cancelled())
      throw quarn::details::operation_cancelled();
  // Everything after this line runs on a pool thread, including the registration with the site.
  co_await quarn::details::resume_on_thread_pool{};
  // The handler stores a plain pointer and no reference, so the live check has to stand before
  // self is dereferenced. After shutdown the handler answers false.
  auto batch = make_command_batch(module_catalog(), [self = this](std::u16string_view name) {
    return is_live_extension(self) && self->on_command(name);
  });
  register_commands(*site, batch);
}

void extension_t::AddMenus(vorn::commands::ICommandSiteEx* site) {
  add_menus(*site, text_of(module_catalog(), text_ids::toolbar_name));
}

void extension_t::SubscribeStates(vorn::commands::ICommandSiteEx* site) {
  site->SubscribeState(command_state_slots()[debug_state], debug_cookie, this);
  start_telemetry();
  check_for_updates();
}

void extension_t::start_telemetry() {
  // Once, after the shell has loaded the settings: the processor takes the stored client id.
  if (telemetry_started_) return;
  // Set before the attempt, so a failed creation is not tried again at a later subscription.
  telemetry_started_ = true;
  step([&] {
    com_ptr<ITelemetryProcessor> processor;
    if (SUCCEEDED(create_telemetry_processor(nullptr, ITelemetryProcessor::iid, processor.put_void())))
      telemetry_ = std::move(processor);
  });
}

void extension_t::check_for_updates() {
  // After the shell has loaded "cfuMode" and the time of the last check.
  if (update_check_started_) return;
  // Also set before the attempt: a missing ISiteUI uses up the one try.
  update_check_started_ = true;
  step([&] {
    if (auto ui = from_host<ISiteUI>()) start_update_check(*ui);
  });
}

void extension_t::on_state(std::uint64_t cookie, vorn::commands::state_value value) {
  // The cookie tells this subscription from others, and a report that arrives after shutdown is
  // dropped.
  if (cookie != debug_cookie || !is_live_extension(this)) return;
  step([&] { switch_debug_layout(value); });
}

void extension_t::switch_debug_layout(vorn::commands::state_value value) {
  auto docking = from_host<IDockableSite>();
  if (!docking) return;
  if (value == 1) {
    // Must be read before the switch, or the saved name would be "Debug" itself. With "Design"
    // active, a 1 saves "Design" and shows "Debug", and a following 0 brings "Design" back. Other
    // values change nothing.
    saved_layout_name_ = docking->layout_scheme();
    docking->switch_layout_scheme("Debug", true);
  } else if (value == 0 && !saved_layout_name_.empty()) {
    // Without a scheme saved by an earlier 1 there is nothing to go back to.
    docking->switch_layout_scheme(saved_layout_name_, true);
  }
}

// These three reports need no action: rows follow property changes and removals, which
// classify_tree_event sorts out.
void extension_t::OnNodeCreated(tree::device_tree_node*, tree::device_tree_node*) {}
void extension_t::OnTreeClearing() {}
void extension_t::OnTreeLoaded() {}

void extension_t::hold_telemetry(com_ptr<ITelemetryProcessor> processor) {
  telemetry_ = std::move(processor);
}

}  // namespace valdrin
