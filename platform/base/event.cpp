#include "platform/base/event.hpp"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/base/last_error_translation.hpp"
#include "platform/base/unique_fd.hpp"

namespace tess {
namespace {

// Signalled while the eventfd counter is non-zero. Taking an auto-reset event reads the counter
// back to zero, so exactly one waiter wins however often it was set.
class event_object final : public kernel_object {
 public:
  event_object(unique_fd fd, bool manual_reset) noexcept : fd_(std::move(fd)), manual_reset_(manual_reset) {}

  int wait_fd() const noexcept override { return fd_.get(); }
  bool acquire() noexcept override { return manual_reset_ || drain(); }

  bool set() noexcept {
    const std::uint64_t one = 1;
    ssize_t r;
    do {
      r = ::write(fd_.get(), &one, sizeof one);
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
      r = ::read(fd_.get(), &value, sizeof value);
    } while (r < 0 && errno == EINTR);
    return r == sizeof value;
  }

  unique_fd fd_;
  bool manual_reset_;
};

HANDLE make_event(unique_fd fd, bool manual_reset) noexcept {
  auto object = translate_to_last_error(
      [&] { return std::make_shared<event_object>(std::move(fd), manual_reset); }, nullptr);
  if (!object) return nullptr;
  return register_handle(std::move(object));
}

}  // namespace

HANDLE adopt_event_fd(int given, bool manual_reset) noexcept {
  unique_fd fd(given);
  // Handed over through exec, the descriptor lost close-on-exec; it must also never block a taker.
  if (!fd || ::fcntl(fd.get(), F_SETFD, FD_CLOEXEC) != 0 ||
      ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return make_event(std::move(fd), manual_reset);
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
  tess::unique_fd fd(::eventfd(initial_state ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd) {
    SetLastError(win32_error_from_errno(errno));
    return nullptr;
  }
  return tess::make_event(std::move(fd), manual_reset != FALSE);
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
