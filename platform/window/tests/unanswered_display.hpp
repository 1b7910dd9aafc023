// A display name no X server answers, for tests of programs whose DISPLAY is stale: ":<n>" with
// no server socket (named or abstract) and nothing listening on its TCP port.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/base/unique_fd.hpp"

namespace tess::testing {

namespace detail {

inline bool answers(int family, const sockaddr* address, socklen_t length) {
  const tess::unique_fd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return true;
  return ::connect(fd.get(), address, length) == 0;
}

}  // namespace detail

// The search starts at `first`; a test that makes a display answer later starts elsewhere, so
// that tests running beside it never pick the same number.
inline std::string unanswered_display(int first = 32761) {
  for (int n = first; n > 1000; --n) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    if (::access(path.c_str(), F_OK) == 0) continue;
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    // The abstract name: a NUL, then the path.
    std::memcpy(local.sun_path + 1, path.data(), path.size());
    const auto abstract_length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (detail::answers(AF_UNIX, reinterpret_cast<const sockaddr*>(&local), abstract_length)) continue;
    sockaddr_in tcp{};
    tcp.sin_family = AF_INET;
    tcp.sin_port = htons(std::uint16_t(6000 + n));
    tcp.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (detail::answers(AF_INET, reinterpret_cast<const sockaddr*>(&tcp), sizeof tcp)) continue;
    std::string name(1, ':');
    return name += std::to_string(n);
  }
  return ":" + std::to_string(first);
}

}  // namespace tess::testing
