// The connection between the setup UI and its elevated worker: a Unix stream socket in a 0700
// folder of the user's runtime folder, whose peer is checked by its credentials, and the
// framing of one message on it (header in one write, payload in pieces of at most 64 KiB).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/unique_fd.hpp"
#include "quarn/cancellation.hpp"
#include "setup/engine/rpc_message.hpp"

namespace setup {

inline constexpr std::size_t rpc_piece_size = 0x10000;

// HRESULT_FROM_WIN32 of the transport's Win32 errors.
inline constexpr HRESULT hr_file_not_found = make_hresult(0x80070002);
inline constexpr HRESULT hr_broken_pipe = make_hresult(0x8007006D);
inline constexpr HRESULT hr_operation_aborted = make_hresult(0x800703E3);
inline constexpr HRESULT hr_timeout = make_hresult(0x800705B4);

namespace detail {
struct pipe_io;
}

// One end of a connection: the socket, a wake-up descriptor and the cancellation source of its
// I/O (cancelling it ends a waiting read or write with 0x800703E3). Moved, never copied.
class pipe_handle {
 public:
  pipe_handle();
  // Takes a connected stream socket.
  explicit pipe_handle(int fd);
  // Takes the two ends of a pipe pair (reading one, writing the other), e.g. standard input and
  // output; blocking writes of a pipe are not cancelled.
  pipe_handle(int read_fd, int write_fd);
  ~pipe_handle();
  pipe_handle(pipe_handle&&) noexcept;
  pipe_handle& operator=(pipe_handle&&) noexcept;

  bool empty() const { return !io_; }
  int fd() const;
  // The source that cancels this end's I/O; the endpoint links it under its own.
  quarn::details::cancellation_source cancellation() const;
  void close();

 private:
  friend void write_message(const pipe_handle&, const rpc_message&);
  friend rpc_message read_message(const pipe_handle&);
  std::unique_ptr<detail::pipe_io> io_;
};

// Writes one whole message; throws the failure as an HRESULT (E_FAIL for an empty handle).
void write_message(const pipe_handle& pipe, const rpc_message& message);
// Reads one whole message: a short header or a payload above rpc_max_payload fails with
// E_INVALIDARG, the peer's end closed with 0x8007006D, cancellation with 0x800703E3.
rpc_message read_message(const pipe_handle& pipe);

// Who may be at the other end of a connection. A pid of 0 accepts any process.
struct peer_rule {
  uid_t uid = 0;
  pid_t pid = 0;
};
// The credentials of the socket's peer; nothing when they cannot be read.
std::optional<peer_rule> peer_of(int fd);

// The folder of setup's sockets for `uid`: "<runtime>/tessaline-setup", where <runtime> is
// "/run/user/<uid>" (the test switch TESS_SETUP_RUNTIME_ROOT replaces "/run/user").
std::filesystem::path socket_folder(uid_t uid);
std::filesystem::path socket_path(uid_t uid, std::u16string_view pipe_name);

// The UI side's end: creates the socket folder (0700, owned by this user) and the listening
// socket for `pipe_name`; accepts the one client that `accept_peer` admits.
class pipe_server {
 public:
  explicit pipe_server(std::u16string_view pipe_name);
  ~pipe_server();
  pipe_server(const pipe_server&) = delete;
  pipe_server& operator=(const pipe_server&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Waits for a client whose credentials `admit` accepts; others are disconnected and the wait
  // goes on. Cancellation of `cancel` fails with 0x800703E3.
  pipe_handle accept(const std::function<bool(const peer_rule&)>& admit,
                     const quarn::details::cancellation_source& cancel);

 private:
  std::filesystem::path path_;
  tess::unique_fd fd_;
};

// The worker's end: connects to `path` when its folder is a 0700 directory owned by
// `expected.uid` and the listening process has the expected credentials. A missing socket fails
// with 0x80070002 at once; a refused connection is tried up to 3 times, then 0x800705B4.
pipe_handle pipe_client_connect(const std::filesystem::path& path, const peer_rule& expected);

}  // namespace setup
