/*
 * Runs a dialog page that edits a storage location and a file path, and puts them into the shared
 * settings root only in apply(). The message table routes clicks to the handlers, and
 * read_controls() copies the controls into choice_ and path_ before they are checked or applied.
 * apply() changes the root, may load an existing file into it, and saves through save_now().
 * destroyed() then compares the location noted at construction with the one in force to decide
 * what to clean up. File pickers, message boxes and the restart are host callbacks that may be
 * unset, so each is tested before it is called.
 */
#include "vintrop/settings_ui/storage_page.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"
#include "platform/comctl/notify.hpp"
#include "platform/controls/button.hpp"
#include "platform/controls/edit.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/settings_files/settings_files.hpp"
#include "vintrop/settings_ui/detail/page_support.hpp"
#include "vintrop/settings_ui/detail/page_text.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/settings/settings_store.hpp"
#include "vorn/ui/dialogs/win32_utils.hpp"

namespace vorn::settings {

using detail::page_format;
using detail::page_text;

namespace {

// Each text id goes to page_text or page_format together with its English wording, so an id and
// its wording must be changed as a pair.
constexpr std::uint32_t title_id = 0x545364E3;
constexpr std::uint32_t path_cue_id = 0x1439921D;
constexpr std::uint32_t import_question_id = 0xD6B0CE45;
constexpr std::uint32_t exported_id = 0x1C01B617;
constexpr std::uint32_t file_error_id = 0x3383AB8E;
constexpr std::uint32_t imported_id = 0x946A0EEA;
constexpr std::uint32_t restart_question_id = 0x322A7398;
constexpr std::uint32_t reset_question_id = 0x5B010119;
constexpr vorn::services::service_id settings_reloaded = 0x4663BB51;
// The help pages' section on where settings are kept.
constexpr std::string_view help_topic = "Settings Storage";

// Only this answer lets an import or a reset go ahead; any other counts as No.
constexpr std::int32_t yes_button = 6;

constexpr vorn::ui::message_box_options info_box{u"", 0, 4, 0};
constexpr vorn::ui::message_box_options error_box{u"", 0, 1, 0};
constexpr vorn::ui::message_box_options question_box{u"", 4, 2, 0};

// Indexed by the location values: 0 registry, 1 portable, 2 external. read_controls() stores the
// index itself as the choice, so reordering this array would change which location a radio button
// saves.
constexpr int radio_ids[] = {IDC_STORAGE_REGISTRY, IDC_STORAGE_PORTABLE, IDC_STORAGE_EXTERNAL};

// Only a leading slash counts: "/home/a/s.json" passes, while "s.json", "~/s.json" and an empty
// path do not.
bool is_absolute_path(std::u16string_view path) { return !path.empty() && path.front() == u'/'; }

}  // namespace

bool folder_is_writable(const std::filesystem::path& folder) {
  // mkstemp replaces the six X characters in place, so the name must be a writable buffer, and the
  // unlink below needs the changed name.
  std::string name = (folder / ".settings-probe-XXXXXX").string();
  // The temporary unique_fd closes the descriptor at the end of this condition, so only the name
  // is left to remove.
  if (!tess::unique_fd(::mkstemp(name.data()))) return false;
  ::unlink(name.c_str());
  return true;
}

// The store is held by reference and must outlive the page, since destroyed() still reads it. The
// two at_open values are const copies that stay as they were however often the page is applied.
storage_page::storage_page(vorn::string_catalog* catalog, settings_store& store, page_host host)
    : basic_settings_page(catalog),
      store_(store),
      host_(std::move(host)),
      choice_(store.root().locationType),
      choice_at_open_(store.root().locationType),
      path_(store.root().externalFile),
      path_at_open_(store.root().externalFile) {
  install_layout_messages();
  add_message_table({
      {WM_INITDIALOG,
       [this](vorn::windows::impl::message_record& m) {
         initialise();
         // A TRUE result for WM_INITDIALOG lets the dialog manager give the focus to its default
         // control.
         m.result = TRUE;
         return true;
       }},
      {WM_DESTROY,
       [this](vorn::windows::impl::message_record&) {
         destroyed();
         return false;
       }},
      {WM_NOTIFY,
       [](vorn::windows::impl::message_record& m) {
         const auto* header = reinterpret_cast<const NMHDR*>(m.lparam);
         if (header == nullptr || header->code != PSN_HELP) return false;
         detail::show_help(help_topic);
         return true;
       }},
      {WM_COMMAND,
       [this](vorn::windows::impl::message_record& m) {
         switch (LOWORD(m.wparam)) {
           case IDC_STORAGE_PATH:
             // Other notifications of the edit control are left alone. A change only marks the
             // page; the text itself is picked up later by read_controls().
             if (HIWORD(m.wparam) != EN_CHANGE) return false;
             set_modified();
             return true;
           case IDC_STORAGE_REGISTRY:
           case IDC_STORAGE_PORTABLE:
           case IDC_STORAGE_EXTERNAL:
             read_controls();
             enable_path_controls();
             set_modified();
             return true;
           case IDC_STORAGE_BROWSE:
             browse();
             return true;
           case IDC_STORAGE_EXPORT:
             export_settings();
             return true;
           case IDC_STORAGE_IMPORT:
             import_settings();
             return true;
           case IDC_STORAGE_RESET:
             reset_settings();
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

std::u16string storage_page::text(std::uint32_t id, std::u16string_view english) const {
  return page_text(catalog_, id, english);
}

std::u16string storage_page::get_title() { return text(title_id, u"Settings"); }

// While the page is built for the search index this stops after prepare_window(), so no probe file
// is made and no settings are written to the controls. destroyed() makes the same test and skips
// its cleanup.
void storage_page::initialise() {
  prepare_window();
  if (indexing()) return;
  // A unique probe name: an interrupted probe never leaves a portable marker behind.
  if (!folder_is_writable(store_.program_folder())) {
    EnableWindow(GetDlgItem(hwnd, IDC_STORAGE_PORTABLE), FALSE);
    // A disabled button must not stay the checked one, so the page falls back to the registry. The
    // root still says portable until apply().
    if (choice_ == portable) choice_ = registry;
  }

  using namespace vorn::layout;
  constexpr unsigned location = IDC_STORAGE_LOCATION_GROUP, management = IDC_STORAGE_MANAGEMENT_GROUP;
  constexpr unsigned reg = IDC_STORAGE_REGISTRY, port = IDC_STORAGE_PORTABLE, ext = IDC_STORAGE_EXTERNAL;
  constexpr unsigned path = IDC_STORAGE_PATH, browse_button = IDC_STORAGE_BROWSE;
  constexpr unsigned exp = IDC_STORAGE_EXPORT, imp = IDC_STORAGE_IMPORT, rst = IDC_STORAGE_RESET;
  const scaled_value radio_width = logical_length(
      measure_controls({IDC_STORAGE_REGISTRY, IDC_STORAGE_PORTABLE, IDC_STORAGE_EXTERNAL}), scale_pointer());
  const int natural_buttons = measure_controls({IDC_STORAGE_EXPORT, IDC_STORAGE_IMPORT, IDC_STORAGE_RESET});
  // One width serves all three buttons: the widest text, but never less than the width the Export
  // button already has.
  const scaled_value button_width =
      logical_length(std::max<LONG>(natural_buttons, control_size(exp).cx), scale_pointer());
  // Each span ties an edge to another edge plus a distance. Browse hangs from the right side of
  // the page and the path field ends just before it, so the path field takes up a change of page
  // width. The location group ends below the path and the management group starts under it. Only
  // Export is centred; Import and Reset copy its left edge and share its width, so the three line
  // up.
  add(layout_expr_combine(
      span(top_edge(location), top_edge(parent_id), 0), span(left_edge(location), left_edge(parent_id), 0),
      span(right_edge(location), right_edge(parent_id), 0),
      span(left_edge(reg), left_edge(parent_id), 4 * dlu7_x),
      span(top_edge(reg), top_edge(location), 2 * dlu7_y), span(top_edge(port), bottom_edge(reg), dlu7_y),
      span(top_edge(ext), bottom_edge(port), dlu7_y), span(left_edge(port), left_edge(reg), 0),
      span(left_edge(ext), left_edge(reg), 0),
      layout_control_item::heights(*this, {reg, port, ext, path, exp, imp, rst}),
      span(right_edge(reg), left_edge(reg), radio_width),
      span(right_edge(port), left_edge(port), radio_width),
      span(right_edge(ext), left_edge(ext), radio_width), span(left_edge(path), left_edge(ext), 2 * dlu7_x),
      span(top_edge(path), bottom_edge(ext), dlu7_y), layout_control_item::size(*this, browse_button),
      span(right_edge(browse_button), right_edge(parent_id), -(2 * dlu7_x)),
      span(top_edge(browse_button), top_edge(path), 0),
      span(left_edge(browse_button), right_edge(path), dlu3_x),
      span(bottom_edge(location), bottom_edge(path), 2 * dlu7_y),
      span(top_edge(management), bottom_edge(location), dlu3_y),
      span(left_edge(management), left_edge(parent_id), 0),
      span(right_edge(management), right_edge(parent_id), 0),
      span(bottom_edge(management), bottom_edge(rst), 2 * dlu7_y),
      span(top_edge(exp), top_edge(management), 3 * dlu7_y), centred_horizontally(exp, parent_id),
      span(top_edge(imp), bottom_edge(exp), dlu7_y), span(top_edge(rst), bottom_edge(imp), dlu7_y),
      span(left_edge(imp), left_edge(exp), 0), span(left_edge(rst), left_edge(exp), 0),
      span(right_edge(exp), left_edge(exp), button_width),
      span(right_edge(imp), left_edge(imp), button_width),
      span(right_edge(rst), left_edge(rst), button_width)));
  update_layout(true);
  // Must come before enable_path_controls(), which reads the controls back and would otherwise
  // replace choice_ and path_ with the blank state of a new dialog.
  write_controls();
  enable_path_controls();
  // Comes last because filling the path field can raise EN_CHANGE, whose handler marks the page as
  // modified.
  set_modified(false);
}

// Overwrites both choice_ and path_, so a new value set in either must reach the controls before
// this runs again. With no button checked the choice is the registry.
void storage_page::read_controls() {
  path_ = vorn::windows::window_text(GetDlgItem(hwnd, IDC_STORAGE_PATH));
  choice_ = registry;
  for (std::int32_t i = 0; i < 3; ++i) {
    if (IsDlgButtonChecked(hwnd, radio_ids[i]) == BST_CHECKED) {
      choice_ = i;
      break;
    }
  }
}

void storage_page::write_controls() {
  SetWindowTextW(GetDlgItem(hwnd, IDC_STORAGE_PATH), path_.c_str());
  // The stored number may lie outside the enum: 7 checks the external button and -1 the registry
  // one, so one button is checked in every case.
  const std::int32_t checked = std::clamp<std::int32_t>(choice_, registry, external);
  for (std::int32_t i = 0; i < 3; ++i)
    CheckDlgButton(hwnd, radio_ids[i], i == checked ? BST_CHECKED : BST_UNCHECKED);
}

// Works from the buttons as they stand now, so it also refreshes choice_ and path_. The path field
// and Browse are enabled only for the external location.
void storage_page::enable_path_controls() {
  read_controls();
  const bool on = choice_ == external;
  EnableWindow(GetDlgItem(hwnd, IDC_STORAGE_PATH), on);
  EnableWindow(GetDlgItem(hwnd, IDC_STORAGE_BROWSE), on);
  if (on)
    vorn::windows::set_cue_banner(
        GetDlgItem(hwnd, IDC_STORAGE_PATH),
        text(path_cue_id, u"Enter the full path to the settings file or click Browse button"));
}

void storage_page::browse() {
  try {
    vorn::services::IServices* services = vorn::services::process_services;
    if (services == nullptr || !host_.save_file) return;
    const auto type = vintrop::settings_files::settings_file_type_of(*services, catalog_);
    const auto chosen = host_.save_file(hwnd, type.filter, type.default_extension,
                                        vintrop::settings_files::settings_file_dialog_client);
    if (!chosen || chosen->empty()) return;
    // Reads first to keep the radio button the user has checked; done after the next line, it
    // would put the old text back over the chosen path.
    read_controls();
    path_ = *chosen;
    write_controls();
    set_modified();
  } catch (...) {
  }
}

// Without a window nothing was edited, so there is nothing to refuse. An empty external path
// passes here, but apply() turns it down.
bool storage_page::validate() {
  if (hwnd == nullptr) return true;
  read_controls();
  // A relative path would be resolved against whatever the working folder is at save time.
  if (choice_ == external && !path_.empty() && !is_absolute_path(path_)) {
    SetFocus(GetDlgItem(hwnd, IDC_STORAGE_PATH));
    return false;
  }
  return true;
}

// The flag picks one word of the sentence: true gives "creating", false gives "opening". Without a
// message box the error goes unreported.
void storage_page::show_file_error(bool creating, const std::u16string& path, HRESULT hr) {
  if (!host_.message_box) return;
  const std::u16string message = vorn::windows::format_system_message(DWORD(hr));
  host_.message_box(
      hwnd,
      page_format(catalog_, file_error_id,
                  u"There was an error {0?<}creating{0?|}opening{0?>} file \"{1}\": {2} ({3ub016})", creating,
                  path, message, std::uint32_t(hr)),
      error_box);
}

// Saves to whatever location the root names, so the caller must set the root first. A system error
// is reported with the file or registry key that belongs to that location.
bool storage_page::save_now() {
  try {
    store_.save_app_settings();
    // A save made under dont_save does not count as written, which keeps destroyed() from removing
    // the old portable file.
    new_location_written_ = !store_.root().dont_save;
    return true;
  } catch (const std::system_error& e) {
    std::u16string where;
    switch (store_.root().locationType) {
      case portable:
        where = tess::utf8_to_utf16(store_.portable_settings_path().string());
        break;
      case external:
        where = store_.root().externalFile;
        break;
      default:
        where = store_.full_key_path();
        break;
    }
    show_file_error(true, where, HRESULT_FROM_WIN32(DWORD(e.code().value())));
  } catch (...) {
    show_file_error(true, store_.root().externalFile, E_FAIL);
  }
  return false;
}

// The root takes the new location first, because save_now() writes to the place the root names. An
// external file that can be opened may be imported before that save. A refused path sets the focus
// on its field and leaves the root untouched.
bool storage_page::apply() {
  if (hwnd == nullptr) return true;
  read_controls();
  if (choice_ == external && (path_.empty() || !is_absolute_path(path_))) {
    SetFocus(GetDlgItem(hwnd, IDC_STORAGE_PATH));
    return false;
  }
  root_component& root = store_.root();
  const std::int32_t previous_location = root.locationType;
  const std::u16string previous_file = root.externalFile;
  root.locationType = choice_;
  // Puts the old location and file name back when the save fails, so the root does not go on
  // naming a place that was not written.
  auto saved_or_undone = [&] {
    if (save_now()) return true;
    root.locationType = previous_location;
    root.externalFile = previous_file;
    return false;
  };
  if (choice_ != external) return saved_or_undone();
  root.externalFile = path_;
  // Compared with the values at construction: if both match, the file is neither offered for
  // import nor written here.
  if (choice_at_open_ == external && path_ == path_at_open_) return true;
  const std::filesystem::path file(tess::utf16_to_utf8(path_));
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened has nothing to import, so the save goes ahead without a question.
  if (!in) return saved_or_undone();
  const std::u16string question = text(
      import_question_id,
      u"Specified file already exists. Do you want to import its contents now? If you click No, file will be "
      u"overwritten with current settings.");
  const bool import = host_.message_box && host_.message_box(hwnd, question, question_box) == yes_button;
  if (!import) return saved_or_undone();
  std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool imported = false;
  if (!in.bad() && !json.empty()) {
    try {
      // Loads into a separate root, so a file that throws or loads only in part cannot leave the
      // running settings half replaced. A true result from the loader is treated as a failure too.
      root_component fresh;
      if (load_settings_from_json(json, fresh, 0)) throw std::runtime_error("partly loaded");
      // The file names where it was written; the user's choice of location stays, and so do
      // the local temporary and language-pack folders.
      fresh.locationType = external;
      fresh.externalFile = path_;
      fresh.tempFolderOverride = root.tempFolderOverride;
      fresh.language.languagePackFolder = root.language.languagePackFolder;
      fresh.dont_save = root.dont_save;
      root = fresh;
      imported = true;
    } catch (...) {
      // Unreadable: the current settings stay.
    }
  }
  // The new location holds a whole save before the old one may be left.
  if (!saved_or_undone()) return false;
  // Sent only after the save has succeeded, and only when the settings really came from the file.
  if (auto* services = vorn::services::process_services; services != nullptr && imported) {
    std::uint8_t reloaded_flag = 0;
    services->query_service(settings_reloaded, &reloaded_flag, nullptr);
  }
  return true;
}

void storage_page::destroyed() {
  if (indexing()) return;
  // Asks the store rather than choice_, which may hold a choice that was never applied. Opened on
  // portable, switched to registry and cancelled, the store still says portable and the file
  // stays.
  const std::int32_t now = store_.root().locationType;
  if (choice_at_open_ == portable && now != portable && new_location_written_) {
    // The error_code overload does not throw, so a file that cannot be removed does not disturb
    // the closing of the window.
    std::error_code ignored;
    std::filesystem::remove(store_.portable_settings_path(), ignored);
  }
  if (choice_at_open_ == external && now != external) store_.root().externalFile.clear();
}

// The host does the writing and hands back a result and a path. E_INVALIDARG ends quietly, with
// neither a success nor an error message.
void storage_page::export_settings() {
  if (!host_.settings_file) return;
  const auto result = host_.settings_file(true, hwnd);
  if (result.result == E_INVALIDARG) return;
  if (SUCCEEDED(result.result)) {
    if (host_.message_box)
      host_.message_box(hwnd, text(exported_id, u"Settings have been successfully saved to a file."),
                        info_box);
    return;
  }
  show_file_error(true, result.path, result.result);
}

void storage_page::import_settings() {
  if (!host_.settings_file) return;
  const auto result = host_.settings_file(false, hwnd);
  if (result.result == E_INVALIDARG) return;
  if (FAILED(result.result)) {
    show_file_error(false, result.path, result.result);
    return;
  }
  if (host_.message_box)
    host_.message_box(hwnd, text(imported_id, u"Settings have been successfully imported."), info_box);
  // The question is built before the sheet is closed, because text() needs the page and its
  // catalog.
  const std::u16string question = text(
      restart_question_id,
      u"It is recommended to restart application to apply imported settings. Do you want to restart now?");
  page_host host = host_;  // the page may be gone once the dialog has closed
  if (sheet_ != nullptr) sheet_->press_ok();
  if (host.restart) host.restart(question);
}

// Nothing is erased without a Yes, so a host with no message box cannot reset at all. A system
// error returns before dont_save is set, and the session carries on as before.
void storage_page::reset_settings() {
  const std::u16string question = text(
      reset_question_id, u"Application needs to be restarted to reset settings. Do you want to continue?");
  if (!host_.message_box || host_.message_box(hwnd, question, question_box) != yes_button) return;
  try {
    store_.reset_stored_settings();
  } catch (const std::system_error& e) {
    show_file_error(true, store_.full_key_path(), HRESULT_FROM_WIN32(DWORD(e.code().value())));
    return;
  }
  // Set before OK is pressed, so a save_now() that follows cannot report the location as written.
  store_.root().dont_save = true;
  // Copied for the same reason as in import_settings(): pressing OK may end the page that owns
  // host_.
  page_host host = host_;
  if (sheet_ != nullptr) sheet_->press_ok();
  if (host.restart) host.restart(u"");
}

}  // namespace vorn::settings
