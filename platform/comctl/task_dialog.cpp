/*
 * Shows a modal dialog built at run time from a TASKDIALOGCONFIG. TaskDialogIndirect checks the
 * config, gathers the choices in a dialog_run and passes its address to on_init, which stores it
 * in the window and has build create, measure and place the controls. Later messages get the same
 * state back through run_of, so it has to outlive the window. on_command reports clicks to the
 * callback and ends the dialog with the button's id, which becomes the caller's answer.
 */
#include "platform/comctl/task_dialog.hpp"

#include <cairo.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/module.hpp"
#include "platform/base/resource.hpp"
#include "platform/comctl/dark_mode.hpp"
#include "platform/controls/button.hpp"
#include "platform/controls/controls.hpp"
#include "platform/controls/static_control.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gdi/font.hpp"
#include "platform/gdi/text.hpp"
#include "platform/window/appearance.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/dwm.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/scrollbar.hpp"
#include "platform/window/windows.hpp"

namespace {

// These are control ids inside the dialog, not ids the caller sees. Radio button i gets
// first_radio_id + i, and on_ctlcolor relies on the push buttons' ids lying below that.
constexpr int instruction_id = 0x3F00;
constexpr int content_id = 0x3F01;
constexpr int first_radio_id = 0x3F10;

struct common_button {
  DWORD flag;
  int id;
  const char16_t* label;
};
// In the order they appear, left to right.
constexpr common_button common_buttons[] = {
    {TDCBF_OK_BUTTON, IDOK, u"OK"},
    {TDCBF_YES_BUTTON, IDYES, u"&Yes"},
    {TDCBF_NO_BUTTON, IDNO, u"&No"},
    {TDCBF_RETRY_BUTTON, IDRETRY, u"&Retry"},
    {TDCBF_CANCEL_BUTTON, IDCANCEL, u"Cancel"},
    {TDCBF_CLOSE_BUTTON, IDCLOSE, u"&Close"},
};
// The six flags of the table ORed together. A button added to the table needs its bit here too, or
// asks_for_more refuses the config.
constexpr DWORD all_common_buttons = 0x3F;

// Compares the pointer value only: the constant is a small number cast to a string pointer, so it
// must not be read as text.
bool is_warning_icon(LPCWSTR icon) { return icon == TD_WARNING_ICON; }

// What this dialog does not build.
bool asks_for_more(const TASKDIALOGCONFIG& c) {
  // A radio count without an array is refused here as well, which lets build and on_command index
  // pRadioButtons without testing it.
  return (c.dwFlags & ~TDF_ALLOW_DIALOG_CANCELLATION) != 0 ||
         (c.dwCommonButtons & ~all_common_buttons) != 0 || c.cButtons != 0 ||
         c.pszVerificationText != nullptr || c.pszExpandedInformation != nullptr ||
         c.pszExpandedControlText != nullptr || c.pszCollapsedControlText != nullptr ||
         c.pszFooterIcon != nullptr || c.pszFooter != nullptr || c.cxWidth != 0 ||
         (c.pszMainIcon != nullptr && !is_warning_icon(c.pszMainIcon)) ||
         (c.cRadioButtons != 0 && c.pRadioButtons == nullptr);
}

struct look {
  // content lies behind the texts and radio buttons, footer behind the button band, and rule is
  // the line between them. look_for fills the fields by position, so their order matters.
  COLORREF content, footer, text, instruction, rule;
};

look look_for(bool dark) {
  if (dark)
    return {RGB(0x2B, 0x2B, 0x2B), RGB(0x20, 0x20, 0x20), RGB(0xFF, 0xFF, 0xFF), RGB(0x99, 0xCC, 0xFF),
            RGB(0x3C, 0x3C, 0x3C)};
  return {RGB(0xFF, 0xFF, 0xFF), RGB(0xF0, 0xF0, 0xF0), RGB(0x00, 0x00, 0x00), RGB(0x00, 0x33, 0x99),
          RGB(0xDF, 0xDF, 0xDF)};
}

// Dark when the system prefers dark applications or the application forces it.
bool paints_dark() {
  const auto appearance = tess::current_system_appearance();
  return tess::app_uses_dark_mode() || (appearance.dark_apps && !appearance.high_contrast);
}

// One run of the dialog: the caller's config, the windows made for it and the answer.
struct dialog_run {
  // Borrowed from the caller, whose call does not return before the dialog has ended.
  const TASKDIALOGCONFIG* config = nullptr;
  // Holds at least one entry once the dialog starts, in the order of common_buttons.
  std::vector<common_button> buttons;
  int default_button = 0;
  int checked_radio = 0;  // the radio button's own id; 0 when none is checked
  bool cancellable = false;
  bool focus_placed = false;  // the default button took the focus when the dialog first did
  bool dark = false;
  look colours{};
  HFONT font = nullptr;
  HFONT instruction_font = nullptr;
  HBRUSH content_brush = nullptr;
  int content_bottom = 0;  // client y where the button band starts
  // Stays all zero without an icon, so its bottom edge then has no effect on the layout.
  RECT icon{};

  // Runs after the modal loop is over. The controls only borrow the fonts and the brush, so
  // deleting these earlier would leave windows with dead handles.
  ~dialog_run() {
    if (font != nullptr) DeleteObject(font);
    if (instruction_font != nullptr) DeleteObject(instruction_font);
    if (content_brush != nullptr) DeleteObject(content_brush);
  }
  HRESULT notify(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) const {
    // Without a callback the answer is S_OK, which lets a button click close the dialog.
    return config->pfCallback ? config->pfCallback(dlg, msg, wp, lp, config->lpCallbackData) : S_OK;
  }
};

// Gives null until on_init has stored the pointer. Windows can send a dialog messages before
// WM_INITDIALOG, so the handlers that use the state test for that.
dialog_run* run_of(HWND dlg) { return reinterpret_cast<dialog_run*>(GetWindowLongPtrW(dlg, DWLP_USER)); }

// Turns a length at 96 dpi into pixels, rounding toward zero: 14 becomes 21 at 144 dpi and 17 at
// 120 dpi.
int scaled(UINT dpi, int value) { return value * static_cast<int>(dpi) / 96; }

SIZE text_size(HWND dlg, HFONT font, const std::u16string& text, int width) {
  RECT r{0, 0, width, 0};
  if (HDC dc = GetDC(dlg)) {
    HGDIOBJ old = SelectObject(dc, font);
    // DT_CALCRECT draws nothing and sets the rectangle to the space the wrapped text needs. The
    // font has to be selected first, as the size depends on it. DT_NOPREFIX counts the ampersand
    // of a label such as "&Yes" as a character, which makes its button slightly wider.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(dlg, dc);
  }
  return SIZE{r.right - r.left, r.bottom - r.top};
}

HWND add_control(HWND dlg, const char16_t* cls, const char16_t* text, DWORD style, int id, HFONT font) {
  // Created with no size, because build measures the text before it places the window. For a child
  // window the menu argument carries the control id.
  HWND c = CreateWindowExW(WS_EX_NOPARENTNOTIFY, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, dlg,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
  if (c != nullptr) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return c;
}

void make_fonts(dialog_run& run, UINT dpi) {
  NONCLIENTMETRICSW metrics;
  SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
  run.font = CreateFontIndirectW(&metrics.lfMessageFont);
  LOGFONTW larger = metrics.lfMessageFont;
  // The height keeps its sign, so a font height of -12 becomes -16, a third larger.
  larger.lfHeight = larger.lfHeight * 4 / 3;
  run.instruction_font = CreateFontIndirectW(&larger);
}

// Makes the controls, places them and sizes the dialog around them.
bool build(HWND dlg, dialog_run& run) {
  const TASKDIALOGCONFIG& c = *run.config;
  const UINT dpi = GetDpiForWindow(dlg);
  make_fonts(run, dpi);
  const int margin = scaled(dpi, 14), width = scaled(dpi, 460);
  int x = margin;
  if (c.pszMainIcon != nullptr) {
    run.icon = RECT{margin, margin, margin + scaled(dpi, 32), margin + scaled(dpi, 32)};
    x = run.icon.right + scaled(dpi, 12);
  }
  // At 96 dpi the text column is 460 - 14 - 14 = 432 wide without an icon. With one, x moves to 14
  // + 32 + 12 = 58 and 388 remains.
  const int column = width - margin - x;
  int y = margin;
  auto place_text = [&](int id, LPCWSTR text, HFONT font) {
    // A missing or empty text makes no control and takes no room, and this counts as success; only
    // a window that cannot be created stops the build.
    if (text == nullptr || *text == 0) return true;
    HWND h = add_control(dlg, u"Static", text, SS_LEFT | SS_NOPREFIX, id, font);
    if (h == nullptr) return false;
    const SIZE s = text_size(dlg, font, text, column);
    MoveWindow(h, x, y, column, s.cy, FALSE);
    y += s.cy + scaled(dpi, 10);
    return true;
  };
  if (!place_text(instruction_id, c.pszMainInstruction, run.instruction_font) ||
      !place_text(content_id, c.pszContent, run.font))
    return false;
  for (UINT i = 0; i < c.cRadioButtons; ++i) {
    const TASKDIALOG_BUTTON& r = c.pRadioButtons[i];
    const std::u16string text = r.pszButtonText ? r.pszButtonText : u"";
    // Only the first radio button starts a group. The group runs until the next WS_GROUP, which
    // the first push button carries, so checking one radio button clears just its siblings.
    HWND h = add_control(dlg, u"Button", text.c_str(),
                         BS_AUTORADIOBUTTON | BS_MULTILINE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0),
                         first_radio_id + static_cast<int>(i), run.font);
    if (h == nullptr) return false;
    // The text wraps in what is left beside the round glyph, so the glyph's width comes off before
    // measuring.
    const int glyph = scaled(dpi, 17);
    // As high as its text, so that the glyph sits beside the first line.
    const int cy = std::max(text_size(dlg, run.font, text, column - glyph).cy, scaled(dpi, 15));
    MoveWindow(h, x, y, column, cy, FALSE);
    y += cy + scaled(dpi, 6);
  }
  if (c.cRadioButtons != 0) {
    // The default one, or the first when the default names none.
    UINT pick = 0;
    // The search does not stop at a match, so of several buttons with the default id the last one
    // is picked.
    for (UINT i = 0; i < c.cRadioButtons; ++i)
      if (c.pRadioButtons[i].nButtonID == c.nDefaultRadioButton) pick = i;
    CheckRadioButton(dlg, first_radio_id, first_radio_id + static_cast<int>(c.cRadioButtons) - 1,
                     first_radio_id + static_cast<int>(pick));
    // Recorded here because a radio button the user never clicks sends no BN_CLICKED to
    // on_command.
    run.checked_radio = c.pRadioButtons[pick].nButtonID;
  }
  // The band starts below whichever reaches lower, the texts or the icon, so a short text cannot
  // let it run into the icon.
  y = std::max<int>(y, run.icon.bottom) + scaled(dpi, 8);
  run.content_bottom = y;

  // The button band: the buttons right-aligned.
  const int button_cy = scaled(dpi, 23), gap = scaled(dpi, 8), band = scaled(dpi, 12);
  // Placing takes two passes: right alignment needs the total width before the first button's
  // position is known.
  std::vector<std::pair<HWND, int>> placed;
  int total = 0;
  for (std::size_t i = 0; i < run.buttons.size(); ++i) {
    const auto& b = run.buttons[i];
    // The control id is the answer itself (IDOK, IDYES and so on), so the id in WM_COMMAND can go
    // straight to EndDialog.
    HWND h = add_control(
        dlg, u"Button", b.label,
        WS_TABSTOP | (i == 0 ? WS_GROUP : 0) | (b.id == run.default_button ? BS_DEFPUSHBUTTON : 0), b.id,
        run.font);
    if (h == nullptr) return false;
    const int cx = std::max(scaled(dpi, 80),
                            static_cast<int>(text_size(dlg, run.font, b.label, width).cx) + scaled(dpi, 24));
    placed.emplace_back(h, cx);
    total += cx + (i ? gap : 0);
  }
  // Two buttons of 80 at 96 dpi make a total of 168, so the first starts at 460 - 14 - 168 = 278
  // and the second at 366, ending at 446, one margin from the edge.
  int bx = width - margin - total;
  for (auto& [h, cx] : placed) {
    MoveWindow(h, bx, y + band, cx, button_cy, FALSE);
    bx += cx + gap;
  }
  const int height = y + band + button_cy + band;

  // The window around the client area, centred over the owner or on the work area.
  RECT frame{0, 0, width, height};
  // Grows the client size by the frame. The left and top edges can turn negative, so the window
  // size is taken from the differences below.
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(dlg, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(dlg, GWL_EXSTYLE)), dpi);
  RECT area{};
  if (c.hwndParent != nullptr)
    GetWindowRect(GetAncestor(c.hwndParent, GA_ROOT), &area);
  else
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  const int fw = frame.right - frame.left, fh = frame.bottom - frame.top;
  // The area's own origin is added because a work area or an owner need not start at 0, 0.
  SetWindowPos(dlg, nullptr, area.left + (area.right - area.left - fw) / 2,
               area.top + (area.bottom - area.top - fh) / 2, fw, fh,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  // The controls were moved without repainting, so this one redraw covers them together with the
  // frame and the background.
  RedrawWindow(dlg, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  return true;
}

// A yellow triangle with an exclamation mark.
void paint_warning(HDC dc, const RECT& box) {
  // Draws straight on the device context's cairo context and leaves the icon out when there is
  // none.
  if (dc == nullptr || dc->cr == nullptr) return;
  cairo_t* cr = dc->cr;
  // The coordinates below are fractions of the box, so the sign follows the dpi-scaled icon
  // rectangle.
  const double w = box.right - box.left, h = box.bottom - box.top;
  cairo_save(cr);
  cairo_translate(cr, box.left, box.top);
  cairo_move_to(cr, w / 2, h * 0.06);
  cairo_line_to(cr, w * 0.97, h * 0.92);
  cairo_line_to(cr, w * 0.03, h * 0.92);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0xFC / 255.0, 0xD1 / 255.0, 0x16 / 255.0);
  // Keeps the path after filling, so the stroke that follows outlines the same triangle.
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, std::max(1.0, w / 24));
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_source_rgb(cr, 0xB8 / 255.0, 0x86 / 255.0, 0x00 / 255.0);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_rectangle(cr, w * 0.455, h * 0.32, w * 0.09, h * 0.34);
  cairo_fill(cr);
  cairo_arc(cr, w / 2, h * 0.77, w * 0.06, 0, 6.2832);
  cairo_fill(cr);
  cairo_restore(cr);
}

INT_PTR on_init(HWND dlg, LPARAM lp) {
  auto* run = reinterpret_cast<dialog_run*>(lp);
  // Has to come before build: making and sizing the controls can send messages back to this
  // dialog, and their handlers look the state up here.
  SetWindowLongPtrW(dlg, DWLP_USER, lp);
  const TASKDIALOGCONFIG& c = *run->config;
  SetWindowTextW(dlg, c.pszWindowTitle ? c.pszWindowTitle : u"");
  tess::set_window_dark(dlg, run->dark);
  const BOOL dark_frame = run->dark ? TRUE : FALSE;
  DwmSetWindowAttribute(dlg, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark_frame, sizeof dark_frame);
  // The erase and colour handlers hand out this brush, so it is made before the controls that ask
  // for it.
  run->content_brush = CreateSolidBrush(run->colours.content);
  if (!build(dlg, *run)) {
    // A result of -1 makes TaskDialogIndirect answer E_FAIL.
    EndDialog(dlg, -1);
    return FALSE;
  }
  // Makes Enter press the default button; the button style set in build only gives it the matching
  // look.
  SendMessageW(dlg, DM_SETDEFID, static_cast<WPARAM>(run->default_button), 0);
  run->notify(dlg, TDN_DIALOG_CONSTRUCTED, 0, 0);
  // TDN_CREATED once the dialog is on the screen.
  PostMessageW(dlg, WM_APP, 0, 0);
  // FALSE tells the dialog manager not to set the focus itself; on_first_focus does that later.
  return FALSE;
}

// The first activation puts the focus on the default button, not on the first tab stop.
INT_PTR on_first_focus(HWND dlg, UINT msg, WPARAM wp) {
  dialog_run* run = run_of(dlg);
  // Losing the activation does not use up the single attempt, and once the focus is placed, later
  // activations get the default handling.
  if (run == nullptr || run->focus_placed || (msg == WM_ACTIVATE && LOWORD(wp) == WA_INACTIVE)) return FALSE;
  HWND def = GetDlgItem(dlg, run->default_button);
  if (def == nullptr) return FALSE;
  // Set before the focus moves, since moving it can bring focus messages back to this procedure.
  run->focus_placed = true;
  // TRUE says that wp is a window handle. Unlike a plain SetFocus, this message also keeps the
  // dialog's default button in step with the focus.
  SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(def), TRUE);
  return TRUE;
}

INT_PTR on_command(HWND dlg, WPARAM wp) {
  dialog_run* run = run_of(dlg);
  if (run == nullptr) return FALSE;
  const int id = LOWORD(wp);
  const int radio = id - first_radio_id;
  // Control id 0x3F12 gives index 2. The upper bound keeps other ids from reading past the
  // caller's array.
  if (radio >= 0 && static_cast<UINT>(radio) < run->config->cRadioButtons) {
    if (HIWORD(wp) == BN_CLICKED) {
      // The caller's id is stored, not the control id, and the callback's answer to this
      // notification is ignored.
      run->checked_radio = run->config->pRadioButtons[radio].nButtonID;
      run->notify(dlg, TDN_RADIO_BUTTON_CLICKED, static_cast<WPARAM>(run->checked_radio), 0);
    }
    return TRUE;
  }
  const bool is_button = std::any_of(run->buttons.begin(), run->buttons.end(),
                                     [id](const common_button& b) { return b.id == id; });
  // Escape and the close box come as IDCANCEL.
  if (!is_button && !(id == IDCANCEL && run->cancellable)) return TRUE;
  // The callback is asked before anything closes. Just S_FALSE holds the dialog open; another
  // value, even an error code, lets it end.
  if (run->notify(dlg, TDN_BUTTON_CLICKED, static_cast<WPARAM>(id), 0) == S_FALSE) return TRUE;
  EndDialog(dlg, id);
  return TRUE;
}

INT_PTR on_erase(HWND dlg, HDC dc) {
  dialog_run* run = run_of(dlg);
  if (run == nullptr) return FALSE;
  RECT client{};
  GetClientRect(dlg, &client);
  RECT top{client.left, client.top, client.right, run->content_bottom};
  RECT band{client.left, run->content_bottom, client.right, client.bottom};
  HBRUSH footer = CreateSolidBrush(run->colours.footer), rule = CreateSolidBrush(run->colours.rule);
  FillRect(dc, &top, run->content_brush);
  FillRect(dc, &band, footer);
  // One pixel high on the band's top row, so it has to be filled after the band or it would be
  // covered.
  RECT line{client.left, run->content_bottom, client.right, run->content_bottom + 1};
  FillRect(dc, &line, rule);
  DeleteObject(footer);
  DeleteObject(rule);
  // A dialog procedure passes a message's result through this slot; 1 says the background is
  // erased, so the default erase does not paint over it.
  SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 1);
  return TRUE;
}

INT_PTR on_paint(HWND dlg) {
  dialog_run* run = run_of(dlg);
  PAINTSTRUCT ps;
  // Called even when there is no icon to draw: BeginPaint clears the update region, and without it
  // WM_PAINT would keep coming. It also triggers a pending erase, so the icon lands on a fresh
  // background.
  HDC dc = BeginPaint(dlg, &ps);
  if (dc != nullptr && run != nullptr && run->config->pszMainIcon != nullptr) paint_warning(dc, run->icon);
  EndPaint(dlg, &ps);
  return TRUE;
}

// The texts, icon and radio buttons sit on the content colour; the buttons on the band's.
INT_PTR on_ctlcolor(HWND dlg, HDC dc, HWND control) {
  dialog_run* run = run_of(dlg);
  if (run == nullptr) return FALSE;
  const int id = GetDlgCtrlID(control);
  // Push buttons have small ids such as IDOK and fall out here, which leaves their colours to the
  // default handling.
  if (id != instruction_id && id != content_id && id < first_radio_id) return FALSE;
  SetTextColor(dc, id == instruction_id ? run->colours.instruction : run->colours.text);
  SetBkColor(dc, run->colours.content);
  // For the colour messages the return value itself is the brush, without DWLP_MSGRESULT. The
  // dialog_run still owns it.
  return reinterpret_cast<INT_PTR>(run->content_brush);
}

INT_PTR task_dialog_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG:
      return on_init(dlg, lp);
    // Posted by on_init, so it is handled once the message loop runs.
    case WM_APP:
      if (dialog_run* run = run_of(dlg)) run->notify(dlg, TDN_CREATED, 0, 0);
      return TRUE;
    case WM_ACTIVATE:
    case WM_SETFOCUS:
      return on_first_focus(dlg, msg, wp);
    case WM_COMMAND:
      return on_command(dlg, wp);
    case WM_ERASEBKGND:
      return on_erase(dlg, reinterpret_cast<HDC>(wp));
    case WM_PAINT:
      return on_paint(dlg);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return on_ctlcolor(dlg, reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp));
    case WM_DESTROY:
      // The state still exists here, because TaskDialogIndirect holds it until DialogBoxParamW has
      // returned.
      if (dialog_run* run = run_of(dlg)) run->notify(dlg, TDN_DESTROYED, 0, 0);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

HRESULT TaskDialogIndirect(const TASKDIALOGCONFIG* config, int* button, int* radioButton,
                           BOOL* verificationFlagChecked) noexcept {
  // Cleared before the first check, so the failure returns below leave zeros in the outputs
  // instead of old values.
  if (button) *button = 0;
  if (radioButton) *radioButton = 0;
  if (verificationFlagChecked) *verificationFlagChecked = FALSE;
  if (config == nullptr || config->cbSize != sizeof(TASKDIALOGCONFIG)) return E_INVALIDARG;
  if (asks_for_more(*config)) return E_NOTIMPL;
  // build creates Static and Button windows, so their classes have to be registered by then.
  tess::register_standard_controls();

  auto run = std::make_unique<dialog_run>();
  run->config = config;
  // The table sets the order, not the flag values: Cancel (0x08) with Retry (0x10) shows Retry
  // first.
  for (const auto& b : common_buttons)
    if (config->dwCommonButtons & b.flag) run->buttons.push_back(b);
  // A config that names no common button gets a single OK.
  if (run->buttons.empty()) run->buttons.push_back(common_buttons[0]);
  // The first button is the default unless nDefaultButton names one that is shown; an unknown id
  // is passed over.
  run->default_button = run->buttons.front().id;
  for (const auto& b : run->buttons)
    if (b.id == config->nDefaultButton) run->default_button = b.id;
  run->cancellable = (config->dwFlags & TDF_ALLOW_DIALOG_CANCELLATION) != 0 ||
                     (config->dwCommonButtons & TDCBF_CANCEL_BUTTON) != 0;
  run->dark = paints_dark();
  run->colours = look_for(run->dark);

  // An owner has to be a top-level window, so a child given as the parent is replaced by its root.
  HWND owner = config->hwndParent ? GetAncestor(config->hwndParent, GA_ROOT) : nullptr;
  const INT_PTR result = DialogBoxParamW(tess::this_module(), u"TASKDIALOG", owner, task_dialog_proc,
                                         reinterpret_cast<LPARAM>(run.get()));
  // The button ids are all positive, so 0 and -1 can only mean that the dialog failed or ended
  // without an answer.
  if (result <= 0) return E_FAIL;
  if (button) *button = static_cast<int>(result);
  if (radioButton) *radioButton = run->checked_radio;
  return S_OK;
}
