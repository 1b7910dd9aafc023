#include "dialog_test_support.hpp"

#include <stdlib.h>

#include <utility>

#include "platform/comctl/common_controls.hpp"
#include "platform/controls/controls.hpp"
#include "platform/window/geometry.hpp"

namespace vorn::ui::testing {
namespace {

constexpr UINT run_step_message = WM_APP + 40;

// The user hive goes to a folder of the test's own.
const bool config_folder_set = [] {
  char folder[] = "/tmp/tess-dialogs-XXXXXX";
  if (mkdtemp(folder)) setenv("XDG_CONFIG_HOME", folder, 1);
  return true;
}();

const bool controls_registered = [] {
  INITCOMMONCONTROLSEX init;
  init.dwICC = ICC_WIN95_CLASSES;
  return tess::register_standard_controls() && InitCommonControlsEx(&init);
}();

LRESULT owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == run_step_message) {
    auto* step = reinterpret_cast<std::function<void()>*>(lp);
    if (step && *step) (*step)();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

scripted_owner::scripted_owner(RECT rect) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = owner_proc;
  wc.lpszClassName = u"tess.test.dialog.owner";
  RegisterClassExW(&wc);
  hwnd = CreateWindowExW(0, wc.lpszClassName, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
}

scripted_owner::~scripted_owner() {
  if (hwnd) DestroyWindow(hwnd);
}

void scripted_owner::post_step(std::function<void()> step) {
  step_ = std::move(step);
  PostMessageW(hwnd, run_step_message, 0, reinterpret_cast<LPARAM>(&step_));
}

HWND owned_dialog(HWND owner) {
  struct search {
    HWND owner;
    HWND found;
  } s{owner, nullptr};
  EnumWindows(
      [](HWND w, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<search*>(lp);
        if (GetWindow(w, GW_OWNER) == s->owner && IsWindowVisible(w)) s->found = w;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

RECT control_rect(HWND dialog, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ScreenToClient(dialog, &a);
  ScreenToClient(dialog, &b);
  return {a.x, a.y, b.x, b.y};
}

std::string output_path(const std::string& name) { return std::string(TESS_TEST_OUTPUT_DIR) + "/" + name; }

}  // namespace vorn::ui::testing
