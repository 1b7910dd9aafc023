// The pieces the signal handler puts together: the exception record of each signal, the
// CONTEXT from the kernel's register state, the section writer's bounds, the command line.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vintrop/crash/crash_handoff.hpp"
#include "vintrop/crash/signal_mapping.hpp"
#include "vintrop/crash/snapshot_writer.hpp"

namespace vintrop::crash {
namespace {

// The overflow cases fault at this value minus 8: a page fault that close to Rsp is expected as a
// stack overflow, while one at 0x5000 stays an access violation.
constexpr std::uint64_t stack_pointer = 0x7ffc00100000;
// Goes in as Rip and must come back as ExceptionAddress in each case, also where si_addr differs:
// the data address belongs in the parameters.
constexpr std::uint64_t instruction = 0x401234;

struct signal_case {
  int signal;
  int code;
  std::uint64_t address;
  long page_fault_error;  // -1: not a page fault
  std::uint32_t expected_code;
  std::vector<std::uint64_t> expected_parameters;
};

class ExceptionRecordOfSignal : public ::testing::TestWithParam<signal_case> {};

TEST_P(ExceptionRecordOfSignal, MapsCodeAndParameters) {
  const signal_case& c = GetParam();
  siginfo_t info{};
  info.si_signo = c.signal;
  info.si_code = c.code;
  info.si_addr = reinterpret_cast<void*>(c.address);
  ucontext_t uc{};
  // On x86, trap 14 is the page fault and 13 general protection. REG_ERR carries access bits only
  // for a page fault, so the other cases leave it 0.
  uc.uc_mcontext.gregs[REG_TRAPNO] = c.page_fault_error < 0 ? 13 : 14;
  uc.uc_mcontext.gregs[REG_ERR] = c.page_fault_error < 0 ? 0 : c.page_fault_error;
  CONTEXT context{};
  context.Rip = instruction;
  context.Rsp = stack_pointer;
  EXCEPTION_RECORD record;
  // Starts from garbage, so a field the mapping forgets to write, such as the flags or the link,
  // fails the checks for zero below.
  std::memset(&record, 0xAB, sizeof record);

  exception_record_from_signal(info, &uc, context, record);
  EXPECT_EQ(record.ExceptionCode, c.expected_code);
  EXPECT_EQ(record.ExceptionFlags, 0u);
  EXPECT_EQ(record.ExceptionRecord, 0u);
  EXPECT_EQ(record.ExceptionAddress, instruction);
  // Compares just the first NumberParameters entries, which checks the count and the values
  // together; what lies in the entries after them is not looked at.
  EXPECT_EQ(std::vector<std::uint64_t>(record.ExceptionInformation,
                                       record.ExceptionInformation + record.NumberParameters),
            c.expected_parameters);
}

// In the page-fault error code bit 1 means a write and bit 4 an instruction fetch. So 0x4 gives
// first parameter 0 (read), 0x7 gives 1, and 0x15, with bit 4 set, gives 8. General protection
// brings no usable address, hence the all-ones value. The overflow is tried with both SEGV_MAPERR
// and SEGV_ACCERR, since the stack may end at unmapped memory or at a protected page.
INSTANTIATE_TEST_SUITE_P(
    Signals, ExceptionRecordOfSignal,
    ::testing::Values(
        signal_case{SIGSEGV, SEGV_MAPERR, 0x10, 0x4, EXCEPTION_ACCESS_VIOLATION, {0, 0x10}},       // read
        signal_case{SIGSEGV, SEGV_ACCERR, 0x5000, 0x7, EXCEPTION_ACCESS_VIOLATION, {1, 0x5000}},   // write
        signal_case{SIGSEGV, SEGV_ACCERR, 0x5000, 0x15, EXCEPTION_ACCESS_VIOLATION, {8, 0x5000}},  // fetch
        signal_case{SIGSEGV, SI_KERNEL, 0, -1, EXCEPTION_ACCESS_VIOLATION, {0, ~0ull}},  // general protection
        signal_case{
            SIGSEGV, SEGV_MAPERR, stack_pointer - 8, 0x6, EXCEPTION_STACK_OVERFLOW, {1, stack_pointer - 8}},
        signal_case{// a thread's guard page
                    SIGSEGV,
                    SEGV_ACCERR,
                    stack_pointer - 8,
                    0x7,
                    EXCEPTION_STACK_OVERFLOW,
                    {1, stack_pointer - 8}},
        signal_case{SIGBUS, BUS_ADRALN, 0x1001, -1, EXCEPTION_DATATYPE_MISALIGNMENT, {}},
        signal_case{
            SIGBUS, BUS_ADRERR, 0x9000, 0x4, EXCEPTION_IN_PAGE_ERROR, {0, 0x9000, STATUS_DEVICE_DATA_ERROR}},
        signal_case{SIGILL, ILL_ILLOPN, instruction, -1, EXCEPTION_ILLEGAL_INSTRUCTION, {}},
        signal_case{SIGILL, ILL_PRVOPC, instruction, -1, EXCEPTION_PRIV_INSTRUCTION, {}},
        signal_case{SIGFPE, FPE_INTDIV, instruction, -1, EXCEPTION_INT_DIVIDE_BY_ZERO, {}},
        signal_case{SIGFPE, FPE_FLTDIV, instruction, -1, EXCEPTION_FLT_DIVIDE_BY_ZERO, {}},
        signal_case{SIGFPE, FPE_FLTINV, instruction, -1, EXCEPTION_FLT_INVALID_OPERATION, {}},
        signal_case{SIGTRAP, TRAP_BRKPT, instruction, -1, EXCEPTION_BREAKPOINT, {}},
        signal_case{SIGABRT, SI_TKILL, 0, -1, STATUS_STACK_BUFFER_OVERRUN, {FAST_FAIL_FATAL_APP_EXIT}}));

TEST(ContextFromUcontext, PutsEachRegisterInItsPlace) {
  ucontext_t uc{};
  // Listed in the order of CONTEXT's fields, which is not the kernel's numbering. Each register
  // gets its own value, so two swapped ones show; Rip, at index 16, gets 0x1010.
  const int order[] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI, REG_R8,
                       REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};
  for (std::size_t i = 0; i < std::size(order); ++i) uc.uc_mcontext.gregs[order[i]] = 0x1000 + long(i);
  uc.uc_mcontext.gregs[REG_EFL] = 0x246;
  // Four 16-bit selectors share this word, with cs in the lowest bits and ss in the highest.
  uc.uc_mcontext.gregs[REG_CSGSFS] = 0x002b000000000033;  // ss 0x2b, fs 0, gs 0, cs 0x33
  alignas(16) unsigned char fxsave[512];
  // A running byte pattern makes a shifted or shortened copy of the image visible. MxCsr is then
  // set to a known value, because it is expected both inside FltSave and in CONTEXT's own field.
  for (std::size_t i = 0; i < sizeof fxsave; ++i) fxsave[i] = static_cast<unsigned char>(i);
  const std::uint32_t mxcsr = 0x1f80;
  std::memcpy(fxsave + offsetof(XMM_SAVE_AREA32, MxCsr), &mxcsr, 4);
  uc.uc_mcontext.fpregs = reinterpret_cast<fpregset_t>(fxsave);

  CONTEXT context;
  // Non-zero filler shows that the conversion also clears what it has no source for, such as Dr7
  // and P1Home.
  std::memset(&context, 0xCD, sizeof context);
  context_from_ucontext(uc, context);
  // Rax lies at 0x78 and Rip at 0xF8, which is 16 steps of 8 bytes, so index i here matches index
  // i of `order`.
  const std::uint64_t* integer = &context.Rax;  // Rax ... R15 and Rip are consecutive
  for (std::size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(integer[i], 0x1000 + i) << i;
  EXPECT_EQ(context.Rip, 0x1010u);
  EXPECT_EQ(context.EFlags, 0x246u);
  EXPECT_EQ(context.SegCs, 0x33);
  EXPECT_EQ(context.SegSs, 0x2b);
  EXPECT_EQ(context.MxCsr, mxcsr);
  EXPECT_EQ(std::memcmp(&context.FltSave, fxsave, 512), 0);
  EXPECT_EQ(context.ContextFlags,
            CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS | CONTEXT_FLOATING_POINT);
  EXPECT_EQ(context.Dr7, 0u);
  EXPECT_EQ(context.P1Home, 0u);

  // Without a floating-point image the flag for it must go, or a reader would take the area as
  // valid. The same context is reused on purpose: the MxCsr left by the first conversion must be
  // gone too.
  uc.uc_mcontext.fpregs = nullptr;
  context_from_ucontext(uc, context);
  EXPECT_EQ(context.ContextFlags, CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS);
  EXPECT_EQ(context.MxCsr, 0u);
}

TEST(SnapshotWriter, KeepsAChainTooLongForThePageInsideIt) {
  // Twenty records are five more than a 4096-byte page can hold.
  std::vector<EXCEPTION_RECORD> chain(20);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    std::memset(&chain[i], 0, sizeof(EXCEPTION_RECORD));
    // Numbered codes show that the first 15 records are kept, in order.
    chain[i].ExceptionCode = 0xE0000000u + std::uint32_t(i);
    // The links start out non-zero in all but the last record, so the zeros expected in the
    // section prove they were cleared.
    chain[i].ExceptionRecord = i + 1 < chain.size() ? 0x1234 : 0;
  }
  CONTEXT context{};
  context.Rip = instruction;
  constexpr std::size_t page = 4096;
  // A 16th record would start at 4072 and end at 4224, 128 bytes past the page, so the 256 bytes
  // of filler behind it would catch the overrun.
  std::vector<unsigned char> memory(page + 256, 0);
  std::fill(memory.begin() + page, memory.end(), 0x5A);  // past the section

  crash_facts facts;
  // One descriptor is expected in both handle fields, while the process and thread ids differ so
  // that a mix-up is noticed.
  facts.process_descriptor = 7;
  facts.process_id = 1234;
  facts.thread_id = 1240;
  facts.context = &context;
  facts.records = chain.data();
  facts.record_count = chain.size();
  EXPECT_EQ(write_snapshot_description(memory.data(), page, facts), 15u);

  auto* section = reinterpret_cast<const snapshot_description_t*>(memory.data());
  EXPECT_EQ(section->exception_record_count, 15u);
  EXPECT_EQ(section->process_handle, 7u);
  EXPECT_EQ(section->snapshot_handle, 7u);
  EXPECT_EQ(section->process_id, 1234u);
  EXPECT_EQ(section->thread_id, 1240u);
  EXPECT_EQ(section->context.Rip, instruction);
  for (std::size_t i = 0; i < 15; ++i) {
    EXPECT_EQ(section->exception_records[i].ExceptionCode, 0xE0000000u + i);
    EXPECT_EQ(section->exception_records[i].ExceptionRecord, 0u);
  }
  for (std::size_t i = page; i < memory.size(); ++i)
    ASSERT_EQ(memory[i], 0x5A) << "written past the page at " << i;

  // A page too small for the header takes nothing.
  EXPECT_EQ(write_snapshot_description(memory.data(), exception_records_offset - 1, facts), 0u);
}

TEST(ReporterCommandLine, QuotesTheProgramAndTheNamesNotTheNumbers) {
  const std::u16string line = build_reporter_command_line(u"Tessaline", u"Crash Reporter\\Tessaline");
  ASSERT_EQ(line.front(), u'"');
  // The search starts at the last path separator: the folder before it depends on where the test
  // runs and is not compared.
  const auto program_end = line.find(u"/brellow\" ");
  ASSERT_NE(program_end, std::u16string::npos);
  // Not prepared in this process: the descriptor numbers are 0.
  EXPECT_EQ(line.substr(program_end), u"/brellow\" 0 0 0 \"Tessaline\" \"Crash Reporter\\Tessaline\"");

  // Must come before `set_product_name`, whose effect outlasts the call: the default names can be
  // seen only until then.
  EXPECT_NE(reporter_command_line().find(u"\"QVX Software Product\" \"Generic Watchdog\""),
            std::u16string::npos);
  // Only the product name is given; the second name is derived from it, so the stored line has to
  // equal the one built above from both.
  set_product_name(u"Tessaline");
  EXPECT_EQ(reporter_command_line(), line);
}

}  // namespace
}  // namespace vintrop::crash
