#include "valdrin/pane/device_pane.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/backend.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/paint.hpp"
#include "platform/window/windows.hpp"
#include "valdrin/commands.hpp"
#include "valdrin/device_properties.hpp"
#include "valdrin/host/activator_part.hpp"
#include "valdrin/module.hpp"
#include "valdrin/port_name.hpp"
#include "valdrin/sessions/session_bookkeeping.hpp"
#include "valdrin/strings.hpp"
#include "valdrin/tests/session_stand_ins.hpp"
#include "valdrin/tests/stand_ins.hpp"
#include "vintrop/commands/command_bar_manager.hpp"
#include "vintrop/commands/command_site_impl.hpp"
#include "vintrop/components/activator.hpp"
#include "vintrop/sites/general/child_frame_site.hpp"
#include "vintrop/sites/vector/vector_impl.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/services/process_services.hpp"
#include "vorn/core/base/services/services_impl.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/ui/text/fonts.hpp"
#include "vorn/ui/toolbar/toolbar.hpp"

namespace {

namespace headless = tess::headless;
namespace ids = properties::ids;
using valdrin::device_pane;
using vorn::com::details::com_ptr;
using vorn::com::details::make_value;
using node_ptr = std::shared_ptr<tree::device_tree_node>;

// The host of the pane's tests: its services, the document windows it was asked to bring
// forward and the shell's vector icon site with valdrin's icons.
class pane_host : public vorn::com::details::object<pane_host, valdrinhost::activator_part<pane_host>,
                                                    IChildFrameSite, vorn::VectorImpl<pane_host>> {
 public:
  bool create_child_frame(std::u16string, std::u16string, std::u16string, vorn::docframe::icon_source,
                          HWND) override {
    return true;
  }
  // Windows are kept in call order, repeats included, so a test can tell one activation from two.
  void activate_child_frame(HWND window) override { activated.push_back(window); }
  void set_child_frame_texts(HWND, std::optional<std::u16string>, std::optional<std::u16string>) override {}
  void destroy_child_frame(HWND) override {}
  void close_child_frame(HWND) override {}
  void set_child_frame_modified(HWND, bool) override {}
  std::u16string child_frame_name(HWND) override { return {}; }
  void set_child_frame_icon(HWND, vorn::docframe::icon_source) override {}

  // Each host has its own services, so registrations do not pass from test to test. SetUp
  // publishes them as a raw pointer, which is why the host has to outlive that setting.
  com_ptr<vorn::services::IServices> services{make_value<vorn::services::ServicesImpl>()};
  std::vector<HWND> activated;
};

// A command site that records the context menus it is asked to show.
class menu_site : public vorn::commands::CommandSiteExImpl {
 public:
  struct shown_menu {
    std::shared_ptr<vorn::commands::vis_list> menu;
    POINT at;
  };
  // Returns at once instead of running a menu loop, which would block the test. The point is kept
  // as it arrives, and the tests compare it with screen coordinates.
  WORD ShowContextMenu(const std::shared_ptr<vorn::commands::vis_list>& menu, int x, int y, std::uint32_t,
                       std::uint32_t) override {
    shown.push_back({menu, {x, y}});
    return 0;
  }
  std::vector<shown_menu> shown;
};

// A pane is built with a client, but no test here depends on what the client hears.
class null_client : public vorn::com::details::object<null_client, vuvurizo::IVuvurizoClient> {
 public:
  void OnClientAdded() override {}
  void OnSessionStarted(vuvurizo::IVuvurizoSession*) override {}
  void OnSessionStopped(vuvurizo::IVuvurizoSession*) override {}
};

// `pane` is declared last and reset first in TearDown, so the tree, the sessions and the services
// are still there while it goes.
struct DevicesPane : ::testing::Test {
  com_ptr<pane_host> host{make_value<pane_host>()};
  com_ptr<valdrin_test::stand_in_tree> tree{make_value<valdrin_test::stand_in_tree>()};
  com_ptr<valdrin_test::stand_in_sessions> sessions{make_value<valdrin_test::stand_in_sessions>()};
  com_ptr<null_client> client{make_value<null_client>()};
  std::vector<std::shared_ptr<vorn::services::IServices::handle>> registrations;
  std::vector<node_ptr> started;
  std::vector<IUnknown*> edited;
  // Keyed by device instance; it takes the place of the stored "PortName" that the pane would
  // otherwise look up.
  std::map<std::uint32_t, std::u16string> port_names;
  // The fixture owns these handles and destroys them one by one, so two nodes must not share a
  // handle.
  std::map<tree::device_tree_node*, HICON> icons;
  HWND parent = nullptr;
  std::unique_ptr<device_pane> pane;

  void SetUp() override {
    headless::reset();
    // At 96 dpi one DIP is one pixel. Several tests compare list measures with pixels directly and
    // rely on this.
    headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96}});
    valdrin::set_host(host.get());
    vorn::services::process_services = host->services.get();
    vorn::ui::load_font_collection(GetModuleHandleW(nullptr));
    auto& s = *host->services;
    registrations.push_back(s.register_service(
        vuvurizo::vuvurizo_sessions_service,
        [this](void*, void* out) {
          *static_cast<com_ptr<vuvurizo::IVuvurizoSessions>*>(out) =
              com_ptr<vuvurizo::IVuvurizoSessions>(sessions.get());
          return false;
        },
        true));
    // Starting and editing reach the shell as service requests. Here they are only noted, so no
    // session comes to life: a test that needs a running one sets the `session_running` property
    // itself.
    registrations.push_back(s.register_service(
        vuvurizo::requests::start_session_request,
        [this](void* request, void*) {
          started.push_back(vuvurizo::requests::start_session_node(request));
          return false;
        },
        true));
    registrations.push_back(s.register_service(
        vuvurizo::requests::edit_session_request,
        [this](void* request, void*) {
          edited.push_back(vuvurizo::requests::edit_session_target(request));
          return false;
        },
        true));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"tess.test.pane.parent";
    RegisterClassExW(&wc);
  }
  void TearDown() override {
    // The pane goes before its parent window and before the icons it may still refer to.
    pane.reset();
    if (parent) DestroyWindow(parent);
    for (auto& [node, icon] : icons) DestroyIcon(icon);
    // The registered callbacks capture this fixture, so they are cleared before the fixture goes
    // and while the pointer to the services is still set.
    vorn::services::process_services->clear();
    vorn::services::process_services = nullptr;
    valdrin::set_host(nullptr);
    headless::reset();
  }

  // Overwrites `parent` and `pane`, so a test that calls it again must first reset the pane,
  // destroy the parent and null it. The site and both readers are set before `create()`, so they
  // are in place for anything it looks up.
  device_pane& make(int width = 320, int height = 160, vorn::commands::ICommandSiteEx* site = nullptr) {
    parent = CreateWindowExW(0, u"tess.test.pane.parent", u"", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                             nullptr, nullptr, nullptr, nullptr);
    pane = std::make_unique<device_pane>(client.get());
    pane->set_command_site(site);
    pane->set_port_name_reader([this](std::uint32_t dev_inst, std::optional<std::u16string>& name) {
      // The status is 0 whether or not a name is known; a missing name shows only in the optional
      // being left untouched.
      if (auto it = port_names.find(dev_inst); it != port_names.end()) name = it->second;
      return std::uint32_t(0);
    });
    pane->set_icon_reader([this](tree::device_tree_node& node) {
      auto it = icons.find(&node);
      return valdrin::raster_icon_ref{it == icons.end() ? nullptr : it->second, nullptr};
    });
    pane->create(nullptr, parent, u"Devices");
    // The parent runs the default procedure and does not lay out its children, so the pane is
    // sized here. The idle run that follows settles the layout before the test looks at it.
    SetWindowPos(pane->hwnd(), nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_SHOWWINDOW);
    headless::run_until_idle();
    return *pane;
  }

  // A port node of the tree with its device instance, "PortName" and friendly name.
  node_ptr port(std::u16string name, std::uint32_t dev_inst, std::u16string port_name,
                std::u16string friendly = u"USB Serial Port") {
    // In a loop, the same name leads back to the node of an earlier round. Whatever that round
    // left on it, such as a session or an animation frame, has to be taken off first.
    auto node = tree->get_or_create(name, true).first;
    node->set_property(ids::dev_inst, std::make_shared<valdrin::device_properties::DevInst>(dev_inst));
    node->set_property(ids::friendly_name,
                       std::make_shared<valdrin::device_properties::FriendlyName>(friendly));
    // A repeated instance number would replace the name of the earlier port, so each port in a
    // test needs its own.
    port_names[dev_inst] = std::move(port_name);
    return node;
  }
  // The record is new for each call, so text from an earlier cell cannot pass for an answer.
  std::u16string cell(std::uint64_t row, std::uint32_t column) {
    valdrin::lv::cell_text_record record;
    pane->row_markup(row, column, &record, 1);
    return record.text;
  }
  // The selection is set directly on the list's model, not by mouse or key, so the command states
  // are brought up to date explicitly.
  void select(long long row) {
    pane->list().selection->select_anchor(row);
    pane->update_command_states();
  }
};

// Each character is cut to one byte, which is good enough for the ASCII names printed in failure
// messages.
std::string narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }

// The first three characters are skipped unread, so LPT3 gives 3 as COM3 would, and reading stops
// at the first character that is no digit. Without digits the result is 0 rather than empty; empty
// is kept for numbers above 256.
TEST(PortNumberFromName, TheDigitsAfterTheFirstThreeCharactersUpTo256) {
  const std::pair<std::u16string_view, std::optional<std::int32_t>> cases[] = {
      {u"COM7", 7},
      {u"COM12x", 12},
      {u"LPT3", 3},
      {u"COM", 0},
      {u"CO", 0},
      {u"", 0},
      {u"COMx7", 0},
      {u"COM256", 256},
      {u"COM257", {}},
      {u"COM99999999999", {}},
      {u"XYZ2147483647", {}},
      {u"COM00000000000000000003", 3}};
  // COM99999999999 does not fit 32 bits and must still count as too large instead of wrapping
  // round. The name with many leading zeros gives 3, so the number of digits cannot serve as the
  // limit.
  for (const auto& [name, number] : cases)
    EXPECT_EQ(valdrin::port_number_from_name(name), number) << narrow(name);
}

TEST_F(DevicesPane, RowsComeFromPortNodesOnceEachAndNeverFromVirtualOnes) {
  make();
  auto com7 = port(u"ttyUSB0", 11, u"COM7");
  auto com12 = port(u"ttyUSB1", 12, u"COM12x");
  EXPECT_EQ(pane->add_row(com7), 0u);
  EXPECT_EQ(pane->add_row(com7), 0u);  // the same node again: still one row
  pane->add_row(com12);
  // Has a valid port name on purpose: only the virtual property can keep it out of the rows.
  auto placeholder = port(u"Next connected", 13, u"COM9");
  placeholder->set_property(ids::virtual_device,
                            std::make_shared<valdrin::device_properties::VirtualDevice>());
  pane->add_row(placeholder);
  // Made without `port()`, so the name reader knows nothing about instance 99.
  auto no_port_name = tree->get_or_create(u"ttyS9", true).first;
  no_port_name->set_property(ids::dev_inst, std::make_shared<valdrin::device_properties::DevInst>(99));
  pane->add_row(no_port_name);
  // A number that names no port gives no number and no row.
  auto beyond = port(u"ttyUSB7", 17, u"COM4294967296");
  // 4294967296 is 2 to the power of 32. Cut to 32 bits it would become 0, which is an accepted
  // number, and the node would wrongly get a row.
  pane->add_row(beyond);
  ASSERT_EQ(pane->row_count(), 2u);
  EXPECT_EQ(pane->list().row_count(), 2u);
  EXPECT_EQ(pane->row_node(0), com7);
  EXPECT_EQ(pane->row_node(1), com12);
  EXPECT_EQ(properties::as<properties::PortNumber>(com12->get_property(ids::port_number))->value, 12);
  // A refused node must not be left with a number either, since the property would make it look
  // like a port.
  EXPECT_EQ(no_port_name->find_property(ids::port_number), nullptr);
  EXPECT_EQ(beyond->find_property(ids::port_number), nullptr);
  auto no_instance = tree->get_or_create(u"bare", true).first;
  // A node without a device instance is a caller's error and throws, unlike a missing port name,
  // which is quietly passed over.
  EXPECT_THROW(pane->add_row(no_instance), properties::no_property_error);
}

TEST_F(DevicesPane, CellsNameIconsByKeyAndShowDeviceNamesAsText) {
  make();
  // The name carries the list's own markup, brackets and a link included, which would turn into a
  // command if it reached the cell unescaped.
  auto com7 = port(u"ttyUSB0", 11, u"COM7", u"[[[h#[file:///x]#evil]]] & more");
  auto com8 = port(u"ttyUSB1", 12, u"COM8");
  std::uint32_t red = 0xFFFF0000u;
  HICON icon = tess::gfx::create_icon(1, 1, {&red, 1});
  icons[com7.get()] = icon;
  // A copy, because TearDown destroys one handle per node. It also shows that equal pixels do not
  // share a key: the rows below get 1 and 2.
  icons[com8.get()] = CopyIcon(icon);
  pane->add_row(com7);
  pane->add_row(com8);
  EXPECT_EQ(cell(0, 0), u"[[[r:1: ]]] COM7");
  EXPECT_EQ(cell(1, 0), u"[[[r:2: ]]] COM8");
  EXPECT_EQ(cell(0, 0), u"[[[r:1: ]]] COM7");  // one key per icon
  // The name is shown as it is: no link, no command.
  const std::u16string name = cell(0, 1);
  EXPECT_EQ(name.find(u"[[[h"), std::u16string::npos) << narrow(name);
  // Other columns are left alone; a row without the needed properties gives empty cells.
  valdrin::lv::cell_text_record third;
  third.text = u"kept";
  pane->row_markup(0, 2, &third, 1);
  EXPECT_EQ(third.text, u"kept");
  // The row itself stays. The pane has to look the properties up when a cell is asked for and cope
  // with their absence.
  com8->remove_property(ids::port_number);
  com8->remove_property(ids::friendly_name);
  EXPECT_EQ(cell(1, 0), u"");
  EXPECT_EQ(cell(1, 1), u"");
  EXPECT_EQ(cell(5, 0), u"");  // beyond the rows
}

TEST_F(DevicesPane, RunningSessionsAnimateOnOneTimerThatStopsWithTheLast) {
  make();
  auto com3 = port(u"ttyUSB0", 11, u"COM3");
  auto com4 = port(u"ttyUSB1", 12, u"COM4");
  pane->add_row(com3);
  pane->add_row(com4);
  // The flag says that the session has ended: false starts the animation of this row, true stops
  // it.
  pane->update_row(com3.get(), false);
  EXPECT_TRUE(pane->timer_running());
  pane->update_row(com4.get(), false);
  EXPECT_EQ(pane->running_nodes().size(), 2u);
  // Key 0 means no icon, as `icons` has no entry for this node. The overlay follows the key, and
  // it is gone from the markup once the session has ended.
  EXPECT_EQ(cell(0, 0), u"[[[r:0::1341735534: ]]] COM3");  // frame 0 over the class icon
  std::vector<int> frames{pane->current_frame()};
  for (int i = 0; i < 4; ++i) {
    // 0 is the id of the animation's timer. Four frames exist, so the fourth call leads from 3
    // back to 0.
    pane->on_animation_timer(0);
    frames.push_back(pane->current_frame());
  }
  EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 0}));
  pane->on_animation_timer(7);  // another timer: ignored
  EXPECT_EQ(pane->current_frame(), 0);
  pane->update_row(com3.get(), true);
  // COM4 is still running, and the rows share the timer, so it may stop only when the last running
  // row is done.
  EXPECT_TRUE(pane->timer_running());
  EXPECT_EQ(cell(0, 0), u"[[[r:0: ]]] COM3");
  pane->update_row(com4.get(), true);
  EXPECT_FALSE(pane->timer_running());
  EXPECT_TRUE(pane->running_nodes().empty());
}

TEST_F(DevicesPane, ANodeThatIsNoRowNeverStartsTheTimer) {
  make();
  auto loose = port(u"ttyUSB0", 11, u"COM3");
  // The node was never added. If it started the timer, there would be no row whose end or removal
  // could stop it.
  pane->update_row(loose.get(), false);
  EXPECT_FALSE(pane->timer_running());
  EXPECT_EQ(loose->find_property(ids::animation_frame), nullptr);
}

TEST_F(DevicesPane, RemovingARowWithASessionEndsItAndTheAnimation) {
  make();
  auto com3 = port(u"ttyUSB0", 11, u"COM3");
  pane->add_row(com3);
  auto* session = new valdrin_test::stand_in_session(u"COM3");
  com3->set_property(ids::session_running, std::make_shared<valdrin::sessions::SessionRunning>(
                                               com_ptr<vuvurizo::IVuvurizoSession>(session)));
  pane->update_row(com3.get(), false);
  ASSERT_TRUE(pane->timer_running());
  pane->remove_row(com3.get());
  // The session ends as one whose device went; nothing closes its document.
  EXPECT_EQ(sessions->removed, std::vector<vuvurizo::IVuvurizoSession*>{session});
  EXPECT_TRUE(sessions->closed.empty());
  EXPECT_EQ(pane->row_count(), 0u);
  EXPECT_TRUE(pane->running_nodes().empty());
  EXPECT_FALSE(pane->timer_running());
  pane->remove_row(com3.get());  // not a row any more: nothing
  EXPECT_EQ(sessions->removed.size(), 1u);
  // The node lets go of its reference before the test gives up its own.
  com3->remove_property(ids::session_running);
  session->Release();
}

TEST_F(DevicesPane, AfterARemovalTheCommandStatesDescribeTheNewSelection) {
  com_ptr<menu_site> site{make_value<menu_site>().get()};
  valdrin::register_state_keys(*site);
  const auto& slots = valdrin::command_state_slots();
  // Rows COM3, COM4 and COM5 with a session on the `running` row; the selected row goes.
  const struct { int running, removed; } cases[] = {{0, 0}, {2, 2}, {2, 1}};
  // With {0, 0} the running COM3 goes and COM4 moves into index 0, so the running state has to
  // fall. With {2, 1} the idle COM4 goes and the running COM5 moves into index 1, so it has to
  // rise. With {2, 2} the last row goes, and either no selection or one in range is accepted.
  for (const auto& c : cases) {
    make(320, 160, site.get());
    std::vector<node_ptr> rows{port(u"ttyUSB0", 11, u"COM3"), port(u"ttyUSB1", 12, u"COM4"),
                               port(u"ttyUSB2", 13, u"COM5")};
    for (auto& n : rows) pane->add_row(n);
    auto* session = new valdrin_test::stand_in_session(u"COM");
    rows[std::size_t(c.running)]->set_property(
        ids::session_running,
        std::make_shared<valdrin::sessions::SessionRunning>(com_ptr<vuvurizo::IVuvurizoSession>(session)));
    // Selecting the running row first proves that the state can be 1, so a later 0 is a real
    // change and not just the starting value.
    select(c.running);
    ASSERT_EQ(site->GetState(slots[valdrin::session_running_state]), 1);
    select(c.removed);
    const node_ptr gone = rows[std::size_t(c.removed)];
    pane->remove_row(gone.get());
    // Without a selection the index is -1 and turns into a huge number, which `row_node` has to
    // bear; `now` is used only when something is selected.
    const node_ptr now = pane->row_node(std::uint64_t(pane->list().selection->first_selected()));
    const bool selected = pane->list().selection->first_selected() >= 0;
    EXPECT_EQ(site->GetState(slots[valdrin::device_selected_state]), selected ? 1u : 0u) << c.removed;
    if (selected) {
      EXPECT_EQ(site->GetState(slots[valdrin::session_running_state]),
                now->find_property(ids::session_running) ? 1u : 0u)
          << c.removed;
    }
    // The nodes live on in the tree and return in the next round, so the session must come off
    // before then.
    rows[std::size_t(c.running)]->remove_property(ids::session_running);
    session->Release();
    pane.reset();
    DestroyWindow(parent);
    parent = nullptr;
  }
}

TEST_F(DevicesPane, RemovingTheSelectedLastRowLeavesNoSelectionToActOn) {
  make();
  auto com3 = port(u"ttyUSB0", 11, u"COM3");
  auto com4 = port(u"ttyUSB1", 12, u"COM4");
  auto com5 = port(u"ttyUSB2", 13, u"COM5");
  for (auto& n : {com3, com4, com5}) pane->add_row(n);
  // A removed row that is not the last keeps the index, now naming the next device.
  select(1);
  // COM4 was at index 1; with it gone, the unchanged index names COM5, and that is the device a
  // command has to reach.
  pane->remove_row(com4.get());
  EXPECT_EQ(pane->list().selection->first_selected(), 1);
  SendMessageW(pane->hwnd(), vorn::QVX_WM_PROCESSCOMMAND, valdrin::command_id(u"SessionStart"), 0);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], com5);
  // The selected last row goes: the selection is brought back into range, commands do nothing.
  pane->remove_row(com5.get());
  const long long selected = pane->list().selection->first_selected();
  EXPECT_TRUE(selected < 0 || std::uint64_t(selected) < pane->row_count());
  // The answer is 1 even when there is nothing to act on: the command is the pane's, so it counts
  // as handled.
  for (const char16_t* name : {u"SessionStart", u"SessionStop", u"SessionEdit"})
    EXPECT_EQ(SendMessageW(pane->hwnd(), vorn::QVX_WM_PROCESSCOMMAND, valdrin::command_id(name), 0), 1);
  // Both outcomes of the removal are allowed. With no selection nothing more is started; if the
  // selection moved to COM3, SessionStart adds a second request, while stop and edit still find no
  // session.
  EXPECT_EQ(started.size(), selected < 0 ? 1u : 2u);
  EXPECT_TRUE(edited.empty());
}

// Both messages lead to the same commands but answer differently. QVX_WM_PROCESSCOMMAND returns 1
// for a command of the pane, with or without a session, and 0 for a foreign one such as EditCopy;
// WM_COMMAND returns 0.
TEST_F(DevicesPane, CommandsActOnTheSelectedRowsSession) {
  make();
  auto com3 = port(u"ttyUSB0", 11, u"COM3");
  pane->add_row(com3);
  select(0);
  // Without a session, SessionStop and SessionEdit have nothing to act on.
  EXPECT_EQ(SendMessageW(pane->hwnd(), vorn::QVX_WM_PROCESSCOMMAND, valdrin::command_id(u"SessionStop"), 0),
            1);
  EXPECT_EQ(SendMessageW(pane->hwnd(), WM_COMMAND, valdrin::command_id(u"SessionEdit"), 0), 0);
  EXPECT_TRUE(sessions->closed.empty());
  EXPECT_TRUE(edited.empty());
  auto* session = new valdrin_test::stand_in_session(u"COM3");
  com3->set_property(ids::session_running, std::make_shared<valdrin::sessions::SessionRunning>(
                                               com_ptr<vuvurizo::IVuvurizoSession>(session)));
  SendMessageW(pane->hwnd(), WM_COMMAND, valdrin::command_id(u"SessionEdit"), 0);
  ASSERT_EQ(edited.size(), 1u);
  SendMessageW(pane->hwnd(), WM_COMMAND, valdrin::command_id(u"SessionStop"), 0);
  // Stopping takes two steps: the session itself is asked to stop, and the sessions service is
  // told to close it.
  EXPECT_EQ(session->stop_requests, 1);
  EXPECT_EQ(sessions->closed, std::vector<vuvurizo::IVuvurizoSession*>{session});
  // Other commands are not the pane's.
  EXPECT_EQ(SendMessageW(pane->hwnd(), vorn::QVX_WM_PROCESSCOMMAND, valdrin::command_id(u"EditCopy"), 0), 0);
  com3->remove_property(ids::session_running);
  session->Release();
}

// The click kinds are bits, and the result keeps those in 9: a left click (1) gives 1, right (2)
// and middle (4) give 0. A double click arrives as 9, the left bit together with bit 8.
TEST_F(DevicesPane, ADoubleClickStartsASessionOrBringsItsWindowForward) {
  make();
  auto com3 = port(u"ttyUSB0", 11, u"COM3");
  auto com4 = port(u"ttyUSB1", 12, u"COM4");
  pane->add_row(com3);
  pane->add_row(com4);
  // Single left, right and middle clicks do nothing here.
  for (std::int32_t kind : {1, 2, 4}) EXPECT_EQ(pane->on_row_activated(0, kind), kind & 9);
  EXPECT_TRUE(started.empty());
  pane->on_row_activated(0, 9);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], com3);
  // A made-up handle that is only passed on and compared; no window stands behind it.
  HWND document = reinterpret_cast<HWND>(0x1234);
  auto* session = new valdrin_test::stand_in_session(u"COM4", document);
  com4->set_property(ids::session_running, std::make_shared<valdrin::sessions::SessionRunning>(
                                               com_ptr<vuvurizo::IVuvurizoSession>(session)));
  // COM4 already has a session, so its document is brought forward and no second start is
  // requested.
  pane->on_row_activated(1, 9);
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(host->activated, std::vector<HWND>{document});
  com4->remove_property(ids::session_running);
  session->Release();
}

TEST_F(DevicesPane, EnterStartsASessionOnTheSelectedRowOnly) {
  make();
  auto com3 = port(u"ttyUSB0", 11, u"COM3");
  pane->add_row(com3);
  // The messages are made by hand and given to the handler directly, so neither focus nor the
  // message queue plays a part.
  const valdrin::lv::key_message enter{WM_KEYDOWN, VK_RETURN, 0}, other{WM_KEYDOWN, 'A', 0};
  EXPECT_TRUE(pane->on_key(enter));  // no selection: handled, nothing started
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(pane->on_key(other));
  select(0);
  EXPECT_TRUE(pane->on_key(enter));
  EXPECT_EQ(started, std::vector<node_ptr>{com3});
}

TEST_F(DevicesPane, TheKeyboardMenuPointIsTheMiddleOfTheSelectedRow) {
  make(320, 200);
  for (std::uint32_t i = 0; i < 3; ++i)
    pane->add_row(port(u"tty" + std::u16string(1, char16_t(u'0' + i)), 20 + i,
                       u"COM" + std::u16string(1, char16_t(u'3' + i))));
  headless::run_until_idle();
  select(2);
  auto& list = pane->list();
  const POINT p = pane->keyboard_menu_point();
  EXPECT_EQ(p.x, LONG(list.client_width() / 2));
  // Row 2 begins two row heights below the header, so its middle lies at 2.5. The fraction is cut
  // off, as in the conversion to LONG expected here.
  EXPECT_EQ(p.y, LONG(list.header_height() + list.row_height() * 2.5));
  select(-1);
  // Cleared as well, so that no selection is left whatever an anchor of -1 does.
  list.selection->clear();
  EXPECT_EQ(pane->keyboard_menu_point().x, 0);
}

TEST_F(DevicesPane, TheWindowJoinsTheSessionsAndLeavesThemWhenDestroyed) {
  make();
  EXPECT_EQ(sessions->clients.size(), 1u);
  EXPECT_EQ(GetWindowLongW(pane->list().hwnd, GWL_ID), device_pane::list_id);
  EXPECT_EQ(GetParent(pane->list().hwnd), pane->hwnd());
  // Only the window goes; the pane object lives on and has to forget its handle. TearDown then
  // destroys a pane that has no window any more.
  DestroyWindow(pane->hwnd());
  EXPECT_TRUE(sessions->clients.empty());
  EXPECT_EQ(pane->hwnd(), nullptr);
}

TEST_F(DevicesPane, SnapshotsOfTwoPortsOneWithASessionLightAndDarkAtTwoScales) {
  headless::driven_clock clock;
  // The icons have to be registered before a frame is drawn, as both the rows' own icons and the
  // overlay looked for below are rendered from them.
  ASSERT_TRUE(host->register_icons(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(107)));
  for (const bool dark : {false, true}) {
    for (const UINT dpi : {96u, 144u}) {
      headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, dpi}});
      // The pane keeps its size in DIPs: 300 by 90 pixels at 96 dpi and 450 by 135 at 144.
      make(int(300 * dpi / 96), int(90 * dpi / 96));
      if (dark) pane->list().set_color_table(&vorn::theme::details::dark_color_table());
      auto com3 = port(u"ttyUSB0", 11, u"COM3", u"FT232R USB UART");
      auto com4 = port(u"ttyUSB1", 12, u"COM4", u"CP2102 USB to UART Bridge Controller");
      for (auto& n : {com3, com4}) icons[n.get()] = host->render_hicon(0x42E21BF0u, 16, 16, 0);
      pane->add_row(com3);
      pane->add_row(com4);
      pane->update_row(com3.get(), false);  // a session runs on COM3
      pane->on_animation_timer(0);
      select(1);
      // Moves past the list's layout throttle, so that the snapshot shows the rows as they are
      // now.
      clock.advance(2000);
      pane->list().update_layout();
      headless::run_until_idle();
      const std::string name = std::string(TESS_TEST_OUTPUT_DIR) + "/devices_pane_" +
                               (dark ? "dark" : "light") + "_" + std::to_string(dpi * 100 / 96) + ".png";
      ASSERT_TRUE(headless::save_png(pane->list().hwnd, name));
      cairo_surface_t* shot = headless::snapshot(pane->list().hwnd);
      ASSERT_NE(shot, nullptr);
      cairo_surface_flush(shot);
      // The overlay's dark green fills part of the first row's icon square.
      const int stride = cairo_image_surface_get_stride(shot);
      const auto* data = cairo_image_surface_get_data(shot);
      // The list measures in DIPs and the snapshot in pixels, so both edges of the row are scaled:
      // by 1 at 96 dpi, by 1.5 at 144.
      const int row_top = int(std::lround((pane->list().header_height()) * dpi / 96.0));
      const int row_bottom =
          int(std::lround((pane->list().header_height() + pane->list().row_height()) * dpi / 96.0));
      // Counts exact matches of one colour with the alpha byte masked off. Blended edge pixels do
      // not match, hence the test asks for some pixels and not for a fixed number.
      int overlay_pixels = 0;
      for (int y = row_top; y < row_bottom; ++y)
        for (int x = 0; x < int(30 * dpi / 96); ++x)
          if ((reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] & 0xFFFFFFu) == 0x1F6B3Au)
            ++overlay_pixels;
      EXPECT_GT(overlay_pixels, 0) << name;
      cairo_surface_destroy(shot);
      // The next round gets the same nodes back, and a frame left on them would make a row look as
      // if it were running.
      com3->remove_property(ids::animation_frame);
      pane.reset();
      DestroyWindow(parent);
      parent = nullptr;
      for (auto& [node, icon] : icons) DestroyIcon(icon);
      // The handles are already destroyed; without clearing the map, TearDown would destroy them a
      // second time.
      icons.clear();
    }
  }
}

// Columns that fit the list (the last one stretched to its edge) need no horizontal scroll bar,
// at every scale and after a resize; a column wider than the list does.
TEST_F(DevicesPane, TheListShowsAHorizontalScrollBarOnlyWhenItsColumnsDoNotFit) {
  const struct {
    UINT dpi;
    int width, height, resized_width;
  } cases[] = {{96, 320, 160, 437}, {120, 401, 203, 555}, {144, 481, 241, 330}};
  // The odd sizes matter: 401 pixels at 120 dpi are 320.8 DIPs, and rounding must not make the
  // columns a fraction wider than the list. The last case shrinks the pane, from 481 to 330, while
  // the others widen it.
  for (const auto& c : cases) {
    headless::set_monitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, c.dpi}});
    make(c.width, c.height);
    pane->add_row(port(u"ttyUSB0", 11, u"COM3", u"FT232R USB UART"));
    headless::run_until_idle();
    HWND list = pane->list().hwnd;
    // The style is read anew on each call, because the bar comes and goes with the layout.
    auto horizontal_bar = [&] { return (GetWindowLongPtrW(list, GWL_STYLE) & WS_HSCROLL) != 0; };
    EXPECT_FALSE(horizontal_bar()) << c.dpi;
    SetWindowPos(pane->hwnd(), nullptr, 0, 0, c.resized_width, c.height, SWP_NOZORDER | SWP_NOMOVE);
    headless::run_until_idle();
    EXPECT_FALSE(horizontal_bar()) << c.dpi << " resized";
    // At 96 dpi the first column alone now takes up the full 437, so the ones after it cannot fit.
    // The width is written straight into the column, and `refresh_column` makes the list take
    // notice.
    pane->list().columns[0].width = float(c.resized_width);
    pane->list().refresh_column(0);
    headless::run_until_idle();
    EXPECT_TRUE(horizontal_bar()) << c.dpi << " wide column";
    pane.reset();
    DestroyWindow(parent);
    parent = nullptr;
  }
}

TEST_F(DevicesPane, TheAnimationOfManyRowsAsksOnlyTheVisibleRowsOncePerFrame) {
  headless::driven_clock clock;
  make(320, 200);
  std::vector<node_ptr> nodes;
  // The port numbers run from 0 to 199, below the limit of 256, so each node gets a row, COM0
  // included.
  for (std::uint32_t i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    nodes.push_back(port(u"tty" + std::u16string(n.begin(), n.end()), 100 + i,
                         u"COM" + std::u16string(n.begin(), n.end())));
    pane->add_row(nodes.back());
  }
  auto& list = pane->list();
  clock.advance(2000);
  list.update_layout();
  headless::run_until_idle();
  pane->update_row(nodes[0].get(), false);
  headless::run_until_idle();
  // Rounded up, because a row cut off by the lower edge is drawn as well.
  const double visible = std::ceil((list.client_height() - list.header_height()) / list.row_height());
  const std::uint64_t layouts_before = list.counters.layouts;
  // Ten seconds of animation driven by the pane's own timer.
  for (int tick = 0; tick < 20; ++tick) {
    const std::uint64_t asked = list.counters.text_requests;
    const int frame = pane->current_frame();
    // One period makes the timer due once, so exactly one frame step is expected per round.
    clock.advance(device_pane::animation_period_ms);
    headless::run_until_idle();
    EXPECT_EQ(pane->current_frame(), (frame + 1) % 4);
    // Bounded by what is visible and not by the 200 rows; one row more is tolerated.
    EXPECT_LE(double(list.counters.text_requests - asked), visible + 1) << tick;
  }
  // One layout per frame at most: a paint only lays out the rows when a frame changed.
  EXPECT_LE(list.counters.layouts - layouts_before, 20u);
  EXPECT_EQ(pane->row_count(), 200u);
}

// The overlay's pixels in the first row's icon square.
std::vector<std::uint32_t> icon_square(HWND list, float header_height, float row_height) {
  cairo_surface_t* shot = headless::snapshot(list);
  std::vector<std::uint32_t> pixels;
  // Empty on failure. Two empty results are equal, so a test that expects different pictures fails
  // instead of passing by accident.
  if (!shot) return pixels;
  cairo_surface_flush(shot);
  // The stride counts bytes and may exceed the visible width, so a line is located on the byte
  // pointer before the cast to pixels.
  const int stride = cairo_image_surface_get_stride(shot);
  const auto* data = cairo_image_surface_get_data(shot);
  // Uses the list's DIP measures as pixel positions, which holds at 96 dpi only.
  for (int y = int(header_height); y < int(header_height + row_height); ++y)
    for (int x = 0; x < 24; ++x)
      pixels.push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x]);
  cairo_surface_destroy(shot);
  return pixels;
}

// A frame redraws the running row's icon alone; the timer rests while the list cannot be seen
// (its window minimized or on another workspace, or the pane hidden) and runs again once the list
// paints.
TEST_F(DevicesPane, TheAnimationRedrawsTheIconsAloneAndRestsWhileTheListIsNotSeen) {
  headless::driven_clock clock;
  make(300, 90);
  auto com3 = port(u"ttyUSB0", 11, u"COM3");
  auto com4 = port(u"ttyUSB1", 12, u"COM4");
  pane->add_row(com3);
  pane->add_row(com4);
  pane->update_row(com4.get(), false);  // a session runs on COM4, the second row
  auto& list = pane->list();
  clock.advance(2000);
  list.update_layout();
  headless::run_until_idle();
  // The timer is called directly and the update area is read before the queue runs, since painting
  // would empty it.
  pane->on_animation_timer(0);
  RECT update{};
  ASSERT_TRUE(GetUpdateRect(list.hwnd, &update, FALSE));
  const float top = list.header_height() + list.row_height();
  // Row 1 starts one row height below the header. The icon's square is as wide as the row is high,
  // after the cell's left padding, and all edges are rounded outwards to whole pixels.
  EXPECT_EQ(update,
            (RECT{0, LONG(std::floor(top)), LONG(std::ceil(list.style().cell_padding[0] + list.row_height())),
                  LONG(std::ceil(top + list.row_height()))}));
  // The paint sends the display no more than the icon.
  struct sent_area final : tess::winsys::display_backend {
    long pixels = 0;
    void window_changed(HWND, const RECT&, bool) override {}
    void window_destroyed(HWND) override {}
    // Areas are added up, so a spot painted twice counts twice and the limit below also catches
    // repeated painting.
    void window_painted(HWND, cairo_surface_t*, const RECT& dirty) override {
      pixels += (dirty.right - dirty.left) * (dirty.bottom - dirty.top);
    }
  } display;
  // The backend is a local object, so it is taken out again right after the paint, before it can
  // go out of scope.
  tess::winsys::set_display_backend(&display);
  headless::run_until_idle();
  tess::winsys::set_display_backend(nullptr);
  EXPECT_GT(display.pixels, 0);
  EXPECT_LE(display.pixels, (update.right - update.left) * (update.bottom - update.top));

  struct hiding {
    const char* what;
    std::function<void(bool)> hide;
  };
  // Each entry can hide and show again, which leaves the list visible for the next way of hiding.
  const hiding hidings[] = {
      {"minimized", [&](bool hide) { ShowWindow(parent, hide ? SW_MINIMIZE : SW_RESTORE); }},
      {"hidden", [&](bool hide) { ShowWindow(pane->hwnd(), hide ? SW_HIDE : SW_SHOW); }},
      // The display keeps the window on another workspace.
      {"on another workspace", [&](bool hide) { tess::winsys::set_display_cloaked(parent, hide); }},
  };
  for (const hiding& h : hidings) {
    SCOPED_TRACE(h.what);
    h.hide(true);
    headless::run_until_idle();
    // Hiding need not stop the timer at once. One period passes, so that a tick can find the list
    // unseen and let the timer rest.
    clock.advance(device_pane::animation_period_ms);
    headless::run_until_idle();
    EXPECT_FALSE(pane->timer_running());
    const int frame = pane->current_frame();
    // Ten periods would move a running animation by 10 mod 4 = 2 frames. With a multiple of four
    // the frame would look unchanged even if the timer had kept going.
    clock.advance(10 * device_pane::animation_period_ms);
    headless::run_until_idle();
    EXPECT_EQ(pane->current_frame(), frame);
    h.hide(false);
    // The idle run lets the list paint, and it is this paint that sets the timer going again.
    headless::run_until_idle();
    EXPECT_TRUE(pane->timer_running());
    clock.advance(device_pane::animation_period_ms);
    headless::run_until_idle();
    EXPECT_NE(pane->current_frame(), frame);
  }
  com4->remove_property(ids::animation_frame);
}

TEST_F(DevicesPane, TheAnimationRepaintsEachFrameWithoutLayingTheRowsOut) {
  headless::driven_clock clock;
  ASSERT_TRUE(host->register_icons(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(107)));
  make(300, 90);
  auto com3 = port(u"ttyUSB0", 11, u"COM3", u"FT232R USB UART");
  icons[com3.get()] = host->render_hicon(0x42E21BF0u, 16, 16, 0);
  pane->add_row(com3);
  auto com4 = port(u"ttyUSB1", 12, u"COM4");  // rows without a session below it
  auto com5 = port(u"ttyUSB2", 13, u"COM5");
  pane->add_row(com4);
  pane->add_row(com5);
  pane->update_row(com3.get(), false);  // a session runs on COM3
  auto& list = pane->list();
  clock.advance(2000);
  list.update_layout();
  headless::run_until_idle();
  // Taken once the first layout is done, so any increase afterwards belongs to the animation.
  const std::uint64_t layouts = list.counters.layouts, asked = list.counters.text_requests;
  std::vector<std::vector<std::uint32_t>> frames{
      icon_square(list.hwnd, list.header_height(), list.row_height())};
  // Ten seconds of animation driven by the pane's own timer.
  for (int tick = 0; tick < 20; ++tick) {
    const std::uint64_t painted = list.counters.cells_painted, rows = list.counters.rows_painted;
    clock.advance(device_pane::animation_period_ms);
    headless::run_until_idle();
    // Only the icon's cell and its row, and the row below that shares its last pixel row: the
    // other cells and the third row are outside the repainted square.
    for (const std::uint64_t more :
         {list.counters.cells_painted - painted, list.counters.rows_painted - rows}) {
      EXPECT_GE(more, 1u) << tick;
      EXPECT_LE(more, 2u) << tick;
    }
    // Together with the picture taken before the loop this makes five: frames 0 to 3 and then 0
    // again, which is why the last is compared with the first.
    if (tick < 4) frames.push_back(icon_square(list.hwnd, list.header_height(), list.row_height()));
  }
  EXPECT_EQ(list.counters.layouts, layouts);
  EXPECT_EQ(list.counters.text_requests, asked);
  // Each repaint shows the next frame: four different pictures, then the first again.
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = i + 1; j < 4; ++j) EXPECT_NE(frames[i], frames[j]) << i << " " << j;
  EXPECT_EQ(frames[4], frames[0]);
  // A session's end still lays the rows out (through the throttle).
  pane->update_row(com3.get(), true);
  // Time must pass before the throttle lets the layout through; the end of the session alone does
  // not cause it at once.
  clock.advance(2000);
  headless::run_until_idle();
  EXPECT_GT(list.counters.layouts, layouts);
  com3->remove_property(ids::animation_frame);
}

}  // namespace

TEST_F(DevicesPane, RightClickShiftF10AndTheMenuKeyOpenTheDevicesMenuAtTheRow) {
  com_ptr<menu_site> site{make_value<menu_site>().get()};
  valdrin::register_state_keys(*site);
  // Created before the pane and kept, so that the tests below can check that the very same list is
  // shown and not one with equal contents.
  const auto menu = site->CreateMenuFromItems(valdrin::command_id(valdrin::devices_menu_name), {});
  make(320, 200, site.get());
  for (std::uint32_t i = 0; i < 3; ++i)
    pane->add_row(port(u"tty" + std::u16string(1, char16_t(u'0' + i)), 20 + i,
                       u"COM" + std::u16string(1, char16_t(u'3' + i))));
  headless::run_until_idle();
  auto& list = pane->list();
  // One and a half row heights below the header is the middle of row 1. The click takes screen
  // coordinates, hence the conversion.
  POINT on_row{40, LONG(list.header_height() + list.row_height() * 1.5)};
  ClientToScreen(list.hwnd, &on_row);
  headless::click(headless::button::right, on_row);
  headless::run_until_idle();
  // The right click selects the row under it, so the menu's commands act on the device that was
  // clicked.
  EXPECT_EQ(list.selection->first_selected(), 1);
  ASSERT_EQ(site->shown.size(), 1u);
  EXPECT_EQ(site->shown[0].menu, menu);
  EXPECT_EQ(site->shown[0].at.x, on_row.x);
  EXPECT_EQ(site->shown[0].at.y, on_row.y);
  // From the keyboard the menu opens at the middle of the selected row.
  POINT middle = pane->keyboard_menu_point();
  // The pane gives the point in the list's client coordinates, while the menu is shown at a screen
  // position.
  ClientToScreen(list.hwnd, &middle);
  const std::pair<int, std::vector<int>> keys[] = {{VK_F10, {VK_SHIFT}}, {VK_APPS, {}}};
  for (const auto& [key, modifiers] : keys) {
    site->shown.clear();
    headless::key_press(key, modifiers);
    headless::run_until_idle();
    ASSERT_EQ(site->shown.size(), 1u) << key;
    EXPECT_EQ(site->shown[0].menu, menu);
    EXPECT_EQ(site->shown[0].at.x, middle.x) << key;
    EXPECT_EQ(site->shown[0].at.y, middle.y) << key;
  }
  // Shift+F10 sent at once with Shift let go first, and held until F10 repeats: one menu each.
  const std::vector<std::pair<int, bool>> sequences[] = {
      {{VK_SHIFT, true}, {VK_F10, true}, {VK_SHIFT, false}, {VK_F10, false}},
      {{VK_SHIFT, true}, {VK_F10, true}, {VK_F10, true}, {VK_F10, true}, {VK_F10, false}, {VK_SHIFT, false}},
  };
  for (const auto& sequence : sequences) {
    site->shown.clear();
    // All keys are queued before the idle run. In the first sequence Shift is already up when F10
    // is handled, so the state at the time of the key press has to count; in the second the
    // repeats of F10 must not open more menus.
    for (const auto& [key, down] : sequence) down ? headless::key_down(key) : headless::key_up(key);
    headless::run_until_idle();
    EXPECT_EQ(site->shown.size(), 1u) << sequence.size();
  }
}

TEST_F(DevicesPane, TheKeyboardSelectionAndTheFocusAreDrawn) {
  make(300, 120);
  pane->add_row(port(u"ttyUSB0", 11, u"COM3"));
  pane->add_row(port(u"ttyUSB1", 12, u"COM4"));
  headless::run_until_idle();
  auto& list = pane->list();
  // A pixel of a row's background right of its text.
  auto background = [&](int row) {
    cairo_surface_t* shot = headless::snapshot(list.hwnd);
    // Without a snapshot each call gives 0, and the comparisons for a difference below then fail.
    if (!shot) return 0u;
    cairo_surface_flush(shot);
    const int y = int(list.header_height() + list.row_height() * (row + 0.5));
    // Near the right edge there is no text, so the pixel shows the row's background.
    const int x = int(list.client_width()) - 6;
    const auto* line = cairo_image_surface_get_data(shot) + y * cairo_image_surface_get_stride(shot);
    const std::uint32_t pixel = reinterpret_cast<const std::uint32_t*>(line)[x] & 0xFFFFFFu;
    cairo_surface_destroy(shot);
    return pixel;
  };
  const std::uint32_t plain = background(0);
  // Focus given to the pane goes on to its list.
  SetFocus(pane->hwnd());
  EXPECT_EQ(GetFocus(), list.hwnd);
  headless::key_press(VK_DOWN);
  headless::run_until_idle();
  // With nothing selected before, the Down key picks the first row.
  EXPECT_EQ(list.selection->first_selected(), 0);
  const std::uint32_t focused = background(0);
  EXPECT_NE(focused, plain);
  EXPECT_TRUE(
      headless::save_png(list.hwnd, std::string(TESS_TEST_OUTPUT_DIR) + "/devices_pane_keyboard.png"));
  EXPECT_EQ(background(1), plain);
  SetFocus(parent);
  headless::run_until_idle();
  // The selection stays but is drawn differently without the focus, so there are three looks:
  // plain, selected with focus, selected without.
  EXPECT_NE(background(0), focused);
  EXPECT_NE(background(0), plain);
}

namespace {

// Toolbar controls for a command site outside the shell's main window (no rebar).
class toolbar_owner : public vorn::commands::command_bar_owner {
 public:
  vorn::rebar::rebar* rebar() const override { return nullptr; }
  // All toolbars of one owner come from the same toolbar site, which takes the place of the one in
  // the shell's main window.
  std::shared_ptr<vorn::toolbar::toolbar> create_toolbar(std::uint32_t style) override {
    return site_->create_toolbar(style);
  }
  void place_below_rebar(int) override {}

 private:
  std::shared_ptr<vorn::toolbar::site> site_ = vorn::toolbar::make_site();
};

// A command site with the extension's commands and the Devices toolbar's list; `owner` makes
// its toolbars and must outlive it.
com_ptr<menu_site> toolbar_site(toolbar_owner& owner) {
  com_ptr<menu_site> site{make_value<menu_site>().get()};
  site->attach_command_bars(&owner);
  // The catalog is bound first, because the command batch below is made from it.
  valdrin::bind_module_catalog(valdrin::module_catalog(), nullptr, {}, nullptr, valdrin::module_handle());
  valdrin::register_state_keys(*site);
  auto batch = valdrin::make_command_batch(valdrin::module_catalog(), {});
  valdrin::register_commands(*site, batch);
  std::vector<vorn::commands::list_item> items;
  for (const char16_t* name : {u"SessionStart", u"SessionStop", u"SessionEdit"})
    items.push_back({nullptr, {}, valdrin::command_id(name), 0});
  // The list is filled under the toolbar's name before the site is given to a pane, so the buttons
  // are there when the pane builds its toolbar.
  site->GetCommandList(valdrin::command_id(valdrin::devices_toolbar_name), true,
                       valdrin::devices_toolbar_kind)
      ->insert_items(items, 0, true);
  return site;
}

RECT rect_in(HWND parent, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  // A RECT is laid out as two points, so both corners are mapped in one call; null as the source
  // window means screen coordinates.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace

TEST_F(DevicesPane, TheToolbarSpansTheTopWithoutMarginsAndTheListFillsTheRest) {
  toolbar_owner owner;
  const auto site = toolbar_site(owner);
  make(320, 160, site.get());
  ASSERT_TRUE(pane->toolbar());
  // A 21-pixel icon (16 at the site's scale of 1.3) between paddings of 3, and no margin.
  const int bar = 27;
  for (const auto& [width, height] : {std::pair{320, 160}, std::pair{517, 303}, std::pair{200, 90}}) {
    // The sizes grow and then shrink below the first one, so a toolbar or list that follows only
    // one direction is noticed.
    SetWindowPos(pane->hwnd(), nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE);
    headless::run_until_idle();
    const RECT toolbar = rect_in(pane->hwnd(), pane->toolbar());
    const RECT list = rect_in(pane->hwnd(), pane->list().hwnd);
    EXPECT_EQ(toolbar.left, 0) << width;
    EXPECT_EQ(toolbar.top, 0) << width;
    EXPECT_EQ(toolbar.right, width) << width;
    EXPECT_EQ(toolbar.bottom, bar) << width;
    EXPECT_EQ(list.left, 0) << width;
    EXPECT_EQ(list.top, bar) << width;
    EXPECT_EQ(list.right, width) << width;
    EXPECT_EQ(list.bottom, height) << width;
  }
  // At 150 % the toolbar keeps its height in DIPs.
  headless::set_monitor_dpi(0, 144);
  headless::run_until_idle();
  // Sized after the idle run, so the change of scale has already reached the pane and the layout
  // below uses the new one.
  SetWindowPos(pane->hwnd(), nullptr, 0, 0, 480, 240, SWP_NOZORDER | SWP_NOMOVE);
  headless::run_until_idle();
  const RECT toolbar = rect_in(pane->hwnd(), pane->toolbar());
  const RECT list = rect_in(pane->hwnd(), pane->list().hwnd);
  EXPECT_EQ(toolbar.right, 480);
  // 27 times 1.5 is 40.5, so 40 and 41 are both accepted. The list has to start exactly where the
  // toolbar ends, whichever it is.
  EXPECT_NEAR(toolbar.bottom, 27 * 1.5, 0.5);
  EXPECT_EQ(list.top, toolbar.bottom);
  EXPECT_EQ(list.bottom, 240);
}

TEST_F(DevicesPane, TheToolbarGreysTheSessionCommandsItCannotRunAndHidesNone) {
  toolbar_owner owner;
  const auto site = toolbar_site(owner);
  make(320, 160, site.get());
  auto com3 = port(u"ttyUSB0", 11, u"COM3");
  pane->add_row(com3);
  const auto bar = site->GetVisList(valdrin::command_id(valdrin::devices_toolbar_name))->as_toolbar();
  auto state = [&](const char16_t* name) {
    // Both steps are needed before a button is read: the first works out the commands' states, the
    // second carries them over to the lists.
    site->UpdateCommands();
    site->RefreshLists();
    const auto* button = bar->find(valdrin::command_id(name));
    // A missing button gives all bits set, which matches none of the expected values, so it cannot
    // pass for a usable one.
    return button ? button->state() & (vorn::toolbar::state::disabled | vorn::toolbar::state::hidden) : ~0u;
  };
  constexpr std::uint32_t grey = vorn::toolbar::state::disabled, usable = 0;
  struct {
    long long selected;
    bool running;
    std::uint32_t start, stop, edit;
  } const cases[] = {
      {-1, false, grey, grey, grey}, {0, false, usable, grey, grey}, {0, true, grey, usable, usable}};
  auto* session = new valdrin_test::stand_in_session(u"COM3");
  // The order of the cases matters: the session is put on the node in the last one and stays there
  // until the end, so a case without a session could not follow it.
  for (const auto& c : cases) {
    if (c.running)
      com3->set_property(ids::session_running, std::make_shared<valdrin::sessions::SessionRunning>(
                                                   com_ptr<vuvurizo::IVuvurizoSession>(session)));
    if (c.selected < 0) {
      pane->list().selection->clear();
      pane->update_command_states();
    } else {
      select(c.selected);
    }
    EXPECT_EQ(state(u"SessionStart"), c.start) << c.selected << c.running;
    EXPECT_EQ(state(u"SessionStop"), c.stop) << c.selected << c.running;
    EXPECT_EQ(state(u"SessionEdit"), c.edit) << c.selected << c.running;
  }
  com3->remove_property(ids::session_running);
  session->Release();
}

namespace {

// What the parent window does when it gets WM_DESTROY (before its children get theirs).
std::function<void()>& on_parent_destroy() {
  // A window procedure is a plain function and cannot capture anything, so the test leaves its
  // action here.
  static std::function<void()> action;
  return action;
}

LRESULT parent_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The action is taken out before it runs, so it runs once even if it leads to another
  // WM_DESTROY.
  if (message == WM_DESTROY && on_parent_destroy()) std::exchange(on_parent_destroy(), nullptr)();
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

TEST_F(DevicesPane, APaneDestroyedWhileItsParentGoesIsNotReachedByItsWindowsLastMessages) {
  toolbar_owner owner;
  const auto site = toolbar_site(owner);
  make(320, 160, site.get());
  pane->add_row(port(u"ttyUSB0", 11, u"COM3"));
  pane->list().selection->select_anchor(0);
  headless::run_until_idle();
  // Copied now, because the pane that knows these handles is gone when they are checked.
  const HWND window = pane->hwnd(), list = pane->list().hwnd;
  // As the shell closes: its main window's WM_DESTROY releases the extension and its pane.
  SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&parent_procedure));
  on_parent_destroy() = [this] { pane.reset(); };
  // The parent hears WM_DESTROY before its children do, so the pane object is deleted in the
  // middle of this call. The windows below must be gone afterwards, and none of their last
  // messages may reach the deleted pane.
  DestroyWindow(parent);
  // Keeps TearDown from destroying the window again.
  parent = nullptr;
  EXPECT_FALSE(pane);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(IsWindow(list));
}
