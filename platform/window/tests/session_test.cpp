#include "platform/window/session.hpp"

// clang-format off
// After the test framework: the session library's headers define Bool and True as macros.
#include <gtest/gtest.h>
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
// clang-format on
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/environment.hpp"
#include "platform/base/thread.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/window/messages.hpp"
#include "test_support.hpp"

namespace {

using namespace window_test;
using strings = std::vector<std::string>;

class Session : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
};

// The end of the session asks every top-level window (top first), tells each that the session
// ends, then ends the message loop of their thread; the windows answer on their own thread.
TEST_F(Session, EndingAsksTellsAndEndsTheLoops) {
  HWND a = create("a", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 200, 100});
  create("b", WS_POPUP, {0, 0, 50, 50});
  WPARAM ended = 0;
  set_handler(a, [&](HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT* r) {
    if (msg == WM_ENDSESSION) ended = wp;
    if (msg == WM_QUERYENDSESSION) {
      EXPECT_EQ(lp, ENDSESSION_CLOSEAPP);
    }
    if (msg != WM_QUERYENDSESSION && msg != WM_ENDSESSION) return false;
    *r = msg == WM_QUERYENDSESSION ? TRUE : 0;
    return true;
  });
  log().clear();
  std::thread ender([] { tess::winsys::end_session(); });
  MSG m{};
  int result = -1;
  while ((result = GetMessageW(&m, nullptr, 0, 0)) > 0) DispatchMessageW(&m);
  ender.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(
      filtered({"QUERYENDSESSION", "ENDSESSION"}),
      (strings{"b:QUERYENDSESSION", "a:QUERYENDSESSION", "b:ENDSESSION", "a:ENDSESSION"}));  // top first
  EXPECT_EQ(ended, WPARAM{TRUE});
}

// The end waits for no window's thread (one may be waiting for a display that stopped answering):
// the thread takes it when it looks at its queue, also after its top window has gone meanwhile.
TEST_F(Session, EndingWaitsForNoThreadAndReachesOneWhoseTopWindowWentMeanwhile) {
  create("a", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 200, 100});
  HWND b = create("b", WS_POPUP | WS_VISIBLE, {0, 0, 50, 50});
  log().clear();
  auto ender = std::async(std::launch::async, [] { tess::winsys::end_session(); });
  const bool returned = ender.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  DestroyWindow(b);
  MSG m{};
  bool quit = false;
  while (!quit && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    quit = m.message == WM_QUIT;
    DispatchMessageW(&m);
  }
  ender.wait();
  EXPECT_TRUE(returned) << "the end waited for this thread";
  EXPECT_TRUE(quit) << "the loop was not ended";
  EXPECT_EQ(filtered({"QUERYENDSESSION", "ENDSESSION"}), (strings{"a:QUERYENDSESSION", "a:ENDSESSION"}));
}

// A session manager with one client: once the client has described itself it asks for a save
// at shutdown, and when that is done it orders the end. Its journal: the property names the
// client set, "done:<success>", "closed".
class fake_session_manager {
 public:
  fake_session_manager() {
    char error[256] = {};
    if (!SmsInitialize("tess-test", "1", &new_client, this, &any_host, sizeof error, error)) return;
    if (!IceListenForConnections(&count_, &listeners_, sizeof error, error)) return;
    for (int i = 0; i < count_; ++i) IceSetHostBasedAuthProc(listeners_[i], &any_host);
    char* ids = IceComposeNetworkIdList(count_, listeners_);
    address_ = ids;
    std::free(ids);
    thread_ = std::thread([this] { serve(); });
  }
  ~fake_session_manager() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
    if (listeners_) IceFreeListenObjs(count_, listeners_);
  }
  const std::string& address() const { return address_; }
  // The journal once the client went away (or what there is after a minute).
  std::vector<std::string> journal_at_close() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::minutes(1), [this] { return closed_; });
    return journal_;
  }

 private:
  static Bool any_host(char*) { return True; }

  void note(std::string what) {
    std::lock_guard lock(mutex_);
    journal_.push_back(std::move(what));
    if (journal_.back() == "closed") closed_ = true;
    changed_.notify_all();
  }

  static Status new_client(SmsConn connection, SmPointer self, unsigned long* mask, SmsCallbacks* callbacks,
                           char** failure) {
    *failure = nullptr;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    callbacks->register_client = {[](SmsConn c, SmPointer, char*) -> Status {
                                    char* id = SmsGenerateClientID(c);
                                    const Status ok = SmsRegisterClientReply(c, id);
                                    std::free(id);
                                    return ok;
                                  },
                                  self};
    callbacks->interact_request = {[](SmsConn, SmPointer, int) {}, self};
    callbacks->interact_done = {[](SmsConn, SmPointer, Bool) {}, self};
    callbacks->save_yourself_request = {[](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}, self};
    callbacks->save_yourself_phase2_request = {[](SmsConn, SmPointer) {}, self};
    callbacks->save_yourself_done = {
        [](SmsConn c, SmPointer me, Bool success) {
          static_cast<fake_session_manager*>(me)->note("done:" + std::to_string(success));
          SmsDie(c);
        },
        self};
    callbacks->close_connection = {[](SmsConn c, SmPointer me, int count, char** reasons) {
                                     SmFreeReasons(count, reasons);
                                     IceConn ice = SmsGetIceConnection(c);
                                     SmsCleanUp(c);
                                     IceSetShutdownNegotiation(ice, False);
                                     IceCloseConnection(ice);
                                     auto* manager = static_cast<fake_session_manager*>(me);
                                     manager->client_ = nullptr;
                                     manager->note("closed");
                                   },
                                   self};
    callbacks->set_properties = {[](SmsConn c, SmPointer me, int count, SmProp** properties) {
                                   auto* manager = static_cast<fake_session_manager*>(me);
                                   bool last = false;
                                   for (int i = 0; i < count; ++i) {
                                     manager->note(properties[i]->name);
                                     last |= std::string(properties[i]->name) == SmRestartStyleHint;
                                     SmFreeProperty(properties[i]);
                                   }
                                   std::free(properties);
                                   if (last)
                                     SmsSaveYourself(c, SmSaveLocal, True, SmInteractStyleNone, False);
                                 },
                                 self};
    callbacks->delete_properties = {[](SmsConn, SmPointer, int, char**) {}, self};
    callbacks->get_properties = {[](SmsConn c, SmPointer) { SmsReturnProperties(c, 0, nullptr); }, self};
    static_cast<fake_session_manager*>(self)->client_ = connection;
    return 1;
  }

  void serve() {
    std::vector<IceConn> connections;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stop_) break;
      }
      std::vector<pollfd> fds;
      for (int i = 0; i < count_; ++i)
        fds.push_back({IceGetListenConnectionNumber(listeners_[i]), POLLIN, 0});
      for (IceConn c : connections) fds.push_back({IceConnectionNumber(c), POLLIN, 0});
      if (poll(fds.data(), fds.size(), 100) <= 0) continue;
      for (int i = 0; i < count_; ++i) {
        if (!(fds[std::size_t(i)].revents & POLLIN)) continue;
        IceAcceptStatus status{};
        if (IceConn c = IceAcceptConnection(listeners_[i], &status)) connections.push_back(c);
      }
      for (std::size_t i = std::size_t(count_); i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        IceConn c = connections[i - std::size_t(count_)];
        const IceProcessMessagesStatus status = IceProcessMessages(c, nullptr, nullptr);
        if (status != IceProcessMessagesSuccess) {
          if (status == IceProcessMessagesIOError) IceCloseConnection(c);
          if (client_ && IceConnectionNumber(SmsGetIceConnection(client_)) == fds[i].fd) note("closed");
          connections[i - std::size_t(count_)] = nullptr;
        }
      }
      std::erase(connections, nullptr);
    }
    for (IceConn c : connections) IceCloseConnection(c);
  }

  int count_ = 0;
  IceListenObj* listeners_ = nullptr;
  std::string address_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> journal_;
  bool closed_ = false;
  bool stop_ = false;
  SmsConn client_ = nullptr;
};

// Joined to a session manager, its save request reaches every window as the save message and
// is reported done; its order to end ends the session as a logout does.
TEST_F(Session, ASessionManagerSavesAndEndsThroughTheWindows) {
  fake_session_manager manager;
  ASSERT_FALSE(manager.address().empty());
  tess::set_environment_variable("SESSION_MANAGER", manager.address());
  tess::set_environment_variable("ICEAUTHORITY", "/nonexistent/ice-authority");
  HWND a = create("a", WS_OVERLAPPEDWINDOW | WS_VISIBLE, {0, 0, 200, 100});
  const UINT save = tess::winsys::session_save_message();
  // The handler outlives the test body: the fixture destroys the window after it.
  auto seen = std::make_shared<strings>();
  set_handler(a, [save, seen](HWND, UINT msg, WPARAM, LPARAM, LRESULT* r) {
    if (msg == save) seen->push_back("save");
    if (msg == WM_QUERYENDSESSION) seen->push_back("query");
    if (msg == WM_ENDSESSION) seen->push_back("end");
    *r = msg == WM_QUERYENDSESSION ? TRUE : 0;
    return msg == save || msg == WM_QUERYENDSESSION || msg == WM_ENDSESSION;
  });
  // The manager answers while this thread waits for the registration.
  ASSERT_TRUE(tess::winsys::join_session_manager());
  // A stuck manager ends the loop after a minute instead of hanging the suite.
  const DWORD thread = GetCurrentThreadId();
  std::mutex watch;
  std::condition_variable ended;
  bool quit = false;
  std::thread watchdog([&] {
    std::unique_lock lock(watch);
    if (!ended.wait_for(lock, std::chrono::minutes(1), [&] { return quit; }))
      PostThreadMessageW(thread, WM_QUIT, 99, 0);
  });
  MSG m{};
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  {
    std::lock_guard lock(watch);
    quit = true;
  }
  ended.notify_all();
  watchdog.join();
  EXPECT_EQ(m.wParam, WPARAM{0});
  EXPECT_EQ(*seen, (strings{"save", "query", "end"}));
  EXPECT_EQ(manager.journal_at_close(), (strings{SmProgram, SmUserID, SmRestartCommand, SmCloneCommand,
                                                 SmRestartStyleHint, "done:1", "closed"}));
  tess::set_environment_variable("SESSION_MANAGER", std::nullopt);
  tess::set_environment_variable("ICEAUTHORITY", std::nullopt);
}

// A session manager that takes the connection and never answers (one on a stopped desktop) holds
// the registration at start: a termination signal ends the wait, and the program ends as asked.
TEST(SessionManagerWithoutAnswer, ATerminationSignalEndsTheWaitForTheRegistration) {
  const std::string path = "/tmp/tess-ice-unanswered-" + std::to_string(::getpid());
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(10);  // a hang ends the child by SIGALRM
        ::unlink(path.c_str());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        const tess::unique_fd manager(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (::bind(manager.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(manager.get(), 1) != 0)
          std::_Exit(2);
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        tess::set_environment_variable("SESSION_MANAGER", std::string("local/") + host + ":" + path);
        tess::set_environment_variable("ICEAUTHORITY", "/nonexistent/ice-authority");
        tess::winsys::end_session_on_termination_signals();
        std::thread([fd = manager.get()] {
          const tess::unique_fd taken(::accept(fd, nullptr, nullptr));
          ::kill(::getpid(), SIGTERM);
          ::pause();  // holds the connection, unanswered
        }).detach();
        tess::winsys::join_session_manager();
        ::unlink(path.c_str());
        std::_Exit(tess::winsys::session_ended() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
  ::unlink(path.c_str());
}

}  // namespace
