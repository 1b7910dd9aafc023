// Every kind of dialog of the toolkit on an X display (scripts/run-x11-tests.sh), light and
// dark: what the server shows has the dialog's face and legible texts.
#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "../dialog_test_support.hpp"
#include "platform/base/module.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/x11/display.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/value.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/ui/dialogs/balloon.hpp"
#include "vorn/ui/dialogs/file_dialog.hpp"
#include "vorn/ui/dialogs/message_box.hpp"
#include "vorn/ui/dialogs/progress_dialog.hpp"
#include "vorn/ui/dialogs/rc/message_box.rh"
#include "vorn/ui/text/fonts.hpp"

namespace {

namespace headless = tess::headless;
using vorn::ui::testing::owned_dialog;
using vorn::ui::testing::program_appearance;
using vorn::ui::testing::scripted_owner;

// What the X server shows of a window (its client area for framed windows).
class shown_image {
 public:
  // Takes over the screenshot's surface. Null means there is no picture, and the methods below
  // then answer with empty or zero values.
  explicit shown_image(HWND hwnd) : surface_(tess::x11::screenshot(hwnd)) {
    // Cairo needs pending drawing flushed before the pixels are read directly.
    if (surface_ != nullptr) cairo_surface_flush(surface_);
  }
  ~shown_image() {
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
  }
  // Not copyable, since two copies would each destroy the same surface.
  shown_image(const shown_image&) = delete;
  shown_image& operator=(const shown_image&) = delete;

  bool empty() const { return surface_ == nullptr; }
  int width() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }
  int height() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }
  // Real pixels are masked to 24 bits, so the 0xFF000000 given for a missing pixel can never equal
  // one.
  std::uint32_t at(int x, int y) const {
    if (surface_ == nullptr || x < 0 || y < 0 || x >= width() || y >= height()) return 0xFF000000u;
    // Rows are found by the stride, which may be larger than the width times four bytes.
    const auto* row =
        cairo_image_surface_get_data(surface_) +
        static_cast<std::size_t>(y) * static_cast<std::size_t>(cairo_image_surface_get_stride(surface_));
    return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF;
  }
  // Pixels inside `r` that differ clearly from `background`.
  int ink(const RECT& r, std::uint32_t background) const {
    // Adds up the differences of the three colour bytes. Against 0xF0F0F0, a pixel of 0xD0D0D0
    // differs by 3 * 32 = 96 and does not count, while 0xCFCFCF differs by 99 and does. Faint
    // smoothing at the edges of letters is left out this way.
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        const std::uint32_t p = at(x, y);
        int d = 0;
        for (int shift : {0, 8, 16})
          d += std::abs(int((p >> shift) & 0xFF) - int((background >> shift) & 0xFF));
        count += d > 96;
      }
    return count;
  }
  // The colour most pixels have.
  std::uint32_t dominant() const {
    // The map is ordered by colour and the search below takes only a larger count, so the lowest
    // colour wins a tie. An empty image gives 0, the same as black.
    std::map<std::uint32_t, int> counts;
    for (int y = 0; y < height(); ++y)
      for (int x = 0; x < width(); ++x) ++counts[at(x, y)];
    std::uint32_t best = 0;
    int most = -1;
    for (const auto& [colour, n] : counts)
      if (n > most) best = colour, most = n;
    return best;
  }
  // False for an empty image as well as for a failed write.
  bool save(const std::string& name) const {
    return surface_ != nullptr &&
           cairo_surface_write_to_png(surface_, vorn::ui::testing::output_path(name).c_str()) ==
               CAIRO_STATUS_SUCCESS;
  }

 private:
  cairo_surface_t* surface_;
};

// The dark face is a range, tested on the lowest and third bytes alone; the light face is one
// exact colour.
bool is_face(std::uint32_t colour, bool dark) {
  return dark ? (colour & 0xFF) < 0x60 && ((colour >> 16) & 0xFF) < 0x60 : colour == 0xF0F0F0u;
}

// Runs the window's messages until the server shows it with the appearance's face at (3, 3)
// and `complete` holds (a compositor shows a window's paint a little later), at most 3 s.
std::unique_ptr<shown_image> wait_for_face(HWND hwnd, bool dark,
                                           const std::function<bool(const shown_image&)>& complete) {
  // Taken once before the loop so that the result is never null. After a timeout the last picture
  // is returned even if it does not satisfy the conditions, so callers test it again.
  auto image = std::make_unique<shown_image>(hwnd);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < end) {
    // The window paints only while its messages run, so each round handles them before taking a
    // new picture.
    headless::run_until_idle();
    image = std::make_unique<shown_image>(hwnd);
    // The emptiness test must come first: an empty image reads 0xFF000000, whose tested colour
    // bytes are 0, and is_face would accept that as a dark face.
    if (!image->empty() && is_face(image->at(3, 3), dark) && complete(*image)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return image;
}

// The largest ink of the dialog's static texts.
int static_text_ink(HWND dialog, const shown_image& image, std::uint32_t face) {
  // Stays 0 when no visible static control is found. Taking the maximum means one legible text is
  // enough.
  int best = 0;
  for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    char16_t cls[16] = {};
    GetClassNameW(c, cls, 16);
    // Hidden controls are passed over, since their area would show something other than their own
    // text.
    if (std::u16string_view(cls) != u"Static" || !IsWindowVisible(c)) continue;
    best = std::max(best, image.ink(vorn::ui::testing::control_rect(dialog, GetDlgCtrlID(c)), face));
  }
  return best;
}

std::string look_name(bool dark) { return dark ? "dark" : "light"; }

// Ends a running dialog through its Cancel command: an Esc key would go wherever the X focus is,
// which on a busy server may not have reached the dialog yet.
void cancel_dialog(HWND dialog) { PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

struct DialogsOnX11 : ::testing::Test {
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    // A missing display skips the test, but a display that is named and cannot be started fails
    // it.
    if (display == nullptr || *display == '\0') GTEST_SKIP() << "no X display";
    ASSERT_TRUE(tess::x11::start());
  }
};

TEST_F(DialogsOnX11, MessageBoxesOfEveryIconShowFaceTextAndIcon) {
  for (const bool dark : {false, true}) {
    program_appearance look(dark);
    for (int icon = 0; icon <= 3; ++icon) {
      const std::string name = "x11_message_box_icon" + std::to_string(icon) + "_" + look_name(dark);
      scripted_owner owner({100, 100, 700, 500});
      owner.post_step([&] {
        HWND d = owned_dialog(owner.hwnd);
        ASSERT_NE(d, nullptr);
        const RECT text = vorn::ui::testing::control_rect(d, IDC_MESSAGE_BOX_TEXT);
        // The strip to the left of the text, over the same rows, is where the icon is expected.
        const RECT icon_area{0, text.top, text.left, text.bottom};
        // Waits for the text and, except for icon 0, for the icon too. The picture's own pixel at
        // (3, 3) serves as background because the dark face has no fixed colour here.
        const auto image = wait_for_face(d, dark, [&](const shown_image& shown) {
          return shown.ink(text, shown.at(3, 3)) > 40 &&
                 (icon == 0 || shown.ink(icon_area, shown.at(3, 3)) > 40);
        });
        image->save(name + ".png");
        // Face and ink are judged on the same picture, so a later repaint cannot mix two states.
        const std::uint32_t face = image->at(3, 3);
        EXPECT_TRUE(is_face(face, dark)) << name << std::hex << " face " << face;
        EXPECT_GT(image->ink(text, face), 40) << name << ": no text";
        if (icon != 0) {
          EXPECT_GT(image->ink(icon_area, face), 40) << name << ": no icon";
        }
        // Posted, not sent, so this step finishes before the dialog handles the command. Without
        // it the modal call below would not return.
        cancel_dialog(d);
      });
      vorn::ui::message_box_options o;
      o.icon = icon;
      // The box needs a Cancel button, because the step ends it with IDCANCEL and the result is
      // compared with that.
      o.button_set = 1;
      EXPECT_EQ(vorn::ui::run_message_box(owner.hwnd, u"The port is in use by another program.", o),
                IDCANCEL);
    }
  }
}

// An operation that ends when the test resumes it.
struct held_operation {
  // Null until the operation suspends; the finisher thread waits for it.
  std::coroutine_handle<> waiter;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) noexcept { waiter = h; }
  void await_resume() const noexcept {}
};

// Keeps a reference, so `held` must live until the operation has ended.
quarn::details::future<> operation(held_operation& held) { co_await held; }

TEST_F(DialogsOnX11, ProgressDialogShowsFaceAndNote) {
  for (const bool dark : {false, true}) {
    program_appearance look(dark);
    scripted_owner owner({100, 100, 700, 500});
    held_operation held;
    // Declared outside the step so that it can be joined after run_with_progress has returned.
    std::thread finisher;
    owner.post_step([&] {
      HWND d = owned_dialog(owner.hwnd);
      ASSERT_NE(d, nullptr);
      // The note is drawn on the face, so a picture with the right face may still lack it; the
      // wait covers both.
      const auto image = wait_for_face(
          d, dark, [&](const shown_image& shown) { return static_text_ink(d, shown, shown.at(3, 3)) > 20; });
      image->save("x11_progress_dialog_" + look_name(dark) + ".png");
      const std::uint32_t face = image->at(3, 3);
      EXPECT_TRUE(is_face(face, dark)) << look_name(dark) << std::hex << " face " << face;
      EXPECT_GT(static_text_ink(d, *image, face), 20) << look_name(dark) << ": the note is not legible";
      // Started only after the picture has been checked, so the dialog stays up meanwhile. The
      // operation then ends on a thread other than the dialog's.
      finisher = std::thread([&] {
        while (!held.waiter) std::this_thread::yield();
        held.waiter.resume();
      });
    });
    std::atomic<std::int32_t> progress{40};
    vorn::ui::run_with_progress(operation(held), owner.hwnd, u"Writing the settings", nullptr, 0, &progress);
    // The thread refers to `held` and must be finished before this round's locals go away.
    if (finisher.joinable()) finisher.join();
  }
}

TEST_F(DialogsOnX11, FileDialogShowsFaceAndLabels) {
  for (const bool dark : {false, true}) {
    program_appearance look(dark);
    scripted_owner owner({100, 100, 900, 700});
    owner.post_step([&] {
      HWND d = owned_dialog(owner.hwnd);
      ASSERT_NE(d, nullptr);
      // The largest static text has to reach the limit, so a face without labels keeps the wait
      // going.
      const auto image = wait_for_face(
          d, dark, [&](const shown_image& shown) { return static_text_ink(d, shown, shown.at(3, 3)) > 40; });
      image->save("x11_file_dialog_" + look_name(dark) + ".png");
      const std::uint32_t face = image->at(3, 3);
      EXPECT_TRUE(is_face(face, dark)) << look_name(dark) << std::hex << " face " << face;
      EXPECT_GT(static_text_ink(d, *image, face), 40) << look_name(dark) << ": the labels are not legible";
      cancel_dialog(d);
    });
    vorn::ui::file_dialog_params p;
    p.folder = u"/tmp";
    // The step cancels the dialog, so no file may come back.
    EXPECT_FALSE(
        vorn::ui::show_open_file_dialog(owner.hwnd, u"Text Files (*.txt)|*.txt||", GUID{}, p).has_value());
  }
}

TEST_F(DialogsOnX11, BalloonShowsItsTextNotBlack) {
  auto services = vorn::com::details::make_value<vorn::services::ServicesImpl>();
  // Set before the fonts are loaded and any balloon is shown, and cleared at the end while
  // `services` is still alive.
  vorn::services::process_services = services.get();
  vorn::ui::load_font_collection(GetModuleHandleW(nullptr));
  for (const bool dark : {false, true}) {
    program_appearance look(dark);
    scripted_owner owner({100, 100, 1100, 800});
    SetActiveWindow(owner.hwnd);
    vorn::ui::balloon_params p;
    p.title = u"Port available";
    p.text = u"The port [[[hCOM3]]] is free again.";
    p.anchor = {400, 300, 440, 320};
    p.has_anchor = true;
    // Unlike the modal dialogs, this call returns while the balloon is up, so the test needs no
    // queued step and runs the messages itself.
    ASSERT_TRUE(vorn::ui::show_balloon(std::make_shared<bool>(true), owner.hwnd, std::move(p), {}));
    HWND balloon = owned_dialog(owner.hwnd);
    ASSERT_NE(balloon, nullptr);
    // A compositing manager may show the balloon's background a frame before its text.
    std::unique_ptr<shown_image> image;
    auto shown_whole = [&] {
      // A mostly black picture counts as not painted yet. If it stays black, the loop times out
      // and the check below reports it.
      if (image->empty() || image->dominant() == 0) return false;
      return image->ink(RECT{0, 0, image->width(), image->height()}, image->dominant()) > 100;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The body runs before the condition because shown_whole reads `image`, which is null until
    // the first picture.
    do {
      headless::run_until_idle();
      image = std::make_unique<shown_image>(balloon);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (!shown_whole() && std::chrono::steady_clock::now() < end);
    image->save("x11_balloon_" + look_name(dark) + ".png");
    ASSERT_FALSE(image->empty());
    // The commonest colour stands for the background, so the check does not depend on the
    // balloon's shape or exact colour.
    const std::uint32_t background = image->dominant();
    EXPECT_NE(background, 0u) << look_name(dark) << ": the balloon is black";
    EXPECT_GT(image->ink(RECT{0, 0, image->width(), image->height()}, background), 100)
        << look_name(dark) << ": the balloon shows no text";
    // The balloon is closed and its messages handled before this round's owner and appearance go
    // away.
    vorn::ui::close_current_balloon();
    headless::run_until_idle();
  }
  vorn::services::process_services = nullptr;
}

}  // namespace
