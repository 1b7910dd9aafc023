// The shell's own commands in the main window: the default menus on the menu bar, the own-command
// routing, the layout records written at closing, and the product name handed to the crash
// hand-off.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/window/windows.hpp"
#include "vintrop/commands/command.hpp"
#include "vintrop/crash/crash_handoff.hpp"
#include "vintrop/shell/tests/shell_fixture.hpp"

namespace shell_test {
namespace {

using BuiltinsWiringTest = shell_fixture;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(BuiltinsWiringTest, TheMenuBarAndRootToolbarAreBuiltAndTheirLayoutIsSavedAtClosing) {
  open();
  pump();
  ASSERT_NE(window->menu_bar(), nullptr);
  for (const char16_t* name : {u"FileOpen", u"FileExit", u"MenuFile", u"WindowClose"})
    EXPECT_TRUE(window->is_registered(vorn::commands::make_command_id(name))) << tess::utf16_to_utf8(name);
  // The own command table answers "FileExit": the window closes and saves.
  SendMessageW(window->hwnd(), WM_COMMAND, vorn::commands::make_command_id(u"FileExit"), 0);
  for (int i = 0; i < 20 && window->hwnd(); ++i) pump();
  EXPECT_EQ(window->hwnd(), nullptr);
  const std::string saved = read_text(folder / "portable.qvxset");
  EXPECT_NE(saved.find("\"cmdlistId\":\"#Root\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"FileOpen\""), std::string::npos) << saved;
}

TEST_F(BuiltinsWiringTest, TheProductNameReachesTheCrashReporterCommandLine) {
  open();
  pump();
  vorn::com::details::com_ptr<ISiteUI> site;
  ASSERT_EQ(window->QueryInterface(ISiteUI::iid, reinterpret_cast<void**>(&site)), S_OK);
  site->set_product_name(u"Wiring Test Product", u"Wiring Test");
  EXPECT_NE(vintrop::crash::reporter_command_line().find(u"Wiring Test Product"), std::u16string::npos);
}

}  // namespace
}  // namespace shell_test
