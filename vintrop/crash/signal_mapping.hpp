// A fatal signal in the shapes the crash reporter reads: the exception code that matches a
// signal, the exception record and the faulting thread's CONTEXT taken from what the kernel
// hands a signal handler. Everything here is async-signal-safe (no allocation, no locks).
#pragma once

#include <signal.h>
#include <ucontext.h>

#include <cstdint>

#include "vintrop/crash/snapshot_description.hpp"

namespace vintrop::crash {

inline constexpr std::uint32_t EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002;
inline constexpr std::uint32_t EXCEPTION_BREAKPOINT = 0x80000003;
inline constexpr std::uint32_t EXCEPTION_SINGLE_STEP = 0x80000004;
inline constexpr std::uint32_t EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
inline constexpr std::uint32_t EXCEPTION_IN_PAGE_ERROR = 0xC0000006;
inline constexpr std::uint32_t EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
inline constexpr std::uint32_t EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008C;
inline constexpr std::uint32_t EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E;
inline constexpr std::uint32_t EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F;
inline constexpr std::uint32_t EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
inline constexpr std::uint32_t EXCEPTION_FLT_OVERFLOW = 0xC0000091;
inline constexpr std::uint32_t EXCEPTION_FLT_UNDERFLOW = 0xC0000093;
inline constexpr std::uint32_t EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
inline constexpr std::uint32_t EXCEPTION_INT_OVERFLOW = 0xC0000095;
inline constexpr std::uint32_t EXCEPTION_PRIV_INSTRUCTION = 0xC0000096;
inline constexpr std::uint32_t EXCEPTION_STACK_OVERFLOW = 0xC00000FD;
// What an aborting program reports: a fail-fast with the "fatal application exit" reason.
inline constexpr std::uint32_t STATUS_STACK_BUFFER_OVERRUN = 0xC0000409;
inline constexpr std::uint64_t FAST_FAIL_FATAL_APP_EXIT = 7;
// An underlying status of an in-page error: the data behind the page could not be read.
inline constexpr std::uint64_t STATUS_DEVICE_DATA_ERROR = 0xC000009C;

// The signals whose arrival is a crash.
inline constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};

// The exception record of a fatal signal. `context` is the faulting thread's mapped context
// (for the exception address and to tell a stack overflow from other access violations).
void exception_record_from_signal(const siginfo_t& info, const ucontext_t* ucontext, const CONTEXT& context,
                                  EXCEPTION_RECORD& record) noexcept;

// The faulting thread's registers in the CONTEXT layout: control, integer, segment and
// floating-point state (ContextFlags says which parts are present).
void context_from_ucontext(const ucontext_t& ucontext, CONTEXT& context) noexcept;

}  // namespace vintrop::crash
