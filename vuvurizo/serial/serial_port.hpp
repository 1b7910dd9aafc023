// An open serial port: the device opened exclusively (flock and TIOCEXCL; refused while another
// process has it open) in raw mode, one I/O thread that reads (poll with an eventfd to wake it)
// while the receiver has room and drains a bounded write queue, and the end of the connection
// when the other side hangs up or the device goes away.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "platform/base/unique_fd.hpp"
#include "vuvurizo/serial/chunk_queue.hpp"
#include "vuvurizo/serial/open_error.hpp"
#include "vuvurizo/serial/port_settings.hpp"

namespace vuvurizo {

enum class port_end { closed, hang_up, removed, failed };
// The message of port_end::removed.
inline constexpr std::string_view device_removed_message = "The device was removed.";
enum class write_result { accepted, busy, ended };

struct port_events {
  // Both run on the port's I/O thread; they must not destroy the port.
  // False when the receiver is full: the port reads no more until resume_reading(), except
  // what the driver still holds when the line goes down.
  std::function<bool(std::span<const uint8_t>)> received;
  // Once, after the last `received`, unless the owner closed the port.
  std::function<void(port_end, const std::string& message)> ended;
};

class serial_port {
 public:
  static std::variant<std::unique_ptr<serial_port>, open_error> open(const std::string& device_path,
                                                                     const port_settings& settings,
                                                                     port_events events);
  ~serial_port();
  serial_port(const serial_port&) = delete;
  serial_port& operator=(const serial_port&) = delete;

  // Bytes waiting to be written are held up to this; a single larger write is taken only when
  // nothing waits.
  static constexpr size_t write_limit = 4 * 1024 * 1024;

  // Queues bytes for the I/O thread; never blocks. Busy (nothing queued) when they would take
  // the queue past write_limit.
  write_result write(std::span<const uint8_t> bytes);
  // Any thread: the receiver has room again after `received` answered false.
  void resume_reading();
  // Changes the line settings of the open port; answers what the driver refused, if anything
  // (the settings it had stay in force then).
  std::optional<std::string> apply(const port_settings& settings);
  port_settings settings() const;
  bool connected() const { return !ended_.load(std::memory_order_acquire); }
  const std::string& device_path() const { return device_path_; }
  // Bytes queued and not yet written, and the storage the queue holds for them.
  size_t pending_writes() const;
  size_t write_queue_capacity() const;

 private:
  serial_port(std::string device_path, tess::unique_fd fd, tess::unique_fd wake_fd, port_settings settings,
              port_events events);
  void run();
  void wake();
  bool drain_writes();
  void end(port_end reason, const std::string& message);

  std::string device_path_;
  tess::unique_fd fd_;
  tess::unique_fd wake_fd_;
  port_events events_;
  mutable std::mutex mutex_;
  port_settings settings_;  // guarded by mutex_
  chunk_queue queue_;       // guarded by mutex_
  std::atomic<bool> stopping_{false};
  std::atomic<bool> resume_reading_{false};
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace vuvurizo
