/*
 * Runs the modal progress dialog headlessly and checks when it appears, what it shows and how it
 * ends. Each dialog test makes an owner window and a gate, queues a step on the owner, then calls
 * run_with_progress, which returns once the gate has let the operation end. The step runs on the
 * dialog's own thread, so it can look at the dialog and then open the gate from another thread.
 * Results needed after the call travel out through captured locals.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <string_view>
#include <thread>

#include "dialog_test_support.hpp"
#include "platform/comctl/progress.hpp"
#include "platform/window/appearance.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "vorn/ui/dialogs/progress_dialog.hpp"
#include "vorn/ui/dialogs/rc/progress_dialog.rh"

namespace {

namespace headless = tess::headless;
using vorn::ui::run_with_progress;
using vorn::ui::testing::owned_dialog;
using vorn::ui::testing::scripted_owner;

// An operation that ends when the test opens its gate, on a thread of its own.
struct gate {
  // Null until the operation suspends. Atomic because the suspending thread stores it while the
  // opener thread polls it.
  std::atomic<void*> waiter{nullptr};
  std::thread opener;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) noexcept { waiter.store(h.address()); }
  void await_resume() const noexcept {}
  // Resumes the operation on another thread; `signalled` is set once that thread is free again.
  void open(std::atomic<bool>* signalled = nullptr) {
    opener = std::thread([this, signalled] {
      while (!waiter.load()) std::this_thread::yield();
      // resume() runs the rest of the operation on this thread, including whatever its completion
      // triggers, so `signalled` is set only after all of that has returned.
      std::coroutine_handle<>::from_address(waiter.load()).resume();
      if (signalled) signalled->store(true);
    });
  }
  // The opener thread uses this gate, so it is joined before the members go away.
  ~gate() {
    if (opener.joinable()) opener.join();
  }
};

// Holds the gate by reference, so the gate must outlive the operation.
quarn::details::future<> operation(gate& g) { co_await g; }

// Sleeps in real time, not on the driven clock, for up to 2000 rounds of at least 1 ms, then
// reports the flag's last value.
bool wait_real(const std::atomic<bool>& flag) {
  for (int i = 0; i < 2000 && !flag.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag.load();
}

struct ProgressDialog : ::testing::Test {
  headless::driven_clock clock;
  void SetUp() override { headless::reset(); }
};

TEST_F(ProgressDialog, TimeoutsAreClamped) {
  // 10,000 units make one millisecond: 25,000,000 gives 2500 and 9999 rounds down to 0. Negative
  // values become 0, and huge ones stop at the largest positive 32-bit value.
  EXPECT_EQ(vorn::ui::timeout_milliseconds(-5), 0u);
  EXPECT_EQ(vorn::ui::timeout_milliseconds(0), 0u);
  EXPECT_EQ(vorn::ui::timeout_milliseconds(9999), 0u);
  EXPECT_EQ(vorn::ui::timeout_milliseconds(25'000'000), 2500u);
  EXPECT_EQ(vorn::ui::timeout_milliseconds(INT64_MAX), 0x7FFFFFFFu);
}

TEST_F(ProgressDialog, OperationEndingDuringTheSilentWaitShowsNoDialog) {
  scripted_owner owner;
  gate g;
  bool dialog_seen = false;
  owner.post_step([&] { dialog_seen = owned_dialog(owner.hwnd) != nullptr; });
  // Opening before the operation exists is fine: the opener thread yields until a waiter has been
  // stored.
  g.open();
  // At 10,000 units per millisecond this silent wait is 1,000,000 ms, far longer than the
  // operation takes.
  run_with_progress(operation(g), owner.hwnd, u"Copying", nullptr, 10'000'000'000, nullptr);
  EXPECT_FALSE(dialog_seen);
}

TEST_F(ProgressDialog, MarqueeThenProgressThenCloseWithoutBlockingTheSignallingThread) {
  scripted_owner owner;
  gate g;
  std::atomic<std::int32_t> progress{-1};
  std::atomic<bool> signalled{false};
  // Each result starts at the opposite of what is expected, so a step that never ran fails the
  // test.
  bool marquee_at_start = false, marquee_after = true, signaller_free_while_shown = false;
  LRESULT position = -1;
  owner.post_step([&] {
    HWND d = owned_dialog(owner.hwnd);
    ASSERT_NE(d, nullptr);
    HWND bar = GetDlgItem(d, IDC_PROGRESS_BAR);
    marquee_at_start = (GetWindowLongW(bar, GWL_STYLE) & PBS_MARQUEE) != 0;
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDCANCEL)));  // no cancel source
    progress = 250;                                          // clamped to 100
    // The bar follows the new value only after the driven clock has moved on and the due messages
    // have run.
    clock.advance(1000);
    headless::run_until_idle();
    marquee_after = (GetWindowLongW(bar, GWL_STYLE) & PBS_MARQUEE) != 0;
    position = SendMessageW(bar, PBM_GETPOS, 0, 0);
    // The operation ends on another thread while the dialog is up: that thread must not wait
    // for the dialog.
    g.open(&signalled);
    // The dialog's thread is held up in this wait, so the flag can turn true only if ending the
    // operation needs nothing from it.
    signaller_free_while_shown = wait_real(signalled);
  });
  run_with_progress(operation(g), owner.hwnd, u"Copying", nullptr, 0, &progress);
  EXPECT_TRUE(marquee_at_start);
  EXPECT_FALSE(marquee_after);
  EXPECT_EQ(position, 100);
  EXPECT_TRUE(signaller_free_while_shown);
}

TEST_F(ProgressDialog, CancelCancelsTheSourceOnceAndWaitsForTheEnd) {
  scripted_owner owner;
  gate g;
  quarn::details::cancellation_source source;
  bool disabled_after_cancel = false, still_open = false;
  owner.post_step([&] {
    HWND d = owned_dialog(owner.hwnd);
    ASSERT_NE(d, nullptr);
    // SendMessageW returns after the dialog has handled the command, so the checks below see its
    // effect.
    SendMessageW(d, WM_COMMAND, IDCANCEL, 0);
    SendMessageW(d, WM_COMMAND, IDCANCEL, 0);  // a second press changes nothing more
    disabled_after_cancel = !IsWindowEnabled(GetDlgItem(d, IDCANCEL));
    still_open = IsWindowVisible(d) != FALSE;
    // The operation never looks at the source and ends only through the gate, so the dialog has to
    // stay up between the cancel and this call.
    g.open();
  });
  run_with_progress(operation(g), owner.hwnd, u"Erasing", &source, 0, nullptr);
  EXPECT_TRUE(source.is_cancelled());
  EXPECT_TRUE(disabled_after_cancel);
  EXPECT_TRUE(still_open);
}

}  // namespace

namespace {

// The dialog's face is painted in the appearance's face colour and its note is legible on it,
// also when the dark-mode hook runs on its built-in colours.
TEST_F(ProgressDialog, FaceAndNoteInTheAppearanceAtTwoScales) {
  struct appearance {
    bool dark, table;
    const char* name;
  };
  for (const auto [dark, table, look_name] :
       {appearance{false, true, "light_"}, appearance{true, true, "dark_"},
        appearance{false, false, "hook_"}}) {
    for (const UINT dpi : {96u, 144u}) {
      // Every combination starts from a fresh desktop, with the monitor's DPI set before any
      // window is created.
      headless::reset();
      headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, dpi}});
      vorn::ui::testing::program_appearance look(dark, table);
      scripted_owner owner;
      gate g;
      std::atomic<std::int32_t> progress{40};
      quarn::details::cancellation_source source;
      owner.post_step([&] {
        HWND d = owned_dialog(owner.hwnd);
        ASSERT_NE(d, nullptr);
        clock.advance(1000);
        headless::run_until_idle();
        EXPECT_EQ(SendMessageW(GetDlgItem(d, IDC_PROGRESS_BAR), PBM_GETPOS, 0, 0), 40);
        // The DPI becomes a percentage for the file name: 96 gives 100 and 144 gives 150.
        const std::string name = std::string("progress_dialog_") + look_name + std::to_string(dpi * 100 / 96);
        EXPECT_TRUE(headless::save_png(d, vorn::ui::testing::output_path(name + ".png")));
        const vorn::ui::testing::dialog_pixels pixels(d);
        const std::uint32_t face = pixels.at(3, 3);
        // The dark face only has to be dark in its lowest colour byte, while the two light looks
        // must match exactly.
        if (dark) {
          EXPECT_LT(face & 0xFF, 0x60u) << name << std::hex << " face " << face;
        } else {
          EXPECT_EQ(face, 0xF0F0F0u) << name << std::hex << " face " << face;
        }
        // Stays empty when the dialog has no static control, which the assertion below catches;
        // with several, the last one counts.
        RECT note{};
        for (HWND c = GetWindow(d, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
          char16_t cls[16] = {};
          GetClassNameW(c, cls, 16);
          if (std::u16string_view(cls) == u"Static")
            note = vorn::ui::testing::control_rect(d, GetDlgCtrlID(c));
        }
        ASSERT_GT(note.right, note.left);
        EXPECT_GT(pixels.ink(note, face), 20) << name << ": the note is not legible";
        g.open();
      });
      run_with_progress(operation(g), owner.hwnd, u"Writing the settings", &source, 0, &progress);
    }
  }
}

}  // namespace
