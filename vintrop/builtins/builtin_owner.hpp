// What the shell's own command actions ask of the main window: its window, the docking host and
// the active frames, the open dialog and the document objects, the configuration files, the
// settings dialog and keyboard map, and the interface languages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/guid.hpp"
#include "platform/base/types.hpp"

namespace vorn::docframe {
struct ISite;
class client_base;
}  // namespace vorn::docframe

namespace vintrop::builtins {

// A file type offered by the open dialog: its name and its pattern ("*.txt;*.log").
struct file_type {
  std::u16string name;
  std::u16string pattern;
};

// What the open dialog answers: the chosen paths and the zero-based index of the chosen type.
struct open_dialog_result {
  std::vector<std::u16string> paths;
  int type_index = 0;
};

class builtin_owner {
 public:
  virtual HWND main_hwnd() = 0;

  // ---- docking: the host (null before it exists) and the active frames (null when none held)
  virtual vorn::docframe::ISite* docking_host() = 0;
  virtual vorn::docframe::client_base* active_document_frame() = 0;
  virtual vorn::docframe::client_base* active_tool_frame() = 0;
  // Forgets the active document frame (before it is closed).
  virtual void forget_active_document_frame() = 0;

  // ---- documents
  // The file types the registered document objects offer, in registration order.
  virtual std::vector<file_type> document_file_types() = 0;
  // The open dialog over `owner` (multiple selection); nullopt when cancelled or failed.
  virtual std::optional<open_dialog_result> show_open_dialog(HWND owner, const std::vector<file_type>& types,
                                                             const GUID& client_id) = 0;
  // Offers the paths to each document object in registration order until one takes them.
  virtual void open_documents(const std::vector<std::u16string>& paths, int type_index) = 0;

  // ---- configuration files
  virtual void import_configuration() = 0;
  virtual void export_configuration() = 0;
  virtual void reset_configuration() = 0;

  // ---- dialogs
  // The settings dialog at `page_path` (empty: its default page) over `owner` (may be null).
  virtual void show_settings(HWND owner, std::u16string_view page_path) = 0;
  virtual void show_keyboard_map() = 0;
  // Whether this build has them: their commands stay disabled until it does.
  virtual bool has_settings_dialog() = 0;
  virtual bool has_keyboard_map() = 0;

  // ---- languages
  // The locale name of the installed language at the combo box's index (nullopt: none there).
  virtual std::optional<std::u16string> installed_language(int index) = 0;
  // The change-language operation of the site (silent flag clear): true when it was accepted.
  virtual bool change_language(std::u16string_view locale_name) = 0;
  // Offers a restart with the confirmation text.
  virtual void offer_restart(std::u16string_view confirmation) = 0;
  virtual std::u16string product_name() = 0;
  // The address of the online translation page.
  virtual std::u16string language_online_url() = 0;
  // Says that no program opened the page at `address` (perhaps seconds after it was asked for).
  virtual void report_unopened_page(std::u16string_view address) = 0;
  // A language combo box was made: fill it with the installed languages (current one selected)
  // and keep it to refill it when the language list changes.
  virtual void language_combo_created(HWND combo) = 0;

 protected:
  ~builtin_owner() = default;
};

}  // namespace vintrop::builtins
