/*
 * Lets the user choose the program's language, download further language packs and set the folder
 * that holds them. initialise fills the controls from the settings store, and fill_lists runs
 * again when online_languages_updated arrives and after a download. A download is followed by the
 * coroutine finish_download, which comes back to the UI thread and reaches the page only through
 * the shared liveness record, cleared when the window or the page goes. apply stores the folder
 * and passes the chosen language to the host; cancel writes back the values noted by initialise.
 * When the window is destroyed, a stored language that differs from the initial one leads to the
 * restart question.
 */
#include "vintrop/settings_ui/language_page.hpp"

#include <algorithm>
#include <string_view>

#include "platform/base/thread.hpp"
#include "platform/base/utf.hpp"
#include "platform/comctl/list_view.hpp"
#include "platform/comctl/notify.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/edit.hpp"
#include "platform/shell/auto_complete.hpp"
#include "platform/window/windows.hpp"
#include "quarn/ui_return.hpp"
#include "vintrop/settings_ui/detail/page_support.hpp"
#include "vintrop/settings_ui/detail/page_text.hpp"
#include "vintrop/settings_ui/pack_folder.hpp"
#include "vintrop/sites/general/show_message_box.hpp"
#include "vintrop/sites/theme/theme_site.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/net/online_languages.hpp"
#include "vorn/core/settings/settings_store.hpp"
#include "vorn/ui/dialogs/help_topics.hpp"
#include "vorn/ui/dialogs/win32_utils.hpp"
#include "vorn/ui/text/markup_escape.hpp"
#include "vorn/ui/theme/dark_mode.hpp"

#ifndef TESS_SITE_ADDRESS
// A build that defines its own address must end it with a slash, because language_online_url
// appends the path directly.
#define TESS_SITE_ADDRESS "https://www.qvxsoftware.example/"
#endif

namespace vorn::settings {

using detail::page_format;
using detail::page_text;

// Atomic, so a thread other than the UI thread can read or clear it without a lock.
std::atomic<bool> language_refresh_requested{false};

namespace {

constexpr std::uint32_t title_id = 0x9E683FC2;
constexpr std::uint32_t refresh_id = 0xD4F26634;
constexpr std::uint32_t refreshing_id = 0x24F91AC8;
constexpr std::uint32_t folder_error_id = 0x510BD739;
constexpr std::uint32_t restart_question_id = 0xDAB0744B;
constexpr std::uint32_t credits_heading_id = 0x452BFEEA;
constexpr std::string_view help_topic = "Languages";
constexpr GUID folder_dialog_client = make_guid("{E7ED455F-A9B7-4889-A480-060508564F42}");

// Announces an event that carries no data. Without process services nothing happens.
void publish(vorn::services::service_id id) {
  if (auto* services = vorn::services::process_services) services->query_service(id, nullptr, nullptr);
}

// The state image of a list item: 1 unchecked, 2 checked.
UINT state_image(HWND list, int item) {
  // The state image index sits in bits 12 to 15, so a checked row gives 0x2000 >> 12 = 2.
  return UINT(SendMessageW(list, LVM_GETITEMSTATE, WPARAM(item), LPARAM(LVIS_STATEIMAGEMASK))) >> 12;
}

// The current colour set's table (the theme site's), else the dialogs' table.
const vorn::theme::details::color_table& link_colours() {
  // The returned reference outlives the local `theme` pointer, so it relies on the theme's table
  // staying alive elsewhere.
  if (auto theme = detail::site_interface<vorn::theme::IThemeSite>())
    if (const auto* colours = theme->current_colors()) return *colours;
  return vorn::theme::dark_mode_colors();
}

}  // namespace

// Shared by the page and its download continuations: the page while its window lives.
struct language_page::liveness {
  language_page* page = nullptr;
};

std::u16string language_online_url() {
  return tess::utf8_to_utf16(TESS_SITE_ADDRESS) + u"dispatch/tavrenk3/lang-online";
}

std::u16string credits_markup(const vorn::language_entry& entry, const vorn::string_catalog* catalog) {
  // With nobody to name, the result is empty, so the heading isn't shown alone.
  if (entry.credits.empty()) return {};
  std::u16string lines;
  for (const auto& credit : entry.credits) {
    if (!lines.empty()) lines += u'\n';
    // Names and addresses are plain data; escaping keeps characters in them from being read as
    // markup.
    const std::u16string name = vorn::escape_markup(credit.name);
    const std::u16string email = credit.email ? vorn::escape_markup(*credit.email) : std::u16string();
    // The part between {1?<} and {1?>} appears only if argument 1 is true, and its leading space
    // belongs to it: a translator Ann without an address becomes "· Ann".
    lines += ts_printf::format(ts_printf::compiled_format(u"· {0}{1?<} [[[i{2}]]]{1?>}"), name,
                               credit.email.has_value(), email);
  }
  return ts_printf::format(ts_printf::compiled_format(u"[[[b{0}]]]\n\n{1}"),
                           page_text(catalog, credits_heading_id, u"Translated by"), lines);
}

// Waits for the downloads, comes back to the UI thread and finishes there, unless the page's
// window has gone or a later download replaced this one.
quarn::details::future<> finish_download(std::shared_ptr<language_page::liveness> alive,
                                         std::uint64_t generation, quarn::details::future<> downloads,
                                         DWORD ui_thread) {
  // The exception is kept and thrown again further down, because co_await is not allowed inside a
  // catch block and the switch to the UI thread has to happen on failure too.
  std::exception_ptr failure;
  try {
    co_await downloads;
  } catch (...) {
    failure = std::current_exception();
  }
  // The page is used on the UI thread only. Reading alive->page after this switch means that the
  // window can't go away between the test and the use.
  co_await quarn::details::post_ui_return{ui_thread};
  if (failure) std::rethrow_exception(failure);
  // `alive` is a parameter by value, so the coroutine holds the record even after the page is
  // deleted.
  language_page* page = alive->page;
  if (page == nullptr) throw quarn::details::operation_cancelled();
  // The page's counter has moved on if another download was started: number 1 finds 2 there and
  // ends quietly, leaving the page to the later one. A page that is gone ends as cancelled
  // instead.
  if (page->download_generation_ != generation) co_return;
  page->download_succeeded();
}

language_page::language_page(vorn::string_catalog* catalog, settings_store& store, page_host host)
    : basic_settings_page(catalog),
      store_(store),
      host_(std::move(host)),
      alive_(std::make_shared<liveness>()) {
  alive_->page = this;
  install_layout_messages();
  add_message_table({
      {WM_INITDIALOG,
       [this](vorn::windows::impl::message_record& m) {
         initialise();
         m.result = FALSE;
         return true;
       }},
      {WM_DESTROY,
       [this](vorn::windows::impl::message_record&) {
         // Returning false leaves WM_DESTROY open to further handling.
         destroyed();
         return false;
       }},
      {WM_NOTIFY,
       [this](vorn::windows::impl::message_record& m) {
         const auto* header = reinterpret_cast<const NMHDR*>(m.lparam);
         if (header != nullptr && header->code == PSN_HELP) {
           detail::show_help(help_topic);
           return true;
         }
         if (header == nullptr || header->idFrom != IDC_LANGUAGE_LIST || header->code != LVN_ITEMCHANGED)
           return false;
         on_item_changed(header);
         return true;
       }},
      {WM_COMMAND,
       [this](vorn::windows::impl::message_record& m) {
         switch (LOWORD(m.wparam)) {
           case IDC_LANGUAGE_REFRESH:
             request_refresh();
             return true;
           case IDC_LANGUAGE_DOWNLOAD:
             start_download();
             return true;
           case IDC_LANGUAGE_COMBO:
             if (HIWORD(m.wparam) != CBN_SELCHANGE) return false;
             // Marks the page only; the store and the language change in apply. CB_SETCURSEL does
             // not send CBN_SELCHANGE, so fill_lists doesn't mark the page by selecting an entry.
             set_modified();
             return true;
           case IDC_LANGUAGE_FOLDER:
             if (HIWORD(m.wparam) != EN_CHANGE) return false;
             set_modified();
             return true;
           case IDC_LANGUAGE_BROWSE:
             browse();
             return true;
           case IDHELP:
             detail::show_help(help_topic);
             return true;
           default:
             return false;
         }
       }},
  });
}

language_page::~language_page() {
  // Clears the record here as well, for a page that is deleted without having gone through
  // destroyed, so that a pending finish_download finds null.
  alive_->page = nullptr;
  cancel_.cancel();
}

std::u16string language_page::text(std::uint32_t id, std::u16string_view english) const {
  return page_text(catalog_, id, english);
}

std::u16string language_page::get_title() { return text(title_id, u"Language"); }

void language_page::initialise() {
  prepare_window();
  // While indexing, combo_ and list_ stay null, which makes fill_lists return at once.
  if (indexing()) return;
  combo_ = GetDlgItem(hwnd, IDC_LANGUAGE_COMBO);
  list_ = GetDlgItem(hwnd, IDC_LANGUAGE_LIST);
  // Noted before the page can change the store: cancel sets this language again, and destroyed
  // compares it with the stored one.
  initial_language_ = store_.root().language.currentLanguage;
  link_.attach(GetDlgItem(hwnd, IDC_LANGUAGE_LINK), language_online_url(), link_colours());
  // The report may come after the page is gone: it keeps only what it needs.
  link_.set_unopened_report([page = hwnd, message_box = host_.message_box](const std::u16string& url) {
    if (message_box)
      message_box(IsWindow(page) ? page : nullptr, vorn::help::unopened_page_message(url), {u"", 0, 3, 0});
  });

  // The control from the dialog template gives way to a richview with the same id. It is destroyed
  // first, so that a look-up by id finds the new window and not the old one.
  DestroyWindow(GetDlgItem(hwnd, IDC_LANGUAGE_CREDITS));
  vorn::ui::richview_create_params params;
  params.style = WS_CHILD | WS_VISIBLE;
  params.flags = vorn::ui::richview_read_only;
  credits_ = std::make_unique<vorn::ui::richview>(std::move(params));
  // For a child window the menu parameter carries the control id.
  credits_->window_parameters.menu = reinterpret_cast<HMENU>(std::intptr_t(IDC_LANGUAGE_CREDITS));
  credits_->set_color_table(&link_colours());
  credits_->create(hwnd);

  // A mask of 0 makes the last argument the complete set of extended styles, so any not named here
  // are cleared.
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LPARAM(LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES));
  // pszText points to non-const characters, hence the local array. The width of 100 is only a
  // start: fill_lists sizes the column to the view.
  char16_t column_text[] = u"None";
  LVCOLUMNW column;
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
  column.fmt = LVCFMT_LEFT;
  column.cx = 100;
  column.pszText = column_text;
  SendMessageW(list_, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));

  fill_lists();
  // An empty list after filling means that no online languages are known yet, so they are
  // requested without waiting for a click.
  if (online_.empty()) request_refresh();
  if (auto* services = vorn::services::process_services) {
    // The handler captures the page, so the registration is kept in updated_handler_, and
    // destroyed resets it before the controls go.
    updated_handler_ =
        vorn::services::scoped_registration(*services, online_languages_updated, [this](void*, void*) {
          fill_lists();
          return true;
        });
  }
  initial_folder_ = store_.root().language.languagePackFolder;
  SetWindowTextW(GetDlgItem(hwnd, IDC_LANGUAGE_FOLDER), initial_folder_.c_str());
  SHAutoComplete(GetDlgItem(hwnd, IDC_LANGUAGE_FOLDER), SHACF_FILESYSTEM);

  using namespace vorn::layout;
  constexpr unsigned product = IDC_LANGUAGE_PRODUCT_GROUP, online = IDC_LANGUAGE_ONLINE_GROUP,
                     storage = IDC_LANGUAGE_FOLDER_GROUP;
  constexpr unsigned combo = IDC_LANGUAGE_COMBO, note = IDC_LANGUAGE_NOTE, list = IDC_LANGUAGE_LIST;
  constexpr unsigned download = IDC_LANGUAGE_DOWNLOAD, refresh = IDC_LANGUAGE_REFRESH,
                     credits = IDC_LANGUAGE_CREDITS;
  constexpr unsigned link = IDC_LANGUAGE_LINK, folder = IDC_LANGUAGE_FOLDER,
                     browse_button = IDC_LANGUAGE_BROWSE;
  localized_multiline.push_back(IDC_LANGUAGE_NOTE);
  const int natural_buttons = measure_controls({IDC_LANGUAGE_DOWNLOAD, IDC_LANGUAGE_REFRESH});
  // Download and Refresh share the larger of their measured width and Download's own width.
  const scaled_value button_width =
      logical_length(std::max<LONG>(natural_buttons, control_size(download).cx), scale_pointer());
  const scaled_value link_width = logical_length(measure_controls({IDC_LANGUAGE_LINK}), scale_pointer());
  // The three groups are stacked from the top of the page to its bottom, each starting where the
  // one above ends. The combo box takes its left and right edges from the language list. The
  // height of the note is left open through a user variable, while the combo box, buttons, link
  // and folder field keep theirs. The widths of the credits and the list are tied by the factor
  // 0.8.
  add(layout_expr_combine(
      span(left_edge(product), left_edge(parent_id), 0), span(top_edge(product), top_edge(parent_id), 0),
      span(right_edge(storage), right_edge(parent_id), 0),
      span(bottom_edge(storage), bottom_edge(parent_id), 0), span(top_edge(online), bottom_edge(product), 0),
      span(top_edge(storage), bottom_edge(online), 0), span(left_edge(online), left_edge(product), 0),
      span(left_edge(storage), left_edge(product), 0), span(right_edge(online), right_edge(storage), 0),
      span(right_edge(product), right_edge(storage), 0), span(top_edge(combo), top_edge(product), 2 * dlu7_y),
      span(left_edge(combo), left_edge(list), 0), span(right_edge(combo), right_edge(list), 0),
      layout_control_item::heights(*this, {combo}), span(top_edge(note), bottom_edge(combo), dlu3_y),
      span(left_edge(note), left_edge(combo), 0), span(right_edge(note), right_edge(product), -(2 * dlu7_x)),
      span_equals_column(bottom_edge(note), top_edge(note), user_variable(0)),
      span(bottom_edge(note), bottom_edge(product), -dlu7_y),
      span(left_edge(list), left_edge(online), dlu7_x), span(top_edge(list), top_edge(online), 2 * dlu7_y),
      span(left_edge(download), right_edge(list), dlu7_x), span(top_edge(download), top_edge(list), 0),
      layout_control_item::heights(*this, {download, refresh}),
      span(right_edge(download), left_edge(download), button_width),
      span(right_edge(refresh), left_edge(refresh), button_width),
      span(top_edge(refresh), bottom_edge(download), dlu3_y),
      span(left_edge(refresh), left_edge(download), 0), span(top_edge(credits), bottom_edge(refresh), dlu3_y),
      span(left_edge(credits), left_edge(refresh), 0), span(right_edge(credits), right_edge(online), -dlu7_x),
      span(bottom_edge(credits), bottom_edge(list), 0),
      proportional_spans(layout_edge_pair::horizontal(credits), layout_edge_pair::horizontal(list), 0.8),
      span(top_edge(link), bottom_edge(list), dlu3_y), span(left_edge(link), left_edge(list), 0),
      layout_control_item::heights(*this, {link}), span(right_edge(link), left_edge(link), link_width),
      span(bottom_edge(link), bottom_edge(online), -dlu7_y),
      span(left_edge(folder), left_edge(storage), dlu7_x),
      span(top_edge(folder), top_edge(storage), 2 * dlu7_y), layout_control_item::heights(*this, {folder}),
      span(left_edge(browse_button), right_edge(folder), dlu3_x),
      span(top_edge(browse_button), top_edge(folder), 0), layout_control_item::size(*this, browse_button),
      span(right_edge(browse_button), right_edge(storage), -dlu7_x),
      span(bottom_edge(browse_button), bottom_edge(storage), -dlu7_y)));
  update_layout(true);
  // Setting the folder text sends EN_CHANGE, which marks the page modified. Clearing the mark last
  // makes the page start out unchanged.
  set_modified(false);
}

// Rebuilds both lists from the current data. Ticks that the user has set in the online list are
// lost.
void language_page::fill_lists() {
  if (combo_ == nullptr || list_ == nullptr) return;
  installed_ = vorn::get_installed_languages();
  SendMessageW(combo_, CB_RESETCONTENT, 0, 0);
  const std::u16string& current = store_.root().language.currentLanguage;
  int selected = -1;
  for (std::size_t i = 0; i < installed_.size(); ++i) {
    // Entry i of the box stands for installed_[i], and apply relies on that, so the box must keep
    // the order of insertion.
    SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(installed_[i].display_name.c_str()));
    if (selected < 0 && installed_[i].language_code == current) selected = int(i);
  }
  // If the current language is not installed, `selected` is still -1, which clears the selection;
  // apply then keeps the language as it is.
  SendMessageW(combo_, CB_SETCURSEL, WPARAM(selected), 0);

  // Row i of the list stands for online_[i]. on_item_changed and start_download use the row number
  // as the index, so the rows must not be sorted on their own.
  online_ = vorn::get_online_languages();
  SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
  for (std::size_t i = 0; i < online_.size(); ++i) {
    LVITEMW item;
    item.mask = LVIF_TEXT;
    item.iItem = int(i);
    item.pszText = const_cast<LPWSTR>(online_[i].display_name.c_str());
    SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  SendMessageW(list_, LVM_SETCOLUMNWIDTH, 0, LPARAM(LVSCW_AUTOSIZE_USEHEADER));

  HWND refresh = GetDlgItem(hwnd, IDC_LANGUAGE_REFRESH);
  // Undoes what request_refresh did to the button, whether or not a refresh was under way.
  SetWindowTextW(refresh, text(refresh_id, u"&Refresh").c_str());
  EnableWindow(refresh, TRUE);
  // Adding rows can itself send state changes that switch Download on. The new rows are all
  // unticked, so it is switched off last.
  EnableWindow(GetDlgItem(hwnd, IDC_LANGUAGE_DOWNLOAD), FALSE);
}

// Refresh stays disabled with its waiting text until fill_lists runs again, normally when
// online_languages_updated arrives.
void language_page::request_refresh() {
  language_refresh_requested = true;
  HWND refresh = GetDlgItem(hwnd, IDC_LANGUAGE_REFRESH);
  SetWindowTextW(refresh, text(refreshing_id, u"Refreshing…").c_str());
  EnableWindow(refresh, FALSE);
  if (!indexing()) publish(online_list_refresh_request);
}

void language_page::on_item_changed(const void* notification) {
  const auto& change = *static_cast<const NMLISTVIEW*>(notification);
  // An index of -1 means that the change applies to all items, so there is no single row to look
  // at.
  if (change.iItem < 0 || (change.uChanged & LVIF_STATE) == 0) return;
  // These bits differ only when a check box changes, such as 0x1000 to 0x2000 for a tick; a move
  // of the selection or the focus leaves them equal.
  if ((change.uOldState & LVIS_STATEIMAGEMASK) != (change.uNewState & LVIS_STATEIMAGEMASK)) {
    bool any = false;
    // One ticked row is enough, so the search stops at the first. start_download uses the same
    // test, so the button and the download agree on what is ticked.
    for (std::size_t i = 0; i < online_.size() && !any; ++i) any = state_image(list_, int(i)) != 1;
    EnableWindow(GetDlgItem(hwnd, IDC_LANGUAGE_DOWNLOAD), any);
  }
  // The credits follow the focused row, ticked or not. The bound is checked because the row number
  // serves as an index into online_.
  if ((change.uNewState & LVIS_FOCUSED) != 0 && credits_ != nullptr &&
      std::size_t(change.iItem) < online_.size())
    credits_->set_text(credits_markup(online_[std::size_t(change.iItem)], catalog_));
}

void language_page::start_download() {
  // Switched off before anything else, so that a second click can't start the same download again.
  EnableWindow(GetDlgItem(hwnd, IDC_LANGUAGE_DOWNLOAD), FALSE);
  // cancel_ is cancelled in destroyed and in the destructor and isn't renewed, so from then on no
  // download starts.
  if (cancel_.is_cancelled()) return;
  std::vector<vorn::language_entry> chosen;
  for (std::size_t i = 0; i < online_.size(); ++i)
    if (state_image(list_, int(i)) != 1) chosen.push_back(online_[i]);
  auto context = std::make_shared<vorn::language_download_context>();
  context->cancel = cancel_;
  // The folder comes from the store, not from the edit field: a path that was typed but not yet
  // applied is not used.
  context->pack_folder =
      std::filesystem::path(tess::utf16_to_utf8(store_.root().language.languagePackFolder));
  try {
    auto downloads = vorn::start_language_list_refresh(std::move(chosen), std::move(context));
    // The counter is raised before the coroutine gets its number, so this download is now the
    // current one: a third gets 3, and a second that is still running no longer matches. The
    // thread id is that of the UI thread, where finish_download continues.
    download_task_ =
        finish_download(alive_, ++download_generation_, std::move(downloads), GetCurrentThreadId());
  } catch (...) {
    // Nothing started: Download stays off until a check box changes.
  }
}

void language_page::download_succeeded() {
  EnableWindow(GetDlgItem(hwnd, IDC_LANGUAGE_DOWNLOAD), TRUE);
  publish(languages_changed);
  // Reads the installed languages again, so that new packs appear in the combo box. It also
  // unticks the online list and thereby switches Download off once more.
  fill_lists();
  // Opened last, when the box has its new content, to show the user what can now be chosen.
  SendMessageW(combo_, CB_SHOWDROPDOWN, TRUE, 0);
}

void language_page::browse() {
  if (!host_.pick_folder) return;
  const auto chosen = host_.pick_folder(hwnd, folder_text(), folder_dialog_client);
  // Without a choice both the field and the modified mark stay as they are.
  if (!chosen) return;
  SetWindowTextW(GetDlgItem(hwnd, IDC_LANGUAGE_FOLDER), chosen->c_str());
  set_modified();
}

std::u16string language_page::folder_text() const {
  return vorn::windows::window_text(GetDlgItem(hwnd, IDC_LANGUAGE_FOLDER));
}

bool language_page::validate() {
  // Without a window there is no typed folder to check, so the page doesn't block the dialog.
  if (hwnd == nullptr) return true;
  if (check_pack_folder(folder_text()) == folder_check::valid) return true;
  // The result is false even if the host has no message box; then the user gets no explanation.
  if (host_.message_box)
    host_.message_box(hwnd,
                      text(folder_error_id,
                           u"Language pack storage location must be a non-empty absolute path that "
                           u"references an existing folder."),
                      {u"", 0, 1, 0});
  return false;
}

bool language_page::store_folder() {
  const std::u16string typed = folder_text();
  // The store takes the new path only if this succeeds, so a failure leaves the previous folder in
  // the settings. What is stored is the text as typed.
  if (!make_pack_folder(store_.program_folder(), typed)) return false;
  store_.root().language.languagePackFolder = typed;
  return true;
}

bool language_page::apply() {
  if (hwnd == nullptr) return true;
  // The folder goes first: if it can't be stored, the language isn't changed either.
  if (!store_folder()) return false;
  const int selected = int(SendMessageW(combo_, CB_GETCURSEL, 0, 0));
  // No entry chosen (the current language is not installed): the language stays.
  if (selected < 0 || std::size_t(selected) >= installed_.size()) return true;
  if (!host_.set_language) return true;
  return host_.set_language(hwnd, installed_[std::size_t(selected)].language_code, false);
}

void language_page::cancel() {
  if (hwnd == nullptr) return;
  // store_folder reads the edit field, so the initial path has to be back in it before the call.
  SetWindowTextW(GetDlgItem(hwnd, IDC_LANGUAGE_FOLDER), initial_folder_.c_str());
  store_folder();
  if (host_.set_language) host_.set_language(hwnd, initial_language_, true);
}

void language_page::destroyed() {
  // Reset before anything else, so that a late update doesn't call fill_lists while the window is
  // going away.
  updated_handler_.reset();
  if (indexing()) return;
  // Compares the stored language, not the selected entry: a choice that was never applied raises
  // no question, while a page opened with "en" that leaves "de" in the store does.
  if (initial_language_ != store_.root().language.currentLanguage && host_.restart) {
    const std::u16string name = host_.product_name ? host_.product_name() : std::u16string();
    host_.restart(
        page_format(catalog_, restart_question_id,
                    u"{0} needs to be restarted to change the language. Do you want to restart now?", name));
  }
  // The download goes on alone and finds the page gone; nobody waits for it here.
  alive_->page = nullptr;
  // Without a task no download was started from this page, and there is nothing to cancel.
  if (download_task_) cancel_.cancel();
  // Matches the attach in initialise, which an indexing page never reaches because of the return
  // above.
  link_.detach();
}

}  // namespace vorn::settings
