/*
 * Carries framed messages between two processes over a Unix socket or a pair of pipe descriptors.
 * A server binds its socket in a private folder of the user and admits clients by the credentials
 * the kernel reports; the client checks the folder and the server's credentials in the same way.
 * Both ends get a pipe_handle, whose pipe_io owns the descriptors and an eventfd. Reads and writes
 * first poll the descriptor together with that eventfd, so a cancellation ends a blocked transfer.
 * Failures are thrown as HRESULTs. Nothing here locks, so messages written by several threads to
 * one handle must be serialised by the callers.
 */
#include "setup/engine/pipe_transport.hpp"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/base/test_switches.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"
#include "platform/window/message_box.hpp"
#include "quarn/error.hpp"
#include "setup/engine/file_io.hpp"
#include "setup/engine/message_box.hpp"

namespace setup {
namespace {

// The failure of a system call, as its HRESULT.
[[noreturn]] void throw_errno(int error) {
  // Both errors mean that the peer has gone, and get the same code as an end of stream in
  // receive_all, so callers have one value to test.
  if (error == EPIPE || error == ECONNRESET) quarn::details::throw_hresult(hr_broken_pipe);
  quarn::details::throw_hresult(hresult_from_errno(error));
}

// The folder of the connection to the worker cannot be used (`error`: the errno of making it, or
// 0 when it is not this user's private folder): says which and why, and stops the run.
[[noreturn]] void refuse_socket_folder(const std::filesystem::path& folder, int error) {
  // The errno comes in as a parameter because showing the message box may change the global one
  // before it is thrown. ENOENT points at the parent, as mkdir creates only the last level of the
  // path.
  std::u16string why;
  if (error == 0)
    why =
        u"it must be a folder of this user that no one else may enter, not a link. Remove it and run "
        u"Setup again.";
  else if (error == ENOENT)
    why = u"there is no folder \"" + folder.parent_path().u16string() +
          u"\", which the system makes for the user's login session.";
  else
    why = failure_text(hresult_from_errno(error));
  show_message_box(nullptr,
                   u"Setup cannot use the folder \"" + folder.u16string() +
                       u"\" for its connection to the administrator's part: " + why,
                   u"Setup Error", MB_OK | MB_ICONERROR);
  if (error == 0) quarn::details::throw_hresult(E_ACCESSDENIED);
  throw_errno(error);
}

}  // namespace

namespace detail {

// The socket, a wake-up eventfd and the cancellation that signals it.
struct pipe_io {
  // Takes ownership of both descriptors, also when it throws, since the members already built
  // close them. When in and out are the same, only read_end owns it; a second owner would close it
  // twice.
  pipe_io(int in, int out)
      : read_end(in),
        write_end(out != in ? out : -1),
        fd(in),
        out_fd(out),
        wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!wake) throw_errno(errno);
    struct stat st;
    // The socket calls with their flags are used only if both ends are sockets; a pipe pair goes
    // through plain read and write.
    sockets =
        ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) && ::fstat(out_fd, &st) == 0 && S_ISSOCK(st.st_mode);
    token = std::make_unique<quarn::details::cancellation_token>(source);
    subscription = std::make_unique<subscription_t>(*token, waker{wake.get()});
  }
  // The subscription refers to the token and holds the eventfd's number, so it is dropped first,
  // while both still exist.
  ~pipe_io() {
    subscription.reset();
    token.reset();
  }
  // Nothing ever reads the eventfd, so after one signal it stays readable and later waits on this
  // pipe_io end as well: a cancellation cannot be undone.
  struct waker {
    int wake;
    void operator()() const {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto n = ::write(wake, &one, sizeof one);
    }
  };
  using subscription_t = quarn::details::cancellation_subscription<waker>;

  tess::unique_fd read_end, write_end;  // own fd and out_fd (write_end only when they differ)
  int fd;                               // read from
  int out_fd;                           // written to (the same socket, or the write end of a pipe pair)
  tess::unique_fd wake;
  bool sockets = true;
  quarn::details::cancellation_source source;
  std::unique_ptr<quarn::details::cancellation_token> token;
  std::unique_ptr<subscription_t> subscription;
};

}  // namespace detail

namespace {

// Waits until `fd` is ready for `events` or the handle is cancelled (0x800703E3).
void wait_ready(const detail::pipe_io& io, int fd, short events) {
  for (;;) {
    if (io.source.is_cancelled()) quarn::details::throw_hresult(hr_operation_aborted);
    pollfd fds[2] = {{fd, events, 0}, {io.wake.get(), POLLIN, 0}};
    const int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno);
    }
    // The eventfd is looked at first, so a cancellation wins over data that is ready at the same
    // time.
    if (fds[1].revents != 0) quarn::details::throw_hresult(hr_operation_aborted);
    // Any event ends the wait, a hang-up or error included; the read or write that follows reports
    // what happened.
    if (fds[0].revents != 0) return;
  }
}
void wait_ready(const detail::pipe_io& io, short events) { wait_ready(io, io.fd, events); }

void send_all(const detail::pipe_io& io, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    wait_ready(io, io.out_fd, POLLOUT);
    // On a socket MSG_NOSIGNAL turns the signal for a closed peer into EPIPE. MSG_DONTWAIT keeps
    // all waiting in wait_ready, where it can be cancelled; a full buffer gives EAGAIN and the
    // loop waits again.
    const ssize_t n = io.sockets ? ::send(io.out_fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT)
                                 : ::write(io.out_fd, data, size);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw_errno(errno);
    }
    data += n;
    size -= std::size_t(n);
  }
}

// Reads up to `size` bytes; 0 means the peer closed its end.
std::size_t receive_some(const detail::pipe_io& io, std::uint8_t* data, std::size_t size) {
  for (;;) {
    wait_ready(io, POLLIN);
    // Readiness is only a hint, so the socket is read without blocking, and EAGAIN leads back to
    // the cancellable wait.
    const ssize_t n = io.sockets ? ::recv(io.fd, data, size, MSG_DONTWAIT) : ::read(io.fd, data, size);
    if (n >= 0) return std::size_t(n);
    if (errno == EINTR || errno == EAGAIN) continue;
    throw_errno(errno);
  }
}

void receive_all(const detail::pipe_io& io, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const std::size_t n = receive_some(io, data, size);
    // A read that transfers nothing would be repeated for ever: the peer has gone.
    if (n == 0) quarn::details::throw_hresult(hr_broken_pipe);
    data += n;
    size -= n;
  }
}

sockaddr_un address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The text and its terminating null must both fit: sun_path has 108 bytes on Linux, so 107
  // characters pass and 108 are refused rather than cut.
  if (text.size() >= sizeof address.sun_path) quarn::details::throw_hresult(E_INVALIDARG);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// A directory (not a link) owned by `uid` that nobody else may enter.
bool is_private_folder(const std::filesystem::path& folder, uid_t uid) {
  struct stat st;
  // lstat does not follow a link, so a link to a good folder fails S_ISDIR. Mode 0700 passes; 0750
  // leaves 050 under the mask and fails.
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
         (st.st_mode & 077) == 0;
}

}  // namespace

pipe_handle::pipe_handle() = default;
pipe_handle::pipe_handle(int fd) : io_(std::make_unique<detail::pipe_io>(fd, fd)) {}
pipe_handle::pipe_handle(int read_fd, int write_fd)
    : io_(std::make_unique<detail::pipe_io>(read_fd, write_fd)) {}
// The destructor and the moves are defined here because unique_ptr needs the complete pipe_io,
// which this file defines.
pipe_handle::~pipe_handle() = default;
pipe_handle::pipe_handle(pipe_handle&&) noexcept = default;
pipe_handle& pipe_handle::operator=(pipe_handle&&) noexcept = default;

// The descriptor stays owned by the handle and must not be closed by the caller; -1 when the
// handle is empty.
int pipe_handle::fd() const { return io_ ? io_->fd : -1; }

quarn::details::cancellation_source pipe_handle::cancellation() const {
  return io_ ? io_->source : quarn::details::cancellation_source();
}

// Destroys the pipe_io, so no other thread may still be reading or writing through it. Afterwards
// the handle is empty, and write_message and read_message throw E_FAIL.
void pipe_handle::close() { io_.reset(); }

void write_message(const pipe_handle& pipe, const rpc_message& message) {
  if (!pipe.io_) quarn::details::throw_hresult(E_FAIL);
  const auto header =
      encode_header({message.word0, message.request_id, std::uint32_t(message.payload.size())});
  send_all(*pipe.io_, header.data(), header.size());
  // The pieces carry no framing of their own; the peer sees one run of bytes as long as the header
  // says. An empty payload sends the header alone.
  for (std::size_t at = 0; at < message.payload.size(); at += rpc_piece_size)
    send_all(*pipe.io_, message.payload.data() + at, std::min(rpc_piece_size, message.payload.size() - at));
}

rpc_message read_message(const pipe_handle& pipe) {
  if (!pipe.io_) quarn::details::throw_hresult(E_FAIL);
  std::array<std::uint8_t, rpc_header_size> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::size_t n = receive_some(*pipe.io_, bytes.data() + got, bytes.size() - got);
    // An end before the first byte is a peer that closed between messages, reported as a broken
    // pipe; an end after, say, 3 bytes is a truncated message, reported as E_INVALIDARG.
    if (n == 0) quarn::details::throw_hresult(got == 0 ? hr_broken_pipe : E_INVALIDARG);
    got += n;
  }
  const rpc_header header = decode_header(bytes);
  // The length comes from the peer, so it is checked before that much memory is allocated.
  if (header.length > rpc_max_payload) quarn::details::throw_hresult(E_INVALIDARG);
  rpc_message message{header.word0, header.request_id, std::vector<std::uint8_t>(header.length)};
  for (std::size_t at = 0; at < message.payload.size(); at += rpc_piece_size)
    receive_all(*pipe.io_, message.payload.data() + at,
                std::min(rpc_piece_size, message.payload.size() - at));
  return message;
}

// The uid and pid come from the kernel and not from anything the peer sends. Nothing is returned
// when they cannot be read, and both callers treat that as a refusal.
std::optional<peer_rule> peer_of(int fd) {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
    return std::nullopt;
  return peer_rule{cred.uid, cred.pid};
}

// For uid 1000 this is /run/user/1000/tessaline-setup unless the test switch names another base.
// The uid is a parameter so that a process running as someone else can find the user's folder.
std::filesystem::path socket_folder(uid_t uid) {
  const auto root = tess::test_switch("TESS_SETUP_RUNTIME_ROOT");
  const std::filesystem::path base = root && !root->empty() ? *root : "/run/user";
  return base / std::to_string(uid) / "tessaline-setup";
}

std::filesystem::path socket_path(uid_t uid, std::u16string_view pipe_name) {
  return socket_folder(uid) / (tess::utf16_to_utf8(pipe_name) + ".sock");
}

pipe_server::pipe_server(std::u16string_view pipe_name) {
  const uid_t uid = ::getuid();
  const std::filesystem::path folder = socket_folder(uid);
  path_ = socket_path(uid, pipe_name);
  // Built before anything is created, so a path that is too long leaves no folder behind.
  const sockaddr_un address = address_of(path_);
  // Non-blocking, because a client may give up between the poll and accept4, which would then
  // block beyond the reach of a cancellation.
  fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd_) throw_errno(errno);
  // Twice: the server that ended last may remove the empty folder between the check and the bind.
  for (int attempt = 1;; ++attempt) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) refuse_socket_folder(folder, errno);
    // mkdir also accepts a folder that exists, whoever made it, so owner and mode are checked
    // before the socket is bound in it.
    if (!is_private_folder(folder, uid)) refuse_socket_folder(folder, 0);
    if (::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    // ENOENT means the folder vanished after the check; the first time it is made again, the
    // second time the error is thrown.
    if (errno != ENOENT || attempt == 2) throw_errno(errno);
  }
  if (::listen(fd_.get(), 4) != 0) throw_errno(errno);
}

pipe_server::~pipe_server() {
  fd_.reset();
  ::unlink(path_.c_str());
  ::rmdir(path_.parent_path().c_str());  // when no other run's socket is left in it
}

pipe_handle pipe_server::accept(const std::function<bool(const peer_rule&)>& admit,
                                const quarn::details::cancellation_source& cancel) {
  // The listening socket waits through a pipe_io of its own duplicate, so that the same
  // cancellation ends the wait.
  const int watch = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (watch < 0) throw_errno(errno);
  detail::pipe_io io(watch, watch);
  // Makes the private source a child of the caller's, so that cancelling `cancel` signals this
  // pipe_io's eventfd.
  cancel.body()->add_child(io.source.body());
  for (;;) {
    wait_ready(io, POLLIN);
    tess::unique_fd client(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) {
      if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
      throw_errno(errno);
    }
    const auto peer = peer_of(client.get());
    // A client that is not admitted is closed when `client` goes out of scope, and the loop waits
    // for the next one.
    if (peer && admit(*peer)) return pipe_handle(client.release());
  }
}

pipe_handle pipe_client_connect(const std::filesystem::path& path, const peer_rule& expected) {
  if (!is_private_folder(path.parent_path(), expected.uid)) {
    // No server left: the last one took its empty folder with it.
    struct stat st;
    // A missing folder is told apart from one with the wrong owner or mode: the first means no
    // server, the second is refused.
    if (::lstat(path.parent_path().c_str(), &st) != 0 && errno == ENOENT)
      quarn::details::throw_hresult(hr_file_not_found);
    quarn::details::throw_hresult(E_ACCESSDENIED);
  }
  const sockaddr_un address = address_of(path);
  for (int attempt = 1;; ++attempt) {
    tess::unique_fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) throw_errno(errno);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      const auto peer = peer_of(fd.get());
      // Expected {1000, 0} accepts any process of user 1000, {1000, 4321} only process 4321. The
      // check comes before the handle is returned, so no message reaches another server.
      if (!peer || peer->uid != expected.uid || (expected.pid != 0 && peer->pid != expected.pid))
        quarn::details::throw_hresult(E_ACCESSDENIED);
      return pipe_handle(fd.release());
    }
    // Saved first, as closing the socket may change errno.
    const int error = errno;
    fd.reset();
    if (error == ENOENT) quarn::details::throw_hresult(hr_file_not_found);
    if (error != ECONNREFUSED && error != EAGAIN) throw_errno(error);
    // A refused connection may be a server between bind and listen, so it is tried again with a
    // new socket: three attempts with two pauses of 100 ms, then hr_timeout.
    if (attempt == 3) quarn::details::throw_hresult(hr_timeout);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace setup
