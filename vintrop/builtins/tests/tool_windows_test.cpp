// The tool-window menu: one command per docking client, in title order, skipping names that are
// already commands.
#include "vintrop/builtins/tests/builtins_fixture.hpp"
#include "vintrop/builtins/tool_window_commands.hpp"
#include "vorn/docframe/site.hpp"

namespace builtins_test {
namespace {

// Checks how docking clients turn into menu commands, using a real docking host on the fixture's
// main window and the default command layout. Tests first add clients to the "default" frame, then
// call add_clients_to_menu, because clients are read only during that call. They then look at the
// shown list, the registered commands and the effect of running one.
struct tool_windows_test : builtins_site {
  void SetUp() override {
    builtins_site::SetUp();
    build_default_layout(*site, main, &catalog);
    host = vorn::docframe::create_site(main);
    WNDCLASSEXW wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"tess.test.builtins_tool";
    RegisterClassExW(&wc);
  }
  void TearDown() override {
    // Released before the base fixture is torn down, the reverse of SetUp, since the host was
    // created on that fixture's main window.
    host = nullptr;
    builtins_site::TearDown();
  }
  vorn::docframe::client_base* add(std::u16string name, std::u16string title,
                                   vorn::docframe::icon_source icon) {
    HWND window = CreateWindowExW(0, u"tess.test.builtins_tool", u"", WS_CHILD, 0, 0, 10, 10,
                                  host->get_hwnd(), nullptr, nullptr, nullptr);
    auto* c = host->create_client(std::move(name), std::move(title), u"", window, std::move(icon), 1, false);
    host->find_frame(u"default")->add_client(c, -1);
    return c;
  }
  // Compares code units, so the expected order does not depend on the locale of the machine
  // running the tests.
  static bool plain_order(std::u16string_view a, std::u16string_view b) { return a < b; }

  vorn::com::details::com_ptr<vorn::docframe::ISite> host;
};

// By title the clients sort as Alpha, Beta, Devices, Serial monitor, Zlayouts. Beta falls out
// because Alpha has already taken "ViewAB", and Zlayouts because "ViewLayouts" is registered,
// which leaves three entries.
TEST_F(tool_windows_test, clients_become_view_commands_in_title_order) {
  add(u"Serial Port Monitor", u"Serial monitor", vorn::docframe::icon_source::from_hash(0xABCD));
  add(u"Devices", u"Devices", vorn::docframe::icon_source::from_hash(0));
  add(u"Layouts", u"Zlayouts",
      vorn::docframe::icon_source::from_hash(0));  // "ViewLayouts" is a built-in command
  add(u"A B", u"Alpha", vorn::docframe::icon_source::from_hash(0));
  add(u"AB", u"Beta", vorn::docframe::icon_source::from_hash(0));  // the same command name as "A B"
  add_clients_to_menu(*site, *host, &catalog, plain_order);
  EXPECT_EQ(shown(*list(u"MenuToolWindows")),
            (std::vector<std::string>{"ViewAB", "ViewDevices", "ViewSerialPortMonitor"}));
  const command& serial = site->GetCommand(id(u"ViewSerialPortMonitor"));
  EXPECT_EQ(serial.text, u"Serial monitor");
  EXPECT_EQ(serial.description, u"Activate Serial monitor pane");
  EXPECT_EQ(serial.icon, 0xABCDu);
  // "Alpha" sorts before "Beta", so the client named "A B" wins the shared command name.
  EXPECT_EQ(site->GetCommand(id(u"ViewAB")).text, u"Alpha");
  // The built-in command keeps its definition.
  EXPECT_EQ(site->GetCommand(id(u"ViewLayouts")).text, u"&Layouts");
  EXPECT_TRUE(site->can_run(id(u"ViewDevices")));
  // "MenuView" now shows its tool-window submenu.
  EXPECT_EQ(shown(*list(u"MenuView"))[0], "MenuToolWindows>");
}

TEST_F(tool_windows_test, a_view_command_shows_and_activates_its_client_while_it_exists) {
  auto* devices = add(u"Devices", u"Devices", vorn::docframe::icon_source::from_hash(0));
  add_clients_to_menu(*site, *host, &catalog, plain_order);
  EXPECT_FALSE(devices->is_visible());
  EXPECT_TRUE(site->dispatch_command(id(u"ViewDevices"), 0, 0));
  EXPECT_TRUE(devices->is_visible());
  EXPECT_EQ(GetFocus(), devices->client_window);
  devices->destroy();
  // The command outlives its client: the handler finds no client of that name, does nothing and
  // still reports the command as handled.
  EXPECT_TRUE(site->dispatch_command(id(u"ViewDevices"), 0, 0));  // nothing left to show
}

// Leading, doubled and trailing spaces all go, and an empty client name leaves the bare prefix.
TEST(tool_window_names, spaces_are_removed_after_the_prefix) {
  EXPECT_EQ(tool_window_command_name(u" Serial  Port "), u"ViewSerialPort");
  EXPECT_EQ(tool_window_command_name(u""), u"View");
  EXPECT_TRUE(collated_less(u"alpha", u"beta"));
  EXPECT_FALSE(collated_less(u"beta", u"alpha"));
}

}  // namespace
}  // namespace builtins_test
