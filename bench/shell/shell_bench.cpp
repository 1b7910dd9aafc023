// Start to first paint: the whole entry of the shell program (settings store, fonts, COM, the
// main window with its start-up work, menus, toolbar and docking host) until its main window has
// handled its first WM_PAINT, beside a bare window of the platform created, shown and painted.
// Headless unless TESS_DISPLAY is set (TESS_DISPLAY=x11 under Xvfb measures the X11 backend).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/base/environment.hpp"
#include "platform/base/module.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/subclass.hpp"
#include "platform/window/windows.hpp"
#include "vintrop/shell/entry.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

// A scratch home and program folder with a portable settings file; the display is headless
// unless the caller chose one.
struct bench_environment {
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench_shell_" + std::to_string(getpid()));
  bench_environment() {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "config");
    tess::set_environment_variable("XDG_CONFIG_HOME", (folder / "config").string());
    tess::set_environment_variable("XDG_STATE_HOME", (folder / "state").string());
    tess::set_environment_variable("XDG_CACHE_HOME", (folder / "cache").string());
    tess::set_environment_variable("XDG_DATA_HOME", (folder / "data").string());
    if (!tess::get_environment_variable("TESS_DISPLAY"))
      tess::set_environment_variable("TESS_DISPLAY", "headless");
  }
  ~bench_environment() { std::filesystem::remove_all(folder); }
  void fresh_settings() const { std::ofstream(folder / "portable.qvxset") << "{}"; }
};

const bench_environment& environment() {
  static const bench_environment e;
  return e;
}

// When the main window's first WM_PAINT has been handled: the time, then a close request.
struct first_paint {
  static inline clock_type::time_point painted{};
  static inline bool seen = false;

  static LRESULT subclass(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                          DWORD_PTR) noexcept {
    const LRESULT result = DefSubclassProc(hwnd, message, wparam, lparam);
    if (message == WM_PAINT && !seen) {
      painted = clock_type::now();
      seen = true;
      PostMessageW(hwnd, WM_CLOSE, 0, 0);
    }
    return result;
  }
};

void BM_ShellStartToFirstPaint(benchmark::State& state) {
  const auto& env = environment();
  std::ostringstream errors;
  for (auto _ : state) {
    env.fresh_settings();
    vintrop::shell::entry_options options;
    options.arguments = {u"zentrad"};
    options.program_folder = env.folder;
    options.instance = GetModuleHandleW(nullptr);
    options.window_created = [](vintrop::shell::main_window& window) {
      SetWindowSubclass(window.hwnd(), &first_paint::subclass, 1, 0);
    };
    first_paint::seen = false;
    const auto start = clock_type::now();
    const int code = vintrop::shell::run_entry(options, errors);
    if (code != 0 || !first_paint::seen) {
      state.SkipWithError(("the program did not paint: " + errors.str()).c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(first_paint::painted - start).count());
  }
}
BENCHMARK(BM_ShellStartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

bool bare_painted = false;

LRESULT bare_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    FillRect(dc, &paint.rcPaint, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    EndPaint(hwnd, &paint);
    bare_painted = true;
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void BM_BareWindowToFirstPaint(benchmark::State& state) {
  (void)environment();
  static const ATOM atom = [] {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = &bare_procedure;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = u"BenchBareWindow";
    return RegisterClassExW(&cls);
  }();
  benchmark::DoNotOptimize(atom);
  for (auto _ : state) {
    bare_painted = false;
    const auto start = clock_type::now();
    HWND hwnd =
        CreateWindowExW(0, u"BenchBareWindow", u"bare", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ShowWindow(hwnd, SW_SHOWDEFAULT);
    MSG msg{};
    while (!bare_painted && GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - start).count());
    DestroyWindow(hwnd);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
}
BENCHMARK(BM_BareWindowToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
