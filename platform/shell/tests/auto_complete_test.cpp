// The autocomplete object behind CoCreateInstance and program starts through ShellExecuteExW.
#include "platform/shell/auto_complete.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/handle.hpp"
#include "platform/base/process.hpp"
#include "platform/controls/controls.hpp"
#include "platform/controls/edit.hpp"
#include "platform/controls/listbox.hpp"
#include "platform/shell/com_classes.hpp"
#include "platform/shell/com_init.hpp"
#include "platform/shell/shell_execute.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/windows.hpp"

namespace {

namespace fs = std::filesystem;
namespace headless = tess::headless;

// An enumerator over fixed strings that counts its references.
class fixed_strings final : public IEnumString {
 public:
  // The caller's vector is taken by value and moved in, so the strings live as long as the
  // enumerator does.
  explicit fixed_strings(std::vector<std::u16string> s) : strings_(std::move(s)) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // Only the two identities the object really has are answered, both with the same pointer and
    // one reference added for the caller. Other ids get a null pointer and E_NOINTERFACE.
    if (iid == IID_IUnknown || iid == IEnumString::iid) {
      *out = static_cast<IEnumString*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Nothing is deleted at zero, because the tests hold this object as a member or a local. The
  // count is only there to be read.
  ULONG Release() override { return --refs; }
  // Each string goes out as its own CoTaskMemAlloc block, terminator included, which the caller
  // has to free. With four strings and at_ at 3, Next(2) copies one string, sets fetched to 1 and
  // returns S_FALSE.
  HRESULT Next(ULONG count, LPWSTR* out, ULONG* fetched) override {
    ULONG n = 0;
    for (; n < count && at_ < strings_.size(); ++n, ++at_) {
      const auto& s = strings_[at_];
      out[n] = static_cast<LPWSTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(char16_t)));
      std::memcpy(out[n], s.c_str(), (s.size() + 1) * sizeof(char16_t));
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT Reset() override {
    // Going back to the start is what lets a consumer read the same strings a second time.
    at_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumString**) override { return E_NOTIMPL; }

  // Starts at 1 for the test that owns the object, so a count of 1 means that no one else holds it
  // any more.
  std::atomic<ULONG> refs{1};

 private:
  std::vector<std::u16string> strings_;
  std::size_t at_ = 0;
};

TEST(ComClasses, TheTableMakesTheAutocompleteObjectAndRefusesTheRest) {
  IAutoComplete2* made = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_AutoComplete, nullptr, CLSCTX_INPROC_SERVER, IAutoComplete2::iid,
                             reinterpret_cast<void**>(&made)),
            S_OK);
  ASSERT_NE(made, nullptr);
  // Starts at a value that is not ACO_NONE, so the check below shows that GetOptions really wrote
  // to it.
  DWORD options = 99;
  EXPECT_EQ(made->GetOptions(&options), S_OK);
  EXPECT_EQ(options, ACO_NONE);
  made->Release();
  struct row {
    CLSID clsid;
    IUnknown* outer;
    DWORD context;
    IID iid;
    HRESULT result;
  };
  // Serves only as a non-null outer object for the aggregation row; its string list is empty
  // because nothing enumerates it.
  fixed_strings outer({});
  // The rows refuse for four separate reasons: an outer object, a context without the in-process
  // server, an id that is no class, and an interface the object lacks.
  const row rows[] = {
      {CLSID_AutoComplete, &outer, CLSCTX_INPROC_SERVER, IAutoComplete2::iid, CLASS_E_NOAGGREGATION},
      {CLSID_AutoComplete, nullptr, CLSCTX_LOCAL_SERVER, IAutoComplete2::iid, REGDB_E_CLASSNOTREG},
      {IEnumString::iid, nullptr, CLSCTX_ALL, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {CLSID_AutoComplete, nullptr, CLSCTX_ALL, IEnumString::iid, E_NOINTERFACE},
  };
  for (const auto& r : rows) {
    // Starts non-null, so the null check after the call proves that a refused creation clears the
    // caller's pointer.
    void* out = &outer;
    EXPECT_EQ(CoCreateInstance(r.clsid, r.outer, r.context, r.iid, &out), r.result);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(CoCreateInstance(CLSID_AutoComplete, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
}

// Builds a popup with two edits, the first of them focused. Tests call attach once, then drive the
// field with type and press and read the outcome through suggestions and text.
class AutoSuggest : public ::testing::Test {
 protected:
  void SetUp() override {
    headless::reset();
    tess::register_standard_controls();
    host = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr,
                           nullptr, nullptr);
    edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 24, host, nullptr,
                           nullptr, nullptr);
    other = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 50, 200, 24, host,
                            nullptr, nullptr, nullptr);
    // Typed keys go to the window with the focus, so the field needs it before a test types.
    SetFocus(edit);
  }
  void TearDown() override {
    // A test may already have destroyed the host to see what the edit lets go of.
    if (IsWindow(host)) DestroyWindow(host);
    headless::reset();
  }
  void attach(DWORD options) {
    IAutoComplete2* complete = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_AutoComplete, nullptr, CLSCTX_INPROC_SERVER, IAutoComplete2::iid,
                               reinterpret_cast<void**>(&complete)),
              S_OK);
    // The options are set before Init, so the object has them from the moment it is bound to the
    // edit.
    complete->SetOptions(options);
    ASSERT_EQ(complete->Init(edit, &strings, nullptr, nullptr), S_OK);
    complete->Release();  // the edit keeps it
  }
  // Reads the rows straight from the list box. A missing list and a list without rows both come
  // back as an empty vector.
  std::vector<std::u16string> suggestions() {
    std::vector<std::u16string> out;
    HWND list = tess::shell::auto_complete_list(edit);
    if (list == nullptr) return out;
    const auto count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      // LB_GETTEXT takes no buffer size, so the strings of the fixture must stay below 64
      // characters.
      char16_t buffer[64]{};
      SendMessageW(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buffer));
      out.push_back(buffer);
    }
    return out;
  }
  std::u16string text() {
    char16_t buffer[64]{};
    GetWindowTextW(edit, buffer, 64);
    return buffer;
  }
  void type(std::u16string_view s) {
    headless::type_text(s);
    // Draining the queue lets the edit and the list react before the test looks at them.
    headless::run_until_idle();
  }
  void press(int vk) {
    headless::key_press(vk);
    headless::run_until_idle();
  }

  // The mixed case and the order matter: the tests expect matches regardless of case and in this
  // order. As a member it outlives the edit, which TearDown destroys first.
  fixed_strings strings{{u"apple", u"banana", u"Apricot", u"ap"}};
  HWND host = nullptr, edit = nullptr, other = nullptr;
};

TEST_F(AutoSuggest, ListsMatchingStringsUnderTheFieldWithoutTakingTheFocus) {
  attach(ACO_AUTOSUGGEST);
  EXPECT_TRUE(suggestions().empty());
  type(u"aP");
  // "aP" begins three of the four strings when case is ignored; only "banana" drops out.
  EXPECT_EQ(suggestions(), (std::vector<std::u16string>{u"apple", u"Apricot", u"ap"}));
  EXPECT_EQ(GetFocus(), edit);
  RECT field{}, list{};
  GetWindowRect(edit, &field);
  GetWindowRect(tess::shell::auto_complete_list(edit), &list);
  EXPECT_EQ(list.left, field.left);
  // The list starts at the field's lower edge, with no gap and no overlap, and both rectangles are
  // in screen coordinates.
  EXPECT_EQ(list.top, field.bottom);
  type(u"r");
  EXPECT_EQ(suggestions(), (std::vector<std::u16string>{u"Apricot"}));
  type(u"x");
  EXPECT_TRUE(suggestions().empty());
  // The text is "aPrx" here; two backspaces bring back "aP" and with it the first three matches.
  press(VK_BACK);
  press(VK_BACK);
  EXPECT_EQ(suggestions().size(), 3u);
}

TEST_F(AutoSuggest, ArrowsPickEscapeClosesAndFocusLossCloses) {
  attach(ACO_AUTOSUGGEST);
  type(u"a");
  // The arrows walk the rows apple, Apricot, ap and write the picked one into the field, while the
  // list keeps the rows for "a".
  press(VK_DOWN);
  EXPECT_EQ(text(), u"apple");
  press(VK_DOWN);
  EXPECT_EQ(text(), u"Apricot");
  press(VK_UP);
  EXPECT_EQ(text(), u"apple");
  // Escape closes the list but leaves the picked text in the field.
  press(VK_ESCAPE);
  EXPECT_TRUE(suggestions().empty());
  EXPECT_EQ(text(), u"apple");
  type(u"s");
  EXPECT_TRUE(suggestions().empty());  // "apples" matches nothing
  press(VK_BACK);
  // The text is "apple" again, so an edit after Escape can open the list once more.
  EXPECT_FALSE(suggestions().empty());
  SetFocus(other);
  EXPECT_TRUE(suggestions().empty());
}

TEST_F(AutoSuggest, WithoutAutosuggestNothingShowsAndTheEditReleasesTheObject) {
  attach(ACO_NONE);
  type(u"a");
  EXPECT_TRUE(suggestions().empty());
  // attach has released its own pointer, so a count above 1 means the edit keeps the object and
  // the object keeps the strings.
  EXPECT_GT(strings.refs.load(), 1u);
  // Destroying the host destroys its child edit, which gives up the object and, through it, the
  // enumerator.
  DestroyWindow(host);
  EXPECT_EQ(strings.refs.load(), 1u);
}

class ProgramStart : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::path(::testing::TempDir()) / ("tess_start_" + std::to_string(getpid()));
    // Clears what an earlier process with the same id may have left, such as a "ran" file that
    // would look like a fresh start.
    fs::remove_all(root);
    fs::create_directories(root);
    program = root / "tool";
    // The script writes its argument count to "ran", so that file shows both that it ran and what
    // it was given. The temporary stream closes at the end of the statement, before the script can
    // be started.
    std::ofstream(program) << "#!/bin/sh\necho \"$#\" > '" << (root / "ran").string() << "'\n";
    ::chmod(program.c_str(), 0755);
    std::ofstream(root / "plain.txt") << "x";
    // Viewer starts are recorded instead of carried out. The launcher is shared by the process, so
    // TearDown puts the previous one back.
    previous = tess::shell::set_launcher([this](const std::vector<std::string>& argv) {
      launched.push_back(argv);
      return true;
    });
  }
  void TearDown() override {
    tess::shell::set_launcher(previous);
    fs::remove_all(root);
  }
  // lpFile points into the member `name`, which the next call overwrites. A structure must
  // therefore be used before another is made.
  SHELLEXECUTEINFOW info(const fs::path& file, ULONG mask = SEE_MASK_UNICODE) {
    name = file.u16string();
    SHELLEXECUTEINFOW i;
    i.fMask = mask;
    i.lpFile = name.c_str();
    return i;
  }

  fs::path root, program;
  std::u16string name;
  tess::shell::launcher previous;
  std::vector<std::vector<std::string>> launched;
};

TEST_F(ProgramStart, AnExecutableStartsWithoutArgumentsAndIsReaped) {
  SHELLEXECUTEINFOW start = info(program, SEE_MASK_NOCLOSEPROCESS);
  ASSERT_TRUE(ShellExecuteExW(&start));
  // ShellExecute reports success with a value above 32 and its error codes at or below that.
  EXPECT_GT(reinterpret_cast<INT_PTR>(start.hInstApp), 32);
  ASSERT_NE(start.hProcess, nullptr);
  EXPECT_EQ(WaitForSingleObject(start.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 99;
  EXPECT_TRUE(GetExitCodeProcess(start.hProcess, &code));
  EXPECT_EQ(code, 0u);
  // SEE_MASK_NOCLOSEPROCESS hands the process handle to the caller, who has to close it.
  CloseHandle(start.hProcess);
  std::string count;
  std::ifstream(root / "ran") >> count;
  EXPECT_EQ(count, "0");
  EXPECT_TRUE(launched.empty());  // no viewer for a program
}

TEST_F(ProgramStart, OtherTargetsFollowTheOpenRules) {
  SHELLEXECUTEINFOW wrong = info(program);
  wrong.cbSize = 60;
  EXPECT_FALSE(ShellExecuteExW(&wrong));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  // A plain file, a relative program name and a program with parameters start nothing.
  SHELLEXECUTEINFOW plain = info(root / "plain.txt");
  EXPECT_FALSE(ShellExecuteExW(&plain));
  EXPECT_EQ(reinterpret_cast<INT_PTR>(plain.hInstApp), SE_ERR_ACCESSDENIED);
  // A script called "tool" does exist in the test folder, but a bare name is not looked up there.
  SHELLEXECUTEINFOW relative = info("tool");
  EXPECT_FALSE(ShellExecuteExW(&relative));
  SHELLEXECUTEINFOW with_parameters = info(program);
  with_parameters.lpParameters = u"-x";
  EXPECT_FALSE(ShellExecuteExW(&with_parameters));
  EXPECT_FALSE(fs::exists(root / "ran"));
  EXPECT_TRUE(launched.empty());
  // A web address goes to the viewer as ShellExecuteW sends it.
  SHELLEXECUTEINFOW page = info("https://example.test/a");
  EXPECT_TRUE(ShellExecuteExW(&page));
  EXPECT_EQ(launched, (std::vector<std::vector<std::string>>{{"xdg-open", "https://example.test/a"}}));
}

}  // namespace
