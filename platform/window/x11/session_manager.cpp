// The desktop's session manager (XSMP over ICE): the program registers, the manager's save
// requests save the windows' state and its order to end ends the session.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/environment.hpp"
#include "platform/base/thread_start.hpp"
#include "platform/window/session.hpp"

namespace tess::winsys {

namespace {

std::string program_path() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  path.resize(n > 0 ? std::size_t(n) : 0);
  return path.empty() ? std::string("tessaline") : path;
}

std::string user_name() {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(4096);
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(getuid());
}

// One property of the given type whose values are the strings.
void set_property(SmcConn connection, const char* name, const char* type,
                  const std::vector<std::string>& values) {
  std::vector<SmPropValue> vals;
  for (const std::string& v : values) vals.push_back({int(v.size()), const_cast<char*>(v.data())});
  SmProp property{const_cast<char*>(name), const_cast<char*>(type), int(vals.size()), vals.data()};
  SmProp* list[] = {&property};
  SmcSetProperties(connection, 1, list);
}

// The properties a manager needs: what runs, for whom; the program is not restarted by the
// manager.
void describe(SmcConn connection) {
  const std::string program = program_path();
  set_property(connection, SmProgram, SmARRAY8, {program});
  set_property(connection, SmUserID, SmARRAY8, {user_name()});
  set_property(connection, SmRestartCommand, SmLISTofARRAY8, {program});
  set_property(connection, SmCloneCommand, SmLISTofARRAY8, {program});
  const std::string never(1, char(SmRestartNever));
  set_property(connection, SmRestartStyleHint, SmCARD8, {never});
}

std::atomic<bool> ended{false};  // the manager ordered the end
// Counts the saves the windows have done, for the serving thread to report: the windows save on
// their own threads, which the serving thread does not wait for.
int saved_fd = -1;

void on_save_yourself(SmcConn, SmPointer, int, Bool, int, Bool) {
  save_session([] {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(saved_fd, &one, sizeof one);
  });
}

void on_die(SmcConn connection, SmPointer) {
  ended = true;
  SmcCloseConnection(connection, 0, nullptr);
  end_session();
}

void on_nothing(SmcConn, SmPointer) {}

// The library's default ends the process when the manager goes away; the serving loop sees the
// error instead.
void on_io_error(IceConn) {}

// Serves the connection until the manager goes away or orders the end.
void serve(SmcConn connection) {
  IceConn ice = SmcGetIceConnection(connection);
  const int fd = IceConnectionNumber(ice);
  while (!ended) {
    pollfd p[2] = {{fd, POLLIN, 0}, {saved_fd, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents & POLLIN) {
      std::uint64_t saves = 0;
      if (read(saved_fd, &saves, sizeof saves) == sizeof saves)
        for (; saves > 0; --saves) SmcSaveYourselfDone(connection, True);
    }
    if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    const IceProcessMessagesStatus status = IceProcessMessages(ice, nullptr, nullptr);
    if (status == IceProcessMessagesConnectionClosed) break;
    if (status == IceProcessMessagesIOError) {
      SmcCloseConnection(connection, 0, nullptr);
      break;
    }
  }
}

bool join() {
  if (saved_fd < 0) saved_fd = eventfd(0, EFD_CLOEXEC);
  if (saved_fd < 0) return false;
  IceInitThreads();
  IceSetIOErrorHandler(&on_io_error);
  SmcCallbacks callbacks{};
  callbacks.save_yourself = {&on_save_yourself, nullptr};
  callbacks.die = {&on_die, nullptr};
  callbacks.save_complete = {&on_nothing, nullptr};
  callbacks.shutdown_cancelled = {&on_nothing, nullptr};
  char* client_id = nullptr;
  char error[256] = {};
  SmcConn connection = SmcOpenConnection(
      nullptr, nullptr, SmProtoMajor, SmProtoMinor,
      SmcSaveYourselfProcMask | SmcDieProcMask | SmcSaveCompleteProcMask | SmcShutdownCancelledProcMask,
      &callbacks, nullptr, &client_id, sizeof error, error);
  if (connection == nullptr) return false;
  std::free(client_id);
  describe(connection);
  tess::start_thread([connection] { serve(connection); }).detach();
  return true;
}

}  // namespace

bool join_session_manager() noexcept {
  static std::once_flag once;
  static bool joined = false;
  std::call_once(once, [] {
    if (!get_environment_variable("SESSION_MANAGER")) return;
    // A manager that takes the connection and never answers holds the registration for ever:
    // the end of the session gives it up (the attempt is then left to itself).
    auto done = std::make_shared<std::atomic<bool>>(false);
    joined = run_unless_session_ends([done] {
               try {
                 done->store(join());
               } catch (...) {
               }
             }) &&
             done->load();
  });
  return joined;
}

}  // namespace tess::winsys
