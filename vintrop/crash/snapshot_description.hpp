// The crash hand-off section: the one-page record in which a crashed program describes its crash
// to the crash reporter (`snapshot_description_t`), with the x64 CONTEXT and EXCEPTION_RECORD
// layouts it carries. Little-endian; offsets are fixed, the reporter reads them as they stand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vintrop::crash {

struct alignas(16) M128A {
  std::uint64_t Low;
  std::int64_t High;
};

// The FXSAVE image of the x87, MMX and SSE state (512 bytes).
struct alignas(16) XMM_SAVE_AREA32 {
  std::uint16_t ControlWord;
  std::uint16_t StatusWord;
  std::uint8_t TagWord;
  std::uint8_t Reserved1;
  std::uint16_t ErrorOpcode;
  std::uint32_t ErrorOffset;
  std::uint16_t ErrorSelector;
  std::uint16_t Reserved2;
  std::uint32_t DataOffset;
  std::uint16_t DataSelector;
  std::uint16_t Reserved3;
  std::uint32_t MxCsr;
  std::uint32_t MxCsr_Mask;
  M128A FloatRegisters[8];
  M128A XmmRegisters[16];
  std::uint8_t Reserved4[96];
};

// Register state of one x64 thread (1232 bytes).
struct alignas(16) CONTEXT {
  std::uint64_t P1Home, P2Home, P3Home, P4Home, P5Home, P6Home;
  std::uint32_t ContextFlags;
  std::uint32_t MxCsr;
  std::uint16_t SegCs, SegDs, SegEs, SegFs, SegGs, SegSs;
  std::uint32_t EFlags;
  std::uint64_t Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;
  std::uint64_t Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
  std::uint64_t R8, R9, R10, R11, R12, R13, R14, R15;
  std::uint64_t Rip;
  XMM_SAVE_AREA32 FltSave;
  M128A VectorRegister[26];
  std::uint64_t VectorControl;
  std::uint64_t DebugControl;
  std::uint64_t LastBranchToRip, LastBranchFromRip, LastExceptionToRip, LastExceptionFromRip;
};

inline constexpr std::uint32_t CONTEXT_AMD64 = 0x00100000;
inline constexpr std::uint32_t CONTEXT_CONTROL = CONTEXT_AMD64 | 0x1;
inline constexpr std::uint32_t CONTEXT_INTEGER = CONTEXT_AMD64 | 0x2;
inline constexpr std::uint32_t CONTEXT_SEGMENTS = CONTEXT_AMD64 | 0x4;
inline constexpr std::uint32_t CONTEXT_FLOATING_POINT = CONTEXT_AMD64 | 0x8;

inline constexpr std::uint32_t EXCEPTION_MAXIMUM_PARAMETERS = 15;

// One x64 exception record (152 bytes); `ExceptionRecord` links the next record of a chain.
struct EXCEPTION_RECORD {
  std::uint32_t ExceptionCode;
  std::uint32_t ExceptionFlags;
  std::uint64_t ExceptionRecord;
  std::uint64_t ExceptionAddress;
  std::uint32_t NumberParameters;
  std::uint32_t UnusedAlignment;
  std::uint64_t ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};

inline constexpr std::size_t comment_length = 260;

// The section's layout. The records run from `exception_records` to the end of the page.
struct snapshot_description_t {
  std::uint64_t process_handle;   // descriptor of the crashed process, valid in the reporter
  std::uint64_t snapshot_handle;  // what the reporter dumps from (the stopped process itself)
  std::uint32_t process_id;
  std::uint32_t thread_id;  // the faulting thread
  std::uint64_t reserved;
  CONTEXT context;  // of the faulting thread
  std::uint8_t full_memory;
  std::uint8_t send_without_asking;
  std::uint8_t padding[2];
  std::uint32_t exception_record_count;
  char16_t comment[comment_length];  // NUL-terminated
  EXCEPTION_RECORD exception_records[1];
};

static_assert(sizeof(M128A) == 16);
static_assert(sizeof(XMM_SAVE_AREA32) == 512);
static_assert(sizeof(CONTEXT) == 1232);
static_assert(offsetof(CONTEXT, MxCsr) == 0x34 && offsetof(CONTEXT, EFlags) == 0x44);
static_assert(offsetof(CONTEXT, Rax) == 0x78 && offsetof(CONTEXT, Rip) == 0xF8);
static_assert(offsetof(CONTEXT, FltSave) == 0x100 && offsetof(CONTEXT, VectorRegister) == 0x300);
static_assert(sizeof(EXCEPTION_RECORD) == 152);
static_assert(offsetof(EXCEPTION_RECORD, ExceptionInformation) == 32);

inline constexpr std::size_t exception_records_offset = offsetof(snapshot_description_t, exception_records);
static_assert(exception_records_offset == 1792);

// How many exception records a section of `section_size` bytes holds.
constexpr std::size_t exception_record_capacity(std::size_t section_size) noexcept {
  return section_size <= exception_records_offset
             ? 0
             : (section_size - exception_records_offset) / sizeof(EXCEPTION_RECORD);
}

// The section's fields by name, offset and size (for tools and tests).
struct section_field {
  std::string_view name;
  std::size_t offset;
  std::size_t size;
};

inline constexpr std::array<section_field, 12> snapshot_description_fields{{
    {"process_handle", offsetof(snapshot_description_t, process_handle), 8},
    {"snapshot_handle", offsetof(snapshot_description_t, snapshot_handle), 8},
    {"process_id", offsetof(snapshot_description_t, process_id), 4},
    {"thread_id", offsetof(snapshot_description_t, thread_id), 4},
    {"reserved", offsetof(snapshot_description_t, reserved), 8},
    {"context", offsetof(snapshot_description_t, context), sizeof(CONTEXT)},
    {"full_memory", offsetof(snapshot_description_t, full_memory), 1},
    {"send_without_asking", offsetof(snapshot_description_t, send_without_asking), 1},
    {"padding", offsetof(snapshot_description_t, padding), 2},
    {"exception_record_count", offsetof(snapshot_description_t, exception_record_count), 4},
    {"comment", offsetof(snapshot_description_t, comment), sizeof(char16_t) * comment_length},
    {"exception_records", exception_records_offset, sizeof(EXCEPTION_RECORD)},
}};

}  // namespace vintrop::crash
