#include "vuvurizo/serial/serial_port.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/thread_start.hpp"
#include "platform/base/unique_fd.hpp"
#include "vuvurizo/serial/detail/line_settings.hpp"

namespace vuvurizo {
namespace {

constexpr size_t read_chunk = 64 * 1024;

}  // namespace

std::variant<std::unique_ptr<serial_port>, open_error> serial_port::open(const std::string& device_path,
                                                                         const port_settings& settings,
                                                                         port_events events) {
  if (auto problem = settings_problem(settings)) return open_error{open_failure::settings_refused, *problem};
  tess::unique_fd fd(::open(device_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return describe_open_error(device_path, errno);
  bool exclusive = false;
  // Our descriptor is closed (and the exclusive mark taken back, so that a program that holds
  // the port can open it again) before the error is described.
  auto release = [&] {
    if (exclusive) ioctl(fd.get(), TIOCNXCL);
    fd.reset();
  };
  auto refuse = [&](open_error error) {
    release();
    return error;
  };
  auto fail = [&](int error_number) {
    release();
    return describe_open_error(device_path, error_number);
  };
  if (!isatty(fd.get())) return fail(ENOTTY);
  // The lock keeps other sessions and well-behaved programs off the port; TIOCEXCL refuses
  // further opens of the device by anyone without CAP_SYS_ADMIN.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return fail(errno);
  if (ioctl(fd.get(), TIOCEXCL) != 0) return fail(errno);
  exclusive = true;
  // A program that opened the port plainly takes neither: it is found by its descriptor.
  if (std::string holder = find_port_holder(device_path, fd.get()); !holder.empty())
    return refuse(busy_error(device_path, holder));
  if (auto refused = detail::apply_line_settings(fd.get(), settings))
    return refuse(open_error{open_failure::settings_refused, *refused});
  tess::unique_fd wake_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_fd) return fail(errno);
  return std::unique_ptr<serial_port>(
      new serial_port(device_path, std::move(fd), std::move(wake_fd), settings, std::move(events)));
}

serial_port::serial_port(std::string device_path, tess::unique_fd fd, tess::unique_fd wake_fd,
                         port_settings settings, port_events events)
    : device_path_(std::move(device_path)),
      fd_(std::move(fd)),
      wake_fd_(std::move(wake_fd)),
      events_(std::move(events)),
      settings_(settings) {
  thread_ = tess::start_thread([this] { run(); });
}

serial_port::~serial_port() {
  stopping_.store(true, std::memory_order_release);
  wake();
  thread_.join();
  ioctl(fd_.get(), TIOCNXCL);  // closing fd_ then drops the lock
}

write_result serial_port::write(std::span<const uint8_t> bytes) {
  if (ended_.load(std::memory_order_acquire)) return write_result::ended;
  if (bytes.empty()) return write_result::accepted;
  bool was_empty;
  {
    std::lock_guard lock(mutex_);
    was_empty = queue_.empty();
    if (!was_empty && queue_.size() + bytes.size() > write_limit) return write_result::busy;
    queue_.append(bytes);
  }
  // A queue that held bytes already is being waited on or drained by the I/O thread.
  if (was_empty) wake();
  return write_result::accepted;
}

void serial_port::resume_reading() {
  resume_reading_.store(true, std::memory_order_release);
  wake();
}

std::optional<std::string> serial_port::apply(const port_settings& settings) {
  if (auto problem = settings_problem(settings)) return problem;
  std::lock_guard lock(mutex_);
  if (auto refused = detail::apply_line_settings(fd_.get(), settings)) {
    detail::apply_line_settings(fd_.get(), settings_);
    return refused;
  }
  settings_ = settings;
  return std::nullopt;
}

port_settings serial_port::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

size_t serial_port::pending_writes() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

size_t serial_port::write_queue_capacity() const {
  std::lock_guard lock(mutex_);
  return queue_.capacity();
}

void serial_port::wake() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_fd_.get(), &one, sizeof one);
}

// Writes what the device takes now; false when the device failed.
bool serial_port::drain_writes() {
  std::lock_guard lock(mutex_);
  while (!queue_.empty()) {
    std::span<const uint8_t> front = queue_.front();
    ssize_t n = ::write(fd_.get(), front.data(), front.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return true;
      return false;
    }
    queue_.consume(static_cast<size_t>(n));
  }
  return true;
}

void serial_port::end(port_end reason, const std::string& message) {
  ended_.store(true, std::memory_order_release);
  if (events_.ended) events_.ended(reason, message);
}

void serial_port::run() {
  std::vector<uint8_t> buffer(read_chunk);
  bool reading = true;  // false while the receiver is full
  for (;;) {
    if (resume_reading_.exchange(false, std::memory_order_acq_rel)) reading = true;
    bool want_write = pending_writes() > 0;
    // A hang-up or error is reported even while neither is asked for.
    pollfd fds[2] = {{fd_.get(), short((reading ? POLLIN : 0) | (want_write ? POLLOUT : 0)), 0},
                     {wake_fd_.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return end(port_end::failed, std::string("Waiting for the port failed: ") + std::strerror(errno));
    }
    if (stopping_.load(std::memory_order_acquire)) return;
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] ssize_t n = ::read(wake_fd_.get(), &count, sizeof count);
    }
    int read_error = 0;
    // At the end of the line, what the driver still holds is read even into a full receiver: it
    // is bounded by the driver's buffer, and the connection ends after it.
    const bool line_down = fds[0].revents & (POLLHUP | POLLERR);
    if ((reading && (fds[0].revents & POLLIN)) || line_down) {
      // Reads are gathered in the buffer and handed on when it is full or the driver has no more
      // (a pseudo-terminal gives at most 4 KiB a read), so the receiver is called once a burst.
      size_t gathered = 0;
      for (;;) {
        ssize_t n = ::read(fd_.get(), buffer.data() + gathered, buffer.size() - gathered);
        const int read_errno = errno;
        if (n > 0) gathered += static_cast<size_t>(n);
        if (n < 0 && read_errno == EINTR) continue;
        if (n > 0 && gathered < buffer.size()) continue;
        if (gathered > 0) {
          bool room = !events_.received || events_.received({buffer.data(), gathered});
          gathered = 0;
          if (stopping_.load(std::memory_order_acquire)) return;
          if (!room) reading = false;
        }
        if (n > 0) {
          if (reading || line_down) continue;
          break;
        }
        if (n < 0 && read_errno == EAGAIN) break;
        read_error = n == 0 ? EIO : read_errno;
        break;
      }
    }
    if (read_error == 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) read_error = EIO;
    if (read_error == 0 && want_write && (fds[0].revents & POLLOUT) && !drain_writes()) read_error = errno;
    if (read_error != 0) {
      struct stat info {};
      if (stat(device_path_.c_str(), &info) != 0 || read_error == ENODEV)
        return end(port_end::removed, std::string(device_removed_message));
      if (read_error == EIO) return end(port_end::hang_up, "The port hung up.");
      return end(port_end::failed, std::string("The port failed: ") + std::strerror(read_error) + ".");
    }
  }
}

}  // namespace vuvurizo
