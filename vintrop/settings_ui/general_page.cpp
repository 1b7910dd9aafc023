/*
 * Shows the settings offered by the settings site's components as a tree of groups and rows, and
 * lets the user edit them in place. On WM_INITDIALOG, initialise collects the groups, begins an
 * edit on each row and fills the tree. An item's data is a row pointer, a choice number or 0, and
 * activate_item uses it to tell what was clicked. Integer rows share one edit box, with
 * editing_row_ and editing_item_ naming the row it serves. Changes stay with the rows until apply
 * commits them or cancel reverts them.
 */
#include "vintrop/settings_ui/general_page.hpp"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/base/utf.hpp"
#include "platform/comctl/notify.hpp"
#include "platform/comctl/theme.hpp"
#include "platform/comctl/up_down.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/shell/stock_icons.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/subclass.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/settings_ui/detail/page_support.hpp"
#include "vintrop/settings_ui/detail/tree_items.hpp"
#include "vintrop/sites/general/show_message_box.hpp"
#include "vintrop/sites/settings/nsm_site.hpp"
#include "vintrop/sites/theme/theme_site.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/ui/dialogs/help_topics.hpp"
#include "vorn/ui/theme/dark_mode.hpp"

namespace vorn::settings {

using detail::insert_tree_item;
using detail::next_tree_item;
using detail::site_interface;
using detail::tree_item_data;

namespace {

constexpr std::uint32_t general_title_id = 0x5CD18572;

void set_images(HWND tree, HTREEITEM item, int image) {
  TVITEMW record;
  record.mask = TVIF_HANDLE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  record.hItem = item;
  record.iImage = record.iSelectedImage = image;
  SendMessageW(tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&record));
}

void set_text(HWND tree, HTREEITEM item, const std::u16string& text) {
  TVITEMW record;
  record.mask = TVIF_HANDLE | TVIF_TEXT;
  record.hItem = item;
  record.pszText = const_cast<LPWSTR>(text.c_str());
  SendMessageW(tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&record));
}

// The number at the start of `text` as the C library's wide atoi reads it; none when it does not
// fit 32 bits.
std::optional<std::int32_t> parse_leading_int(std::u16string_view text) {
  // Text after the digits is ignored, so "12ab" gives 12, and text without digits gives 0 rather
  // than none.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // One more than INT32_MAX has to pass here because its negative is valid: "-2147483648"
    // reaches 2147483648 and is then negated. Without a minus sign, the range test below rejects
    // the same digits. Stopping here also keeps a long run of digits from overflowing the 64-bit
    // value.
    if (value > std::int64_t(INT32_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return std::int32_t(value);
}

// Adding 0.5 before the cast rounds to the nearest step instead of cutting: 0.5 becomes 127.5,
// then 128. Components are expected between 0 and 1, as the cast to BYTE does no clamping.
COLORREF from_colour(const D2D1_COLOR_F& c) {
  return RGB(BYTE(c.r * 255.0f + 0.5f), BYTE(c.g * 255.0f + 0.5f), BYTE(c.b * 255.0f + 0.5f));
}

// The tree's background in the current mode: the theme site's, else the dark table's for a
// dark tree, else the window colour.
COLORREF tree_background(HWND tree) {
  if (auto theme = site_interface<vorn::theme::IThemeSite>()) {
    if (const auto* colors = theme->current_colors())
      return from_colour(colors->defaults.control_background.effective);
  }
  if (vorn::theme::is_dark_window(tree))
    return from_colour(vorn::theme::dark_mode_colors().defaults.control_background.effective);
  return GetSysColor(COLOR_WINDOW);
}

// A themed button glyph at its true size, centred on a square of the tree's background.
HICON themed_glyph(HWND window, HTHEME theme, int part, int state, int size, COLORREF background) {
  BITMAPINFO info{};
  info.bmiHeader.biWidth = size;
  // A negative height makes the bitmap top-down.
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC screen = GetDC(window);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(window, screen);
  if (bitmap == nullptr || dc == nullptr) {
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    return nullptr;
  }
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, size, size};
  HBRUSH brush = CreateSolidBrush(background);
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  SIZE glyph{size, size};
  if (theme == nullptr || FAILED(GetThemePartSize(theme, dc, part, state, nullptr, TS_TRUE, &glyph)))
    glyph = {13, 13};
  // A glyph larger than the square is limited to it, which keeps the offsets below from going
  // negative. For a 13 pixel glyph in a 16 pixel square, the offset is (16 - 13) / 2 = 1, so it
  // covers pixels 1 to 13.
  glyph.cx = std::min<LONG>(glyph.cx, size);
  glyph.cy = std::min<LONG>(glyph.cy, size);
  RECT r{(size - glyph.cx) / 2, (size - glyph.cy) / 2, 0, 0};
  r.right = r.left + glyph.cx;
  r.bottom = r.top + glyph.cy;
  if (theme != nullptr) DrawThemeBackground(theme, dc, part, state, &r, nullptr);
  // The bitmap must leave the device context before it is made into an icon. CreateIconIndirect
  // copies it, so it is deleted here on success and failure alike.
  SelectObject(dc, old);
  DeleteDC(dc);
  ICONINFO icon_info;
  icon_info.hbmColor = bitmap;
  HICON icon = CreateIconIndirect(&icon_info);
  DeleteObject(bitmap);
  return icon;
}

void publish_general_settings_changed() {
  if (auto* services = vorn::services::process_services)
    services->query_service(general_settings_changed, nullptr, nullptr);
}

}  // namespace

// Registers the page's message handlers. A handler that returns false leaves the message to other
// handling, which is why unknown commands and notifications do so. The controls do not exist yet;
// initialise fetches them when WM_INITDIALOG arrives.
general_page::general_page(vorn::string_catalog* catalog, vorn::nsm::INsmSite* settings)
    : basic_settings_page(catalog), settings_(settings) {
  install_layout_messages();
  const UINT edit_item = QVZWM_EDITITEM;
  add_message_table({
      {WM_INITDIALOG,
       [this](vorn::windows::impl::message_record& m) {
         initialise();
         m.result = TRUE;
         return true;
       }},
      {edit_item,
       [this](vorn::windows::impl::message_record& m) {
         // The row is looked up again from the posted value, so a value that no longer matches a
         // row opens nothing.
         auto* row = row_of(LPARAM(m.wparam));
         if (row != nullptr && row->kind == row_kind::integer)
           open_editor(static_cast<SetInteger&>(*row), reinterpret_cast<HTREEITEM>(m.lparam));
         return true;
       }},
      {WM_NOTIFY,
       [this](vorn::windows::impl::message_record& m) {
         const auto* header = reinterpret_cast<const NMHDR*>(m.lparam);
         if (header == nullptr) return false;
         // PSN_HELP comes from the property sheet and not from the tree, so it has to be tested
         // before the control id filter.
         if (header->code == PSN_HELP) {
           show_help();
           return true;
         }
         if (header->idFrom != IDC_GENERAL_TREE) return false;
         if (header->code == NM_CLICK)
           on_click(false);
         else if (header->code == NM_DBLCLK)
           on_click(true);
         else
           return false;
         return true;
       }},
      {WM_COMMAND,
       [this](vorn::windows::impl::message_record& m) {
         switch (LOWORD(m.wparam)) {
           case IDC_GENERAL_RESET:
             reset();
             return true;
           case IDHELP:
             show_help();
             return true;
           default:
             return false;
         }
       }},
      {WM_HELP,
       [this](vorn::windows::impl::message_record& m) {
         show_help();
         m.result = TRUE;
         return true;
       }},
  });
}

// A tree view does not destroy its normal image list, so the page has to.
general_page::~general_page() {
  if (images_ != nullptr) ImageList_Destroy(images_);
}

std::u16string general_page::get_title() {
  if (catalog_ != nullptr) {
    try {
      const auto& entry = get_string(*catalog_, general_title_id);
      if (!entry.text.empty()) return std::u16string(entry.text);
    } catch (...) {
    }
  }
  return u"General";
}

// Components that report the same group name share one group, in the order in which names first
// appear. The display name comes from the first of them, while the catalog is replaced by that of
// each later one.
prop_groups collect_prop_groups(vorn::nsm::INsmSite& settings, vorn::string_catalog* fallback) {
  prop_groups groups;
  // A linear search instead of a map keeps the groups in order of arrival, which is also the order
  // fill_tree shows them in.
  auto group_named = [&groups](const std::string& name) -> SetGroup& {
    for (auto& [key, group] : groups)
      if (key == name) return group;
    return groups.emplace_back(name, SetGroup{}).second;
  };
  for (auto& component : settings.enumerate_components("Props settings", true)) {
    void* out = nullptr;
    if (!component || FAILED(component->QueryInterface(IPropsComponent::iid, &out)) || out == nullptr)
      continue;
    vorn::com::details::com_ptr<IPropsComponent> props(static_cast<IPropsComponent*>(out));
    props->Release();
    const std::string name = props->group_name();
    SetGroup& group = group_named(name);
    // The shell's own components carry no catalog: the program's names them.
    group.catalog = props->get_string_catalog() != nullptr ? props->get_string_catalog() : fallback;
    if (group.display_name.empty()) group.display_name = catalog_text_or_key(group.catalog, name);
    try {
      props->enumerate(group);
    } catch (...) {
      // A component that fails keeps the rows it added.
    }
  }
  return groups;
}

// Collecting the groups comes first because fill_tree reads them. The image list is built before
// the fill too, since the items refer to its images by number. When indexing() is true only the
// texts are needed, so images, subclassing, selection and layout are skipped.
void general_page::initialise() {
  prepare_window();
  tree_ = GetDlgItem(hwnd, IDC_GENERAL_TREE);
  edit_ = GetDlgItem(hwnd, IDC_GENERAL_EDIT);
  spin_ = GetDlgItem(hwnd, IDC_GENERAL_SPIN);
  try {
    // The site given to the constructor wins over the site provider's. With neither, groups_ stays
    // empty and the tree has no items.
    vorn::com::details::com_ptr<vorn::nsm::INsmSite> site(settings_);
    if (!site) site = site_interface<vorn::nsm::INsmSite>();
    if (site) groups_ = collect_prop_groups(*site, catalog_);
  } catch (...) {
  }
  const bool texts_only = indexing();
  if (!texts_only) {
    // The edit box and spin control lie over the tree, and without this style the siblings could
    // paint over one another.
    for (HWND w : {tree_, edit_, spin_})
      SetWindowLongW(w, GWL_STYLE, GetWindowLongW(w, GWL_STYLE) | LONG(WS_CLIPSIBLINGS));
    SetWindowLongW(edit_, GWL_STYLE, GetWindowLongW(edit_, GWL_STYLE) | LONG(WS_BORDER));
    SetWindowLongW(edit_, GWL_EXSTYLE, GetWindowLongW(edit_, GWL_EXSTYLE) & ~LONG(WS_EX_CLIENTEDGE));
    build_image_list();
    // The page pointer is handed to the subclass procedure, so the page must stay alive as long as
    // the edit box can receive messages. The ids 1 and 2 must match those used for removal in
    // edit_proc and tree_proc.
    SetWindowSubclass(edit_, &general_page::edit_proc, 1, reinterpret_cast<DWORD_PTR>(this));
    SetWindowSubclass(tree_, &general_page::tree_proc, 2, reinterpret_cast<DWORD_PTR>(this));
    subclassed_ = true;
  }
  fill_tree(true);
  if (!texts_only) {
    if (HTREEITEM first = next_tree_item(tree_, TVGN_ROOT, nullptr))
      SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(first));
    using namespace vorn::layout;
    constexpr unsigned tree = IDC_GENERAL_TREE, reset_button = IDC_GENERAL_RESET;
    const int natural = measure_controls({IDC_GENERAL_RESET});
    const SIZE size = control_size(reset_button);
    // The button takes the larger of its present width and its measured width, so a longer
    // translated caption widens it.
    const scaled_value width = logical_length(std::max<LONG>(size.cx, natural), scale_pointer());
    add(layout_expr_combine(span(right_edge(reset_button), right_edge(parent_id), 0),
                            span(bottom_edge(reset_button), bottom_edge(parent_id), 0),
                            layout_control_item::heights(*this, {reset_button}),
                            span(right_edge(reset_button), left_edge(reset_button), width),
                            span(left_edge(tree), left_edge(parent_id), 0),
                            span(top_edge(tree), top_edge(parent_id), 0),
                            span(right_edge(tree), right_edge(parent_id), 0),
                            span(top_edge(reset_button), bottom_edge(tree), dlu3_y)));
    update_layout(true);
  }
}

// The order of the additions defines the image numbers used elsewhere: 0 and 1 are the closed and
// open folder, 2 and 3 the check box off and on, 4 and 5 the radio button off and on, 6 the mixed
// disabled check box. Inserting an image in the middle would shift the later numbers.
void general_page::build_image_list() {
  if (images_ != nullptr) {
    // The tree must let go of the old list before it is destroyed.
    SendMessageW(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
    ImageList_Destroy(images_);
    images_ = nullptr;
  }
  const int size = int(vorn::windows::small_icon_size_for_dpi(vorn::windows::dpi_for_window(hwnd)));
  images_ = ImageList_Create(size, size, ILC_COLOR32, 7, 1);
  if (images_ == nullptr) return;
  for (const SHSTOCKICONID id : {SIID_FOLDER, SIID_FOLDEROPEN}) {
    SHSTOCKICONINFO info;
    if (SUCCEEDED(SHGetStockIconInfo(id, SHGSI_ICON | SHGSI_SMALLICON, &info)) && info.hIcon != nullptr) {
      ImageList_ReplaceIcon(images_, -1, info.hIcon);
      DestroyIcon(info.hIcon);
    }
  }
  HTHEME theme = OpenThemeData(tree_, u"BUTTON");
  const COLORREF background = tree_background(tree_);
  const std::pair<int, int> glyphs[] = {{BP_CHECKBOX, CBS_UNCHECKEDNORMAL},
                                        {BP_CHECKBOX, CBS_CHECKEDNORMAL},
                                        {BP_RADIOBUTTON, RBS_UNCHECKEDNORMAL},
                                        {BP_RADIOBUTTON, RBS_CHECKEDNORMAL},
                                        {BP_CHECKBOX, CBS_MIXEDDISABLED}};
  for (const auto& [part, state] : glyphs) {
    if (HICON icon = themed_glyph(tree_, theme, part, state, size, background)) {
      ImageList_ReplaceIcon(images_, -1, icon);
      DestroyIcon(icon);
    }
  }
  if (theme != nullptr) CloseThemeData(theme);
  SendMessageW(tree_, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images_));
}

void general_page::on_layout_dpi_changed() {
  // No image list means that initialise has not built one, either because it has not run or
  // because only texts were wanted, so there is nothing to resize.
  if (images_ != nullptr) build_image_list();
}

// Rebuilds all items from groups_, which invalidates every item handle held before the call.
// edit_start is true only for the first fill; later fills must not begin a new edit on rows that
// are already being edited.
void general_page::fill_tree(bool edit_start) {
  SendMessageW(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  for (auto& [name, group] : groups_) {
    // A group whose name starts with an underscore gets no items, but its rows still begin an
    // edit, so apply, cancel and reset can treat them like the others.
    const bool hidden = !name.empty() && name.front() == '_';
    HTREEITEM group_item = hidden ? nullptr : insert_tree_item(tree_, TVI_ROOT, group.display_name, 0, 0);
    for (const auto& row : group.rows()) {
      if (edit_start) row->begin_edit();
      if (hidden) continue;
      if (row->kind == row_kind::enumeration) {
        auto& enumeration = static_cast<SetEnum&>(*row);
        HTREEITEM row_item =
            insert_tree_item(tree_, group_item, row->text(), reinterpret_cast<LPARAM>(row.get()), 0);
        for (std::uint32_t i = 0; i < enumeration.count(); ++i)
          insert_tree_item(tree_, row_item, enumeration.values[i], LPARAM(i) + 1,
                           std::int32_t(i) == enumeration.edited ? 5 : 4);
        SendMessageW(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(row_item));
      } else {
        insert_tree_item(tree_, group_item, row->text(), reinterpret_cast<LPARAM>(row.get()),
                         row->image_index());
      }
    }
    if (group_item != nullptr)
      SendMessageW(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(group_item));
  }
}

void general_page::on_click(bool double_click) {
  const DWORD pos = GetMessagePos();
  TVHITTESTINFO hit;
  // The message position is in screen coordinates and can be negative on a monitor left of or
  // above the primary one, hence the signed macros.
  hit.pt = {GET_X_LPARAM(LPARAM(pos)), GET_Y_LPARAM(LPARAM(pos))};
  ScreenToClient(tree_, &hit.pt);
  SendMessageW(tree_, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
  if (hit.hItem == nullptr) return;
  const bool on_icon = (hit.flags & TVHT_ONITEMICON) != 0;
  // A single click counts on the icon and a double click anywhere else on the item. A quick second
  // click on a check box icon therefore does not count as a double click as well.
  if (double_click ? !on_icon : on_icon) activate_item(hit.hItem);
}

// Data of 0 is a group and is ignored. Data that row_of recognises is a row; anything else is
// taken as a choice number, valid only when the parent item is an enumeration row.
void general_page::activate_item(HTREEITEM item) {
  const LPARAM data = tree_item_data(tree_, item);
  if (data == 0) return;
  if (SetBase* row = row_of(data)) {
    if (row->kind == row_kind::boolean) {
      row->activate({item, &tree_});
      set_modified();
    } else if (row->kind == row_kind::integer) {
      // Posted instead of called, so that the tree finishes handling the click first. If it moved
      // the focus after the editor had opened, WM_KILLFOCUS would close the editor at once.
      PostMessageW(hwnd, QVZWM_EDITITEM, WPARAM(data), reinterpret_cast<LPARAM>(item));
    }
    return;
  }
  HTREEITEM parent = next_tree_item(tree_, TVGN_PARENT, item);
  SetBase* owner = row_of(tree_item_data(tree_, parent));
  if (owner == nullptr || owner->kind != row_kind::enumeration) return;
  auto& row = static_cast<SetEnum&>(*owner);
  // Undoes the offset from fill_tree: data 3 is choice 2. A number outside the row's choices is
  // dropped by the test that follows.
  const auto chosen = std::uint32_t(data - 1);
  if (chosen >= row.count()) return;
  const std::int32_t previous = row.edited;
  if (previous == std::int32_t(chosen)) return;
  row.edited = std::int32_t(chosen);
  HTREEITEM old_item = next_tree_item(tree_, TVGN_CHILD, parent);
  // Choices were inserted in index order, so the old one is found by stepping from the first
  // child; for a previous value of 2 that is two steps. A negative previous value means no choice
  // was marked, and then no image is cleared.
  for (std::int32_t i = 0; i < previous && old_item != nullptr; ++i)
    old_item = next_tree_item(tree_, TVGN_NEXT, old_item);
  if (old_item != nullptr && previous >= 0) set_images(tree_, old_item, 4);
  set_images(tree_, item, 5);
  set_modified();
}

// Places the shared edit box over the end of the row's text and loads it with the edited value. If
// the item has no visible rectangle, it returns before anything is shown or recorded.
void general_page::open_editor(SetInteger& row, HTREEITEM item) {
  const std::u16string value = tess::utf8_to_utf16(std::to_string(row.edited));
  const std::u16string measured = u"W" + value;
  HDC dc = GetDC(tree_);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(tree_, WM_GETFONT, 0, 0)));
  SIZE extent{};
  GetTextExtentPoint32W(dc, measured.c_str(), int(measured.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(tree_, dc);
  RECT text{};
  // TVM_GETITEMRECT expects the item handle in the first bytes of the rectangle it is about to
  // fill. TRUE asks for the text part only.
  std::memcpy(static_cast<void*>(&text), &item, sizeof item);
  if (SendMessageW(tree_, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&text)) == 0) return;
  // The left edge lies the width of the number and one extra W before the end of the text. With
  // the text ending at 200 and a measured width of 30, the box starts at 170; at a scale of 1.5 it
  // is 90 wide and ends at 260.
  RECT r{text.right - extent.cx, text.top - 1, 0, text.bottom + 1};
  r.right = r.left + int(60.0f * scale());
  MapWindowPoints(tree_, hwnd, reinterpret_cast<POINT*>(&r), 2);
  // Puts the tree just behind the spin control in the stacking order, so it does not cover the
  // editor controls.
  SetWindowPos(tree_, spin_, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW);
  SetWindowPos(edit_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_SHOWWINDOW);
  SendMessageW(spin_, UDM_SETRANGE32, WPARAM(row.minimum), LPARAM(row.maximum));
  SendMessageW(spin_, UDM_SETPOS32, 0, LPARAM(row.edited));
  SetWindowTextW(edit_, value.c_str());
  SetFocus(edit_);
  editing_row_ = &row;
  editing_item_ = item;
}

// Closes the editor, storing the number if keep is true and it lies within the row's limits. With
// limits of 1 and 10, an entry of 12 is dropped and the row keeps its old value.
void general_page::end_editor(bool keep) {
  if (editing_item_ == nullptr) return;
  // Both fields are cleared before the box is hidden, because losing the focus calls this method
  // again with keep set to true. That second call finds no item and returns, so Escape cannot end
  // up storing the text.
  SetInteger* row = std::exchange(editing_row_, nullptr);
  HTREEITEM item = std::exchange(editing_item_, nullptr);
  if (keep && row != nullptr) {
    const auto parsed = parse_leading_int(vorn::windows::window_text(edit_));
    if (parsed && *parsed >= row->minimum && *parsed <= row->maximum) {
      row->edited = *parsed;
      set_text(tree_, item, row->text());
      set_modified();
    }
  }
  ShowWindow(edit_, SW_HIDE);
  ShowWindow(spin_, SW_HIDE);
}

void general_page::reset() {
  // The editor must close first, since fill_tree deletes the item it refers to. Its text is
  // discarded because the rows are about to be reset anyway.
  end_editor(false);
  for (auto& [name, group] : groups_)
    for (const auto& row : group.rows()) row->revert(true);
  fill_tree(false);
  set_modified();
}

bool general_page::apply() {
  try {
    for (auto& [name, group] : groups_)
      for (const auto& row : group.rows()) row->commit();
    // Sent after the last commit, so whoever reads the settings in response finds the new values.
    // A commit that throws skips it.
    publish_general_settings_changed();
  } catch (...) {
  }
  return true;
}

// Goes through hidden groups as well, then sends the same notice as apply, so that listeners can
// return to the restored values.
void general_page::cancel() {
  try {
    for (auto& [name, group] : groups_)
      for (const auto& row : group.rows()) row->revert(false);
    publish_general_settings_changed();
  } catch (...) {
  }
}

void general_page::show_help() {
  try {
    vorn::help::show_help_topic(vorn::help::help_file_path(), "General Settings");
  } catch (...) {
  }
}

LRESULT general_page::edit_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<general_page*>(data);
  // The dialog asks the focused control whether it wants a key, passing the message in lp.
  // Claiming Enter and Escape here keeps them from pressing the default button or closing the
  // dialog; Enter stores the number and Escape discards it.
  if (msg == WM_GETDLGCODE && lp != 0) {
    const auto* m = reinterpret_cast<const MSG*>(lp);
    if (m->message == WM_KEYDOWN && (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE)) {
      self->end_editor(m->wParam == VK_RETURN);
      return DLGC_WANTALLKEYS;
    }
  } else if (msg == WM_KILLFOCUS) {
    // Moving the focus elsewhere counts as accepting the number.
    self->end_editor(true);
  } else if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(window, &general_page::edit_proc, 1);
  }
  return DefSubclassProc(window, msg, wp, lp);
}

LRESULT general_page::tree_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  if (msg == WM_GETDLGCODE && lp != 0) {
    const auto* m = reinterpret_cast<const MSG*>(lp);
    // Claims Enter for the tree, so it does not press the dialog's default button while the tree
    // has the focus.
    if (m->message == WM_KEYDOWN && m->wParam == VK_RETURN) return DLGC_WANTALLKEYS;
  } else if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(window, &general_page::tree_proc, 2);
  }
  return DefSubclassProc(window, msg, wp, lp);
}

}  // namespace vorn::settings
