/*
 * Runs serial_port against pseudo-terminals: the port opens one side by its path, and the test
 * plays the device on the other side. The port's events come in on another thread, where a
 * recorder stores them under its mutex, and the tests wait on its condition variable before they
 * look at the results. The recorder is declared before the port it serves, since the callbacks
 * point into it and the port has to be destroyed first. Other tests check how settings map to
 * termios flags, what happens when a queue fills in either direction, and the messages for ports
 * that cannot be opened.
 */
#include "vuvurizo/serial/serial_port.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/base/unique_fd.hpp"
#include "vuvurizo/serial/detail/line_settings.hpp"
#include "vuvurizo/serial/detail/shown_name.hpp"
#include "vuvurizo/terminal/terminal_view.hpp"

namespace vuvurizo {
namespace {

using namespace std::chrono_literals;

// A view of the caller's bytes and not a copy, so `text` has to outlive its use.
std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Bytes whose order shows: no stretch of them repeats within a few megabytes.
std::string pattern(size_t size) {
  std::string out(size, '\0');
  // i * 131 alone repeats every 256 bytes; i / 4099 shifts the values by one more every 4099
  // bytes. Byte 256 is 0 like byte 0, but byte 4352, also a multiple of 256, is 1.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
  return out;
}

// A pseudo-terminal pair: the session opens the device side, the test plays the device on the
// other side.
struct pty_pair {
  tess::unique_fd device_side;
  std::string port_path;

  pty_pair() {
    char name[128];
    int device = -1, port = -1;
    // An ASSERT returns from its function in a way a constructor does not allow, so a failure here
    // marks the test as failed and goes on.
    EXPECT_EQ(openpty(&device, &port, name, nullptr, nullptr), 0);
    device_side.reset(device);
    tess::close_fd(port);  // the session opens the port by its path
    port_path = name;
  }
  void hang_up() { device_side.reset(); }
  // Returns what has come once there are `want` bytes or the time is over. The result can be
  // shorter than `want`, and also longer, since one read takes up to 4096 bytes.
  std::string read_for(std::chrono::milliseconds wait, size_t want) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (out.size() < want && std::chrono::steady_clock::now() < deadline) {
      pollfd fd{device_side.get(), POLLIN, 0};
      // Waiting in steps of 50 ms lets the loop look at the deadline even when the port sends
      // nothing.
      if (poll(&fd, 1, 50) <= 0) continue;
      char buffer[4096];
      ssize_t n = ::read(device_side.get(), buffer, sizeof buffer);
      if (n > 0) out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }
};

// What a port's events delivered, for the test thread to wait on.
struct recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::string received;
  // Empty until the connection ends, which is what wait_for_end() waits for.
  std::optional<port_end> end;
  std::string end_message;

  port_events events() {
    // Both callbacks hold `this`, so the recorder must neither move nor go away while the port can
    // still call them.
    return {[this](std::span<const uint8_t> bytes) {
              std::lock_guard lock(mutex);
              received.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
              changed.notify_all();
              // Tells the port to go on reading. The inbox test further down returns false here to
              // make it stop.
              return true;
            },
            [this](port_end reason, const std::string& message) {
              std::lock_guard lock(mutex);
              end = reason;
              end_message = message;
              changed.notify_all();
            }};
  }
  // Returns false when the time runs out first. The lock is released on return, so a test may read
  // `received` without it only while the device sends nothing more.
  bool wait_for_bytes(size_t count, std::chrono::seconds limit = 20s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return received.size() >= count; });
  }
  bool wait_for_end(std::chrono::seconds limit = 10s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return end.has_value(); });
  }
};

// A child process named `name` that opens the port plainly (no lock, no TIOCEXCL) and holds it
// until the test ends.
struct plain_holder {
  pid_t pid = -1;

  plain_holder(const std::string& path, const char* name) {
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid = fork();
    if (pid == 0) {
      // Linux keeps at most 15 bytes of a process name; a longer one is cut.
      prctl(PR_SET_NAME, name);
      // The parent waits for this byte, so the port is held, or the failure is known, by the time
      // the constructor returns.
      const char opened = ::open(path.c_str(), O_RDWR | O_NOCTTY) >= 0;
      [[maybe_unused]] ssize_t n = ::write(ready[1], &opened, 1);
      // Staying alive keeps the port open until the destructor's SIGKILL. _exit() keeps the child
      // from ever running on into the test's own code.
      pause();
      _exit(0);
    }
    // With the parent's copy of the writing end closed, a child that dies early gives end of file,
    // and the read below returns 0 instead of waiting for good.
    tess::close_fd(ready[1]);
    const tess::unique_fd reader(ready[0]);
    char opened = 0;
    EXPECT_EQ(::read(reader.get(), &opened, 1), 1);
    EXPECT_EQ(opened, 1);
  }
  ~plain_holder() {
    // SIGKILL needs no help from the child, which sits in pause(). Waiting for it reaps the
    // process, and its descriptor of the port is closed by then.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
};

// A failed open is reported with its message and gives nullptr, so callers must assert the pointer
// before they use it.
std::unique_ptr<serial_port> open_port(const std::string& path, recorder& events,
                                       port_settings settings = {}) {
  auto result = serial_port::open(path, settings, events.events());
  if (auto* error = std::get_if<open_error>(&result)) {
    ADD_FAILURE() << error->message;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<serial_port>>(result));
}

TEST(SerialPort, CarriesBytesBothWaysInRawMode) {
  pty_pair pty;
  recorder events;
  auto port = open_port(pty.port_path, events);
  ASSERT_TRUE(port);
  // Raw mode: CR and NL pass unchanged in both directions, nothing is echoed.
  ASSERT_EQ(port->write(bytes_of("hello\r\n")), write_result::accepted);
  EXPECT_EQ(pty.read_for(2s, 7), "hello\r\n");
  // On a terminal in its usual mode the CR would turn into NL and \x03 would raise an interrupt,
  // so both arriving unchanged shows that input is raw.
  ASSERT_EQ(::write(pty.device_side.get(), "ok\r\x03", 4), 4);
  ASSERT_TRUE(events.wait_for_bytes(4));
  EXPECT_EQ(events.received, "ok\r\x03");
  EXPECT_TRUE(port->connected());
}

TEST(SerialPort, CharacterFormatMapsToTermiosFlags) {
  struct format_case {
    port_settings settings;
    tcflag_t cflag;
    tcflag_t iflag;
  };
  // CMSPAR makes the parity bit constant: with PARODD it is mark, without it space. INPCK goes
  // with any parity but none. RTS/CTS is a control flag, while XON/XOFF adds two input flags.
  const format_case cases[] = {
      {{115200, 8, parity::none, 1, flow_control::none}, CS8, 0},
      {{9600, 7, parity::even, 1, flow_control::none}, CS7 | PARENB, INPCK},
      {{19200, 8, parity::odd, 2, flow_control::rts_cts}, CS8 | PARENB | PARODD | CSTOPB | CRTSCTS, INPCK},
      {{57600, 5, parity::mark, 1, flow_control::xon_xoff},
       CS5 | PARENB | PARODD | CMSPAR,
       INPCK | IXON | IXOFF},
      {{4800, 6, parity::space, 2, flow_control::none}, CS6 | PARENB | CMSPAR | CSTOPB, INPCK},
  };
  for (const auto& c : cases) {
    auto flags = detail::character_format_flags(c.settings);
    EXPECT_EQ(flags.cflag, c.cflag) << settings_text(c.settings);
    EXPECT_EQ(flags.iflag, c.iflag) << settings_text(c.settings);
  }
}

TEST(SerialPort, AppliesLineSettingsSeenFromTheOtherSide) {
  // A pseudo-terminal keeps rates, stop bits and flow control (it forces 8 bits, no parity).
  const port_settings cases[] = {
      {115200, 8, parity::none, 1, flow_control::none},
      {9600, 8, parity::none, 2, flow_control::rts_cts},
      {1200, 8, parity::none, 1, flow_control::xon_xoff},
      {3000000, 8, parity::none, 1, flow_control::none},
  };
  for (const auto& settings : cases) {
    SCOPED_TRACE(settings_text(settings));
    // A new pair for each case, so that no setting is left over from the one before.
    pty_pair pty;
    recorder events;
    auto port = open_port(pty.port_path, events, settings);
    ASSERT_TRUE(port);
    termios seen{};
    ASSERT_EQ(tcgetattr(pty.device_side.get(), &seen), 0);  // the master reports the port side's settings
    // These three masks are raw mode: no line editing, echo or signal characters, no processing of
    // output, and no translation between CR and NL on input.
    EXPECT_EQ(seen.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(seen.c_oflag & OPOST, 0u);
    EXPECT_EQ(seen.c_iflag & (ICRNL | INLCR | IGNCR), 0u);
    EXPECT_EQ((seen.c_cflag & CSTOPB) != 0, settings.stop_bits == 2);
    EXPECT_EQ((seen.c_cflag & CRTSCTS) != 0, settings.flow == flow_control::rts_cts);
    EXPECT_EQ((seen.c_iflag & IXON) != 0, settings.flow == flow_control::xon_xoff);
    EXPECT_EQ(detail::read_line_settings(pty.device_side.get()), settings);
  }
}

TEST(SerialPort, SettingsTheDriverChangesAreRefusedByName) {
  pty_pair pty;
  recorder events;
  // The pseudo-terminal stays at 8 data bits without reporting an error, so the refusal has to
  // come from looking at what the driver kept.
  auto refused =
      serial_port::open(pty.port_path, {9600, 7, parity::even, 1, flow_control::none}, events.events());
  ASSERT_TRUE(std::holds_alternative<open_error>(refused));
  EXPECT_EQ(std::get<open_error>(refused).kind, open_failure::settings_refused);
  EXPECT_EQ(std::get<open_error>(refused).message, "The driver does not support 7 data bits.");
  // On an open port the refused settings leave the old ones in force.
  auto port = open_port(pty.port_path, events);
  ASSERT_TRUE(port);
  // These settings differ from the ones in force only in parity, so parity is what the message has
  // to name.
  EXPECT_EQ(port->apply({115200, 8, parity::odd, 1, flow_control::none}),
            "The driver does not support this parity.");
  EXPECT_EQ(port->settings(), port_settings{});
  // The line is asked as well as the port: a change left half applied would show here but not in
  // settings().
  EXPECT_EQ(detail::read_line_settings(pty.device_side.get()), port_settings{});
}

TEST(SerialPort, SetsArbitraryRatesAndChangesSettingsWhileOpen) {
  pty_pair pty;
  recorder events;
  auto port = open_port(pty.port_path, events, {250000, 8, parity::none, 1, flow_control::none});
  ASSERT_TRUE(port);
  // termios has no B constant for 250000, so this rate cannot be set the way 9600 can.
  EXPECT_EQ(detail::read_line_settings(pty.device_side.get())->baud_rate, 250000u);
  port_settings changed{38400, 8, parity::none, 2, flow_control::none};
  EXPECT_EQ(port->apply(changed), std::nullopt);
  EXPECT_EQ(detail::read_line_settings(pty.device_side.get()), changed);
  EXPECT_EQ(port->settings(), changed);
  // Out-of-range settings are refused before they reach the driver; the old ones stay.
  EXPECT_TRUE(port->apply({38400, 9, parity::none, 1, flow_control::none}).has_value());
  EXPECT_EQ(port->settings(), changed);
}

TEST(SerialPort, SecondOpenOfAnOpenPortIsRefusedAsBusy) {
  pty_pair pty;
  recorder first_events, second_events;
  auto first = open_port(pty.port_path, first_events);
  ASSERT_TRUE(first);
  auto second = serial_port::open(pty.port_path, {}, second_events.events());
  ASSERT_TRUE(std::holds_alternative<open_error>(second));
  EXPECT_EQ(std::get<open_error>(second).kind, open_failure::busy);
  // This process holds it: the message names it as it would another program.
  EXPECT_NE(std::get<open_error>(second).message.find("(process " + std::to_string(getpid()) + ")"),
            std::string::npos)
      << std::get<open_error>(second).message;
  // Closing the first session frees the port.
  first.reset();
  EXPECT_TRUE(open_port(pty.port_path, second_events));
}

TEST(SerialPort, APortAnotherProgramOpenedPlainlyIsRefusedNamingIt) {
  pty_pair pty;
  // Its name carries a right-to-left override and a bell.
  plain_holder holder(pty.port_path, "rx\u202Edm\x07");
  recorder events;
  // The holder took no lock and no exclusive mark, so the kernel does not refuse this open. The
  // refusal has to come from finding the other process that has the port open.
  auto result = serial_port::open(pty.port_path, {}, events.events());
  ASSERT_TRUE(std::holds_alternative<open_error>(result));
  EXPECT_EQ(std::get<open_error>(result).kind, open_failure::busy);
  EXPECT_EQ(std::get<open_error>(result).message,
            pty.port_path + " is in use by rxdm (process " + std::to_string(holder.pid) + ").");
  // The refusal takes its exclusive mark back: the holder's program can open the port again.
  const tess::unique_fd again(::open(pty.port_path.c_str(), O_RDWR | O_NOCTTY));
  ASSERT_TRUE(again) << std::strerror(errno);
  int exclusive = -1;
  // The open above is not proof enough: a process with CAP_SYS_ADMIN may open a terminal in spite
  // of the mark. So the mark itself is read, and must be 0.
  EXPECT_EQ(ioctl(again.get(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
}

TEST(SerialPort, HangUpEndsTheConnection) {
  pty_pair pty;
  recorder events;
  auto port = open_port(pty.port_path, events);
  ASSERT_TRUE(port);
  // A hang-up of the line (as when a modem drops carrier) while the device node stays.
  {
    const tess::unique_fd line(::open(pty.port_path.c_str(), O_RDWR | O_NOCTTY));
    ASSERT_TRUE(line);
    // This request needs CAP_SYS_ADMIN; without it the test stops here with the reason.
    ASSERT_EQ(ioctl(line.get(), TIOCVHANGUP), 0) << std::strerror(errno);
  }
  ASSERT_TRUE(events.wait_for_end());
  EXPECT_EQ(events.end, port_end::hang_up);
  EXPECT_FALSE(port->connected());
  // After the end nothing is queued any more, and the caller can tell this from `busy`, where
  // trying again later helps.
  EXPECT_EQ(port->write(bytes_of("x")), write_result::ended);
}

TEST(SerialPort, RemovedDeviceEndsTheConnectionAsRemoved) {
  pty_pair pty;
  recorder events;
  auto port = open_port(pty.port_path, events);
  ASSERT_TRUE(port);
  // Closing the other side takes the port's device node away, as unplugging an adapter does.
  pty.hang_up();
  ASSERT_TRUE(events.wait_for_end());
  // The difference from the test above is the device node: there it stays and the reason is
  // hang_up, here it is gone.
  EXPECT_EQ(events.end, port_end::removed);
  EXPECT_EQ(events.end_message, "The device was removed.");
  EXPECT_FALSE(port->connected());
}

TEST(SerialPort, TenMegabytesArriveWithoutLoss) {
  pty_pair pty;
  recorder events;
  auto port = open_port(pty.port_path, events);
  ASSERT_TRUE(port);
  constexpr size_t total = 10 * 1024 * 1024;
  const std::string sent = pattern(total);
  // The device writes on its own thread, as its writes may block or come up short once the buffers
  // between the two sides are full. A lasting error ends the thread, and the wait below then runs
  // into its limit.
  std::thread device([&] {
    size_t done = 0;
    while (done < total) {
      ssize_t n = ::write(pty.device_side.get(), sent.data() + done, std::min<size_t>(total - done, 65536));
      if (n > 0)
        done += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR)
        break;
    }
  });
  bool all = events.wait_for_bytes(total, 60s);
  // Joined before the assertion, because ASSERT returns from the test, and destroying a
  // std::thread that was not joined ends the program.
  device.join();
  ASSERT_TRUE(all) << events.received.size();
  // Compared as a bool, so that a mismatch does not print both strings of ten megabytes.
  EXPECT_TRUE(events.received == sent);
}

TEST(SerialPort, WritesQueueWithoutBlockingWhileTheDeviceIsNotReading) {
  pty_pair pty;
  recorder events;
  auto port = open_port(pty.port_path, events);
  ASSERT_TRUE(port);
  // More than the pty buffers hold: write() returns at once, the rest waits in the queue.
  std::string block(1 << 20, 'a');
  auto start = std::chrono::steady_clock::now();
  // Nobody reads the device side until read_for() below, so a write() that waited for the device
  // would not return at all.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(port->write(bytes_of(block)), write_result::accepted);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  std::string got = pty.read_for(30s, 4 * block.size());
  EXPECT_EQ(got.size(), 4 * block.size());
}

TEST(SerialPort, WritesPastTheLimitAreBusyAndASlowDeviceGetsEveryByteInOrder) {
  pty_pair pty;
  recorder events;
  auto port = open_port(pty.port_path, events);
  ASSERT_TRUE(port);
  // Three times the limit, so that blocks have to be refused well before the pattern runs out.
  const std::string sent = pattern(3 * serial_port::write_limit);
  constexpr size_t block = 8 * 1024;
  auto write_block = [&](size_t at) {
    return port->write(bytes_of(std::string_view(sent).substr(at, block)));
  };

  // The device reads nothing yet: blocks are taken up to the limit, then refused.
  size_t accepted = 0;
  while (write_block(accepted) == write_result::accepted) {
    accepted += block;
    ASSERT_LT(accepted, sent.size()) << "never busy";
  }
  // The port must not refuse too early either: the refused block would have gone past the limit.
  // `accepted` can be larger than the limit, as it also counts bytes that already left the queue
  // for the terminal's buffers.
  EXPECT_GT(accepted + block, serial_port::write_limit);

  // Now it reads 4 KiB at a time; each refused block is sent again after the device has read.
  std::mutex mutex;
  std::condition_variable progressed;
  std::string got;
  // Declared after everything it uses and joined when destroyed, so a failed assertion below waits
  // for it. The limit of 20 seconds on its poll lets it end when no more bytes come.
  std::jthread device([&] {
    // Only this thread changes `got`, so it may read the size without the lock; the test thread
    // has to take it.
    while (got.size() < sent.size()) {
      pollfd fd{pty.device_side.get(), POLLIN, 0};
      if (poll(&fd, 1, 20000) <= 0) return;
      char buffer[4096];
      ssize_t n = ::read(pty.device_side.get(), buffer, sizeof buffer);
      if (n <= 0) return;
      std::lock_guard lock(mutex);
      got.append(buffer, static_cast<size_t>(n));
      progressed.notify_all();
    }
  });
  while (accepted < sent.size()) {
    size_t read_before;
    {
      std::lock_guard lock(mutex);
      // Noted before the write is tried. If the device reads between the refusal and the wait
      // below, the size has already grown and the wait ends at once; noted later, that progress
      // could be missed.
      read_before = got.size();
    }
    if (write_block(accepted) == write_result::accepted) {
      accepted += block;
      ASSERT_LE(port->pending_writes(), serial_port::write_limit);
      continue;
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(progressed.wait_for(lock, 20s, [&] { return got.size() > read_before; }));
  }
  device.join();
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
  // The drained queue keeps at most one chunk for the next bytes.
  EXPECT_EQ(port->pending_writes(), 0u);
  EXPECT_LE(port->write_queue_capacity(), chunk_queue::chunk_size);
}

TEST(TerminalInbox, AFullInboxStopsThePortUntilTheViewTakesAndNothingIsLost) {
  pty_pair pty;
  // Once the port stops reading, the buffers fill up. A blocking write would then keep the device
  // thread from seeing its stop request, and a failed assertion would hang while joining it.
  ASSERT_EQ(fcntl(pty.device_side.get(), F_SETFL, O_NONBLOCK), 0);
  auto inbox = std::make_shared<terminal_inbox>(nullptr);
  std::mutex mutex;
  std::condition_variable changed;
  bool stopped = false;
  size_t largest = 0;
  port_events events{[&](std::span<const uint8_t> bytes) {
                       // receive() keeps these bytes even when it answers false: the answer stops
                       // further reads and does not refuse this one. That is why the inbox may go
                       // past its limit by one read.
                       bool room = inbox->receive(bytes);
                       std::lock_guard lock(mutex);
                       stopped = stopped || !room;
                       largest = std::max(largest, inbox->size());
                       changed.notify_all();
                       return room;
                     },
                     {}};
  auto opened = serial_port::open(pty.port_path, {}, std::move(events));
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<serial_port>>(opened));
  auto port = std::move(std::get<std::unique_ptr<serial_port>>(opened));
  // The callback needs the port, so it is set after the open. The device has sent nothing yet, so
  // the inbox cannot fill up before it is in place.
  inbox->on_room([p = port.get()] { p->resume_reading(); });

  const std::string sent = pattern(3 * terminal_inbox::limit);
  std::jthread device([&](std::stop_token stop) {
    // The jthread asks for a stop when it is destroyed, which ends this loop if an assertion fails
    // while bytes are still left.
    for (size_t done = 0; done < sent.size() && !stop.stop_requested();) {
      ssize_t n =
          ::write(pty.device_side.get(), sent.data() + done, std::min<size_t>(sent.size() - done, 65536));
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else {
        // Waits for room instead of spinning, but no longer than 100 ms, so that a stop request is
        // soon seen.
        pollfd fd{pty.device_side.get(), POLLOUT, 0};
        poll(&fd, 1, 100);
      }
    }
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return stopped; }));
  }
  // Stopped: the inbox holds the limit and at most the read that filled it. Nothing comes in
  // while the view takes it down to half, and the storage goes with the bytes taken.
  EXPECT_GE(inbox->size(), terminal_inbox::limit);
  EXPECT_LE(inbox->size(), terminal_inbox::limit + chunk_queue::chunk_size);
  std::string got;
  std::vector<uint8_t> chunk;
  // The margin of one chunk above half keeps the port stopped during this loop, so the size after
  // each take can be checked exactly. Once it reads again, new bytes could come in between the two
  // calls.
  while (inbox->size() > terminal_inbox::limit / 2 + chunk_queue::chunk_size) {
    size_t before = inbox->size();
    inbox->take(chunk);
    got.append(chunk.begin(), chunk.end());
    ASSERT_EQ(inbox->size(), before - chunk.size());
    ASSERT_LE(inbox->capacity(), inbox->size() + 2 * chunk_queue::chunk_size);
  }
  // Below half the port reads again; the view takes everything as it comes.
  while (got.size() < sent.size()) {
    {
      std::unique_lock lock(mutex);
      // Bytes already in the inbox end the wait at once. For later ones the port's callback
      // notifies after receive() has stored them.
      ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return inbox->size() > 0; })) << got.size();
    }
    inbox->take(chunk);
    got.append(chunk.begin(), chunk.end());
  }
  EXPECT_TRUE(got == sent);
  EXPECT_LE(largest, terminal_inbox::limit + chunk_queue::chunk_size);
  EXPECT_LE(inbox->capacity(), chunk_queue::chunk_size);
  // The callback holds a bare pointer to the port, which is destroyed before the inbox.
  inbox->on_room({});
}

TEST(OpenError, NamesTheProblemAUserCanAct) {
  // A plain file is not a terminal.
  auto file = std::filesystem::temp_directory_path() / ("vuvurizo-file-" + std::to_string(getpid()));
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
  }
  recorder events;
  auto result = serial_port::open(file.string(), {}, events.events());
  ASSERT_TRUE(std::holds_alternative<open_error>(result));
  EXPECT_EQ(std::get<open_error>(result).kind, open_failure::not_a_port);

  // Permission denied names the group that owns the node and how to join it.
  if (const group* dialout = getgrnam("dialout"); dialout && chown(file.c_str(), 0, dialout->gr_gid) == 0) {
    // The error number is passed in directly, as a process allowed to make that chown would hardly
    // be refused the file itself.
    open_error denied = describe_open_error(file.string(), EACCES);
    EXPECT_EQ(denied.kind, open_failure::permission_denied);
    EXPECT_NE(denied.message.find("\"dialout\""), std::string::npos) << denied.message;
    EXPECT_NE(denied.message.find("usermod -aG dialout"), std::string::npos) << denied.message;
  }
  std::filesystem::remove(file);

  // Index 1 is the error, the second alternative of the result.
  EXPECT_EQ(serial_port::open("/dev/vuvurizo-no-such-port", {}, events.events()).index(), 1u);
  EXPECT_EQ(describe_open_error("/dev/vuvurizo-no-such-port", ENOENT).kind, open_failure::not_found);
}

TEST(ShownName, DropsControlsAndDirectionFormattingAndReplacesInvalidUtf8) {
  using namespace std::string_view_literals;
  // An escape sequence loses only its ESC, so "[31m" stays as text. The bytes c2 85 are one C1
  // control and go together, while ff and c3 each become a U+FFFD of their own. The name with a
  // NUL needs the sv suffix: a view made from a plain literal would end at the NUL.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"minicom", "minicom"},
      {"tab\tand\nline\x1b[31m", "tabandline[31m"},        // C0
      {"del\x7f\xc2\x85\xc2\x9bnext", "delnext"},          // DEL, C1
      {"nul\0inside"sv, "nulinside"},                      // C0 too
      {"ev\u202Eexe.txt\u202C", "evexe.txt"},              // override, pop
      {"\u202A\u202B\u202Dltr\u200E\u200F\u061C", "ltr"},  // embeddings, marks
      {"\u2066\u2067\u2068iso\u2069", "iso"},              // isolates
      {"zero\u200Bwidth\uFEFF\u2028\u2029", "zerowidth"},  // invisible, separators
      {"bad\xff\xc3", "bad\uFFFD\uFFFD"},                  // invalid UTF-8
      {"\u05E9\u05DC\u05D5\u05DD \u540D\u524D \u00E9",
       "\u05E9\u05DC\u05D5\u05DD \u540D\u524D \u00E9"},  // letters stay
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(detail::shown_name(raw), shown) << raw;
}

TEST(OpenError, BusyPortNamesTheProgramHoldingIt) {
  pty_pair pty;
  int held_by_child[2];
  ASSERT_EQ(pipe(held_by_child), 0);
  pid_t child = fork();
  if (child == 0) {
    int fd = ::open(pty.port_path.c_str(), O_RDWR | O_NOCTTY);
    // Unlike plain_holder, this child takes the lock on the port. It is released only when the
    // child dies.
    flock(fd, LOCK_EX);
    char ready = 1;
    [[maybe_unused]] ssize_t n = ::write(held_by_child[1], &ready, 1);
    pause();
    _exit(0);
  }
  char ready = 0;
  // Waits until the child has gone through its open and lock.
  ASSERT_EQ(::read(held_by_child[0], &ready, 1), 1);
  // EWOULDBLOCK is what flock() gives with LOCK_NB when another process has the lock. The child
  // must still be alive here, since its process number is to be found, so it is killed only
  // afterwards.
  open_error busy = describe_open_error(pty.port_path, EWOULDBLOCK);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(busy.kind, open_failure::busy);
  EXPECT_NE(busy.message.find("(process " + std::to_string(child) + ")"), std::string::npos) << busy.message;
}

}  // namespace
}  // namespace vuvurizo
