// Start to first paint: the whole entry of the shell program (settings store, fonts, COM, the
// main window with its start-up work, menus, toolbar and docking host) until its main window has
// handled its first WM_PAINT, beside a bare window of the platform created, shown and painted.
// Headless unless TESS_DISPLAY is set (TESS_DISPLAY=x11 under Xvfb measures the X11 backend).
// With DISPLAY set, the program started from exec until its main window is mapped (mapped
// once painted), beside xterm started the same way, alone and in interleaved pairs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

// Starts programs and times each from exec until the X server maps a window of it big enough to
// be its main window; the program is then ended. One connection serves every run, so that the
// server does not reset between runs.
class exec_watch {
 public:
  static exec_watch& instance() {
    static exec_watch watch;
    return watch;
  }
  bool usable() const { return c_ != nullptr; }

  std::optional<clock_type::duration> start_once(const char* program) {
    std::vector<char*> child_environment;
    for (auto& v : variables_) child_environment.push_back(v.data());
    child_environment.push_back(nullptr);
    char* arguments[] = {const_cast<char*>(program), nullptr};
    const auto start = clock_type::now();
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execvpe(program, arguments, child_environment.data());
      ::_exit(127);
    }
    bool mapped = false;
    while (!mapped) {
      xcb_generic_event_t* ev = xcb_wait_for_event(c_);
      if (ev == nullptr) break;
      if ((ev->response_type & 0x7F) == XCB_MAP_NOTIFY) {
        const auto window = reinterpret_cast<xcb_map_notify_event_t*>(ev)->window;
        if (auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr)) {
          mapped = g->width > 100 && g->height > 100;
          std::free(g);
        }
      }
      std::free(ev);
    }
    const auto shown = clock_type::now();
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    if (!mapped) return std::nullopt;
    return shown - start;
  }

 private:
  exec_watch() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return;
    (void)environment();
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) {
      xcb_disconnect(c_);
      c_ = nullptr;
      return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root, XCB_CW_EVENT_MASK, &events);
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    // The scratch folders of the environment, on the display.
    variables_.emplace_back("TESS_DISPLAY=x11");
    for (char** v = environ; *v != nullptr; ++v)
      if (std::string_view(*v).substr(0, 13) != "TESS_DISPLAY=") variables_.emplace_back(*v);
  }
  ~exec_watch() {
    if (c_ != nullptr) xcb_disconnect(c_);
  }

  xcb_connection_t* c_ = nullptr;
  std::vector<std::string> variables_;
};

void exec_to_mapped(benchmark::State& state, const char* program) {
  auto& watch = exec_watch::instance();
  if (!watch.usable()) {
    state.SkipWithError("no X display");
    return;
  }
  // The first start writes the settings and fills the caches: not timed.
  bool ok = watch.start_once(program).has_value();
  for (auto _ : state) {
    const auto took = ok ? watch.start_once(program) : std::nullopt;
    if (!took) {
      state.SkipWithError("the program's window was not mapped");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(*took).count());
  }
}

void BM_ShellExecToMappedWindow(benchmark::State& state) { exec_to_mapped(state, TESS_ZENTRAD_PROGRAM); }
BENCHMARK(BM_ShellExecToMappedWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_XtermExecToMappedWindow(benchmark::State& state) { exec_to_mapped(state, "xterm"); }
BENCHMARK(BM_XtermExecToMappedWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The two in interleaved pairs (the order alternating), so that a change of load hits both: the
// time is the shell's; `xterm_ms` is the peer's mean and `ratio` the median of the pairs' ratios.
void BM_ShellBesideXtermExecToMappedWindow(benchmark::State& state) {
  auto& watch = exec_watch::instance();
  if (!watch.usable()) {
    state.SkipWithError("no X display");
    return;
  }
  bool ok = watch.start_once(TESS_ZENTRAD_PROGRAM).has_value() && watch.start_once("xterm").has_value();
  std::vector<double> ratios;
  double peer_total = 0;
  for (auto _ : state) {
    std::optional<clock_type::duration> shell, peer;
    if (ok && ratios.size() % 2 == 0) {
      shell = watch.start_once(TESS_ZENTRAD_PROGRAM);
      peer = watch.start_once("xterm");
    } else if (ok) {
      peer = watch.start_once("xterm");
      shell = watch.start_once(TESS_ZENTRAD_PROGRAM);
    }
    if (!shell || !peer) {
      state.SkipWithError("a program's window was not mapped");
      break;
    }
    const double shell_s = std::chrono::duration<double>(*shell).count();
    const double peer_s = std::chrono::duration<double>(*peer).count();
    ratios.push_back(shell_s / peer_s);
    peer_total += peer_s;
    state.SetIterationTime(shell_s);
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  state.counters["xterm_ms"] = 1000 * peer_total / static_cast<double>(ratios.size());
  state.counters["ratio"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_ShellBesideXtermExecToMappedWindow)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(12);

}  // namespace
