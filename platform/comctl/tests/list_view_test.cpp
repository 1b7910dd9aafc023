/*
 * Exercises a list view in report mode through its messages, headless mouse and keyboard input,
 * and pixels read from snapshots. The fixture creates a list with two columns, 120 and 100 wide,
 * and its hook turns each WM_NOTIFY from that list into a list_note. Tests fill the list with add,
 * act on it, let the queue run empty, and compare the state, the notes or the painted colours.
 * Many steps build on the selection, focus or scroll position left by the step before, so their
 * order matters. The last test uses a header control of its own and replaces the hook.
 */
#include "platform/comctl/list_view.hpp"

#include <cairo.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/comctl/header.hpp"
#include "platform/comctl/tests/comctl_fixture.hpp"

namespace {

using comctl_test::Fixture;
namespace headless = tess::headless;

// A notification as the parent saw it.
struct list_note {
  UINT code;
  // Stays -1 for notifications whose item the hook does not read.
  int item;
  // Filled for LVN_ITEMCHANGED and LVN_BEGINDRAG; clicks leave all three at 0.
  UINT new_state, old_state, changed;
  POINT at;
};

class ReportListView : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    parent = host({0, 0, 320, 200});
    create(LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER);
    // Installed after create, so notes does not hold what the first list sent while it was being
    // made. The sender is compared with the member list at the time of the call, so the hook
    // follows a list that a test creates later.
    comctl_test::control_messages() = [this](UINT msg, WPARAM, LPARAM lp) -> LRESULT {
      if (msg != WM_NOTIFY) return 0;
      const auto* hdr = reinterpret_cast<const NMHDR*>(lp);
      if (hdr->hwndFrom != list) return 0;
      list_note n{hdr->code, -1, 0, 0, 0, {}};
      // lp is read as a larger structure only for codes known to carry one. Others may bring just
      // an NMHDR, and reading further would run past its end.
      if (hdr->code == LVN_ITEMCHANGED || hdr->code == LVN_BEGINDRAG) {
        const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lp);
        n = {hdr->code, nm->iItem, nm->uNewState, nm->uOldState, nm->uChanged, nm->ptAction};
      } else if (hdr->code == NM_CLICK || hdr->code == NM_DBLCLK) {
        const auto* nm = reinterpret_cast<const NMITEMACTIVATE*>(lp);
        n = {hdr->code, nm->iItem, 0, 0, 0, nm->ptAction};
      }
      notes.push_back(n);
      return 0;
    };
  }
  void create(DWORD style) {
    // A second call replaces the list, so its items and extended styles are lost and the columns
    // are inserted anew.
    if (list) DestroyWindow(list);
    list = CreateWindowExW(0, WC_LISTVIEWW, nullptr, WS_CHILD | WS_VISIBLE | style, 0, 0, 320, 200, parent,
                           reinterpret_cast<HMENU>(1003), nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    add_column(0, u"Command", 120);
    add_column(1, u"Keys", 100);
  }
  void add_column(int index, const char16_t* text, int width) {
    LVCOLUMNW col;
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    col.fmt = LVCFMT_LEFT;
    col.cx = width;
    col.pszText = const_cast<LPWSTR>(text);
    // ASSERT_EQ returns from the enclosing function without a value, so this helper has to be
    // void. A failure leaves only the helper, not the test.
    ASSERT_EQ(
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&col)),
        index);
  }
  // The default position lies beyond every list built here and so appends. The control answers
  // with the real index, which the second column's text then needs.
  int add(const char16_t* text, const char16_t* keys = nullptr, LPARAM param = 0, int at = 1000) {
    LVITEMW item;
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = at;
    item.pszText = const_cast<LPWSTR>(text);
    item.lParam = param;
    int index = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (keys != nullptr) {
      // LVM_SETITEMTEXTW takes the row from wParam and the column from iSubItem, so neither a mask
      // nor iItem is set.
      LVITEMW sub;
      sub.iSubItem = 1;
      sub.pszText = const_cast<LPWSTR>(keys);
      SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&sub));
    }
    return index;
  }
  // Reads a sub-item's text as a harvest does: a 256 buffer doubled while it may be too short.
  std::u16string text_of(int index, int sub_item) {
    std::vector<char16_t> buffer(256);
    for (;;) {
      LVITEMW v;
      v.iSubItem = sub_item;
      v.pszText = buffer.data();
      v.cchTextMax = static_cast<int>(buffer.size());
      auto length = static_cast<std::size_t>(
          SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&v)));
      // A length of size - 1 may mean an exact fit or a cut text, so it is read again. For 700
      // characters the buffers of 256 and 512 come back full with 255 and 511; the one of 1024
      // returns 700, which is below 1023.
      if (length < buffer.size() - 1) return std::u16string(buffer.data(), length);
      buffer.resize(buffer.size() * 2);
    }
  }
  UINT state_of(int index, UINT mask = ~0u) {
    return static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(index), mask));
  }
  // Only bits in mask change, so a bit in mask but not in state is cleared. Index -1 applies the
  // change to all items.
  void set_state(int index, UINT state, UINT mask) {
    LVITEMW v;
    v.state = state;
    v.stateMask = mask;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&v));
  }
  RECT rect_of(int index, int part) {
    // LVM_GETITEMRECT reads the wanted part from left and then overwrites the same RECT with the
    // result.
    RECT r{part, 0, 0, 0};
    EXPECT_TRUE(
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)));
    return r;
  }
  POINT screen_of(POINT client) {
    ClientToScreen(list, &client);
    return client;
  }
  POINT label_point(int index) {
    RECT r = rect_of(index, LVIR_LABEL);
    return {r.left + 5, (r.top + r.bottom) / 2};
  }
  std::vector<int> selected() {
    std::vector<int> out;
    // The search starts after the given index, so -1 begins at item 0 and each hit is the next
    // start. With items 0 and 1 selected it yields 0, 1 and then -1, which ends the loop.
    for (int i = -1; (i = static_cast<int>(
                          SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(i), LVNI_SELECTED))) >= 0;)
      out.push_back(i);
    return out;
  }
  void press(int vk, std::vector<int> modifiers = {}) {
    headless::key_press(vk, std::move(modifiers));
    headless::run_until_idle();
  }
  std::uint32_t pixel(int x, int y) {
    // Pending paint messages are handled first, or the snapshot could show the state before the
    // last change.
    headless::run_until_idle();
    cairo_surface_t* s = headless::snapshot(list);
    std::uint32_t v = 0;
    // memcpy reads the four bytes without assuming alignment or type. Red sits in bits 16 to 23,
    // so the channels are taken apart before RGB puts them in COLORREF order.
    std::memcpy(&v, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
    cairo_surface_destroy(s);
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }

  HWND parent = nullptr;
  HWND list = nullptr;
  std::vector<list_note> notes;
};

TEST_F(ReportListView, ItemsAndSubItemsAreReadBackWithAGrowingBuffer) {
  const std::u16string long_text(700, u'x');
  EXPECT_EQ(add(u"Open", u"Ctrl+O", 5), 0);
  EXPECT_EQ(add(u"Close"), 1);
  // Inserting at 0 moves Open to 1 and Close to 2, the indexes used by the reads below.
  EXPECT_EQ(add(u"New", nullptr, 0, 0), 0);  // inserted in front
  EXPECT_EQ(add(long_text.c_str(), long_text.c_str(), 0, 99), 3);
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 4);
  EXPECT_EQ(text_of(0, 0), u"New");
  EXPECT_EQ(text_of(1, 0), u"Open");
  EXPECT_EQ(text_of(1, 1), u"Ctrl+O");
  EXPECT_EQ(text_of(2, 1), u"");
  EXPECT_EQ(text_of(3, 0), long_text);
  EXPECT_EQ(text_of(3, 1), long_text);
  EXPECT_EQ(text_of(9, 0), u"");  // no such item

  // A short buffer is cut and ended; the answer is what was copied.
  char16_t small[4];
  LVITEMW v;
  v.iSubItem = 1;
  v.pszText = small;
  v.cchTextMax = 4;
  // Four units hold three characters and the terminator, so "Ctrl+O" becomes "Ctr" and the answer
  // is 3.
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&v)), 3);
  EXPECT_EQ(std::u16string(small), u"Ctr");

  LVITEMW get;
  get.mask = LVIF_PARAM | LVIF_IMAGE;
  get.iItem = 1;
  ASSERT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get)));
  EXPECT_EQ(get.lParam, 5);
  LVITEMW set;
  set.mask = LVIF_PARAM;
  set.iItem = 1;
  set.lParam = 6;
  ASSERT_TRUE(SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&set)));
  ASSERT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&get)));
  EXPECT_EQ(get.lParam, 6);

  // Removes "New", so Open moves back to index 0. Three items remain, and index 7 must be refused.
  EXPECT_TRUE(SendMessageW(list, LVM_DELETEITEM, 0, 0));
  EXPECT_FALSE(SendMessageW(list, LVM_DELETEITEM, 7, 0));
  EXPECT_EQ(text_of(0, 0), u"Open");
  EXPECT_TRUE(SendMessageW(list, LVM_DELETEALLITEMS, 0, 0));
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST_F(ReportListView, StateChangesNotifyWithOldAndNewState) {
  add(u"A");
  add(u"B");
  set_state(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  set_state(0, LVIS_SELECTED, LVIS_SELECTED);  // no change, no notification
  set_state(1, LVIS_FOCUSED, LVIS_FOCUSED);    // takes the focus from A
  // The three notes are A gaining both bits, A losing the focus but staying selected, and B
  // gaining the focus. The loss is reported before the gain.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].code, LVN_ITEMCHANGED);
  EXPECT_EQ(notes[0].item, 0);
  EXPECT_EQ(notes[0].old_state, 0u);
  EXPECT_EQ(notes[0].new_state, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(notes[0].changed, LVIF_STATE);
  EXPECT_EQ(notes[1].item, 0);
  EXPECT_EQ(notes[1].new_state, LVIS_SELECTED);
  EXPECT_EQ(notes[2].item, 1);
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 1);
  // B has the focus but is not selected, so only A counts.
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
  set_state(-1, LVIS_SELECTED, LVIS_SELECTED);  // all
  EXPECT_EQ(selected(), (std::vector<int>{0, 1}));
  EXPECT_EQ(state_of(1, LVIS_SELECTED), LVIS_SELECTED);
}

TEST_F(ReportListView, CheckBoxesAreStateImagesToggledByClickAndSpace) {
  add(u"Unchecked");
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
  // One item is older than the style and one is newer. Both must start with state image 1, the
  // unchecked box.
  add(u"Added later");
  EXPECT_EQ(state_of(0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  EXPECT_EQ(state_of(1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  EXPECT_EQ(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), static_cast<LRESULT>(LVS_EX_CHECKBOXES));

  // Finds the check box by hit testing instead of assuming its place: it tries x from 0 to 39, 8
  // pixels below the row's top, and returns the first hit as a rectangle of one pixel. Without a
  // hit the rectangle is empty, which the check of right catches, since a hit at x = 0 still has
  // right = 1.
  const RECT check = [&] {
    LVHITTESTINFO info;
    for (int x = 0; x < 40; ++x) {
      info.pt = {x, rect_of(1, LVIR_BOUNDS).top + 8};
      SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
      if (info.flags == LVHT_ONITEMSTATEICON) return RECT{x, info.pt.y, x + 1, info.pt.y + 1};
    }
    return RECT{};
  }();
  ASSERT_GT(check.right, 0);
  // Drops the notes from the set-up, so that notes[0] is the first one caused by the click.
  notes.clear();
  // Three pixels in from the first hit, to land inside the box and not on its edge.
  headless::click(headless::button::left, screen_of({check.left + 3, check.top}));
  headless::run_until_idle();
  EXPECT_EQ(state_of(1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
  EXPECT_EQ(state_of(1, LVIS_SELECTED), 0u);  // the box does not select
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0].code, LVN_ITEMCHANGED);
  EXPECT_EQ(notes[0].old_state & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));
  EXPECT_EQ(notes[0].new_state & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));

  // Space toggles the focused item.
  set_state(0, LVIS_FOCUSED, LVIS_FOCUSED);
  headless::key_press(VK_SPACE);
  headless::run_until_idle();
  EXPECT_EQ(state_of(0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
  headless::key_press(VK_SPACE);
  headless::run_until_idle();
  EXPECT_EQ(state_of(0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));

  // The mask names the style bit and the value 0 clears it. The state images must go with it.
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, 0);
  EXPECT_EQ(state_of(1, LVIS_STATEIMAGEMASK), 0u);
}

TEST_F(ReportListView, ClicksSelectWithControlAndShiftUnlessSingleSelection) {
  for (const char16_t* t : {u"0", u"1", u"2", u"3", u"4"}) add(t);
  struct step {
    int item;
    std::vector<int> modifiers;
    std::vector<int> selected;
  };
  // Each row continues from the selection of the row before. The plain click on 1 sets the anchor,
  // so Shift with 3 gives 1 to 3. Ctrl clicks toggle one item and move the anchor: 0 is added,
  // then 2 is taken out. Shift with 4 therefore selects 2 to 4 and drops 0 and 1.
  const step steps[] = {
      {1, {}, {1}},
      {3, {VK_SHIFT}, {1, 2, 3}},
      {0, {VK_CONTROL}, {0, 1, 2, 3}},
      {2, {VK_CONTROL}, {0, 1, 3}},
      {4, {VK_SHIFT}, {2, 3, 4}},  // from the last Ctrl click
      {0, {}, {0}},
  };
  for (const step& s : steps) {
    for (int vk : s.modifiers) headless::key_down(vk);
    headless::click(headless::button::left, screen_of(label_point(s.item)));
    for (int vk : s.modifiers) headless::key_up(vk);
    headless::run_until_idle();
    EXPECT_EQ(selected(), s.selected) << "click on " << s.item;
    // The focus follows every click, even the Ctrl click that deselects item 2.
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), s.item);
  }
  EXPECT_EQ(notes.back().code, NM_CLICK);
  EXPECT_EQ(notes.back().item, 0);

  // The new list starts empty, so the items are added again.
  create(LVS_REPORT | LVS_SINGLESEL);
  for (const char16_t* t : {u"0", u"1", u"2"}) add(t);
  headless::click(headless::button::left, screen_of(label_point(0)));
  headless::key_down(VK_SHIFT);
  headless::click(headless::button::left, screen_of(label_point(2)));
  headless::key_up(VK_SHIFT);
  headless::run_until_idle();
  // With LVS_SINGLESEL Shift selects no range; the clicked item replaces the old one.
  EXPECT_EQ(selected(), std::vector<int>{2});
  // The single selection also holds for changes made by message: choosing 1 deselects 2.
  set_state(1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(selected(), std::vector<int>{1});
}

TEST_F(ReportListView, KeysMoveFocusAndSelection) {
  for (const char16_t* t : {u"0", u"1", u"2", u"3"}) add(t);
  SetFocus(list);
  set_state(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  press(VK_DOWN);
  EXPECT_EQ(selected(), std::vector<int>{1});
  // Down moved both the selection and the anchor to 1, so Shift+End reaches from 1 to the last
  // item and leaves 0 out.
  press(VK_END, {VK_SHIFT});
  EXPECT_EQ(selected(), (std::vector<int>{1, 2, 3}));
  press(VK_HOME);
  EXPECT_EQ(selected(), std::vector<int>{0});
  press(VK_DOWN, {VK_CONTROL});  // moves the focus only
  EXPECT_EQ(selected(), std::vector<int>{0});
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 1);
  // Ctrl+Space acts on the focused item 1, and item 0 stays selected.
  press(VK_SPACE, {VK_CONTROL});
  EXPECT_EQ(selected(), (std::vector<int>{0, 1}));
}

TEST_F(ReportListView, DoubleClickAndDragBeyondTheThresholdNotify) {
  add(u"Drag me");
  add(u"Target");
  headless::double_click(headless::button::left, screen_of(label_point(1)));
  headless::run_until_idle();
  EXPECT_EQ(notes.back().code, NM_DBLCLK);
  EXPECT_EQ(notes.back().item, 1);

  notes.clear();
  // With a threshold of 4, the move by 3 must not start a drag, and the later one by 20 must.
  headless::set_drag_threshold(4);
  const POINT from = label_point(0);
  headless::mouse_down(headless::button::left, screen_of(from));
  headless::mouse_move(screen_of({from.x + 3, from.y}));  // within the threshold
  headless::run_until_idle();
  EXPECT_TRUE(
      std::none_of(notes.begin(), notes.end(), [](const list_note& n) { return n.code == LVN_BEGINDRAG; }));
  headless::mouse_move(screen_of({from.x, from.y + 20}));
  // Run before the button goes up, so that the list handles the move while the button is still
  // down.
  headless::run_until_idle();
  headless::mouse_up(headless::button::left, screen_of({from.x, from.y + 20}));
  headless::run_until_idle();
  auto drag =
      std::find_if(notes.begin(), notes.end(), [](const list_note& n) { return n.code == LVN_BEGINDRAG; });
  ASSERT_NE(drag, notes.end());
  EXPECT_EQ(drag->item, 0);
  EXPECT_EQ(drag->at.x, from.x);
  // The reported point is where the button was pressed, not the place 20 pixels lower where the
  // drag was noticed.
  EXPECT_EQ(drag->at.y, from.y);
}

TEST_F(ReportListView, HitTestAndRectsFollowColumnsAndScrolling) {
  for (int i = 0; i < 30; ++i) add(u"Row");
  const RECT bounds = rect_of(0, LVIR_BOUNDS), label = rect_of(0, LVIR_LABEL);
  EXPECT_EQ(bounds.left, 0);
  EXPECT_EQ(bounds.right, 220);  // the two columns
  EXPECT_GT(bounds.top, 0);      // below the header
  // The label part ends with the first column, 120 wide; the whole row ends at 120 + 100 = 220.
  EXPECT_EQ(label.right, 120);
  struct probe {
    POINT pt;
    int item;
    UINT flags;
    int sub_item;
  };
  const int mid = (bounds.top + bounds.bottom) / 2;
  const probe probes[] = {
      {{10, mid}, 0, LVHT_ONITEMLABEL, 0},
      {{150, mid}, -1, LVHT_NOWHERE, 1},  // a sub-item without full-row selection
      {{10, 2}, -1, LVHT_NOWHERE, 0},     // the header
  };
  for (const probe& p : probes) {
    LVHITTESTINFO info;
    info.pt = p.pt;
    EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), p.item);
    EXPECT_EQ(info.flags, p.flags);
    EXPECT_EQ(info.iSubItem, p.sub_item);
  }
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  LVHITTESTINFO info;
  info.pt = {150, mid};
  EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), 0);
  EXPECT_EQ(info.iSubItem, 1);

  const int h = bounds.bottom - bounds.top;
  // The distance is in pixels, so three row heights bring row 3 to the place row 0 had.
  SendMessageW(list, LVM_SCROLL, 0, 3 * h);
  EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 3);
  EXPECT_EQ(rect_of(3, LVIR_BOUNDS).top, bounds.top);
  SendMessageW(list, LVM_ENSUREVISIBLE, 29, FALSE);
  const int per_page = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
  // Row 29 is scrolled in just far enough to be the last whole row. With 8 rows to a page, the top
  // would be 30 - 8 = 22.
  EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 30 - per_page);
  // Counted from 0, the last whole row is per_page - 1; the extra pixel puts the point inside it
  // and not on its border.
  info.pt = {10, bounds.top + (per_page - 1) * h + 1};  // the last row shown whole
  EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), 29);
  info.pt = {10, bounds.top + per_page * h + 1};  // below the last item
  EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), -1);
  EXPECT_EQ(info.flags, LVHT_BELOW);
}

TEST_F(ReportListView, ColumnWidthsAutosizeToContentsHeaderAndRemainingWidth) {
  add(u"A much longer command name", u"K");
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);
  ASSERT_TRUE(SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE));
  const int first = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
  EXPECT_GT(first, 120);
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE);
  const int narrow = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0));
  EXPECT_LT(narrow, 40);  // "K" alone
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE_USEHEADER);
  RECT client;
  GetClientRect(list, &client);
  // The last column takes what the first one leaves of the client width, far more than its header
  // text needs.
  EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0), client.right - first);  // the rest of the row
  EXPECT_FALSE(SendMessageW(list, LVM_SETCOLUMNWIDTH, 5, 10));
}

TEST_F(ReportListView, InsertMarkIsKeptAndPaintedAfterTheItem) {
  add(u"A");
  add(u"B");
  LVINSERTMARK mark;
  mark.dwFlags = LVIM_AFTER;
  mark.iItem = 0;
  ASSERT_TRUE(SendMessageW(list, LVM_SETINSERTMARK, 0, reinterpret_cast<LPARAM>(&mark)));
  LVINSERTMARK back;
  // A value the list would not return, so the check below proves that the message wrote the field.
  back.iItem = 7;
  ASSERT_TRUE(SendMessageW(list, LVM_GETINSERTMARK, 0, reinterpret_cast<LPARAM>(&back)));
  EXPECT_EQ(back.iItem, 0);
  EXPECT_EQ(back.dwFlags, LVIM_AFTER);
  const RECT row = rect_of(0, LVIR_BOUNDS);
  // The mark lies on the bottom edge of row 0. x = 200 is in the second column, which has no text
  // here, so the pixel shows either the mark or the background.
  EXPECT_EQ(pixel(200, row.bottom - 1), RGB(0, 0, 0));
  EXPECT_EQ(pixel(200, row.top + 3), RGB(255, 255, 255));
  // Item -1 takes the mark away, and the row's edge must be repainted in the background colour.
  mark.iItem = -1;
  SendMessageW(list, LVM_SETINSERTMARK, 0, reinterpret_cast<LPARAM>(&mark));
  EXPECT_EQ(pixel(200, row.bottom - 1), RGB(255, 255, 255));
  // A structure size that does not match must be refused.
  mark.cbSize = 4;
  EXPECT_FALSE(SendMessageW(list, LVM_SETINSERTMARK, 0, reinterpret_cast<LPARAM>(&mark)));
}

TEST_F(ReportListView, SelectionAndColoursArePainted) {
  add(u"Selected");
  set_state(0, LVIS_SELECTED, LVIS_SELECTED);
  const RECT label = rect_of(0, LVIR_LABEL);
  // Near the label's right edge and top, clear of the letters, so that the pixel shows the
  // background.
  const int x = label.right - 4, y = label.top + 2;
  EXPECT_EQ(pixel(x, y), RGB(217, 217, 217));  // LVS_SHOWSELALWAYS without the focus
  SetFocus(list);
  EXPECT_EQ(pixel(x, y), RGB(0, 120, 215));
  EXPECT_EQ(pixel(200, y), RGB(255, 255, 255));  // only the label without full-row selection
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  EXPECT_EQ(pixel(200, y), RGB(0, 120, 215));
  SendMessageW(list, LVM_SETBKCOLOR, 0, RGB(10, 20, 30));
  EXPECT_EQ(static_cast<COLORREF>(SendMessageW(list, LVM_GETBKCOLOR, 0, 0)), RGB(10, 20, 30));
  // Right of the columns, which end at 220, and below the only row, so this is the list's empty
  // area.
  EXPECT_EQ(pixel(300, 190), RGB(10, 20, 30));
}

TEST_F(ReportListView, HeaderAsksItsParentForCustomDrawAndUsesTheItemTextColour) {
  HWND bar = CreateWindowExW(0, WC_HEADERW, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 200, 24, parent, nullptr,
                             nullptr, nullptr);
  HDITEMW item;
  item.mask = HDI_TEXT | HDI_WIDTH;
  item.pszText = const_cast<LPWSTR>(u"Title");
  item.cxy = 100;
  ASSERT_EQ(SendMessageW(bar, HDM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);
  std::vector<DWORD> stages;
  comctl_test::control_messages() = [&](UINT msg, WPARAM, LPARAM lp) -> LRESULT {
    const auto* cd = reinterpret_cast<const NMCUSTOMDRAW*>(lp);
    // hdr is read only after the message is known to be WM_NOTIFY, since lp can mean something
    // else for others. The order of these conditions matters.
    if (msg != WM_NOTIFY || cd->hdr.code != NM_CUSTOMDRAW || cd->hdr.hwndFrom != bar) return 0;
    stages.push_back(cd->dwDrawStage);
    // Without this answer the header would not ask again for each item, and the text colour could
    // not be set.
    if (cd->dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    SetTextColor(cd->hdc, RGB(255, 0, 0));
    return CDRF_DODEFAULT;
  };
  InvalidateRect(bar, nullptr, TRUE);
  headless::run_until_idle();
  // One item gives exactly one item stage after the control's own.
  EXPECT_EQ(stages, (std::vector<DWORD>{CDDS_PREPAINT, CDDS_ITEMPREPAINT}));
  cairo_surface_t* s = headless::snapshot(bar);
  bool red = false;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 100; ++x) {
      std::uint32_t v = 0;
      std::memcpy(&v, cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4, 4);
      // Letter edges are blended with the background, so clearly red pixels count and not just
      // pure red. The scan covers the single item, 100 wide and 24 high.
      red = red || (((v >> 16) & 0xFF) > 200 && ((v >> 8) & 0xFF) < 80);
    }
  cairo_surface_destroy(s);
  EXPECT_TRUE(red);
}

}  // namespace
