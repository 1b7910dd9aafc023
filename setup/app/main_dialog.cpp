// The wizard window: creation, layout, painting, links and the setup_ui operations.
#include "setup/app/main_dialog.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "platform/base/thread.hpp"
#include "platform/base/utf.hpp"
#include "platform/comctl/common_controls.hpp"
#include "platform/comctl/progress.hpp"
#include "platform/controls/button.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gdi/font.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/input.hpp"
#include "platform/window/message_box.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/subclass.hpp"
#include "platform/window/timers.hpp"
#include "quarn/error.hpp"
#include "quarn/ui_return.hpp"
#include "setup/app/run_setup.hpp"
#include "setup/engine/elevated_worker.hpp"
#include "setup/engine/installation_error.hpp"
#include "setup/engine/message_box.hpp"
#include "vorn/ui/dialogs/command_handlers.hpp"
#include "vorn/ui/host/color_table.hpp"
#include "vorn/ui/theme/dark_mode.hpp"

namespace setup::app {
namespace {

using vorn::windows::impl::message_record;

// Splits a COLORREF, which holds red in its lowest byte, then green, then blue, into the 0 to 1
// floats of Direct2D, fully opaque. For example 0x000080FF becomes red 1.0, green about 0.5, blue
// 0.
D2D1_COLOR_F system_color(int index) {
  const COLORREF c = GetSysColor(index);
  return {float(c & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f, 1.0f};
}

}  // namespace

// Turns the end of an operation into one number: 0 without a failure, the HRESULT of an
// hresult_error, and E_FAIL for every other exception. A null pointer is accepted here, unlike in
// failure_exit_code.
std::int32_t operation_outcome(const std::exception_ptr& failure) {
  if (!failure) return 0;
  try {
    std::rethrow_exception(failure);
  } catch (const quarn::details::hresult_error& e) {
    // The engine reports "done, reboot required" as the code 1.
    return e.hresult() == 1 ? 1 : std::int32_t(e.hresult());
  } catch (...) {
    return std::int32_t(E_FAIL);
  }
}

// Rethrows the failure to choose the process's exit code by its type; the two error types that
// carry a code keep it. `failure` must hold an exception, since rethrowing a null pointer is
// undefined.
int failure_exit_code(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const worker_exit_error& e) {
    return int(e.code());
  } catch (const installation_error& e) {
    return e.code();
  } catch (...) {
    return exit_failed;
  }
}

// Must run on the thread that later runs the message loop: its id is kept, and on_ui_thread posts
// every visible change there. A factory that cannot be made throws, which run_wizard turns into
// the code 4. The message handlers are registered before any window exists, so that WM_INITDIALOG
// already finds them.
main_dialog::main_dialog(setup_command_line& settings, package& pkg, quarn::details::future<> loading)
    : settings_(settings), package_(pkg), loading_(std::move(loading)), ui_thread_(GetCurrentThreadId()) {
  HRESULT hr = D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, d2d_factory_.put());
  if (FAILED(hr)) quarn::details::throw_hresult(hr);
  dwrite_factory_ = vorn::d2d::get_dwrite_factory(false);
  hr = tess::gfx::create_imaging_factory(wic_factory_.put());
  if (FAILED(hr)) quarn::details::throw_hresult(hr);
  install_messages();
}

main_dialog::~main_dialog() {
  if (message_font_ != nullptr) DeleteObject(message_font_);
}

void main_dialog::install_messages() {
  add_message_table({
      {WM_INITDIALOG,
       [this](message_record& m) {
         // A failure must not leave the handler as an exception, so it closes the window instead.
         // When loading failed, initialise returns normally with load_failure_ set, and run
         // reports it after the window is gone.
         try {
           initialise();
           if (FAILED(load_failure_))
             DestroyWindow(hwnd);
           else
             choose_page();
         } catch (const quarn::details::hresult_error&) {
           DestroyWindow(hwnd);
         }
         // FALSE tells the dialog manager not to set the focus itself.
         m.result = FALSE;
         return true;
       }},
      {WM_CLOSE,
       [this](message_record&) {
         close_request();
         return true;
       }},
      {WM_TIMER,
       [this](message_record&) {
         tick();
         return true;
       }},
      {WM_SETCURSOR,
       [this](message_record& m) {
         POINT p{};
         GetCursorPos(&p);
         ScreenToClient(hwnd, &p);
         // Mouse positions come in pixels while the layout is in DIPs: at a scale of 1.5, pixel
         // 150 is DIP 100.
         const bool over = link_at_cursor(float(p.x) / scale_x, float(p.y) / scale_y) >= 0;
         if (over) SetCursor(LoadCursorW(nullptr, IDC_HAND));
         m.result = over ? TRUE : FALSE;
         return true;
       }},
      {WM_LBUTTONDOWN,
       [this](message_record& m) {
         // The cast to short keeps the sign, as client coordinates can be negative; LOWORD alone
         // would turn -1 into 65535.
         const float x = float(short(LOWORD(m.lparam))) / scale_x;
         const float y = float(short(HIWORD(m.lparam))) / scale_y;
         const int link = link_at_cursor(x, y);
         // Links are dead once an operation has started. The index is also checked against
         // link_actions_, because the text's links and the actions are two separate lists that
         // must stay in the same order.
         if (link < 0 || started_ || std::size_t(link) >= link_actions_.size()) return false;
         // Called through a copy, so the function stays alive even if the action replaces
         // link_actions_ by showing another page.
         const auto action = link_actions_[std::size_t(link)];
         action();
         m.result = 0;
         return true;
       }},
      {WM_PAINT,
       [this](message_record&) {
         paint();
         return true;
       }},
      {WM_DISPLAYCHANGE,
       [this](message_record&) {
         // The scale may have changed with the display. The render target and what it made go now,
         // and the next paint makes them again.
         drop_device_resources();
         get_dpi_scale(hwnd, d2d_factory_.get());
         InvalidateRect(hwnd, nullptr, FALSE);
         return true;
       }},
  });
  add_message_table(vorn::windows::impl::command_table({
      {cmd_start, [this](WORD) { start_operation(); }},
      {cmd_close, [this](WORD) { close_request(); }},
      {cmd_customize, [this](WORD) { customize(true); }},
      {cmd_configure,
       [this](WORD) {
         // The operation is set before the page is shown, and likewise before start_operation in
         // the uninstall handler below.
         settings_.operation = change_features;
         customize(false);
       }},
      {cmd_uninstall,
       [this](WORD) {
         settings_.operation = uninstall;
         start_operation();
       }},
      {cmd_more_info, [this](WORD) { open_more_info(); }},
      {cmd_finish, [this](WORD) { complete_setup(); }},
      {cmd_reboot, [this](WORD) { reboot_now(); }},
      {cmd_download_fix,
       [this](WORD) {
         open(fix_address_);
         close_request();
       }},
      {cmd_link,
       [this](WORD code) {
         if (code == BN_CLICKED && !started_ && !link_actions_.empty()) {
           const auto action = link_actions_.front();
           action();
         }
       }},
  }));
}

// Creates and shows the window, then pumps messages until it is destroyed. Returns exit_code_ as
// it stood at that moment, or, when loading failed, a code chosen from load_failure_ without
// entering the loop.
int main_dialog::run(int show) {
  INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), 0xC233};
  InitCommonControlsEx(&icc);
  std::int32_t result = 0;
  // Added before the window is created, because a failed WM_INITDIALOG already destroys it. The
  // handler writes to this call's local `result`, which is returned once the posted WM_QUIT ends
  // the loop.
  add_message_table({{WM_NCDESTROY, [&result, this](message_record&) {
                        PostQuitMessage(0);
                        result = exit_code_;
                        return true;
                      }}});
  const HWND made = create_modeless(nullptr);
  // WM_INITDIALOG runs inside the creation, so load_failure_ is final here. It is looked at before
  // `made`, since a window closed for a known reason is not a creation error.
  if (FAILED(load_failure_)) {
    if (made != nullptr && IsWindow(made)) DestroyWindow(made);
    MSG quit;  // the closed window's quit would end the message box's loop at once
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    // A running check has said why it stopped the run.
    if (load_failure_ == E_ABORT) return package_.uninstalled_while_loading() ? exit_ok : exit_failed;
    report_load_failure(package_, settings_, load_failure_);
    // An unattended run ends as a silent one would.
    return settings_.yes ? exit_failed : -1;
  }
  if (made == nullptr)
    throw std::system_error(int(GetLastError()), std::system_category(),
                            "CreateDialogParam failed for main dialog");
  ShowWindow(hwnd, show);
  // Showing activates the dialog, whose activation focuses its first control: the page's
  // choice of focus comes back.
  if (initial_focus_ != nullptr && IsWindow(initial_focus_) && hwnd != nullptr) SetFocus(initial_focus_);
  // Both ways out of the loop below must unhook this again, the normal end and the throw.
  HHOOK hook = quarn::details::install_ui_return_hook();
  MSG msg;
  for (;;) {
    // GetMessageW has three outcomes: 0 for WM_QUIT, -1 for an error and positive for a message.
    // Tested as a plain bool, the error would count as a message.
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) break;
    if (got == -1) {
      if (hook) UnhookWindowsHookEx(hook);
      throw std::system_error(int(GetLastError()), std::system_category(), "GetMessage failed");
    }
    // The dialog manager takes Tab, Enter, Escape and access keys here; a message it handled must
    // not be dispatched a second time. hwnd may already be null while the last messages drain.
    if (hwnd != nullptr && IsDialogMessageW(hwnd, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  if (hook) UnhookWindowsHookEx(hook);
  return result;
}

// Blocks until the loading and all counted steps have ended, so that the dialog can be released
// afterwards. Steps may need this thread to go on, so it keeps running their UI returns while it
// waits.
void main_dialog::wait_until_done() {
  quarn::details::wait_for_future(loading_);
  std::unique_lock lock(steps_lock_);
  while (pending_steps_ > 0) {
    // Unlocked while pumping: work resumed here may call step_done, which takes the same lock.
    lock.unlock();
    quarn::details::pump_ui_returns();
    lock.lock();
    // The time limit matters: a newly queued UI return does not signal steps_done_, so the loop
    // looks again at least every 20 ms.
    steps_done_.wait_for(lock, std::chrono::milliseconds(20));
  }
}

// Notifies while still holding the lock. The waiter cannot see zero and let the dialog be
// destroyed before notify_all has returned.
void main_dialog::step_done() {
  const std::lock_guard lock(steps_lock_);
  --pending_steps_;
  steps_done_.notify_all();
}

// Prepares what the pages need: scale, loaded package, icon, caption and fonts. The scale comes
// first because the icon and font sizes are computed from it. A failed load is left in
// load_failure_ for run; a text format that cannot be made throws.
void main_dialog::initialise() {
  get_dpi_scale(hwnd, d2d_factory_.get());
  quarn::details::wait_for_future(loading_);
  try {
    // The future is complete by now, so get only rethrows a failure of the loading.
    loading_.get();
  } catch (const quarn::details::hresult_error& e) {
    load_failure_ = e.hresult();
    return;
  }
  // A running check (another instance, a running application the user would not close).
  if (package_.config_loaded.wait() < 0 || package_.checks_done.wait() < 0) {
    // E_ABORT marks a stop the user already knows about; run shows no further message for it.
    load_failure_ = E_ABORT;
    return;
  }
  // The icon is optional: when any step fails, icon_source_ is not set and the page is drawn
  // without it. The 80 DIPs match icon_rect_, so at a scale of 1.5 the bitmap is 120 pixels wide.
  // The converter yields premultiplied BGRA, a format Direct2D can draw.
  if (auto frame = package_.take_icon()) {
    tess::com_ptr<IWICBitmapScaler> scaler;
    tess::com_ptr<IWICFormatConverter> converter;
    if (SUCCEEDED(wic_factory_->CreateBitmapScaler(scaler.put())) &&
        SUCCEEDED(scaler->Initialize(frame.get(), UINT(scale_x * 80), UINT(scale_y * 80),
                                     WICBitmapInterpolationModeHighQualityCubic)) &&
        SUCCEEDED(wic_factory_->CreateFormatConverter(converter.put())) &&
        SUCCEEDED(converter->Initialize(scaler.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                                        nullptr, 0.0, WICBitmapPaletteTypeCustom)))
      icon_source_ = converter;
  }
  const std::u16string caption = with_company(property(u"ProductName") + u" Setup Package");
  SetWindowTextW(hwnd, caption.c_str());
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = 504;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0);
  if (message_font_ != nullptr) DeleteObject(message_font_);
  message_font_ = CreateFontIndirectW(&metrics.lfMessageFont);
  SendMessageW(hwnd, WM_SETFONT, WPARAM(message_font_), TRUE);
  const LOGFONTW& lf = metrics.lfMessageFont;
  // A negative lfHeight is the character height in pixels and is brought to DIPs: -18 at a scale
  // of 1.5 gives 12. A height of 0 falls back to 12 below.
  const float size = lf.lfHeight < 0 ? float(-lf.lfHeight) / scale_y : float(lf.lfHeight);
  text_format_.reset();
  const HRESULT hr = dwrite_factory_->CreateTextFormat(
      lf.lfFaceName, nullptr, DWRITE_FONT_WEIGHT(lf.lfWeight),
      lf.lfItalic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
      size > 0 ? size : 12.0f, u"en-us", text_format_.put());
  if (FAILED(hr)) quarn::details::throw_hresult(hr);
}

// The size given here is a placeholder; layout_page sets the real one. Buttons appear from left to
// right in the order they are added. initialise must have made message_font_ before.
void main_dialog::add_button(std::u16string_view text, int id, bool with_shield) {
  const std::u16string label(text);
  HWND b = CreateWindowExW(0, u"Button", label.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0,
                           0, 10, 10, hwnd, HMENU(INT_PTR(id)), nullptr, nullptr);
  SendMessageW(b, WM_SETFONT, WPARAM(message_font_), TRUE);
  if (with_shield) SendMessageW(b, BCM_SETSHIELD, 0, 1);
  buttons_.push_back(b);
}

// Boxes start checked, and layout_page stacks them from top to bottom in the order they are added.
void main_dialog::add_check_box(std::u16string_view text, int id) {
  const std::u16string label(text);
  HWND b = CreateWindowExW(0, u"Button", label.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
                           0, 0, 10, 10, hwnd, HMENU(INT_PTR(id)), nullptr, nullptr);
  SendMessageW(b, WM_SETFONT, WPARAM(message_font_), TRUE);
  SendMessageW(b, BM_SETCHECK, BST_CHECKED, 0);
  // A box without a label still counts (it keeps its place and its check) but is not shown.
  if (label.empty()) {
    ShowWindow(b, SW_HIDE);
    SetWindowLongPtrW(b, GWL_STYLE, GetWindowLongPtrW(b, GWL_STYLE) & ~LONG_PTR(WS_TABSTOP));
  }
  check_boxes_.push_back(b);
}

namespace {
// Repaints the page when the link's stand-in gains or loses the focus. (Its BN_SETFOCUS cannot
// serve: the dialog manager restyles a focused push button as the default one.)
LRESULT link_focus_subclass(HWND link, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  // Only asks for a repaint; the frame itself is drawn by draw_link_focus, which checks the focus
  // again.
  if (msg == WM_SETFOCUS || msg == WM_KILLFOCUS) InvalidateRect(GetParent(link), nullptr, FALSE);
  return DefSubclassProc(link, msg, wp, lp);
}
}  // namespace

// The link of the page text as a tab stop: a push button without area (the text shows the
// link) that Enter and Space click; the page frames the link while the button has the focus.
void main_dialog::add_link_control(std::u16string_view text) {
  const std::u16string label(text);
  link_control_ =
      CreateWindowExW(0, u"Button", label.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0,
                      0, 0, hwnd, HMENU(INT_PTR(cmd_link)), nullptr, nullptr);
  SetWindowSubclass(link_control_, &link_focus_subclass, 1, 0);
}

// Converts the edges, not the width, so that controls sharing an edge in DIPs share it in pixels
// too. At a scale of 1.25, left 110 and right 221 become 137 and 276: 139 pixels wide, where
// scaling the width of 111 alone would give 138.
void main_dialog::place(HWND control, const rect_f& r) const {
  const int x0 = int(r.left * scale_x), y0 = int(r.top * scale_y);
  const int x1 = int(r.right * scale_x), y1 = int(r.bottom * scale_y);
  SetWindowPos(control, nullptr, x0, y0, x1 - x0, y1 - y0, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Stacks the page from top to bottom in DIPs: text, check boxes, progress bar and status, buttons;
// then fits the window's height to it. With text 40 high, a line height of 15, and no boxes or
// progress bar, the status line runs from 70 to 85, the buttons from 95 to 119, and the client
// area needs 129.
void main_dialog::layout_page(bool progress_area) {
  RECT client{};
  GetClientRect(hwnd, &client);
  const float width = float(client.right - client.left) / scale_x;
  icon_rect_ = {10, 10, 90, 90};
  text_rect_ = {100, 10, width - 10, 0};
  layout_ = {};
  // This first layout serves to measure the text; it is built again below, once the render target
  // has been replaced.
  vorn::d2d::build_text_layout(layout_, dwrite_factory_.get(), page_text_, text_format_.get(),
                               text_rect_.right - text_rect_.left, 1000);
  DWRITE_TEXT_METRICS tm{};
  if (layout_.layout) layout_.layout->GetMetrics(&tm);
  text_rect_.bottom = text_rect_.top + tm.height;
  vorn::d2d::rich_text_layout one_line;
  vorn::d2d::build_text_layout(one_line, dwrite_factory_.get(), u"W", text_format_.get(), 1000, 1000);
  DWRITE_TEXT_METRICS wm{};
  if (one_line.layout) one_line.layout->GetMetrics(&wm);
  // `m` is the height of one line in the message font and `t` the distance between rows, so the
  // page grows with the user's font.
  const float m = wm.height, t = m + 10.0f / 3.0f;
  float y = text_rect_.bottom + 20;
  for (HWND box : check_boxes_) {
    if (!IsWindowVisible(box)) continue;
    place(box, {110, y, text_rect_.right, y + m});
    y += t;
  }
  if (progress_area) {
    // Created by the first page that shows progress and reused by later ones. It has no WS_VISIBLE
    // and so starts hidden.
    if (progress_ == nullptr)
      progress_ = CreateWindowExW(0, u"msctls_progress32", u"", WS_CHILD, 0, 0, 10, 10, hwnd, nullptr,
                                  nullptr, nullptr);
    place(progress_, {100, y + 10, text_rect_.right, y + 20});
    status_rect_ = {100, y + 25, text_rect_.right, y + 25 + t};
  } else {
    status_rect_ = {110, y, text_rect_.right, y + m};
  }
  const float top = status_rect_.bottom + 10, bottom = top + 1.6f * m;
  float right = text_rect_.right;
  // Goes from the last button to the first, aligned to the right edge. With that edge at 400 and
  // two buttons of 110, the last takes 290 to 400 and the one before it 170 to 280.
  for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) {
    const float width = button_width(*it);
    place(*it, {right - width, top, right, bottom});
    right -= width + 10;
  }
  RECT window{};
  GetWindowRect(hwnd, &window);
  // The difference in client height, in pixels, is added to the whole window, which leaves frame
  // and caption as they are. If 129 DIPs are needed at a scale of 1.5 and the client has 150
  // pixels, the change is 43, and a window not yet shown moves up by 21 to stay centred.
  const int change = int((bottom + 10) * scale_y - float(client.bottom - client.top));
  // Before it is first shown the window keeps the middle DS_CENTER gave it; a page shown later
  // grows or shrinks at its bottom edge.
  const bool shown = IsWindowVisible(hwnd) != FALSE;
  SetWindowPos(hwnd, nullptr, window.left, window.top - (shown ? 0 : change / 2), window.right - window.left,
               window.bottom - window.top + change, (shown ? SWP_NOMOVE : 0) | SWP_NOZORDER | SWP_NOACTIVATE);
  drop_device_resources();
  ensure_device_resources();
  layout_ = {};
  vorn::d2d::build_text_layout(layout_, dwrite_factory_.get(), page_text_, text_format_.get(),
                               text_rect_.right - text_rect_.left, 1000);
  color_links();
  if (link_control_ != nullptr && layout_.layout && !layout_.links.empty()) {
    FLOAT x = 0, y = 0;
    DWRITE_HIT_TEST_METRICS at{};
    // The position is relative to the layout, so the text's origin is added. Equal left and right,
    // top and bottom keep the button without area.
    layout_.layout->HitTestTextPosition(layout_.links.front().range.startPosition, FALSE, &x, &y, &at);
    place(link_control_, {text_rect_.left + x, text_rect_.top + y, text_rect_.left + x, text_rect_.top + y});
  }
  InvalidateRect(hwnd, nullptr, FALSE);
}

// 110 DIPs, wider when the caption (with the button's margins) needs more.
float main_dialog::button_width(HWND button) const {
  // One unit more than the length, for the terminating NUL that GetWindowTextW writes; the resize
  // then cuts the string to what was copied.
  std::u16string caption(std::size_t(GetWindowTextLengthW(button)) + 1, u'\0');
  caption.resize(std::size_t(GetWindowTextW(button, caption.data(), int(caption.size()))));
  // The ampersand marks the access key and is not drawn, so it must not count towards the width.
  std::erase(caption, u'&');
  tess::com_ptr<IDWriteTextLayout> measure;
  DWRITE_TEXT_METRICS metrics{};
  if (FAILED(dwrite_factory_->CreateTextLayout(caption.c_str(), UINT32(caption.size()), text_format_.get(),
                                               1000, 100, measure.put())) ||
      FAILED(measure->GetMetrics(&metrics)))
    return 110;
  // A caption 95.2 wide gives 96 + 20 = 116, while one of 60 stays at the minimum of 110.
  return std::max(110.0f, std::ceil(metrics.widthIncludingTrailingWhitespace) + 20);
}

RECT main_dialog::text_rect_pixels() const {
  return {LONG(text_rect_.left * scale_x), LONG(text_rect_.top * scale_y), LONG(text_rect_.right * scale_x),
          LONG(text_rect_.bottom * scale_y)};
}

// The bitmap and the brush belong to the render target that made them and cannot be used with
// another, so all three go together. icon_source_ does not depend on the target and stays for
// making the bitmap again.
void main_dialog::drop_device_resources() {
  icon_bitmap_.reset();
  link_brush_.reset();
  discard_render_target();
}

// Returns at once when a target exists. Otherwise it makes the target and the link brush and
// colours the links of the current layout; paint adds the icon's bitmap. False means that nothing
// can be drawn now.
bool main_dialog::ensure_device_resources() {
  if (render_target) return true;
  if (!create_render_target(d2d_factory_.get(), dwrite_factory_.get(), hwnd)) return false;
  const bool dark = vorn::theme::is_dark_window(hwnd);
  const auto& table = dark ? vorn::theme::dark_mode_colors() : vorn::theme::details::light_color_table();
  render_target->CreateSolidColorBrush(table.defaults.hyperlink.effective, link_brush_.put());
  color_links();
  return true;
}

// Needed whenever either side is new: ensure_device_resources calls it for a new brush,
// layout_page for a new layout. Without a brush it does nothing.
void main_dialog::color_links() {
  if (!link_brush_) return;
  layout_.links_colored = false;  // a new brush replaces the old one
  vorn::d2d::apply_link_effect(layout_, link_brush_.get());
}

void main_dialog::paint() {
  // BeginPaint and EndPaint run even when there is no target: they validate the window, without
  // which WM_PAINT would come again without end.
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  const bool ready = ensure_device_resources();
  if (ready && !icon_bitmap_ && icon_source_)
    render_target->CreateBitmapFromWicBitmap(icon_source_.get(), nullptr, icon_bitmap_.put());
  if (ready) {
    const bool dark = vorn::theme::is_dark_window(hwnd);
    const auto& table = vorn::theme::dark_mode_colors();
    render_target->BeginDraw();
    // Without an icon everything else is still drawn.
    render_target->Clear(dark ? table.defaults.control_background.effective : system_color(COLOR_BTNFACE));
    if (icon_bitmap_)
      render_target->DrawBitmap(icon_bitmap_.get(),
                                {icon_rect_.left, icon_rect_.top, icon_rect_.right, icon_rect_.bottom}, 1.0f,
                                D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, nullptr);
    // The text, the link's focus frame and the status line share this brush, so the colour is set
    // once before all three.
    brush->SetColor(dark ? table.defaults.text.effective : system_color(COLOR_WINDOWTEXT));
    vorn::d2d::draw(layout_, render_target.get(), {text_rect_.left, text_rect_.top}, brush.get());
    draw_link_focus();
    if (!status_text_.empty())
      render_target->DrawText(status_text_.c_str(), UINT32(status_text_.size()), text_format_.get(),
                              {status_rect_.left, status_rect_.top, status_rect_.right, status_rect_.bottom},
                              brush.get());
    // Drawing errors, such as a lost device, show up only here. Everything bound to the target is
    // dropped and another paint is requested, which makes it anew.
    if (FAILED(render_target->EndDraw())) {
      drop_device_resources();
      InvalidateRect(hwnd, nullptr, FALSE);
    }
  }
  EndPaint(hwnd, &ps);
}

// Called by paint between BeginDraw and EndDraw, with the brush already in the text colour.
void main_dialog::draw_link_focus() {
  if (link_control_ == nullptr || GetFocus() != link_control_ || !layout_.layout || layout_.links.empty())
    return;
  const DWRITE_TEXT_RANGE range = layout_.links.front().range;
  UINT32 count = 0;
  // The first call passes no buffer and only asks for the number of parts, so its error result is
  // expected and ignored. A link wrapped over two lines has two parts, and each gets its own
  // frame.
  layout_.layout->HitTestTextRange(range.startPosition, range.length, text_rect_.left, text_rect_.top,
                                   nullptr, 0, &count);
  std::vector<DWRITE_HIT_TEST_METRICS> parts(count);
  if (count == 0 ||
      FAILED(layout_.layout->HitTestTextRange(range.startPosition, range.length, text_rect_.left,
                                              text_rect_.top, parts.data(), count, &count)))
    return;
  for (const auto& r : parts)
    render_target->DrawRectangle(
        {r.left - 1.5f, r.top - 0.5f, r.left + r.width + 1.5f, r.top + r.height + 0.5f}, brush.get(), 1.0f);
}

// Takes DIPs of the client area and returns the link's index, the one used for link_actions_.
// Callers treat a negative result as no link.
int main_dialog::link_at_cursor(float x, float y) const {
  if (x < text_rect_.left || x >= text_rect_.right || y < text_rect_.top || y >= text_rect_.bottom) return -1;
  return vorn::d2d::link_at(layout_, x - text_rect_.left, y - text_rect_.top);
}

// setup_ui: visible changes move to the UI thread.
namespace {
quarn::details::fire_and_forget on_ui_thread(DWORD thread, std::weak_ptr<main_dialog> weak,
                                             std::function<void(main_dialog&)> change) {
  // The rest runs on the UI thread, usually after the caller has gone on, so the parameters are
  // held by value. The weak pointer does not keep the dialog alive: a change that arrives after
  // the dialog or its window is gone is dropped.
  co_await quarn::details::post_ui_return{thread};
  if (auto self = weak.lock(); self && self->hwnd) change(*self);
}
}  // namespace

void main_dialog::set_progress_range(int range) {
  on_ui_thread(ui_thread_, weak_from_this(), [range](main_dialog& d) {
    // Tested on the UI thread when the change arrives, so one still queued when the run finished
    // no longer touches the page.
    if (d.finished_) return;
    SendMessageW(d.progress_, PBM_SETRANGE32, 0, range);
    SendMessageW(d.progress_, PBM_SETPOS, 0, 0);
  });
}

// A position of -1 shows the moving marquee, any other a normal bar: after -1, a call with 40
// stops the marquee, removes its style and sets 40. The display follows later, while the result
// comes at once from stop_requested_: false asks the caller to stop.
bool main_dialog::set_progress(int position) {
  on_ui_thread(ui_thread_, weak_from_this(), [position](main_dialog& d) {
    if (d.finished_) return;
    const auto style = DWORD(GetWindowLongPtrW(d.progress_, GWL_STYLE));
    if (position == -1) {
      if (!(style & PBS_MARQUEE)) SetWindowLongPtrW(d.progress_, GWL_STYLE, LONG_PTR(style | PBS_MARQUEE));
      SendMessageW(d.progress_, PBM_SETMARQUEE, TRUE, 0);
      d.marquee_ = true;
      return;
    }
    if (d.marquee_) {
      SendMessageW(d.progress_, PBM_SETMARQUEE, FALSE, 0);
      if (style & PBS_MARQUEE)
        SetWindowLongPtrW(d.progress_, GWL_STYLE, LONG_PTR(style & ~DWORD(PBS_MARQUEE)));
      d.marquee_ = false;
    }
    SendMessageW(d.progress_, PBM_SETPOS, WPARAM(position), 0);
  });
  return !stop_requested_.load();
}

void main_dialog::set_status(std::u16string_view text) {
  // The text is copied because the caller's view may be gone when the change runs.
  on_ui_thread(ui_thread_, weak_from_this(), [text = std::u16string(text)](main_dialog& d) {
    if (d.finished_) return;
    d.status_text_ = text;
    const RECT r{LONG(d.status_rect_.left * d.scale_x), LONG(d.status_rect_.top * d.scale_y),
                 LONG(d.status_rect_.right * d.scale_x), LONG(d.status_rect_.bottom * d.scale_y)};
    InvalidateRect(d.hwnd, &r, FALSE);
  });
}

void main_dialog::allow_cancel(bool allow) {
  on_ui_thread(ui_thread_, weak_from_this(), [allow](main_dialog& d) { d.close_allowed_ = allow; });
}

void main_dialog::set_action_status(std::u16string_view text) { set_status(text); }

// Only collects the path, under the lock; resolve_files_in_use later takes the whole list.
bool main_dialog::add_file_in_use(std::u16string_view path) {
  const std::lock_guard lock(files_lock_);
  files_in_use_.emplace_back(path);
  return true;
}

bool main_dialog::resolve_files_in_use() {
  std::vector<std::u16string> files;
  {
    const std::lock_guard lock(files_lock_);
    // The swap empties the list for the next round and keeps the lock short: it is not held while
    // the dialog waits for the user.
    files.swap(files_in_use_);
  }
  session_ = std::make_unique<files_in_use_session>();
  // With --yes the holders are closed without asking. The session is kept because it knows which
  // programs restart_applications has to start again.
  return session_->resolve(files, !settings_.yes, hwnd);
}

void main_dialog::restart_applications() {
  if (!session_) return;
  session_->restart();
  // Dropping the session makes a second call do nothing, so no program is started twice.
  session_.reset();
}

quarn::details::future<string_pair_list> main_dialog::get_properties() {
  // Throws directly at the call; no future is ever returned.
  quarn::details::throw_hresult(E_NOTIMPL);
}

int run_wizard(setup_command_line& settings, package& pkg, quarn::details::future<> loading) {
  std::shared_ptr<main_dialog> wizard;
  try {
    // Owned by a shared_ptr because the changes posted to the UI thread find the dialog through
    // weak_from_this.
    wizard = std::make_shared<main_dialog>(settings, pkg, std::move(loading));
  } catch (const quarn::details::hresult_error&) {
    return 4;
  }
  int code = -1;
  try {
    code = wizard->run(SW_SHOWNORMAL);
  } catch (const std::exception&) {
    code = -1;
  }
  // Runs after a failed run too. Background work may still use the dialog and, through it, the
  // caller's settings and package, so nothing may be released before it has ended.
  wizard->wait_until_done();
  return code;
}

}  // namespace setup::app
