#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/base/environment.hpp"
#include "platform/base/thread.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/input.hpp"
#include "platform/window/windows.hpp"
#include "vorn/core/base/com/creator.hpp"
#include "vorn/core/settings/nsm/json.hpp"
#include "vuvurizo/sessions/device_path.hpp"
#include "vuvurizo/sessions/port_settings_store.hpp"
#include "vuvurizo/sessions/ports_component.hpp"
#include "vuvurizo/sessions/sessions_object.hpp"
#include "vuvurizo/terminal/terminal_view.hpp"
#include "vuvurizo/tree/device_tree.hpp"

namespace vuvurizo {
namespace {

namespace hl = tess::headless;
using namespace std::chrono_literals;
using vorn::com::details::com_ptr;
using vorn::com::details::make_value;
using vorn::nsm::details::IComponent;

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class client_impl : public vorn::com::details::object<client_impl, IVuvurizoClient> {
 public:
  std::vector<std::string> heard;
  void OnClientAdded() override { heard.push_back("added"); }
  void OnSessionStarted(IVuvurizoSession* s) override {
    heard.push_back("started " + narrow(s->port_name()));
  }
  void OnSessionStopped(IVuvurizoSession* s) override {
    heard.push_back("stopped " + narrow(s->port_name()));
  }
  static std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }
};

class settings_memory : public port_settings_store {
 public:
  std::map<std::u16string, port_settings> saved;
  port_settings load(std::u16string_view name) override {
    auto it = saved.find(std::u16string(name));
    return it == saved.end() ? port_settings{} : it->second;
  }
  void save(std::u16string_view name, const port_settings& settings) override {
    saved[std::u16string(name)] = settings;
  }
};

// A port (pty), its device-tree node, and the sessions object without a shell around it.
struct SessionsFixture : ::testing::Test {
  tess::unique_fd device_side;
  std::string port_path;
  std::shared_ptr<devices::device_tree> tree = devices::device_tree::create();
  std::shared_ptr<::tree::device_tree_node> node;
  std::shared_ptr<settings_memory> store = std::make_shared<settings_memory>();
  std::vector<std::u16string> errors;
  std::function<std::optional<port_settings>(const std::u16string&)> dialog;
  com_ptr<vorn::com::details::value<sessions_object>> sessions;
  com_ptr<vorn::com::details::value<client_impl>> client = make_value<client_impl>();

  // A new pseudo-terminal: the test plays the device on device_side, the session opens the port
  // by the path returned.
  std::string new_pty() {
    int device = -1, port = -1;
    char name[128];
    EXPECT_EQ(openpty(&device, &port, name, nullptr, nullptr), 0);
    device_side.reset(device);
    tess::close_fd(port);
    return name;
  }

  void SetUp() override {
    port_path = new_pty();
    node = tree->get_node(u"My Computer\uFFFFSerial\uFFFFttyS3", true).first;
    node->set_property(properties::ids::port_number, std::make_shared<properties::PortNumber>(3));
    node->set_property(DevicePath::static_id, std::make_shared<DevicePath>(port_path));
    session_environment environment;
    environment.store = store;
    environment.show_error = [this](std::u16string_view text) { errors.emplace_back(text); };
    environment.edit_settings = [this](HWND, const std::u16string&, const port_settings&,
                                       const std::u16string& problem) -> std::optional<port_settings> {
      return dialog ? dialog(problem) : std::nullopt;
    };
    sessions = make_value<sessions_object>(std::move(environment));
    sessions->add_client(client.get());
  }
  void TearDown() override {
    sessions->close_all();
    sessions = nullptr;
    hl::run_until_idle();
    device_side.reset();
  }
  std::string read_device(size_t want) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (out.size() < want && std::chrono::steady_clock::now() < deadline) {
      char buffer[256];
      ssize_t n = ::read(device_side.get(), buffer, sizeof buffer);
      if (n > 0)
        out.append(buffer, static_cast<size_t>(n));
      else
        std::this_thread::sleep_for(5ms);
    }
    return out;
  }
  // Runs the thread's messages until `done`; false when it is not done within `limit`, which only
  // guards against a hang (the view paces a flood in wall time, so a sanitizer build takes longer).
  bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    std::jthread watchdog([ui = GetCurrentThreadId(), limit](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any never;
      std::unique_lock lock(mutex);
      if (!never.wait_for(lock, stop, limit, [] { return false; }) && !stop.stop_requested())
        PostThreadMessageW(ui, WM_QUIT, 0, 0);
    });
    MSG msg;
    while (!done()) {
      if (GetMessageW(&msg, nullptr, 0, 0) <= 0) return false;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return true;
  }
  void wait_for(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      hl::run_until_idle();
      std::this_thread::sleep_for(5ms);
    }
  }
};

TEST_F(SessionsFixture, SessionOnANodeTypesAndShowsTheEcho) {
  auto started = sessions->start(node, u"ttyS3");
  ASSERT_TRUE(started) << (errors.empty() ? "" : client_impl::narrow(errors[0]));
  EXPECT_EQ(started->port_name(), u"COM3");
  EXPECT_EQ(started->title(), u"COM3 \u2013 115200 8N1");
  HWND window = started->document_window();
  terminal_view* view = terminal_view::from_window(window);
  ASSERT_TRUE(view);
  hl::type_text(u"AT");
  hl::key_press(VK_RETURN);
  hl::run_until_idle();
  EXPECT_EQ(read_device(3), "AT\r");
  ASSERT_EQ(::write(device_side.get(), "OK\r\n", 4), 4);
  wait_for([&] { return view->screen().line_text(0) == "OK"; });
  EXPECT_EQ(view->screen().line_text(0), "OK");
  EXPECT_EQ(client->heard, (std::vector<std::string>{"added", "started COM3"}));

  // A second start on the running port brings its document forward instead of a second session.
  EXPECT_EQ(sessions->start(node, u"ttyS3"), started);
  EXPECT_EQ(sessions->sessions().size(), 1u);

  sessions->close_session(started.get());
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(client->heard.back(), "stopped COM3");
  EXPECT_TRUE(sessions->sessions().empty());
}

TEST_F(SessionsFixture, RemovedDeviceEndsTheSessionAndTheDocumentKeepsItsText) {
  auto started = sessions->start(node, u"ttyS3");
  ASSERT_TRUE(started);
  terminal_view* view = terminal_view::from_window(started->document_window());
  ASSERT_EQ(::write(device_side.get(), "last words", 10), 10);
  wait_for([&] { return view->screen().line_text(0) == "last words"; });
  device_side.reset();
  wait_for([&] { return view->closed_message().has_value(); });
  EXPECT_EQ(view->closed_message(), u"COM3 is closed: The device was removed.");
  EXPECT_EQ(view->screen().line_text(0), "last words");
  EXPECT_EQ(client->heard.back(), "stopped COM3");
  EXPECT_TRUE(IsWindow(started->document_window()));
  // Closing the document afterwards tells nobody twice.
  sessions->close_session(started.get());
  EXPECT_EQ(std::count(client->heard.begin(), client->heard.end(), "stopped COM3"), 1);
}

TEST_F(SessionsFixture, ARemovedDevicesDocumentKeepsItsTextAndItsReturnTakesTheDocumentUp) {
  // The tree reports the removal before or after the port itself noticed it.
  for (const bool port_noticed_first : {false, true}) {
    SCOPED_TRACE(port_noticed_first);
    client->heard.clear();
    auto started = sessions->start(node, u"ttyS3");
    ASSERT_TRUE(started);
    HWND window = started->document_window();
    terminal_view* view = terminal_view::from_window(window);
    ASSERT_EQ(::write(device_side.get(), "last words", 10), 10);
    ASSERT_TRUE(pump_until([&] { return view->screen().line_text(0) == "last words"; }));
    if (port_noticed_first) {
      device_side.reset();
      ASSERT_TRUE(pump_until([&] { return view->closed_message().has_value(); }));
    }
    sessions->end_removed_session(started.get());
    hl::run_until_idle();
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(view->closed_message(), u"COM3 is closed: The device was removed.");
    EXPECT_EQ(view->screen().line_text(0), "last words");
    EXPECT_EQ(client->heard, (std::vector<std::string>{"started COM3", "stopped COM3"}));

    // The device comes back (on another device file): the stopped document goes on.
    node->set_property(DevicePath::static_id, std::make_shared<DevicePath>(new_pty()));
    auto again = sessions->start(node, u"ttyS3");
    ASSERT_TRUE(again) << (errors.empty() ? "" : client_impl::narrow(errors[0]));
    EXPECT_NE(again, started);
    EXPECT_EQ(again->document_window(), window);
    EXPECT_EQ(sessions->sessions().size(), 1u);
    EXPECT_FALSE(view->closed_message().has_value());
    EXPECT_EQ(view->screen().line_text(0), "last words");
    EXPECT_EQ(client->heard.back(), "started COM3");
    hl::type_text(u"AT");
    hl::run_until_idle();
    EXPECT_EQ(read_device(2), "AT");
    sessions->close_session(again.get());
    EXPECT_FALSE(IsWindow(window));
  }
}

TEST_F(SessionsFixture, BusyPortAndMissingDeviceAreToldToTheUser) {
  tess::unique_fd holder(::open(port_path.c_str(), O_RDWR | O_NOCTTY));
  ASSERT_EQ(flock(holder.get(), LOCK_EX), 0);
  EXPECT_FALSE(sessions->start(node, u"ttyS3"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(u"is in use"), std::u16string::npos);
  holder.reset();

  auto bare = tree->get_node(u"My Computer\uFFFFSerial\uFFFFnothing", true).first;
  EXPECT_FALSE(sessions->start(bare, u"nothing"));
  EXPECT_EQ(errors.back(), u"This device has no serial port to open.");
  EXPECT_EQ(client->heard, std::vector<std::string>{"added"});
}

TEST_F(SessionsFixture, EditedSettingsApplyToTheOpenPortAndAreRememberedPerPort) {
  store->saved[u"COM3"] = {9600, 8, parity::none, 2, flow_control::none};
  auto started = sessions->start(node, u"ttyS3");
  ASSERT_TRUE(started);
  EXPECT_EQ(started->title(), u"COM3 \u2013 9600 8N2");  // remembered from before
  std::vector<std::u16string> problems;
  dialog = [&](const std::u16string& problem) -> std::optional<port_settings> {
    problems.push_back(problem);
    // First a format the pseudo-terminal refuses, then one it takes.
    if (problems.size() == 1) return port_settings{57600, 7, parity::even, 1, flow_control::none};
    return port_settings{57600, 8, parity::none, 1, flow_control::rts_cts};
  };
  EXPECT_TRUE(sessions->edit(started.get()));
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[1], u"The driver does not support 7 data bits.");
  EXPECT_EQ(started->title(), u"COM3 \u2013 57600 8N1");
  EXPECT_EQ(started->port()->settings().flow, flow_control::rts_cts);
  EXPECT_EQ(store->saved[u"COM3"], (port_settings{57600, 8, parity::none, 1, flow_control::rts_cts}));
  // Something that is not our session is not edited.
  EXPECT_FALSE(sessions->edit(client.get()));
}

TEST_F(SessionsFixture, AggregatedObjectsExtendTheSessionsQueryInterface) {
  auto started = sessions->start(node, u"ttyS3");
  ASSERT_TRUE(started);
  class data_impl : public vorn::com::details::object<data_impl, ISessionData> {
   public:
    std::int32_t number() override { return 7; }
  };
  auto data = make_value<data_impl>();
  com_ptr<IAggregator> aggregator;
  ASSERT_EQ(started->QueryInterface(IAggregator::iid, aggregator.put_void()), S_OK);
  aggregator->Add(data.get());
  com_ptr<ISessionData> found;
  ASSERT_EQ(started->QueryInterface(ISessionData::iid, found.put_void()), S_OK);
  EXPECT_EQ(found->number(), 7);
  com_ptr<ISessionWindow> window;
  ASSERT_EQ(started->QueryInterface(ISessionWindow::iid, window.put_void()), S_OK);
  EXPECT_EQ(window->document_window(), started->window());
  aggregator->Remove(data.get());
  EXPECT_EQ(started->QueryInterface(ISessionData::iid, found.put_void()), E_NOINTERFACE);
}

TEST_F(SessionsFixture, ClosingTheDocumentWindowEndsItsSessionAndFreesThePort) {
  auto started = sessions->start(node, u"ttyS3");
  ASSERT_TRUE(started);
  DestroyWindow(started->document_window());
  EXPECT_EQ(client->heard.back(), "stopped COM3");
  EXPECT_FALSE(started->running());
  EXPECT_TRUE(sessions->sessions().empty());
  auto again = sessions->start(node, u"ttyS3");
  ASSERT_TRUE(again) << (errors.empty() ? "" : client_impl::narrow(errors[0]));
  EXPECT_NE(again, started);
}

TEST_F(SessionsFixture, APortHeldOffIsToldBusyAndTheRefusedInputIsNeverSent) {
  store->saved[u"COM3"] = {115200, 8, parity::none, 1, flow_control::xon_xoff};
  auto started = sessions->start(node, u"ttyS3");
  ASSERT_TRUE(started);
  terminal_view* view = terminal_view::from_window(started->document_window());
  // The device holds the port off (XOFF); the port has read past it once the mark shows.
  ASSERT_EQ(::write(device_side.get(), "\x13mark", 5), 5);
  ASSERT_TRUE(pump_until([&] { return view->screen().line_text(0) == "mark"; }));
  serial_port* port = started->port();
  size_t queued = 0;
  for (size_t block : {size_t{64 * 1024}, size_t{1}}) {
    const std::string bytes(block, 'q');
    while (port->write(bytes_of(bytes)) == write_result::accepted) {
      queued += block;
      ASSERT_LE(queued, serial_port::write_limit);
    }
  }
  EXPECT_EQ(queued, serial_port::write_limit);
  hl::type_text(u"a");
  hl::run_until_idle();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind(u"COM3 is not taking data", 0), 0u) << client_impl::narrow(errors[0]);
  // Let go (XON): what was queued arrives, typing goes out again, the refused byte never does.
  ASSERT_EQ(::write(device_side.get(), "\x11", 1), 1);
  EXPECT_EQ(read_device(queued), std::string(queued, 'q'));
  hl::type_text(u"c");
  hl::run_until_idle();
  EXPECT_EQ(read_device(1), "c");
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(SessionsFixture, TheViewCatchesUpWithAFloodWhileThePortWaitsForIt) {
  auto started = sessions->start(node, u"ttyS3");
  ASSERT_TRUE(started);
  terminal_view* view = terminal_view::from_window(started->document_window());
  std::string sent;
  for (int i = 0; sent.size() < 3 * terminal_inbox::limit; ++i) sent += std::to_string(i) + " flood\r\n";
  ASSERT_EQ(fcntl(device_side.get(), F_SETFL, O_NONBLOCK), 0);
  std::jthread device([&](std::stop_token stop) {
    for (size_t done = 0; done < sent.size() && !stop.stop_requested();) {
      ssize_t n = ::write(device_side.get(), sent.data() + done, std::min<size_t>(sent.size() - done, 65536));
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else {
        pollfd fd{device_side.get(), POLLOUT, 0};
        poll(&fd, 1, 100);
      }
    }
  });
  size_t largest = 0;
  ASSERT_TRUE(pump_until(
      [&] {
        largest = std::max(largest, view->inbox()->size());
        return view->bytes_fed() == sent.size();
      },
      240s))
      << view->bytes_fed();
  EXPECT_LE(largest, terminal_inbox::limit + chunk_queue::chunk_size);
  // The last line sent is the last one shown.
  auto& screen = view->screen();
  size_t end = sent.size() - 2;
  size_t begin = sent.rfind("\r\n", end - 1) + 2;
  EXPECT_EQ(screen.line_text(screen.cursor().line - 1), sent.substr(begin, end - begin));
}

TEST(LocatePort, DeviceFromThePropertyOrFromAPlainNodeNameUnderDev) {
  auto tree = devices::device_tree::create();
  auto node = tree->get_node(u"Serial\uFFFFtty", true).first;
  // A character device under /dev by the node's own name.
  auto where = locate_port(*node, u"tty");
  ASSERT_TRUE(where);
  EXPECT_EQ(where->device_path, "/dev/tty");
  EXPECT_EQ(where->port_name, u"tty");
  // Names that would leave /dev, or name no character device, give nothing.
  for (std::u16string_view name : {u"../dev/tty", u"pts/0", u".", u"", u"null\u00E9", u"shm"})
    EXPECT_FALSE(locate_port(*node, name)) << std::string(name.begin(), name.end());
  // The property wins, and a port number names the port.
  node->set_property(DevicePath::static_id, std::make_shared<DevicePath>("/dev/ttyUSB7"));
  node->set_property(properties::ids::port_number, std::make_shared<properties::PortNumber>(7));
  where = locate_port(*node, u"tty");
  ASSERT_TRUE(where);
  EXPECT_EQ(where->device_path, "/dev/ttyUSB7");
  EXPECT_EQ(where->port_name, u"COM7");
}

// The settings component as the settings site keeps it: written out and read into a new one.
com_ptr<IComponent> saved_and_loaded(const com_ptr<IComponent>& component) {
  std::string text;
  {
    vorn::nsm::details::writer_context ctx(std::make_shared<vorn::nsm::details::json::json>(text));
    component->save(ctx, {}, 0x80);
  }
  auto loaded = make_ports_component();
  vorn::nsm::details::reader_context ctx(
      std::make_shared<vorn::nsm::details::json::json>(std::string_view(text)), 0);
  ctx->next_member(true);
  loaded->load(ctx);
  return loaded;
}

TEST(PortSettingsStore, RemembersSettingsPerPortNameInTheSettingsComponent) {
  auto component = make_ports_component();
  auto store = component_port_settings_store([&] { return component; });
  EXPECT_EQ(store->load(u"COM1"), port_settings{});
  store->save(u"COM1", {9600, 7, parity::mark, 2, flow_control::xon_xoff});
  store->save(u"COM2", {1200, 8, parity::none, 1, flow_control::none});
  store->save(u"COM2", {2400, 8, parity::none, 1, flow_control::none});
  EXPECT_EQ(vorn::nsm::details::record_of<ports_record>(*component).ports.size(), 2u);

  // Saved with the application's settings and loaded at the next start.
  component = saved_and_loaded(component);
  EXPECT_EQ(store->load(u"COM1"), (port_settings{9600, 7, parity::mark, 2, flow_control::xon_xoff}));
  EXPECT_EQ(store->load(u"COM2").baud_rate, 2400u);
  EXPECT_EQ(store->load(u"COM3"), port_settings{});
}

// A record of another type at the component's place.
struct other_record {
  static constexpr GUID type_id = make_guid("{0C4E7B1A-3F52-4D8E-9B61-2A7C5D9E8F10}");
  int value = 0;
  void write(vorn::nsm::details::writer_context&, std::string_view, std::uint32_t) const {}
  void read(vorn::nsm::details::reader_context&) {}
};

TEST(PortSettingsStore, WhatItCannotUseReadsAsTheDefaults) {
  ports_record broken;
  broken.ports = {{u"COM1", u"fast,8,N,1,none"}, {u"COM2", u"115200,9,N,1,none"}};
  const std::function<com_ptr<IComponent>()> cases[] = {
      [] { return com_ptr<IComponent>(); },
      [] { return vorn::nsm::details::make_component<other_record>(); },
      [&] { return vorn::nsm::details::make_component<ports_record>(broken); },
  };
  for (const auto& find : cases) {
    auto store = component_port_settings_store(find);
    EXPECT_EQ(store->load(u"COM1"), port_settings{});
    EXPECT_EQ(store->load(u"COM2"), port_settings{});
    store->save(u"COM1", {9600, 8, parity::none, 1, flow_control::none});  // no crash, nothing kept elsewhere
  }
}

// The shell's child frames as the docking host takes them: a document needs a window and an icon.
class frames_record : public vorn::com::details::object<frames_record, IChildFrameSite> {
 public:
  struct document {
    std::u16string name, title;
    HWND window;
    bool has_icon;
  };
  std::vector<document> created;
  bool create_child_frame(std::u16string name, std::u16string title, std::u16string,
                          vorn::docframe::icon_source icon, HWND window) override {
    created.push_back({std::move(name), std::move(title), window, !icon.empty()});
    return true;
  }
  void activate_child_frame(HWND) override {}
  void set_child_frame_texts(HWND, std::optional<std::u16string>, std::optional<std::u16string>) override {}
  void destroy_child_frame(HWND) override {}
  void close_child_frame(HWND) override {}
  void set_child_frame_modified(HWND, bool) override {}
  std::u16string child_frame_name(HWND) override { return {}; }
  void set_child_frame_icon(HWND, vorn::docframe::icon_source) override {}
};

// Messages the thread takes, by window class and message.
std::map<std::pair<std::u16string, UINT>, int>* taken_messages = nullptr;
LRESULT count_taken(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION && wparam == PM_REMOVE && taken_messages) {
    const auto* msg = reinterpret_cast<const MSG*>(lparam);
    char16_t name[64] = u"(thread)";
    if (msg->hwnd) GetClassNameW(msg->hwnd, name, 64);
    if (msg->message != WM_PAINT) ++(*taken_messages)[{name, msg->message}];
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST_F(SessionsFixture, AnIdleSessionWakesTheThreadOnlyForTheRepaintItOwes) {
  hl::driven_clock clock;
  clock.advance(1000);
  auto started = sessions->start(node, u"ttyS3");
  ASSERT_TRUE(started);
  terminal_view* view = terminal_view::from_window(started->document_window());
  // The first output repaints at once; more within the same frame owes one repaint later.
  ASSERT_EQ(::write(device_side.get(), "one\r\n", 5), 5);
  wait_for([&] { return view->screen().line_text(0) == "one"; });
  ASSERT_EQ(::write(device_side.get(), "two\r\n", 5), 5);
  wait_for([&] { return view->screen().line_text(1) == "two"; });

  std::map<std::pair<std::u16string, UINT>, int> taken;
  taken_messages = &taken;
  HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, count_taken, nullptr, GetCurrentThreadId());
  for (int step = 0; step < 100; ++step) {  // ten idle seconds
    clock.advance(100);
    hl::run_until_idle();
  }
  UnhookWindowsHookEx(hook);
  taken_messages = nullptr;
  using taken_map = std::map<std::pair<std::u16string, UINT>, int>;
  EXPECT_EQ(taken, (taken_map{{{u"qvx.vuvurizo.terminal", WM_TIMER}, 1}}));
}

TEST_F(SessionsFixture, ASessionsDocumentGoesToTheShellsFramesWithItsWindowAndAnIcon) {
  sessions->close_all();
  auto frames = make_value<frames_record>();
  session_environment environment;
  environment.store = store;
  environment.frames = com_ptr<IChildFrameSite>(frames.get());
  environment.show_error = [this](std::u16string_view text) { errors.emplace_back(text); };
  sessions = make_value<sessions_object>(std::move(environment));

  auto started = sessions->start(node, u"ttyS3");
  ASSERT_TRUE(started) << (errors.empty() ? "" : client_impl::narrow(errors[0]));
  ASSERT_EQ(frames->created.size(), 1u);
  EXPECT_EQ(frames->created[0].name, u"COM3");
  EXPECT_EQ(frames->created[0].title, started->title());
  EXPECT_EQ(frames->created[0].window, started->document_window());
  EXPECT_TRUE(frames->created[0].has_icon);
}

}  // namespace
}  // namespace vuvurizo
