// A program that crashes on purpose after preparing the crash hand-off, for the hand-off tests.
//   crash_program KIND READY_MS DONE_MS LAST_RESORT_MS [PRODUCT]
// KIND: segv (a write to address 0x10), thread-segv (the same on a second thread), abort, fpe
// (an integer division by zero), ill (an undefined instruction), overflow (the stack runs out),
// thread-overflow (the same on a thread the program started), serial-overflow (the same on a
// serial port's I/O thread, in the callback for the bytes it received).
// Before crashing it writes the crashing thread's id to $TESS_CRASH_STUB_DIR/crasher.
#include <pty.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/base/thread_start.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"
#include "vintrop/crash/crash_handoff.hpp"
#include "vuvurizo/serial/serial_port.hpp"

namespace {

void note_crashing_thread() {
  const std::string path = std::string(std::getenv("TESS_CRASH_STUB_DIR")) + "/crasher";
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fprintf(f, "%ld\n", static_cast<long>(::syscall(SYS_gettid)));
    std::fclose(f);
  }
}

[[noreturn]] void write_to_low_address() {
  note_crashing_thread();
  asm volatile("movl $1, (%0)" : : "r"(0x10ul) : "memory");
  std::abort();
}

volatile int never = -1;

int recurse(int depth) {
  if (depth == never) return 0;
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return recurse(depth + 1) + frame[0];
}

[[noreturn]] void crash(const std::string& kind) {
  if (kind == "segv") write_to_low_address();
  if (kind == "thread-segv") {
    std::thread(write_to_low_address).join();
  }
  if (kind == "thread-overflow") {
    tess::start_thread([] {
      note_crashing_thread();
      std::printf("%d\n", recurse(0));
    }).join();
  }
  if (kind == "serial-overflow") {
    int device = -1, port = -1;
    char path[128];
    if (::openpty(&device, &port, path, nullptr, nullptr) == 0) {
      tess::close_fd(port);  // the port is opened by its path
      vuvurizo::port_events events;
      events.received = [](std::span<const std::uint8_t>) {
        note_crashing_thread();
        std::printf("%d\n", recurse(0));
        return true;
      };
      auto opened = vuvurizo::serial_port::open(path, {}, std::move(events));
      if (std::holds_alternative<std::unique_ptr<vuvurizo::serial_port>>(opened) &&
          ::write(device, "x", 1) == 1)
        for (;;) ::pause();
    }
    std::exit(4);
  }
  note_crashing_thread();
  if (kind == "abort") std::abort();
  if (kind == "fpe") asm volatile("xorl %%ecx, %%ecx\n\tcltd\n\tidivl %%ecx" : : : "eax", "ecx", "edx");
  if (kind == "ill") asm volatile("ud2");
  if (kind == "overflow") std::printf("%d\n", recurse(0));
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (!vintrop::crash::init_crash_handler()) return 3;
  vintrop::crash::set_handoff_bounds({std::chrono::milliseconds(std::atol(argv[2])),
                                      std::chrono::milliseconds(std::atol(argv[3])),
                                      std::chrono::milliseconds(std::atol(argv[4]))});
  if (argc > 5) vintrop::crash::set_product_name(tess::utf8_to_utf16(argv[5]));
  crash(argv[1]);
}
