/*
 * Gives tests windows whose incoming messages are written to a shared log as "name:MESSAGE" and
 * can be answered by a handler the test supplies. Creating a window leaves its name in a shared
 * variable, and the window procedure binds that name to the handle when the first message arrives.
 * From then on each message is logged, offered to the window's handler and, if that declines,
 * passed to DefWindowProcW. The name and handler tables last until the reset, which has to run
 * between tests so that nothing carries over.
 */
#include "test_support.hpp"

#include <algorithm>
#include <mutex>

#include "platform/window/paint.hpp"

namespace window_test {

namespace {

// Recursive because create() holds it across CreateWindowExW, during which logging_proc runs on
// the same thread and locks it again.
std::recursive_mutex mtx;
std::map<HWND, std::string> names;
std::map<HWND, handler> handlers;
std::map<std::string, handler> pending_handlers;
std::string creating;

LRESULT logging_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  std::string name;
  handler h;
  {
    std::lock_guard lk(mtx);
    // Only a handle's first message stores the name, so a handler that creates another window,
    // changing `creating`, cannot rename this one.
    if (!names.count(hwnd)) names[hwnd] = creating;
    name = names[hwnd];
    if (auto it = handlers.find(hwnd); it != handlers.end()) {
      h = it->second;
    } else if (auto p = pending_handlers.find(name); p != pending_handlers.end()) {
      // The handler is copied to the handle, so a later set_handler_by_name() no longer affects
      // this window, while set_handler() still replaces it.
      handlers[hwnd] = p->second;
      h = p->second;
    }
    auto text = message_name(msg);
    // Messages missing from the table in message_name() have an empty name and leave no entry, but
    // they still reach the handler.
    if (!text.empty()) log().push_back(name + ":" + text);
  }
  LRESULT result = 0;
  // Runs on a copy outside this function's lock, so a handler may replace itself while running. If
  // it returns false, whatever it put in result is dropped.
  if (h && h(hwnd, msg, wp, lp, &result)) return result;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

std::vector<std::string>& log() {
  static std::vector<std::string> entries;
  return entries;
}

std::string message_name(UINT msg) {
  static const std::map<UINT, std::string> known = {
      {WM_CREATE, "CREATE"},
      {WM_DESTROY, "DESTROY"},
      {WM_MOVE, "MOVE"},
      {WM_SIZE, "SIZE"},
      {WM_ACTIVATE, "ACTIVATE"},
      {WM_SETFOCUS, "SETFOCUS"},
      {WM_KILLFOCUS, "KILLFOCUS"},
      {WM_ENABLE, "ENABLE"},
      {WM_PAINT, "PAINT"},
      {WM_CLOSE, "CLOSE"},
      {WM_ERASEBKGND, "ERASEBKGND"},
      {WM_QUERYENDSESSION, "QUERYENDSESSION"},
      {WM_ENDSESSION, "ENDSESSION"},
      {WM_SHOWWINDOW, "SHOWWINDOW"},
      {WM_SETTINGCHANGE, "SETTINGCHANGE"},
      {WM_CLIPBOARDUPDATE, "CLIPBOARDUPDATE"},
      {WM_ACTIVATEAPP, "ACTIVATEAPP"},
      {WM_MOUSEACTIVATE, "MOUSEACTIVATE"},
      {WM_GETMINMAXINFO, "GETMINMAXINFO"},
      {WM_WINDOWPOSCHANGING, "WINDOWPOSCHANGING"},
      {WM_WINDOWPOSCHANGED, "WINDOWPOSCHANGED"},
      {WM_NCCREATE, "NCCREATE"},
      {WM_NCDESTROY, "NCDESTROY"},
      {WM_NCCALCSIZE, "NCCALCSIZE"},
      {WM_NCACTIVATE, "NCACTIVATE"},
      {WM_KEYDOWN, "KEYDOWN"},
      {WM_KEYUP, "KEYUP"},
      {WM_CHAR, "CHAR"},
      {WM_SYSKEYDOWN, "SYSKEYDOWN"},
      {WM_SYSKEYUP, "SYSKEYUP"},
      {WM_TIMER, "TIMER"},
      {WM_MOUSEMOVE, "MOUSEMOVE"},
      {WM_LBUTTONDOWN, "LBUTTONDOWN"},
      {WM_LBUTTONUP, "LBUTTONUP"},
      {WM_LBUTTONDBLCLK, "LBUTTONDBLCLK"},
      {WM_RBUTTONDOWN, "RBUTTONDOWN"},
      {WM_RBUTTONUP, "RBUTTONUP"},
      {WM_MOUSEWHEEL, "MOUSEWHEEL"},
      {WM_NCLBUTTONDOWN, "NCLBUTTONDOWN"},
      {WM_NCLBUTTONUP, "NCLBUTTONUP"},
      {WM_NCLBUTTONDBLCLK, "NCLBUTTONDBLCLK"},
      {WM_NCMOUSEMOVE, "NCMOUSEMOVE"},
      {WM_MOUSELEAVE, "MOUSELEAVE"},
      {WM_CAPTURECHANGED, "CAPTURECHANGED"},
      {WM_PARENTNOTIFY, "PARENTNOTIFY"},
      {WM_STYLECHANGING, "STYLECHANGING"},
      {WM_STYLECHANGED, "STYLECHANGED"},
      {WM_DPICHANGED, "DPICHANGED"},
      {WM_DPICHANGED_BEFOREPARENT, "DPICHANGED_BEFOREPARENT"},
      {WM_DPICHANGED_AFTERPARENT, "DPICHANGED_AFTERPARENT"},
      {WM_COMMAND, "COMMAND"},
      {WM_INITDIALOG, "INITDIALOG"},
      {WM_USER, "USER"},
  };
  auto it = known.find(msg);
  return it == known.end() ? std::string() : it->second;
}

void set_handler(HWND hwnd, handler h) {
  std::lock_guard lk(mtx);
  handlers[hwnd] = std::move(h);
}

void set_handler_by_name(const std::string& name, handler h) {
  std::lock_guard lk(mtx);
  pending_handlers[name] = std::move(h);
}

std::string name_of(HWND hwnd) {
  std::lock_guard lk(mtx);
  auto it = names.find(hwnd);
  return it == names.end() ? std::string("?") : it->second;
}

const char16_t* logging_class() {
  static bool registered = [] {
    WNDCLASSEXW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = logging_proc;
    wc.lpszClassName = u"TessTestWindow";
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  return u"TessTestWindow";
}

HWND create(const std::string& name, DWORD style, RECT r, HWND parent, DWORD exstyle, int id) {
  std::lock_guard lk(mtx);
  creating = name;
  // The RECT holds edges, not a size: {10, 20, 110, 70} gives a 100 by 50 window at (10, 20).
  HWND h = CreateWindowExW(exstyle, logging_class(), nullptr, style, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           nullptr, nullptr);
  creating.clear();
  return h;
}

std::vector<std::string> filtered(const std::vector<std::string>& wanted) {
  std::vector<std::string> out;
  for (auto& e : log()) {
    auto colon = e.find(':');
    // For "b:ENDSESSION" the colon is at 1 and the rest is "ENDSESSION". The whole name must
    // match, so "DPICHANGED" does not select "DPICHANGED_BEFOREPARENT".
    auto msg = e.substr(colon + 1);
    if (std::find(wanted.begin(), wanted.end(), msg) != wanted.end()) out.push_back(e);
  }
  return out;
}

void reset() {
  std::vector<HWND> left;
  EnumWindows(
      [](HWND h, LPARAM lp) {
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&left));
  // Handles are collected first because destroying windows changes the set being enumerated.
  // Handlers are still installed here and see the destruction messages.
  for (HWND h : left) DestroyWindow(h);
  tess::headless::run_until_idle();
  MSG m;
  // Drops what is still queued without dispatching it, including a WM_QUIT that would end the next
  // test's loop at once.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  tess::headless::reset();
  std::lock_guard lk(mtx);
  // Cleared last, since the destruction above adds log entries and looks up names.
  log().clear();
  names.clear();
  handlers.clear();
  pending_handlers.clear();
}

}  // namespace window_test
