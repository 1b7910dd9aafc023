/*
 * Tests the file dialogs at three levels: splitting the type list, the calls made on an
 * IFileDialog, and the dialog itself driven by keys and messages. The middle level uses a fake
 * that records its calls as text and returns preset answers. The upper level opens a modal dialog
 * over a temporary folder tree, and since that call blocks, the steps are queued in a script
 * beforehand and played by a timer inside the modal loop. The last test checks colours from window
 * snapshots and saves pictures per theme and scale.
 */
#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dialog_test_support.hpp"
#include "platform/base/tests/root_with_users_home.hpp"
#include "platform/base/utf.hpp"
#include "platform/comctl/dark_mode.hpp"
#include "platform/controls/combobox.hpp"
#include "platform/controls/listbox.hpp"
#include "platform/window/appearance.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/timers.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/com/object.hpp"
#include "vorn/ui/dialogs/file_dialog.hpp"
#include "vorn/ui/dialogs/rc/file_dialog.rh"
#include "vorn/ui/dialogs/win32_utils.hpp"
#include "vorn/ui/theme/dark_mode.hpp"
#include "vorn/ui/theme/system_colors.hpp"

namespace {

namespace fs = std::filesystem;
namespace headless = tess::headless;
using namespace vorn::ui;

TEST(FileTypes, ListsSplitIntoNameAndPatternPairs) {
  struct row {
    std::u16string list;
    std::vector<file_type> types;
  };
  // An empty name ends the list, which is why B is lost in the last row after the double bar. A
  // name without a pattern gives no pair at all.
  const row rows[] = {
      {u"Theme Files (*.qvxtheme)|*.qvxtheme||", {{u"Theme Files (*.qvxtheme)", u"*.qvxtheme"}}},
      {u"Logs|*.log;*.txt|All|*.*", {{u"Logs", u"*.log;*.txt"}, {u"All", u"*.*"}}},
      {u"", {}},
      {u"||", {}},
      {u"Name without a pattern", {}},
      {u"A|*.a||B|*.b|", {{u"A", u"*.a"}}},
  };
  for (const row& r : rows) EXPECT_EQ(split_file_types(r.list), r.types) << tess::utf16_to_utf8(r.list);
}

// A dialog that records the calls made on it and answers as told.
class recording_dialog : public vorn::com::details::object<recording_dialog, IFileDialog> {
 public:
  std::vector<std::string> calls;
  HRESULT show_result = S_OK;
  // GetResult() builds its item from this path and the attributes below at the time of the call,
  // so a test sets them before running the dialog.
  std::u16string chosen = u"/tmp/chosen.txt";
  SFGAOF attributes = SFGAO_FILESYSTEM;
  HRESULT type_index_result = S_OK;
  // The interface counts file types from 1 while the results count from 0, so this 2 is reported
  // as 1.
  UINT type_index = 2;
  DWORD options = 0x40;

  class item : public vorn::com::details::object<item, IShellItem> {
   public:
    item(std::u16string path, SFGAOF attributes) : path_(std::move(path)), attributes_(attributes) {}
    // The caller owns the returned string and releases it with CoTaskMemFree(). The size is in
    // bytes: two for each UTF-16 unit, plus the terminator.
    HRESULT GetDisplayName(SIGDN, LPWSTR* name) override {
      *name = static_cast<char16_t*>(malloc((path_.size() + 1) * 2));
      // The range runs one past size(), so the terminating zero is copied too.
      std::copy(path_.c_str(), path_.c_str() + path_.size() + 1, *name);
      return S_OK;
    }
    // Only the bits asked for are returned, so attributes of 0 answer any query with "not set".
    HRESULT GetAttributes(SFGAOF mask, SFGAOF* out) override {
      *out = attributes_ & mask;
      return S_OK;
    }
    std::u16string path_;
    SFGAOF attributes_;
  };

  // The call is logged before the preset result is returned, so a cancelled run still shows up in
  // the list of calls.
  HRESULT Show(HWND) override { return log("Show"), show_result; }
  // The pairs are flattened into one line, such as "SetFileTypes 1 Logs=*.log", so that a whole
  // session can be compared as a list of strings.
  HRESULT SetFileTypes(UINT n, const COMDLG_FILTERSPEC* t) override {
    std::string s = "SetFileTypes " + std::to_string(n);
    for (UINT i = 0; i < n; ++i) {
      s += ' ';
      s += tess::utf16_to_utf8(t[i].pszName);
      s += '=';
      s += tess::utf16_to_utf8(t[i].pszSpec);
    }
    return log(s);
  }
  HRESULT SetFileTypeIndex(UINT i) override { return log("SetFileTypeIndex " + std::to_string(i)); }
  // This call is not logged, so it does not appear in the expected lists. Its value and its result
  // are set apart from each other, which lets a test make it fail.
  HRESULT GetFileTypeIndex(UINT* i) override {
    *i = type_index;
    return type_index_result;
  }
  HRESULT SetOptions(DWORD o) override { return log("SetOptions " + std::to_string(o)); }
  HRESULT GetOptions(DWORD* o) override {
    *o = options;
    return log("GetOptions");
  }
  // The path is recorded and not the pointer, because the caller makes the shell item itself and
  // the test cannot know its address.
  HRESULT SetDefaultFolder(IShellItem* f) override {
    LPWSTR p = nullptr;
    f->GetDisplayName(SIGDN_FILESYSPATH, &p);
    std::string s = "SetDefaultFolder " + tess::utf16_to_utf8(p);
    CoTaskMemFree(p);
    return log(s);
  }
  HRESULT SetFileName(LPCWSTR n) override { return log("SetFileName " + tess::utf16_to_utf8(n)); }
  HRESULT SetTitle(LPCWSTR t) override { return log("SetTitle " + tess::utf16_to_utf8(t)); }
  HRESULT SetOkButtonLabel(LPCWSTR l) override { return log("SetOkButtonLabel " + tess::utf16_to_utf8(l)); }
  HRESULT GetResult(IShellItem** out) override {
    log("GetResult");
    return vorn::com::details::create_instance<item>(nullptr, IShellItem::iid, reinterpret_cast<void**>(out),
                                                     chosen, attributes);
  }
  HRESULT SetClientGuid(REFGUID) override { return log("SetClientGuid"); }
  HRESULT SetDefaultExtension(LPCWSTR e) override {
    return log("SetDefaultExtension " + tess::utf16_to_utf8(e));
  }

 private:
  // Returns S_OK so that a setter can log and answer in one statement.
  HRESULT log(std::string s) {
    calls.push_back(std::move(s));
    return S_OK;
  }
};

// Shared by the tests that need a client GUID. The remaining dialog tests pass GUID{}, so that a
// folder remembered from an earlier run cannot replace the one they ask for.
constexpr GUID client_guid = make_guid("{7D2C9A61-3E1B-4F0A-9C55-1B7F3A2D8E40}");

TEST(FileDialogSetup, CallsComeInTheirOrderAndOnlyWhenSet) {
  auto d = vorn::com::details::make_value<recording_dialog>();
  file_dialog_params p;
  // The fake starts with options 0x40. Clearing 0x40 and setting 0x1000 leaves 0x1000, the 4096 in
  // the expected SetOptions line.
  p.options_set = 0x1000;
  p.options_clear = 0x40;
  p.title = u"Export";
  p.file_name = u"theme";
  p.ok_label = u"Export";
  // Zero-based here, so the dialog is told SetFileTypeIndex 1.
  p.type_index = 0;
  p.folder = u"/";
  // Passed by pointer because a null pointer means no default extension, as in the second half of
  // the test.
  const std::u16string_view extension = u"qvxtheme";
  auto r = run_file_dialog(*d, nullptr, u"Theme Files (*.qvxtheme)|*.qvxtheme||", &extension, client_guid, p);
  const std::vector<std::string> expected{"SetFileTypes 1 Theme Files (*.qvxtheme)=*.qvxtheme",
                                          "SetClientGuid",
                                          "SetDefaultExtension qvxtheme",
                                          "GetOptions",
                                          "SetOptions 4096",
                                          "SetTitle Export",
                                          "SetFileName theme",
                                          "SetOkButtonLabel Export",
                                          "SetFileTypeIndex 1",
                                          "SetDefaultFolder /",
                                          "Show",
                                          "GetResult"};
  EXPECT_EQ(d->calls, expected);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (chosen_file{u"/tmp/chosen.txt", 1}));

  // Nothing set: no types, no GUID, no extension, no options, no index, and a folder that
  // cannot be parsed is left out.
  auto plain = vorn::com::details::make_value<recording_dialog>();
  file_dialog_params none;
  none.folder = u"/no/such/folder/anywhere";
  run_file_dialog(*plain, nullptr, u"", nullptr, GUID{}, none);
  // With nothing to set or clear, even GetOptions is left out.
  EXPECT_EQ(plain->calls, (std::vector<std::string>{"Show", "GetResult"}));
}

// Cancelling and choosing something outside the file system both give an empty result, while an
// unreadable type index keeps the path and only turns the index into -1.
TEST(FileDialogSetup, ResultRules) {
  struct row {
    const char* name;
    HRESULT show;
    SFGAOF attributes;
    HRESULT index_result;
    file_dialog_result expected;
  };
  const row rows[] = {
      {"chosen", S_OK, SFGAO_FILESYSTEM, S_OK, chosen_file{u"/tmp/chosen.txt", 1}},
      {"cancelled", HRESULT_FROM_WIN32(ERROR_CANCELLED), SFGAO_FILESYSTEM, S_OK, std::nullopt},
      {"not in the file system", S_OK, 0, S_OK, std::nullopt},
      {"type index unreadable", S_OK, SFGAO_FILESYSTEM, E_FAIL, chosen_file{u"/tmp/chosen.txt", -1}},
  };
  for (const row& r : rows) {
    auto d = vorn::com::details::make_value<recording_dialog>();
    d->show_result = r.show;
    d->attributes = r.attributes;
    d->type_index_result = r.index_result;
    // An interface index of 0 becomes 0 - 1 = -1 in the zero-based result, which is what this row
    // expects.
    if (FAILED(r.index_result)) d->type_index = 0;
    EXPECT_EQ(run_file_dialog(*d, nullptr, u"", nullptr, GUID{}, {}), r.expected) << r.name;
  }
}

// Steps played one at a time whenever the thread is idle, inside whatever modal loop runs.
class script {
 public:
  script(HWND window, headless::driven_clock& clock, std::deque<std::function<void()>> steps)
      : window_(window), clock_(clock), steps_(std::move(steps)) {
    // Set before arm(), since tick() gets no user pointer and finds its script here. A test that
    // makes a second script on the same window hands over both this pointer and the timer, so the
    // first one must have finished its steps.
    running_ = this;
    arm();
  }
  ~script() {
    // Stops a pending tick from firing after the steps are gone.
    KillTimer(window_, 77);
    running_ = nullptr;
  }

 private:
  void arm() {
    SetTimer(window_, 77, 10, &script::tick);
    // The clock moves past the timer's 10 milliseconds, so the next step is due as soon as a
    // message loop looks for timers and the test does not wait in real time.
    clock_.advance(20);
  }
  static void tick(HWND w, UINT, UINT_PTR id, DWORD) {
    // Makes the timer fire once for each arm(), so that no further tick can arrive while a step is
    // still running.
    KillTimer(w, id);
    script* s = running_;
    if (s == nullptr) return;
    if (s->steps_.empty()) {
      // A dialog still open after the last step failed its test: close it so the test ends.
      if (HWND d = vorn::ui::testing::owned_dialog(w)) {
        // A message box on top of the dialog is cancelled first. The script arms itself again and
        // repeats this until the owner has no dialog left, and then stops.
        if (HWND inner = vorn::ui::testing::owned_dialog(d)) PostMessageW(inner, WM_COMMAND, IDCANCEL, 0);
        PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
        s->arm();
      }
      return;
    }
    // The step is taken off the queue before it runs. The next one is armed only after it returns,
    // so a step must not itself wait for a dialog that a later step has to close.
    auto step = std::move(s->steps_.front());
    s->steps_.pop_front();
    step();
    s->arm();
  }
  HWND window_;
  headless::driven_clock& clock_;
  std::deque<std::function<void()>> steps_;
  static inline script* running_ = nullptr;
};

// A pixel (0xRRGGBB) of a window's client area as painted so far.
std::uint32_t client_pixel(HWND w, int x, int y) {
  RECT frame{};
  GetWindowRect(w, &frame);
  POINT origin{0, 0};
  ClientToScreen(w, &origin);
  cairo_surface_t* shot = headless::snapshot(w);
  cairo_surface_flush(shot);
  const auto* row =
      cairo_image_surface_get_data(shot) + (y + origin.y - frame.top) * cairo_image_surface_get_stride(shot);
  const std::uint32_t p = reinterpret_cast<const std::uint32_t*>(row)[x + origin.x - frame.left] & 0xFFFFFF;
  cairo_surface_destroy(shot);
  return p;
}

struct FileDialog : ::testing::Test {
  headless::driven_clock clock;
  vorn::ui::testing::scripted_owner owner;
  fs::path root;

  void SetUp() override {
    headless::reset();
    char folder[] = "/tmp/tess-file-dialog-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root = folder;
    // Each name covers a rule of the list: a file of the first type, one of the second, an
    // upper-case extension, a hidden file and a file in a subfolder. The folder "empty" is added
    // below.
    for (const char* f : {"a.qvxtheme", "b.txt", "Zeta.QVXTHEME", ".hidden.qvxtheme", "sub/c.qvxtheme"}) {
      fs::create_directories((root / f).parent_path());
      std::ofstream(root / f) << "x";
    }
    fs::create_directories(root / "empty");
  }
  void TearDown() override {
    // The error code overload keeps a failed removal from throwing out of TearDown().
    std::error_code ec;
    fs::remove_all(root, ec);
    tess::set_system_appearance({});
    headless::reset();
  }
  std::u16string folder_text() const { return tess::utf8_to_utf16(root.string()); }
  // Looked up on each use, because the dialog exists only while the modal call is running.
  HWND dialog() const { return vorn::ui::testing::owned_dialog(owner.hwnd); }
  std::vector<std::u16string> listed() const {
    std::vector<std::u16string> items;
    HWND list = GetDlgItem(dialog(), IDC_FILE_LIST);
    const auto n = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      // LB_GETTEXTLEN leaves out the terminator, so one unit is added for it. LB_GETTEXT returns
      // the length without it and the resize cuts it off again: "sub/" takes a buffer of 5 and
      // ends as 4.
      std::u16string text(std::size_t(SendMessageW(list, LB_GETTEXTLEN, WPARAM(i), 0)) + 1, u'\0');
      text.resize(
          std::size_t(SendMessageW(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text.data()))));
      items.push_back(text);
    }
    return items;
  }
  static void type_and_enter(const std::u16string& text) {
    // The text goes to the control that has the focus, which is the name box when the dialog
    // opens.
    headless::type_text(text);
    headless::key_press(VK_RETURN);
  }
  const std::u16string types = u"Theme Files (*.qvxtheme)|*.qvxtheme|Text Files|*.txt;*.log||";
};

TEST_F(FileDialog, OpenByTypingAFolderThenAFileAndTheListIsFiltered) {
  const std::u16string folder = folder_text();
  file_dialog_params p;
  p.folder = folder.c_str();
  std::vector<std::u16string> first, text_files;
  // The script has to exist before the dialog call, which does not return until the dialog closes.
  script s(owner.hwnd, clock,
           {[&] { first = listed(); },
            [&] {
              HWND types_box = GetDlgItem(dialog(), IDC_FILE_TYPES);
              SendMessageW(types_box, CB_SETCURSEL, 1, 0);
              // Changing the selection by message sends no CBN_SELCHANGE to the parent, so the
              // notification is sent by hand; without it the list would keep the old filter.
              SendMessageW(dialog(), WM_COMMAND, MAKEWPARAM(IDC_FILE_TYPES, CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(types_box));
              text_files = listed();
              SendMessageW(types_box, CB_SETCURSEL, 0, 0);
              SendMessageW(dialog(), WM_COMMAND, MAKEWPARAM(IDC_FILE_TYPES, CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(types_box));
            },
            [&] { type_and_enter(u"sub"); }, [&] { type_and_enter(u"c.qvxtheme"); }});
  const auto r = show_open_file_dialog(owner.hwnd, types, GUID{}, p);
  // The parent entry and the folders come before the files. Case is ignored in both matching and
  // sorting: by plain code units "Zeta" would come before "a". The hidden file is left out.
  EXPECT_EQ(first, (std::vector<std::u16string>{u"..", u"empty/", u"sub/", u"a.qvxtheme", u"Zeta.QVXTHEME"}));
  // Folders stay listed under every filter, as the user would otherwise have no way to move on.
  EXPECT_EQ(text_files, (std::vector<std::u16string>{u"..", u"empty/", u"sub/", u"b.txt"}));
  ASSERT_TRUE(r.has_value());
  // Typing "sub" only moved the dialog into that folder; the second name, taken relative to it,
  // ended the dialog.
  EXPECT_EQ(r->path, folder + u"/sub/c.qvxtheme");
  EXPECT_EQ(r->type_index, 0);
}

TEST_F(FileDialog, TheListIsUsableByKeysAlone) {
  const std::u16string folder = folder_text();
  file_dialog_params p;
  p.folder = folder.c_str();
  p.type_index = 0;
  std::vector<std::u16string> inside;
  script s(owner.hwnd, clock,
           {[&] { headless::key_press(VK_TAB, {VK_SHIFT}); },  // from the name box back to the list
            [&] {
              headless::key_press(VK_DOWN);  // ".."
              headless::key_press(VK_DOWN);  // "empty/"
              headless::key_press(VK_DOWN);  // "sub/"
              headless::key_press(VK_RETURN);
            },
            [&] {
              // Enter on a folder in the list opened it and kept the dialog running, so the list
              // now shows the contents of "sub".
              inside = listed();
              headless::key_press(VK_DOWN);  // "c.qvxtheme", also put into the name box
            },
            [&] { headless::key_press(VK_RETURN); }});
  const auto r = show_open_file_dialog(owner.hwnd, types, client_guid, p);
  EXPECT_EQ(inside, (std::vector<std::u16string>{u"..", u"c.qvxtheme"}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->path, folder + u"/sub/c.qvxtheme");

  // The client GUID remembers the folder: the next dialog starts in "sub".
  std::u16string shown;
  script again(owner.hwnd, clock,
               {[&] { shown = vorn::windows::window_text(GetDlgItem(dialog(), IDC_FILE_FOLDER)); },
                [&] { headless::key_press(VK_ESCAPE); }});
  // The parameters still name the parent folder, so this shows that the folder remembered for the
  // GUID comes before p.folder.
  EXPECT_FALSE(show_open_file_dialog(owner.hwnd, types, client_guid, p).has_value());
  EXPECT_EQ(shown, folder + u"/sub");
}

TEST_F(FileDialog, OpenRefusesAMissingFile) {
  const std::u16string folder = folder_text();
  file_dialog_params p;
  p.folder = folder.c_str();
  bool warned = false;
  script s(owner.hwnd, clock,
           {[&] { type_and_enter(u"missing.qvxtheme"); },
            [&] {
              // The warning is owned by the file dialog and not by the test's owner, hence the
              // second lookup. Its answer is posted, so this step returns before the box closes.
              HWND box = vorn::ui::testing::owned_dialog(dialog());
              warned = box != nullptr;
              if (box) PostMessageW(box, WM_COMMAND, IDOK, 0);
            },
            [&] { headless::key_press(VK_ESCAPE); }});
  // The missing file was refused and the dialog stayed open, so it is the Escape of the last step
  // that ends it with an empty result.
  EXPECT_FALSE(show_open_file_dialog(owner.hwnd, types, GUID{}, p).has_value());
  EXPECT_TRUE(warned);
}

TEST_F(FileDialog, SaveAddsTheTypesExtensionAndAsksBeforeReplacing) {
  const std::u16string folder = folder_text();
  file_dialog_params p;
  p.folder = folder.c_str();
  p.file_name = u"new";
  // One step is enough: new.qvxtheme does not exist, so no question comes up.
  script s(owner.hwnd, clock, {[&] { headless::key_press(VK_RETURN); }});
  auto r = show_save_file_dialog(owner.hwnd, types, u"qvxtheme", GUID{}, p);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->path, folder + u"/new.qvxtheme");

  // An existing file: "No" keeps the dialog open, "Yes" takes the file.
  p.file_name = u"a";
  bool asked = false;
  // The first Enter brings up the question and "No" returns to the dialog with the name still in
  // place. The second Enter therefore asks again, and "Yes" ends it.
  script replace(owner.hwnd, clock,
                 {[&] { headless::key_press(VK_RETURN); },
                  [&] {
                    HWND box = vorn::ui::testing::owned_dialog(dialog());
                    asked = box != nullptr;
                    if (box) PostMessageW(box, WM_COMMAND, IDNO, 0);
                  },
                  [&] { headless::key_press(VK_RETURN); },
                  [&] {
                    if (HWND box = vorn::ui::testing::owned_dialog(dialog()))
                      PostMessageW(box, WM_COMMAND, IDYES, 0);
                  }});
  r = show_save_file_dialog(owner.hwnd, types, u"qvxtheme", GUID{}, p);
  EXPECT_TRUE(asked);
  ASSERT_TRUE(r.has_value());
  // The typed "a" was completed to a.qvxtheme before the check for an existing file; without that
  // the question would not have come up.
  EXPECT_EQ(r->path, folder + u"/a.qvxtheme");
}

TEST_F(FileDialog, FolderPickerChoosesTheShownOrTypedFolder) {
  const std::u16string folder = folder_text();
  file_dialog_params p;
  p.folder = folder.c_str();
  p.options_set = FOS_PICKFOLDERS;
  std::vector<std::u16string> shown;
  script s(owner.hwnd, clock, {[&] { shown = listed(); }, [&] { headless::key_press(VK_RETURN); }});
  auto r = show_open_file_dialog(owner.hwnd, u"", GUID{}, p);
  // Files are left out when folders are picked, so only the parent entry and the two folders
  // remain.
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"..", u"empty/", u"sub/"}));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->path, folder);

  // A typed folder is the answer itself here, while the open dialog for files would only move into
  // it.
  script typed(owner.hwnd, clock, {[&] { type_and_enter(u"empty"); }});
  r = show_open_file_dialog(owner.hwnd, u"", GUID{}, p);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->path, folder + u"/empty");
}

// Root given a user's HOME starts in its own home, not in the user's.
TEST_F(FileDialog, RootStartsInItsOwnHome) {
  // The environment that this test sets up needs root, so it is skipped for other users.
  if (::geteuid() != 0) GTEST_SKIP() << "root's rule needs root";
  const fs::path root_home = root / "empty";
  const tess::testing::root_with_users_home homes(root / "user", root_home);
  ASSERT_TRUE(homes.made());
  file_dialog_params p;
  // No folder is given, so the dialog has to choose its starting folder, and the Enter of the only
  // step returns that folder unchanged.
  p.options_set = FOS_PICKFOLDERS;
  script s(owner.hwnd, clock, {[&] { headless::key_press(VK_RETURN); }});
  const auto r = show_open_file_dialog(owner.hwnd, u"", GUID{}, p);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->path, tess::utf8_to_utf16(root_home.string()));
}

TEST_F(FileDialog, SnapshotsPerThemeAndScale) {
  // As the program runs it: standard dialogs follow the colour table through the dark-mode hook.
  vorn::theme::install_dark_mode_hook();
  SetPreferredAppMode(PreferredAppMode::AllowDark);
  // Declared outside the loops because the hook keeps a pointer to it between rounds.
  vorn::theme::details::color_table table;
  const std::u16string folder = folder_text();
  for (const bool dark : {false, true}) {
    for (const UINT dpi : {96u, 144u}) {
      // The monitor comes first, so that the owner made below and its dialog take this DPI. The
      // fixture's own owner was created earlier and is not used here.
      headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, dpi}});
      tess::set_system_appearance({dark, false, 0x00D77800});
      vorn::theme::refresh_system_colors(&table, vorn::theme::theme_mode_system);
      vorn::theme::set_dark_mode_colors(&table);
      vorn::ui::testing::scripted_owner at_this_dpi;
      file_dialog_params p;
      p.folder = folder.c_str();
      p.file_name = u"a.qvxtheme";
      // The scale is given in percent: 144 * 100 / 96 = 150, which makes
      // "file_dialog_dark_150.png".
      const std::string name = std::string("file_dialog") + (dark ? "_dark_" : "_light_") +
                               std::to_string(dpi * 100 / 96) + ".png";
      HWND shown = nullptr;
      script s(at_this_dpi.hwnd, clock,
               {[&] {
                  shown = vorn::ui::testing::owned_dialog(at_this_dpi.hwnd);
                  HWND list = GetDlgItem(shown, IDC_FILE_LIST);
                  // Index 3 because "..", "empty/" and "sub/" take 0 to 2.
                  SendMessageW(list, LB_SETCURSEL, 3, 0);  // "a.qvxtheme"
                  // Lets the pending paint messages finish, so that the picture shows the new
                  // selection.
                  headless::run_until_idle();
                  EXPECT_TRUE(headless::save_png(shown, vorn::ui::testing::output_path(name)));
                  // The dialog's face, the list's background right of a short name, and the
                  // selected row right of its name.
                  SCOPED_TRACE(name);
                  RECT row{}, selected{};
                  // Row 1 is "empty/", whose name is too short to reach the right edge, so the
                  // pixel 3 in from there shows plain background.
                  SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
                  SendMessageW(list, LB_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&selected));
                  const auto middle = [](const RECT& r) { return (r.top + r.bottom) / 2; };
                  const std::uint32_t face = client_pixel(shown, 2, 2);
                  const std::uint32_t background = client_pixel(list, row.right - 3, middle(row));
                  const std::uint32_t selection = client_pixel(list, selected.right - 3, middle(selected));
                  struct colours {
                    std::uint32_t face, list, selection;
                  };
                  // The values are 0xRRGGBB, the form client_pixel() returns.
                  const colours want =
                      dark ? colours{0x191919, 0x000000, 0x005A9E} : colours{0xF0F0F0, 0xFFFFFF, 0x0078D7};
                  EXPECT_EQ(face, want.face) << std::hex << face;
                  EXPECT_EQ(background, want.list) << std::hex << background;
                  EXPECT_EQ(selection, want.selection) << std::hex << selection;
                },
                [&] { headless::key_press(VK_ESCAPE); }});
      EXPECT_FALSE(show_open_file_dialog(at_this_dpi.hwnd, types, GUID{}, p).has_value());
      // The colour checks live inside the step, so this makes sure that the step ran at all.
      EXPECT_NE(shown, nullptr);
    }
  }
  // The hook has to let go of the table before it goes out of scope. The checks above are EXPECT
  // ones, which do not leave the test early, so these two lines are reached even when a colour is
  // wrong.
  vorn::theme::set_dark_mode_colors(nullptr);
  SetPreferredAppMode(PreferredAppMode::Default);
}

}  // namespace
