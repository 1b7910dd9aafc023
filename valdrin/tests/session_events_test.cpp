// The extension between the terminal sessions, the device tree and its Devices pane.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/thread.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "quarn/ui_return.hpp"
#include "valdrin/device_properties.hpp"
#include "valdrin/extension.hpp"
#include "valdrin/host/activator_part.hpp"
#include "valdrin/module.hpp"
#include "valdrin/pane/device_pane.hpp"
#include "valdrin/tests/fake_host.hpp"
#include "valdrin/tests/session_stand_ins.hpp"
#include "valdrin/tests/stand_ins.hpp"
#include "valdrin/tests/ui_host.hpp"
#include "vintrop/services/async_context.hpp"
#include "vintrop/sites/general/site.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/base/services/services_impl.hpp"

namespace {

namespace headless = tess::headless;
namespace ids = properties::ids;
using valdrin::extension_t;
using valdrin_test::ui_host;
using vorn::com::details::com_ptr;
using vorn::com::details::make_value;

struct SessionEvents : ::testing::Test {
  valdrin_test::mutex_folders folders;
  com_ptr<valdrin_test::fake_host> host{make_value<valdrin_test::fake_host>()};
  com_ptr<valdrin_test::stand_in_tree> tree{make_value<valdrin_test::stand_in_tree>()};
  com_ptr<valdrin::telemetry_processor> telemetry{make_value<valdrin::telemetry_processor>()};
  std::shared_ptr<vorn::services::IServices::handle> tree_service;
  com_ptr<extension_t> extension;
  HWND parent = nullptr;

  void SetUp() override {
    headless::reset();
    // The host and the tree service must be in place before the extension is initialised, because
    // that is where it gets the tree from.
    valdrin::set_host(host.get());
    tree_service = host->services->register_service(
        tree::device_tree_service,
        [this](void*, void* out) {
          *static_cast<com_ptr<tree::IDeviceTree>*>(out) = com_ptr<tree::IDeviceTree>(tree.get());
          return false;
        },
        true);
    extension = com_ptr<extension_t>(make_value<extension_t>().get());
    extension->initialise(nullptr, nullptr, {}, nullptr);
    // Keeping the processor in the fixture lets hits() read the queue that the extension fills.
    extension->hold_telemetry(com_ptr<valdrin::ITelemetryProcessor>(telemetry.get()));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"tess.test.session.parent";
    RegisterClassExW(&wc);
    parent = CreateWindowExW(0, u"tess.test.session.parent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 150,
                             nullptr, nullptr, nullptr, nullptr);
    auto& pane = extension->pane();
    // Turns the device instance into a port name, so a row with instance 3 shows COM3. Only one
    // digit is added, so tests must use instances 0 to 9.
    pane.set_port_name_reader([](std::uint32_t dev_inst, std::optional<std::u16string>& name) {
      name = u"COM" + std::u16string(1, char16_t(u'0' + dev_inst));
      return std::uint32_t(0);
    });
    extension->set_pane_window(pane.create(nullptr, parent, u"Devices"));
  }
  // The extension is shut down and released while the host and the parent window still exist; only
  // then are these taken away, and the window layer is reset last.
  void TearDown() override {
    extension->shutdown();
    extension = nullptr;
    DestroyWindow(parent);
    valdrin::set_host(nullptr);
    headless::reset();
  }
  // Creates the category first and then the port node, whose pointer replaces the category's. The
  // instance property must be set before add_row, since the pane's reader makes the port name from
  // it.
  std::shared_ptr<tree::device_tree_node> row(std::u16string name, std::uint32_t dev_inst) {
    auto node = tree->get_or_create(u"My Computer\xFFFFSerial", true).first;
    node = tree->get_or_create(name, true).first;
    node->set_property(ids::dev_inst, std::make_shared<valdrin::device_properties::DevInst>(dev_inst));
    extension->pane().add_row(node);
    return node;
  }
  // Joins the category and the first value, so the first session's start reads "sesstart 0". The
  // second value is left out and is checked on the queue where it matters.
  std::vector<std::string> hits() const {
    std::vector<std::string> out;
    for (const auto& h : telemetry->queued()) out.push_back(h.category + " " + std::to_string(h.l1));
    return out;
  }
};

TEST_F(SessionEvents, ASessionMarksItsPortsRowWhileItRuns) {
  auto com3 = row(u"ttyUSB0", 3);
  auto com4 = row(u"ttyUSB1", 4);
  auto* first = new valdrin_test::stand_in_session(u"COM3");
  // The lower-case name must still reach the row whose reader gives COM4.
  auto* second = new valdrin_test::stand_in_session(u"com4");
  extension->OnSessionStarted(first);
  extension->OnSessionStarted(second);
  auto& pane = extension->pane();
  EXPECT_NE(com3->find_property(ids::session_running), nullptr);
  // The two rows are checked for different properties: the session mark on one and the animation
  // frame on the other. Both must be gone after the stops.
  EXPECT_NE(com4->find_property(ids::animation_frame), nullptr);
  EXPECT_EQ(pane.running_nodes().size(), 2u);
  EXPECT_TRUE(pane.timer_running());
  extension->OnSessionStopped(first);
  extension->OnSessionStopped(second);
  EXPECT_EQ(com3->find_property(ids::session_running), nullptr);
  EXPECT_EQ(com4->find_property(ids::animation_frame), nullptr);
  // The timer serves all running rows together, so it has to stop once the last session has ended.
  EXPECT_FALSE(pane.timer_running());
  EXPECT_EQ(hits(), (std::vector<std::string>{"sesstart 0", "sesstart 1", "sesstop 0", "sesstop 1"}));
  first->Release();
  second->Release();
}

TEST_F(SessionEvents, SessionsOnUnknownPortsAreCountedButMarkNothing) {
  auto com3 = row(u"ttyUSB0", 3);
  // Com3 has a mixed-case prefix that is not recognised, COM has no number and makes the port
  // lookup throw, and COM9 has no row. None of this may escape from the handlers, and each session
  // still uses up a number, which gives 0, 1 and 2.
  for (const char16_t* name : {u"Com3", u"COM", u"COM9"}) {
    auto* session = new valdrin_test::stand_in_session(name);
    extension->OnSessionStarted(session);
    extension->OnSessionStopped(session);
    session->Release();
  }
  EXPECT_EQ(com3->find_property(ids::session_running), nullptr);
  EXPECT_FALSE(extension->pane().timer_running());
  EXPECT_EQ(hits(), (std::vector<std::string>{"sesstart 0", "sesstop 0", "sesstart 1", "sesstop 1",
                                              "sesstart 2", "sesstop 2"}));
}

TEST_F(SessionEvents, ARemovedDeviceEndsItsSessionAndLosesItsRow) {
  com_ptr<valdrin_test::stand_in_sessions> sessions{make_value<valdrin_test::stand_in_sessions>()};
  // The sessions service is registered only in this test, as it is the one that needs the
  // extension to end a session. The lambda holds its own reference to the object.
  auto registration = host->services->register_service(
      vuvurizo::vuvurizo_sessions_service,
      [sessions](void*, void* out) {
        *static_cast<com_ptr<vuvurizo::IVuvurizoSessions>*>(out) =
            com_ptr<vuvurizo::IVuvurizoSessions>(sessions.get());
        return false;
      },
      true);
  auto com3 = row(u"ttyUSB0", 3);
  auto* session = new valdrin_test::stand_in_session(u"COM3");
  extension->OnSessionStarted(session);
  ASSERT_TRUE(extension->pane().timer_running());
  tree->remove(u"ttyUSB0");
  // A vanished device must go through end_removed_session; close_session is a different request
  // and must not be used here.
  EXPECT_EQ(sessions->removed, std::vector<vuvurizo::IVuvurizoSession*>{session});
  EXPECT_TRUE(sessions->closed.empty());
  EXPECT_EQ(extension->pane().row_count(), 0u);
  EXPECT_FALSE(extension->pane().timer_running());
  // com3 still holds the removed node, and its mark holds a reference to the session. Taking the
  // mark off lets the Release below be the last one.
  com3->remove_property(ids::session_running);
  session->Release();
  host->services->unregister_service(registration);
}

TEST_F(SessionEvents, ScriptsAreNumberedApartFromSessions) {
  auto* script = new valdrin_test::stand_in_session(u"");
  // The script's identifier 7 travels as the second value of the start hit, while its number
  // starts at 0 in the scripts' own count.
  vuvurizo::requests::script_started_args args{7, static_cast<IAggregator*>(script)};
  vuvurizo::requests::publish_script_started(*host->services, args);
  script->Release();  // the script ends and lets its object go
  EXPECT_EQ(hits(), (std::vector<std::string>{"scriptstart 0", "scriptstop 0"}));
  EXPECT_EQ(telemetry->queued()[0].l2, 7);
}

// Here the host passed to initialise supplies a context with a UI thread id, so reports from
// another thread are queued for that thread. The tree only makes nodes and is not registered as a
// service, so the tests call OnTreeChanged themselves.
struct ReportsOfOtherThreads : ::testing::Test {
  valdrin_test::mutex_folders folders;
  com_ptr<ui_host> host{make_value<ui_host>()};
  com_ptr<valdrin_test::stand_in_tree> tree{make_value<valdrin_test::stand_in_tree>()};
  com_ptr<extension_t> extension;
  HWND parent = nullptr;

  void SetUp() override {
    headless::reset();
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the UI thread's queue
    // The test's thread plays the UI thread; reports are compared with this id, so it is set
    // before the extension starts.
    host->context.ui_thread_id = GetCurrentThreadId();
    valdrin::set_host(host.get());
    extension = com_ptr<extension_t>(make_value<extension_t>().get());
    extension->initialise(host.get(), nullptr, {}, nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"tess.test.reports.parent";
    RegisterClassExW(&wc);
    parent = CreateWindowExW(0, u"tess.test.reports.parent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 150,
                             nullptr, nullptr, nullptr, nullptr);
    extension->pane().set_port_name_reader([](std::uint32_t, std::optional<std::u16string>& name) {
      name = u"COM3";
      return std::uint32_t(0);
    });
    extension->set_pane_window(extension->pane().create(nullptr, parent, u"Devices"));
  }
  void TearDown() override {
    // Work still queued is run while the extension and its pane exist, so none is left over for
    // after the shutdown or for the next test.
    quarn::details::pump_ui_returns();
    extension->shutdown();
    extension = nullptr;
    DestroyWindow(parent);
    valdrin::set_host(nullptr);
    headless::reset();
  }
};

TEST_F(ReportsOfOtherThreads, ReachThePaneOnlyOnTheUiThread) {
  auto node = tree->get_or_create(u"ttyUSB0", true).first;
  node->set_property(ids::dev_inst, std::make_shared<valdrin::device_properties::DevInst>(1));
  auto& pane = extension->pane();
  pane.add_row(node);
  std::thread reporter([&] { extension->OnTreeChanged(node.get(), tree::change_node_removed, 0, 0); });
  // Joining first makes the next check certain: the report has been made, so a remaining row means
  // queued work and not a slow thread.
  reporter.join();
  EXPECT_EQ(pane.row_count(), 1u);  // not touched from the reporting thread
  quarn::details::pump_ui_returns();
  EXPECT_EQ(pane.row_count(), 0u);
  // On the UI thread itself a report acts at once.
  pane.add_row(node);
  // No pump follows this call, so the row can only vanish if the report is handled directly.
  extension->OnTreeChanged(node.get(), tree::change_node_removed, 0, 0);
  EXPECT_EQ(pane.row_count(), 0u);
}

TEST_F(ReportsOfOtherThreads, AreDroppedOnceTheWindowStopsResumingWork) {
  auto node = tree->get_or_create(u"ttyUSB0", true).first;
  node->set_property(ids::dev_inst, std::make_shared<valdrin::device_properties::DevInst>(1));
  auto& pane = extension->pane();
  pane.add_row(node);
  std::thread reporter([&] { extension->OnTreeChanged(node.get(), tree::change_node_removed, 0, 0); });
  reporter.join();
  // The removal is already queued when the context is cancelled. The pump must then discard it, so
  // the row stays although its node was reported as removed.
  host->context.cancellation.cancel();
  quarn::details::pump_ui_returns();
  EXPECT_EQ(pane.row_count(), 1u);
}

}  // namespace
