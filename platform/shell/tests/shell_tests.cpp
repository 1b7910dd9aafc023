/*
 * Exercises the layer's Win32-style calls with GoogleTest: system message texts, opening links and
 * help pages, stock icons, auto-completion, device capabilities and COM initialisation. The
 * ShellOpen fixture builds a temporary help folder and swaps the launcher for a recorder, so a
 * test compares the argument list that would have been run. One of its tests puts the default
 * launcher back, runs a scripted xdg-open from PATH and pumps messages until the exit reports
 * arrive. Launcher, help folder, PATH and headless display are shared by the whole process, which
 * is why tests set them up first and restore what later tests could trip over.
 */
#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/hresult.hpp"
#include "platform/gdi/text.hpp"
#include "platform/gfx/icon.hpp"
#include "platform/shell/auto_complete.hpp"
#include "platform/shell/com_init.hpp"
#include "platform/shell/shell_execute.hpp"
#include "platform/shell/stock_icons.hpp"
#include "platform/shell/system_messages.hpp"
#include "platform/window/device_caps.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/monitors.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"

namespace fs = std::filesystem;

namespace {

// FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call allocate the text and store its address through
// the buffer argument, hence the cast of &text; the caller then owns the block and releases it
// with LocalFree. An id without a text gives length 0, and the helper returns an empty string
// instead of building one from the null pointer.
std::u16string format_system_message(DWORD id) {
  LPWSTR text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
      id, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::u16string out = n ? std::u16string(text, n) : std::u16string();
  LocalFree(text);
  return out;
}

TEST(SystemMessages, Win32ErrorsAndHresultsHaveTheSystemsTexts) {
  struct row {
    DWORD id;
    std::u16string text;
  };
  // An HRESULT that wraps a Win32 code is looked up by its low 16 bits: 0x800702E4 carries 0x2E4,
  // which is 740, the elevation error. E_FAIL and E_NOINTERFACE wrap no such code and have texts
  // of their own. The %1 in the ERROR_BAD_EXE_FORMAT text stays as written because the helper
  // passes FORMAT_MESSAGE_IGNORE_INSERTS.
  const row rows[] = {
      {ERROR_FILE_NOT_FOUND, u"The system cannot find the file specified.\r\n"},
      {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)),
       u"The process cannot access the file because it is being used by another process.\r\n"},
      {static_cast<DWORD>(E_ACCESSDENIED), u"Access is denied.\r\n"},
      {0x800702E4, u"The requested operation requires elevation.\r\n"},
      {static_cast<DWORD>(E_FAIL), u"Unspecified error\r\n"},
      {static_cast<DWORD>(E_NOINTERFACE), u"No such interface supported\r\n"},
      {static_cast<DWORD>(REGDB_E_CLASSNOTREG), u"Class not registered\r\n"},
      {ERROR_SUCCESS, u"The operation completed successfully.\r\n"},
      {ERROR_BAD_EXE_FORMAT, u"%1 is not a valid Win32 application.\r\n"},
      {0x1234567, u""},
      {0x80070000 | 0xFFFF, u""},
      {ERROR_INTERNET_TIMEOUT, u""},  // not a system message
  };
  for (const auto& r : rows) EXPECT_EQ(format_system_message(r.id), r.text) << std::hex << r.id;
  // Cleared first, so that the error read below must come from this one lookup and not from a
  // failed row of the loop.
  SetLastError(0);
  EXPECT_EQ(format_system_message(0x1234567), u"");
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}

TEST(SystemMessages, CallerBuffersAreFilledOnlyWhenTheTextFits) {
  WCHAR buffer[64];
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 64, nullptr);
  EXPECT_EQ(std::u16string(buffer, n), u"Access is denied.\r\n");
  EXPECT_EQ(buffer[n], 0);
  // The text has 19 characters with its line end and needs 20 with the terminator, so 8 cannot
  // hold it. The 'x' must survive: a text that does not fit is not written in part.
  WCHAR small[8] = {u'x'};
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, small, 8, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small[0], u'x');
  // Formatting from a caller's string is refused as an invalid parameter; the buffer size plays no
  // part, since 64 would be ample for "text".
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, u"text", 0, 0, buffer, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Dispatches this thread's messages until `done` holds; false when it does not within a minute.
bool pump_until(const std::function<bool()>& done) {
  // The steady clock keeps the limit at one minute even when the system time is changed during the
  // run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    // Asked again because a message just dispatched may have fulfilled the condition; the short
    // sleep keeps the wait from spinning while nothing is queued.
    if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A help folder with pages, a file outside it and a link from inside to outside.
class ShellOpen : public ::testing::Test {
 protected:
  // The process id in the folder name keeps test processes running side by side apart, and
  // remove_all clears what an earlier process with the same id may have left.
  void SetUp() override {
    root = fs::path(::testing::TempDir()) / ("tess_shell_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "help" / "vuvurizo" / "sub");
    fs::create_directories(root / "outside");
    for (const char* f : {"help/vuvurizo/redirect.html", "help/vuvurizo/index.html",
                          "help/vuvurizo/my page.html", "outside/secret.txt"})
      std::ofstream(root / f) << "x";
    // By its own path the link lies inside the help folder, but it resolves to the file outside,
    // so a check of the unresolved path alone would let it through.
    fs::create_symlink(root / "outside" / "secret.txt", root / "help" / "vuvurizo" / "link.html");
    tess::shell::set_help_folder(root / "help");
    // The recorder captures this fixture, so it must be replaced before the fixture goes away;
    // TearDown does that. Its result stands for "the program could be started", which a test turns
    // off through launcher_works.
    previous = tess::shell::set_launcher([this](const std::vector<std::string>& argv) {
      launched.push_back(argv);
      return launcher_works;
    });
  }
  // The current folder is restored first, since one test moves into root and root is about to be
  // deleted. The old launcher goes back in because the recorder refers to this object.
  void TearDown() override {
    fs::current_path(start_folder);
    tess::shell::set_launcher(previous);
    fs::remove_all(root);
  }
  // ShellExecuteW returns its status in the shape of a handle; by Win32 convention values above 32
  // mean success, and this layer's success value is 42.
  INT_PTR open(const std::u16string& target, LPCWSTR verb = u"open", LPCWSTR params = nullptr) {
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, verb, target.c_str(), params, nullptr, 1));
  }
  std::u16string u16(const fs::path& p) { return std::u16string(p.u16string()); }
  // The expected URI starts from the canonical root because the temporary folder may itself be
  // reached through a link. The page is appended as given, so callers pass it already
  // percent-encoded.
  std::string help_uri(const std::string& page) {
    return "file://" + fs::canonical(root).string() + "/help/vuvurizo/" + page;
  }

  fs::path root;
  // Taken when the fixture is constructed, before SetUp or a test body can change the current
  // folder.
  fs::path start_folder = fs::current_path();
  tess::shell::launcher previous;
  // One argument list for each launcher call, program name first.
  std::vector<std::vector<std::string>> launched;
  bool launcher_works = true;
};

TEST_F(ShellOpen, OnlyWebMailAndHelpPagesAreOpened) {
  const std::u16string page = u16(root / "help/vuvurizo/redirect.html");
  struct row {
    std::u16string target;
    INT_PTR result;
    std::string launched;  // empty: nothing started
  };
  // A file URI is decoded before the lookup and encoded again for the launcher: "my%20page.html"
  // finds "my page.html" on disk and is passed on as "my%20page.html", just as the plain path with
  // a space is. Decoding also turns "%2e%2e" into "..", so that row leaves the help folder and is
  // denied. Inside the folder a missing page or a subfolder gives SE_ERR_FNF; the help folder
  // itself gives SE_ERR_ACCESSDENIED.
  const row rows[] = {
      {u"https://example.org/online-doc/vuvurizo/General%20Settings", 42,
       "https://example.org/online-doc/vuvurizo/General%20Settings"},
      {u"HTTPS://example.org", 42, "HTTPS://example.org"},
      {u"mailto:support@example.org?subject=Hi", 42, "mailto:support@example.org?subject=Hi"},
      {u"file://" + page + u"#General%20Settings", 42, help_uri("redirect.html#General%20Settings")},
      {u"file://localhost" + page, 42, help_uri("redirect.html")},
      {page, 42, help_uri("redirect.html")},
      {u16(root / "help/vuvurizo/my page.html"), 42, help_uri("my%20page.html")},
      {u"file://" + u16(root / "help/vuvurizo/my%20page.html"), 42, help_uri("my%20page.html")},
      {u"http://example.org", SE_ERR_ACCESSDENIED, ""},
      {u"javascript:alert(1)", SE_ERR_ACCESSDENIED, ""},
      {u"ftp://example.org/x", SE_ERR_ACCESSDENIED, ""},
      {u"--help", SE_ERR_ACCESSDENIED, ""},
      {u"relative/page.html", SE_ERR_ACCESSDENIED, ""},
      {u"https://", SE_ERR_ACCESSDENIED, ""},
      {u"https:///etc/passwd", SE_ERR_ACCESSDENIED, ""},
      {u"https://example.org/a b", SE_ERR_ACCESSDENIED, ""},
      {u"https://example.org/\n--x", SE_ERR_ACCESSDENIED, ""},
      {u"mailto:", SE_ERR_ACCESSDENIED, ""},
      {u"https://:443/", SE_ERR_ACCESSDENIED, ""},
      {u"https://?q", SE_ERR_ACCESSDENIED, ""},
      {u"https://#frag", SE_ERR_ACCESSDENIED, ""},
      {u"https://user@:8080/", SE_ERR_ACCESSDENIED, ""},
      {u"https://a\u0085b", SE_ERR_ACCESSDENIED, ""},
      {u"https://example.org/\u2028x", SE_ERR_ACCESSDENIED, ""},
      {u"https://exa\u200Bmple.org/", SE_ERR_ACCESSDENIED, ""},
      {u"https://example.org/\uFEFF", SE_ERR_ACCESSDENIED, ""},
      {std::u16string(u"https://example.org/") + char16_t(0xD800), SE_ERR_ACCESSDENIED, ""},
      {u"https://[::1]:8443/x", 42, "https://[::1]:8443/x"},
      {u"mailto:?attach=/etc/passwd", SE_ERR_ACCESSDENIED, ""},
      {u"mailto:a@b.c?subject=%0D%0ABcc:%20x@evil", SE_ERR_ACCESSDENIED, ""},
      {u"mailto:a@b.c?subject=Hi&body=line%0D%0Anext", 42, "mailto:a@b.c?subject=Hi&body=line%0D%0Anext"},
      {u"file://" + page + u"#frag\"><script>", 42, help_uri("redirect.html#frag%22%3E%3Cscript%3E")},
      {u16(root / "outside/secret.txt"), SE_ERR_ACCESSDENIED, ""},
      {u16(root / "help/vuvurizo/../../outside/secret.txt"), SE_ERR_ACCESSDENIED, ""},
      {u"file://" + u16(root / "help/vuvurizo/%2e%2e/%2e%2e/outside/secret.txt"), SE_ERR_ACCESSDENIED, ""},
      {u16(root / "help/vuvurizo/link.html"), SE_ERR_ACCESSDENIED, ""},
      {u"file://" + u16(root / "help/vuvurizo/bad%zz.html"), SE_ERR_ACCESSDENIED, ""},
      {u"file://" + u16(root / "help/vuvurizo/nul%00.html"), SE_ERR_ACCESSDENIED, ""},
      {u16(root / "help/vuvurizo/missing.html"), SE_ERR_FNF, ""},
      {u16(root / "help/vuvurizo/sub"), SE_ERR_FNF, ""},
      {u16(root / "help"), SE_ERR_ACCESSDENIED, ""},
      {u"", SE_ERR_FNF, ""},
  };
  for (const auto& r : rows) {
    // Emptied for each row, so the checks below count the calls of this row alone.
    launched.clear();
    // Narrowing each UTF-16 unit to a char garbles non-ASCII targets, but this affects just the
    // failure message.
    EXPECT_EQ(open(r.target), r.result) << std::string(r.target.begin(), r.target.end());
    if (r.launched.empty()) {
      EXPECT_TRUE(launched.empty());
    } else {
      // ASSERT rather than EXPECT, because the next line reads launched[0] and must not run on an
      // empty list.
      ASSERT_EQ(launched.size(), 1u);
      EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", r.launched}));
    }
  }
}

// A null verb counts as "open" and case is ignored. "openx" shows that the verb is compared whole,
// not by its beginning. Parameters are refused even when the target would be accepted, since they
// would become arguments of the started program.
TEST_F(ShellOpen, VerbParametersAndLauncherFailuresAreReported) {
  EXPECT_EQ(open(u"https://example.org", nullptr), 42);
  EXPECT_EQ(open(u"https://example.org", u"OPEN"), 42);
  EXPECT_EQ(open(u"https://example.org", u"runas"), SE_ERR_NOASSOC);
  EXPECT_EQ(open(u"https://example.org", u"openx"), SE_ERR_NOASSOC);
  EXPECT_EQ(open(u"https://example.org", u"open", u"--new-window"), SE_ERR_ACCESSDENIED);
  // Just the first two calls got as far as the launcher; the wrong verbs and the extra parameters
  // were turned down before it.
  EXPECT_EQ(launched.size(), 2u);
  // From here the recorder reports that nothing could be started, which the caller sees as a
  // missing association.
  launcher_works = false;
  EXPECT_EQ(open(u"https://example.org"), SE_ERR_NOASSOC);
  EXPECT_EQ(GetLastError(), 1155u);
}

TEST_F(ShellOpen, HelpTopicsOpenPagesOfTheHelpFolderOnly) {
  // The fixture makes no such file: the name without ".chm" selects the folder of that name below
  // the help folder, and the part after "::/" is the page in it.
  const std::u16string chm = u"/opt/tessaline/vuvurizo.chm";
  HWND viewer = HtmlHelpW(nullptr, (chm + u"::/redirect.html#General Settings").c_str(), HH_DISPLAY_TOPIC, 0);
  EXPECT_TRUE(IsWindow(viewer));
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0][1], help_uri("redirect.html#General%20Settings"));
  // Asking for the contents names no page, so index.html is opened. The window handed back is the
  // same one as before, not a new one for each call.
  EXPECT_EQ(HtmlHelpW(nullptr, chm.c_str(), HH_DISPLAY_TOC, 0), viewer);
  EXPECT_EQ(launched.back()[1], help_uri("index.html"));
  // A Windows path with backslashes works as well, and the window name after '>' is dropped from
  // the page.
  EXPECT_EQ(
      HtmlHelpW(nullptr, u"C:\\Program Files\\X\\vuvurizo.chm::/redirect.html>main", HH_DISPLAY_TOPIC, 0),
      viewer);
  EXPECT_EQ(launched.back()[1], help_uri("redirect.html"));

  launched.clear();
  // In order: a page that climbs out of its folder, a link leading outside, a page that does not
  // exist, a file name with no folder to match, a name whose stem is "." and would therefore mean
  // the help folder itself, and a folder in place of a page.
  for (const char16_t* bad : {u"/x/vuvurizo.chm::/../../outside/secret.txt", u"/x/vuvurizo.chm::/link.html",
                              u"/x/vuvurizo.chm::/missing.html", u"/x/other.chm::/index.html", u"/x/..chm",
                              u"/x/vuvurizo.chm::/sub"})
    EXPECT_EQ(HtmlHelpW(nullptr, bad, HH_DISPLAY_TOPIC, 0), nullptr) << std::string(bad, bad + 10);
  EXPECT_EQ(HtmlHelpW(nullptr, chm.c_str(), 0x0F, 0), nullptr);
  // A relative help folder would depend on the current folder: nothing opens.
  fs::current_path(root);
  // Since root is now the current folder, "help" would lead to the real pages, so the refusals
  // below are due to the relative path and not to a missing folder.
  tess::shell::set_help_folder("help");
  EXPECT_EQ(HtmlHelpW(nullptr, chm.c_str(), HH_DISPLAY_TOC, 0), nullptr);
  EXPECT_EQ(open(u16(root / "help/vuvurizo/index.html")), SE_ERR_ACCESSDENIED);
  EXPECT_TRUE(launched.empty());
  DestroyWindow(viewer);
}

// When the path before "::" is an existing folder, the page is looked up in that folder itself,
// with no detour through the configured help folder.
TEST_F(ShellOpen, AHelpFileThatIsAFolderHoldsItsOwnPages) {
  fs::create_directories(root / "manual.pages");
  std::ofstream(root / "manual.pages" / "redirect.html") << "x";
  const std::u16string file = u16(root / "manual.pages") + u"::/redirect.html#Languages";
  EXPECT_NE(HtmlHelpW(nullptr, file.c_str(), HH_DISPLAY_TOPIC, 0), nullptr);
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0][1],
            "file://" + fs::canonical(root).string() + "/manual.pages/redirect.html#Languages");
  // help_page answers with the resolved file path, without the fragment that the launched URI
  // carries; when the page cannot be found it answers with an empty path, as the last check shows.
  EXPECT_EQ(tess::shell::help_page(file.c_str(), HH_DISPLAY_TOPIC, 0),
            fs::canonical(root / "manual.pages" / "redirect.html"));
  // Its pages are its own: none is taken from the help folder of the same name.
  EXPECT_EQ(HtmlHelpW(nullptr, (u16(root / "manual.pages") + u"::/index.html").c_str(), HH_DISPLAY_TOPIC, 0),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(tess::shell::help_page(u"/x/vuvurizo.chm::/missing.html", HH_DISPLAY_TOPIC, 0), fs::path());
}

// What fails at once is said at once, beside the result: nothing started, a refused target, a
// missing page.
TEST_F(ShellOpen, WhatFailsAtOnceIsReportedAtOnce) {
  // The callback just counts, and all calls of the test share it, so the totals show both missing
  // and repeated reports.
  int reports = 0;
  const auto count = [&] { ++reports; };
  EXPECT_EQ(INT_PTR(tess::shell::open_target(nullptr, u"https://example.org/", count)), 42);
  EXPECT_NE(tess::shell::open_help(nullptr, u"/x/vuvurizo.chm", HH_DISPLAY_TOC, 0, count), nullptr);
  // Both successful calls above must leave the count alone. The four failures that follow add one
  // each: a refused target, a missing page, and a failed start for a link and for a help page,
  // which makes the 4 checked at the end.
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(INT_PTR(tess::shell::open_target(nullptr, u"ftp://example.org/", count)), SE_ERR_ACCESSDENIED);
  EXPECT_EQ(tess::shell::open_help(nullptr, u"/x/vuvurizo.chm::/missing.html", HH_DISPLAY_TOPIC, 0, count),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  launcher_works = false;
  EXPECT_EQ(INT_PTR(tess::shell::open_target(nullptr, u"https://example.org/", count)), SE_ERR_NOASSOC);
  EXPECT_EQ(tess::shell::open_help(nullptr, u"/x/vuvurizo.chm", HH_DISPLAY_TOC, 0, count), nullptr);
  EXPECT_EQ(GetLastError(), 1155u);
  EXPECT_EQ(reports, 4);
}

// The default launcher runs the "xdg-open" found on PATH and never waits for it: one that ends
// with an error, at once or whenever the test lets it, is reported from this thread's message loop,
// and every opener is reaped; none gets the caller's standard streams. The stand-in records them
// and its pid and ends by its target: "fail-now" exits 3, "fail-later" with the code written into
// a fifo, anything else with 0.
TEST_F(ShellOpen, AnOpenerThatEndsWithAnErrorIsReportedWheneverItEnds) {
  // An empty launcher selects the default one, so from here on real processes are started;
  // TearDown still puts back the launcher from before the fixture.
  tess::shell::set_launcher({});
  const fs::path bin = root / "bin", pids = root / "pids", fifo = root / "fifo", streams = root / "streams";
  fs::create_directories(bin);
  // The fifo lets the test decide when the "fail-later" opener ends: its cat blocks until a writer
  // has supplied the exit code.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Inside $( ) the shell's $$ is still the pid of the script, so readlink shows the streams the
  // script was given and not the pipe of the substitution. The streams are written before the pid,
  // so once five pids can be read, the stream records are complete as well.
  std::ofstream(bin / "xdg-open")
      << "#!/bin/sh\nstreams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\necho \"$streams\" >> '"
      << streams.string() << "'\necho $$ >> '" << pids.string() << "'\ncase \"$1\" in\n"
      << "*fail-now*) exit 3 ;;\n*fail-later*) exit $(cat '" << fifo.string() << "') ;;\nesac\nexit 0\n";
  // The file needs its execute permission before it can be run from PATH.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // The variable may be unset, and a std::string must not be built from a null pointer.
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
  // Before the first opener has written its pid the file does not exist; the stream then fails at
  // once and the list is empty, which the polling loop below takes as "not yet".
  auto started = [&] {
    std::vector<int> ids;
    std::ifstream in(pids);
    for (int pid = 0; in >> pid;) ids.push_back(pid);
    return ids;
  };
  // A reaped child is gone from /proc; a defunct one stays there until its parent reaps it.
  auto running_or_defunct = [&] {
    const auto ids = started();
    return std::count_if(ids.begin(), ids.end(),
                         [](int pid) { return fs::exists("/proc/" + std::to_string(pid)); });
  };
  // Each call with a callback gets its own counter, so a report can be traced to the opener that
  // caused it.
  int opened = 0, failed_now = 0, help_failed_now = 0, failed_later = 0;
  // Success here means that the opener was started. Those that go on to fail return 42 as well,
  // and their exit status arrives later through the callback.
  EXPECT_EQ(INT_PTR(tess::shell::open_target(nullptr, u"https://example.org/opens", [&] { ++opened; })), 42);
  EXPECT_EQ(
      INT_PTR(tess::shell::open_target(nullptr, u"https://example.org/fail-later", [&] { ++failed_later; })),
      42);
  EXPECT_EQ(
      INT_PTR(tess::shell::open_target(nullptr, u"https://example.org/fail-now", [&] { ++failed_now; })), 42);
  EXPECT_NE(tess::shell::open_help(nullptr, u"/x/vuvurizo.chm::/redirect.html#fail-now", HH_DISPLAY_TOPIC, 0,
                                   [&] { ++help_failed_now; }),
            nullptr);
  // This call takes no callback, so its failure raises none of the counters, yet its process must
  // be reaped like the others.
  EXPECT_EQ(INT_PTR(ShellExecuteW(nullptr, u"open", u"https://example.org/fail-now", nullptr, nullptr, 1)),
            42);

  // Five openers were started. Two of them have a callback and fail at once, which gives the sum
  // of 2; the one still waiting on the fifo is the single process left in /proc.
  EXPECT_TRUE(pump_until([&] {
    return failed_now + help_failed_now == 2 && started().size() == 5 && running_or_defunct() == 1;
  })) << failed_now
      << " " << help_failed_now << " " << started().size() << " " << running_or_defunct();
  EXPECT_EQ(failed_later, 0);
  // Opening a fifo for writing blocks until a reader has it open, so this also waits for an opener
  // that has recorded its pid but not yet reached its cat.
  std::ofstream(fifo) << "3\n";  // the opener that waits ends now
  EXPECT_TRUE(pump_until([&] { return failed_later == 1 && running_or_defunct() == 0; }))
      << failed_later << " " << running_or_defunct();
  // One report for each failing call with a callback, 1 + 1 + 1; a repeated report would raise the
  // sum.
  EXPECT_EQ(failed_now + help_failed_now + failed_later, 3);
  EXPECT_EQ(opened, 0);
  std::ifstream seen(streams);
  std::string all;
  for (std::string line; std::getline(seen, line);) all += line + " ";
  std::string expected;
  // Five openers with three streams each give 15 entries. Each line read above got a space in
  // place of its line end, which is the form built here.
  for (int i = 0; i < 5 * 3; ++i) expected += "/dev/null ";
  EXPECT_EQ(all, expected);
  // PATH belongs to the whole process, so later tests would otherwise search a folder that
  // TearDown deletes.
  setenv("PATH", saved_path.c_str(), 1);
}

TEST(StockIcons, FoldersErrorHelpWarningAndInformationAreDrawnAtTheIconSizes) {
  tess::headless::reset();
  // Filled in the order of the id list below, so icons[4] is the closed folder and icons[5] the
  // open one. The large icons stay alive for the pixel checks and the strip; the small ones are
  // destroyed at once.
  std::vector<HICON> icons;
  for (SHSTOCKICONID id : {SIID_ERROR, SIID_HELP, SIID_WARNING, SIID_INFO, SIID_FOLDER, SIID_FOLDEROPEN}) {
    SHSTOCKICONINFO info;
    ASSERT_EQ(SHGetStockIconInfo(id, SHGSI_ICON, &info), S_OK);
    ASSERT_NE(info.hIcon, nullptr);
    EXPECT_EQ(info.iIcon, id);
    cairo_surface_t* image = tess::gfx::icon_surface(info.hIcon);
    EXPECT_EQ(cairo_image_surface_get_width(image), GetSystemMetrics(SM_CXICON));
    icons.push_back(info.hIcon);
    SHSTOCKICONINFO small;
    ASSERT_EQ(SHGetStockIconInfo(id, SHGSI_ICON | SHGSI_SMALLICON, &small), S_OK);
    EXPECT_EQ(cairo_image_surface_get_width(tess::gfx::icon_surface(small.hIcon)),
              GetSystemMetrics(SM_CXSMICON));
    DestroyIcon(small.hIcon);
  }
  // The folders are yellow; the open one has its front sheet slanted away from the left edge.
  const int size = GetSystemMetrics(SM_CXICON);
  // Rows are stepped by the stride, which may be larger than width times 4, and each pixel takes 4
  // bytes. memcpy reads the value without casting the byte pointer to another type.
  auto pixel = [&](HICON icon, int x, int y) {
    cairo_surface_t* image = tess::gfx::icon_surface(icon);
    std::uint32_t v = 0;
    std::memcpy(&v, cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image) + x * 4,
                4);
    return v;
  };
  // With a size of 32 the samples lie at (16, 24) and (3, 16). Low in the middle both folders show
  // the front sheet; near the left edge the open one shows the darker back, because its sheet
  // slants away there.
  EXPECT_EQ(pixel(icons[4], size / 2, size * 3 / 4), 0xFFFACC51u);
  EXPECT_EQ(pixel(icons[5], size / 2, size * 3 / 4), 0xFFFACC51u);
  EXPECT_EQ(pixel(icons[4], size / 10, size / 2), 0xFFFACC51u);
  EXPECT_EQ(pixel(icons[5], size / 10, size / 2), 0xFFDCA82Eu);
  // One strip of the large icons to look at.
  cairo_surface_t* strip =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size * static_cast<int>(icons.size()) + 28, size + 8);
  cairo_t* cr = cairo_create(strip);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // Icon i starts at 4 + i * (size + 4). Six icons with a gap of 4 before, between and after them
  // take 6 * size + 28, the width of the strip. An icon is destroyed after it has been painted,
  // not before.
  for (std::size_t i = 0; i < icons.size(); ++i) {
    cairo_set_source_surface(cr, tess::gfx::icon_surface(icons[i]), 4 + double(i) * (size + 4), 4);
    cairo_paint(cr);
    DestroyIcon(icons[i]);
  }
  cairo_destroy(cr);
  EXPECT_EQ(cairo_surface_write_to_png(strip, TESS_TEST_OUTPUT_DIR "/stock_icons.png"), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(strip);

  SHSTOCKICONINFO info;
  // Without SHGSI_ICON the call succeeds but makes no icon, so there is no handle to destroy.
  EXPECT_EQ(SHGetStockIconInfo(SIID_ERROR, 0, &info), S_OK);
  EXPECT_EQ(info.hIcon, nullptr);
  EXPECT_EQ(SHGetStockIconInfo(static_cast<SHSTOCKICONID>(5), SHGSI_ICON, &info), E_INVALIDARG);
  // The calls above leave cbSize as the structure is constructed; a size that does not match is
  // refused even for a valid id.
  info.cbSize = 12;
  EXPECT_EQ(SHGetStockIconInfo(SIID_ERROR, SHGSI_ICON, &info), E_INVALIDARG);
  EXPECT_EQ(SHGetStockIconInfo(SIID_ERROR, SHGSI_ICON, nullptr), E_INVALIDARG);
}

// A named function, so that its address can be compared with the procedure a window reports.
LRESULT plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

TEST(AutoComplete, AcceptsWindowsAndChangesNothing) {
  tess::headless::reset();
  WNDCLASSEXW wc;
  wc.lpfnWndProc = plain_proc;
  wc.lpszClassName = u"AutoCompleteTarget";
  RegisterClassExW(&wc);
  HWND field = CreateWindowExW(0, u"AutoCompleteTarget", u"/tmp", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr,
                               nullptr, nullptr);
  EXPECT_EQ(SHAutoComplete(field, SHACF_FILESYSTEM), S_OK);
  // The window still has its own procedure, so the call has not subclassed it.
  EXPECT_EQ(GetWindowLongPtrW(field, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&plain_proc));
  DestroyWindow(field);
  // A handle is no longer accepted once its window has been destroyed; a null one is refused as
  // well.
  EXPECT_EQ(SHAutoComplete(field, SHACF_FILESYSTEM), E_INVALIDARG);
  EXPECT_EQ(SHAutoComplete(nullptr, 0), E_INVALIDARG);
}

TEST(DeviceCaps, DpiAndColourDepthAndTheSelectedObjects) {
  tess::headless::reset();
  // 144 instead of the usual 96 dots per inch, so an answer with a fixed default would fail. It is
  // set before the window is created on that monitor.
  tess::headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 144}});
  WNDCLASSEXW wc;
  wc.lpfnWndProc = &plain_proc;
  wc.lpszClassName = u"ShellTestPlain";
  RegisterClassExW(&wc);
  HWND w = CreateWindowExW(0, u"ShellTestPlain", u"", WS_POPUP, 10, 10, 100, 100, nullptr, nullptr, nullptr,
                           nullptr);
  HDC dc = GetDC(w);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 144);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 144);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
  // An unknown index and a null device context both answer 0.
  EXPECT_EQ(GetDeviceCaps(dc, 9999), 0);
  EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 0);
  HDC memory = CreateCompatibleDC(dc);
  EXPECT_EQ(GetDeviceCaps(memory, LOGPIXELSY), 144);  // the primary monitor's
  EXPECT_NE(GetCurrentObject(memory, OBJ_BITMAP), nullptr);
  DeleteDC(memory);

  // A fresh window context reports no font until one is selected.
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), nullptr);
  LOGFONTW lf;
  lf.lfHeight = -12;
  HFONT font = CreateFontIndirectW(&lf);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  SelectObject(dc, font);
  SelectObject(dc, brush);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush);
  EXPECT_EQ(GetCurrentObject(dc, 99), nullptr);
  // The context is given back while font and brush still exist, since both are still selected into
  // it.
  ReleaseDC(w, dc);
  DeleteObject(font);
  DeleteObject(brush);
  DestroyWindow(w);
  UnregisterClassW(u"ShellTestPlain", nullptr);
  // Drops the 144 dpi monitor, so that later tests do not inherit it.
  tess::headless::reset();
}

// The first successful call on a thread fixes its model. A repeat with the same model gives
// S_FALSE but still counts, while a refused call does not count; two calls succeed here, so two
// CoUninitialize calls at the end balance them.
TEST(ComInit, ApartmentsCountPerThreadAndRefuseAModelChange) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  // The reserved pointer must be null, and a flag outside the known set is refused too.
  EXPECT_EQ(CoInitializeEx(reinterpret_cast<LPVOID>(1), COINIT_APARTMENTTHREADED), E_INVALIDARG);
  EXPECT_EQ(CoInitializeEx(nullptr, 0x100), E_INVALIDARG);
  // A new thread has its own count and model, so it may choose the multithreaded one while this
  // thread is still in its apartment. It balances its own call before it ends.
  std::thread([] {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  }).join();
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // fully uninitialised: any model again
  CoUninitialize();
  void* p = CoTaskMemAlloc(16);
  ASSERT_NE(p, nullptr);
  CoTaskMemFree(p);
  CoTaskMemFree(nullptr);
}

}  // namespace
