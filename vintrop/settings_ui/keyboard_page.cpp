/*
 * Lets the user browse commands by category, read their descriptions and edit their shortcuts. The
 * message table built in the constructor routes the window's messages: WM_INITDIALOG fills the
 * controls, a change in the command list reloads the key list, and a new combination in the
 * hot-key field triggers a look-up of its present owner. The key list box is the working copy for
 * the selected command: Assign and Remove edit it first, then apply_key_list sends its whole
 * content to the command site. The look-up leaves the owner's name in assigned_, from which
 * on_assign decides whether to ask before redefining. A snapshot taken at the end of initialise is
 * what cancel loads back.
 */
#include "vintrop/settings_ui/keyboard_page.hpp"

#include <algorithm>
#include <vector>

#include "platform/comctl/hot_key.hpp"
#include "platform/comctl/list_view.hpp"
#include "platform/comctl/notify.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/edit.hpp"
#include "platform/controls/listbox.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/input.hpp"
#include "platform/window/message_box.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/subclass.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/settings_ui/command_texts.hpp"
#include "vintrop/settings_ui/detail/page_support.hpp"
#include "vintrop/settings_ui/keyboard_map.hpp"
#include "vintrop/sites/general/show_message_box.hpp"
#include "vintrop/sites/vector/vector_site.hpp"
#include "vorn/core/text/string_catalog.hpp"
#include "vorn/ui/dialogs/help_topics.hpp"

namespace vorn::settings {

namespace {

constexpr std::uint32_t title_id = 0x09340977;
constexpr std::uint32_t all_commands_id = 0x0D232E22;
constexpr std::uint32_t unassigned_id = 0xE9D5EF14;
constexpr std::uint32_t caption_id = 0x4AA845F4;
constexpr std::uint32_t too_many_id = 0xA128854C;
constexpr std::uint32_t redefine_id = 0x6317F623;
// on_assign refuses a further entry once the list holds this many. The English text of its message
// names the same number, so the two must change together.
constexpr std::size_t max_shortcuts = 5;
// Longest part of an owner's name that is shown: a name of 120 characters is cut to its first 98.
constexpr std::size_t max_name_length = 98;

// Returns the strings in list order. LB_GETCOUNT answers -1 on error, so the loop is skipped and
// the result is empty.
std::vector<std::u16string> list_box_texts(HWND box) {
  std::vector<std::u16string> texts;
  const auto count = SendMessageW(box, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const auto length = SendMessageW(box, LB_GETTEXTLEN, WPARAM(i), 0);
    // LB_GETTEXTLEN leaves out the terminator, hence the extra unit. An error of -1 is raised to 0
    // first, so the buffer still has room for the terminator.
    std::u16string text(std::size_t(std::max<LRESULT>(length, 0)) + 1, u'\0');
    SendMessageW(box, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data()));
    // The reported length may be larger than the real one, so the string ends at its first null,
    // which also drops the terminator's slot.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    texts.push_back(std::move(text));
  }
  return texts;
}

}  // namespace

keyboard_page::keyboard_page(vorn::commands::ICommandSiteCustomize* site, vorn::string_catalog* catalog)
    : basic_settings_page(catalog), site_(site) {
  unassigned_ = detail::catalog_text(catalog_, unassigned_id, u"[unassigned]");
  // Equality with unassigned_ is how on_assign tells a free combination from a taken one, so the
  // two start out the same.
  assigned_ = unassigned_;
  install_layout_messages();
  add_message_table({
      {WM_INITDIALOG,
       [this](vorn::windows::impl::message_record& m) {
         initialise();
         // A FALSE result for WM_INITDIALOG keeps the dialog manager from moving the focus to a
         // default control.
         m.result = FALSE;
         return true;
       }},
      {WM_DPICHANGED_BEFOREPARENT,
       [this](vorn::windows::impl::message_record& m) {
         // images_ is null if initialise returned early. Rows refer to their icons by index into
         // the image list, so a new, empty list means that the rows must be filled again too.
         if (images_ != nullptr) {
           recreate_image_list();
           fill_commands();
         }
         m.result = 1;
         return true;
       }},
      {WM_COMMAND,
       [this](vorn::windows::impl::message_record& m) {
         const WORD id = LOWORD(m.wparam), code = HIWORD(m.wparam);
         switch (id) {
           case IDC_KEYS_CATEGORY:
             if (code != CBN_SELCHANGE) return false;
             fill_commands();
             return true;
           case IDC_KEYS_CURRENT:
             if (code != LBN_SELCHANGE) return false;
             // LB_GETCURSEL gives -1 when no entry is selected, so Remove is on only while a
             // shortcut is chosen.
             EnableWindow(GetDlgItem(hwnd, IDC_KEYS_REMOVE), SendMessageW(keys_, LB_GETCURSEL, 0, 0) >= 0);
             return true;
           case IDC_KEYS_REMOVE:
             on_remove();
             return true;
           case IDC_KEYS_HOTKEY:
             // The notification code is not tested, so each WM_COMMAND from the field repeats the
             // look-up, including the EN_CHANGE that hot_key_proc sends itself.
             on_hot_key_change();
             return true;
           case IDC_KEYS_ASSIGN:
             on_assign();
             return true;
           case IDC_KEYS_RESET_ALL:
             on_reset_all();
             return true;
           case IDC_KEYS_MAP:
             show_keyboard_map(hwnd, catalog_);
             return true;
           case IDHELP:
             show_help();
             return true;
           default:
             return false;
         }
       }},
      {WM_NOTIFY,
       [this](vorn::windows::impl::message_record& m) {
         const auto* header = reinterpret_cast<const NMHDR*>(m.lparam);
         if (header == nullptr) return false;
         if (header->code == PSN_HELP) {
           show_help();
           return true;
         }
         if (header->idFrom == IDC_KEYS_COMMANDS && header->code == LVN_ITEMCHANGED) {
           // One click can send several of these, for the row that loses the selection and the one
           // that gains it. on_item_changed reads the current selection instead of the
           // notification, so the last call settles what is shown.
           on_item_changed();
           return true;
         }
         return false;
       }},
      {WM_HELP,
       [this](vorn::windows::impl::message_record& m) {
         show_help();
         m.result = 1;
         return true;
       }},
  });
}

keyboard_page::~keyboard_page() {
  // The id 1 must match the one given to SetWindowSubclass in initialise. The window may already
  // be destroyed by now, hence the IsWindow test.
  if (subclassed_ && hot_key_ != nullptr && IsWindow(hot_key_))
    RemoveWindowSubclass(hot_key_, &keyboard_page::hot_key_proc, 1);
  if (images_ != nullptr) ImageList_Destroy(images_);
}

std::u16string keyboard_page::get_title() { return detail::catalog_text(catalog_, title_id, u"Keyboard"); }

void keyboard_page::cancel() {
  // No snapshot means that initialise never got to its end, so there is nothing to put back.
  if (!snapshot_ || !site_) return;
  site_->LoadShortcuts(snapshot_.get());
  // The key list still shows the edited shortcuts, so it is read again from the site while the
  // window exists.
  if (hwnd != nullptr) on_item_changed();
}

void keyboard_page::initialise() {
  prepare_window();
  // On this early return the control handles, images_ and snapshot_ stay null, and the tests for
  // null in the other methods rely on that.
  if (indexing() || !site_) return;
  combo_ = GetDlgItem(hwnd, IDC_KEYS_CATEGORY);
  commands_ = GetDlgItem(hwnd, IDC_KEYS_COMMANDS);
  keys_ = GetDlgItem(hwnd, IDC_KEYS_CURRENT);
  hot_key_ = GetDlgItem(hwnd, IDC_KEYS_HOTKEY);
  subclassed_ =
      SetWindowSubclass(hot_key_, &keyboard_page::hot_key_proc, 1, reinterpret_cast<DWORD_PTR>(this));
  // Must come before fill_commands, which adds the commands' icons to images_.
  recreate_image_list();
  detail::ensure_single_column(commands_);
  site_->EnumCategories([this](std::u16string_view category) {
    const std::u16string text(category);
    SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  });
  const std::u16string all = detail::catalog_text(catalog_, all_commands_id, u"All commands");
  // CB_ADDSTRING returns the index where the text landed, which in a sorted box need not be the
  // last one, so the selection uses that result.
  const auto at = SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(all.c_str()));
  SendMessageW(combo_, CB_SETCURSEL, WPARAM(at), 0);
  fill_commands();
  // Taken while WM_INITDIALOG is still being handled, before the user can edit anything.
  snapshot_ = site_->SaveShortcuts();
  add_layout();
}

void keyboard_page::recreate_image_list() {
  const int size = int(vorn::windows::small_icon_size_for_dpi(vorn::windows::dpi_for_window(hwnd)));
  HIMAGELIST fresh = ImageList_Create(size, size, ILC_COLOR32, 0, 1);
  // The view gets the new list before the old one is destroyed, so that it isn't left with a dead
  // handle.
  SendMessageW(commands_, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(fresh));
  if (images_ != nullptr) ImageList_Destroy(images_);
  images_ = fresh;
  SendMessageW(commands_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
}

// Does nothing because the WM_DPICHANGED_BEFOREPARENT handler rebuilds the images and rows.
void keyboard_page::on_layout_dpi_changed() {}

// Rebuilds the rows for the category shown in the combo box. Categories are matched by their
// visible text, and an empty name passed to EnumCommands asks for the commands of every category.
void keyboard_page::fill_commands() {
  if (!site_ || commands_ == nullptr) return;
  const std::u16string selected = detail::combo_item_text(combo_, SendMessageW(combo_, CB_GETCURSEL, 0, 0));
  SendMessageW(commands_, LVM_DELETEALLITEMS, 0, 0);
  std::u16string all;
  if (catalog_ != nullptr) {
    try {
      all = std::u16string(translate_literal(*catalog_, "All commands").text);
    } catch (...) {
    }
  }
  if (all.empty()) all = detail::catalog_text(catalog_, all_commands_id, u"All commands");
  auto icons = detail::site_interface<vorn::IVectorSite>();
  int row = 0;
  site_->EnumCommands(
      selected == all ? std::u16string_view() : std::u16string_view(selected),
      [&](const vorn::commands::command& c) {
        // Stays in place for a command without an icon, and also when rendering the icon or adding
        // it to the list fails.
        int image = I_IMAGENONE;
        if (c.icon != 0 && icons && images_ != nullptr) {
          if (HICON icon = icons->render_hicon(c.icon, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0)) {
            // Index -1 appends. The image list keeps its own copy of the picture, so the HICON is
            // destroyed right after.
            image = ImageList_ReplaceIcon(images_, -1, icon);
            if (image < 0) image = I_IMAGENONE;
            DestroyIcon(icon);
          }
        }
        // The command id travels as the row's data. selected_command reads it from there, so the
        // row number itself carries no meaning.
        detail::insert_list_row(commands_, row++, command_display_text(c), image, LPARAM(c.id));
      },
      true);
  SendMessageW(commands_, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
}

// Returns 0 when no row is selected; the callers take 0 to mean that there is no command to work
// on.
WORD keyboard_page::selected_command() const {
  const int row = detail::list_selection(commands_);
  return row < 0 ? WORD(0) : WORD(detail::list_data(commands_, row));
}

// Loads the selected command's description and shortcuts from the site. With no selection it only
// disables the hot-key field and the key list, and the old texts stay.
void keyboard_page::on_item_changed() {
  if (commands_ == nullptr || !site_) return;
  const WORD id = selected_command();
  EnableWindow(hot_key_, id != 0);
  EnableWindow(keys_, id != 0);
  if (id == 0) return;
  // If GetCommand throws, the description is shown empty and the shortcuts are still listed.
  try {
    description_ = site_->GetCommand(id).description;
  } catch (...) {
    description_.clear();
  }
  update_texts();
  SendMessageW(keys_, LB_RESETCONTENT, 0, 0);
  for (const auto& text : site_->GetShortcutTexts(id))
    SendMessageW(keys_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // Refilling the list box drops its selection, so Remove goes off until a shortcut is picked
  // again.
  EnableWindow(GetDlgItem(hwnd, IDC_KEYS_REMOVE), SendMessageW(keys_, LB_GETCURSEL, 0, 0) >= 0);
}

void keyboard_page::update_texts() {
  // The pairs hold pointers to the members, so no text is copied. If setting one text fails, the
  // page beeps and moves the focus to that control, then still goes on to the next.
  for (const auto& [id, text] :
       {std::pair{IDC_KEYS_DESCRIPTION, &description_}, std::pair{IDC_KEYS_ASSIGNED, &assigned_}}) {
    if (!SetDlgItemTextW(hwnd, id, text->c_str())) {
      MessageBeep(UINT(-1));
      SetFocus(GetDlgItem(hwnd, id));
    }
  }
}

void keyboard_page::on_hot_key_change() {
  if (commands_ == nullptr || !site_) return;
  // HKM_GETHOTKEY packs the key in the low byte and the modifiers in the high byte: Ctrl+K is key
  // 0x4B with HOTKEYF_CONTROL, 0x02, so 0x024B.
  const ACCEL accel = accel_from_hot_key(WORD(SendMessageW(hot_key_, HKM_GETHOTKEY, 0, 0)));
  // Keys that typing needs are only offered with Ctrl or Alt.
  const bool pending = selected_command() != 0 && accel.key != 0 && is_assignable_shortcut(accel);
  EnableWindow(GetDlgItem(hwnd, IDC_KEYS_ASSIGN), pending);
  ShowWindow(GetDlgItem(hwnd, IDC_KEYS_ASSIGNED_LABEL), pending ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(hwnd, IDC_KEYS_ASSIGNED), pending ? SW_SHOW : SW_HIDE);
  if (!pending) return;
  const WORD owner = site_->FindCommandByAccel(accel);
  assigned_ = owner != 0 ? vorn::commands::id_name(owner).substr(0, max_name_length) : unassigned_;
  update_texts();
}

// Uses the replacement box if one was set, else the shell's. The result is the id of the pressed
// button, which on_assign compares with IDYES and IDNO.
std::int32_t keyboard_page::message(std::u16string_view text, std::int32_t buttons, std::int32_t icon) {
  const std::u16string caption = detail::catalog_text(catalog_, caption_id, u"Keyboard");
  vorn::ui::message_box_options options;
  options.caption = caption;
  options.button_set = buttons;
  options.icon = icon;
  if (message_box_) return message_box_(nullptr, text, options);
  return vintrop::sites::show_message_box(nullptr, text, options);
}

// Adds the combination in the hot-key field to the selected command. The list box is touched only
// after all checks and questions are passed, so each early return leaves the shortcuts as they
// were.
void keyboard_page::on_assign() {
  const WORD id = selected_command();
  if (id == 0 || !site_) return;
  const ACCEL accel = accel_from_hot_key(WORD(SendMessageW(hot_key_, HKM_GETHOTKEY, 0, 0)));
  // Repeats the tests of on_hot_key_change, because this method is public and can be called
  // without the button being enabled.
  if (accel.key == 0 || !is_assignable_shortcut(accel)) return;
  const std::u16string text = site_->AccelToText(accel);
  const auto texts = list_box_texts(keys_);
  // A combination that is already listed ends here without marking the page modified. The
  // comparison is by display text.
  if (std::find(texts.begin(), texts.end(), text) != texts.end()) return;
  // With four entries the fifth still goes in; with five the next one is refused.
  if (texts.size() >= max_shortcuts) {
    message(
        detail::catalog_text(catalog_, too_many_id, u"You cannot assign more than 5 shortcuts to a command."),
        0, 1);
    return;
  }
  bool take_over = false;
  if (assigned_ != unassigned_) {
    std::u16string question = detail::catalog_text(
        catalog_, redefine_id, u"This shortcut is already defined for {0}. Do you want to redefine it?");
    // Replaces the first placeholder only, 3 being its length. A translation without it is shown
    // unchanged.
    if (const auto at = question.find(u"{0}"); at != std::u16string::npos) question.replace(at, 3, assigned_);
    const std::int32_t answer = message(question, 3, 2);
    // Yes passes take_over as true. No still assigns the combination but passes false, and another
    // answer, such as Cancel, changes nothing.
    if (answer == IDYES)
      take_over = true;
    else if (answer != IDNO)
      return;
  }
  SendMessageW(keys_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  // Reads the list box back, so the new text has to be in it by now.
  apply_key_list(take_over);
  // An empty field gives key 0, so the call that follows turns Assign off and hides the owner's
  // name.
  SendMessageW(hot_key_, HKM_SETHOTKEY, 0, 0);
  on_hot_key_change();
  set_modified();
}

// Sends the complete list, not a difference: on_remove counts on a text missing from it to mean
// that the shortcut is gone.
void keyboard_page::apply_key_list(bool take_over) {
  const WORD id = selected_command();
  if (id == 0 || !site_) return;
  site_->SetShortcuts(id, list_box_texts(keys_), take_over);
}

void keyboard_page::on_remove() {
  const auto at = SendMessageW(keys_, LB_GETCURSEL, 0, 0);
  if (at < 0) return;
  SendMessageW(keys_, LB_DELETESTRING, WPARAM(at), 0);
  apply_key_list(false);
  EnableWindow(GetDlgItem(hwnd, IDC_KEYS_REMOVE), SendMessageW(keys_, LB_GETCURSEL, 0, 0) >= 0);
  set_modified();
}

void keyboard_page::on_reset_all() {
  if (!site_) return;
  site_->ResetShortcuts();
  set_modified();
  // The list box still holds the old shortcuts. Without this reload the next Assign or Remove
  // would write them back over the reset ones.
  on_item_changed();
}

void keyboard_page::show_help() { detail::show_help("Keyboard Customization"); }

void keyboard_page::add_layout() {
  using namespace vorn::layout;
  constexpr unsigned category_label = IDC_KEYS_CATEGORY_LABEL, combo = IDC_KEYS_CATEGORY,
                     commands_label = IDC_KEYS_COMMANDS_LABEL, commands = IDC_KEYS_COMMANDS,
                     description_label = IDC_KEYS_DESCRIPTION_LABEL, description = IDC_KEYS_DESCRIPTION,
                     keys_label = IDC_KEYS_CURRENT_LABEL, keys = IDC_KEYS_CURRENT,
                     press_label = IDC_KEYS_PRESS_LABEL, hot_key = IDC_KEYS_HOTKEY,
                     assigned_label = IDC_KEYS_ASSIGNED_LABEL, assigned = IDC_KEYS_ASSIGNED,
                     assign = IDC_KEYS_ASSIGN, remove = IDC_KEYS_REMOVE, reset_all = IDC_KEYS_RESET_ALL,
                     map = IDC_KEYS_MAP;
  // The four buttons share one width, the larger of Assign's own width and the measured one: with
  // 75 and 92 all get 92.
  const scaled_value button_width = logical_length(
      std::max<LONG>(layout_control_size(assign).cx,
                     measure_controls({IDC_KEYS_ASSIGN, IDC_KEYS_REMOVE, IDC_KEYS_RESET_ALL, IDC_KEYS_MAP})),
      scale_pointer());
  // Sets three columns side by side: commands, keys and buttons, dlu7_x apart, with the widths of
  // the first two tied by the factor 0.7. commands, keys and assigned are left out of the fixed
  // heights, so they take up the height that remains.
  layout_expression e = layout_expr_combine(
      span(top_edge(assign), top_edge(combo), 0), span(right_edge(parent_id), right_edge(assign), 0),
      span(left_edge(assign), right_edge(keys), dlu7_x), span(right_edge(parent_id), right_edge(assigned), 0),
      span(bottom_edge(parent_id), bottom_edge(assigned), 0),
      span(bottom_edge(hot_key), bottom_edge(commands), 0),
      span(bottom_edge(parent_id), bottom_edge(description), 0),
      span(left_edge(category_label), left_edge(parent_id), 0),
      span(top_edge(category_label), top_edge(parent_id), 0),
      layout_control_item::heights(
          *this, {assign, remove, reset_all, map, category_label, commands_label, keys_label, press_label,
                  description_label, assigned_label, combo, hot_key, description}),
      proportional_spans(layout_edge_pair::horizontal(keys), layout_edge_pair::horizontal(commands), 0.7),
      span(left_edge(keys), right_edge(commands), dlu7_x), span(top_edge(keys), top_edge(commands), 0),
      equal_spans(layout_edge_pair::horizontal(combo), layout_edge_pair::horizontal(commands)),
      equal_spans(layout_edge_pair::horizontal(description), layout_edge_pair::horizontal(commands)),
      equal_spans(layout_edge_pair::horizontal(hot_key), layout_edge_pair::horizontal(keys)));
  for (const unsigned button : {assign, remove, reset_all, map})
    e.append(span(right_edge(button), left_edge(button), button_width));
  for (const unsigned label :
       {category_label, commands_label, keys_label, press_label, description_label, assigned_label})
    e.append(span(right_edge(label), left_edge(label),
                  logical_length(measure_controls({int(label)}), scale_pointer())));
  // Stacks the controls: each top lies `gap` below the previous bottom, with left edges aligned.
  // Three ids add two such pairs. `previous` points into the initializer list, which lives until
  // the call ends.
  auto chain = [&](std::initializer_list<unsigned> ids, scaled_value gap) {
    const unsigned* previous = nullptr;
    for (const unsigned& id : ids) {
      if (previous != nullptr) {
        e.append(span(top_edge(id), bottom_edge(*previous), gap));
        e.append(span(left_edge(id), left_edge(*previous), 0));
      }
      previous = &id;
    }
  };
  chain({category_label, combo, commands_label, commands, description_label, description}, dlu3_y);
  chain({keys_label, keys, press_label, hot_key, assigned_label, assigned}, dlu3_y);
  chain({assign, remove, reset_all, map}, dlu3_y);
  add(std::move(e));
  update_layout(true);
}

LRESULT keyboard_page::hot_key_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  // Builds the same word that HKM_GETHOTKEY returns: Ctrl+Shift+Tab is key 0x09 with modifiers
  // 0x02 | 0x01, so 0x0309. A negative GetAsyncKeyState means that the key is down.
  auto take_key = [&] {
    BYTE modifiers = 0;
    if (GetAsyncKeyState(VK_SHIFT) < 0) modifiers |= HOTKEYF_SHIFT;
    if (GetAsyncKeyState(VK_CONTROL) < 0) modifiers |= HOTKEYF_CONTROL;
    if (GetAsyncKeyState(VK_MENU) < 0) modifiers |= HOTKEYF_ALT;
    SendMessageW(window, HKM_SETHOTKEY, WPARAM(LOBYTE(wp) | (modifiers << 8)), 0);
    // Tells the page about the change, so that on_hot_key_change runs for these keys as well.
    SendMessageW(GetParent(window), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), EN_CHANGE),
                 reinterpret_cast<LPARAM>(window));
    return LRESULT(0);
  };
  // Every key goes to the field: Tab, Enter and Esc are shortcuts here, not the dialog's keys.
  switch (msg) {
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
      if (wp == VK_BACK || wp == VK_TAB || wp == VK_RETURN || wp == VK_ESCAPE || wp == VK_SPACE ||
          wp == VK_DELETE)
        return take_key();
      break;
    case WM_SYSKEYDOWN:
      // With Alt held, keys arrive as WM_SYSKEYDOWN. Only Backspace and Enter are taken here; the
      // rest, among them Alt+Space, goes to the default handling.
      if (wp == VK_BACK || wp == VK_RETURN) return take_key();
      break;
    case WM_CONTEXTMENU:
      return 0;
    default:
      break;
  }
  return DefSubclassProc(window, msg, wp, lp);
}

}  // namespace vorn::settings
