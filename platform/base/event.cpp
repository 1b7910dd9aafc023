#include "platform/base/event.hpp"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/base/last_error_translation.hpp"

namespace tess {
namespace {

// Signalled while the eventfd counter is non-zero. Taking an auto-reset event reads the counter
// back to zero, so exactly one waiter wins however often it was set.
class event_object final : public kernel_object {
 public:
  event_object(int fd, bool manual_reset) noexcept : fd_(fd), manual_reset_(manual_reset) {}
  ~event_object() override { ::close(fd_); }

  int wait_fd() const noexcept override { return fd_; }
  bool acquire() noexcept override { return manual_reset_ || drain(); }

  bool set() noexcept {
    const std::uint64_t one = 1;
    ssize_t r;
    do {
      r = ::write(fd_, &one, sizeof one);
    } while (r < 0 && errno == EINTR);
    // EAGAIN: the counter is at its maximum, which is signalled too.
    return r == sizeof one || errno == EAGAIN;
  }
  void reset() noexcept { drain(); }

 private:
  bool drain() noexcept {
    std::uint64_t value = 0;
    ssize_t r;
    do {
      r = ::read(fd_, &value, sizeof value);
    } while (r < 0 && errno == EINTR);
    return r == sizeof value;
  }

  int fd_;
  bool manual_reset_;
};

HANDLE make_event(int fd, bool manual_reset) noexcept {
  auto object =
      translate_to_last_error([&] { return std::make_shared<event_object>(fd, manual_reset); }, nullptr);
  if (!object) {
    ::close(fd);
    return nullptr;
  }
  return register_handle(std::move(object));
}

}  // namespace

HANDLE adopt_event_fd(int fd, bool manual_reset) noexcept {
  // Handed over through exec, the descriptor lost close-on-exec; it must also never block a taker.
  if (fd < 0 || ::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
    if (fd >= 0) ::close(fd);
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return make_event(fd, manual_reset);
}

}  // namespace tess

namespace {
template <class F>
BOOL with_event(HANDLE h, F&& f) noexcept {
  auto object = tess::object_from_handle_as<tess::event_object>(h);
  if (!object) return FALSE;
  return f(*object) ? TRUE : FALSE;
}
}  // namespace

HANDLE CreateEventW(SECURITY_ATTRIBUTES* /*attributes*/, BOOL manual_reset, BOOL initial_state,
                    LPCWSTR name) noexcept {
  if (name != nullptr && *name != u'\0') {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  const int fd = ::eventfd(initial_state ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) {
    SetLastError(win32_error_from_errno(errno));
    return nullptr;
  }
  return tess::make_event(fd, manual_reset != FALSE);
}

BOOL SetEvent(HANDLE event) noexcept {
  return with_event(event, [](tess::event_object& e) { return e.set(); });
}

BOOL ResetEvent(HANDLE event) noexcept {
  return with_event(event, [](tess::event_object& e) {
    e.reset();
    return true;
  });
}
