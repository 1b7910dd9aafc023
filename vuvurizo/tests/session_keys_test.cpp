// Keys typed into a terminal session docked in the main window, taken by the window's own message
// loop (its pre-translation and the shortcuts): what the device behind a pseudo-terminal receives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base/global_memory.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/window/clipboard.hpp"
#include "platform/window/input.hpp"
#include "valdrin/outside/interfaces.hpp"
#include "vintrop/commands/command_site.hpp"
#include "vintrop/shell/tests/shell_fixture.hpp"
#include "vuvurizo/module/component.hpp"
#include "vuvurizo/sessions/device_path.hpp"
#include "vuvurizo/terminal/terminal_view.hpp"
#include "vuvurizo/tests/clipboard_text.hpp"
#include "vuvurizo/tests/test_activator.hpp"

namespace vuvurizo {
namespace {

namespace hl = tess::headless;
using vorn::com::details::com_ptr;

constexpr int vk_oem_2 = 0xBF, vk_oem_4 = 0xDB, vk_oem_5 = 0xDC, vk_oem_6 = 0xDD, vk_f7 = 0x76;

std::u16string clipboard_text() {
  std::u16string text;
  if (!OpenClipboard(nullptr)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    text = static_cast<const char16_t*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

// The main window with the Edit commands as the product registers them (enabled by the slots the
// focused view sets, Find with a handler of its own, Select All always enabled, the rest
// disabled), enabled commands that mean nothing in a terminal on Ctrl+O and Ctrl+F7, and a session
// on a pseudo-terminal with the focus.
struct SessionKeys : shell_test::shell_fixture {
  com_ptr<test_activator> activator = vorn::com::details::make_value<test_activator>();
  com_ptr<vorn::com::details::value<component>> module;
  tess::unique_fd device;
  HWND view_window = nullptr;
  terminal_view* view = nullptr;
  std::vector<std::u16string> ran;

  void SetUp() override {
    shell_fixture::SetUp();
    open();
    pump();
    namespace keys = valdrin::view_state_keys;
    const std::uint32_t state_keys[] = {keys::copy, keys::paste, keys::find, keys::goto_line};
    std::uint64_t slots[4] = {};
    window->RegisterStates(state_keys, slots);
    struct definition {
      const char16_t* name;
      int slot;  // -1: never enabled, 4: always
      bool handled;
    };
    const definition definitions[] = {
        {u"EditCopy", 0, false},      {u"EditPaste", 1, false},  {u"EditFind", 2, true},
        {u"EditGotoLine", 3, false},  {u"EditCut", -1, false},   {u"EditUndo", -1, false},
        {u"EditRedo", -1, false},     {u"FileSave", -1, false},  {u"Test.Open", 4, true},
        {u"EditSelectAll", 4, false}, {u"Test.CtrlF7", 4, true},
    };
    std::vector<vorn::commands::command> batch;
    for (const definition& d : definitions) {
      vorn::commands::command c;
      c.id = vorn::commands::make_command_id(d.name);
      c.text = d.name;
      c.visible = vorn::commands::state_value(1);
      if (d.slot == 4) {
        c.enabled = vorn::commands::state_value(1);
      } else if (d.slot >= 0) {
        const std::size_t slot = slots[d.slot];
        c.enabled = vorn::commands::predicate_function(
            [slot](const vorn::commands::state_table& t) { return t[slot]; });
      }
      if (d.handled)
        c.handler = [this, name = std::u16string(d.name)](WORD) { return ran.push_back(name), true; };
      batch.push_back(std::move(c));
    }
    window->RegisterCommands(batch);
    const std::pair<std::u16string_view, WORD> shortcuts[] = {
        {u"Ctrl+C,Ctrl+Ins", batch[0].id}, {u"Ctrl+V,Shift+Ins", batch[1].id}, {u"Ctrl+F", batch[2].id},
        {u"Ctrl+G", batch[3].id},          {u"Ctrl+X,Shift+Del", batch[4].id}, {u"Ctrl+Z", batch[5].id},
        {u"Ctrl+Y", batch[6].id},          {u"Ctrl+S", batch[7].id},
    };
    window->AddShortcutTexts(shortcuts);
    window->SetShortcuts(batch[8].id, {u"Ctrl+O"}, true);
    window->SetShortcuts(batch[10].id, {u"Ctrl+F7"}, true);
    window->UpdateCommands();

    module = vorn::com::details::make_value<component>(activator.get());
    com_ptr<ISiteUI> site;
    ASSERT_EQ(window->QueryInterface(ISiteUI::iid, site.put_void()), S_OK);
    ASSERT_EQ(module->initialise(site.get(), nullptr, {}, nullptr), S_OK);
    int device_fd = -1, port_fd = -1;
    char name[128];
    ASSERT_EQ(openpty(&device_fd, &port_fd, name, nullptr, nullptr), 0);
    device = tess::unique_fd(device_fd);
    tess::close_fd(port_fd);
    auto node = module->tree()->get_node(u"My Computer\uFFFFSerial\uFFFFttyS1", true).first;
    node->set_property(properties::ids::port_number, std::make_shared<properties::PortNumber>(1));
    node->set_property(DevicePath::static_id, std::make_shared<DevicePath>(name));
    requests::publish_start_session(*activator->services, node);
    ASSERT_EQ(module->sessions()->sessions().size(), 1u);
    view_window = module->sessions()->sessions()[0]->window();
    view = terminal_view::from_window(view_window);
    ASSERT_TRUE(view);
    pump();
    SetFocus(view_window);
    pump();
    ASSERT_EQ(GetFocus(), view_window);
  }
  void TearDown() override {
    if (module) module->shutdown();
    pump();
    module = nullptr;
    shell_fixture::TearDown();
  }

  // Presses the chord through the main window's loop, then a plain Z: what the device received
  // before the z.
  std::string bytes_of(std::vector<int> modifiers, int key) {
    hl::key_press(key, std::move(modifiers));
    pump();
    hl::key_press('Z');
    pump();
    std::string got;
    pollfd wait{device.get(), POLLIN, 0};
    while (got.empty() || got.back() != 'z') {
      if (poll(&wait, 1, 5000) != 1) return got + "<no z>";
      char buffer[64];
      const ssize_t n = ::read(device.get(), buffer, sizeof buffer);
      if (n <= 0) return got + "<closed>";
      got.append(buffer, static_cast<std::size_t>(n));
    }
    got.pop_back();
    return got;
  }
};

TEST_F(SessionKeys, ControlKeysReachTheDeviceUnlessTheyRunACommandOnTheView) {
  struct chord {
    const char* name;
    std::vector<int> modifiers;
    int key;
    bool selected;
    std::string bytes;
    std::u16string ran;  // the command with a handler of its own that ran
  };
  const std::vector<int> ctrl{VK_CONTROL}, ctrl_shift{VK_CONTROL, VK_SHIFT};
  const chord chords[] = {
      {"Ctrl+C without a selection", ctrl, 'C', false, "\x03", u""},
      {"Ctrl+C with a selection copies", ctrl, 'C', true, "", u""},
      {"Ctrl+O of an enabled command that means nothing here", ctrl, 'O', false, "\x0F", u""},
      {"Ctrl+S of a disabled command", ctrl, 'S', false, "\x13", u""},
      {"Ctrl+X", ctrl, 'X', false, "\x18", u""},
      {"Ctrl+Y", ctrl, 'Y', false, "\x19", u""},
      {"Ctrl+Z", ctrl, 'Z', false, "\x1A", u""},
      {"Ctrl+A without a command", ctrl, 'A', false, "\x01", u""},
      {"Ctrl+I", ctrl, 'I', false, "\t", u""},
      {"Ctrl+J", ctrl, 'J', false, "\n", u""},
      {"Ctrl+M", ctrl, 'M', false, "\r", u""},
      {"Ctrl+[", ctrl, vk_oem_4, false, "\x1B", u""},
      {"Ctrl+\\", ctrl, vk_oem_5, false, "\x1C", u""},
      {"Ctrl+]", ctrl, vk_oem_6, false, "\x1D", u""},
      {"Ctrl+2", ctrl, '2', false, std::string(1, '\0'), u""},
      {"Ctrl+@", ctrl_shift, '2', false, std::string(1, '\0'), u""},
      {"Ctrl+Space", ctrl, VK_SPACE, false, std::string(1, '\0'), u""},
      {"Ctrl+6", ctrl, '6', false, "\x1E", u""},
      {"Ctrl+^", ctrl_shift, '6', false, "\x1E", u""},
      {"Ctrl+/", ctrl, vk_oem_2, false, "\x1F", u""},
      {"Ctrl+-", ctrl, VK_OEM_MINUS, false, "\x1F", u""},
      {"Ctrl+_", ctrl_shift, VK_OEM_MINUS, false, "\x1F", u""},
      {"Ctrl+V pastes", ctrl, 'V', false, "pasted", u""},
      {"Ctrl+F runs Find", ctrl, 'F', false, "", u"EditFind"},
      {"Ctrl+Tab stays the shell's", ctrl, VK_TAB, false, "", u""},
      {"Ctrl+Alt+C once", {VK_CONTROL, VK_MENU}, 'C', false, "\x1B\x03", u""},
      {"Shift+Del of a disabled command", {VK_SHIFT}, VK_DELETE, false, "\x1B[3;2~", u""},
  };
  ASSERT_TRUE(set_clipboard_text(u"pasted"));
  view->screen().feed("hello");
  for (const chord& c : chords) {
    SCOPED_TRACE(c.name);
    view->select({0, 0}, {0, c.selected ? 5 : 0});
    pump();
    ran.clear();
    EXPECT_EQ(bytes_of(c.modifiers, c.key), c.bytes);
    EXPECT_EQ(ran, c.ran.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.ran});
    if (c.selected) {
      EXPECT_EQ(clipboard_text(), u"hello");
      ASSERT_TRUE(set_clipboard_text(u"pasted"));
    }
  }
}

TEST_F(SessionKeys, F10AndAltF10ReachTheDeviceAndAloneAltStillActivatesTheMenuBar) {
  int activations = 0;
  window->menu_keys.activate = [&] { return ++activations, true; };
  EXPECT_EQ(bytes_of({}, VK_F10), "\x1B[21~");
  EXPECT_EQ(bytes_of({VK_MENU}, VK_F10), "\x1B[21;3~");
  EXPECT_EQ(activations, 0);
  hl::key_press(VK_MENU);
  pump();
  EXPECT_EQ(activations, 1);
}

// Function keys reach the device with their modifiers, Ctrl+F10 too: no F10 opens the menu bar,
// whose File menu would end the program on the next x. A chord that is a shortcut stays the
// shell's.
TEST_F(SessionKeys, FunctionKeyChordsReachTheDeviceUnlessTheyAreShortcuts) {
  int activations = 0;
  window->menu_keys.activate = [&] { return ++activations, true; };
  const struct {
    const char* name;
    std::vector<int> modifiers;
    int key;
    std::string bytes;
    std::u16string ran;
  } chords[] = {
      {"Ctrl+F10", {VK_CONTROL}, VK_F10, "\x1B[21;5~", u""},
      {"Ctrl+Alt+F10", {VK_CONTROL, VK_MENU}, VK_F10, "\x1B[21;7~", u""},
      {"Ctrl+Shift+F10", {VK_CONTROL, VK_SHIFT}, VK_F10, "\x1B[21;6~", u""},
      {"Ctrl+F5", {VK_CONTROL}, VK_F5, "\x1B[15;5~", u""},
      {"Alt+F5", {VK_MENU}, VK_F5, "\x1B[15;3~", u""},
      {"Ctrl+Alt+F1", {VK_CONTROL, VK_MENU}, VK_F1, "\x1B[1;7P", u""},
      {"Ctrl+F7 of a command", {VK_CONTROL}, vk_f7, "", u"Test.CtrlF7"},
  };
  for (const auto& c : chords) {
    SCOPED_TRACE(c.name);
    ran.clear();
    EXPECT_EQ(bytes_of(c.modifiers, c.key), c.bytes);
    EXPECT_EQ(ran, c.ran.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.ran});
  }
  EXPECT_EQ(activations, 0);
}

// Paste's shortcuts with nothing to paste are keys like any other.
TEST_F(SessionKeys, PasteKeysWithAnEmptyClipboardReachTheDevice) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_EQ(bytes_of({VK_CONTROL}, 'V'), "\x16");
  EXPECT_EQ(bytes_of({VK_SHIFT}, VK_INSERT), "\x1B[2;2~");
}

// Select All from the shell selects the view's text: Copy is enabled, and Ctrl+C copies it instead
// of interrupting the device.
TEST_F(SessionKeys, AfterSelectAllCtrlCCopiesTheText) {
  view->screen().feed("first\r\nsecond");
  SendMessageW(window->hwnd(), WM_COMMAND, MAKEWPARAM(vorn::commands::make_command_id(u"EditSelectAll"), 0),
               0);
  pump();
  ASSERT_TRUE(view->selection());
  EXPECT_EQ(bytes_of({VK_CONTROL}, 'C'), "");
  EXPECT_EQ(clipboard_text(), u"first\nsecond");
}

}  // namespace
}  // namespace vuvurizo
