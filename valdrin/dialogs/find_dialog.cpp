/*
 * Runs a modal search prompt and keeps what the user accepted for the life of the process.
 * run_find_dialog builds the dialog on the stack; opening it fills the controls from the shared
 * options and history, and accepting it writes both back before the window closes. The text is
 * returned as typed, and set_find_parameters turns it into a normalised pattern with the options
 * packed as flags. The layout is computed after the controls have their translated texts, because
 * widths are measured from them.
 */
#include "valdrin/dialogs/find_dialog.hpp"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "platform/comctl/combo_box_ex.hpp"
#include "platform/controls/button.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/shell/com_classes.hpp"
#include "platform/window/monitors.hpp"
#include "valdrin/dialogs/dialog_help.hpp"
#include "valdrin/dialogs/string_enumerator.hpp"
#include "vintrop/components/activator.hpp"
#include "vintrop/sites/vector/vector_site.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/ui/dialogs/dialog.hpp"
#include "vorn/ui/dialogs/localize_dialog.hpp"
#include "vorn/ui/layout/dialog_layout_manager.hpp"

namespace valdrin {
namespace {

using namespace vorn::layout;
using vorn::windows::impl::message_record;

// The numbers must match the dialog template. The two radio buttons need neighbouring ids, since
// CheckRadioButton works on the whole range from the first to the last.
enum : unsigned {
  find_what_label = 1006,
  find_text = 1011,
  options_label = 1007,
  whole_word_check = 1028,
  match_case_check = 1016,
  within_label = 1008,
  whole_window_radio = 1026,
  selection_radio = 1027,
  find_button = IDOK,
  cancel_button = IDCANCEL,
  help_button = 9,
};
constexpr std::uint32_t find_icon = 0xA3DB934Cu;

// iswspace follows the C locale and sees one UTF-16 unit at a time, so each half of a surrogate
// pair is tested by itself.
bool is_space(char16_t c) { return std::iswspace(std::wint_t(c)) != 0; }

class find_dialog : public vorn::windows::impl::dialog<find_dialog, find_dialog_id>,
                    public details::dialog_layout_manager_winapi<
                        find_dialog, vorn::params::value_impl<tags::capture_min_size, bool, true>,
                        vorn::params::value_impl<tags::capture_max_height, bool, true>> {
 public:
  find_dialog() {
    install_layout_messages();
    // Only the command id is taken from this message. Its handler passes code 0, so it can't be
    // mistaken for an edit change.
    const UINT process_command = vorn::QVX_WM_PROCESSCOMMAND;
    // The handlers capture this, so the object must stay in place for as long as the window lives.
    add_message_table({
        {WM_INITDIALOG,
         [this](message_record& m) {
           initialise();
           m.result = TRUE;
           return true;
         }},
        {WM_COMMAND, [this](message_record& m) { return on_command(LOWORD(m.wparam), HIWORD(m.wparam)); }},
        {process_command, [this](message_record& m) { return on_command(LOWORD(m.wparam), 0); }},
        {WM_DESTROY,
         [this](message_record&) {
           // The dialog owns the icon it rendered. Clearing the handle afterwards keeps it from
           // being destroyed twice.
           if (icon_ != nullptr) DestroyIcon(icon_);
           icon_ = nullptr;
           return false;
         }},
    });
  }

  std::u16string accepted;

 private:
  // The order matters: texts are translated before add_layout measures them, and update_layout
  // places the controls before widen_to_content compares their rectangles.
  void initialise() {
    vorn::ui::localize_dialog(hwnd, module_catalog());
    set_small_icon();
    fill_text_field();
    const find_options& options = find_dialog_options();
    CheckDlgButton(hwnd, whole_word_check, options.whole_word ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(hwnd, match_case_check, options.match_case ? BST_CHECKED : BST_UNCHECKED);
    // Scope 1 checks the selection button; any other value falls back to the whole window.
    CheckRadioButton(hwnd, whole_window_radio, selection_radio,
                     options.scope == 1 ? selection_radio : whole_window_radio);
    // The field has just been emptied, so there is nothing to find yet. on_command enables the
    // button once an edit leaves text in the field.
    EnableWindow(GetDlgItem(hwnd, find_button), FALSE);
    add_layout();
    update_layout(true);
    widen_to_content();
    SetFocus(GetDlgItem(hwnd, find_text));
  }

  // Longer texts (a translation) than the template has room for widen the dialog before its
  // size becomes the minimum.
  void widen_to_content() {
    // Both the button's and the texts' rectangles are in screen coordinates, so their edges can be
    // compared without conversion.
    RECT find{}, dialog{};
    GetWindowRect(GetDlgItem(hwnd, find_button), &find);
    int right = 0;
    for (const int id : {whole_window_radio, selection_radio, within_label}) {
      RECT r{};
      GetWindowRect(GetDlgItem(hwnd, id), &r);
      right = std::max<int>(right, r.right);
    }
    const int gap = int(2 * dlu7_x.value * scale());
    // With the rightmost text ending at 300, a gap of 22 and the Find button starting at 310, 12
    // pixels are missing. The dialog then grows by 12 and moves 6 to the left, which keeps it
    // centred where it was. Zero or less means the texts already fit.
    const int missing = right + gap - find.left;
    if (missing <= 0 || !GetWindowRect(hwnd, &dialog)) return;
    // The state of the first layout pass is dropped before the resize, so that the update after it
    // starts from the widened window.
    reset_layout_state();
    SetWindowPos(hwnd, nullptr, dialog.left - missing / 2, dialog.top, dialog.right - dialog.left + missing,
                 dialog.bottom - dialog.top, SWP_NOZORDER | SWP_NOACTIVATE);
    update_layout(true);
  }

  void set_small_icon() {
    vorn::com::details::com_ptr<vorn::IVectorSite> vectors;
    if (vorn::IActivator* a = host_activator()) a->QueryInterface(vorn::IVectorSite::iid, vectors.put_void());
    // The icon is optional: without a vector site the dialog opens with the icon it already has.
    if (!vectors) return;
    HICON icon =
        vectors->render_hicon(find_icon, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0);
    if (icon == nullptr) return;
    auto old =
        reinterpret_cast<HICON>(SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
    // WM_SETICON returns the icon it replaced. If that is the one held in icon_, it is left to the
    // next line, so that no handle is destroyed twice.
    if (old != nullptr && old != icon_) DestroyIcon(old);
    if (icon_ != nullptr && icon_ != icon) DestroyIcon(icon_);
    icon_ = icon;
  }

  // The history newest first, in the drop-down and behind the edit's suggestions.
  void fill_text_field() {
    HWND combo = GetDlgItem(hwnd, find_text);
    std::vector<std::u16string> newest_first;
    for (auto it = find_history().rbegin(); it != find_history().rend(); ++it)
      newest_first.push_back(it->display);
    HWND edit = reinterpret_cast<HWND>(SendMessageW(combo, CBEM_GETEDITCONTROL, 0, 0));
    IAutoComplete2* complete = nullptr;
    // Suggestions are an extra. If the edit control or the autocomplete object can't be had, the
    // drop-down below is still filled.
    if (edit != nullptr &&
        SUCCEEDED(CoCreateInstance(CLSID_AutoComplete, nullptr, CLSCTX_INPROC_SERVER, IAutoComplete2::iid,
                                   reinterpret_cast<void**>(&complete))) &&
        complete != nullptr) {
      auto strings = vorn::com::details::make_value<string_enumerator>(newest_first);
      complete->SetOptions(ACO_AUTOSUGGEST);
      // The autocomplete object holds its own references to the edit's enumerator, so the local
      // ones can be released when this block ends.
      complete->Init(edit, static_cast<IEnumString*>(strings.get()), nullptr, nullptr);
      complete->Release();
    }
    // Inserting at index i keeps the newest entry on top. The vector owns the texts and outlives
    // each SendMessageW call, which returns only when the item has been handled.
    for (std::size_t i = 0; i < newest_first.size(); ++i) {
      COMBOBOXEXITEMW item;
      item.mask = CBEIF_TEXT;
      item.iItem = INT_PTR(i);
      item.pszText = newest_first[i].data();
      SendMessageW(combo, CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    SetWindowTextW(combo, u"");
  }

  void add_layout() {
    const scaled_value margin_x = 2 * dlu7_x, margin_y = dlu7_y;
    // The button column: one width, the wider of Find's template width and the widest text.
    const int button_ids[] = {int(find_button), int(cancel_button), int(help_button)};
    const scaled_value texts = common_width(button_ids);
    const scaled_value template_width = logical_length(control_size(find_button).cx, scale_pointer());
    // With a template width of 75 and a widest text of 60 all three buttons are 75 wide; a text of
    // 90 makes them all 90.
    const scaled_value button_width = texts.value > template_width.value ? texts : template_width;
    // Each span ties its first edge to the second plus an offset, so a negative margin puts an
    // edge to the left of its reference.
    layout_expression e;
    for (const unsigned id : {unsigned(find_button), unsigned(cancel_button), unsigned(help_button)}) {
      e.append(layout_control_item::heights(*this, {id}));
      e.append(span(right_edge(id), left_edge(id), button_width));
      e.append(span(right_edge(id), right_edge(parent_id), -margin_x));
    }
    e.append(span(top_edge(find_button), top_edge(parent_id), margin_y));
    e.append(span(top_edge(cancel_button), bottom_edge(find_button), dlu3_y));
    e.append(span(top_edge(help_button), bottom_edge(cancel_button), dlu3_y));
    // Row 1: the label and the text field up to the button column.
    e.append(layout_measure_group(*this, [this](unsigned id) { return measure_controls({int(id)}); },
                                  {find_what_label, options_label, within_label}));
    // The check boxes share one width, and so do the radio buttons.
    const auto checks =
        logical_length(measure_controls({int(whole_word_check), int(match_case_check)}), scale_pointer());
    const auto radios =
        logical_length(measure_controls({int(whole_window_radio), int(selection_radio)}), scale_pointer());
    e.append(span(right_edge(whole_word_check), left_edge(whole_word_check), checks));
    e.append(span(right_edge(match_case_check), left_edge(match_case_check), checks));
    e.append(span(right_edge(whole_window_radio), left_edge(whole_window_radio), radios));
    e.append(span(right_edge(selection_radio), left_edge(selection_radio), radios));
    e.append(layout_control_item::heights(
        *this, {find_what_label, find_text, options_label, whole_word_check, match_case_check, within_label,
                whole_window_radio, selection_radio}));
    e.append(span(left_edge(find_what_label), left_edge(parent_id), margin_x));
    e.append(span(top_edge(find_text), top_edge(parent_id), margin_y));
    e.append(centred_vertically(find_what_label, find_text));
    e.append(span(left_edge(find_text), right_edge(find_what_label), dlu3_x));
    // The field is tied at both ends, to the label and to the button column, so it takes up the
    // extra width when the dialog grows.
    e.append(span(right_edge(find_text), left_edge(find_button), -margin_x));
    // The options column and the scope column beside it, each heading over its indented boxes.
    e.append(span(left_edge(options_label), left_edge(find_what_label), 0));
    e.append(span(top_edge(options_label), bottom_edge(find_text), margin_y));
    e.append(span(top_edge(whole_word_check), bottom_edge(options_label), dlu3_y));
    e.append(span(left_edge(whole_word_check), left_edge(options_label), dlu7_x));
    e.append(span(top_edge(match_case_check), bottom_edge(whole_word_check), dlu3_y));
    e.append(span(left_edge(match_case_check), left_edge(whole_word_check), 0));
    e.append(span(top_edge(within_label), top_edge(options_label), 0));
    // This column starts where the check boxes end, so longer option texts push it towards the
    // buttons. widen_to_content makes up the room that is then lacking.
    e.append(span(left_edge(within_label), right_edge(whole_word_check), margin_x));
    e.append(span(top_edge(whole_window_radio), bottom_edge(within_label), dlu3_y));
    e.append(span(left_edge(whole_window_radio), left_edge(within_label), dlu7_x));
    e.append(span(top_edge(selection_radio), bottom_edge(whole_window_radio), dlu3_y));
    e.append(span(left_edge(selection_radio), left_edge(whole_window_radio), 0));
    add(std::move(e));
  }

  bool on_command(WORD id, WORD code) {
    if (id == find_text) {
      // Find is available while the field holds at least one character, white space included.
      // Other notifications from the field need no action but still count as handled.
      if (code == CBN_EDITCHANGE)
        EnableWindow(GetDlgItem(hwnd, find_button), GetWindowTextLengthW(GetDlgItem(hwnd, find_text)) > 0);
      return true;
    }
    if (id == find_button) {
      HWND combo = GetDlgItem(hwnd, find_text);
      // The extra unit is for the terminator GetWindowTextW writes. For "abc" the buffer has 4
      // units, the call returns 3, and the resize cuts the terminator off.
      accepted.assign(std::size_t(GetWindowTextLengthW(combo)) + 1, u'\0');
      accepted.resize(std::size_t(GetWindowTextW(combo, accepted.data(), int(accepted.size()))));
      // History and options change only on this path, so Cancel leaves both as they were. The text
      // is stored as typed: "foo" and "foo " become two entries.
      add_find_history(find_history(), accepted);
      find_options& options = find_dialog_options();
      options.whole_word = IsDlgButtonChecked(hwnd, whole_word_check) == BST_CHECKED;
      options.match_case = IsDlgButtonChecked(hwnd, match_case_check) == BST_CHECKED;
      options.scope = IsDlgButtonChecked(hwnd, selection_radio) == BST_CHECKED ? 1 : 0;
      EndDialog(hwnd, IDOK);
      return true;
    }
    if (id == cancel_button) {
      EndDialog(hwnd, IDCANCEL);
      return true;
    }
    if (id == help_button) {
      show_dialog_help(find_and_go_to_help_page);
      return true;
    }
    return false;
  }

  HICON icon_ = nullptr;
};

}  // namespace

// The object is built at the first call, and callers share it through the reference, so a change
// made by the dialog is seen at its next opening.
find_options& find_dialog_options() noexcept {
  static find_options options;
  return options;
}

void add_find_history(std::deque<find_history_entry>& history, std::u16string_view display) {
  const std::u16string key(display);
  const auto found =
      std::find_if(history.begin(), history.end(), [&](const auto& e) { return e.key == key; });
  if (found != history.end()) {
    // The entry is moved out first, because erase destroys it and makes the iterator invalid. The
    // count stays the same, so this path returns without trimming.
    find_history_entry kept = std::move(*found);
    history.erase(found);
    history.push_back(std::move(kept));
    return;
  }
  // The newest entry is at the back, so trimming takes the oldest from the front.
  history.push_back({std::u16string(display), key, 0});
  while (history.size() > find_history_limit) history.pop_front();
}

std::u16string normalise_find_text(std::u16string_view text) {
  // The bounds close in from both ends and stop when they meet, so a text of white space alone, or
  // an empty one, gives an empty result.
  std::size_t first = 0, last = text.size();
  while (first < last && is_space(text[first])) ++first;
  while (last > first && is_space(text[last - 1])) --last;
  std::u16string out;
  for (std::size_t i = first; i < last; ++i) {
    // A space is dropped when the unit before it is also a space. "a", space, tab, "b" gives "a",
    // space, "b", while "a", tab, space, "b" keeps the tab. The test against first keeps the look
    // back inside the trimmed range.
    const bool run_continues = is_space(text[i]) && i > first && is_space(text[i - 1]);
    if (!run_continues) out += text[i];
  }
  return out;
}

void set_find_parameters(find_parameters& parameters, std::u16string_view accepted,
                         const find_options& options) {
  parameters.pattern = normalise_find_text(accepted);
  parameters.scope = options.scope;
  // The new_search bit is set on every call; the two options each add their own bit.
  parameters.flags = find_parameters::new_search | (options.whole_word ? find_parameters::whole_word : 0) |
                     (options.match_case ? find_parameters::match_case : 0);
}

std::optional<std::u16string> run_find_dialog(HWND owner) {
  find_dialog dialog;
  if (dialog.run_modal(owner, module_handle()) != IDOK) return std::nullopt;
  // A member is not moved implicitly on return, so the move is spelled out; the dialog ends here
  // and no longer needs the text.
  return std::move(dialog.accepted);
}

}  // namespace valdrin
