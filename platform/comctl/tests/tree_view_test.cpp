/*
 * Exercises a tree view through window messages and simulated input, and checks its structure,
 * geometry, painting and notifications. The fixture creates the control in a host window and has
 * the parent's handler turn each WM_NOTIFY into a note that the tests read back. Small helpers
 * wrap the messages, so a test builds a tree, acts on it and then queries it by item handle. Notes
 * pile up over a test, so a test that counts from a certain step clears them first. Simulated
 * input has to be followed by a run of the queue before its effect is checked.
 */
#include "platform/comctl/tree_view.hpp"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/comctl/tests/comctl_fixture.hpp"
#include "platform/window/scrollbar.hpp"

namespace {

using comctl_test::Fixture;
namespace headless = tess::headless;

// A notification as the parent saw it.
struct tree_note {
  UINT code;
  // This and the fields below are filled for TVN_SELCHANGEDW and stay zero or null for other
  // codes.
  UINT action;
  HTREEITEM old_item, new_item;
  UINT new_state;
  LPARAM new_param;
};

class TreeView : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    parent = host({0, 0, 300, 220});
    tree = CreateWindowExW(0, WC_TREEVIEWW, nullptr,
                           WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 0, 0, 300,
                           220, parent, reinterpret_cast<HMENU>(1001), nullptr, nullptr);
    ASSERT_NE(tree, nullptr);
    comctl_test::control_messages() = [this](UINT msg, WPARAM, LPARAM lp) -> LRESULT {
      if (msg != WM_NOTIFY) return 0;
      const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
      EXPECT_EQ(hdr->hwndFrom, tree);
      EXPECT_EQ(hdr->idFrom, 1001u);
      tree_note n{hdr->code, 0, nullptr, nullptr, 0, 0};
      if (hdr->code == TVN_SELCHANGEDW) {
        const auto* nm = reinterpret_cast<const NMTREEVIEWW*>(lp);
        n = {hdr->code,         nm->action,        nm->itemOld.hItem,
             nm->itemNew.hItem, nm->itemNew.state, nm->itemNew.lParam};
      }
      // The fields are copied because the sender's structure need not outlive the message.
      notes.push_back(n);
      // The answer goes back for every notification, not just for double clicks, so a test sets it
      // right before the input it is meant for.
      return dblclk_answer;
    };
  }

  // Returns null when the control refuses the parent or the position. The mask names text and
  // parameter alone, so the other item fields are not offered to the control.
  HTREEITEM add(HTREEITEM parent_item, const char16_t* text, HTREEITEM after = TVI_LAST, LPARAM param = 0) {
    TVINSERTSTRUCTW in;
    in.hParent = parent_item;
    in.hInsertAfter = after;
    in.itemex.mask = TVIF_TEXT | TVIF_PARAM;
    in.itemex.pszText = const_cast<LPWSTR>(text);
    in.itemex.lParam = param;
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
  }
  // Relations such as TVGN_ROOT and TVGN_CARET need no starting item, hence the null default.
  HTREEITEM next(UINT how, HTREEITEM from = nullptr) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
  }
  // The room counts the terminator, so 3 leaves space for two characters. The buffer starts full
  // of # so that a missing terminator or an untouched buffer does not pass for a short text.
  std::u16string text_of(HTREEITEM item, int room = 64) {
    std::vector<char16_t> buffer(static_cast<std::size_t>(room), u'#');
    TVITEMEXW v;
    v.mask = TVIF_TEXT | TVIF_HANDLE;
    v.hItem = item;
    v.pszText = buffer.data();
    v.cchTextMax = room;
    if (!SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&v))) return u"<none>";
    return buffer.data();
  }
  // The item texts depth first, indented by two spaces per level, as a harvest reads them.
  std::u16string harvest(HTREEITEM from, int depth = 0) {
    std::u16string out;
    // Walks the siblings from the given item and descends into the first child of each. A null
    // start gives an empty string, which ends the recursion at the leaves.
    for (HTREEITEM i = from; i != nullptr; i = next(TVGN_NEXT, i)) {
      out += std::u16string(static_cast<std::size_t>(depth) * 2, u' ') + text_of(i) + u"\n";
      out += harvest(next(TVGN_CHILD, i), depth + 1);
    }
    return out;
  }
  // With text_only the rectangle covers the label, otherwise the whole row. A hidden item has no
  // rectangle and fails the calling test, so tests for that case send the message themselves.
  RECT item_rect(HTREEITEM item, bool text_only) {
    RECT r{};
    std::memcpy(static_cast<void*>(&r), &item, sizeof item);  // the item goes in, the rectangle comes out
    EXPECT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, text_only, reinterpret_cast<LPARAM>(&r)));
    return r;
  }
  POINT screen_of(POINT client) {
    ClientToScreen(tree, &client);
    return client;
  }
  // Runs the queue first so that pending paint is in the snapshot. A pixel takes four bytes: with
  // a stride of 1200, (299, 219) starts at byte 219 * 1200 + 299 * 4 = 263996. The value holds red
  // in its higher bits, while a COLORREF has red lowest, so the channels are taken apart and put
  // together again.
  std::uint32_t pixel(int x, int y) {
    headless::run_until_idle();
    cairo_surface_t* s = headless::snapshot(tree);
    std::uint32_t v = 0;
    std::memcpy(&v, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    cairo_surface_destroy(s);
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  void expand(HTREEITEM item) { SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item)); }

  HWND parent = nullptr;
  HWND tree = nullptr;
  // Notes in order of arrival; the selection tests rely on that order.
  std::vector<tree_note> notes;
  // Zero lets the control carry out its own double click action, nonzero holds it back.
  LRESULT dblclk_answer = 0;
};

TEST_F(TreeView, InsertOrdersSiblingsAndTheHarvestReadsItemsDepthFirst) {
  HTREEITEM ports = add(TVI_ROOT, u"Ports");
  HTREEITEM usb = add(ports, u"USB");
  add(ports, u"Bluetooth", TVI_FIRST);
  add(usb, u"ttyUSB1");
  // A sorted insert finds its place among the siblings already there: ttyUSB0 goes before ttyUSB1,
  // and ttyUSB2 after it.
  add(usb, u"ttyUSB0", TVI_SORT);
  add(usb, u"ttyUSB2", TVI_SORT);
  HTREEITEM logs = add(TVI_ROOT, u"Logs", nullptr);  // no position: the end
  add(TVI_ROOT, u"Keys", ports);
  EXPECT_EQ(harvest(next(TVGN_ROOT)),
            u"Ports\n  Bluetooth\n  USB\n    ttyUSB0\n    ttyUSB1\n    ttyUSB2\nKeys\nLogs\n");
  EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 8);
  EXPECT_EQ(next(TVGN_PARENT, usb), ports);
  // Keys was put right after Ports, so it is reached from both sides, which checks the links in
  // both directions.
  EXPECT_EQ(next(TVGN_PREVIOUS, logs), next(TVGN_NEXT, ports));
  EXPECT_EQ(next(TVGN_CHILD, logs), nullptr);
  // Inserting items does not select one.
  EXPECT_EQ(next(TVGN_CARET), nullptr);

  // Errors: an unknown parent or position inserts nothing; a short buffer is cut and ended.
  EXPECT_EQ(add(reinterpret_cast<HTREEITEM>(0x1234), u"x"), nullptr);
  // Logs exists but is not a child of Ports, so it cannot serve as a position there.
  EXPECT_EQ(add(ports, u"x", logs), nullptr);
  EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 8);
  EXPECT_EQ(text_of(usb, 3), u"US");
  EXPECT_EQ(text_of(reinterpret_cast<HTREEITEM>(0x1234)), u"<none>");
}

TEST_F(TreeView, ItemFieldsAndStateSetAtInsertAndBySetItem) {
  TVINSERTSTRUCTW in;
  in.hParent = TVI_ROOT;
  in.hInsertAfter = TVI_LAST;
  in.itemex.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE;
  in.itemex.pszText = const_cast<LPWSTR>(u"Folder");
  in.itemex.iImage = 4;
  in.itemex.iSelectedImage = 5;
  in.itemex.lParam = 77;
  // The item is marked expanded before it has a child; the state has to hold until one is added.
  in.itemex.state = in.itemex.stateMask = TVIS_EXPANDED;
  auto folder =
      reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
  HTREEITEM child = add(folder, u"Child");
  EXPECT_EQ(next(TVGN_NEXTVISIBLE, folder), child);  // expanded from the start

  TVITEMEXW v;
  v.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE | TVIF_CHILDREN;
  v.hItem = folder;
  // All state bits are asked for, so the exact comparison below also shows that no other bit is
  // set.
  v.stateMask = ~0u;
  ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&v)));
  EXPECT_EQ(v.iImage, 4);
  EXPECT_EQ(v.iSelectedImage, 5);
  EXPECT_EQ(v.lParam, 77);
  EXPECT_EQ(v.state, TVIS_EXPANDED);
  EXPECT_EQ(v.cChildren, 1);

  // Cleared so that nothing from the earlier query travels along with the change.
  v = {};
  v.mask = TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
  v.hItem = folder;
  v.pszText = const_cast<LPWSTR>(u"Renamed");
  v.lParam = 9;
  // The mask names the bit to change and the state gives its new value, so a mask with a zero
  // state collapses the item.
  v.stateMask = TVIS_EXPANDED;
  v.state = 0;
  ASSERT_TRUE(SendMessageW(tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&v)));
  EXPECT_EQ(text_of(folder), u"Renamed");
  EXPECT_EQ(next(TVGN_NEXTVISIBLE, folder), nullptr);  // collapsed
  EXPECT_EQ(next(TVGN_LASTVISIBLE), folder);

  // Each setter returns the colour it replaces, and CLR_INVALID means that none had been set.
  EXPECT_EQ(static_cast<COLORREF>(SendMessageW(tree, TVM_SETBKCOLOR, 0, RGB(1, 2, 3))), CLR_INVALID);
  EXPECT_EQ(static_cast<COLORREF>(SendMessageW(tree, TVM_SETBKCOLOR, 0, RGB(4, 5, 6))), RGB(1, 2, 3));
  EXPECT_EQ(static_cast<COLORREF>(SendMessageW(tree, TVM_SETTEXTCOLOR, 0, RGB(7, 8, 9))), CLR_INVALID);
  // The last pixel of the 300 by 220 control lies clear of the single item at the top, so it shows
  // the bare background.
  EXPECT_EQ(pixel(299, 219), RGB(4, 5, 6));
}

TEST_F(TreeView, SelectItemNotifiesOldAndNewAndShowsTheItem) {
  HTREEITEM a = add(TVI_ROOT, u"A", TVI_LAST, 10);
  HTREEITEM a1 = add(a, u"A1", TVI_LAST, 11);
  ASSERT_TRUE(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a)));
  ASSERT_TRUE(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a1)));
  ASSERT_TRUE(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a1)));  // no change
  // Three requests give two notes, since selecting the current item again succeeds without a
  // notification.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].code, TVN_SELCHANGEDW);
  EXPECT_EQ(notes[0].action, TVC_UNKNOWN);
  EXPECT_EQ(notes[0].old_item, nullptr);
  EXPECT_EQ(notes[0].new_item, a);
  EXPECT_EQ(notes[0].new_param, 10);
  EXPECT_EQ(notes[1].old_item, a);
  EXPECT_EQ(notes[1].new_item, a1);
  EXPECT_EQ(notes[1].new_state & TVIS_SELECTED, TVIS_SELECTED);
  EXPECT_EQ(next(TVGN_CARET), a1);
  EXPECT_EQ(next(TVGN_NEXTVISIBLE, a), a1);  // the parent was expanded to show it
  // An unknown handle is refused.
  EXPECT_FALSE(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, 0x4321));
}

TEST_F(TreeView, CaretMovesOffItemsThatAreHiddenOrDeleted) {
  HTREEITEM a = add(TVI_ROOT, u"A");
  HTREEITEM a1 = add(a, u"A1");
  HTREEITEM a2 = add(a, u"A2");
  HTREEITEM b = add(TVI_ROOT, u"B");
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a1));
  // The first selection has left a note of its own, and the count below is about the moves that
  // follow.
  notes.clear();
  SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a1));
  EXPECT_EQ(next(TVGN_CARET), a2);  // the next sibling
  SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(a));
  EXPECT_EQ(next(TVGN_CARET), a);  // collapsing moved it up
  // One note came from the deletion and one from the collapse, so moves the control makes by
  // itself are notified too.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1].old_item, a2);
  EXPECT_EQ(notes[1].new_item, a);
  SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a));
  // A has no sibling before it, and its children go with it, so the caret lands on B.
  EXPECT_EQ(next(TVGN_CARET), b);
  EXPECT_FALSE(SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(a2)));  // went with its parent
  // TVI_ROOT stands for the whole tree, so this empties it and leaves no caret.
  SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(next(TVGN_CARET), nullptr);
  EXPECT_EQ(next(TVGN_ROOT), nullptr);
}

TEST_F(TreeView, HitTestAndItemRectsAgreeOnTheParts) {
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR32, 2, 0);
  // The setter returns the previous image list, and there was none.
  EXPECT_EQ(SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images)), 0);
  HTREEITEM a = add(TVI_ROOT, u"Parent item");
  HTREEITEM a1 = add(a, u"Child");
  // The child needs a visible row before its rectangles can be read.
  expand(a);
  const RECT row = item_rect(a1, false), label = item_rect(a1, true);
  EXPECT_EQ(row.left, 0);
  EXPECT_EQ(row.right, 300);
  EXPECT_EQ(row.top, label.top);
  EXPECT_GT(label.left, 2 * SendMessageW(tree, TVM_GETINDENT, 0, 0));  // two levels in, then the icon
  // The child is the second row, so its top equals the height of one item.
  EXPECT_EQ(row.top, static_cast<LONG>(SendMessageW(tree, TVM_GETITEMHEIGHT, 0, 0)));

  struct probe {
    POINT pt;
    HTREEITEM item;
    UINT flags;
  };
  const int mid = (row.top + row.bottom) / 2,
            indent = static_cast<int>(SendMessageW(tree, TVM_GETINDENT, 0, 0));
  // Each point is derived from the measured rectangles. Ten pixels left of the label falls inside
  // the 16 pixel icon, half an indent across and half of row.top down is the middle of the first
  // row's button, and y = 200 lies below both rows.
  const probe probes[] = {
      {{label.left + 3, mid}, a1, TVHT_ONITEMLABEL},
      {{label.left - 10, mid}, a1, TVHT_ONITEMICON},
      {{label.right + 20, mid}, a1, TVHT_ONITEMRIGHT},
      {{indent / 2, row.top / 2}, a, TVHT_ONITEMBUTTON},
      {{2, mid}, a1, TVHT_ONITEMINDENT},
      {{10, 200}, nullptr, TVHT_NOWHERE},
  };
  for (const probe& p : probes) {
    TVHITTESTINFO info;
    info.pt = p.pt;
    EXPECT_EQ(
        reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info))),
        p.item)
        << p.pt.x << "," << p.pt.y;
    EXPECT_EQ(info.flags, p.flags) << p.pt.x << "," << p.pt.y;
  }
  SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(a));
  RECT hidden{};
  std::memcpy(static_cast<void*>(&hidden), &a1, sizeof a1);
  // Once its parent is collapsed the child has no rectangle to give, and the call fails.
  EXPECT_FALSE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&hidden)));
  // The tree has to let go of the list before the list is destroyed.
  SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
  ImageList_Destroy(images);
}

TEST_F(TreeView, MouseSelectsTogglesAndNotifiesClicks) {
  HTREEITEM a = add(TVI_ROOT, u"Alpha");
  HTREEITEM a1 = add(a, u"Beta");
  const RECT label = item_rect(a, true);
  const int indent = static_cast<int>(SendMessageW(tree, TVM_GETINDENT, 0, 0));
  const int mid = (label.top + label.bottom) / 2;

  // Half an indent in is the middle of the button column for a top level item.
  headless::click(headless::button::left, screen_of({indent / 2, mid}));  // the + box
  headless::run_until_idle();
  EXPECT_EQ(next(TVGN_NEXTVISIBLE, a), a1);
  EXPECT_EQ(next(TVGN_CARET), nullptr);  // the button does not select
  EXPECT_EQ(GetFocus(), tree);

  headless::click(headless::button::left, screen_of({label.left + 4, mid}));
  headless::run_until_idle();
  EXPECT_EQ(next(TVGN_CARET), a);
  // Guards the indexing below. The button click gives one NM_CLICK; the label click gives the
  // selection change first and its own NM_CLICK after it.
  ASSERT_GE(notes.size(), 3u);
  EXPECT_EQ(notes[0].code, NM_CLICK);
  EXPECT_EQ(notes[1].code, TVN_SELCHANGEDW);
  EXPECT_EQ(notes[1].action, TVC_BYMOUSE);
  EXPECT_EQ(notes[2].code, NM_CLICK);

  // A double click the parent leaves alone toggles the item; an answered one does not.
  notes.clear();
  headless::double_click(headless::button::left, screen_of({label.left + 4, mid}));
  headless::run_until_idle();
  // The item was open from the button click, so the toggle closes it.
  EXPECT_EQ(next(TVGN_NEXTVISIBLE, a), nullptr);
  EXPECT_EQ(std::count_if(notes.begin(), notes.end(), [](const tree_note& n) { return n.code == NM_DBLCLK; }),
            1);
  // The item starts closed, so a toggle would have opened it; it stays closed because the parent
  // answered.
  dblclk_answer = 1;
  headless::double_click(headless::button::left, screen_of({label.left + 4, mid}));
  headless::run_until_idle();
  EXPECT_EQ(next(TVGN_NEXTVISIBLE, a), nullptr);
}

TEST_F(TreeView, KeysMoveTheCaretAndExpandOrCollapse) {
  HTREEITEM a = add(TVI_ROOT, u"A");
  HTREEITEM a1 = add(a, u"A1");
  HTREEITEM a1x = add(a1, u"A1x");
  HTREEITEM b = add(TVI_ROOT, u"B");
  SetFocus(tree);
  // Selected by message, so this change does not count among the keyboard moves below.
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a));
  // A key with the caret and the open state of both parents that are expected after it.
  struct step {
    int vk;
    HTREEITEM caret;
    bool a_open, a1_open;
  };
  // Right opens a closed item first and enters it on the next press. Left does the reverse: from
  // A1x it goes up to A1, then closes A1, then goes up to A. Up from B lands on A1x because that
  // is the visible row above it.
  const step steps[] = {
      {VK_DOWN, b, false, false},  {VK_HOME, a, false, false},     {VK_RIGHT, a, true, false},
      {VK_RIGHT, a1, true, false}, {VK_ADD, a1, true, true},       {VK_END, b, true, true},
      {VK_UP, a1x, true, true},    {VK_LEFT, a1, true, true},      {VK_LEFT, a1, true, false},
      {VK_LEFT, a, true, false},   {VK_SUBTRACT, a, false, false}, {VK_DOWN, b, false, false},
  };
  // Only the expanded bit is requested, so the selected bit cannot disturb the comparison.
  auto open = [&](HTREEITEM item) {
    TVITEMEXW v;
    v.mask = TVIF_STATE;
    v.hItem = item;
    v.stateMask = TVIS_EXPANDED;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&v));
    return v.state == TVIS_EXPANDED;
  };
  int index = 0;
  for (const step& s : steps) {
    headless::key_press(s.vk);
    headless::run_until_idle();
    EXPECT_EQ(next(TVGN_CARET), s.caret) << "step " << index;
    EXPECT_EQ(open(a), s.a_open) << "step " << index;
    EXPECT_EQ(open(a1), s.a1_open) << "step " << index;
    ++index;
  }
  std::size_t keys = 0, by_keyboard = 0;
  for (const tree_note& n : notes) {
    keys += n.code == TVN_KEYDOWN;
    by_keyboard += n.code == TVN_SELCHANGEDW && n.action == TVC_BYKEYBOARD;
  }
  // Each key is notified once, including those that leave the caret where it is.
  EXPECT_EQ(keys, std::size(steps));
  // Of the twelve steps, four just open or close an item: the first Right, Add, the second Left
  // and Subtract. The other eight move the caret.
  EXPECT_EQ(by_keyboard, 8u);
}

TEST_F(TreeView, SelectionIsPaintedWithFocusOrWithShowSelAlways) {
  HTREEITEM a = add(TVI_ROOT, u"Selected item");
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(a));
  const RECT label = item_rect(a, true);
  const int x = label.right - 2, y = label.top + 2;  // inside the fill, right of the text
  EXPECT_EQ(pixel(x, y), RGB(255, 255, 255));        // no focus, no TVS_SHOWSELALWAYS
  SetWindowLongPtrW(tree, GWL_STYLE, GetWindowLongPtrW(tree, GWL_STYLE) | TVS_SHOWSELALWAYS);
  // Changing the style bits does not by itself ask for a repaint, so the window is invalidated
  // before the next pixel is read.
  InvalidateRect(tree, nullptr, TRUE);
  EXPECT_EQ(pixel(x, y), RGB(217, 217, 217));
  // Nothing is invalidated here, so the control has to repaint the selection itself when it gains
  // the focus.
  SetFocus(tree);
  EXPECT_EQ(pixel(x, y), RGB(0, 120, 215));
  SetWindowTheme(tree, u"DarkMode_Explorer", nullptr);
  InvalidateRect(tree, nullptr, TRUE);
  EXPECT_EQ(pixel(x, y), RGB(0, 95, 184));
  // The dark theme changes the empty background as well as the selection.
  EXPECT_EQ(pixel(299, 219), RGB(32, 32, 32));
}

TEST_F(TreeView, ManyItemsScrollWithTheCaretAndTheWheel) {
  // The fixture creates the control without a scroll bar, so the style is added before the items.
  SetWindowLongPtrW(tree, GWL_STYLE, GetWindowLongPtrW(tree, GWL_STYLE) | WS_VSCROLL);
  std::vector<HTREEITEM> items;
  // The letters repeat after Z, so item 26 reads like item 0. The checks therefore compare handles
  // and not texts.
  for (int i = 0; i < 40; ++i)
    items.push_back(add(TVI_ROOT, (u"Item " + std::u16string(1, u'A' + i % 26)).c_str()));
  const int rows = static_cast<int>(SendMessageW(tree, TVM_GETVISIBLECOUNT, 0, 0));
  // Scrolling can be tested only if the items do not all fit.
  ASSERT_LT(rows, 40);
  SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(items[30]));
  SetFocus(tree);  // the wheel goes to the focus
  // The selection scrolls just far enough to make item 30 the last full row. With 11 rows the
  // first is 30 - 11 + 1 = 20.
  EXPECT_EQ(next(TVGN_FIRSTVISIBLE), items[static_cast<std::size_t>(30 - rows + 1)]);
  // One notch up moves the view by three rows, from 20 to 17 in that example.
  headless::wheel(WHEEL_DELTA, screen_of({50, 50}));
  headless::run_until_idle();
  EXPECT_EQ(next(TVGN_FIRSTVISIBLE), items[static_cast<std::size_t>(30 - rows + 1 - 3)]);
  // SB_TOP goes to the start from wherever the view is, and the scroll bar position has to follow
  // it to 0.
  SendMessageW(tree, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(next(TVGN_FIRSTVISIBLE), items[0]);
  EXPECT_EQ(GetScrollPos(tree, SB_VERT), 0);
}

}  // namespace
