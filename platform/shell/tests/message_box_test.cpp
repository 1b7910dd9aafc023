// The system message box as the shell layer completes it: a text that wraps to as many lines as
// it needs, beside the icon of its kind.
#include "platform/window/message_box.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/base/thread.hpp"
#include "platform/controls/controls.hpp"
#include "platform/gdi/text.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/input.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"

namespace {

constexpr UINT look_message = WM_APP + 5;

// Runs `look` on the box once it is shown (inside the box's own loop), then presses its Enter.
class box_watch {
 public:
  // Must be created before the message box, on the same thread. The hook and window procedures are
  // static and find the object through current_, so only one watch may exist at a time.
  explicit box_watch(std::function<void(HWND)> look) : look_(std::move(look)) {
    current_ = this;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &box_watch::proc;
    wc.lpszClassName = u"tess.test.box_watch";
    RegisterClassExW(&wc);
    window_ =
        CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    hook_ = SetWindowsHookExW(WH_CBT, &box_watch::cbt, nullptr, GetCurrentThreadId());
  }
  ~box_watch() {
    // The hook goes first, so no later activation can post to a window that is gone.
    UnhookWindowsHookEx(hook_);
    DestroyWindow(window_);
    current_ = nullptr;
  }
  bool looked() const { return looked_; }

 private:
  static LRESULT cbt(int code, WPARAM wp, LPARAM lp) {
    // For HCBT_ACTIVATE, wp is the window about to become active. Posting instead of calling
    // delays the look until the box's own loop fetches messages.
    if (code == HCBT_ACTIVATE && current_) PostMessageW(current_->window_, look_message, wp, 0);
    return CallNextHookEx(current_ ? current_->hook_ : nullptr, code, wp, lp);
  }
  static LRESULT proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != look_message || !current_) return DefWindowProcW(hwnd, msg, wp, lp);
    const auto box = reinterpret_cast<HWND>(wp);
    // Lets the box finish its pending work, painting included, before it is measured and saved.
    tess::headless::run_until_idle();
    current_->look_(box);
    current_->looked_ = true;
    // Posted after the look has returned. A failed ASSERT in the look leaves only that function,
    // so the box is still closed and the test cannot hang.
    PostMessageW(box, WM_KEYDOWN, VK_RETURN, 1);
    return 0;
  }
  static inline box_watch* current_ = nullptr;
  std::function<void(HWND)> look_;
  HWND window_ = nullptr;
  HHOOK hook_ = nullptr;
  bool looked_ = false;
};

RECT client_rect_of(HWND box, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  // A RECT is laid out as two points, so both corners are mapped in one call from the screen to
  // the box's client area.
  MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The height the text of `label` needs at its width.
int needed_height(HWND label) {
  char16_t text[512]{};
  const int length = GetWindowTextW(label, text, 512);
  RECT r{};
  GetClientRect(label, &r);
  // DT_CALCRECT with DT_WORDBREAK keeps the width and sets the bottom to the height of the wrapped
  // text.
  r.bottom = 0;
  HDC dc = GetDC(label);
  // A fresh DC has the default font; measuring needs the one the label draws with.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
  DrawTextW(dc, text, length, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  return r.bottom;
}

TEST(MessageBox, TheTextWrapsWhollyIntoTheBoxBesideTheIconOfItsKind) {
  tess::headless::reset();
  ASSERT_TRUE(tess::register_standard_controls());
  const struct {
    const char* name;
    const char16_t* text;
    UINT type;
    bool icon;
    int lines_at_least;
  } cases[] = {
      {"message_box_error",
       u"Another instance of QVX Software setup application is already running. You need to close it first "
       u"and "
       u"try again.",
       MB_ICONERROR, true, 2},
      {"message_box_warning_lines", u"First line\nSecond line\nThird line", MB_OKCANCEL | MB_ICONWARNING,
       true, 3},
      {"message_box_plain", u"Done.", MB_OK, false, 1},
  };
  for (const auto& c : cases) {
    box_watch watch([&](HWND box) {
      HWND label = GetDlgItem(box, 0xFFFF);
      ASSERT_NE(label, nullptr) << c.name;
      RECT client{};
      GetClientRect(box, &client);
      const RECT text = client_rect_of(box, label);
      const RECT ok = client_rect_of(box, GetDlgItem(box, IDOK));
      // Gives the height of one line if the text has just the least number of lines: 57 pixels for
      // three lines would give 19.
      const int line = needed_height(label) / c.lines_at_least;
      EXPECT_GE(text.bottom - text.top, needed_height(label)) << c.name;
      EXPECT_GE(needed_height(label), c.lines_at_least * line) << c.name;
      EXPECT_GT(line, 0) << c.name;
      EXPECT_LE(text.right, client.right) << c.name;
      EXPECT_LE(text.bottom, ok.top) << c.name;
      EXPECT_LE(ok.bottom, client.bottom) << c.name;
      HWND icon = GetDlgItem(box, 0xFFFE);
      // A box without an icon may lack the control or merely hide it; both count as no icon.
      EXPECT_EQ(icon != nullptr && IsWindowVisible(icon), c.icon) << c.name;
      if (icon != nullptr) {
        const RECT picture = client_rect_of(box, icon);
        EXPECT_EQ(picture.right - picture.left, GetSystemMetrics(SM_CXICON)) << c.name;
        // Together with the bounds above, this keeps the picture left of the text without any
        // overlap.
        EXPECT_LE(picture.right, text.left) << c.name;
      }
      EXPECT_TRUE(tess::headless::save_png(box, std::string(TESS_TEST_OUTPUT_DIR "/") + c.name + ".png"));
    });
    // Blocks until the watch presses Enter. IDOK is expected for the OK and Cancel box too, as OK
    // is its default button.
    EXPECT_EQ(MessageBoxW(nullptr, c.text, u"Sample Setup", c.type), IDOK) << c.name;
    EXPECT_TRUE(watch.looked()) << c.name;
  }
}

}  // namespace
