// The Keyboard Map over a command site: which commands get rows and in what order, the texts
// they are shown by, Copy of the selection or of every row, the printout as PDF read back, and
// the list under the keyboard.
#include "vintrop/settings_ui/keyboard_map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "platform/comctl/list_view.hpp"
#include "platform/gdi/printing.hpp"
#include "vintrop/settings_ui/command_texts.hpp"
#include "vintrop/settings_ui/detail/page_support.hpp"
#include "vintrop/settings_ui/tests/command_pages_fixture.hpp"
#include "vorn/ui/menu/mnemonics.hpp"

namespace {

using namespace settings_test;
namespace sd = vorn::settings::detail;

// Opens the Keyboard Map over the fixture's command site. Tests change commands and shortcuts
// before open(), and destroy the window themselves while the returned dialog object is still
// alive.
class KeyboardMap : public CommandPagesFixture {
 protected:
  std::unique_ptr<vorn::settings::keyboard_map_dlg> open() {
    auto dialog = std::make_unique<vorn::settings::keyboard_map_dlg>(site.get(), &environment().catalog());
    EXPECT_NE(dialog->create_modeless(main), nullptr);
    tess::headless::run_until_idle();
    return dialog;
  }
  // Registers commands "Zz<n>" in category `category` with one shortcut each.
  void add_commands(std::u16string_view category, int count,
                    std::u16string_view description = u"Description ", int first = 1000) {
    std::vector<vorn::commands::command> batch;
    for (int i = 0; i < count; ++i) {
      vorn::commands::command c;
      // With first at 1000, all numbers of a batch have four digits, so the code unit order of the
      // rows is also their numeric order.
      const std::u16string number = tess::utf8_to_utf16(std::to_string(first + i));
      c.id = vorn::commands::make_command_id(u"Zz" + number);
      c.text = u"Row &" + number;
      c.description = std::u16string(description) + number;
      c.category = category;
      c.visible = c.enabled = vorn::commands::state_value(1);
      batch.push_back(c);
    }
    site->RegisterCommands(batch);
    // Shortcuts can be set only once the commands are registered. The id modulo 12 picks F1 to
    // F12, so in a large batch several commands share a shortcut.
    for (const auto& c : batch)
      site->SetShortcuts(c.id, {u"Ctrl+Alt+F" + tess::utf8_to_utf16(std::to_string(1 + c.id % 12))}, false);
    site->UpdateCommands();
  }
};

TEST(CommandTexts, MnemonicsAndDisplayTexts) {
  const struct {
    std::u16string_view text;
    std::u16string_view shown;
  } mnemonics[] = {
      {u"&Open", u"Open"}, {u"Save && Close", u"Save & Close"}, {u"a&&&b", u"a&b"}, {u"a&&&&b", u"a&&b"},
      {u"End&", u"End"},   {u"Fi&le\tCtrl+F", u"File\tCtrl+F"}, {u"", u""},
  };
  // A doubled ampersand becomes one and a single one is dropped: in "a&&&b" the first two give "&"
  // and the third only marks the b. A lone ampersand at the end disappears, and the text after a
  // tab stays.
  for (const auto& c : mnemonics) EXPECT_EQ(vorn::menu::remove_mnemonics(c.text), c.shown);
  EXPECT_EQ(vorn::settings::command_display_text(u"HelpKeyboardMap", u"Help", u"&Keyboard Map…"),
            u"Help \u00BB Keyboard Map… (HelpKeyboardMap)");
  // A command name that is too long is cut, not the category or the text: of 120 letters 98
  // remain, and the closing parenthesis is kept.
  const std::u16string long_name(120, u'N');
  EXPECT_EQ(vorn::settings::command_display_text(long_name, u"C", u"T"),
            u"C \u00BB T (" + std::u16string(98, u'N') + u")");
}

TEST(CommandTexts, ButtonSizeMapsBothWays) {
  EXPECT_FLOAT_EQ(vorn::settings::button_scale_at(0), 1.0f);
  EXPECT_FLOAT_EQ(vorn::settings::button_scale_at(100), 2.4f);
  // The scale is linear, 1 + 1.4 * position / 100, so position 21 gives 1.294. On the way back 1.3
  // gives 21.43, which becomes 21; a scale can therefore shift slightly on a round trip.
  EXPECT_FLOAT_EQ(vorn::settings::button_scale_at(21), 1.294f);
  EXPECT_EQ(vorn::settings::button_position_of(1.3f), 21);
  EXPECT_EQ(vorn::settings::button_position_of(1.0f), 0);
  EXPECT_EQ(vorn::settings::button_position_of(2.4f), 100);
}

TEST_F(KeyboardMap, OnlyCommandsWithShortcutsInCodeUnitOrderWithJoinedShortcuts) {
  site->SetShortcuts(vorn::commands::make_command_id(u"FileOpen"), {u"Ctrl+O", u"F3"}, false);
  auto dialog = open();
  std::string names;
  for (const auto& row : dialog->rows()) names += tess::utf16_to_utf8(row.name) + "|";
  EXPECT_EQ(names,
            "File \xC2\xBB Exit (FileExit)|File \xC2\xBB Open\xE2\x80\xA6 (FileOpen)|"
            "Window \xC2\xBB Close (WindowClose)|Window \xC2\xBB Next Window (WindowNext)|"
            "Window \xC2\xBB Previous Window (WindowPrev)|");
  // Several shortcuts are joined in the order they were set. Row 1 here is also row 1 of the list
  // below, as the list follows rows().
  EXPECT_EQ(dialog->rows()[1].shortcuts, u"Ctrl+O, F3");
  HWND list = GetDlgItem(dialog->hwnd, IDC_MAP_LIST);
  EXPECT_EQ(sd::list_count(list), 5);
  EXPECT_EQ(sd::list_text(list, 1, 1), u"Ctrl+O, F3");
  DestroyWindow(dialog->hwnd);
}

TEST_F(KeyboardMap, CopiesTheSelectedRowsTopDownOrEveryRow) {
  auto dialog = open();
  HWND list = GetDlgItem(dialog->hwnd, IDC_MAP_LIST);
  const auto& rows = dialog->rows();
  std::u16string all;
  for (const auto& r : rows) all += r.name + u"\t" + r.shortcuts + u"\t" + r.description + u"\r\n";
  // With nothing selected, every row is copied, each as three fields with tabs between them and a
  // line break at its end.
  EXPECT_EQ(dialog->copy_text(), all);
  // Row 4 is selected before row 1, so the expected text shows that rows are copied by position
  // and not in the order they were selected.
  sd::select_list_row(list, 4);
  LVITEMW add;
  // The mask limits the change to the selected bit, and only item 1 is addressed, so row 4 stays
  // selected.
  add.stateMask = LVIS_SELECTED;
  add.state = LVIS_SELECTED;
  SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&add));
  EXPECT_EQ(dialog->copy_text(), rows[1].name + u"\t" + rows[1].shortcuts + u"\t" + rows[1].description +
                                     u"\r\n" + rows[4].name + u"\t" + rows[4].shortcuts + u"\t" +
                                     rows[4].description + u"\r\n");
  DestroyWindow(dialog->hwnd);

  site->ResetShortcuts();
  // These are the five commands that have shortcuts by default; once they are cleared, no command
  // qualifies for a row.
  for (const std::u16string_view id :
       {u"FileOpen", u"FileExit", u"WindowNext", u"WindowPrev", u"WindowClose"})
    site->SetShortcuts(vorn::commands::make_command_id(id), {}, false);
  auto empty = open();
  EXPECT_TRUE(empty->rows().empty());
  EXPECT_EQ(empty->copy_text(), u"");
  DestroyWindow(empty->hwnd);
}

// pdftotext's output for one page ("-layout" text or "-bbox" HTML); empty when it failed.
std::string pdftotext(const std::filesystem::path& pdf, int page, const std::string& mode) {
  // Page and mode are part of the name, as in map.pdf.1-layout and map.pdf.1-bbox, so the outputs
  // of separate calls do not overwrite each other.
  const auto out = pdf.string() + "." + std::to_string(page) + mode;
  const std::string command = "pdftotext " + mode + " -f " + std::to_string(page) + " -l " +
                              std::to_string(page) + " '" + pdf.string() + "' '" + out + "'";
  // The empty result fails the callers' checks for words or text, so a missing pdftotext does not
  // pass as an empty page.
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string pdf_text(const std::filesystem::path& pdf, int page) { return pdftotext(pdf, page, "-layout"); }

// The words of a page as pdftotext places them, in points from the top left.
struct pdf_word {
  double x0, y0, x1, y1;
  std::string text;
};
std::vector<pdf_word> pdf_words(const std::filesystem::path& pdf, int page) {
  const std::string html = pdftotext(pdf, page, "-bbox");
  static const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<pdf_word> words;
  // The matches refer to html, which has to outlive the loop. The words keep their HTML escapes,
  // as nothing decodes them.
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it)
    words.push_back(
        {std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
  return words;
}

TEST_F(KeyboardMap, PrintsEveryRowInOrderOverPagesWithTheHeaderOnTheFirstOnly) {
  add_commands(u"Zeta", 120);
  std::u16string long_description;
  for (int i = 0; i < 40; ++i) long_description += u"Lengthy ";
  // Number 2000 sorts after 1000 to 1119, so the long description belongs to the last of the added
  // rows.
  add_commands(u"Zeta", 1, long_description, 2000);
  auto dialog = open();
  // A description column far wider than the paper.
  SendMessageW(GetDlgItem(dialog->hwnd, IDC_MAP_LIST), LVM_SETCOLUMNWIDTH, 2, 4000);
  const auto dir = std::filesystem::path(TESS_TEST_OUTPUT_DIR) / "keyboard_map_print";
  std::filesystem::create_directories(dir);
  const auto pdf = dir / "map.pdf";
  tess::printer_page paper;
  paper.output = pdf;
  HDC printer = tess::create_printer_dc(paper);
  ASSERT_NE(printer, nullptr);
  ASSERT_TRUE(dialog->print_to(printer));
  // Printer pixels to points.
  const double pt = 72.0 / paper.dpi;
  const double margin = 200 * pt, page_w = GetDeviceCaps(printer, HORZRES) * pt,
               page_h = GetDeviceCaps(printer, VERTRES) * pt;
  // The page size has been read by now; the printer context is not needed for reading the PDF.
  DeleteDC(printer);
  HDC screen = GetDC(dialog->hwnd);
  const double sx = double(paper.dpi) / GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(dialog->hwnd, screen);
  // Text starts after the margin, a small icon and two paddings of 2 screen pixels, each scaled to
  // the printer and the padding rounded up. At 600 dpi against a 96 dpi screen with 16 pixel icons
  // that is 200 + 100 + 2 * 13 = 326 pixels, or 39.12 points.
  const double text_left =
      (200 + int(GetSystemMetrics(SM_CXSMICON) * sx) + 2 * int(std::ceil(2.0 * sx))) * pt;
  double right_most = 0;
  for (int p = 1; p <= 3; ++p) {
    SCOPED_TRACE("page " + std::to_string(p));
    const auto words = pdf_words(pdf, p);
    ASSERT_FALSE(words.empty());
    // Left and top start at the far edges, so the first word on the page replaces them.
    double left = page_w, top = page_h, last_top = 0;
    for (const auto& w : words) {
      left = std::min(left, w.x0);
      top = std::min(top, w.y0);
      last_top = std::max(last_top, w.y0);
      right_most = std::max(right_most, w.x1);
    }
    EXPECT_NEAR(left, text_left, 1.0);
    EXPECT_GE(top, margin - 1.0);
    EXPECT_LT(top, margin + 8.0);
    if (p == 1) {
      // The page ends with the first row that starts past the bottom margin.
      std::vector<double> tops;
      for (const auto& w : words)
        if (w.text == "Row") tops.push_back(w.y0);
      ASSERT_GE(tops.size(), 2u);
      std::sort(tops.begin(), tops.end());
      const double pitch = tops[1] - tops[0];
      EXPECT_LE(last_top, page_h - margin + pitch);
      EXPECT_GT(last_top + pitch, page_h - margin);
    }
  }
  // The wide description is cut at the right margin, not before.
  EXPECT_LE(right_most, page_w - margin + 0.5);
  // The description is wider than the paper, so its last visible word must come within 40 points
  // of the margin.
  EXPECT_GT(right_most, page_w - margin - 40);
  const std::string first = pdf_text(pdf, 1), second = pdf_text(pdf, 2);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty()) << "one page only";
  EXPECT_NE(first.find("Command"), std::string::npos);
  EXPECT_NE(first.find("Shortcuts"), std::string::npos);
  EXPECT_EQ(second.find("Shortcuts"), std::string::npos);
  // Rows in list order across the pages.
  const std::string all = first + second + pdf_text(pdf, 3);
  std::size_t at = 0;
  for (const auto& row : dialog->rows()) {
    // Takes the command name out of the last parentheses: "Zz1000)" after the cut, then "Zz1000"
    // without the final character. The short name is less likely to be broken up in the layout
    // text than the whole row.
    const std::string name = tess::utf16_to_utf8(row.name.substr(row.name.rfind(u'(') + 1));
    const auto found = all.find(name.substr(0, name.size() - 1), at);
    ASSERT_NE(found, std::string::npos) << name;
    // The next search starts at this hit, so a row printed out of order is not found.
    at = found;
  }
  DestroyWindow(dialog->hwnd);
}

TEST_F(KeyboardMap, TheListTakesTheFocusAndScrollsWithTheKeys) {
  add_commands(u"Zz", 60);
  auto dialog = open();
  HWND list = GetDlgItem(dialog->hwnd, IDC_MAP_LIST);
  auto press = [&](int vk) { press_in_dialog(dialog->hwnd, vk); };
  SetFocus(GetDlgItem(dialog->hwnd, IDCANCEL));
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), list);
  const int per_page = int(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
  ASSERT_GT(per_page, 1);
  for (const int vk : {VK_DOWN, VK_NEXT, VK_NEXT}) press(vk);
  // With 10 rows per page, the first Page Down goes to the last visible row, index 9, and the
  // second moves 9 further, to 18.
  EXPECT_EQ(sd::list_selection(list), 2 * (per_page - 1));
  EXPECT_GT(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 0);
  press(VK_END);
  EXPECT_EQ(sd::list_selection(list), sd::list_count(list) - 1);
  // The last page is full: with 65 rows and 10 per page, row 64 is selected and row 55 is on top.
  EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), sd::list_count(list) - per_page);
  EXPECT_EQ(GetFocus(), list);
  DestroyWindow(dialog->hwnd);
}

}  // namespace
