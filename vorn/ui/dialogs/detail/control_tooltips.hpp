// What localize_dialog attaches to a dialog: the tooltip of static texts that no longer fit,
// and in corrections mode the registered windows with the two edit popups that correct their
// texts. Deletes itself after the dialog's WM_NCDESTROY, when it merges its corrections into
// the catalog.
#pragma once

#include <string>
#include <unordered_map>

#include "platform/base/types.hpp"
#include "vorn/core/text/string_catalog.hpp"

namespace vorn::ui::detail {

class control_tooltips {
 public:
  // Subclasses the dialog; the object is then owned by the dialog window.
  static control_tooltips* attach(HWND dialog, string_catalog& catalog);

  // Translates one window's text; registers it for corrections while the mode is on.
  void localize_window_text(HWND window, bool is_static, bool is_dialog);

  // The edit popup over a registered window (`rect` in screen pixels; null: the window's own).
  void open_editor(HWND window, const RECT* rect);

  // Read access for tests.
  HWND tooltip() const { return tooltip_; }
  HWND single_line_editor() const { return single_line_; }
  HWND multi_line_editor() const { return multi_line_; }
  HWND active_editor() const { return active_; }
  bool registered(HWND window) const { return registered_.count(window) != 0; }
  const std::unordered_map<std::u16string, std::u16string>& corrections() const { return corrections_; }

  // The object attached to `dialog`, or null.
  static control_tooltips* of(HWND dialog);

 private:
  control_tooltips(HWND dialog, string_catalog& catalog);
  ~control_tooltips() = default;

  static LRESULT dialog_procedure(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  static LRESULT control_procedure(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  static LRESULT editor_procedure(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR);
  bool dialog_message(UINT msg, WPARAM wp, LPARAM lp);
  bool editor_key(HWND editor, WPARAM key);
  void add_tooltip_if_cut_off(HWND control, const std::u16string& text);
  HWND make_editor(DWORD style);
  void merge_and_release();

  HWND dialog_;
  HWND tooltip_ = nullptr;
  std::unordered_map<std::u16string, std::u16string> corrections_;  // source text -> corrected
  std::unordered_map<HWND, std::u16string> registered_;             // window -> its source text
  HWND editing_ = nullptr;                                          // the registered window being corrected
  HWND single_line_ = nullptr, multi_line_ = nullptr, active_ = nullptr;
  std::u16string original_;  // the window's text when the editor opened
  string_catalog* catalog_;
  int line_height_ = 0;
  int tools_ = 0;
};

}  // namespace vorn::ui::detail
