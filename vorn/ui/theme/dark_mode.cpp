/*
 * Gives dialogs and their controls a dark look. A window hook catches windows as they are created:
 * dialogs get a subclass, scroll bars are styled at once. The dialog subclass styles the direct
 * children on WM_INITDIALOG and again on WM_THEMECHANGED, and answers the control colour messages
 * from the current colour table. is_dark_window() makes the decision for a window, and the colour
 * table and theme mode behind it all are shared by all threads. Other components reach the same
 * functions through registered services, so process_services should be set before the hook is
 * installed.
 */
#include "vorn/ui/theme/dark_mode.hpp"

#include <algorithm>
#include <atomic>
#include <string_view>

#include "platform/comctl/dark_mode.hpp"
#include "platform/comctl/theme.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/gdi/forced_text_color.hpp"
#include "platform/window/atoms.hpp"
#include "platform/window/frame_attributes.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/scrollbar.hpp"
#include "platform/window/subclass.hpp"
#include "platform/window/windows.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/ui/theme/detail/brush_cache.hpp"
#include "vorn/ui/theme/detail/common_control_messages.hpp"
#include "vorn/ui/theme/detail/high_contrast.hpp"
#include "vorn/ui/theme/system_colors.hpp"

namespace vorn::theme {
namespace {
using namespace detail;

// Null stands for the built-in light table. Only the pointer is kept, so a table that is set must
// live for as long as it is in use.
std::atomic<const details::color_table*> colors{nullptr};
std::atomic<int> theme_mode{theme_mode_system};
thread_local bool hook_installed = false;

constexpr const char16_t* dark_explorer = u"DarkMode_Explorer";
constexpr UINT_PTR list_view_subclass_id = 0;
constexpr UINT_PTR button_text_subclass_id = 1;

const details::color_table& table() noexcept {
  // Loads the pointer once, so the null test and the use see the same table even if another thread
  // changes it in between.
  const details::color_table* t = colors.load();
  return t != nullptr ? *t : details::light_color_table();
}

// Drops alpha and packs red into the low byte, as COLORREF wants. Values are clamped and then cut,
// not rounded: 0.5 * 255 = 127.5 gives 127.
COLORREF to_colorref(const details::color_entry& e) noexcept {
  auto byte = [](float v) {
    return static_cast<COLORREF>(static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255));
  };
  const D2D1_COLOR_F& c = e.effective;
  return byte(c.r) | (byte(c.g) << 8) | (byte(c.b) << 16);
}

// The atom is added once on first use; its value then serves as the id of the dialog subclass.
ATOM dark_mode_atom() noexcept {
  static const ATOM atom = AddAtomW(u"QVX dark mode");
  return atom;
}

// Dark styles on (and the window's own dark look) or, when they were ours, off again.
void set_dark_style(HWND hwnd, bool dark) noexcept {
  if (dark) {
    SetWindowTheme(hwnd, dark_explorer, nullptr);
    tess::set_window_dark(hwnd, true);
  } else if (tess::window_theme_name(hwnd) == dark_explorer) {
    SetWindowTheme(hwnd, nullptr, nullptr);
    tess::set_window_dark(hwnd, false);
  }
}

// Allows dark mode for the window and gives it the dark styles when it is dark.
void allow_and_style(HWND hwnd) noexcept {
  // Permission has to come first, since is_dark_window() answers false for a window that is not
  // allowed dark mode.
  AllowDarkModeForWindow(hwnd, true);
  set_dark_style(hwnd, is_dark_window(hwnd));
}

// Returns at most `size` characters; a longer class name is cut. If the call fails, the name is
// empty and matches none of the classes compared against.
std::u16string class_name(HWND hwnd, UINT size) {
  std::u16string name(size + 1, u'\0');
  const UINT n = RealGetWindowClassW(hwnd, name.data(), size + 1);
  name.resize(std::min<UINT>(n, size));
  return name;
}

// Window class names do not depend on case, so the name is brought to capitals before it is
// compared. Letters outside ASCII are left alone.
std::u16string upper_ascii(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return s;
}

// Colours a control's DC for a WM_CTLCOLOR* answer; returns the background brush.
HBRUSH color_control(HDC dc, HWND control, brush_role role) noexcept {
  const auto& t = table();
  const COLORREF background =
      to_colorref(role == brush_role::background ? t.defaults.background : t.defaults.control_background);
  SetBkColor(dc, background);
  // A null control means the dialog itself, which counts as enabled.
  const bool enabled = control == nullptr || IsWindowEnabled(control);
  SetTextColor(dc, to_colorref(enabled ? t.frame.title_text : t.defaults.disabled));
  // The brush comes from a cache because the system does not delete a brush returned for these
  // messages; a new one for each message would leak.
  HBRUSH brush = brush_cache::instance().brush(role, background);
  if (brush != nullptr) SelectObject(dc, brush);
  return brush;
}

// Paints a button's label in the table's colour. The default painting picks its own text colour,
// so a forced colour is set for the thread around that one call.
LRESULT button_text_subclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (msg != WM_PAINT) return DefSubclassProc(hwnd, msg, wp, lp);
  const auto& t = table();
  tess::set_thread_forced_text_color(
      to_colorref(IsWindowEnabled(hwnd) ? t.frame.title_text : t.defaults.disabled));
  const LRESULT result = DefSubclassProc(hwnd, msg, wp, lp);
  // Has to be cleared right after painting, or the colour would also apply to other controls
  // painted on this thread.
  tess::set_thread_forced_text_color(std::nullopt);
  return result;
}

void prepare_tree_view(HWND hwnd) noexcept {
  // Unlike the simple controls, a tree view is allowed dark mode only when the app itself uses it.
  AllowDarkModeForWindow(hwnd, tess::app_uses_dark_mode());
  const bool dark = is_dark_window(hwnd);
  set_dark_style(hwnd, dark);
  if (dark) {
    const auto& t = table();
    SendMessageW(hwnd, TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(to_colorref(t.defaults.text)));
    SendMessageW(hwnd, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(to_colorref(t.defaults.control_background)));
  }
}

void prepare_child(HWND dialog, HWND child) {
  // EnumChildWindows also visits the children of children. Those are left out here; the inner
  // windows of a combo box are reached through the combo box.
  if (GetParent(child) != dialog) return;
  const std::u16string cls = upper_ascii(class_name(child, 260));
  if (cls == u"EDIT" || cls == u"SCROLLBAR" || cls == u"LISTBOX" || cls == u"MSCTLS_PROGRESS32") {
    allow_and_style(child);
  } else if (cls == u"BUTTON") {
    allow_and_style(child);
    // The low four style bits hold the button type. 0 and 1 are the plain and default push
    // buttons; from 2 on come check boxes, radio buttons, group boxes and others. Setting the
    // subclass again with the same id does not stack, so this may run on each theme change.
    if ((GetWindowLongPtrW(child, GWL_STYLE) & 0xF) >= 2)
      SetWindowSubclass(child, button_text_subclass, button_text_subclass_id, 1);
  } else if (cls == u"COMBOBOX" || cls == u"COMBOBOXEX32") {
    AllowDarkModeForWindow(child, true);
    const bool dark = is_dark_window(child);
    set_dark_style(child, dark);
    COMBOBOXINFO info;
    if (SendMessageW(child, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info))) {
      // The edit field and the drop-down list are windows of their own and take over the combo
      // box's answer. The item window can be missing or be the combo box itself.
      if (info.hwndItem != nullptr && info.hwndItem != child) set_dark_style(info.hwndItem, dark);
      if (info.hwndList != nullptr) set_dark_style(info.hwndList, dark);
    }
  } else if (cls == u"SYSLISTVIEW32") {
    apply_dark_list_view(child);
  } else if (cls == u"SYSTREEVIEW32") {
    prepare_tree_view(child);
  }
}

void prepare_dialog(HWND dialog) {
  AllowDarkModeForWindow(dialog, true);
  // A BOOL and not a bool, because the attribute is passed as a pointer with a size.
  BOOL dark = is_dark_window(dialog) ? TRUE : FALSE;
  WINDOWCOMPOSITIONATTRIBDATA data{WCA_USEDARKMODECOLORS, &dark, sizeof dark};
  SetWindowCompositionAttribute(dialog, &data);
  tess::set_window_dark(dialog, dark != FALSE);
  // The dialog travels through the LPARAM so that prepare_child can tell direct children from
  // deeper ones.
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM parent) {
        prepare_child(reinterpret_cast<HWND>(parent), child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(dialog));
}

LRESULT dialog_subclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  switch (msg) {
    case WM_INITDIALOG:
      // The dialog's controls already exist when WM_INITDIALOG arrives, so all of them can be
      // styled here, before the dialog's own procedure sees the message.
      prepare_dialog(hwnd);
      break;
    case WM_THEMECHANGED:
      // The appearance changed: the children follow it live.
      prepare_dialog(hwnd);
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
      break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      // Edit fields and list boxes get the background colour, while buttons, labels and the dialog
      // face get the control background. The answer is returned directly, so the dialog's own
      // procedure is not asked.
      return reinterpret_cast<LRESULT>(
          color_control(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp), brush_role::background));
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(color_control(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp),
                                                     brush_role::control_background));
    case WM_CTLCOLORDLG:
      return reinterpret_cast<LRESULT>(
          color_control(reinterpret_cast<HDC>(wp), nullptr, brush_role::control_background));
    // Returning 1 tells the system that the background is done. Without a brush the message goes
    // on to the default handling.
    case WM_ERASEBKGND:
      // The dialog face in the brush the dialog answers for itself.
      if (auto brush = reinterpret_cast<HBRUSH>(
              SendMessageW(hwnd, WM_CTLCOLORDLG, wp, reinterpret_cast<LPARAM>(hwnd)))) {
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(reinterpret_cast<HDC>(wp), &client, brush);
        return 1;
      }
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

// Takes the item colours from the ItemsView theme and the header's text colour from the Header
// theme. `ref` points to the COLORREF that belongs to the list's subclass. A theme or colour that
// cannot be read leaves the present value in place.
void update_list_view_colors(HWND list, DWORD_PTR ref) noexcept {
  const bool app_dark = tess::app_uses_dark_mode();
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  AllowDarkModeForWindow(list, app_dark);
  if (header != nullptr) AllowDarkModeForWindow(header, app_dark);
  if (HTHEME items = OpenThemeData(nullptr, u"ItemsView")) {
    COLORREF c;
    if (SUCCEEDED(GetThemeColor(items, 0, 0, TMT_TEXTCOLOR, &c))) SendMessageW(list, LVM_SETTEXTCOLOR, 0, c);
    if (SUCCEEDED(GetThemeColor(items, 0, 0, TMT_FILLCOLOR, &c))) {
      SendMessageW(list, LVM_SETTEXTBKCOLOR, 0, c);
      SendMessageW(list, LVM_SETBKCOLOR, 0, c);
    }
    CloseThemeData(items);
  }
  if (header != nullptr) {
    if (HTHEME theme = OpenThemeData(header, u"Header")) {
      COLORREF c;
      if (SUCCEEDED(GetThemeColor(theme, HP_HEADERITEM, 0, TMT_TEXTCOLOR, &c)))
        *reinterpret_cast<COLORREF*>(ref) = c;
      CloseThemeData(theme);
    }
  }
}

// The reference data is a heap COLORREF with the header's text colour, owned by this subclass
// until WM_DESTROY. A zero means it is gone and messages just pass through.
LRESULT list_view_subclass(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
  if (ref == 0) return DefSubclassProc(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
      HWND header = reinterpret_cast<HWND>(SendMessageW(hwnd, LVM_GETHEADER, 0, 0));
      if (hdr != nullptr && hdr->code == NM_CUSTOMDRAW && header != nullptr && hdr->hwndFrom == header) {
        const auto* cd = reinterpret_cast<const NMCUSTOMDRAW*>(lp);
        // The header reports its single items only if this is asked for at the start of painting;
        // without it the item stage below is never reached.
        if (cd->dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (cd->dwDrawStage == CDDS_ITEMPREPAINT) {
          // Sets the colour in the item's DC and lets the default drawing use it.
          SetTextColor(cd->hdc, *reinterpret_cast<const COLORREF*>(ref));
          return CDRF_DODEFAULT;
        }
      }
      break;
    }
    case WM_THEMECHANGED: {
      update_list_view_colors(hwnd, ref);
      HWND header = reinterpret_cast<HWND>(SendMessageW(hwnd, LVM_GETHEADER, 0, 0));
      // The header is a separate window, so the change is passed on to it.
      if (header != nullptr) SendMessageW(header, WM_THEMECHANGED, wp, lp);
      RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
      break;
    }
    case WM_DESTROY:
      // Later messages of the dying window see no header colour.
      SetWindowSubclass(hwnd, list_view_subclass, list_view_subclass_id, 0);
      delete reinterpret_cast<COLORREF*>(ref);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

// Runs while a window is being created, before its first messages, so a dialog's subclass is in
// place by the time WM_INITDIALOG arrives.
LRESULT cbt_hook(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_CREATEWND) {
    HWND hwnd = reinterpret_cast<HWND>(wp);
    // 19 characters are enough for the two names compared; "#32770" is the system's dialog class.
    // A longer class name is cut and still matches neither.
    const std::u16string cls = class_name(hwnd, 19);
    if (cls == u"#32770") {
      const ATOM atom = dark_mode_atom();
      SetWindowSubclass(hwnd, dialog_subclass, atom, atom);
    } else if (cls == u"ScrollBar") {
      AllowDarkModeForWindow(hwnd, true);
      if (is_dark_window(hwnd)) set_dark_style(hwnd, true);
    }
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

void register_services() {
  services::IServices* registry = services::process_services;
  // Without a registry nothing is registered, and later calls on this thread do not try again
  // because install_dark_mode_hook() has already set its flag.
  if (registry == nullptr) return;
  registry->register_service(
      allow_dark_mode_for_window_service,
      [](void* request, void* out) {
        const auto* r = static_cast<const allow_dark_request*>(request);
        // A null request gives false as the result. The callback itself still returns true, and
        // `out` may be null when the caller does not want the answer.
        const bool done = r != nullptr && AllowDarkModeForWindow(r->window, r->allow);
        if (out != nullptr) *static_cast<bool*>(out) = done;
        return true;
      },
      false);
  registry->register_service(
      is_dark_mode_for_window_service,
      [](void* request, void* out) {
        // The request is a pointer to the window handle, not the handle itself. With either
        // pointer null, nothing is written.
        if (request != nullptr && out != nullptr)
          *static_cast<bool*>(out) = is_dark_window(*static_cast<HWND*>(request));
        return true;
      },
      false);
  registry->register_service(
      apply_dark_list_view_service,
      [](void* request, void*) {
        if (request != nullptr) apply_dark_list_view(*static_cast<HWND*>(request));
        return true;
      },
      false);
}

}  // namespace

// Swaps the table for later lookups only; windows already drawn change when they next paint or get
// WM_THEMECHANGED.
void set_dark_mode_colors(const details::color_table* t) noexcept { colors.store(t); }

const details::color_table& dark_mode_colors() noexcept { return table(); }
void set_dark_mode_theme_mode(int mode) noexcept { theme_mode.store(mode); }

// Does its work once for each thread that calls it, as the flag is thread-local; further calls
// return at once.
void install_dark_mode_hook() {
  if (hook_installed) return;
  hook_installed = true;
  dark_mode_atom();
  register_services();
  SetWindowsHookExW(WH_CBT, cbt_hook, nullptr, 0);
}

// Three conditions in turn: the window must be allowed dark mode, the mode must ask for it, and
// high contrast must be off. A forced dark mode therefore still gives false under high contrast. A
// mode that is neither dark nor light follows the system setting.
bool is_dark_window(HWND hwnd) noexcept {
  if (!IsDarkModeAllowedForWindow(hwnd)) return false;
  const int mode = theme_mode.load();
  const bool wanted = mode == theme_mode_dark || (mode != theme_mode_light && ShouldAppsUseDarkMode());
  return wanted && !high_contrast_on();
}

void apply_dark_list_view(HWND hwnd) noexcept {
  HWND header = reinterpret_cast<HWND>(SendMessageW(hwnd, LVM_GETHEADER, 0, 0));
  DWORD_PTR existing = 0;
  // A list that already has the subclass keeps its colour storage, so calling this again on a
  // theme change allocates nothing.
  if (!GetWindowSubclass(hwnd, list_view_subclass, list_view_subclass_id, &existing)) {
    auto* header_text = new COLORREF(0);
    // Once this succeeds the subclass owns the colour and frees it on WM_DESTROY; on failure it is
    // freed here.
    if (!SetWindowSubclass(hwnd, list_view_subclass, list_view_subclass_id,
                           reinterpret_cast<DWORD_PTR>(header_text)))
      delete header_text;
  }
  SendMessageW(hwnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
               static_cast<LPARAM>(LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP));
  // Hides the focus rectangle in the list.
  SendMessageW(hwnd, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS), 0);
  AllowDarkModeForWindow(hwnd, tess::app_uses_dark_mode());
  if (is_dark_window(hwnd)) {
    if (header != nullptr) SetWindowTheme(header, u"ItemsView", nullptr);
    // SetWindowTheme sends the list WM_THEMECHANGED, and the subclass then loads the item and
    // header colours. That is why the subclass has to be installed earlier in this function.
    set_dark_style(hwnd, true);
  }
}

COLORREF set_text_color_hook(HDC dc, COLORREF color) noexcept { return SetTextColor(dc, color); }

std::size_t dark_mode_brush_count() noexcept { return brush_cache::instance().live_brushes(); }

}  // namespace vorn::theme
