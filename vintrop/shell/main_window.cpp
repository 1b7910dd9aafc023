/*
 * Runs the main window from construction to its last message. The constructor builds the owners
 * and services; WM_CREATE then leads to build_ui, which makes the bars and docking host while
 * start-up work runs, loads the settings and posts deferred_show. While running, messages pass the
 * keyboard hook, pre_translate_message and handle_message, and the lifecycle state decides which
 * of them still act. Closing saves first and destroys afterwards: close, destroy_work on
 * WM_DESTROY, final_teardown on WM_NCDESTROY. The palette is one object rewritten in place, since
 * the controls hold pointers into it.
 */
#include "vintrop/shell/main_window.hpp"

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "platform/base/command_line.hpp"
#include "platform/base/display_units.hpp"
#include "platform/base/module.hpp"
#include "platform/base/thread.hpp"
#include "platform/base/utf.hpp"
#include "platform/gfx/image_loading.hpp"
#include "platform/window/accelerators.hpp"
#include "platform/window/clipboard.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/input.hpp"
#include "platform/window/message_box.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/session.hpp"
#include "platform/window/timers.hpp"
#include "platform/window/windows.hpp"
#include "quarn/ui_return.hpp"
#include "vintrop/builtins/builtin_actions.hpp"
#include "vintrop/builtins/default_layout.hpp"
#include "vintrop/builtins/feature_states.hpp"
#include "vintrop/builtins/language_combo.hpp"
#include "vintrop/builtins/menu_bar.hpp"
#include "vintrop/builtins/state_slots.hpp"
#include "vintrop/builtins/tool_window_commands.hpp"
#include "vintrop/commands/command_routing.hpp"
#include "vintrop/crash/crash_handoff.hpp"
#include "vintrop/settings_files/main_window_services.hpp"
#include "vintrop/settings_files/settings_messages.hpp"
#include "vintrop/settings_ui/language_page.hpp"
#include "vintrop/settings_ui/search_index.hpp"
#include "vintrop/settings_ui/settings_dialog.hpp"
#include "vintrop/settings_ui/settings_pages.hpp"
#include "vintrop/shell/detail/menu_icon_renderer.hpp"
#include "vintrop/shell/detail/shell_owners.hpp"
#include "vintrop/shell/detail/shell_palette.hpp"
#include "vintrop/shell/startup_work.hpp"
#include "vintrop/shell/window_placement.hpp"
#include "vintrop/sites/general/online_help.hpp"
#include "vintrop/sites/general/show_message_box.hpp"
#include "vintrop/update/installer_download.hpp"
#include "vintrop/update/language_refresh.hpp"
#include "vintrop/update/program_version.hpp"
#include "vintrop/update/update_check.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/core/settings/foundation_components.hpp"
#include "vorn/core/settings/general_props.hpp"
#include "vorn/core/settings/nsm/load_exception.hpp"
#include "vorn/core/settings/ui_configuration.hpp"
#include "vorn/core/text/localization.hpp"
#include "vorn/ui/dialogs/balloon.hpp"
#include "vorn/ui/dialogs/message_box.hpp"
#include "vorn/ui/menu/menu_window.hpp"
#include "vorn/ui/text/markup_escape.hpp"
#include "vorn/ui/theme/dark_mode.hpp"

namespace vintrop::shell {

// Outlives the window on purpose: run_entry exchanges it for false after the loop and the
// temporary folder's release, so one request gives one restart.
std::atomic<bool> restart_requested{false};
HWND main_window_handle = nullptr;
// The keyboard hook is a plain callback without a context argument and finds its window here. The
// constructor sets it, and the destructor clears it if it still names the same object.
main_window* the_main_window = nullptr;

namespace {

// The high bit of GetKeyState means the key is down; the low bit is the toggle state and is masked
// out.
bool key_is_down(int vk) noexcept { return (GetKeyState(vk) & 0x8000) != 0; }

// Only a letter or digit key can stand for a menu's mnemonic: the codes of other keys are no
// characters (F5's is 't', F10's 'y').
bool is_mnemonic_key(WPARAM key) noexcept { return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'); }

// Keys an edit control handles itself: delete, backspace, Ctrl+C/V/X/Z, Ctrl/Shift+Insert.
bool is_edit_key(WPARAM key) noexcept {
  // These two count with any modifier, so Ctrl+Backspace also stays with the edit control.
  if (key == VK_DELETE || key == VK_BACK) return true;
  const bool ctrl = key_is_down(VK_CONTROL);
  if (ctrl && (key == 'C' || key == 'V' || key == 'X' || key == 'Z')) return true;
  return key == VK_INSERT && (ctrl || key_is_down(VK_SHIFT));
}

// Compares the class name without regard to case. The length test comes first, so "Edit" matches
// while a longer name such as "RichEdit20W" fails at once.
bool is_edit_window(HWND hwnd) {
  char16_t name[257] = {};
  const int length = GetClassNameW(hwnd, name, 257);
  if (length != 4) return false;
  const char16_t edit[] = u"EDIT";
  for (int i = 0; i < 4; ++i)
    if (std::towupper(static_cast<wint_t>(name[i])) != static_cast<wint_t>(edit[i])) return false;
  return true;
}

// The class atom the system gives to standard dialog boxes.
constexpr ATOM dialog_class_atom = 32770;
// The window's name and icon while no package names the product.
constexpr const char16_t* default_caption = u"Tessaline";
constexpr svg::imagehash_t program_icon_key = 0x54455353;
constexpr DWORD control_dialog_style = 0x400;  // DS_CONTROL

// The outermost dialog around the focus up to the first one that is not a control dialog.
HWND dialog_for_navigation(HWND main) {
  // Each dialog met on the way up replaces the one found before. With the focus in a field on a
  // control-style page inside an ordinary dialog, the page is found first, then the dialog, and
  // the walk stops there. Without a dialog between the focus and the main window the result is
  // null.
  HWND found = nullptr;
  for (HWND w = GetFocus(); w != nullptr && w != main; w = GetParent(w)) {
    WINDOWINFO info{};
    info.cbSize = sizeof info;
    if (!GetWindowInfo(w, &info) || info.atomWindowType != dialog_class_atom) continue;
    found = w;
    if ((info.dwStyle & control_dialog_style) == 0) break;
  }
  return found;
}

// Balloons are the toolkit's balloon windows; a modal one enters and leaves the shell's modal
// section itself (through its environment), so the site does not count it again.
class toolkit_balloons final : public balloon_presenter {
 public:
  explicit toolkit_balloons(std::function<vorn::ui::balloon_environment()> environment)
      : environment_(std::move(environment)) {}
  bool is_modal(const vorn::ui::balloon_params&) const override { return false; }
  void show(HWND owner, balloon_show_flag show_flag, vorn::ui::balloon_params&& params) override {
    vorn::ui::show_balloon(std::move(show_flag), owner, std::move(params), environment_());
  }
  void close_current() override { vorn::ui::close_current_balloon(); }

 private:
  // Asked anew for each balloon, so a balloon shown after a theme change gets the colours of that
  // moment.
  std::function<vorn::ui::balloon_environment()> environment_;
};

}  // namespace

main_window* main_window::create(shell_config config) { return new main_window(std::move(config)); }

// The idle queue gets three callbacks into this window: whether it is outside the running state,
// whether it is enabled, and how to post a runner without waiting for it. They capture this, so
// the queue must not outlive the window.
main_window::main_window(shell_config config)
    : config_(std::move(config)),
      registry_(config_.program_folder),
      idle_({[this] { return state_ != lifecycle::running; }, [this] { return enabled_; },
             [this](std::function<void()> runner) { post(std::move(runner), false); }}) {
  // The thread that constructs the window becomes the UI thread; publish_features and the draining
  // of the async scope compare against or pass on this id.
  context_.ui_thread_id = GetCurrentThreadId();
  palette_ = std::make_unique<detail::shell_palette>();
  menu_icons_ = std::make_unique<detail::menu_icon_renderer>(*static_cast<vorn::IVectorSite2*>(this));
  // The site receives the address of the palette's toolbar colours, so the palette has to exist
  // first and must not be replaced by another object later.
  toolbar_site_ = vorn::toolbar::make_site(&palette_->toolbar);
  // Made ahead of the settings owner, the language combo and the built-in actions, which all take
  // a reference to it.
  builtin_owner_ = std::make_unique<detail::builtin_owner_impl>(*this);
  settings_owner_ = std::make_unique<detail::settings_owner_impl>(*this, *builtin_owner_);
  update_owner_ = std::make_unique<detail::update_owner_impl>(*this);
  language_combo_ = std::make_unique<vintrop::builtins::language_combo_maker>(*builtin_owner_);
  actions_ = std::make_unique<vintrop::builtins::builtin_actions>(*builtin_owner_, config_.catalog);
  balloons_ = std::make_unique<toolkit_balloons>([this] {
    vorn::ui::balloon_environment environment;
    environment.colors = current_colors();
    environment.catalog = config_.catalog;
    environment.enter_modal = [this] { idle_.enter_modal_section(); };
    environment.leave_modal = [this] { idle_.leave_modal_section(); };
    return environment;
  });
  set_program_folder(tess::utf8_to_utf16(config_.program_folder.string()));
  // Has to stand before attach_root and every use of store(), which need a store to be set.
  if (config_.store == nullptr) config_.store = &vorn::settings::the_settings_store();
  attach_root(config_.store->root());
  command_line_ = tess::build_command_line(config_.arguments);
  // close calls this when saving failed and no session end is under way. True closes and gives up
  // the unsaved settings; false keeps the window open.
  confirm_close_without_saving = [this](const std::u16string& reason) {
    const std::u16string text = u"The settings could not be saved:\n" + reason + u"\n\nClose without saving?";
    return MessageBoxW(hwnd_, text.c_str(), nullptr, MB_YESNO | MB_ICONWARNING) == IDYES;
  };
  report_settings_load_failure = [this](const vorn::settings::load_failure& failure) {
    const std::u16string text = vintrop::settings_files::load_failure_text(failure);
    MessageBoxW(hwnd_, text.c_str(), nullptr, MB_OK | MB_ICONWARNING);
  };
  the_main_window = this;
  vintrop::sites::site_provider = identity();
}

main_window::~main_window() {
  // The global pointers are cleared only while they still point into this object, so a
  // registration made by someone else in the meantime survives.
  if (vintrop::sites::site_provider == identity()) vintrop::sites::site_provider = nullptr;
  aggregated_.clear();
  if (menu_hook_) UnhookWindowsHookEx(menu_hook_);
  if (wait_icon_) DestroyIcon(wait_icon_);
  // The toolkit holds bare pointers to the icon renderer and to the palette's menu and frame
  // colours. They must be withdrawn here, before the members they point to are destroyed.
  if (vorn::ui::get_icon_strip_renderer() == menu_icons_.get()) vorn::ui::set_icon_strip_renderer(nullptr);
  if (&vorn::menu::current_menu_colors() == &palette_->menu) vorn::menu::set_menu_colors(nullptr);
  if (&vorn::docframe::impl::current_frame_colors() == &palette_->frame)
    vorn::docframe::impl::set_frame_colors(nullptr);
  if (the_main_window == this) the_main_window = nullptr;
}

// ---- IUnknown

HRESULT main_window::QueryInterface(REFIID riid, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  void* found = nullptr;
  // IUnknown has its own branch so that it gives the same pointer whichever part was asked; COM
  // compares objects by that pointer.
  if (riid == IUnknown::iid) {
    found = identity();
  } else if (const interface_entry* entry = find_interface_entry(riid)) {
    // Every cast selects a different base subobject, so the pointer values differ between parts.
    // The cast type must belong to the identifiers listed for the part in interface_table, or the
    // caller would use the wrong method table.
    switch (entry->part) {
      case site_part::command_site:
        found = static_cast<vorn::commands::ICommandSiteCustomize*>(this);
        break;
      case site_part::activator:
        found = static_cast<vorn::IActivator2*>(this);
        break;
      case site_part::aggregator:
        found = static_cast<IAggregator*>(this);
        break;
      case site_part::delayed:
        found = static_cast<vorn::services::IDelayedSite*>(this);
        break;
      case site_part::async:
        found = static_cast<IAsyncSite*>(this);
        break;
      case site_part::vector_icons:
        found = static_cast<vorn::IVectorSite2*>(this);
        break;
      case site_part::settings_site:
        found = static_cast<vorn::settings::ISettingsSite*>(this);
        break;
      case site_part::theme:
        found = static_cast<vorn::theme::IThemeSite*>(this);
        break;
      case site_part::nsm:
        found = static_cast<vorn::nsm::INsmSite*>(this);
        break;
      case site_part::toolbar:
        found = static_cast<vorn::toolbar::IToolbarSite*>(this);
        break;
      case site_part::focus:
        found = static_cast<vorn::focus::IFocusSite*>(this);
        break;
      case site_part::help:
        found = static_cast<vorn::help::IHelpSite*>(this);
        break;
      case site_part::site_ui:
        found = static_cast<ISiteUI*>(this);
        break;
      case site_part::dockable:
        found = static_cast<IDockableSite*>(this);
        break;
      case site_part::document:
        found = static_cast<IDocumentSite*>(this);
        break;
      case site_part::message:
        found = static_cast<IMessageSite*>(this);
        break;
      case site_part::message_handler:
        found = static_cast<IMessageHandlerSite*>(this);
        break;
      case site_part::child_frame:
        found = static_cast<IChildFrameSite*>(this);
        break;
      case site_part::promo:
        found = static_cast<IPromoSite*>(this);
        break;
      case site_part::workspace:
        found = static_cast<IWorkspaceSite*>(this);
        break;
      case site_part::settings_helper:
        found = static_cast<ISettingsHelperSite*>(this);
        break;
    }
  }
  if (found != nullptr) {
    // One reference count serves all the parts, so a single AddRef here covers whichever pointer
    // is handed out.
    AddRef();
    *object = found;
    return S_OK;
  }
  // The window's own parts take precedence; aggregated objects are asked only for identifiers that
  // found no part above.
  if (aggregated_.query(riid, object)) return S_OK;
  return E_NOINTERFACE;
}

// Relaxed order is enough, because the caller already holds a reference that keeps the object
// alive.
ULONG main_window::AddRef() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG main_window::Release() noexcept {
  // Acquire-release order makes the writes of other threads that dropped their references visible
  // to the thread that deletes the object. After the delete only the local count is used.
  const ULONG count = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) delete this;
  return count;
}

// ---- IActivator

HRESULT main_window::CreateInstanceByName(const char16_t* name, REFIID riid, void** object, IUnknown* outer) {
  if (name == nullptr) return E_POINTER;
  return registry_.create_instance_by_name(this, name, riid, object, outer);
}
HRESULT main_window::CreateInstance(REFCLSID clsid, REFIID riid, void** object, IUnknown* outer) {
  return registry_.create_instance(this, clsid, riid, object, outer);
}
CLSID main_window::GetClassIdByName(const char16_t* name, std::size_t length) {
  // A null name gives the zero identifier instead of an error.
  if (name == nullptr) return GUID{};
  return registry_.class_id_by_name({name, length});
}
vorn::services::IServices* main_window::GetServices() { return vorn::services::process_services; }
std::uint32_t main_window::GetClassFlags(REFCLSID clsid) { return registry_.class_flags(clsid); }

// ---- for the built-in commands and the settings files

vorn::commands::control_factory main_window::language_combo_factory() { return language_combo_->factory(); }

vintrop::settings_files::owner& main_window::settings_files_owner() noexcept { return *settings_owner_; }

void main_window::invoke_service(std::uint32_t id, void* request, void* out) {
  // Without a service registry nothing is written to out, so callers set their default answer
  // first, as close does with dialog_open.
  if (auto* services = vorn::services::process_services) services->query_service(id, request, out);
}

// ---- the window procedure and the message map

LRESULT main_window::window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  main_window* self = nullptr;
  // The object pointer travels in the creation parameters and is kept in the window's user data
  // for later messages.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    self = static_cast<main_window*>(create->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_ = hwnd;
  } else {
    self = reinterpret_cast<main_window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  // Windows sends some messages, such as WM_GETMINMAXINFO, before WM_NCCREATE. No object is
  // attached then, and the default procedure answers.
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  LRESULT result = 0;
  const bool handled = self->handle_message(message, wparam, lparam, result);
  if (!handled) result = DefWindowProcW(hwnd, message, wparam, lparam);
  // The link is cut after the default procedure has seen the last message, so the teardown in
  // handle_message still has a valid hwnd_.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
  }
  return result;
}

// True means handled, with the answer in result; false passes the message on to DefWindowProcW,
// even when work was done for it, as with WM_DESTROY.
bool main_window::handle_message(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
  result = 0;
  if (message == WM_NCDESTROY) {
    // Ends the message loop whichever way the window was destroyed, including a creation that
    // failed in build_ui. run_entry removes the leftover WM_QUIT in that case.
    PostQuitMessage(0);
    final_teardown();
    return false;
  }
  if (message == vorn::QVXTARVEXWM_DELAYEDPROCESSING) {
    on_delayed_processing(wparam);
    return true;
  }
  if (message == vorn::QVXTARVEXWM_CORODELAYED) {
    on_coroutine_delayed(wparam);
    return true;
  }
  if (message == tess::winsys::session_save_message()) {
    save_for_session();
    return true;
  }
  switch (message) {
    case WM_CREATE:
      // Answering -1 makes the window's creation fail. The cause stays in startup_failure_, where
      // run_entry looks for it.
      result = build_ui() ? 0 : -1;
      return true;
    case WM_WINDOWPOSCHANGED:
      // The message does not reach DefWindowProcW, which would otherwise turn it into WM_SIZE and
      // WM_MOVE. Layout therefore has to happen here and not in handlers for those two.
      relayout();
      return true;
    case WM_SETTINGCHANGE:
      if (docking_) docking_->refresh_metrics();
      // Setting a timer again under the same id restarts it, so a burst of setting changes ends in
      // one refresh after the last of them.
      SetTimer(hwnd_, settings_change_timer, settings_change_delay_ms, nullptr);
      return true;
    case WM_SETFOCUS:
      restore_focus();
      return true;
    case WM_CONTEXTMENU:
      return show_toolbars_menu(reinterpret_cast<HWND>(wparam), lparam);
    case WM_ERASEBKGND:
      // Claims the background as erased: the rebar and the docking host fill the client area, and
      // erasing beneath them would flicker.
      result = 1;
      return true;
    case WM_CLOSE:
      close();
      return true;
    case WM_QUERYENDSESSION:
      result = TRUE;
      return true;
    case WM_ENDSESSION:
      // The session ends (logout, SIGTERM, the display gone): the message loop closes the window
      // once the loops nested in it (boxes, menus) have ended, without questions nobody can
      // answer.
      if (wparam) session_ending_ = true;
      result = 0;
      return true;
    case WM_ENABLE:
      // The keyboard hook reads this flag too, so menu keys rest while a modal dialog has the
      // window disabled.
      enabled_ = wparam != 0;
      idle_.on_enable(enabled_);
      return true;
    case WM_DESTROY:
      destroy_work();
      return false;
    case WM_TIMER:
      if (wparam == settings_change_timer) {
        // Windows timers repeat, so this one is stopped to refresh once.
        KillTimer(hwnd_, settings_change_timer);
        refresh_dpi_and_theme(nullptr);
      } else if (wparam == search_index_timer) {
        start_search_index();
      }
      return true;
    case WM_DPICHANGED:
      // The scale is turned back into a DPI value for the comparison; a message that names the DPI
      // already in use causes no refresh.
      if (LOWORD(wparam) != static_cast<WORD>(scale_ * tess::default_dpi))
        refresh_dpi_and_theme(reinterpret_cast<const RECT*>(lparam));
      return true;
    default:
      break;
  }
  if (message == WM_CLIPBOARDUPDATE) {
    clipboard_updated();
    return true;
  }
  if (message == WM_COMMAND || message == vorn::QVX_WM_PROCESSCOMMAND) {
    // The window's own commands are handed to the router as a callback. A command that nobody
    // takes leaves the result empty and goes on to the default procedure.
    auto own = [this](WORD id, WORD code, LPARAM control) {
      return actions_->handle_own_command(id, code, control);
    };
    if (auto routed = vorn::commands::route_command(*this, own, message == vorn::QVX_WM_PROCESSCOMMAND,
                                                    wparam, lparam)) {
      result = *routed;
      return true;
    }
  }
  return false;
}

void main_window::relayout() {
  // Position changes already arrive while the window is being created and again while it closes,
  // when the bars may be missing. They are ignored then.
  if (state_ != lifecycle::running || !rebar_ || !docking_) return;
  RECT client{};
  if (!GetClientRect(hwnd_, &client)) client = {};
  place_below_rebar(rebar_->layout(client.right - client.left, false));
}

// Gives the docking host the client area under the bars. With a client area of 800 by 600 and a
// rebar 60 high it sits at y 60 and is 800 by 540; a rebar taller than the window gives height 0
// instead of a negative one. The rebar's height listener calls this too.
void main_window::place_below_rebar(int rebar_height) {
  if (!docking_) return;
  RECT client{};
  if (!GetClientRect(hwnd_, &client)) client = {};
  SetWindowPos(docking_->get_hwnd(), nullptr, 0, rebar_height, client.right - client.left,
               std::max<LONG>(0, client.bottom - rebar_height),
               SWP_NOCOPYBITS | SWP_NOACTIVATE | SWP_NOZORDER);
}

void main_window::refresh_dpi_and_theme(const RECT* suggested) {
  vorn::settings::await_search_index();  // pages being indexed read the colours
  const UINT dpi = GetDpiForWindow(hwnd_);
  // A DPI of 0 means the query failed, and the previous scale stays.
  if (dpi != 0) scale_ = tess::scale_of(dpi);
  if (suggested)
    SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOACTIVATE | SWP_NOZORDER);
  // Colours first, then the notice to the services, and the repaint last, so the immediate redraw
  // of all children already shows the new state.
  apply_colors();
  invoke_service(display_settings_changed);
  RedrawWindow(hwnd_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE | RDW_INVALIDATE);
}

void main_window::start_search_index() {
  // Reached from the zero-delay timer or from opening the settings dialog, whichever comes first.
  // The timer is stopped in both cases, and the exchange below lets the index start once.
  KillTimer(hwnd_, search_index_timer);
  if (std::exchange(search_index_started_, true)) return;
  vorn::settings::start_search_index(tess::utf16_to_utf8(store().root().language.currentLanguage));
}

void main_window::run_settings_dialog(HWND owner, std::u16string_view page, bool single_page) {
  start_search_index();  // the dialog searches in it
  vorn::settings::settings_dialog_context context;
  context.catalog = config_.catalog;
  vorn::settings::run_settings_dialog(owner, page, single_page, std::move(context));
}

// ---- pre-translation

bool main_window::pre_translate_message(MSG& msg) {
  if (offer_to_handlers(&msg)) return true;
  bool skip_accelerators = false;
  if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
    // A non-zero answer means the window wants the raw key, so neither accelerators nor dialog
    // navigation get to see it.
    if (SendMessageW(msg.hwnd, vorn::QVX_WM_WANTKEY, 0, reinterpret_cast<LPARAM>(&msg)) != 0) return false;
    // Ctrl+C in an edit control must copy text there and not run a command bound to the same keys.
    // Combinations with Alt arrive as WM_SYSKEYDOWN and still reach the accelerators.
    skip_accelerators = msg.message == WM_KEYDOWN && is_edit_key(msg.wParam) && is_edit_window(msg.hwnd);
  }
  if (!skip_accelerators && accelerators_ && TranslateAcceleratorW(hwnd_, accelerators_, &msg) != 0)
    return true;
  // Releasing Shift or Ctrl commits a pending Ctrl+Tab switch; the key goes on.
  if (msg.message == WM_KEYUP && (msg.wParam == VK_SHIFT || msg.wParam == VK_CONTROL) && docking_)
    docking_->end_switch(active_document_ ? docking_->client_from_window(active_document_) : nullptr);
  if (HWND dialog = dialog_for_navigation(hwnd_); dialog && IsDialogMessageW(dialog, &msg)) return true;
  return false;
}

LRESULT main_window::menu_keyboard_hook(int code, WPARAM wparam, LPARAM lparam) noexcept {
  main_window* self = the_main_window;
  if (self == nullptr) return CallNextHookEx(nullptr, code, wparam, lparam);
  // The hook also runs when a message is merely peeked at and left in the queue. Acting on removal
  // alone keeps one key press from being handled twice.
  if (code >= 0 && (wparam & PM_REMOVE) && self->enabled_) {
    auto* msg = reinterpret_cast<MSG*>(lparam);
    auto& keys = self->menu_keys;
    // The menu bar's loop runs here, before the key that opened it is handed out: the key is
    // spent, not delivered after the loop (to a window that may take F10 by then).
    const auto activate = [&] {
      // Changing the message to WM_NULL makes the key vanish for its target. If activate reports
      // false, because the menu is already open, the key goes through unchanged.
      if (keys.activate()) msg->message = WM_NULL;
    };
    const bool shift = GetKeyState(VK_SHIFT) & 0x8000;
    if (msg->message == WM_SYSKEYDOWN && msg->wParam == VK_MENU) {
      // Alt after Ctrl is no tap: a Ctrl+Alt chord whose key the X server keeps for itself
      // (Ctrl+Alt+F10 switches virtual terminals) leaves the program only the two.
      keys.alt_alone = !key_is_down(VK_CONTROL);
      if (keys.alt_down) keys.alt_down();
    } else if (msg->message == WM_SYSKEYDOWN && msg->wParam == VK_F10 && !shift) {
      keys.alt_alone = false;
      // A window may take F10 as its own key (a terminal sends it to its device).
      if (keys.activate && SendMessageW(msg->hwnd, vorn::QVX_WM_WANTKEY, 0, lparam) == 0) activate();
    } else if (msg->message == WM_SYSKEYDOWN) {
      keys.alt_alone = false;
      if (keys.key_down && is_mnemonic_key(msg->wParam)) keys.key_down(msg->wParam);
    } else if (msg->message == WM_SYSKEYUP && msg->wParam == VK_MENU) {
      // Alt alone opens the menu, Alt with another key does not. Alt down sets alt_alone; F down
      // clears it and goes to key_down as a mnemonic; at Alt up tapped is then false. A mouse
      // click in between clears it as well.
      const bool tapped = std::exchange(keys.alt_alone, false);
      // The cues are restored before the menu opens, because activate runs the menu's loop and
      // returns only when that ends.
      if (keys.alt_up) keys.alt_up();
      if (tapped && keys.activate) activate();
    } else if (msg->message == WM_KEYDOWN ||
               (msg->message >= WM_LBUTTONDOWN && msg->message <= WM_MBUTTONDBLCLK)) {
      keys.alt_alone = false;
    }
  }
  return CallNextHookEx(self->menu_hook_, code, wparam, lparam);
}

// ---- building the user interface

namespace {
// Clients of this kind are tool windows; the code treats every other kind as a view.
constexpr std::int32_t tool_client_kind = 1;
}  // namespace

void main_window::create_docking_host() {
  // Destroys an earlier host before the new one is created, so two hosts do not exist side by side
  // in the window.
  docking_ = nullptr;
  docking_ = vorn::docframe::create_site(hwnd_);
  docking_->client_activation().append(
      [this](vorn::docframe::client_base* client, bool active) { frame_activated(client, active); });
  // Serves both the close button and a middle click on a tab. Tool windows are merely hidden and
  // can be shown again, while views are really closed.
  auto close_client = [this](vorn::docframe::client_base* client) {
    if (!client) return;
    if (client->kind == tool_client_kind) {
      client->set_visible(false);
      return;
    }
    // Forgotten before WM_CLOSE is sent, since the window handle may be invalid when that call
    // returns.
    sites_.site_forget_active_document(client);
    HWND window = client->client_window;
    SendMessageW(window, WM_CLOSE, 0, 0);
    // A view may refuse to close. Its client is removed only when the window is really gone;
    // otherwise the tab stays with its window.
    if (!IsWindow(window)) client->destroy();
  };
  docking_->close_clicked().append(close_client);
  docking_->tab_middle_clicked().append(close_client);
  docking_->context_menu_requested().append(
      [this](vorn::docframe::client_base* client, int) { show_header_menu(client); });
  docking_->tab_selecting().append([](vorn::docframe::client_base* client, bool selecting) {
    std::pair<vorn::docframe::client_base*, bool> request{client, selecting};
    // Stays 0 when there is no registry or no service writes an answer.
    int answer = 0;
    if (auto* services = vorn::services::process_services)
      services->query_service(docking_client_query, &request, &answer);
    return answer;
  });
}

// The context menu of a frame header or tab: the tool window or view header menu at the cursor.
void main_window::show_header_menu(vorn::docframe::client_base* client) {
  if (!client || !docking_) return;
  // Activated first, so that the commands of the menu act on the frame that was clicked and not on
  // the one active before.
  docking_->activate_client(client);
  const std::u16string_view name = client->kind == tool_client_kind
                                       ? vintrop::builtins::tool_window_header_menu
                                       : vintrop::builtins::view_header_menu;
  auto menu = GetVisList(vorn::commands::make_command_id(name));
  if (!menu) return;
  POINT at{};
  GetCursorPos(&at);
  ShowContextMenu(menu, at.x, at.y, 0, 0);
}

// The context menu of the bars (a right click on the rebar or a toolbar, Shift+F10 or the Menu
// key in the main window): one item per toolbar band of the rebar, checked while shown; choosing
// one shows or hides it. The menu bar always stays, and the panes' own toolbars are no bands.
// Other windows' requests are left to them.
bool main_window::show_toolbars_menu(HWND source, LPARAM where) {
  if (!rebar_) return false;
  HWND bars_window = rebar_->window();
  if (source != hwnd_ && source != bars_window && !IsChild(bars_window, source)) return false;
  std::vector<std::shared_ptr<vorn::commands::vis_list>> toolbars;
  EnumVisLists(
      [&](std::u16string_view, WORD, const std::shared_ptr<vorn::commands::vis_list>& toolbar) {
        if (toolbar != menu_bar_) toolbars.push_back(toolbar);
      },
      0x02, true);
  // The request still counts as handled, so the default procedure does not pass it on.
  if (toolbars.empty()) return true;
  vorn::menu::item_list items;
  for (std::size_t i = 0; i < toolbars.size(); ++i) {
    vorn::menu::item item;
    // Item ids start at 1 and are turned back into an index below: choosing id 3 toggles
    // toolbars[2].
    item.id = std::uint16_t(i + 1);
    const auto list = toolbars[i]->get_list();
    // Menu texts are read as markup, so a toolbar name has to be escaped to appear literally.
    item.text = vorn::escape_markup(list ? list->get_name() : std::u16string());
    if (IsToolbarBandVisible(toolbars[i])) item.flags |= std::uint32_t(vorn::menu::item_flags::checked);
    const auto control = toolbars[i]->as_toolbar();
    if (!control || control->is_empty()) item.flags |= std::uint32_t(vorn::menu::item_flags::disabled);
    items.push_back(std::move(item));
  }
  // A position of -1 marks a request from the keyboard. There is no click point then, and the menu
  // opens at the lower left corner of the bars.
  const bool from_keyboard = where == -1;
  POINT at{GET_X_LPARAM(where), GET_Y_LPARAM(where)};
  if (from_keyboard) {
    RECT r{};
    GetWindowRect(bars_window, &r);
    at = {r.left, r.bottom};
  }
  const auto chosen = vorn::menu::show_popup_menu(
      hwnd_, std::move(items), {int(at.x), int(at.y)},
      from_keyboard ? vorn::ui::click_mode::keyboard : vorn::ui::click_mode::mouse);
  if (chosen && *chosen >= 1 && *chosen <= toolbars.size()) {
    const auto& toolbar = toolbars[*chosen - 1];
    ShowToolbarBand(toolbar, !IsToolbarBandVisible(toolbar));
  }
  return true;
}

void main_window::frame_activated(vorn::docframe::client_base* client, bool active) {
  if (!client) return;
  const bool view = client->kind != tool_client_kind;
  // Losing activation leaves the remembered window in place, because restore_focus needs it when
  // the main window gets the focus back.
  if (!active) {
    if (view) vintrop::builtins::view_deactivated(*this);
    return;
  }
  (view ? active_document_ : active_tool_) = client->client_window;
  last_activated_was_view_ = view;
  // The frame's presentation: docked (a frame that is not floating) or not.
  const std::uint32_t presentation = client->dock_state() == 1 ? 1 : 0;
  const auto container = client->get_frame();
  if (view) {
    // Counts the clients of this kind that share the frame, the activated one included. Hence 1
    // means it is alone and anything above 1 means there are others beside it.
    std::size_t shown_together = 0;
    if (docking_ && container)
      for (auto* other : docking_->get_clients_of_kind(client->kind))
        shown_together += other->get_frame() == container ? 1 : 0;
    vintrop::builtins::view_activated(*this, active_tool_ != nullptr, presentation != 0, shown_together > 1);
  } else {
    vintrop::builtins::tool_window_activated(
        *this, active_document_ != nullptr,
        vintrop::builtins::tool_presentation(presentation, container ? container->type() : 0));
  }
}

void main_window::make_wait_icon() {
  // A shared system cursor must not be destroyed, so an icon copy is made that this window owns
  // and can release.
  HANDLE cursor = LoadImageW(nullptr, IDC_WAIT, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED);
  HICON icon = cursor ? static_cast<HICON>(CopyImage(cursor, IMAGE_ICON, 0, 0, 0)) : nullptr;
  if (wait_icon_) {
    // DestroyIcon may overwrite the thread's last error; saving it keeps the error of a failed
    // load or copy readable.
    const DWORD error = GetLastError();
    DestroyIcon(wait_icon_);
    SetLastError(error);
  }
  wait_icon_ = icon;
}

void main_window::clipboard_updated() {
  // No formats at all means an empty clipboard.
  vintrop::builtins::clipboard_changed(*this, CountClipboardFormats() != 0);
}

// Picks the client to focus in order: the last view, if a view was activated last, then the last
// tool window, then the first client of kind 0 and of kind 1. Hidden clients are passed over. If a
// tool window was active last but is hidden now, the first visible choice among the views gets the
// focus.
void main_window::restore_focus() {
  if (state_ != lifecycle::running || !docking_) return;
  auto focus_client = [this](HWND window) {
    auto* client = window ? docking_->client_from_window(window) : nullptr;
    if (!client || !client->is_visible()) return false;
    client->focus();
    return true;
  };
  if (last_activated_was_view_ && focus_client(active_document_)) return;
  if (focus_client(active_tool_)) return;
  for (int kind : {0, 1}) {
    auto clients = docking_->get_clients_of_kind(kind);
    if (!clients.empty() && clients.front()->is_visible()) {
      clients.front()->focus();
      return;
    }
  }
}

// The theming mode of the settings and the colour table's effective colours, handed to every
// drawn control of the shell: menus and docking frames read the palette from their next
// creation or settings change, rebar and toolbars at every paint.
void main_window::apply_colors() {
  const int mode = store().root().themingMode;
  set_theming_mode(mode);
  // Dialogs of the UI thread (message boxes, file dialogs) follow the theme mode.
  vorn::theme::set_dark_mode_theme_mode(mode);
  // The mode must be set before the table is refreshed, and the palette derived after it. The
  // assignment below overwrites the palette's contents and keeps its address, which the rebar and
  // the toolbar site have held since they were made.
  refresh();
  *palette_ = detail::derive_palette(*current_colors());
  vorn::menu::set_menu_colors(&palette_->menu);
  vorn::docframe::impl::set_frame_colors(&palette_->frame);
  if (docking_) docking_->refresh_metrics();
  if (toolbar_site_) toolbar_site_->refresh_all();
}

// The caption and big icon a package set, or the program's own name and icon.
void main_window::show_identity() {
  SetWindowTextW(hwnd_, caption().empty() ? default_caption : caption().c_str());
  // An icon set by a package wins. If rendering the program's own icon fails, none is set, which
  // is why the result is tested again below.
  if (!big_icon()) {
    constexpr int icon_pixels = 48;
    if (HICON own = render_hicon(program_icon_key, icon_pixels, icon_pixels, 0))
      set_big_icon(owned_icon(own));
  }
  if (big_icon()) vintrop::sites::apply_big_icon(hwnd_, big_icon(), nullptr);
}

bool main_window::build_ui() {
  shell::main_window_handle = hwnd_;
  auto& root = store().root();
  // Limited to this thread, so messages of other threads do not pass through the hook.
  menu_hook_ = SetWindowsHookExW(WH_GETMESSAGE, &menu_keyboard_hook, nullptr, ui_thread_id());
  make_wait_icon();
  if (auto* services = vorn::services::process_services) ole_.start(*services);
  vorn::theme::install_dark_mode_hook();
  vorn::settings::add_foundation_components(root);
  root.set_item("Settings group.Visual/Colors", component());
  apply_colors();
  vorn::ui::set_icon_strip_renderer(menu_icons_.get());
  // Standard dialogs paint their face and texts in the shell's colours, light or dark.
  vorn::theme::set_dark_mode_colors(current_colors());
  attach_window(hwnd_, this);
  vorn::settings::register_recent_file_commands(
      *this, recent_,
      [this](std::u16string path, std::int32_t key) { open_documents({std::move(path)}, key); });
  // Components find these handlers while the start-up work runs (a component's string catalog
  // offered at start-up, the settings pages).
  window_services_ = std::make_unique<vintrop::settings_files::main_window_services>(*settings_owner_);
  if (auto* services = vorn::services::process_services)
    settings_pages_ = vorn::settings::register_settings_pages(*services, {config_.catalog, nullptr});
  // The start-up work runs while the rebar and the docking host are created below; the wait comes
  // after both.
  auto work = start_startup_work(*this, bound_);
  rebar_ = vorn::rebar::make_rebar(0, &palette_->rebar);
  // Stays open across the whole construction; deferred_show ends the update once everything is in
  // place.
  rebar_->begin_update();
  rebar_->create(hwnd_, POINT{0, 0}, vorn::rebar::shrink_rows);
  create_docking_host();
  {
    vintrop::ui_block_scope blocked(calls());
    ui_block_wait(work);
  }
  try {
    // Fetched inside the try, so an exception from the start-up work is stored in startup_failure_
    // and fails the window's creation like an error in the steps below.
    provider_list providers = work.get();
    work.release();
    show_identity();
    attach_command_bars(this);
    build_command_bars(providers);
    vintrop::builtins::publish_features(*this, *builtin_owner_);
    // From here on publish_features acts. Earlier calls, for instance from documents that register
    // during start-up, are dropped because this first publication covers them.
    features_published_ = true;
    rebar_->height_listeners.push_back([this](int height) { place_below_rebar(height); });
    // Layout stays off while panes are created and the settings applied, and comes back on
    // afterwards, which saves a rearrangement for every single pane.
    docking_->enable_layout(false);
    for (auto& module : bound_.modules) module->create_pane(this);
    vintrop::builtins::add_clients_to_menu(*this, *docking_, config_.catalog);
    // Both captures have to come before load_settings: they record shortcuts and toolbars as the
    // program and its components define them, without the user's changes.
    capture_default_shortcuts();
    capture_default_toolbars();
    vorn::nsm::details::component_wrapper<vorn::commands::details::toolbars_dto>::register_type();
    vorn::nsm::details::component_wrapper<vorn::commands::details::shortcuts_dto>::register_type();
    if (auto* services = vorn::services::process_services)
      language_refresh_ = {*services, vorn::settings::online_list_refresh_request, [this](void*, void*) {
                             track(vintrop::update::refresh_online_languages(
                                 *update_owner_, manifest_address_,
                                 vintrop::update::program_version(GetModuleHandleW(nullptr))));
                             return true;
                           }};
    if (auto* services = vorn::services::process_services)
      online_help_ =
          vintrop::sites::register_online_help(*services, tess::utf8_to_utf16(TESS_DOCUMENTATION_ADDRESS));
    load_settings();
    invoke_service(apply_settings_to_ui);
    // Posted, because the window is still inside WM_CREATE here; it is shown once its creation has
    // completed and the loop runs.
    post([this] { deferred_show(); }, false);
    docking_->enable_layout(true);
    for (auto& provider : providers) provider->SubscribeStates(this);
    AddClipboardFormatListener(hwnd_);
    // The listener reports future changes only, so the present content is published once by hand.
    clipboard_updated();
  } catch (...) {
    startup_failure_ = std::current_exception();
    return false;
  }
  start_focus_tracking(hwnd_);
  ui_ready_ = true;
  return true;
}

void main_window::build_command_bars(const provider_list& providers) {
  vintrop::builtins::build_default_layout(*this, hwnd_, config_.catalog);
  vorn::settings::add_recent_file_items(*this);
  for (auto& provider : providers) provider->AddMenus(this);
  // Must exist before the toolbars are enumerated below, because that step leaves it out by
  // comparing pointers; otherwise it would appear a second time as a toolbar band.
  menu_bar_ = vintrop::builtins::create_main_menu_bar(*this, *rebar_);
  rebar_->break_line();
  EnumVisLists(
      [this](std::u16string_view, WORD, const std::shared_ptr<vorn::commands::vis_list>& toolbar) {
        if (toolbar != menu_bar_) AddToolbarBand(toolbar);
      },
      0x02, true);
  // These handlers capture this and are called from the keyboard hook; destroy_work empties them
  // before anything they use goes away.
  menu_keys.alt_down = [this] {
    if (menu_bar_) menu_bar_->show_cues();
  };
  menu_keys.key_down = [this](WPARAM key) {
    if (menu_bar_) menu_bar_->on_menu_key(static_cast<char16_t>(key));
  };
  menu_keys.alt_up = [this] {
    if (menu_bar_) menu_bar_->restore_cues();
  };
  menu_keys.activate = [this] {
    // Inside the menu bar's own loop the key is that loop's.
    if (!menu_bar_ || menu_bar_->is_menu_open()) return false;
    menu_bar_->open_first_menu();
    return true;
  };
}

void main_window::publish_features() {
  // A call that comes too early or too late is dropped without a trace.
  if (!features_published_ || state_ != lifecycle::running) return;
  if (GetCurrentThreadId() != ui_thread_id()) {
    // From another thread the call is posted, and the state is checked again when it runs on the
    // UI thread.
    post([this] { publish_features(); }, false);
    return;
  }
  vintrop::builtins::publish_features(*this, *builtin_owner_);
}

void main_window::open_documents(const std::vector<std::u16string>& paths, std::int32_t type_index) {
  for (const auto& path : paths) {
    // A copy: an object may register or remove document objects while it opens.
    const auto objects = documents();
    for (const auto& object : objects)
      if (object->open_document(static_cast<IDocumentSite*>(this), path, type_index)) break;
  }
}

void main_window::load_settings() {
  auto& root = store().root();
  // The full load reads the stored language again: one without an installed pack is English, as
  // the start's language step made it (the installed list is empty before that step ran).
  struct installed_language_only {
    vorn::settings::root_component& root;
    ~installed_language_only() {
      const auto installed = vorn::get_installed_languages();
      std::u16string& current = root.language.currentLanguage;
      if (!installed.empty() && std::none_of(installed.begin(), installed.end(), [&](const auto& entry) {
            return entry.language_code == current;
          }))
        current = u"en";
    }
  } language_checked{root};
  // True ends the function here, so the seed file is read only when this load reports that it
  // found nothing to use.
  if (store().load_app_settings(false)) return;
  // First start: "init.qvxset" seeds the settings. It is read once and tried on a scratch copy;
  // only a text that loads there is loaded into the live record (whose components stay).
  std::ifstream in(program_folder() / "init.qvxset", std::ios::binary);
  if (!in) return;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.empty() || in.bad()) return;
  bool names_theme = false;
  try {
    vorn::settings::root_component scratch(root);
    scratch.themingMode = -1;  // kept when the text names no theming mode
    vorn::settings::load_settings_from_json(text, scratch, 0);
    names_theme = scratch.themingMode != -1;
  } catch (const vorn::nsm::details::load_exception&) {
    return;
  }
  vorn::settings::load_settings_from_json(text, root, 0);
  // The close saves the General page's theming mode: the seeded one that the window starts
  // with goes there too.
  if (names_theme && vorn::settings::general_settings)
    vorn::settings::general_settings->themingMode = root.themingMode;
}

void main_window::deferred_show() {
  // The window may have been closed or destroyed between the posting and this call.
  if (hwnd_ == nullptr || state_ != lifecycle::running) return;
  bool shown = false;
  try {
    rebuild_accelerators();
    const auto* general = vorn::settings::general_settings;
    const auto& stored = store().root().main_window.position;
    if (general && general->restoreWindowPosition && stored) {
      if (auto placement = placement_to_restore(*stored)) {
        const UINT show = std::exchange(placement->showCmd, SW_HIDE);  // placed hidden, then shown
        SetWindowPlacement(hwnd_, &*placement);
        ShowWindow(hwnd_, static_cast<int>(show));
        shown = true;
      }
    }
    invoke_service(main_window_shown);
    rebar_->end_update();
    // A timer message is delivered after the other waiting messages, so indexing starts once the
    // window has had its first input and posts handled.
    SetTimer(hwnd_, search_index_timer, 0, nullptr);
  } catch (...) {
  }
  // Placed after the catch block, so the window appears even when a step above threw or no stored
  // placement could be used.
  if (!shown) ShowWindow(hwnd_, SW_SHOWDEFAULT);
  // close_for_session relies on this: a window that was not yet shown is destroyed without saving.
  shown_ = true;
  // What could not be read is shown to the user: a damaged hive, then a file or settings that
  // could not be read (a bad value in the registry has no file to keep aside).
  for (const auto* failure : {&store().hive_failure(), &store().last_load_failure()})
    if (*failure && !(*failure)->file.empty() && report_settings_load_failure)
      post([this, failure = **failure] { report_settings_load_failure(failure); }, false);
}

// ---- closing

bool main_window::close() {
  bool dialog_open = false;
  invoke_service(settings_dialog_open_query, nullptr, &dialog_open);
  if (dialog_open && !close_forced() && !session_ending_) return false;
  // Set before the work below, so layout and focus changes caused by closing are ignored. A close
  // that fails later has to set it back to running.
  state_ = lifecycle::closing;
  // A popup menu's loop runs below this call: the menu closes first, and the close comes back
  // once that loop has ended.
  if (vorn::menu::menu_window* menu = vorn::menu::current_popup_menu()) {
    menu->close(std::nullopt);
    post(
        [this] {
          // By the time this runs the window may already be going down another way; destroy_work
          // cancels the context, and then no second close is sent.
          if (!context_.cancellation.is_cancelled()) SendMessageW(hwnd_, WM_CLOSE, 0, 0);
        },
        false);
    return false;
  }
  RemoveClipboardFormatListener(hwnd_);
  try {
    // The services hear 0 before anything is saved and 1 once the save is done or given up.
    std::uint32_t app_state = 0;
    invoke_service(application_state_changed, &app_state);
    record_placement();
    calls().close_coroutine_posts();
    vintrop::delayed_calls::resume_queued_coroutines(hwnd_);
    // Moves the focus away from the views before they are closed. restore_focus does not send it
    // back, as the state is no longer running.
    SetFocus(hwnd_);
    if (docking_) {
      docking_->clear_visuals(true);
      docking_->close_clients(0);
    }
    // Asks the services to write their state into the records, so it must come before the save.
    invoke_service(collect_ui_settings);
    std::optional<std::u16string> unsaved;
    try {
      store().save_app_settings();
    } catch (const std::system_error& e) {
      unsaved = vintrop::settings_files::save_failure_reason(DWORD(e.code().value()), store().storage_file(),
                                                             e.what());
    } catch (const std::exception& e) {
      unsaved = vintrop::settings_files::save_failure_reason(0, store().storage_file(), e.what());
    }
    // At a session's end nobody can answer, so the close goes on with the settings unsaved.
    if (unsaved && !session_ending_ && !confirm_close_without_saving(*unsaved)) {
      state_ = lifecycle::running;
      return false;
    }
    app_state = 1;
    invoke_service(application_state_changed, &app_state);
  } catch (...) {
    state_ = lifecycle::running;
    return false;
  }
  // Sends WM_DESTROY and WM_NCDESTROY before it returns, so destroy_work and final_teardown have
  // already run when the next statement is reached.
  DestroyWindow(hwnd_);
  // Past the point of no return: the components' records go only now.
  store().root().items.reset();
  return true;
}

bool main_window::close_for_session() {
  if (hwnd_ == nullptr || state_ != lifecycle::running || !tess::winsys::session_ended()) return false;
  session_ending_ = true;
  // The session's WM_QUIT would end the loops of the close early: the close posts its own.
  MSG quit{};
  while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
  }
  // A close that was refused or put off must not keep the program alive after its session, so the
  // window is then destroyed directly.
  if (!shown_ || !close())
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  return true;
}

void main_window::record_placement() {
  auto& root = store().root();
  const auto* general = vorn::settings::general_settings;
  if (general && general->restoreWindowPosition) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // If the query fails, the position stored before is kept.
    if (GetWindowPlacement(hwnd_, &placement))
      root.main_window.position = vorn::settings::window_placement_record{
          placement.length,        placement.flags,         placement.showCmd,
          placement.ptMinPosition, placement.ptMaxPosition, placement.rcNormalPosition};
  } else {
    // With the option off the old position is erased, so switching it on later does not bring back
    // an outdated place.
    root.main_window.position.reset();
  }
}

// A session manager's save: what a close saves, and the window stays. Nobody can be asked
// about a failure; the close at the session's end tries again.
void main_window::save_for_session() {
  if (state_ != lifecycle::running) return;
  try {
    record_placement();
    invoke_service(collect_ui_settings);
    store().save_app_settings();
  } catch (const std::exception&) {
  }
}

vintrop::update::update_owner& main_window::update_owner() noexcept { return *update_owner_; }

void main_window::destroy_work() {
  vorn::theme::set_dark_mode_colors(nullptr);  // the table goes with this window
  // Drops the closures over the menu bar, so a key arriving during the teardown no longer reaches
  // it.
  menu_keys = {};
  window_services_.reset();
  attach_command_bars(nullptr);
  ole_.stop();
  // The host's window is a child that gets its WM_DESTROY after this one: the host object is
  // kept until the final teardown.
  retired_docking_ = std::move(docking_);
  if (menu_hook_) {
    UnhookWindowsHookEx(menu_hook_);
    menu_hook_ = nullptr;
  }
  // The indexer may still be reading the settings pages, so it has to finish before they are
  // unregistered.
  vorn::settings::await_search_index();
  settings_pages_.reset();
  language_refresh_.reset();
  online_help_.reset();
  state_ = lifecycle::destroying;
  // Tasks are cancelled first, then the idle calls, and the scope is drained after that. Only then
  // are documents, handlers and components released, since a task still running could use them.
  update_cancellation_.cancel();
  language_refresh_cancellation_.cancel();
  context_.cancellation.cancel();
  idle_.cancel_all();
  (void)vorn::drain_async_site(*async_scope(), ui_thread_id());
  release_documents();
  release_handlers();
  shutdown_components(bound_);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
  // Together with the lowered priority this gives up the rest of the time slice, so other threads
  // get a chance to finish.
  Sleep(0);
  stop_focus_tracking();
  state_ = lifecycle::destroyed;
}

// Runs on WM_NCDESTROY, when the child windows are gone and the docking host object can finally be
// freed.
void main_window::final_teardown() {
  retired_docking_ = nullptr;
  if (auto* services = vorn::services::process_services) services->clear();
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
  Sleep(0);
  // Comes last: objects still held by the services may have their code in these modules, so the
  // registry of services is cleared before the modules are let go.
  registry_.release_modules();
}

}  // namespace vintrop::shell
