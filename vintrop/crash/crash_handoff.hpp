// The crash hand-off: when the program meets a fatal signal it hands the crash to the crash
// reporter `brellow` from its own folder instead of writing a dump itself. Everything it needs is
// prepared at start, so that the signal handler only copies, starts the reporter and waits.
//
// What the reporter receives:
// - the command line "\"{0}brellow\" {1} {2} {3} \"{4}\" \"{5}\"" as an argument vector: the
//   program folder with a trailing '/', the descriptor numbers of the ready event, the data event
//   (both eventfds) and the section (a memfd of one page), the product's display name and the
//   key name under which the reporter keeps its state;
// - exactly four descriptors under those same numbers, the fourth a pidfd of the crashed process
//   whose number stands in the section as `process_handle` and `snapshot_handle` (the stopped
//   process itself is what the reporter dumps from); standard input and output are /dev/null,
//   standard error is the crashed program's (/dev/null when it has none);
// - the section (`snapshot_description_t`) filled before the data event is set, and the right to
//   trace the crashed process (named as its tracer where the system restricts tracing).
// The hand-shake: the reporter sets the ready event when it runs; the crashed program then sets
// the data event; the reporter sets the ready event a second time ("done") once it has read
// what it needs from the process, or ends. The crashed program waits at most 10 s for "ready"
// and 60 s for "done", ends a reporter that missed either, and dies by its original signal; if
// it is still alive 10 s past the end of the wait it was in, the kernel kills it (SIGKILL).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vintrop::crash {

// Prepares the hand-off and installs the handler of the fatal signals, with an alternate signal
// stack for the calling thread; the program's entry calls it first thing. Later calls do nothing
// and return the first call's result. false when something could not be prepared: then nothing
// is installed and what had been created is closed.
bool init_crash_handler() noexcept;

// The reporter's command line as text, with the descriptor numbers prepared at start.
std::u16string build_reporter_command_line(std::u16string_view display_name, std::u16string_view key_name);

// The reporter gets the product's name and "Crash Reporter\<name>" as its key name from now on
// (until then "QVX Software Product" and "Generic Watchdog"). Any thread.
void set_product_name(std::u16string_view name);

// The command line a crash would start now.
std::u16string reporter_command_line();

// The limits of the two waits (tests shorten them). A process still alive `last_resort` past the
// end of its wait (held stopped by a tracer that never lets go, so it cannot end the reporter
// itself) is killed.
struct handoff_bounds {
  std::chrono::milliseconds ready{10000};
  std::chrono::milliseconds done{60000};
  std::chrono::milliseconds last_resort{10000};
};
void set_handoff_bounds(handoff_bounds bounds) noexcept;

}  // namespace vintrop::crash
