// The reporter's question on an X display (scripts/run-x11-tests.sh): in this process, light and
// dark, what the server shows has the content and button colours, the texts and the warning
// icon; and a crash beside the real reporter puts the question on the screen, where keys typed
// through XTEST choose "don't ask" and Yes, which the reporter stores before it lets go.
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "brellow/question/upload_question.hpp"
#include "brellow/report/stored_choice.hpp"
#include "brellow/tests/test_process.hpp"
#include "platform/window/appearance.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/timers.hpp"
#include "platform/window/windows.hpp"
#include "platform/window/x11/display.hpp"
#include "vintrop/zentrad/tests/x11_client.hpp"

namespace {

namespace headless = tess::headless;
using brellow::testing::run_options;
using brellow::testing::run_program;
using brellow::testing::temp_folder;
using namespace std::chrono_literals;

const std::u16string product = u"Example Studio";

std::string output_path(const std::string& name) { return std::string(TESS_TEST_OUTPUT_DIR) + "/" + name; }

// 0xRRGGBB of a pixel of an ARGB32 surface.
std::uint32_t pixel(cairo_surface_t* s, int x, int y) {
  const auto* row =
      cairo_image_surface_get_data(s) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s);
  return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
}

// Pixels of `r` far from `background`.
int ink(cairo_surface_t* s, RECT r, std::uint32_t background) {
  int count = 0;
  for (int y = std::max<LONG>(r.top, 0);
       y < std::min(r.bottom, static_cast<LONG>(cairo_image_surface_get_height(s))); ++y)
    for (int x = std::max<LONG>(r.left, 0);
         x < std::min(r.right, static_cast<LONG>(cairo_image_surface_get_width(s))); ++x) {
      const std::uint32_t p = pixel(s, x, y);
      int d = 0;
      for (int shift : {0, 8, 16})
        d += std::abs(int((p >> shift) & 0xFF) - int((background >> shift) & 0xFF));
      count += d > 96;
    }
  return count;
}

// A static text's rectangle in the dialog's client coordinates.
RECT client_rect_of(HWND dialog, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::function<void(HWND)>& pending_script() {
  static std::function<void(HWND)> script;
  return script;
}

void on_timer(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = FindWindowExW(nullptr, nullptr, nullptr, (product + u" Crash Reporting").c_str());
  if (dialog == nullptr || !IsWindowVisible(dialog)) return;
  KillTimer(nullptr, id);
  auto script = std::move(pending_script());
  pending_script() = nullptr;
  if (script) script(dialog);
}

struct QuestionOnX11 : ::testing::Test {
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
    ASSERT_TRUE(tess::x11::start());
  }
  void TearDown() override { tess::set_system_appearance({}); }
};

TEST_F(QuestionOnX11, ShowsContentTextsIconAndButtonsLightAndDark) {
  ASSERT_TRUE(brellow::question::display_available());
  for (const bool dark : {false, true}) {
    tess::set_system_appearance({dark, false, 0x00D77800});
    const std::string name = std::string("x11_upload_question_") + (dark ? "dark" : "light") + ".png";
    pending_script() = [&](HWND d) {
      HWND instruction = nullptr, content = nullptr;
      for (HWND c = GetWindow(d, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        char16_t cls[16] = {};
        GetClassNameW(c, cls, 16);
        if (std::u16string(cls) == u"Static") (instruction == nullptr ? instruction : content) = c;
      }
      ASSERT_NE(content, nullptr);
      const std::uint32_t content_colour = dark ? 0x2B2B2Bu : 0xFFFFFFu;
      const std::uint32_t band_colour = dark ? 0x202020u : 0xF0F0F0u;
      RECT client{};
      GetClientRect(d, &client);
      HWND yes = FindWindowExW(d, nullptr, u"Button", u"&Yes");
      ASSERT_NE(yes, nullptr);
      cairo_surface_t* shot = nullptr;
      // The server shows the paint a little later (with a compositor, later still).
      const auto end = std::chrono::steady_clock::now() + 3s;
      while (std::chrono::steady_clock::now() < end) {
        headless::run_until_idle();
        if (shot) cairo_surface_destroy(shot);
        shot = tess::x11::screenshot(d);
        // Every part drawn: the content and the buttons on the band.
        if (shot != nullptr && pixel(shot, 3, 3) == content_colour &&
            ink(shot, client_rect_of(d, content), content_colour) > 100 &&
            ink(shot, client_rect_of(d, yes), band_colour) > 20)
          break;
        std::this_thread::sleep_for(20ms);
      }
      ASSERT_NE(shot, nullptr);
      cairo_surface_flush(shot);
      cairo_surface_write_to_png(shot, output_path(name).c_str());
      EXPECT_EQ(pixel(shot, 3, 3), content_colour) << name;
      EXPECT_EQ(pixel(shot, 3, client.bottom - 3), band_colour) << name;
      EXPECT_GT(ink(shot, client_rect_of(d, instruction), content_colour), 40) << name << ": instruction";
      EXPECT_GT(ink(shot, client_rect_of(d, content), content_colour), 100) << name << ": content";
      EXPECT_GT(ink(shot, RECT{0, 0, client_rect_of(d, content).left, 60}, content_colour), 40)
          << name << ": icon";
      EXPECT_GT(ink(shot, client_rect_of(d, yes), band_colour), 20) << name << ": Yes button";
      cairo_surface_destroy(shot);
      headless::key_press(VK_ESCAPE);
    };
    SetTimer(nullptr, 0, 10, on_timer);
    const auto answer = brellow::question::show_upload_question(product);
    ASSERT_TRUE(answer.has_value()) << name;
    EXPECT_FALSE(answer->send) << name;
  }
}

// X key codes of the virtual server's US keyboard.
constexpr std::uint8_t key_tab = 23, key_down = 116, key_return = 36;

std::uint32_t stored_dword(const std::filesystem::path& config, bool until) {
  // Read in a child so that this program's registry stays its own.
  const pid_t child = ::fork();
  if (child == 0) {
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    auto key = brellow::report::product_key::open(u"Crash Reporter\\Question Test");
    if (!key) ::_exit(255);
    const std::uint64_t value = until ? key->until_seconds() : key->upload_mode();
    const std::uint64_t now = brellow::report::now_100ns() / 10'000'000;
    // Until: 1 when it lies ten days ahead (give or take a minute).
    if (until) ::_exit(value + 60 >= now + 864000 && value <= now + 864000 + 60 ? 1 : 0);
    ::_exit(static_cast<int>(value));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? static_cast<std::uint32_t>(WEXITSTATUS(status)) : 255;
}

TEST_F(QuestionOnX11, ACrashAsksAndTheReporterStoresTheAnswer) {
  zentrad_tests::x11_client x;
  ASSERT_TRUE(x.connected());
  temp_folder temp, config, stub, state;
  run_options options;
  options.environment = {"TMPDIR=" + temp.path().string(), "XDG_CONFIG_HOME=" + config.path().string(),
                         "XDG_STATE_HOME=" + state.path().string(),
                         "TESS_CRASH_STUB_DIR=" + stub.path().string(), "TESS_DISPLAY=x11",
                         // Nothing listens there: the job fails at once and ends.
                         "TESS_BRELLOW_UPLOAD_URL=https://127.0.0.1:1/crash", "TESS_BRELLOW_BACKOFF_MS=0"};
  const auto crashed =
      run_program({REAL_CRASH_PROGRAM_PATH, "segv", "10000", "60000", "10000", "Question Test"}, options);
  ASSERT_TRUE(WIFSIGNALED(crashed.status)) << crashed.output;

  // The question of the reporter, which goes on after the crashed program has ended.
  zentrad_tests::x_window question{};
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (question.id == 0 && std::chrono::steady_clock::now() < end) {
    for (const auto& w : x.viewable_top_levels())
      if (x.title(w) == "Question Test Crash Reporting") question = w;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(question.id, 0u) << "no question on the screen";
  std::this_thread::sleep_for(500ms);
  const auto image = x.capture(question);
  zentrad_tests::x11_client::write_png(image, output_path("x11_upload_question_reporter.png"));
  // From Yes, Tab twice reaches the first radio button, the arrows pick the last one, Enter is Yes.
  x.move_pointer(question.x + question.width / 2, question.y + 5);
  for (const std::uint8_t key : {key_tab, key_tab, key_down, key_down, key_return}) {
    std::this_thread::sleep_for(200ms);
    x.chord({key});
  }

  // The reporter ends by removing its dump.
  const auto done = std::chrono::steady_clock::now() + 60s;
  auto has_dump = [&] {
    for (const auto& e : std::filesystem::directory_iterator(temp.path()))
      if (e.path().extension() == ".dmp") return true;
    return false;
  };
  while (has_dump() && std::chrono::steady_clock::now() < done) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(has_dump());
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(stored_dword(config.path(), false), 2u);
  EXPECT_EQ(stored_dword(config.path(), true), 1u) << "Until is not ten days ahead";
  // Yes hands the cabinet to an upload job.
  int jobs = 0;
  for (const auto& e : std::filesystem::directory_iterator(state.path() / "tessaline" / "uploads"))
    jobs += e.path().extension() == ".job";
  EXPECT_EQ(jobs, 1);
}

}  // namespace
