// Pictures of a settings page with every control of this layer's second set (tree view, list
// view with header and check boxes, up-down with its buddy, hot key, trackbar), light and
// dark, at 100 % and 150 %, written into the build tree to look at; pixel probes pin the
// colours that must not drift.
#include <cairo.h>

#include <cstring>
#include <string>

#include "platform/comctl/hot_key.hpp"
#include "platform/comctl/list_view.hpp"
#include "platform/comctl/tests/comctl_fixture.hpp"
#include "platform/comctl/trackbar.hpp"
#include "platform/comctl/tree_view.hpp"
#include "platform/comctl/up_down.hpp"

namespace {

using comctl_test::Fixture;
namespace headless = tess::headless;

class PageSnapshot : public Fixture {};

struct variant {
  bool dark;
  UINT dpi;
};

// The edges in r are in the parent's client coordinates and are turned into the width and height
// CreateWindowExW wants. The id travels in the menu argument, as it does for child windows.
HWND child(HWND parent, const char16_t* cls, DWORD style, RECT r, int id) {
  return CreateWindowExW(0, cls, nullptr, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                         r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                         nullptr);
}

// TVI_LAST puts the new item behind its existing siblings, so items appear in the order of the
// calls. The returned handle serves as the parent for deeper items.
HTREEITEM tree_add(HWND tree, HTREEITEM parent, const char16_t* text) {
  TVINSERTSTRUCTW in;
  in.hParent = parent;
  in.hInsertAfter = TVI_LAST;
  in.itemex.mask = TVIF_TEXT;
  in.itemex.pszText = const_cast<LPWSTR>(text);
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
}

// Terminal is expanded after its children have been added, while General keeps its one child
// closed, so the picture shows an open and a closed branch. The caret goes to Colors, a visible
// child of the open branch.
void fill_tree(HWND tree) {
  HTREEITEM general = tree_add(tree, TVI_ROOT, u"General");
  HTREEITEM terminal = tree_add(tree, TVI_ROOT, u"Terminal");
  HTREEITEM colours = tree_add(tree, terminal, u"Colors");
  tree_add(tree, terminal, u"Keyboard Map");
  tree_add(tree, terminal, u"Language");
  tree_add(tree, general, u"Start-up");
  tree_add(tree, TVI_ROOT, u"Ports");
  SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(terminal));
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(colours));
}

void fill_list(HWND list, int scale_percent) {
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  const char16_t* titles[] = {u"Command", u"Keys"};
  for (int c = 0; c < 2; ++c) {
    LVCOLUMNW col;
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    // Widths are given for 100 % and scaled by hand: at 150 the columns start as 110 * 150 / 100 =
    // 165 and 80 * 150 / 100 = 120 pixels.
    col.cx = (c == 0 ? 110 : 80) * scale_percent / 100;
    col.pszText = const_cast<LPWSTR>(titles[c]);
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
  }
  const char16_t* rows[][2] = {{u"File.Open", u"Ctrl+O"},
                               {u"File.Save", u"Ctrl+S"},
                               {u"Edit.Find", u"Ctrl+F"},
                               {u"Window.Next", u"Ctrl+Tab"}};
  for (int i = 0; i < 4; ++i) {
    LVITEMW item;
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = const_cast<LPWSTR>(rows[i][0]);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    // The item struct is reused for the second column: the row is passed in wParam, and iSubItem
    // picks the column.
    item.iSubItem = 1;
    item.pszText = const_cast<LPWSTR>(rows[i][1]);
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  // On the last column this width means the rest of the list's width, so it replaces the scaled 80
  // set above.
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE_USEHEADER);
  LVITEMW state;
  state.stateMask = LVIS_STATEIMAGEMASK;
  // State image 1 is the empty check box and 2 the checked one, so rows 0 and 2 get a check mark
  // while rows 1 and 3 stay without.
  state.state = INDEXTOSTATEIMAGEMASK(2);
  SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
  SendMessageW(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&state));
  // Mask and value are the same bits, so both are switched on and the check box state of row 1 is
  // left alone. The test later probes this row's highlight.
  state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
  // The mark belongs behind row 2, which is the gap between Edit.Find and Window.Next.
  LVINSERTMARK mark;
  mark.iItem = 2;
  mark.dwFlags = LVIM_AFTER;
  SendMessageW(list, LVM_SETINSERTMARK, 0, reinterpret_cast<LPARAM>(&mark));
}

// Rows lie stride bytes apart and a pixel takes four bytes. The mask drops the alpha byte, so the
// result reads 0xRRGGBB, the reverse byte order of a COLORREF. The coordinates are not checked and
// must lie inside the picture.
std::uint32_t rgb_at(cairo_surface_t* s, int x, int y) {
  std::uint32_t v = 0;
  std::memcpy(&v, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
  return v & 0xFFFFFF;
}

TEST_F(PageSnapshot, EveryControlLightAndDarkAt100And150Percent) {
  for (const variant v : {variant{false, 96}, variant{true, 96}, variant{false, 144}, variant{true, 144}}) {
    // Monitor and appearance are set before the windows are created, so that the controls start
    // out with this variant's DPI and colours.
    headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, v.dpi}});
    tess::set_system_appearance({v.dark, false, RGB(0, 120, 215)});
    // Integer division cuts fractions off: at 144 dpi px(160) is 240, but px(155) is 232 and not
    // 232.5.
    auto px = [&](int dips) { return dips * static_cast<int>(v.dpi) / 96; };
    HWND owner = host({0, 0, px(440), px(250)});
    HWND tree =
        child(owner, WC_TREEVIEWW, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
              {px(10), px(10), px(160), px(170)}, 1001);
    HWND list = child(owner, WC_LISTVIEWW, LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                      {px(170), px(10), px(430), px(130)}, 1003);
    HWND number = child(owner, u"Edit", WS_BORDER, {px(170), px(140), px(250), px(162)}, 1002);
    // UDS_AUTOBUDDY takes the window just before it in z-order as the buddy, so the edit has to be
    // created directly before the up-down. UDS_ALIGNRIGHT then moves the control to the buddy's
    // right edge, which is why its own rectangle starts at 0, 0.
    HWND spin = child(owner, UPDOWN_CLASSW, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS,
                      {0, 0, px(16), px(22)}, 1004);
    HWND key = child(owner, HOTKEY_CLASSW, 0, {px(260), px(140), px(430), px(162)}, 1005);
    HWND slider = child(owner, TRACKBAR_CLASSW, TBS_AUTOTICKS, {px(10), px(180), px(430), px(216)}, 1012);
    fill_tree(tree);
    fill_list(list, static_cast<int>(v.dpi * 100 / 96));
    SendMessageW(spin, UDM_SETRANGE32, 0, 2000);
    SendMessageW(spin, UDM_SETPOS32, 0, 1200);
    // The low byte is the key and the high byte the modifiers, which makes Ctrl+Shift+A.
    SendMessageW(key, HKM_SETHOTKEY, MAKEWORD('A', HOTKEYF_CONTROL | HOTKEYF_SHIFT), 0);
    SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
    SendMessageW(slider, TBM_SETPOS, TRUE, 7);
    if (v.dark) {
      // The header is a window of its own inside the list view, so it has to be asked for and
      // themed along with the others.
      HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
      for (HWND h : {owner, tree, list, header, number, spin, key, slider})
        SetWindowTheme(h, u"DarkMode_Explorer", nullptr);
    }
    SetFocus(list);
    InvalidateRect(owner, nullptr, TRUE);
    headless::run_until_idle();

    cairo_surface_t* shot = headless::snapshot(owner);
    const std::uint32_t window = v.dark ? 0x202020u : 0xFFFFFFu;
    EXPECT_EQ(rgb_at(shot, px(155), px(165)), window);  // the tree's background, bottom right
    // The left member carries the request in: LVIR_BOUNDS asks for the whole row. The answer
    // overwrites all four members with list coordinates.
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    // The list's corner at 170, 10 is added to reach the owner's coordinates. The point lies near
    // the row's right end, where LVS_EX_FULLROWSELECT must have carried the highlight.
    EXPECT_EQ(rgb_at(shot, px(170) + row.right - px(4), px(10) + row.top + px(3)),
              v.dark ? 0x005FB8u : 0x0078D7u);
    RECT thumb;
    SendMessageW(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    // The control reports where its thumb is, so the probe does not depend on how position 7 of 10
    // is turned into pixels.
    EXPECT_EQ(rgb_at(shot, px(10) + (thumb.left + thumb.right) / 2, px(180) + (thumb.top + thumb.bottom) / 2),
              v.dark ? 0x005FB8u : 0x0078D7u);
    char16_t number_text[16]{};
    GetWindowTextW(number, number_text, 16);
    // The up-down wrote its position into the buddy by itself, with the thousands separator it
    // uses unless UDS_NOTHOUSANDS is set.
    EXPECT_EQ(std::u16string(number_text), u"1,200");
    cairo_surface_destroy(shot);

    const std::string path = std::string(TESS_TEST_OUTPUT_DIR) + "/settings_page_" +
                             (v.dark ? "dark" : "light") + "_" + std::to_string(v.dpi * 100 / 96) + ".png";
    EXPECT_TRUE(headless::save_png(owner, path));
    // The controls are children of the owner and go with it, so the next variant starts with new
    // windows.
    DestroyWindow(owner);
  }
}

}  // namespace
