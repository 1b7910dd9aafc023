#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/module.hpp"
#include "platform/comctl/common_controls.hpp"
#include "platform/comctl/dark_mode.hpp"
#include "platform/comctl/progress.hpp"
#include "platform/comctl/theme.hpp"
#include "platform/controls/button.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/listbox.hpp"
#include "platform/gdi/forced_text_color.hpp"
#include "platform/window/appearance.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/frame_attributes.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/subclass.hpp"
#include "platform/window/windows.hpp"
#include "theme_test.rh"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/ui/theme/dark_mode.hpp"
#include "vorn/ui/theme/detail/common_control_messages.hpp"
#include "vorn/ui/theme/detail/text_color_redirect.hpp"
#include "vorn/ui/theme/system_colors.hpp"

namespace vorn::theme {
namespace {
using namespace detail;

// Truncates instead of rounding, so 0.1 gives 25.5 and then 25, and drops alpha. Red lands in the
// low byte, as COLORREF wants. Channels must lie in 0 to 1, since a larger value would spill into
// the neighbouring byte.
COLORREF colorref(const details::color_entry& e) {
  auto byte = [](float v) { return static_cast<COLORREF>(static_cast<int>(v * 255)); };
  return byte(e.effective.r) | (byte(e.effective.g) << 8) | (byte(e.effective.b) << 16);
}

// Stand-ins for the list view (with a header child) and the tree view: they record what they
// are sent.
struct view_log {
  std::map<HWND, std::vector<std::pair<UINT, LPARAM>>> sent;
  // Uses find, so a window that received nothing gives an empty list and no new entry. Sending
  // order is kept, so back() is the last value sent and size() counts repeats.
  std::vector<LPARAM> of(HWND h, UINT msg) const {
    std::vector<LPARAM> out;
    if (auto it = sent.find(h); it != sent.end())
      for (auto [m, lp] : it->second)
        if (m == msg) out.push_back(lp);
    return out;
  }
};
view_log& views() {
  static view_log log;
  return log;
}

LRESULT fake_view_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Logs before any special answer is given. The range 0x1000 to 0x11FF also takes in the tree
  // view's messages, which start at 0x1100; header messages start at 0x1200 and stay out.
  if ((msg >= LVM_FIRST && msg < LVM_FIRST + 0x200) || msg == WM_CHANGEUISTATE)
    views().sent[hwnd].push_back({msg, lp});
  if (msg == WM_CREATE) {
    std::u16string cls(32, u'\0');
    // Cuts the buffer to the length actually written; trailing zeros would make the comparison
    // below fail.
    cls.resize(GetClassNameW(hwnd, cls.data(), 32));
    // Creating the header re-enters this procedure with class SysHeader32, which fails this
    // comparison, so the nesting stops after one level.
    if (cls == u"SysListView32")
      CreateWindowExW(0, u"SysHeader32", u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, hwnd, nullptr, nullptr,
                      nullptr);
    return 0;
  }
  if (msg == LVM_GETHEADER) return reinterpret_cast<LRESULT>(GetWindow(hwnd, GW_CHILD));
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Stand-ins for the view classes that record what the dark-mode code sends them; they replace
// the real classes InitCommonControlsEx registers.
void register_fake_views() {
  for (const char16_t* name : {u"SysListView32", u"SysTreeView32", u"SysHeader32"}) {
    WNDCLASSEXW existing;
    if (GetClassInfoExW(nullptr, name, &existing)) {
      // A class that already uses this procedure stays, so a second call changes nothing. Another
      // owner's class has to be unregistered first, because RegisterClassExW refuses a name that
      // is taken.
      if (existing.lpfnWndProc == &fake_view_proc) continue;
      UnregisterClassW(name, nullptr);
    }
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &fake_view_proc;
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
  }
}

class DarkMode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static services::IServices* registry = [] {
      // A function-local static, so process_services still points at a live object after this
      // function returns.
      static auto services = com::details::make_value<services::ServicesImpl>();
      return services.get();
    }();
    services::process_services = registry;
    INITCOMMONCONTROLSEX init;
    init.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&init);
    register_fake_views();
    install_dark_mode_hook();
  }

  // The reset comes first so that it cannot undo the settings below. The table is filled before
  // its address is handed over, so the dark-mode code starts with computed colours.
  void SetUp() override {
    tess::headless::reset();
    SetPreferredAppMode(PreferredAppMode::AllowDark);
    table_ = details::color_table();
    refresh_system_colors(&table_, theme_mode_system);
    set_dark_mode_colors(&table_);
    set_dark_mode_theme_mode(theme_mode_system);
    current_ = this;
  }

  // Windows go before the log is cleared, so messages sent during destruction do not count in the
  // next test. The colour pointer is set to null because table_ dies with the fixture.
  void TearDown() override {
    for (HWND h : open_) DestroyWindow(h);
    views().sent.clear();
    set_dark_mode_colors(nullptr);
    set_dark_mode_theme_mode(theme_mode_system);
    tess::set_system_appearance({});
    SetPreferredAppMode(PreferredAppMode::Default);
    tess::headless::reset();
    current_ = nullptr;
  }

  // Acts as the shell: refreshes the table when the desktop's colours change.
  static INT_PTR dialog_proc(HWND, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    // A plain callback has no fixture, so the table is reached through current_, which is null
    // outside a test. Returning FALSE afterwards leaves the message to the default dialog
    // handling.
    if (msg == WM_SETTINGCHANGE && current_ != nullptr)
      refresh_system_colors(&current_->table_, theme_mode_system);
    return FALSE;
  }

  // Records the dialog for TearDown. A failed creation returns null and is not recorded, so
  // callers assert on the result first.
  HWND open(int id) {
    HWND dlg = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), nullptr, dialog_proc, 0);
    if (dlg != nullptr) open_.push_back(dlg);
    return dlg;
  }

  // The accent 0x00D77800 is in COLORREF order: red 0, green 0x78, blue 0xD7, or RGB(0, 120, 215).
  // The explicit refresh is needed because without an open dialog no dialog_proc runs to update
  // the table.
  void set_dark_system(bool dark) {
    tess::set_system_appearance({dark, false, 0x00D77800});
    refresh_system_colors(&table_, theme_mode_system);
  }

  // Plays a control asking its dialog for colours: sends the WM_CTLCOLOR message with a fresh
  // memory DC and reads what the handler left there. The colours must be read before DeleteDC. The
  // brush is a cached one that other answers share, so callers must not delete it.
  static COLORREF dc_answer(HWND dlg, UINT msg, HWND control, COLORREF* text, HBRUSH* brush) {
    HDC dc = CreateCompatibleDC(nullptr);
    *brush = reinterpret_cast<HBRUSH>(
        SendMessageW(dlg, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
    *text = dc->text_color;
    COLORREF bk = dc->bk_color;
    DeleteDC(dc);
    return bk;
  }

  // Looks the handle up before casting. An unknown handle or another kind of object gives
  // CLR_INVALID, which no in-range colour from colorref can equal.
  static COLORREF brush_color(HBRUSH b) {
    auto* obj = tess::find_gdi_object(b);
    return obj && obj->kind() == tess::gdi_kind::brush ? static_cast<HBRUSH__*>(obj)->color : CLR_INVALID;
  }

  details::color_table table_;
  std::vector<HWND> open_;
  static inline DarkMode* current_ = nullptr;
};

TEST_F(DarkMode, ServicesAnswerForWindowsAndHighContrastIsNeverDark) {
  set_dark_system(true);
  HWND w =
      CreateWindowExW(0, u"SysTreeView32", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  open_.push_back(w);
  // Starts as true, so the check below needs the service to write false.
  bool dark = true;
  services::process_services->query_service(is_dark_mode_for_window_service, &w, &dark);
  EXPECT_FALSE(dark) << "not allowed yet";
  allow_dark_request allow{true, w};
  bool done = false;
  services::process_services->query_service(allow_dark_mode_for_window_service, &allow, &done);
  EXPECT_TRUE(done);
  services::process_services->query_service(is_dark_mode_for_window_service, &w, &dark);
  EXPECT_TRUE(dark);
  // The window's permission alone does not decide: light mode wins on a dark system and dark mode
  // on a light one. High contrast then wins even over forced dark mode.
  set_dark_mode_theme_mode(theme_mode_light);
  EXPECT_FALSE(is_dark_window(w));
  set_dark_mode_theme_mode(theme_mode_dark);
  tess::set_system_appearance({false, false, 0x00D77800});
  EXPECT_TRUE(is_dark_window(w)) << "dark mode forced on a light system";
  tess::headless::set_high_contrast(true);
  EXPECT_FALSE(is_dark_window(w));
}

TEST_F(DarkMode, LightDialogsTakeTheTableColoursWithoutDarkStyles) {
  HWND dlg = open(IDD_EVERY_CONTROL);
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(tess::window_theme_name(GetDlgItem(dlg, IDC_NAME)).empty());
  EXPECT_FALSE(tess::window_uses_dark_frame(dlg));
  COLORREF text;
  HBRUSH brush;
  EXPECT_EQ(dc_answer(dlg, WM_CTLCOLOREDIT, GetDlgItem(dlg, IDC_NAME), &text, &brush),
            colorref(table_.defaults.background));
  EXPECT_EQ(brush_color(brush), colorref(table_.defaults.background));
  EXPECT_EQ(text, colorref(table_.frame.title_text));
  EXPECT_EQ(dc_answer(dlg, WM_CTLCOLORSTATIC, GetDlgItem(dlg, IDC_DISABLED_LABEL), &text, &brush),
            colorref(table_.defaults.control_background));
  EXPECT_EQ(text, colorref(table_.defaults.disabled)) << "disabled control";
  // brush still holds the disabled label's answer. Statics and the dialog face share
  // control_background, so the very same handle must come back, not just an equal colour.
  HBRUSH again;
  dc_answer(dlg, WM_CTLCOLORDLG, nullptr, &text, &again);
  EXPECT_EQ(again, brush) << "one cached brush per colour";
  EXPECT_EQ(text, colorref(table_.frame.title_text));
}

TEST_F(DarkMode, DarkDialogsGiveTheirChildrenDarkStylesByClass) {
  set_dark_system(true);
  HWND dlg = open(IDD_EVERY_CONTROL);
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(tess::window_uses_dark_frame(dlg));
  for (int id : {IDC_NAME, IDC_NOTES, IDC_ECHO, IDC_APPLY, IDOK, IDC_PORT, IDC_SPEED, IDC_GRIP})
    EXPECT_EQ(tess::window_theme_name(GetDlgItem(dlg, id)), u"DarkMode_Explorer") << id;
  // The combo box's edit field and drop-down list are windows of their own, so their handles are
  // asked from the combo box and their theme names checked separately.
  COMBOBOXINFO info;
  ASSERT_TRUE(SendDlgItemMessageW(dlg, IDC_SPEED, CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info)));
  EXPECT_EQ(tess::window_theme_name(info.hwndItem), u"DarkMode_Explorer");
  EXPECT_EQ(tess::window_theme_name(info.hwndList), u"DarkMode_Explorer");
  EXPECT_TRUE(tess::window_theme_name(GetDlgItem(dlg, IDC_NAME_LABEL)).empty()) << "statics are left alone";
  COLORREF text;
  HBRUSH brush;
  EXPECT_EQ(dc_answer(dlg, WM_CTLCOLORDLG, nullptr, &text, &brush),
            colorref(table_.defaults.control_background));
  // Dark control_background is 0.1 per channel, and 0.1 * 255 = 25.5 is cut to 25.
  EXPECT_EQ(colorref(table_.defaults.control_background), RGB(25, 25, 25));
}

// What a button's own painter sees as the forced text colour: a probe subclassed at creation,
// so it runs after (inside) the subclasses the dialog preparation adds.
std::map<HWND, std::optional<COLORREF>>& forced_at_paint() {
  static std::map<HWND, std::optional<COLORREF>> seen;
  return seen;
}
LRESULT probe(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
  // Read before DefSubclassProc, so the value is the one the button's own painting starts with.
  if (m == WM_PAINT) forced_at_paint()[h] = tess::thread_forced_text_color();
  return DefSubclassProc(h, m, w, l);
}
HHOOK probe_hook = nullptr;
LRESULT probe_cbt(int code, WPARAM wp, LPARAM lp) {
  // The newest subclass is called first. Installing the probe while the window is still being
  // created leaves it behind those added later, where a colour they force is already in place.
  if (code == HCBT_CREATEWND) SetWindowSubclass(reinterpret_cast<HWND>(wp), probe, 77, 0);
  return CallNextHookEx(probe_hook, code, wp, lp);
}

TEST_F(DarkMode, NonPushButtonsPaintTheirTextInTheTableColourOnlyWhilePainting) {
  set_dark_system(true);
  // The hook is in place only while the dialog is created, so the dialog and its controls carry
  // the probe and later windows do not.
  probe_hook = SetWindowsHookExW(WH_CBT, probe_cbt, nullptr, 0);
  HWND dlg = open(IDD_EVERY_CONTROL);
  UnhookWindowsHookEx(probe_hook);
  ASSERT_NE(dlg, nullptr);
  ShowWindow(dlg, SW_SHOW);
  // Drops what was recorded while the dialog was being shown, so the checks read the full redraw
  // that follows.
  forced_at_paint().clear();
  RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  tess::headless::run_until_idle();
  auto seen = [&](int id) { return forced_at_paint()[GetDlgItem(dlg, id)]; };
  EXPECT_EQ(seen(IDC_ECHO), colorref(table_.frame.title_text));
  EXPECT_EQ(seen(IDC_ONE), colorref(table_.frame.title_text));
  EXPECT_EQ(seen(IDC_GROUP), colorref(table_.frame.title_text));
  EXPECT_EQ(seen(IDC_LOCKED), colorref(table_.defaults.disabled)) << "disabled check box";
  EXPECT_EQ(seen(IDOK), std::nullopt) << "push buttons keep their own colours";
  EXPECT_EQ(seen(IDC_APPLY), std::nullopt);
  EXPECT_EQ(tess::thread_forced_text_color(), std::nullopt) << "cleared after the paint";
}

TEST_F(DarkMode, ListAndTreeViewsArePreparedAndFollowTheirThemes) {
  set_dark_system(true);
  HWND dlg = open(IDD_VIEWS);
  ASSERT_NE(dlg, nullptr);
  HWND list = GetDlgItem(dlg, IDC_LISTVIEW);
  HWND tree = GetDlgItem(dlg, IDC_TREEVIEW);
  HWND header = GetWindow(list, GW_CHILD);
  ASSERT_NE(header, nullptr);
  // Comparing with a one-element vector checks both the style bits and that the message was sent
  // exactly once.
  EXPECT_EQ(views().of(list, LVM_SETEXTENDEDLISTVIEWSTYLE),
            std::vector<LPARAM>{LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP});
  EXPECT_EQ(views().of(list, WM_CHANGEUISTATE).size(), 1u);
  EXPECT_EQ(tess::window_theme_name(list), u"DarkMode_Explorer");
  EXPECT_EQ(tess::window_theme_name(header), u"ItemsView");
  // The dark style's theme change read the "ItemsView" colours into the list view.
  HTHEME items = OpenThemeData(nullptr, u"ItemsView");
  ASSERT_NE(items, nullptr);
  COLORREF item_text = 0, item_fill = 0;
  if (SUCCEEDED(GetThemeColor(items, 0, 0, TMT_TEXTCOLOR, &item_text))) {
    EXPECT_EQ(views().of(list, LVM_SETTEXTCOLOR).back(), static_cast<LPARAM>(item_text));
  }
  if (SUCCEEDED(GetThemeColor(items, 0, 0, TMT_FILLCOLOR, &item_fill))) {
    EXPECT_EQ(views().of(list, LVM_SETBKCOLOR).back(), static_cast<LPARAM>(item_fill));
    EXPECT_EQ(views().of(list, LVM_SETTEXTBKCOLOR).back(), static_cast<LPARAM>(item_fill));
  }
  CloseThemeData(items);
  COLORREF header_text = 0;
  if (HTHEME h = OpenThemeData(header, u"Header")) {
    GetThemeColor(h, HP_HEADERITEM, 0, TMT_TEXTCOLOR, &header_text);
    CloseThemeData(h);
  }
  // Header items are drawn with the header theme's text colour.
  NMCUSTOMDRAW cd{};
  cd.hdr = {header, 0, NM_CUSTOMDRAW};
  cd.dwDrawStage = CDDS_PREPAINT;
  EXPECT_EQ(SendMessageW(list, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&cd)), CDRF_NOTIFYITEMDRAW);
  cd.dwDrawStage = CDDS_ITEMPREPAINT;
  cd.hdc = CreateCompatibleDC(nullptr);
  // An unrelated starting colour shows that the handler really sets the text colour.
  // CDRF_DODEFAULT then lets the header draw the item with it.
  SetTextColor(cd.hdc, RGB(1, 2, 3));
  EXPECT_EQ(SendMessageW(list, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&cd)), CDRF_DODEFAULT);
  EXPECT_EQ(cd.hdc->text_color, header_text);
  DeleteDC(cd.hdc);
  // The tree view takes the table's text and control background colours.
  EXPECT_EQ(tess::window_theme_name(tree), u"DarkMode_Explorer");
  ASSERT_EQ(views().of(tree, TVM_SETTEXTCOLOR).size(), 1u);
  EXPECT_EQ(views().of(tree, TVM_SETTEXTCOLOR)[0], static_cast<LPARAM>(colorref(table_.defaults.text)));
  EXPECT_EQ(views().of(tree, TVM_SETBKCOLOR)[0],
            static_cast<LPARAM>(colorref(table_.defaults.control_background)));
  // The service prepares a list view outside dialogs too.
  HWND loose =
      CreateWindowExW(0, u"SysListView32", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  open_.push_back(loose);
  services::process_services->query_service(apply_dark_list_view_service, &loose, nullptr);
  EXPECT_EQ(views().of(loose, LVM_SETEXTENDEDLISTVIEWSTYLE).size(), 1u);
}

TEST_F(DarkMode, LightListViewsGetNoDarkStyles) {
  HWND dlg = open(IDD_VIEWS);
  ASSERT_NE(dlg, nullptr);
  HWND list = GetDlgItem(dlg, IDC_LISTVIEW);
  // The extended styles are sent in light mode too; the theme name and the tree view's colours are
  // what depends on dark mode.
  EXPECT_EQ(views().of(list, LVM_SETEXTENDEDLISTVIEWSTYLE).size(), 1u);
  EXPECT_TRUE(tess::window_theme_name(list).empty());
  EXPECT_TRUE(views().of(GetDlgItem(dlg, IDC_TREEVIEW), TVM_SETTEXTCOLOR).empty());
}

TEST_F(DarkMode, BrushesStayBoundedWhileACustomColourIsDragged) {
  HWND dlg = open(IDD_EVERY_CONTROL);
  ASSERT_NE(dlg, nullptr);
  const details::color_entry saved_text = table_.defaults.text;
  for (int i = 0; i < 1000; ++i) {
    // Sweeps from (0, 0, 1) to (1, 1, 0) in 256 steps; 1000 rounds make three full sweeps and 232
    // steps more.
    const float v = static_cast<float>(i % 256) / 255;
    table_.defaults.background = {{v, v, 1 - v, 1}, true, {}};
    // Odd rounds use dark mode, where background and text change places, so the brushes are
    // checked for exchanged and plain tables alike.
    refresh_system_colors(&table_, i % 2 ? theme_mode_dark : theme_mode_system);
    COLORREF text;
    HBRUSH edit_brush, dialog_brush;
    dc_answer(dlg, WM_CTLCOLOREDIT, GetDlgItem(dlg, IDC_NAME), &text, &edit_brush);
    dc_answer(dlg, WM_CTLCOLORDLG, nullptr, &text, &dialog_brush);
    ASSERT_EQ(brush_color(edit_brush), colorref(table_.defaults.background)) << i;
    // Hundreds of colours pass through, so brushes of outdated colours must be released, while the
    // edit brush still has to carry the newest one.
    ASSERT_LE(dark_mode_brush_count(), 4u) << i;
  }
  // 999 % 256 is 231, so the last colour is about (0.906, 0.906, 0.094). Exact comparison works
  // because the same float expression is repeated and a refresh leaves custom values alone.
  const float last = static_cast<float>(999 % 256) / 255;
  EXPECT_EQ(table_.defaults.background.custom, (D2D1_COLOR_F{last, last, 1 - last, 1})) << "as last set";
  EXPECT_TRUE(table_.defaults.background.has_custom);
  EXPECT_EQ(table_.defaults.text.has_custom, saved_text.has_custom);
  EXPECT_EQ(table_.defaults.text.custom, saved_text.custom);
  // The text-colour redirect is the thread's forced colour inside SetTextColor: nothing is patched
  // however often the colours are refreshed, and other threads are not affected.
  EXPECT_TRUE(text_color_redirect_installed());
  HDC dc = CreateCompatibleDC(nullptr);
  // A forced colour replaces the requested one at the moment of the call. Clearing it does not
  // alter the DC, which keeps RGB(9, 8, 7) until the next call passes its own colour through.
  tess::set_thread_forced_text_color(RGB(9, 8, 7));
  set_text_color_hook(dc, RGB(1, 2, 3));
  std::thread([&] { EXPECT_EQ(tess::thread_forced_text_color(), std::nullopt); }).join();
  tess::set_thread_forced_text_color(std::nullopt);
  EXPECT_EQ(dc->text_color, RGB(9, 8, 7));
  set_text_color_hook(dc, RGB(1, 2, 3));
  EXPECT_EQ(dc->text_color, RGB(1, 2, 3));
  DeleteDC(dc);
}

TEST_F(DarkMode, EveryStandardControlSwitchesLiveBetweenLightAndDark) {
  const std::filesystem::path out = TESS_TEST_OUTPUT_DIR;
  for (UINT dpi : {96u, 144u}) {
    // Set before the dialog is created, so that it is laid out at this DPI.
    tess::headless::set_monitor_dpi(0, dpi);
    tess::set_system_appearance({});
    refresh_system_colors(&table_, theme_mode_system);
    HWND dlg = open(IDD_EVERY_CONTROL);
    ASSERT_NE(dlg, nullptr);
    for (const char16_t* item : {u"COM1", u"COM3", u"COM7"}) {
      SendDlgItemMessageW(dlg, IDC_PORT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
      SendDlgItemMessageW(dlg, IDC_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    SendDlgItemMessageW(dlg, IDC_PORT, CB_SETCURSEL, 1, 0);
    SendDlgItemMessageW(dlg, IDC_LIST, LB_SETCURSEL, 2, 0);
    SetDlgItemTextW(dlg, IDC_NAME, u"Bench rig");
    SetDlgItemTextW(dlg, IDC_SPEED, u"115200");
    SetDlgItemTextW(dlg, IDC_NOTES, u"Line one\r\nLine two\r\nLine three\r\nLine four");
    SetDlgItemTextW(dlg, IDC_READONLY, u"Read only");
    SendDlgItemMessageW(dlg, IDC_ECHO, BM_SETCHECK, BST_CHECKED, 0);
    SendDlgItemMessageW(dlg, IDC_FLOW, BM_SETCHECK, BST_INDETERMINATE, 0);
    SendDlgItemMessageW(dlg, IDC_LOCKED, BM_SETCHECK, BST_CHECKED, 0);
    SendDlgItemMessageW(dlg, IDC_ONE, BM_SETCHECK, BST_CHECKED, 0);
    SendDlgItemMessageW(dlg, IDC_PROGRESS, PBM_SETPOS, 60, 0);
    ShowWindow(dlg, SW_SHOW);
    // Going back to light shows that the dark frame and theme names are also removed again.
    for (bool dark : {false, true, false}) {
      tess::set_system_appearance({dark, false, 0x00D77800});  // the dialog procedure refreshes the table
      RedrawWindow(dlg, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
      tess::headless::run_until_idle();
      EXPECT_EQ(table_.dark, dark);
      EXPECT_EQ(tess::window_uses_dark_frame(dlg), dark);
      EXPECT_EQ(tess::window_theme_name(GetDlgItem(dlg, IDC_NAME)), dark ? u"DarkMode_Explorer" : u"");
      cairo_surface_t* shot = tess::headless::snapshot(dlg);
      ASSERT_NE(shot, nullptr);
      cairo_surface_flush(shot);
      RECT client;
      GetClientRect(dlg, &client);
      // The snapshot covers the whole window, frame included, so a client point is converted to
      // screen coordinates and then taken relative to the window rectangle. The stride counts
      // bytes, hence the byte pointer for rows and the 32-bit one for x.
      POINT p{client.right - 30, 3};
      ClientToScreen(dlg, &p);
      RECT wr;
      GetWindowRect(dlg, &wr);
      const auto* row =
          cairo_image_surface_get_data(shot) + (p.y - wr.top) * cairo_image_surface_get_stride(shot);
      // The pixel has red in its third byte, the reverse of COLORREF, so the channels are repacked
      // before comparing.
      const std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(row)[p.x - wr.left];
      EXPECT_EQ(RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF),
                colorref(table_.defaults.control_background))
          << "dialog face, dark " << dark << " at " << dpi;
      // The faces of the controls follow: the empty rows of the list, the end of the edit box
      // and the progress bar's track past its position.
      const struct {
        int id;
        double x, y;  // in the control's client area, as fractions
      } faces[] = {{IDC_LIST, 0.5, 0.9}, {IDC_NAME, 0.9, 0.5}, {IDC_PROGRESS, 0.9, 0.5}};
      for (const auto& f : faces) {
        HWND control = GetDlgItem(dlg, f.id);
        RECT cr{};
        GetClientRect(control, &cr);
        POINT at{LONG(cr.right * f.x), LONG(cr.bottom * f.y)};
        ClientToScreen(control, &at);
        const auto* line =
            cairo_image_surface_get_data(shot) + (at.y - wr.top) * cairo_image_surface_get_stride(shot);
        const std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(line)[at.x - wr.left];
        const int green = int((pixel >> 8) & 0xFF);
        // The exact shade differs between controls. The gap between 0x60 and 0xC0 still catches a
        // face that stayed in the previous mode.
        if (dark)
          EXPECT_LT(green, 0x60) << "control " << f.id << " at " << dpi << std::hex << " " << pixel;
        else
          EXPECT_GT(green, 0xC0) << "control " << f.id << " at " << dpi << std::hex << " " << pixel;
      }
      cairo_surface_destroy(shot);
      // 144 DPI gives 144 * 100 / 96 = 150, as in theme_dialog_dark_150.png. The second light pass
      // reuses the first one's name, so the light picture kept is the one taken after returning
      // from dark.
      const std::string name = std::string("theme_dialog_") + (dark ? "dark" : "light") + "_" +
                               std::to_string(dpi * 100 / 96) + ".png";
      EXPECT_TRUE(tess::headless::save_png(dlg, (out / name).string())) << name;
    }
    DestroyWindow(dlg);
    // The dialog is already destroyed, so its handle must not be left for TearDown to destroy
    // again.
    open_.clear();
  }
}

}  // namespace
}  // namespace vorn::theme
