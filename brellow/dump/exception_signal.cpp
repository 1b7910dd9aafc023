/*
 * Turns an exception code into a Linux signal number: a switch for the single codes, then a range
 * test, then small numbers passed through as they are.
 */
#include "brellow/dump/exception_signal.hpp"

#include <signal.h>

#include "vintrop/crash/signal_mapping.hpp"

namespace brellow::dump {

int signal_from_exception_code(std::uint32_t code) noexcept {
  using namespace vintrop::crash;
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
      return SIGSEGV;
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      return SIGBUS;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
      return SIGILL;
    case EXCEPTION_BREAKPOINT:
    case EXCEPTION_SINGLE_STEP:
      return SIGTRAP;
    case STATUS_STACK_BUFFER_OVERRUN:
      return SIGABRT;
    default:
      break;
  }
  // Array bounds, floating-point and integer arithmetic codes are numbered consecutively, so two
  // comparisons cover them.
  if (code >= EXCEPTION_ARRAY_BOUNDS_EXCEEDED && code <= EXCEPTION_INT_OVERFLOW) return SIGFPE;
  if (code > 0 && code < 65) return static_cast<int>(code);
  return SIGABRT;
}

}  // namespace brellow::dump
