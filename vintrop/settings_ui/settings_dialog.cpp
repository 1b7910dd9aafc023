/*
 * Runs the modal settings window from page collection to the closing result. The constructor sorts
 * the delivered pages into groups and registers message handlers, and `initialise` then fills the
 * tree and selects a row. From there the tree drives the page area: a selection change reaches
 * `show_entry`, the one place where the current page changes. Pages report edits through
 * `set_modified`, and the flags kept there decide which pages `on_ok` validates and applies and
 * which `on_cancel` cancels. Both end in `close`, which saves the position and page id in process
 * memory for the next opening.
 */
#include "vintrop/settings_ui/settings_dialog.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/base/utf.hpp"
#include "platform/comctl/tree_view.hpp"
#include "platform/controls/button.hpp"
#include "platform/controls/edit.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/settings_ui/detail/tree_items.hpp"
#include "vintrop/settings_ui/property_model.hpp"
#include "vintrop/settings_ui/search_index.hpp"
#include "vintrop/sites/general/show_message_box.hpp"
#include "vintrop/sites/vector/vector_site.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/ui/dialogs/localize_dialog.hpp"

namespace vorn::settings {

using detail::insert_tree_item;
using detail::next_tree_item;
using detail::tree_item_data;

namespace {

constexpr std::uint32_t cancel_text_id = 0x066E9C1B;
constexpr std::uint32_t close_text_id = 0x27CB3B23;
constexpr std::uint32_t general_text_id = 0x24B9216B;
constexpr std::uint32_t search_cue_id = 0x87C38416;
constexpr std::uint32_t settings_icon = 0x425678BD;
// Tags a tree row's data as a group pointer; page rows carry a plain page_entry pointer. User-mode
// addresses on 64-bit Windows leave the top bit clear, so masking it off gives back the exact
// pointer.
constexpr LPARAM group_bit = LPARAM(std::uint64_t(1) << 63);

// Process memory of the dialog: never written to the settings.
struct remembered_state {
  // A view that outlives the page objects, so it depends on `get_id` returning text with static
  // storage.
  std::u16string_view last_page_id;
  RECT rectangle{};
  bool has_rectangle = false;
};
remembered_state& remembered() {
  static remembered_state state;
  return state;
}

// A page that throws gets an empty title, so building the tree, searching and setting the caption
// carry on.
std::u16string title_of(const page_ptr& page) {
  try {
    return page->get_title();
  } catch (...) {
    return {};
  }
}

}  // namespace

void forget_settings_dialog_state() noexcept { remembered() = {}; }

settings_dlg::settings_dlg(std::u16string_view path, bool single_page, settings_dialog_context context)
    : context_(std::move(context)), path_copy_(path) {
  // Splits the member copy, not the argument: `page_id_` and `item_key_` are views and must point
  // into text that lives as long as the dialog.
  const page_path parts = split_page_path(path_copy_);
  page_id_ = parts.page_id;
  item_key_ = parts.item_key;
  install_layout_messages();
  // This message shares `on_command` with WM_COMMAND; the two differ only in the result reported
  // for a handled command, 0 for WM_COMMAND and 1 here.
  const UINT process_command = QVX_WM_PROCESSCOMMAND;
  add_message_table({
      {WM_INITDIALOG,
       [this](vorn::windows::impl::message_record& m) {
         initialise();
         // FALSE tells the dialog manager to leave the focus alone, because `initialise` puts it
         // on the page window.
         m.result = FALSE;
         return true;
       }},
      {WM_NOTIFY,
       [this](vorn::windows::impl::message_record& m) {
         const auto* header = reinterpret_cast<const NMHDR*>(m.lparam);
         if (header == nullptr || header->idFrom != IDC_SETTINGS_TREE || header->code != TVN_SELCHANGEDW)
           return false;
         on_selection_changed(*header);
         return true;
       }},
      {WM_COMMAND, [this](vorn::windows::impl::message_record& m) { return on_command(m, 0); }},
      {process_command, [this](vorn::windows::impl::message_record& m) { return on_command(m, 1); }},
  });
  // Raw pointers into `groups_` stay valid while it grows, since the vector moves the unique_ptrs
  // and not the records.
  std::unordered_map<std::string, group_record*> by_key;
  if (context_.pages) {
    context_.pages([&](page_ptr page) {
      if (!page) return;
      try {
        // The filter needs both the flag and a page id; with an empty id every page is kept. It
        // runs before the group lookup, so a rejected page does not create a group.
        if (single_page && !page_id_.empty() && page->get_id() != page_id_) return;
        const page_group group = page->get_group();
        // Pages with equal group keys share one record, and the first of them fixes its text and
        // order; later values are ignored.
        auto [it, added] = by_key.try_emplace(std::string(group.key), nullptr);
        if (added) {
          auto record = std::make_unique<group_record>();
          record->key = std::string(group.key);
          record->text = catalog_text_or_key(group.catalog, group.key);
          record->order = group.order;
          it->second = record.get();
          groups_.push_back(std::move(record));
        }
        auto entry = std::make_unique<page_entry>();
        entry->page = std::move(page);
        it->second->pages.push_back(std::move(entry));
      } catch (...) {
      }
    });
  }
  // Lets the sheet callbacks, which receive only the page pointer, find the matching entry. A
  // pointer not in this map is ignored by `set_modified` and reported unmodified by `is_modified`.
  for (auto& group : groups_)
    for (auto& entry : group->pages) page_map_[entry->page.get()] = entry.get();
}

// WM_SETICON does not transfer ownership, so the icon is kept for the window's lifetime and
// destroyed here.
settings_dlg::~settings_dlg() {
  if (icon_ != nullptr) DestroyIcon(icon_);
}

// Falls back to the English text when there is no catalog, when the lookup throws or when the
// entry is empty.
std::u16string settings_dlg::text_of(std::uint32_t id, std::u16string_view english) const {
  if (context_.catalog != nullptr) {
    try {
      const auto& entry = get_string(*context_.catalog, id);
      if (!entry.text.empty()) return std::u16string(entry.text);
    } catch (...) {
    }
  }
  return std::u16string(english);
}

// Returning false leaves the command unhandled and `m.result` untouched, which covers unknown ids
// and search box notifications other than EN_CHANGE.
bool settings_dlg::on_command(vorn::windows::impl::message_record& m, LRESULT handled_result) {
  const WORD id = LOWORD(m.wparam);
  const WORD code = HIWORD(m.wparam);
  switch (id) {
    case IDOK:
      on_ok();
      break;
    case IDCANCEL:
      on_cancel();
      break;
    case IDC_SETTINGS_SEARCH:
      if (code != EN_CHANGE) return false;
      on_search();
      break;
    case IDHELP:
      // Help belongs to the page, so the command is passed on to its window. Without a page it
      // still counts as handled.
      if (current_ != nullptr && current_->window != nullptr)
        SendMessageW(current_->window, WM_COMMAND, IDHELP, 0);
      break;
    default:
      return false;
  }
  m.result = handled_result;
  return true;
}

// Reports that repeat the present state return early, so the count equals the number of flagged
// entries. The buttons change only at the edges: with two edited pages the count runs 0, 1, 2 and
// OK is enabled at 1; withdrawing both runs 1, 0 and OK is disabled at 0.
void settings_dlg::set_modified(ISettingsPage* page, bool modified) {
  const auto it = page_map_.find(page);
  if (it == page_map_.end() || it->second->modified == modified) return;
  it->second->modified = modified;
  modified_count_ += modified ? 1 : -1;
  if (hwnd == nullptr) return;
  if (modified && modified_count_ == 1) {
    EnableWindow(GetDlgItem(hwnd, IDOK), TRUE);
    SetDlgItemTextW(hwnd, IDCANCEL, text_of(cancel_text_id, u"Cancel").c_str());
  } else if (!modified && modified_count_ == 0) {
    EnableWindow(GetDlgItem(hwnd, IDOK), FALSE);
    SetDlgItemTextW(hwnd, IDCANCEL, text_of(close_text_id, u"Close").c_str());
  }
}

bool settings_dlg::is_modified(ISettingsPage* page) {
  const auto it = page_map_.find(page);
  return it != page_map_.end() && it->second->modified;
}

// The order of steps matters. Localization precedes reading the caption, the placeholder is
// measured before it is destroyed, and the first page is shown before the layout is added, because
// the layout refers to the page window by its control id.
void settings_dlg::initialise() {
  if (context_.await_index)
    context_.await_index();
  else
    await_search_index();
  if (context_.catalog != nullptr) vorn::ui::localize_dialog(hwnd, *context_.catalog);
  if (IUnknown* provider = vintrop::sites::site_provider) {
    void* out = nullptr;
    if (SUCCEEDED(provider->QueryInterface(vorn::IVectorSite2::iid, &out)) && out != nullptr) {
      auto* vectors = static_cast<vorn::IVectorSite2*>(out);
      icon_ = vectors->render_small_icon(settings_icon, hwnd, 0);
      vectors->Release();
      if (icon_ != nullptr) {
        if (auto old = reinterpret_cast<HICON>(
                SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_))))
          DestroyIcon(old);
      }
    }
  }
  caption_ = vorn::windows::window_text(hwnd);
  tree_ = GetDlgItem(hwnd, IDC_SETTINGS_TREE);
  HWND area = GetDlgItem(hwnd, IDC_SETTINGS_PAGE_AREA);
  // The placeholder from the template marks where the first page goes. The rectangle is converted
  // from screen to client coordinates as two points.
  GetWindowRect(area, &page_rect_);
  MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&page_rect_), 2);
  // A page named in the path wins over the one remembered from the previous opening.
  if (page_id_.empty()) page_id_ = remembered().last_page_id;
  fill_tree_and_select();
  // The item key is meant for one page, so it is dropped when the requested page was not found and
  // another was selected instead.
  if (!item_key_.empty() && current_ != nullptr && current_->page->get_id() == page_id_) {
    try {
      current_->page->select_item(item_key_);
    } catch (...) {
    }
  }
  // The page window now carries the placeholder's id; removing the placeholder leaves one child
  // with that id for the layout to find.
  DestroyWindow(area);
  SendMessageW(GetDlgItem(hwnd, IDC_SETTINGS_SEARCH), EM_SETCUEBANNER, TRUE,
               reinterpret_cast<LPARAM>(text_of(search_cue_id, u"Search settings").c_str()));
  add_layout();
  update_layout(true);
  place_remembered();
  if (current_ != nullptr && current_->window != nullptr) SetFocus(current_->window);
}

// Selecting a row sends TVN_SELCHANGED before SendMessageW returns, so the page is already shown
// when this method ends. The fallback is the first group row, which opens that group's first page.
void settings_dlg::fill_tree_and_select() {
  HTREEITEM found = build_tree(page_id_);
  if (found == nullptr) found = next_tree_item(tree_, TVGN_ROOT, nullptr);
  if (found != nullptr) SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(found));
}

// Groups of equal order keep the sequence in which they were delivered: orders 20, 10, 10 come out
// as second, third, first. `groups_` itself is not reordered.
std::vector<settings_dlg::group_record*> settings_dlg::groups_by_order() const {
  std::vector<group_record*> ordered;
  for (const auto& group : groups_) ordered.push_back(group.get());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const group_record* a, const group_record* b) { return a->order < b->order; });
  return ordered;
}

// Replaces all rows with the groups and pages now visible, and returns the row of the first page
// whose id is `look_for`, or null when it is empty, unknown or hidden. The caller must select a
// row afterwards.
HTREEITEM settings_dlg::build_tree(std::u16string_view look_for) {
  // Deleting rows can move the selection and send notifications; this flag makes
  // `on_selection_changed` ignore them, so no page switch happens halfway through a rebuild.
  rebuilding_ = true;
  SendMessageW(tree_, WM_SETREDRAW, FALSE, 0);
  SendMessageW(tree_, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  HTREEITEM found = nullptr;
  const std::u16string general = text_of(general_text_id, u"General");
  for (group_record* group : groups_by_order()) {
    if (std::none_of(group->pages.begin(), group->pages.end(), [](const auto& e) { return e->visible; }))
      continue;
    HTREEITEM root = insert_tree_item(tree_, TVI_ROOT, group->text,
                                      reinterpret_cast<LPARAM>(group) | group_bit, -1, TVIS_EXPANDED);
    for (const auto& entry : group->pages) {
      if (!entry->visible) continue;
      std::u16string title = title_of(entry->page);
      // A page named like its group would repeat the row above it: "Keyboard" under "Keyboard" is
      // shown as "General". Only the row text changes; search and caption use the page's real
      // title.
      if (title == group->text) title = general;
      HTREEITEM item = insert_tree_item(tree_, root, title, reinterpret_cast<LPARAM>(entry.get()));
      if (!look_for.empty() && found == nullptr && entry->page->get_id() == look_for) found = item;
    }
  }
  SendMessageW(tree_, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(tree_, nullptr, TRUE);
  rebuilding_ = false;
  return found;
}

void settings_dlg::on_selection_changed(const NMHDR& header) {
  if (rebuilding_) return;
  const auto& notice = reinterpret_cast<const NMTREEVIEWW&>(header);
  if (notice.itemNew.hItem == nullptr) return;
  const LPARAM data = tree_item_data(tree_, notice.itemNew.hItem);
  if (data == 0) return;
  // For a group at 0x1230 the row holds 0x8000000000001230, and clearing the top bit restores
  // 0x1230. A group has no page of its own, so its first page is shown.
  if ((data & group_bit) != 0) {
    auto* group = reinterpret_cast<group_record*>(data & ~group_bit);
    if (!group->pages.empty()) show_entry(group->pages.front().get());
  } else {
    show_entry(reinterpret_cast<page_entry*>(data));
  }
}

// Leaves `entry.window` non-null if the substitute static control can be created, so a failed page
// is placed, hidden and laid out like the others. `create_failed` keeps `show_entry` from calling
// the page's `create` again.
void settings_dlg::create_page_window(page_entry& entry) {
  try {
    entry.window = entry.page->create(hwnd, this);
  } catch (...) {
    entry.window = nullptr;
  }
  if (entry.window != nullptr) return;
  // A page without a window shows an empty area; the failure is reported once.
  entry.create_failed = true;
  const std::string id = tess::utf16_to_utf8(entry.page->get_id());
  std::fprintf(stderr, "settings page \"%s\" could not create its window\n", id.c_str());
  entry.window = CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 0, 0, 0, hwnd, nullptr, nullptr, nullptr);
}

// The page being left is asked first, then the one being entered. If the second refuses, the first
// is activated again and `current_` stays as it was. For the very first page the answer is
// ignored, as there is no page to return to.
void settings_dlg::show_entry(page_entry* entry) {
  if (entry == nullptr || entry == current_) return;
  // The template's rectangle serves only the first page. Later pages take over the outgoing
  // window's rectangle, which reflects any resizing since then.
  RECT place = page_rect_;
  if (current_ != nullptr) {
    if (!current_->page->activate(false)) return;
    if (!entry->page->activate(true)) {
      current_->page->activate(true);
      return;
    }
    if (current_->window != nullptr) {
      // Gives up the page area id, so that only the shown page carries it and the layout rules
      // apply to that window.
      SetWindowLongPtrW(current_->window, GWLP_ID, -1);
      GetWindowRect(current_->window, &place);
      MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&place), 2);
      ShowWindow(current_->window, SW_HIDE);
    }
  } else {
    entry->page->activate(true);
  }
  current_ = entry;
  if (entry->window == nullptr && !entry->create_failed) create_page_window(*entry);
  if (entry->window != nullptr) {
    SetWindowLongPtrW(entry->window, GWLP_ID, IDC_SETTINGS_PAGE_AREA);
    SetWindowPos(entry->window, nullptr, place.left, place.top, place.right - place.left,
                 place.bottom - place.top, SWP_SHOWWINDOW | SWP_NOZORDER);
  }
  set_caption(*entry);
}

// The caption is rebuilt from the stored original each time, so titles do not pile up: page
// "Colors" in a window captioned "Settings" gives "Colors: Settings".
void settings_dlg::set_caption(const page_entry& entry) {
  const std::u16string text = title_of(entry.page) + u": " + caption_;
  SetWindowTextW(hwnd, text.c_str());
}

// The search yields page titles, best candidate first as far as selection is concerned: the page
// matching the first result is opened. At most 259 characters of the box are used, leaving room
// for the terminator.
void settings_dlg::on_search() {
  char16_t buffer[260]{};
  GetDlgItemTextW(hwnd, IDC_SETTINGS_SEARCH, buffer, 260);
  const std::u16string_view text(buffer);
  const std::vector<std::u16string> results =
      context_.search ? context_.search(text) : query_search_index(text);
  bool changed = false;
  for (auto& group : groups_) {
    for (auto& entry : group->pages) {
      // No results means no filter, so the whole tree comes back instead of an empty one.
      const bool visible = results.empty() ||
                           std::find(results.begin(), results.end(), title_of(entry->page)) != results.end();
      changed |= visible != entry->visible;
      entry->visible = visible;
    }
  }
  // When the same pages stay visible, the tree, the selection and the current page are left alone.
  if (!changed) return;
  build_tree({});
  HTREEITEM select = nullptr;
  if (!results.empty()) {
    for (HTREEITEM root = next_tree_item(tree_, TVGN_ROOT, nullptr); root != nullptr && select == nullptr;
         root = next_tree_item(tree_, TVGN_NEXT, root)) {
      for (HTREEITEM item = next_tree_item(tree_, TVGN_CHILD, root); item != nullptr;
           item = next_tree_item(tree_, TVGN_NEXT, item)) {
        // Rows below a root are page rows, so their data has no group tag and can be cast
        // directly.
        const auto* entry = reinterpret_cast<const page_entry*>(tree_item_data(tree_, item));
        if (entry != nullptr && title_of(entry->page) == results.front()) {
          select = item;
          break;
        }
      }
    }
  }
  if (select == nullptr)
    select = next_tree_item(tree_, TVGN_CHILD, next_tree_item(tree_, TVGN_ROOT, nullptr));
  if (select != nullptr) SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(select));
}

// Returns a snapshot, so a page that changes its modified flag during `apply` or `cancel` does not
// disturb the caller's loop.
std::vector<settings_dlg::page_entry*> settings_dlg::modified_pages() const {
  std::vector<page_entry*> list;
  for (const auto& group : groups_)
    for (const auto& entry : group->pages)
      if (entry->modified) list.push_back(entry.get());
  return list;
}

// Every modified page must validate before any is applied. A page that refuses is brought to the
// front and the dialog stays open. With nothing modified both loops are empty and the dialog
// closes.
void settings_dlg::on_ok() {
  const std::vector<page_entry*> pages = modified_pages();
  for (page_entry* entry : pages) {
    if (!entry->page->validate()) {
      show_entry(entry);
      return;
    }
  }
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (!pages[i]->page->apply()) {
      // If the third of three pages fails, i is 2 and pages 0 and 1 are cancelled; the failing
      // page is shown and not cancelled.
      for (std::size_t j = 0; j < i; ++j) pages[j]->page->cancel();
      show_entry(pages[i]);
      return;
    }
  }
  close(IDOK);
}

void settings_dlg::on_cancel() {
  for (page_entry* entry : modified_pages()) entry->page->cancel();
  close(IDCANCEL);
}

// Saves the state while the window and the current page still exist, whichever button closed the
// dialog.
void settings_dlg::close(INT_PTR result) {
  RECT r{};
  if (GetWindowRect(hwnd, &r)) {
    remembered().rectangle = r;
    remembered().has_rectangle = true;
  }
  if (current_ != nullptr) remembered().last_page_id = current_->page->get_id();
  EndDialog(hwnd, result);
}

// The rules form a chain from the bottom right corner: Help is tied to the dialog, Cancel to Help,
// OK to Cancel, and the page ends above OK. The search box keeps its size at the top left, so a
// wider dialog widens only the page, while a taller one stretches both page and tree.
void settings_dlg::add_layout() {
  using namespace vorn::layout;
  constexpr unsigned search = IDC_SETTINGS_SEARCH, tree = IDC_SETTINGS_TREE, page = IDC_SETTINGS_PAGE_AREA;
  constexpr unsigned ok = IDOK, cancel = IDCANCEL, help = IDHELP;
  const int buttons[] = {IDOK, IDCANCEL, IDHELP};
  const scaled_value common = common_width(std::span<const int>(buttons));
  const scaled_value template_width = logical_length(control_size(ok).cx, scale_pointer());
  // The buttons share the larger of the two widths: 90 against a template width of 75 gives 90,
  // while 60 gives 75.
  const scaled_value width = common.value > template_width.value ? common : template_width;
  layout_expression e = layout_expr_combine(
      span(left_edge(search), left_edge(parent_id), dlu7_x),
      span(top_edge(search), top_edge(parent_id), dlu7_y), layout_control_item::size(*this, search),
      span(left_edge(tree), left_edge(search), 0), span(top_edge(tree), bottom_edge(search), dlu3_y),
      span(right_edge(tree), right_edge(search), 0), span(bottom_edge(tree), bottom_edge(page), 0),
      span(left_edge(page), right_edge(search), dlu3_x), span(top_edge(page), top_edge(parent_id), dlu7_y),
      span(right_edge(page), right_edge(parent_id), -dlu7_x), span(bottom_edge(page), top_edge(ok), -dlu3_y),
      span(right_edge(help), right_edge(parent_id), -dlu7_x),
      span(bottom_edge(help), bottom_edge(parent_id), -dlu7_y),
      span(right_edge(cancel), left_edge(help), -dlu7_x), span(top_edge(cancel), top_edge(help), 0),
      span(right_edge(ok), left_edge(cancel), -dlu7_x), span(top_edge(ok), top_edge(cancel), 0),
      layout_control_item::heights(*this, {ok, cancel, help}));
  for (const unsigned id : {ok, cancel, help}) e.append(span(right_edge(id), left_edge(id), width));
  add(std::move(e));
}

// Restores the last size and moves the window into the work area of the nearest monitor. With a
// work area from 0 to 1920, a width of 800 and a remembered left of 1500, the window goes to 1120.
// One wider than the work area starts at its left edge, because the outer `max` wins.
void settings_dlg::place_remembered() {
  const remembered_state& state = remembered();
  if (!state.has_rectangle) return;
  const RECT& r = state.rectangle;
  const LONG width = r.right - r.left;
  const LONG height = r.bottom - r.top;
  MONITORINFO info;
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &info)) return;
  const RECT& work = info.rcWork;
  const LONG left = std::max(work.left, std::min(r.left, work.right - width));
  const LONG top = std::max(work.top, std::min(r.top, work.bottom - height));
  SetWindowPos(hwnd, nullptr, left, top, width, height, SWP_NOACTIVATE | SWP_NOZORDER);
}

INT_PTR run_settings_dialog(HWND owner, std::u16string_view path, bool single_page,
                            settings_dialog_context context) {
  // The dialog object owns the pages and lives on the stack, so they stay available through the
  // whole modal loop.
  settings_dlg dialog(path, single_page, std::move(context));
  return dialog.run_modal(owner);
}

}  // namespace vorn::settings
