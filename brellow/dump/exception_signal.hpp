// The signal number a dump's exception stream carries for a crash described by an x64
// exception code: on Linux, dump readers take that field as the signal that stopped the thread.
#pragma once

#include <cstdint>

namespace brellow::dump {

// SIGSEGV for access violations and stack overflows, SIGBUS for in-page errors and misaligned
// data, SIGILL, SIGFPE, SIGTRAP for breakpoints and single steps, SIGABRT for a fail-fast. A code
// that is a signal number already stays; any other code counts as SIGABRT.
int signal_from_exception_code(std::uint32_t code) noexcept;

}  // namespace brellow::dump
