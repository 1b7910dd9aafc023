/*
 * Gives dialog tests an owner window, a way to find and measure the dialogs it owns, a themed
 * appearance that lasts for a scope, and pixel probes on window snapshots. Static initialisers
 * prepare the settings folder and the control classes before a test runs. Scripted steps travel as
 * a posted message, so whichever message loop is running, a modal one included, executes them.
 */
#include "dialog_test_support.hpp"

#include <cairo.h>

#include <cstdlib>
#include <utility>

#include "platform/comctl/common_controls.hpp"
#include "platform/comctl/dark_mode.hpp"
#include "platform/controls/controls.hpp"
#include "platform/window/appearance.hpp"
#include "platform/window/geometry.hpp"
#include "vorn/core/text/tests/temp_folder.hpp"
#include "vorn/ui/theme/dark_mode.hpp"
#include "vorn/ui/theme/system_colors.hpp"

namespace vorn::ui::testing {
namespace {

constexpr UINT run_step_message = WM_APP + 40;

// The user hive goes to a folder of the test's own.
const text_test::config_home_folder config_home;

// Dialog templates need these window classes, so they are registered during static initialisation,
// ahead of the first dialog.
const bool controls_registered = [] {
  INITCOMMONCONTROLSEX init;
  init.dwICC = ICC_WIN95_CLASSES;
  return tess::register_standard_controls() && InitCommonControlsEx(&init);
}();

LRESULT owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == run_step_message) {
    auto* step = reinterpret_cast<std::function<void()>*>(lp);
    // The pointer leads to the owner's step_ member, and an empty function is skipped because
    // calling it would throw.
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
  // The result is not checked: a second owner in the same process finds the class already
  // registered and uses it.
  RegisterClassExW(&wc);
  hwnd = CreateWindowExW(0, wc.lpszClassName, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, rect.left, rect.top,
                         rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
}

scripted_owner::~scripted_owner() {
  if (hwnd) DestroyWindow(hwnd);
}

void scripted_owner::post_step(std::function<void()> step) {
  // The message carries only the address of step_, so the owner must outlive it, and one step has
  // to run before the next is posted.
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
        // The search goes on after a match, so with several visible windows the last one
        // enumerated is returned.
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

struct program_appearance::table_holder {
  vorn::theme::details::color_table table;
};

program_appearance::program_appearance(bool dark, bool with_table) : table_(new table_holder) {
  vorn::theme::install_dark_mode_hook();
  SetPreferredAppMode(PreferredAppMode::AllowDark);
  tess::set_system_appearance({dark, false, 0x00D77800});
  // The table is built from the system appearance, so this has to follow set_system_appearance()
  // and precede handing the table to the hook.
  vorn::theme::refresh_system_colors(&table_->table, vorn::theme::theme_mode_system);
  vorn::theme::set_dark_mode_colors(with_table ? &table_->table : nullptr);
}

program_appearance::~program_appearance() {
  // The hook holds a pointer into table_, so it is detached before the table is deleted.
  vorn::theme::set_dark_mode_colors(nullptr);
  SetPreferredAppMode(PreferredAppMode::Default);
  tess::set_system_appearance({});
  delete table_;
}

dialog_pixels::dialog_pixels(HWND dialog) : surface_(tess::headless::snapshot(dialog)) {
  RECT window{};
  GetWindowRect(dialog, &window);
  POINT origin{0, 0};
  ClientToScreen(dialog, &origin);
  // The snapshot covers the whole window, frame included. With the window at (100, 100) and its
  // client origin at (108, 131) on screen, the offset is (8, 31).
  client_ = POINT{origin.x - window.left, origin.y - window.top};
  if (surface_ != nullptr) cairo_surface_flush(static_cast<cairo_surface_t*>(surface_));
}

dialog_pixels::~dialog_pixels() {
  if (surface_ != nullptr) cairo_surface_destroy(static_cast<cairo_surface_t*>(surface_));
}

std::uint32_t dialog_pixels::at(int x, int y) const {
  auto* s = static_cast<cairo_surface_t*>(surface_);
  if (s == nullptr) return 0xFFFFFFFF;
  x += client_.x;
  y += client_.y;
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s))
    return 0xFFFFFFFF;
  const auto* row = cairo_image_surface_get_data(s) +
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(cairo_image_surface_get_stride(s));
  const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x];
  // An opaque 0xFF191919 comes back as 0x191919, while a half transparent 0x80191919 comes back as
  // 0xFF191919 and so matches no plain colour.
  return (p >> 24) == 0xFF ? (p & 0xFFFFFF) : 0xFF000000u | (p & 0xFFFFFF);  // marks what is not opaque
}

int dialog_pixels::ink(const RECT& r, std::uint32_t background) const {
  auto distance = [](std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    return d;
  };
  int count = 0;
  // The three channel differences are added up: 0xF0F0F0 against white gives 3 * 15 = 45 and is
  // not counted, 0x0078D7 against white gives 255 + 135 + 40 = 430 and is.
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) count += distance(at(x, y), background) > 96;
  return count;
}

}  // namespace vorn::ui::testing
