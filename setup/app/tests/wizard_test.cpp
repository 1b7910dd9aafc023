// The wizard window driven headless: pages by operation, the operation's progress and end, the
// finish pages, closing, the licence and warning dialogs, and snapshots of each.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/base/environment.hpp"
#include "platform/base/utf.hpp"
#include "platform/comctl/common_controls.hpp"
#include "platform/comctl/progress.hpp"
#include "platform/comctl/tree_view.hpp"
#include "platform/controls/button.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/controls.hpp"
#include "platform/controls/listbox.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/timers.hpp"
#include "quarn/error.hpp"
#include "quarn/thread_pool.hpp"
#include "setup/app/customize_dialog.hpp"
#include "setup/app/files_in_use.hpp"
#include "setup/app/main_dialog.hpp"
#include "setup/app/wizard_dialogs.hpp"
#include "setup/engine/elevated_worker.hpp"
#include "setup/engine/installation_error.hpp"
#include "setup/engine/tests/package_fixture.hpp"
#include "vorn/ui/dialogs/tests/dialog_test_support.hpp"
#include "vorn/ui/text/rich_edit_control.hpp"

// The wizard tests build a package in the fixture's folder, open the wizard over it with make()
// and hand a script of steps to run_with(), which runs the wizard's own message loop and returns
// its exit code. The steps run inside that loop and share the test's locals by reference. A step
// that presses or closes something posts a message and returns, and a later step polls for the
// effect before the checks go on. Operations are substitutes that report through setup_ui and end
// or throw as the test wants. The tests of files in use need no wizard: they run the same kind of
// script against a plain owner window and real sleeping processes.
extern char** environ;

using namespace setup;
using namespace setup::app;
namespace headless = tess::headless;

namespace {

// In the range from WM_APP up, which Windows leaves to programs, so no system message is taken for
// a step.
constexpr UINT step_message = WM_APP + 71;

// Steps that run one after another inside whatever message loop runs; a step that answers
// false runs again on a timer, after the input that waits (posted messages would come first).
class script {
 public:
  using step = std::function<bool()>;
  // The result of the registration is ignored, because every script registers the same class name
  // again and the window needs just one of them to have worked. The window keeps a raw pointer to
  // this object, so a script must stay where it was built.
  script() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &script::proc;
    wc.lpszClassName = u"tess.test.wizard.script";
    RegisterClassExW(&wc);
    window_ =
        CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, this);
    // Set once creation has returned; messages sent during creation still find a null pointer and
    // go to DefWindowProcW.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~script() { DestroyWindow(window_); }
  // Add steps before the script starts. Growing the vector from inside a running step could move
  // the very function that is executing.
  void add(step s) { steps_.push_back(std::move(s)); }
  // Posts rather than calls, so the first step waits until a loop takes messages. This is why
  // start() can stand before the blocking call that opens a dialog.
  void start() { PostMessageW(window_, step_message, 0, 0); }
  // An empty script counts as finished at once, which the test of silent runs relies on.
  bool finished() const { return next_ == steps_.size(); }

 private:
  // Runs one step per message. next_ advances after the step has returned, so a step that opens a
  // modal dialog holds this script still while the dialog's loop runs; such a step needs a second
  // script to work the dialog. There is no time limit: a step that keeps answering false is
  // repeated for as long as the loop runs.
  static LRESULT proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<script*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Both kinds of message lead to the same place, the posted one for a fresh step and the timer
    // for a repeated one.
    if ((msg != step_message && msg != WM_TIMER) || self == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
    // Timers repeat by themselves; without this the old timer would go on firing into later steps.
    if (msg == WM_TIMER) KillTimer(hwnd, 1);
    // A message that comes after the last step finds nothing to run and is swallowed.
    if (self->next_ < self->steps_.size()) {
      if (!self->steps_[self->next_]()) {
        // Tries the same step again about 2 ms later, since next_ has not moved.
        SetTimer(hwnd, 1, 2, nullptr);
      } else if (++self->next_ < self->steps_.size()) {
        PostMessageW(hwnd, step_message, 0, 0);
      }
    }
    return 0;
  }
  HWND window_ = nullptr;
  std::vector<step> steps_;
  std::size_t next_ = 0;
};

// Stands for the future that main_dialog takes besides the package; make() has loaded the package
// by then, so there is nothing to wait for. The co_return is what makes this a coroutine.
quarn::details::future<> completed() { co_return; }

// An operation that reports progress and ends with `end` (S_OK, an HRESULT, or 0x7FFF for an
// exception without one).
quarn::details::future<> fake_operation(setup_ui& ui, HRESULT end) {
  // The rest runs on a pool thread, so the calls on ui reach the window from outside its own
  // thread and the message loop stays free.
  co_await quarn::details::resume_on_thread_pool{};
  ui.set_progress_range(10);
  ui.set_progress(-1);
  ui.set_progress(4);
  ui.set_status(u"Copying files");
  // Tested before the general case, which would otherwise throw this marker as an HRESULT.
  if (end == 0x7FFF) throw std::runtime_error("no HRESULT");
  // Throws whatever is not S_OK, even success codes: HRESULT(1) goes this way and is how tests
  // reach the reboot page.
  if (end != S_OK) quarn::details::throw_hresult(end);
}

// Runs until the user's close is seen through set_progress, then ends cancelled.
quarn::details::future<> cancellable_operation(setup_ui& ui) {
  co_await quarn::details::resume_on_thread_pool{};
  ui.set_progress_range(100);
  // set_progress answering false is the one way out of the loop. The remainder keeps the position
  // between 0 and 99 however long the test takes: step 100 reports 0 again.
  for (int i = 0; ui.set_progress(i % 100); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  quarn::details::throw_hresult(E_ABORT);
}

// Looks at direct children that are visible, in the order the windows are stacked, which need not
// be their order on screen. A caller who wants left to right has to sort.
std::vector<int> control_ids(HWND dialog, const char16_t* class_name) {
  std::vector<int> ids;
  for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    char16_t name[64]{};
    GetClassNameW(c, name, 64);
    if (std::u16string_view(name) == class_name && IsWindowVisible(c)) ids.push_back(GetDlgCtrlID(c));
  }
  return ids;
}

// Holds up to 255 characters and cuts off the rest, so long page texts are compared through
// page_text() instead.
std::u16string text_of(HWND w) {
  char16_t buffer[256]{};
  GetWindowTextW(w, buffer, 256);
  return buffer;
}

// Holds one package and one wizard at a time. A test that goes through several cases resets
// wizard_ and then pkg_ itself between them, in the order TearDown() uses.
class Wizard : public package_fixture {
 protected:
  void SetUp() override {
    package_fixture::SetUp();
    headless::reset();
    // A function-local static, so the classes are registered once per process, while the result is
    // asserted for each test.
    static const bool registered = [] {
      INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
      vorn::ui::register_rich_edit_class();
      return tess::register_standard_controls() && InitCommonControlsEx(&init);
    }();
    ASSERT_TRUE(registered);
    const std::filesystem::path sample = std::filesystem::path(TESS_SOURCE_DIR) / "setup/host/tests/package";
    for (const auto& entry : std::filesystem::directory_iterator(sample))
      std::filesystem::copy(entry.path(), root_ / "pkg" / entry.path().filename());
    // The copies can carry over read-only modes from the source tree, and configure() and some
    // tests write to this file.
    std::filesystem::permissions(root_ / "pkg" / "config.ini", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    // Makes session requests such as a reboot land in this file, where session_record() reads them
    // back. Set before the wizard exists and removed again in TearDown().
    record_ = root_ / "session.txt";
    ::setenv("TESS_SESSION_HOOK", ("record:" + record_.string()).c_str(), 1);
  }
  void TearDown() override {
    // The wizard was built on a reference to the package, so it has to go first.
    wizard_.reset();
    pkg_.reset();
    ::unsetenv("TESS_SESSION_HOOK");
    package_fixture::TearDown();
  }

  // Extra [Configuration] lines.
  void configure(const std::string& lines) {
    // Appends, so the sample's own settings stay and a second call adds to the first. Call it
    // before make(), which loads the package.
    std::ofstream(root_ / "pkg" / "config.ini", std::ios::app) << "\n[Configuration]\n" << lines << "\n";
  }

  // Loads the package, then shows the page of `operation` (-1: the decided one).
  main_dialog& make(std::int32_t operation = -1, std::u16string args = u"",
                    std::function<quarn::details::future<>(setup_ui&)> run = {}) {
    // Assigned to the member rather than a local, because the package and the wizard are both
    // built on cmd_ and tests read their choices back from it.
    cmd_ = parse_setup_command_line(u"setup --allow-parallel " + args).record;
    pkg_ = std::make_unique<package>(cmd_);
    pkg_->load_now(root_ / "pkg", true);
    // Comes after the load so that it replaces the operation decided there. A negative value
    // leaves that decision alone, which the test of installed versions needs.
    if (operation >= 0) cmd_.operation = operation;
    auto op = run ? run : [](setup_ui& ui) { return fake_operation(ui, S_OK); };
    // Both runners get the same substitute, so it runs whichever of the two the page starts.
    pkg_->set_runners([op](package&, setup_ui& ui) { return op(ui); },
                      [op](package&, setup_ui& ui) { return op(ui); });
    wizard_ = std::make_shared<main_dialog>(cmd_, *pkg_, completed());
    wizard_->set_opener([this](const std::u16string& target, const std::u16string& folder) {
      opened_.push_back(target + u"|" + folder);
    });
    return *wizard_;
  }
  // Posts the first step and then blocks in run() until the window ends. Waiting for the operation
  // afterwards keeps it from outliving the test's locals that it refers to. The check on
  // finished() catches a wizard that closed before the steps were through, whose expectations
  // would otherwise be skipped in silence.
  int run_with(script& s) {
    s.start();
    const int code = wizard_->run(SW_SHOW);
    wizard_->wait_until_done();
    EXPECT_TRUE(s.finished());
    return code;
  }
  HWND dialog() const { return wizard_->hwnd; }
  // Steps poll this, so having no window counts as "not yet" instead of reading a page that is not
  // there.
  bool page_says(std::u16string_view text) const {
    return wizard_->hwnd && wizard_->page_text().find(text) != std::u16string::npos;
  }
  // Steps that press Tab (or another key) and wait until the focus has moved.
  void add_focus_move(script& s, int vk = VK_TAB) {
    // Shared by both steps, which run long after this function has returned. The first fills it in
    // when it runs, not when it is added, so moves can be queued one after another.
    auto before = std::make_shared<HWND>();
    s.add([before, vk] {
      *before = GetFocus();
      headless::key_press(vk);
      return true;
    });
    // Keeps polling until the focus differs; a key that moves nothing would leave the script here.
    s.add([before] { return GetFocus() != *before; });
  }
  // A step that presses the button `id`.
  script::step pressing(int id) {
    // Captures the id alone, and the dialog is looked up when the step runs, so this can be queued
    // before the window exists.
    return [this, id] {
      press(id);
      return true;
    };
  }
  void press(int id) {
    // Posted with what a real click notification carries. Sending it would keep the step inside
    // the command's handler, and with a command that opens a modal dialog the next step would
    // never come to close it.
    PostMessageW(dialog(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(dialog(), id)));
  }
  // A missing file reads as an empty string, so "nothing recorded" and "never written" compare
  // equal.
  std::string session_record() const {
    std::ifstream in(record_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Lets waiting messages run out and forces the paint, so that the picture shows the state the
  // steps have reached. It must be called from inside a step, while the dialog exists.
  void snapshot(const std::string& name) {
    headless::run_until_idle();
    UpdateWindow(dialog());
    EXPECT_TRUE(headless::save_png(dialog(), std::string(TESS_TEST_OUTPUT_DIR) + "/" + name + ".png"));
  }

  // Declared before the package and the wizard, which are destroyed in reverse order and so never
  // outlive it.
  setup_command_line cmd_;
  std::unique_ptr<package> pkg_;
  std::shared_ptr<main_dialog> wizard_;
  // What the opener was asked to start, in order. make() does not clear it, so entries of several
  // cases in one test would add up.
  std::vector<std::u16string> opened_;
  std::filesystem::path record_;
};

}  // namespace

TEST_F(Wizard, EachOperationShowsItsPageButtonsAndDefault) {
  const struct {
    std::int32_t operation;
    const char16_t* text;
    std::vector<int> buttons;  // left to right
    int default_id;
    bool progress_area;
  } cases[] = {
      {newer_installed, u"A newer version of", {2}, 2, false},
      {install, u"Install [[[bSample\u00A02.01]]] on this computer?", {1031, 1}, 1, true},
      {upgrade, u"[[[bSample]]] version ", {1}, 1, true},
      {change_features, u"Select what to do with", {1033, 1032}, 1033, true},
      {uninstall, u"Uninstall [[[bSample\u00A02.01]]] from this computer?", {1032}, 1032, true},
      {remove_previous, u"Setup will upgrade the product", {1}, 1, true},
      {os_unsupported, u"", {1034, 2}, 2, false},
      {incompatible_installed, u"", {2}, 2, false},
  };
  for (const auto& c : cases) {
    make(c.operation);
    script s;
    s.add([&] {
      // An empty expected text is found at position 0 of any page, so those two rows check the
      // buttons and not the wording.
      EXPECT_NE(wizard_->page_text().find(c.text), std::u16string::npos) << c.operation;
      std::vector<int> ids = control_ids(dialog(), u"Button");
      std::vector<std::pair<LONG, int>> by_x;
      for (int id : ids) {
        RECT r{};
        GetWindowRect(GetDlgItem(dialog(), id), &r);
        // Sorting pairs of left edge and id gives the order on screen. For the install page 1031
        // has to come out before 1, although its id is the larger one.
        by_x.push_back({r.left, id});
      }
      std::sort(by_x.begin(), by_x.end());
      ids.clear();
      // The link is a visible window of class Button as well, but not one of the push buttons in
      // the table.
      for (auto& [x, id] : by_x)
        if (id != cmd_link) ids.push_back(id);
      EXPECT_EQ(ids, c.buttons) << c.operation;
      // The reply holds the id in its low word and a flag in its high word, so the whole value
      // would not match.
      EXPECT_EQ(LOWORD(SendMessageW(dialog(), DM_GETDEFID, 0, 0)), c.default_id) << c.operation;
      EXPECT_EQ(wizard_->progress_bar() != nullptr, c.progress_area) << c.operation;
      EXPECT_EQ(GetFocus(), GetDlgItem(dialog(), c.default_id)) << c.operation;
      PostMessageW(dialog(), WM_CLOSE, 0, 0);
      return true;
    });
    // 9 is the code for a page closed before its operation was started; closing later gives 0.
    EXPECT_EQ(run_with(s), 9) << c.operation;
    wizard_.reset();
    pkg_.reset();
  }
}

TEST_F(Wizard, TitlesAndTextsNameTheCompanyOnlyWhenSetAndFillInTheVersions) {
  const struct {
    const char* extra;  // [Configuration] lines
    // The version already installed; a major number of 0 means none, and nothing is seeded.
    version_t installed;
    const char16_t* caption;
    const char16_t* page;
    const char16_t* finish;  // after the operation; empty: the page runs none
  } cases[] = {
      {"",
       {},
       u"Sample Setup Package",
       u"Install [[[bSample\u00A02.01]]] on this computer?",
       u"[[[bSample\u00A02.01]]] has been successfully installed."},
      {"ShortCompany=QVX",
       {},
       u"QVX Sample Setup Package",
       u"Install QVX [[[bSample\u00A02.01]]] on this",
       u"QVX [[[bSample\u00A02.01]]] has been successfully installed."},
      {"",
       {3, 0, 0, 0},
       u"Sample Setup Package",
       u"A newer version of [[[bSample]]] is already installed.\r\n\nThis is the installer for version "
       u"2.01.00.0017, however version 3.00.00.0000 is currently installed.",
       u""},
      {"",
       {2, 1, 0, 5},
       u"Sample Setup Package",
       u"[[[bSample]]] version 2.01.00.0005 is already installed. Setup will upgrade the product to version "
       u"[[[b2.01.00.0017]]].",
       u"[[[bSample]]] has been successfully upgraded to version 2.01.00.0017."},
      {"", {2, 1, 0, 17}, u"Sample Setup Package", u"Select what to do with [[[bSample\u00A02.01]]] on", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tess::utf16_to_utf8(c.page));
    const std::filesystem::path config = root_ / "pkg" / "config.ini";
    // Kept to undo configure() after each case, because its lines pile up in the file: the QVX
    // company would otherwise show in the cases that follow.
    const std::string original = [&] {
      std::ifstream in(config);
      return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    configure(c.extra);
    if (c.installed.major != 0) seed_installed(HKEY_CURRENT_USER, c.installed);
    make();
    script s;
    s.add([&] {
      EXPECT_EQ(text_of(dialog()), c.caption);
      // Searching backwards from position 0 can match at the start alone, so this tests for a
      // prefix and the table may leave out the end of a long text.
      EXPECT_EQ(wizard_->page_text().rfind(c.page, 0), 0u) << tess::utf16_to_utf8(wizard_->page_text());
      if (*c.finish) press(cmd_start);
      return true;
    });
    if (*c.finish) {
      // Waits for one word that both finish texts contain; the next step then compares the whole
      // text, so a wrong wording fails instead of hanging.
      s.add([&] { return page_says(u"successfully"); });
      s.add([&] {
        EXPECT_EQ(wizard_->page_text(), c.finish);
        return true;
      });
    }
    s.add([&] {
      PostMessageW(dialog(), WM_CLOSE, 0, 0);
      return true;
    });
    run_with(s);
    wizard_.reset();
    pkg_.reset();
    std::ofstream(config) << original;  // the installed entry is written anew by the next case
  }
}

TEST_F(Wizard, AFinishLabelLeftEmptyShowsNoBoxAndTheFocusStaysOnClose) {
  // The label is empty but the address is set, so there is something to open without a box to show
  // for it.
  configure("FinishURLLabel=\nFinishReleaseNotes=https://example.test/notes");
  make(install);
  script s;
  s.add(pressing(cmd_start));
  s.add([&] { return page_says(u"has been successfully installed."); });
  s.add([&] {
    // Box 1027, which carries the label in the test where one is set, must be missing here.
    EXPECT_EQ(control_ids(dialog(), u"Button"), (std::vector<int>{1026, 1035}));
    for (int id : control_ids(dialog(), u"Button"))
      EXPECT_FALSE(text_of(GetDlgItem(dialog(), id)).empty()) << id;
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog(), cmd_finish));
    return true;
  });
  // Two Tabs make the full round, Close to the launch box and back, which shows that the hidden
  // box is no tab stop.
  add_focus_move(s);
  s.add([&] {
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog(), cmd_launch));
    return true;
  });
  add_focus_move(s);
  s.add([&] {
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog(), cmd_finish));
    press(cmd_finish);
    return true;
  });
  EXPECT_EQ(run_with(s), 0);
  // The hidden box keeps its check: the release notes still open.
  EXPECT_EQ(opened_.back(), u"https://example.test/notes|");
}

TEST_F(Wizard, TabReachesTheLicenceLinkWhichEnterOpensAndEscapeClosesTheFinishPage) {
  make(install, u"", [](setup_ui& ui) {
    // Called before the coroutine starts and not taken back, so the end of this test shows that
    // Escape still closes the finish page with cancelling turned off.
    ui.allow_cancel(false);  // as the engine does before its queue runs, for good
    return fake_operation(ui, S_OK);
  });
  std::vector<HWND> stops;
  script s;
  // Round the page's tab stops back to where it started.
  for (int i = 0; i < 4; ++i) {
    // Four rounds record start, link, customize, start. The move after the fourth goes one
    // further, which is why the link has the focus in the checks below.
    s.add([&] {
      stops.push_back(GetFocus());
      return true;
    });
    add_focus_move(s);
  }
  s.add([&] {
    EXPECT_EQ(stops,
              (std::vector<HWND>{GetDlgItem(dialog(), cmd_start), wizard_->link_control(),
                                 GetDlgItem(dialog(), cmd_customize), GetDlgItem(dialog(), cmd_start)}));
    return true;
  });
  s.add([&] {
    EXPECT_EQ(GetFocus(), wizard_->link_control());
    snapshot("wizard_link_focused");
    headless::key_press(VK_RETURN);
    return true;
  });
  s.add([&] { return vorn::ui::testing::owned_dialog(dialog()) != nullptr; });
  s.add([&] {
    EXPECT_EQ(text_of(vorn::ui::testing::owned_dialog(dialog())), u"End User License Agreement");
    PostMessageW(vorn::ui::testing::owned_dialog(dialog()), WM_COMMAND, IDCANCEL, 0);
    return true;
  });
  // The wizard is the dialog's owner, so the next press waits until the dialog is gone.
  s.add([&] { return vorn::ui::testing::owned_dialog(dialog()) == nullptr; });
  s.add(pressing(cmd_start));
  s.add([&] { return page_says(u"has been successfully installed."); });
  s.add([&] {
    HWND page = dialog();
    // Built by hand and given to the dialog manager, which turns Escape into the cancel command,
    // so the result can be checked in this same step without a trip through the queue.
    MSG escape{GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1, 0, {}};
    EXPECT_TRUE(IsDialogMessageW(page, &escape));
    EXPECT_FALSE(IsWindow(page));
    // Reached when the check above has failed; closing the page here lets the run end instead of
    // hanging.
    if (IsWindow(page)) press(cmd_finish);
    return true;
  });
  EXPECT_EQ(run_with(s), 0);
  EXPECT_TRUE(opened_.empty());  // Escape starts nothing
}

TEST_F(Wizard, TheLicenceLinkIsFramedExactlyWhileItHasTheFocus) {
  make(install);
  // The page text's pixels as painted so far (nothing is repainted for the look).
  const auto text_pixels = [&] {
    headless::run_until_idle();
    cairo_surface_t* shot = headless::snapshot(dialog());
    RECT window{};
    GetWindowRect(dialog(), &window);
    POINT origin{0, 0};
    ClientToScreen(dialog(), &origin);
    RECT text = wizard_->text_rect_pixels();
    // The text rectangle is in client coordinates but the picture begins at the window's outer
    // corner, so the rectangle moves by the width of the frame and the height of the caption.
    OffsetRect(&text, origin.x - window.left, origin.y - window.top);
    std::vector<std::uint32_t> pixels;
    // cairo asks for a flush before the pixels are read directly, as drawing may still be pending.
    cairo_surface_flush(shot);
    const int stride = cairo_image_surface_get_stride(shot);
    const unsigned char* data = cairo_image_surface_get_data(shot);
    // Looks at up to 80 rows and stops at the edges of the picture, so a text rectangle that
    // reaches past them is not read out of bounds. The stride counts bytes, so the row offset is
    // added before the cast to pixels.
    for (int y = text.top; y < text.top + 80 && y < cairo_image_surface_get_height(shot); ++y)
      for (int x = text.left; x < text.right && x < cairo_image_surface_get_width(shot); ++x)
        pixels.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x]);
    cairo_surface_destroy(shot);
    return pixels;
  };
  std::vector<std::uint32_t> unfocused;
  std::vector<std::pair<HWND, bool>> framed;  // where the focus was, and whether the link was framed
  script s;
  s.add([&] {
    unfocused = text_pixels();
    return true;
  });
  // Around the tab stops twice: the dialog manager restyles each push button that gets the focus.
  for (int i = 0; i < 6; ++i) {
    // Six moves over three stops are two rounds. The fourth entry is the link's second turn, when
    // start has lost the default style and got it back in between.
    add_focus_move(s);
    s.add([&] {
      // Compares with the picture taken while start had the focus, so "framed" means that any
      // pixel of the text differs.
      framed.emplace_back(GetFocus(), text_pixels() != unfocused);
      if (framed.size() == 4) snapshot("wizard_link_focused_again");
      return true;
    });
  }
  std::vector<std::pair<HWND, bool>> expected;
  s.add([&] {
    // The handles have to be read while the dialog exists. After the run just their values are
    // compared, against those stored in framed.
    const HWND link = wizard_->link_control(), customize = GetDlgItem(dialog(), cmd_customize);
    const HWND start = GetDlgItem(dialog(), cmd_start);
    expected = {{link, true}, {customize, false}, {start, false},
                {link, true}, {customize, false}, {start, false}};
    PostMessageW(dialog(), WM_CLOSE, 0, 0);
    return true;
  });
  EXPECT_EQ(run_with(s), 9);
  EXPECT_EQ(framed, expected);
}

TEST_F(Wizard, TheFeatureSetListNamesTheSetTheTicksMake) {
  const struct {
    std::uint8_t docs;  // the ticks when the dialog opens
    const char16_t* shown;
  } cases[] = {{1, u"Custom"}, {0, u"Minimal"}};
  for (const auto& c : cases) {
    make(install);
    // Set on the package directly, before the dialog opens and works out which set the ticks make.
    pkg_->feature_root()->children.at(0)->requested = c.docs;
    HWND customize = nullptr;
    script s;
    s.add(pressing(cmd_customize));
    // Stores the dialog while testing for it, so the next step has a valid handle.
    s.add([&] { return (customize = vorn::ui::testing::owned_dialog(dialog())) != nullptr; });
    s.add([&] {
      HWND sets = GetDlgItem(customize, 1015);
      char16_t shown[64]{};
      // Reads the text of the selected entry, because the selection itself is a mere index.
      SendMessageW(sets, CB_GETLBTEXT, WPARAM(SendMessageW(sets, CB_GETCURSEL, 0, 0)), LPARAM(shown));
      EXPECT_EQ(std::u16string(shown), c.shown) << int(c.docs);
      EXPECT_EQ(pkg_->feature_root()->children.at(0)->requested, c.docs);  // looking changes nothing
      PostMessageW(customize, WM_COMMAND, IDCANCEL, 0);
      return true;
    });
    s.add([&] { return vorn::ui::testing::owned_dialog(dialog()) == nullptr; });
    s.add([&] {
      PostMessageW(dialog(), WM_CLOSE, 0, 0);
      return true;
    });
    EXPECT_EQ(run_with(s), 9);
    wizard_.reset();
    pkg_.reset();
  }
}

TEST_F(Wizard, TabInTheDialogsSkipsTheirTexts) {
  make(install);
  std::vector<std::string> texts_with_stops;
  script s;
  s.add([&] {
    // show() blocks in the dialog's own loop, so the inner script has to be started first; its
    // message waits in the queue until that loop takes it. The outer script stands still for all
    // four dialogs, as they run within one of its steps.
    auto check = [&](const char* name, const std::function<void()>& show) {
      script inner;
      inner.add([&] { return vorn::ui::testing::owned_dialog(dialog()) != nullptr; });
      inner.add([&] {
        HWND shown = vorn::ui::testing::owned_dialog(dialog());
        std::vector<HWND> seen;
        // Follows the Tab order from the first stop until one comes up again, since the order is a
        // ring. A dialog without tab stops gives null and ends the loop at once.
        for (HWND c = GetNextDlgTabItem(shown, nullptr, FALSE);
             c != nullptr && std::find(seen.begin(), seen.end(), c) == seen.end();
             c = GetNextDlgTabItem(shown, c, FALSE)) {
          seen.push_back(c);
          char16_t cls[64]{};
          GetClassNameW(c, cls, 64);
          const std::u16string_view kind(cls);
          // A read-only edit field shows text like a label, so it counts as one here.
          const bool read_only_edit = kind == u"Edit" && (GetWindowLongPtrW(c, GWL_STYLE) & ES_READONLY);
          if (kind == u"Static" || read_only_edit)
            texts_with_stops.push_back(std::string(name) + ":" + std::to_string(GetDlgCtrlID(c)));
        }
        // Ends the dialog's loop, which lets show() return and the next check begin.
        PostMessageW(shown, WM_COMMAND, IDCANCEL, 0);
        return true;
      });
      inner.start();
      show();
    };
    check("warning", [&] { show_warning_dialog(dialog(), u"Warning", u"Close your programs", u""); });
    check("locked_files", [&] { show_setup_error_dialog(dialog(), u""); });
    check("customize", [&] { show_customize_dialog(*pkg_, true, 1.0f, dialog()); });
    check("change", [&] { show_customize_dialog(*pkg_, false, 1.0f, dialog()); });
    PostMessageW(dialog(), WM_CLOSE, 0, 0);
    return true;
  });
  run_with(s);
  EXPECT_EQ(texts_with_stops, std::vector<std::string>{});
}

TEST_F(Wizard, InstallRunsToTheFinishPageAndStartsWhatTheBoxesSay) {
  // Covers the splitting and the label's braces. "first,,third" makes three entries, and the empty
  // one in the middle is still opened, as "|" and the folder. In the label {0} is replaced by
  // nothing and {{notes}} becomes {notes}, giving "Show release {notes}".
  configure(
      "RunOnFinish=first,,third\nFinishURLLabel=Show {0}release "
      "{{notes}}\nFinishReleaseNotes=https://example.test/notes");
  make(install);
  script s;
  s.add(pressing(cmd_start));
  s.add([&] { return page_says(u"has been successfully installed."); });
  s.add([&] {
    EXPECT_EQ(control_ids(dialog(), u"Button"), (std::vector<int>{1026, 1027, 1035}));
    EXPECT_EQ(text_of(GetDlgItem(dialog(), 1026)), u"Launch Sample");
    EXPECT_EQ(text_of(GetDlgItem(dialog(), 1027)), u"Show release {notes}");
    EXPECT_FALSE(IsWindowVisible(wizard_->progress_bar()));
    EXPECT_TRUE(wizard_->status_text().empty());
    press(cmd_finish);
    return true;
  });
  EXPECT_EQ(run_with(s), 0);
  const std::u16string folder = pkg_->get_property(u"INSTALLDIR", true);
  // The programs come first, in the order of the setting and with the install folder; the release
  // notes come last and have no folder.
  EXPECT_EQ(opened_, (std::vector<std::u16string>{u"first|" + folder, u"|" + folder, u"third|" + folder,
                                                  u"https://example.test/notes|"}));
}

TEST_F(Wizard, ProgressAndStatusReachTheWindow) {
  // Holds the operation in its loop until the checks on the running page are done. It lives in the
  // test's frame, which run_with() does not leave before the operation has ended.
  std::atomic<bool> release{false};
  make(install, u"", [&](setup_ui& ui) -> quarn::details::future<> {
    // The coroutine takes what it needs as parameters, because they are kept in its frame;
    // captures stay in the lambda object, which may be gone when the body resumes on the pool
    // thread.
    return [](setup_ui& ui, std::atomic<bool>& release) -> quarn::details::future<> {
      co_await quarn::details::resume_on_thread_pool{};
      ui.set_progress_range(10);
      ui.set_progress(-1);
      ui.set_progress(7);
      ui.set_status(u"Copying files");
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }(ui, release);
  });
  script s;
  s.add(pressing(cmd_start));
  // The status is set after the progress calls, so once it shows the position is expected to be in
  // place too.
  s.add([&] { return wizard_->status_text() == u"Copying files"; });
  s.add([&] {
    HWND bar = wizard_->progress_bar();
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 7);
    // The operation reported -1 before 7; a real position must leave no trace of the marquee
    // style.
    EXPECT_EQ(GetWindowLongPtrW(bar, GWL_STYLE) & PBS_MARQUEE, 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog(), cmd_start)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog(), cmd_customize)));
    snapshot("wizard_progress");
    // Without this the operation would never end and the finish page would never come.
    release = true;
    return true;
  });
  s.add([&] { return page_says(u"successfully installed"); });
  s.add(pressing(cmd_finish));
  EXPECT_EQ(run_with(s), 0);
}

TEST_F(Wizard, FailuresShowTheCodeAndEndWithZero) {
  const struct {
    HRESULT end;
    const char16_t* code;
  } cases[] = {
      {HRESULT(0x80070005), u"(0x80070005)]]]"},
      {0x7FFF, u"(0x80004005)]]]"},  // an exception without an HRESULT
  };
  for (const auto& c : cases) {
    make(install, u"", [&c](setup_ui& ui) { return fake_operation(ui, c.end); });
    script s;
    s.add(pressing(cmd_start));
    s.add([&] { return page_says(u"Setup has failed"); });
    s.add([&] {
      EXPECT_TRUE(page_says(c.code)) << tess::utf16_to_utf8(wizard_->page_text());
      EXPECT_EQ(control_ids(dialog(), u"Button"), (std::vector<int>{1035}));
      press(cmd_finish);
      return true;
    });
    // A failed operation that the user has read about still ends with 0; the failure's own code is
    // returned in a silent run.
    EXPECT_EQ(run_with(s), 0);
    EXPECT_TRUE(opened_.empty());
    wizard_.reset();
    pkg_.reset();
  }
}

TEST_F(Wizard, RebootCountsDownFromThirtyAndThenRestarts) {
  make(install, u"", [](setup_ui& ui) { return fake_operation(ui, HRESULT(1)); });
  script s;
  s.add(pressing(cmd_start));
  s.add([&] { return page_says(u"Reboot is required to complete setup."); });
  s.add([&] {
    EXPECT_EQ(control_ids(dialog(), u"Button"), (std::vector<int>{1036, 1035}));
    EXPECT_EQ(LOWORD(SendMessageW(dialog(), DM_GETDEFID, 0, 0)), 1036);
    snapshot("wizard_reboot");
    // Ticks are sent by hand, so the label can be read right after each one and the test need not
    // wait half a minute.
    SendMessageW(dialog(), WM_TIMER, 0, 0);
    EXPECT_EQ(text_of(GetDlgItem(dialog(), cmd_reboot)), u"Reboot Now (30 s)");
    SendMessageW(dialog(), WM_TIMER, 7, 0);  // any timer id ticks
    EXPECT_EQ(text_of(GetDlgItem(dialog(), cmd_reboot)), u"Reboot Now (29 s)");
    for (int i = 0; i < 27; ++i) SendMessageW(dialog(), WM_TIMER, 0, 0);
    // 1 + 1 + 27 makes 29 ticks so far, and nothing may have been asked of the session yet.
    EXPECT_EQ(session_record(), "");
    SendMessageW(dialog(), WM_TIMER, 0, 0);  // the thirtieth tick presses the button
    return true;
  });
  EXPECT_EQ(run_with(s), 0);
  EXPECT_EQ(session_record(), "reboot\n");
}

TEST_F(Wizard, APreviousVersionWhoseRemovalAsksForARebootShowsTheRebootPage) {
  make(remove_previous, u"", [](setup_ui&) -> quarn::details::future<> {
    // The co_return after it is never reached, but it makes the lambda a coroutine, so the
    // exception ends up in the future and is not thrown at the caller.
    throw installation_error(3);
    co_return;
  });
  script s;
  s.add(pressing(cmd_start));
  s.add([&] {
    return page_says(u"Previous version has been successfully removed. Setup will continue after reboot.");
  });
  s.add([&] {
    EXPECT_EQ(control_ids(dialog(), u"Button"), (std::vector<int>{1036, 1035}));
    // Leaves by Close instead of the reboot button, so the record must stay empty.
    press(cmd_finish);
    return true;
  });
  EXPECT_EQ(run_with(s), 0);
  EXPECT_EQ(session_record(), "");
}

TEST_F(Wizard, ClosingDuringTheOperationStopsItOnceAndEndsWithZero) {
  make(install, u"", [](setup_ui& ui) { return cancellable_operation(ui); });
  script s;
  s.add(pressing(cmd_start));
  // A position above 0 proves that the operation is running, as its first report is 0. Closing
  // sooner would test the page before the start, which ends with 9.
  s.add([&] { return SendMessageW(wizard_->progress_bar(), PBM_GETPOS, 0, 0) > 0; });
  s.add([&] {
    PostMessageW(dialog(), WM_CLOSE, 0, 0);
    // The second close arrives while the first is still being dealt with and must change nothing.
    PostMessageW(dialog(), WM_CLOSE, 0, 0);
    return true;
  });
  EXPECT_EQ(run_with(s), 0);
}

TEST_F(Wizard, YesPressesTheDefaultButtonsOrEndsWithTheCodeOfASilentRun) {
  using runner = std::function<quarn::details::future<>(setup_ui&)>;
  // A silent run has to pass on the number carried by the exception: 10 goes in here and 10 is
  // expected back.
  const runner removal_failed = [](setup_ui&) -> quarn::details::future<> {
    throw installation_error(10);
    co_return;
  };
  const runner needs_reboot = [](setup_ui& ui) { return fake_operation(ui, HRESULT(1)); };
  // An empty runner makes make() use the one that succeeds. Pages with nothing to run end with
  // codes of their own, 4 and 5, while HRESULT(1) comes back as 3.
  const struct {
    std::int32_t operation;
    int code;
    runner run;
  } cases[] = {{install, 0, {}},          {uninstall, 0, {}},       {newer_installed, 4, {}},
               {os_unsupported, 5, {}},   {change_features, 0, {}}, {install, 10, removal_failed},
               {install, 3, needs_reboot}};
  for (const auto& c : cases) {
    make(c.operation, u"--yes", c.run);
    // Left empty on purpose: with --yes the wizard has to reach its end without a single step.
    script s;
    EXPECT_EQ(run_with(s), c.code) << c.operation;
    wizard_.reset();
    pkg_.reset();
  }
}

TEST_F(Wizard, TheLicenceLinkShowsTheAgreementReadOnly) {
  std::ofstream(root_ / "pkg" / "eula.rtf")
      << "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\b END USER LICENSE AGREEMENT\\b0\\par Read \\i this\\i0 .}";
  make(install);
  HWND eula = nullptr;
  script s;
  s.add([&] {
    // The link is the last words of the page text.
    const auto& link = wizard_->page_layout().links.at(0);
    DWRITE_HIT_TEST_METRICS m{};
    FLOAT x = 0, y = 0;
    // Finds a spot inside the link by asking where its third character is drawn. The layout's own
    // units are then scaled to pixels and moved by the corner of the text; one unit to the right
    // and half the line height down put the point within the character.
    wizard_->page_layout().layout->HitTestTextPosition(link.range.startPosition + 2, FALSE, &x, &y, &m);
    const RECT text = wizard_->text_rect_pixels();
    POINT p{text.left + LONG((x + 1) * wizard_->scale_x),
            text.top + LONG((y + m.height / 2) * wizard_->scale_y)};
    PostMessageW(dialog(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    return true;
  });
  s.add([&] {
    eula = vorn::ui::testing::owned_dialog(dialog());
    return eula != nullptr;
  });
  s.add([&] {
    EXPECT_EQ(text_of(eula), u"End User License Agreement");
    HWND text = GetDlgItem(eula, 1014);
    char16_t shown[128]{};
    GetWindowTextW(text, shown, 128);
    // The formatting is gone from the plain text and \par has become a line break.
    EXPECT_EQ(std::u16string(shown), u"END USER LICENSE AGREEMENT\nRead this.");
    EXPECT_NE(vorn::ui::rich_edit_view(text), nullptr);
    snapshot("wizard_clean_install");
    headless::save_png(eula, std::string(TESS_TEST_OUTPUT_DIR) + "/wizard_licence.png");
    PostMessageW(eula, WM_COMMAND, IDCANCEL, 0);
    return true;
  });
  // Waits for the owner to be enabled too, because a modal dialog disables it and the close below
  // is meant for a wizard that takes input again.
  s.add([&] { return IsWindowEnabled(dialog()) && vorn::ui::testing::owned_dialog(dialog()) == nullptr; });
  s.add([&] {
    PostMessageW(dialog(), WM_CLOSE, 0, 0);
    return true;
  });
  EXPECT_EQ(run_with(s), 9);
}

TEST_F(Wizard, ALicenceWithoutTextSaysSoInItsBox) {
  const struct {
    const char* name;
    const char* file;  // null: no licence file
  } cases[] = {{"missing", nullptr}, {"empty", ""}, {"rtf_without_text", "{\\rtf1\\ansi }"}};
  for (const auto& c : cases) {
    // Clears what the sample or the case before has left; a file that is not there is no error.
    // The case with a null file then runs without one, which is not the same as the empty file of
    // the next case.
    std::filesystem::remove(root_ / "pkg" / "eula.rtf");
    if (c.file) std::ofstream(root_ / "pkg" / "eula.rtf") << c.file;
    make(install);
    script s;
    s.add(pressing(cmd_link));
    s.add([&] { return vorn::ui::testing::owned_dialog(dialog()) != nullptr; });
    s.add([&] {
      HWND eula = vorn::ui::testing::owned_dialog(dialog());
      HWND text = GetDlgItem(eula, 1014);
      EXPECT_EQ(text_of(text), u"This setup package contains no license agreement text.") << c.name;
      EXPECT_TRUE(GetWindowLongPtrW(text, GWL_STYLE) & ES_READONLY) << c.name;
      headless::run_until_idle();
      EXPECT_TRUE(
          headless::save_png(eula, std::string(TESS_TEST_OUTPUT_DIR) + "/wizard_licence_" + c.name + ".png"));
      PostMessageW(eula, WM_COMMAND, IDCANCEL, 0);
      return true;
    });
    s.add([&] { return vorn::ui::testing::owned_dialog(dialog()) == nullptr; });
    s.add([&] {
      PostMessageW(dialog(), WM_CLOSE, 0, 0);
      return true;
    });
    EXPECT_EQ(run_with(s), 9) << c.name;
  }
}

TEST_F(Wizard, TheWarningMustBeConfirmedBeforeTheOperationStarts) {
  // The doubled backslash puts a literal \n into the file, and the dialog has to show it as a line
  // break.
  configure("WarningTextHeader=Close your programs\nWarningText=Line one\\nLine two");
  make(install);
  HWND warning = nullptr;
  script s;
  s.add(pressing(cmd_start));
  s.add([&] { return (warning = vorn::ui::testing::owned_dialog(dialog())) != nullptr; });
  s.add([&] {
    EXPECT_EQ(text_of(warning), u"Close your programs");
    EXPECT_EQ(text_of(GetDlgItem(warning, 1014)), u"Line one\nLine two");
    // Button OK stays off until the box 1002 is ticked.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(warning, IDOK)));
    PostMessageW(warning, WM_COMMAND, IDCANCEL, 0);
    return true;
  });
  s.add([&] { return vorn::ui::testing::owned_dialog(dialog()) == nullptr; });
  s.add([&] {
    // Cancelling the warning must lead back to the untouched page, so start can be pressed a
    // second time and the warning comes again.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog(), cmd_start)));  // still the page
    press(cmd_start);
    return true;
  });
  s.add([&] { return (warning = vorn::ui::testing::owned_dialog(dialog())) != nullptr; });
  s.add([&] {
    headless::save_png(warning, std::string(TESS_TEST_OUTPUT_DIR) + "/wizard_warning.png");
    // Sent and not posted, so OK has already been switched on when the next line looks.
    SendDlgItemMessageW(warning, 1002, BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(warning, IDOK)));
    PostMessageW(warning, WM_COMMAND, IDOK, 0);
    return true;
  });
  s.add([&] { return page_says(u"successfully installed"); });
  s.add(pressing(cmd_finish));
  EXPECT_EQ(run_with(s), 0);
}

TEST_F(Wizard, SnapshotsOfEveryPageAndDialogLightAndDarkAtTwoScales) {
  configure("RequiredOSes=This product needs a newer system.\\nPlease update it.");
  std::ofstream(root_ / "pkg" / "eula.rtf") << "{\\rtf1\\b Licence\\b0\\par Terms.}";
  const struct {
    const char* name;
    std::int32_t operation;
    // With true the operation is started and its finish page is the one pictured.
    bool runs;    // false: the page itself
    HRESULT end;  // how the operation ends
  } pages[] = {
      {"install", install, false, S_OK},
      {"upgrade", upgrade, false, S_OK},
      {"configure", change_features, false, S_OK},
      {"uninstall", uninstall, false, S_OK},
      {"newer", newer_installed, false, S_OK},
      {"unsupported", os_unsupported, false, S_OK},
      {"installed", install, true, S_OK},
      {"failed", install, true, HRESULT(0x80070005)},
      {"reboot", install, true, HRESULT(1)},
      {"no_rights", uninstall, true, setup::hr_elevation_required},
  };
  for (const bool dark : {false, true}) {
    for (const UINT dpi : {96u, 144u}) {
      vorn::ui::testing::program_appearance appearance(dark);
      // 96 and 144 dots per inch give scales of 1 and 1.5, so positions in the pictures have to be
      // multiplied: the icon is probed at 50 and at 75.
      headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, dpi}});
      const std::string suffix = std::string(dark ? "_dark_" : "_light_") + std::to_string(dpi);
      const float scale = float(dpi) / 96.0f;
      for (const auto& p : pages) {
        make(p.operation, u"", [end = p.end](setup_ui& ui) { return fake_operation(ui, end); });
        script s;
        if (p.runs) {
          s.add(pressing(cmd_start));
          // The finish pages differ in wording by outcome, so any of three phrases shows that the
          // operation has ended.
          s.add([&] {
            return wizard_->page_text().find(u"Setup has") != std::u16string::npos ||
                   wizard_->page_text().find(u"Setup needs") != std::u16string::npos ||
                   wizard_->page_text().find(u"successfully") != std::u16string::npos;
          });
        }
        s.add([&] {
          snapshot(std::string("wizard_") + p.name + suffix);
          vorn::ui::testing::dialog_pixels pixels(dialog());
          const std::uint32_t face = pixels.at(3, 3);
          // The sum of red, green and blue runs from 0 to 765. The pixel near the corner is plain
          // background, and below 300 it counts as dark.
          const int brightness = int((face >> 16) & 0xFF) + int((face >> 8) & 0xFF) + int(face & 0xFF);
          EXPECT_EQ(brightness < 300, dark) << p.name << suffix;
          // The icon fills its square; the text starts right of it.
          EXPECT_NE(pixels.at(int(50 * scale), int(50 * scale)), face) << p.name << suffix;
          EXPECT_GT(pixels.ink(wizard_->text_rect_pixels(), face), 20) << p.name << suffix;
          PostMessageW(dialog(), WM_CLOSE, 0, 0);
          if (p.runs) press(cmd_finish);
          return true;
        });
        // The exit code is not compared, as it differs between pages closed before and after their
        // operation.
        run_with(s);
        wizard_.reset();
        pkg_.reset();
      }
      // The dialogs, each shown over the install page.
      make(install);
      script s;
      // A function of its own that returns nothing, because ASSERT_NE leaves by a bare return and
      // could not stand in a step that answers bool.
      const std::function<void(HWND, const char*)> close_owned = [&](HWND owner, const char* name) {
        HWND shown = vorn::ui::testing::owned_dialog(owner);
        ASSERT_NE(shown, nullptr);
        headless::run_until_idle();
        EXPECT_TRUE(headless::save_png(
            shown, std::string(TESS_TEST_OUTPUT_DIR) + "/wizard_" + name + suffix + ".png"));
        PostMessageW(shown, WM_COMMAND, IDCANCEL, 0);
      };
      s.add([&] {
        // Each dialog runs its own loop: the next step closes it from inside.
        auto shown_and_closed = [&](const char* name, const std::function<void()>& show) {
          script inner;
          inner.add([&] { return vorn::ui::testing::owned_dialog(dialog()) != nullptr; });
          inner.add([&] {
            close_owned(dialog(), name);
            return true;
          });
          inner.start();
          show();
        };
        shown_and_closed("licence", [&] { show_eula_dialog(pkg_->eula_text(), dialog()); });
        shown_and_closed("warning", [&] {
          show_warning_dialog(dialog(), u"Warning", u"Close your programs\\nfirst.", u"");
        });
        shown_and_closed("locked_files", [&] { show_setup_error_dialog(dialog(), u""); });
        shown_and_closed("customize", [&] { show_customize_dialog(*pkg_, true, scale, dialog()); });
        shown_and_closed("change", [&] { show_customize_dialog(*pkg_, false, scale, dialog()); });
        PostMessageW(dialog(), WM_CLOSE, 0, 0);
        return true;
      });
      run_with(s);
      wizard_.reset();
      pkg_.reset();
    }
  }
  // Drops the 144 dpi monitor that the last round has set up.
  headless::reset();
}

TEST_F(Wizard, APackageWithoutIconStillShowsItsPage) {
  std::filesystem::remove(root_ / "pkg" / "icon.png");
  make(install);
  script s;
  s.add([&] {
    headless::run_until_idle();
    UpdateWindow(dialog());
    EXPECT_FALSE(wizard_->has_icon());
    vorn::ui::testing::dialog_pixels pixels(dialog());
    const std::uint32_t face = pixels.at(3, 3);
    // The snapshot test finds the icon at this very spot; here it must be plain background.
    EXPECT_EQ(pixels.at(50, 50), face);  // no icon square
    EXPECT_GT(pixels.ink(wizard_->text_rect_pixels(), face), 20);
    PostMessageW(dialog(), WM_CLOSE, 0, 0);
    return true;
  });
  EXPECT_EQ(run_with(s), 9);
}

TEST_F(Wizard, CustomizeChoosesFolderKindAndFeaturesThenInstalls) {
  make(install);
  HWND customize = nullptr;
  script s;
  s.add(pressing(cmd_customize));
  s.add([&] { return (customize = vorn::ui::testing::owned_dialog(dialog())) != nullptr; });
  s.add([&] {
    EXPECT_EQ(text_of(customize), u"Customize Installation");
    HWND sets = GetDlgItem(customize, 1015);
    EXPECT_EQ(SendMessageW(sets, CB_GETCOUNT, 0, 0), 2);  // "Minimal", "Custom"
    // "Minimal" leaves out the documentation, which is ticked: the ticks make "Custom".
    EXPECT_EQ(SendMessageW(sets, CB_GETCURSEL, 0, 0), 1);
    // Choosing an entry by message does not notify the dialog, so the notification is sent by hand
    // on the next line.
    SendMessageW(sets, CB_SETCURSEL, 0, 0);
    SendMessageW(customize, WM_COMMAND, MAKEWPARAM(1015, CBN_SELCHANGE), LPARAM(sets));
    EXPECT_EQ(IsDlgButtonChecked(customize, 1001), UINT(BST_CHECKED));
    EXPECT_NE(text_of(GetDlgItem(customize, 1013)).find(u"Total space required: "), std::u16string::npos);
    // Borrowed from the package, which outlives the dialog. The value is kept to show that the key
    // press changed it.
    feature_t* docs = pkg_->feature_root()->children.at(0).get();
    const std::uint8_t before = docs->requested;
    // Space on the selected feature toggles it and picks "Custom".
    HWND tree = GetDlgItem(customize, 1007);
    SetFocus(tree);
    headless::key_press(VK_SPACE);
    headless::run_until_idle();
    EXPECT_NE(docs->requested, before);
    EXPECT_EQ(SendMessageW(sets, CB_GETCURSEL, 0, 0), 1);
    // A refused folder turns "Install" off; a good one on again.
    SetDlgItemTextW(customize, 1005, u"relative");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(customize, IDOK)));
    const std::u16string folder = tess::utf8_to_utf16((root_ / "target").string());
    SetDlgItemTextW(customize, 1005, folder.c_str());
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(customize, IDOK)));
    // Picks the third of the kinds 1001 to 1003, which the checks after the run expect as portable
    // and not for the whole machine.
    CheckRadioButton(customize, 1001, 1003, 1003);
    // OK closes the dialog and starts the installation as well: the next step waits for the finish
    // page and nobody presses start.
    PostMessageW(customize, WM_COMMAND, IDOK, 0);
    return true;
  });
  s.add([&] { return page_says(u"successfully installed"); });
  s.add([&] {
    // The folder was typed without a slash at its end and is stored with one.
    EXPECT_EQ(pkg_->get_property(u"INSTALLDIR", false),
              tess::utf8_to_utf16((root_ / "target").string()) + u"/");
    EXPECT_TRUE(cmd_.portable);
    EXPECT_EQ(cmd_.machine, 0u);
    press(cmd_finish);
    return true;
  });
  EXPECT_EQ(run_with(s), 0);
}

// The product's own package: Customize lists the program and installs it.
TEST_F(Wizard, TheProductsCustomizeListsTessalineAndInstalls) {
  // The product's configuration over the sample's files, its archive under the product's name.
  const std::string config = [] {
    std::ifstream in(TESS_PRODUCT_CONFIG);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  const auto id = config.find("SourceID=");
  ASSERT_NE(id, std::string::npos);
  // "SourceID=" has 9 characters, so the value begins 9 after the match and its length is the
  // line's end less that start. With the key at 100 and the line break at 112, it takes 3
  // characters from 109.
  const std::string source_id = config.substr(id + 9, config.find('\n', id) - id - 9);
  for (const auto& entry : std::filesystem::directory_iterator(root_ / "pkg"))
    if (entry.path().extension() == ".7z")
      std::filesystem::rename(entry.path(), root_ / "pkg" / (source_id + ".7z"));
  std::ofstream(root_ / "pkg" / "config.ini", std::ios::trunc) << config;
  make(install);
  HWND customize = nullptr;
  script s;
  s.add(pressing(cmd_customize));
  s.add([&] { return (customize = vorn::ui::testing::owned_dialog(dialog())) != nullptr; });
  s.add([&] {
    HWND tree = GetDlgItem(customize, 1007);
    // One entry in the whole tree: the program itself, with no optional parts below it.
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 1);
    char16_t text[64]{};
    TVITEMW item;
    // The mask limits the query to the text, so just the handle, the buffer and its size are
    // filled in.
    item.mask = TVIF_TEXT;
    item.hItem = HTREEITEM(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    item.pszText = text;
    item.cchTextMax = int(std::size(text));
    SendMessageW(tree, TVM_GETITEMW, 0, LPARAM(&item));
    EXPECT_EQ(std::u16string(text), u"Tessaline");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(customize, IDOK)));
    headless::run_until_idle();
    UpdateWindow(customize);
    EXPECT_TRUE(headless::save_png(customize, std::string(TESS_TEST_OUTPUT_DIR) + "/customize_product.png"));
    PostMessageW(customize, WM_COMMAND, IDOK, 0);
    return true;
  });
  s.add([&] { return page_says(u"successfully installed"); });
  s.add([&] {
    press(cmd_finish);
    return true;
  });
  EXPECT_EQ(run_with(s), 0);
}

namespace {

// A "sleep" that holds `file` open; its pid.
pid_t start_holder(const std::filesystem::path& file, const char* seconds) {
  // The path arrives as $0, which spares any quoting. The shell opens it as descriptor 3 and then
  // turns into sleep by exec, which keeps both the process id and the open file.
  const std::string script = std::string("exec 3<\"$0\"; exec sleep ") + seconds;
  const std::string path = file.string();
  const char* argv[] = {"bash", "-c", script.c_str(), path.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "bash", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 0;
  // Polls for up to 5 seconds (500 times 10 ms). Asking for the name "sleep" as well keeps it from
  // returning while the process is still the shell.
  for (int i = 0; i < 500; ++i) {
    for (const auto& p : find_file_holders({file}))
      if (p.pid == pid && p.name == "sleep") return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Given back even when the wait has run out, so the caller can still end and reap the process; 0
  // means that it was never started.
  return pid;
}

// Processes whose command line is exactly `argv`.
std::vector<pid_t> processes_running(const std::string& cmdline) {
  std::vector<pid_t> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    // Names made of digits alone are processes; /proc has other entries beside them.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "cmdline", std::ios::binary);
    // Arguments in this file end in a zero byte each, so the text to compare needs them too. A
    // process that ends meanwhile reads as empty and does not match.
    if (std::string(std::istreambuf_iterator<char>(in), {}) == cmdline) found.push_back(std::stoi(name));
  }
  return found;
}

}  // namespace

TEST_F(Wizard, FilesInUseListsTheHoldersAndRetriesWhenTheyEnd) {
  const auto file = root_ / "locked.bin";
  std::ofstream(file) << "x";
  const std::vector<std::u16string> paths = {tess::utf8_to_utf16(file.string())};
  EXPECT_FALSE(files_in_use_session().resolve(paths, true, nullptr));  // nobody holds it: no dialog

  const pid_t holder = start_holder(file, "31.25");
  ASSERT_GT(holder, 0);
  // Gives the dialog an owner window to be found by, as this test opens no wizard.
  vorn::ui::testing::scripted_owner owner;
  script s;
  s.add([&] { return vorn::ui::testing::owned_dialog(owner.hwnd) != nullptr; });
  s.add([&] {
    HWND dialog = vorn::ui::testing::owned_dialog(owner.hwnd);
    EXPECT_EQ(text_of(dialog), u"File Is in Use");
    char16_t entry[128]{};
    SendDlgItemMessageW(dialog, 1004, LB_GETTEXT, 0, LPARAM(entry));
    EXPECT_EQ(std::u16string(entry),
              u"sleep (Process ID: " + tess::utf8_to_utf16(std::to_string(holder)) + u")");
    headless::run_until_idle();
    headless::save_png(dialog, std::string(TESS_TEST_OUTPUT_DIR) + "/wizard_files_in_use.png");
    ::kill(holder, SIGKILL);  // the holder ends by itself: the dialog ends as "Retry"
    return true;
  });
  // Before resolve(), which blocks in the dialog's loop once it finds the holder.
  s.start();
  files_in_use_session session;
  EXPECT_TRUE(session.resolve(paths, true, owner.hwnd));
  EXPECT_TRUE(s.finished());
  // The holder was ended by the test and not by the session, so there is nothing to start again.
  EXPECT_TRUE(session.closed().empty());
  ::waitpid(holder, nullptr, 0);
}

TEST_F(Wizard, FilesInUseClosesTheHoldersAndRestartsThemWithoutTheHandOverVariables) {
  const auto file = root_ / "locked.bin";
  std::ofstream(file) << "x";
  const std::vector<std::u16string> paths = {tess::utf8_to_utf16(file.string())};
  // The zero bytes are added as characters, since a string literal passed on its own would be cut
  // at the first one.
  const std::string sleeper = std::string("sleep") + '\0' + "32.75" + '\0';
  // Once through the dialog's button 1003 and once without asking; both ways must close the holder
  // and remember it. Without a dialog the script stays empty and is not started.
  for (const bool ask : {true, false}) {
    const pid_t holder = start_holder(file, "32.75");
    ASSERT_GT(holder, 0);
    vorn::ui::testing::scripted_owner owner;
    script s;
    if (ask) {
      s.add([&] { return vorn::ui::testing::owned_dialog(owner.hwnd) != nullptr; });
      s.add([&] {
        PostMessageW(vorn::ui::testing::owned_dialog(owner.hwnd), WM_COMMAND, 1003, 0);
        return true;
      });
      s.start();
    }
    files_in_use_session session;
    EXPECT_TRUE(session.resolve(paths, ask, ask ? owner.hwnd : nullptr)) << ask;
    ASSERT_EQ(session.closed().size(), 1u) << ask;
    EXPECT_EQ(session.closed()[0].argv, (std::vector<std::string>{"sleep", "32.75"}));
    int status = 0;
    // The holder is a child of this test, so it is reaped here; its status shows that it got
    // SIGTERM, which a program can handle, and not SIGKILL.
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

    // A root setup never starts programs again.
    if (::geteuid() == 0) continue;
    ::setenv("QVX-ONDRILA3-LAUNCHER", "/somewhere/setup", 1);
    session.restart();
    // The variable may be left out for the new process alone; setup's own environment keeps it.
    EXPECT_STREQ(::getenv("QVX-ONDRILA3-LAUNCHER"), "/somewhere/setup");  // kept here
    std::vector<pid_t> restarted;
    for (int i = 0; i < 500 && restarted.empty(); ++i) {
      restarted = processes_running(sleeper);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(restarted.size(), 1u);
    // This file shows the environment the process was started with, which is just what restart()
    // handed over.
    std::ifstream in("/proc/" + std::to_string(restarted[0]) + "/environ", std::ios::binary);
    const std::string environment(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(environment.find("QVX-ONDRILA3-LAUNCHER"), std::string::npos);
    ::kill(restarted[0], SIGKILL);
    ::unsetenv("QVX-ONDRILA3-LAUNCHER");
    // Waits until the restarted process is gone, or the next round would count two where it
    // expects one.
    for (int i = 0; i < 500 && !processes_running(sleeper).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST_F(Wizard, StatusThatArrivesAfterTheEndLeavesTheFinishPageAlone) {
  std::thread late;
  std::atomic<bool> late_sent{false};
  make(install, u"", [&](setup_ui& ui) {
    // Starts when the operation is started and sends after 20 ms, which gives the operation time
    // to end first. It uses ui by reference, so the wizard has to live until it is through.
    late = std::thread([&ui, &late_sent] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ui.set_status(u"late");
      ui.set_progress(3);
      late_sent = true;
    });
    return fake_operation(ui, S_OK);
  });
  script s;
  s.add(pressing(cmd_start));
  // Waits for both the finish page and the late calls; checking after the page alone could pass
  // before the status had been sent, and closing then would pull ui away from the thread.
  s.add([&] { return page_says(u"successfully installed") && late_sent; });
  s.add([&] {
    EXPECT_TRUE(wizard_->status_text().empty());
    press(cmd_finish);
    return true;
  });
  EXPECT_EQ(run_with(s), 0);
  // A thread that is still joinable when destroyed ends the program, so it is joined even though
  // its work is known to be done.
  late.join();
}
