/*
 * Prints through the printer DC that PrintDlgExW returns and checks the resulting PDF, its paper
 * size and the dialog itself. The fixture makes a folder for each test and picks the paper through
 * the locale variables. Some tests name the output file in TESS_PRINT_TO and need no user. The
 * others post WM_APP to an owner window, whose procedure plays the user from inside the dialog's
 * loop and passes what it saw back through globals.
 */
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/base/environment.hpp"
#include "platform/base/tests/root_with_users_home.hpp"
#include "platform/base/utf.hpp"
#include "platform/controls/controls.hpp"
#include "platform/gdi/dc.hpp"
#include "platform/gdi/font.hpp"
#include "platform/gdi/printing.hpp"
#include "platform/gdi/text.hpp"
#include "platform/shell/print_dialog.hpp"
#include "platform/window/device_caps.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"

namespace {

namespace fs = std::filesystem;

// The text pdftotext reads from a PDF file; pages end with a form feed.
std::string pdf_text(const fs::path& pdf) {
  std::string out;
  // The "-" sends the text to standard output. If the tool is missing or fails, the result is
  // simply empty and the searches in the test report it.
  const std::string command = "pdftotext -layout '" + pdf.string() + "' - 2>/dev/null";
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

struct Printing : ::testing::Test {
  fs::path folder;
  void SetUp() override {
    tess::headless::reset();
    folder = fs::temp_directory_path() / ("tess-print-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // LC_ALL overrides the single categories, so it has to go before LC_PAPER can choose the
    // paper.
    tess::set_environment_variable("LC_ALL", std::nullopt);
    tess::set_environment_variable("LC_PAPER", "de_DE.UTF-8");
  }
  void TearDown() override {
    // While this is set, PrintDlgExW answers without a user, so it must not reach the tests that
    // work the dialog.
    tess::set_environment_variable("TESS_PRINT_TO", std::nullopt);
    tess::set_environment_variable("LC_PAPER", std::nullopt);
    fs::remove_all(folder);
  }
  // Returns a DC that prints to `file`; the caller deletes it. The EXPECT checks do not stop on
  // failure, so callers test the DC for null themselves.
  HDC printer_for(const fs::path& file, DWORD flags = PD_RETURNDC | PD_NOPAGENUMS | PD_NOSELECTION) {
    tess::set_environment_variable("TESS_PRINT_TO", file.string());
    PRINTDLGEXW pd;
    pd.Flags = flags;
    pd.nStartPage = START_PAGE_GENERAL;
    EXPECT_EQ(PrintDlgExW(&pd), S_OK);
    EXPECT_EQ(pd.dwResultAction, PD_RESULT_PRINT);
    EXPECT_EQ(pd.nCopies, 1u);
    return pd.hDC;
  }
};

void print_line(HDC dc, const char16_t* text, int top) {
  LOGFONTW lf;
  lf.lfHeight = -100;  // 12 points at 600 dots per inch
  // Eleven characters and the terminator make twelve.
  std::char_traits<char16_t>::copy(lf.lfFaceName, u"DejaVu Sans", 12);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, 0);
  // Both the left edge and a `top` of 600 lie one inch from the paper's edge at this resolution.
  RECT r{600, top, 4000, top + 200};
  DrawTextW(dc, text, -1, &r, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
  HBRUSH black = CreateSolidBrush(0);
  RECT band{600, top + 220, 4000, top + 226};  // a rule under the text
  FillRect(dc, &band, black);
  DeleteObject(black);
  // A font must not be deleted while a DC has it selected, so the old one goes back first. The
  // brush was never selected and needs no such step.
  SelectObject(dc, old);
  DeleteObject(font);
}

TEST_F(Printing, TwoPagesComeOutAsAPdfThatHoldsTheirTexts) {
  const fs::path file = folder / "keyboard map.pdf";
  HDC dc = printer_for(file);
  ASSERT_NE(dc, nullptr);
  // 210 mm / 25.4 * 600 is 4960.6, rounded to 4961; the height of 297 mm gives 7015.7, so 7016.
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 4961);  // A4 at 600 dots per inch
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 7016);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 600);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 600);

  DOCINFOW doc;
  doc.lpszDocName = u"Keyboard Map";
  EXPECT_GT(StartDocW(dc, &doc), 0);
  EXPECT_EQ(StartDocW(dc, &doc), SP_ERROR);  // one document at a time
  EXPECT_GT(StartPage(dc), 0);
  print_line(dc, u"File.Open Ctrl+O", 600);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_GT(StartPage(dc), 0);
  print_line(dc, u"Window.Next Ctrl+Tab", 600);
  EXPECT_GT(EndPage(dc), 0);
  EXPECT_FALSE(fs::exists(file));  // nothing is written before the end
  EXPECT_GT(EndDoc(dc), 0);
  DeleteDC(dc);

  const std::string text = pdf_text(file);
  const auto first = text.find("File.Open"), page_break = text.find('\f'), second = text.find("Window.Next");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  // The first form feed must lie between the two texts, which proves that they are on separate
  // pages and in order.
  EXPECT_LT(first, page_break);
  EXPECT_LT(page_break, second);
  EXPECT_NE(text.find("Ctrl+Tab"), std::string::npos);
}

TEST_F(Printing, LetterPaperAbortedAndUnwritableDocumentsLeaveNoFile) {
  tess::set_environment_variable("LC_PAPER", "en_US.UTF-8");
  const fs::path file = folder / "aborted.pdf";
  HDC dc = printer_for(file);
  ASSERT_NE(dc, nullptr);
  // Letter is 8.5 by 11 inches: 8.5 * 600 = 5100 and 11 * 600 = 6600.
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 5100);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 6600);
  DOCINFOW doc;
  EXPECT_GT(StartDocW(dc, &doc), 0);
  StartPage(dc);
  print_line(dc, u"never printed", 600);
  EXPECT_GT(AbortDoc(dc), 0);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(EndDoc(dc), SP_ERROR);  // no document open

  // A folder that does not exist: EndDoc fails and writes nothing.
  const std::u16string missing = u"/nonexistent-tess-folder/out.pdf";
  // A name in the document takes the place of the file chosen for the DC. StartDocW accepts it
  // even so, since the file is only written at the end.
  doc.lpszOutput = missing.c_str();
  EXPECT_GT(StartDocW(dc, &doc), 0);
  StartPage(dc);
  EndPage(dc);
  EXPECT_EQ(EndDoc(dc), SP_ERROR);
  doc.cbSize = 4;
  EXPECT_EQ(StartDocW(dc, &doc), SP_ERROR);
  DeleteDC(dc);

  // Not a printer DC.
  EXPECT_EQ(StartDocW(nullptr, &doc), SP_ERROR);
  PRINTDLGEXW wrong;
  wrong.lStructSize = 12;
  EXPECT_EQ(PrintDlgExW(&wrong), E_INVALIDARG);
  EXPECT_EQ(PrintDlgExW(nullptr), E_INVALIDARG);
}

// The user's part: the owner gets WM_APP once the dialog runs, and answers it as a user would.
std::u16string typed_file;
// The key that ends the dialog: Return prints, Escape cancels. It keeps its value between tests,
// so a test that depends on it after another has to set it.
int user_key = VK_RETURN;
RECT dialog_rect{};
std::uint32_t face_pixel = 0;  // ARGB, beside the labels
std::u16string offered_file;   // the file field's text when the dialog opened
LRESULT owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_APP) {
    EXPECT_FALSE(IsWindowEnabled(hwnd));  // modal
    // The dialog opens with the focus in the file field, which is how the field and, as its
    // parent, the dialog are found.
    HWND field = GetFocus();
    HWND dialog = GetParent(field);
    GetWindowRect(dialog, &dialog_rect);
    // Paints at once, so that the snapshot does not show an unpainted dialog.
    UpdateWindow(dialog);
    // The point is in client coordinates, while the snapshot begins at the window's corner. Going
    // through screen coordinates and subtracting dialog_rect's origin accounts for the frame.
    POINT probe{6, 104};
    ClientToScreen(dialog, &probe);
    if (cairo_surface_t* shot = tess::headless::snapshot(dialog)) {
      cairo_surface_flush(shot);
      // Rows are a stride apart, counted in bytes, which may be more than the width times four.
      const auto* row = cairo_image_surface_get_data(shot) +
                        (probe.y - dialog_rect.top) * cairo_image_surface_get_stride(shot);
      face_pixel = reinterpret_cast<const std::uint32_t*>(row)[probe.x - dialog_rect.left];
      cairo_surface_destroy(shot);
    }
    tess::headless::save_png(dialog, TESS_TEST_OUTPUT_DIR "/print_dialog.png");
    char16_t offered[1024]{};
    GetWindowTextW(field, offered, 1024);
    offered_file = offered;
    // The offered name is read before this line replaces it. Tab then moves on to the copies
    // field, where the 3 is typed.
    SetWindowTextW(field, typed_file.c_str());
    tess::headless::key_press(VK_TAB);
    tess::headless::type_text(u"3");
    tess::headless::key_press(user_key);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST_F(Printing, TheDialogTakesAFileNameAndCopies) {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = owner_proc;
  wc.lpszClassName = u"PrintOwner";
  RegisterClassExW(&wc);
  tess::register_standard_controls();
  // The owner on the second monitor: the dialog opens in the middle of that monitor's work area,
  // painted in the dialog face colour.
  tess::headless::set_monitors(
      {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3200, 1024}, {1920, 40, 3200, 1024}}});
  HWND owner = CreateWindowExW(0, u"PrintOwner", u"", WS_POPUP | WS_VISIBLE, 2000, 0, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
  typed_file = tess::utf8_to_utf16((folder / "chosen.pdf").string());
  PRINTDLGEXW pd;
  pd.hwndOwner = owner;
  pd.Flags = PD_RETURNDC;
  // Posted before the call, because PrintDlgExW does not return until the dialog closes; the
  // dialog's own loop delivers the message.
  PostMessageW(owner, WM_APP, 0, 0);
  ASSERT_EQ(PrintDlgExW(&pd), S_OK);
  EXPECT_EQ(pd.dwResultAction, PD_RESULT_PRINT);
  EXPECT_EQ(pd.nCopies, 3u);  // typed over the "1" the field starts with
  // The work area of the second monitor runs from 1920 to 3200 and from 40 to 1024, so its middle
  // is 2560, 532. The whole monitor would give 512 for the height. One pixel is allowed for odd
  // sizes.
  EXPECT_NEAR((dialog_rect.left + dialog_rect.right) / 2, 2560, 1);
  EXPECT_NEAR((dialog_rect.top + dialog_rect.bottom) / 2, 532, 1);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // A COLORREF holds red in its lowest byte and the snapshot holds blue there, so the value is put
  // together again with full alpha.
  EXPECT_EQ(face_pixel, 0xFF000000u | GetRValue(face) << 16 | GetGValue(face) << 8 | GetBValue(face));
  ASSERT_NE(pd.hDC, nullptr);
  DOCINFOW doc;
  EXPECT_GT(StartDocW(pd.hDC, &doc), 0);
  // A document without any page still produces its file.
  EXPECT_GT(EndDoc(pd.hDC), 0);
  EXPECT_TRUE(fs::exists(folder / "chosen.pdf"));
  DeleteDC(pd.hDC);
  EXPECT_TRUE(IsWindowEnabled(owner));

  user_key = VK_ESCAPE;
  PostMessageW(owner, WM_APP, 0, 0);
  ASSERT_EQ(PrintDlgExW(&pd), S_OK);
  EXPECT_EQ(pd.dwResultAction, PD_RESULT_CANCEL);
  // The same structure still held the DC deleted above; cancelling replaces it with null.
  EXPECT_EQ(pd.hDC, nullptr);
  DestroyWindow(owner);
}

// Root given a user's HOME is offered a file in its own home, not in the user's.
TEST_F(Printing, RootIsOfferedAFileInItsOwnHome) {
  if (::geteuid() != 0) GTEST_SKIP() << "root's rule needs root";
  const fs::path root_home = folder / "root";
  // Has to stay alive until the dialog has closed, as the offered path depends on the homes it
  // sets up.
  const tess::testing::root_with_users_home homes(folder / "user", root_home);
  ASSERT_TRUE(homes.made());
  WNDCLASSEXW wc;
  wc.lpfnWndProc = owner_proc;
  wc.lpszClassName = u"PrintOwner";
  RegisterClassExW(&wc);
  tess::register_standard_controls();
  HWND owner = CreateWindowExW(0, u"PrintOwner", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
  // Cancelling is enough, since only the name offered at opening matters and nothing should be
  // printed.
  user_key = VK_ESCAPE;
  PRINTDLGEXW pd;
  pd.hwndOwner = owner;
  PostMessageW(owner, WM_APP, 0, 0);
  EXPECT_EQ(PrintDlgExW(&pd), S_OK);
  EXPECT_EQ(offered_file, tess::utf8_to_utf16((root_home / "print.pdf").string()));
  DestroyWindow(owner);
}

}  // namespace
