/*
 * Turns what the kernel passes a signal handler into the CONTEXT and exception record that go into
 * the snapshot. The order of calls matters: the context is filled first, because the record takes
 * its exception address from Rip and tells a stack overflow by Rsp. Both functions zero their
 * output before filling it. Off x86-64 the context stays zeroed, so a SIGSEGV is then recorded as
 * an access violation and its access kind as a read.
 */
#include "vintrop/crash/signal_mapping.hpp"

#include <cstring>

namespace vintrop::crash {
namespace {

// A fault this close to the stack pointer hit the end of the stack.
constexpr std::uint64_t stack_overflow_reach = 64 * 1024;

#if defined(__x86_64__)
// The x86 page-fault vector, and two bits of the error code the processor supplies with it: bit 1
// for a write, bit 4 for an instruction fetch.
constexpr std::uint64_t page_fault_trap = 14;
constexpr std::uint64_t page_fault_write = 0x2;
constexpr std::uint64_t page_fault_fetch = 0x10;
#endif

// SIGFPE covers integer faults too. FPE_FLTINV and codes not listed, such as that of a SIGFPE sent
// by another process, end in the default.
std::uint32_t floating_point_code(int si_code) noexcept {
  switch (si_code) {
    case FPE_INTDIV:
      return EXCEPTION_INT_DIVIDE_BY_ZERO;
    case FPE_INTOVF:
      return EXCEPTION_INT_OVERFLOW;
    case FPE_FLTDIV:
      return EXCEPTION_FLT_DIVIDE_BY_ZERO;
    case FPE_FLTOVF:
      return EXCEPTION_FLT_OVERFLOW;
    case FPE_FLTUND:
      return EXCEPTION_FLT_UNDERFLOW;
    case FPE_FLTRES:
      return EXCEPTION_FLT_INEXACT_RESULT;
    case FPE_FLTSUB:
      return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
    default:
      return EXCEPTION_FLT_INVALID_OPERATION;
  }
}

// 0 read, 1 write, 8 execute.
std::uint64_t access_kind(const ucontext_t* ucontext) noexcept {
#if defined(__x86_64__)
  // The error code has these bits for a page fault alone; other traps give it another meaning, so
  // they count as reads.
  if (ucontext == nullptr || std::uint64_t(ucontext->uc_mcontext.gregs[REG_TRAPNO]) != page_fault_trap)
    return 0;
  const auto error = std::uint64_t(ucontext->uc_mcontext.gregs[REG_ERR]);
  // Fetch is tested before write: error 0x14 gives 8, 0x6 gives 1 and 0x4 gives 0.
  if (error & page_fault_fetch) return 8;
  return (error & page_fault_write) ? 1 : 0;
#else
  (void)ucontext;
  return 0;
#endif
}

// Appends at NumberParameters, so the record must have been zeroed first; a value beyond the
// array's capacity is dropped.
void add_parameter(EXCEPTION_RECORD& record, std::uint64_t value) noexcept {
  if (record.NumberParameters < EXCEPTION_MAXIMUM_PARAMETERS)
    record.ExceptionInformation[record.NumberParameters++] = value;
}

}  // namespace

void exception_record_from_signal(const siginfo_t& info, const ucontext_t* ucontext, const CONTEXT& context,
                                  EXCEPTION_RECORD& record) noexcept {
  std::memset(&record, 0, sizeof record);
  record.ExceptionAddress = context.Rip;
  const auto fault_address = reinterpret_cast<std::uint64_t>(info.si_addr);
  switch (info.si_signo) {
    case SIGSEGV: {
      // Zero when no registers were captured. The test below then rules out an overflow, as a
      // null-pointer fault would otherwise seem close to the stack.
      const std::uint64_t sp = context.Rsp;
      // Adds on both sides rather than subtracting, so that a small address cannot wrap. With sp
      // 0x7f0000020000, a fault at 0x7f0000010000 still counts and one a byte lower does not.
      const bool near_stack_end =
          fault_address + stack_overflow_reach >= sp && fault_address < sp + stack_overflow_reach;
      // Past the main stack nothing is mapped; a thread's stack ends at a guard page.
      if ((info.si_code == SEGV_MAPERR || info.si_code == SEGV_ACCERR) && sp != 0 && near_stack_end) {
        record.ExceptionCode = EXCEPTION_STACK_OVERFLOW;
        add_parameter(record, access_kind(ucontext));
        add_parameter(record, fault_address);
        break;
      }
      record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
      // Readers take parameters by position: the access kind first, then the address.
      add_parameter(record, access_kind(ucontext));
      // A general-protection fault (a non-canonical address) names no address.
      add_parameter(record, info.si_code == SI_KERNEL ? ~std::uint64_t(0) : fault_address);
      break;
    }
    case SIGBUS:
      if (info.si_code == BUS_ADRALN) {
        record.ExceptionCode = EXCEPTION_DATATYPE_MISALIGNMENT;
      } else {
        record.ExceptionCode = EXCEPTION_IN_PAGE_ERROR;
        add_parameter(record, access_kind(ucontext));
        add_parameter(record, fault_address);
        add_parameter(record, STATUS_DEVICE_DATA_ERROR);
      }
      break;
    case SIGILL:
      record.ExceptionCode = info.si_code == ILL_PRVOPC || info.si_code == ILL_PRVREG
                                 ? EXCEPTION_PRIV_INSTRUCTION
                                 : EXCEPTION_ILLEGAL_INSTRUCTION;
      break;
    case SIGFPE:
      record.ExceptionCode = floating_point_code(info.si_code);
      break;
    case SIGTRAP:
      record.ExceptionCode = info.si_code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
      break;
    default:  // SIGABRT and any signal sent to end the program
      record.ExceptionCode = STATUS_STACK_BUFFER_OVERRUN;
      add_parameter(record, FAST_FAIL_FATAL_APP_EXIT);
      break;
  }
}

void context_from_ucontext(const ucontext_t& ucontext, CONTEXT& context) noexcept {
  std::memset(&context, 0, sizeof context);
#if defined(__x86_64__)
  const auto* g = ucontext.uc_mcontext.gregs;
  auto reg = [&](int index) { return static_cast<std::uint64_t>(g[index]); };
  context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS;
  context.Rax = reg(REG_RAX);
  context.Rcx = reg(REG_RCX);
  context.Rdx = reg(REG_RDX);
  context.Rbx = reg(REG_RBX);
  context.Rsp = reg(REG_RSP);
  context.Rbp = reg(REG_RBP);
  context.Rsi = reg(REG_RSI);
  context.Rdi = reg(REG_RDI);
  context.R8 = reg(REG_R8);
  context.R9 = reg(REG_R9);
  context.R10 = reg(REG_R10);
  context.R11 = reg(REG_R11);
  context.R12 = reg(REG_R12);
  context.R13 = reg(REG_R13);
  context.R14 = reg(REG_R14);
  context.R15 = reg(REG_R15);
  context.Rip = reg(REG_RIP);
  context.EFlags = static_cast<std::uint32_t>(reg(REG_EFL));
  // cs, gs, fs and (where the kernel saves it) ss, 16 bits each.
  const std::uint64_t segments = reg(REG_CSGSFS);
  // Each cast keeps the low 16 bits: 0x002b000000000033 gives cs 0x33, gs 0, fs 0 and ss 0x2b.
  context.SegCs = static_cast<std::uint16_t>(segments);
  context.SegGs = static_cast<std::uint16_t>(segments >> 16);
  context.SegFs = static_cast<std::uint16_t>(segments >> 32);
  context.SegSs = static_cast<std::uint16_t>(segments >> 48);
  // The saved registers do not include ds and es, so they are read live; this must run on the
  // thread that took the signal.
  std::uint16_t ds = 0, es = 0;
  asm("mov %%ds, %0" : "=r"(ds));
  asm("mov %%es, %0" : "=r"(es));
  context.SegDs = ds;
  context.SegEs = es;
  // Without saved floating-point state FltSave stays zero and its flag unset, which tells the
  // reader not to use it.
  if (ucontext.uc_mcontext.fpregs != nullptr) {
    // The kernel saves the FXSAVE image, which is the layout of FltSave.
    static_assert(sizeof(*ucontext.uc_mcontext.fpregs) == sizeof(XMM_SAVE_AREA32));
    std::memcpy(&context.FltSave, ucontext.uc_mcontext.fpregs, sizeof(XMM_SAVE_AREA32));
    context.MxCsr = context.FltSave.MxCsr;
    context.ContextFlags |= CONTEXT_FLOATING_POINT;
  }
#else
  (void)ucontext;
#endif
}

}  // namespace vintrop::crash
