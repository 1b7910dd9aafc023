/*
 * Writes a minidump of a captured process to a file descriptor in one forward pass, going back
 * only to fill in the head. Room for the header and stream directory is reserved first; the memory
 * of a reduced dump, the records and the memory list follow. Record builders append side data such
 * as contexts and strings first, then return a sink whose locations point at it. Output passes
 * through one fixed buffer, however much memory is copied. Order matters: stacks are located
 * through blocks already written, and the exception record through the contexts the thread list
 * wrote.
 */
#include "brellow/dump/minidump_writer.hpp"

#include <cpuid.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>

#include "brellow/dump/detail/minidump_format.hpp"
#include "brellow/dump/elf_build_id.hpp"
#include "brellow/dump/exception_signal.hpp"
#include "platform/base/proc_file.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"

namespace brellow::dump {
namespace {

using namespace detail;

constexpr std::uint64_t around_register_bytes = 128;
// The x86-64 System V ABI lets a leaf function keep data in the 128 bytes below the stack pointer,
// so the stack copy starts that much lower.
constexpr std::uint64_t red_zone = 128;
constexpr std::uint64_t overflow_reach = 64 * 1024;
constexpr std::size_t copy_chunk = 256 * 1024;
constexpr std::size_t buffer_size = 1024 * 1024;  // the file is written in pieces of this size

// Half-open: `end` is the first address not included.
struct range {
  std::uint64_t start;
  std::uint64_t end;
};

// A memory block as written: where it came from and where it lies in the file.
struct written_block {
  std::uint64_t start;
  std::uint64_t size;
  std::uint64_t rva;
};

// Appends to the dump file through a buffer of fixed size, written out as it fills; patches
// earlier parts in place.
class dump_file {
 public:
  explicit dump_file(int fd) : fd_(fd), buffer_(new std::uint8_t[buffer_size]) {}

  // Counts buffered bytes too, so a flush moves bytes between the two terms and leaves the
  // position as it was.
  std::uint64_t position() const noexcept { return position_ + used_; }
  // Errors are sticky: after the first failed write nothing more reaches the file, but positions
  // go on counting, so callers may check at convenient points.
  bool ok() const noexcept { return ok_; }
  std::size_t peak_buffered() const noexcept { return peak_; }

  std::uint64_t append(const void* data, std::size_t size) {
    const std::uint64_t at = position();
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
      if (used_ == buffer_size) flush();
      const std::size_t n = std::min(size, buffer_size - used_);
      std::memcpy(buffer_.get() + used_, p, n);
      used_ += n;
      peak_ = std::max(peak_, used_);
      p += n;
      size -= n;
    }
    return at;
  }
  std::uint64_t append(const byte_sink& sink) { return append(sink.bytes().data(), sink.size()); }
  void align(std::size_t to) {
    static const std::uint8_t zeros[16] = {};
    // The padding is at most `to` - 1 bytes, so `to` may not exceed the 16 zeros. At position 1234
    // with `to` 8 the remainder is 2 and 6 zeros follow.
    if (position() % to != 0) append(zeros, to - position() % to);
  }
  // Room at the end, at most the buffer's size, that the caller fills in place (valid until the
  // next append); its contents are undefined until then.
  std::uint8_t* extend(std::size_t size) {
    assert(size <= buffer_size);
    // The room must be contiguous, so a buffer without enough space left is emptied first instead
    // of being split as in `append`.
    if (used_ + size > buffer_size) flush();
    std::uint8_t* room = buffer_.get() + used_;
    used_ += size;
    peak_ = std::max(peak_, used_);
    return room;
  }
  // Gives back the tail of the latest `extend`. It must come before anything else is appended or
  // flushed, as it can only take back bytes still in the buffer.
  void shrink(std::size_t size) { used_ -= size; }
  void flush() {
    std::size_t done = 0;
    while (ok_ && done < used_) {
      const ssize_t n = ::write(fd_, buffer_.get() + done, used_ - done);
      // An interrupted write is tried again; any other error, or a write of no bytes, ends the
      // loop through `ok_`.
      if (n <= 0)
        ok_ = n < 0 && errno == EINTR ? ok_ : false;
      else
        done += static_cast<std::size_t>(n);
    }
    position_ += used_;
    used_ = 0;
  }
  void write_at(std::uint64_t at, const byte_sink& sink) {
    // The part to be patched may still be in the buffer, and a later flush would otherwise write
    // the old bytes after the patch.
    flush();
    if (ok_ && ::pwrite(fd_, sink.bytes().data(), sink.size(), static_cast<off_t>(at)) !=
                   static_cast<ssize_t>(sink.size()))
      ok_ = false;
  }

 private:
  int fd_;
  std::uint64_t position_ = 0;  // of the buffer's first byte
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;
  std::size_t peak_ = 0;
  bool ok_ = true;
};

// Returns the ranges sorted, disjoint and without empty ones. Ranges that only touch are joined as
// well: [0x1000, 0x2000) and [0x2000, 0x3000) become [0x1000, 0x3000).
std::vector<range> merge(std::vector<range> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](auto& a, auto& b) { return a.start < b.start; });
  std::vector<range> merged;
  for (const range& r : ranges) {
    // Drops the {0, 0} that stands for a thread without a usable stack.
    if (r.end <= r.start) continue;
    if (!merged.empty() && r.start <= merged.back().end)
      merged.back().end = std::max(merged.back().end, r.end);
    else
      merged.push_back(r);
  }
  return merged;
}

// The registers whose values may point at memory worth keeping.
std::vector<std::uint64_t> register_values(const CONTEXT& c) {
  return {c.Rip, c.Rax, c.Rcx, c.Rdx, c.Rbx, c.Rbp, c.Rsi, c.Rdi, c.R8,
          c.R9,  c.R10, c.R11, c.R12, c.R13, c.R14, c.R15, c.Rsp};
}

// A module's file, read where the process's copy cannot be.
class file_bytes {
 public:
  explicit file_bytes(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  file_bytes(const file_bytes&) = delete;
  file_bytes& operator=(const file_bytes&) = delete;
  std::size_t read(std::uint64_t at, void* out, std::size_t n) const {
    // A file that could not be opened reads as empty, so callers need no separate check.
    if (!fd_) return 0;
    const ssize_t got = ::pread(fd_.get(), out, n, static_cast<off_t>(at));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  }

 private:
  tess::unique_fd fd_;
};

class minidump_builder {
 public:
  // Snapshot and request are kept by reference and must outlive the builder.
  minidump_builder(const process_snapshot& snapshot, const dump_request& request, int fd)
      : snapshot_(snapshot), request_(request), out_(fd) {}

  bool build() {
    // Fills `threads_`, which both the choice of memory and the thread list depend on.
    collect_threads();
    std::vector<std::pair<std::uint32_t, location>> streams;
    // The 11 are the thread, module, system, misc and handle streams, five raw /proc texts and one
    // memory list. A new stream must be counted here, or the check before the head is written
    // fails the dump.
    const std::size_t stream_count = 11 + (request_.comment.empty() ? 0 : 1) + (request_.exception ? 2 : 0);
    const std::size_t head_size = header_size + stream_count * directory_entry_size;
    // Holds the place of the header and directory, whose contents are known only at the end. With
    // neither comment nor exception this is 32 + 11 * 12 = 164 bytes. Until the head is written
    // these are zeros, so an aborted dump has no signature.
    std::memset(out_.extend(head_size), 0, head_size);
    const auto add = [&](std::uint32_t type, std::uint64_t rva, std::uint64_t size) {
      streams.push_back({type, location{static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(rva)}});
    };
    // The sink argument is built before the call, so whatever its builder appends to the file lies
    // ahead of the record itself.
    const auto add_sink = [&](std::uint32_t type, const byte_sink& sink) {
      out_.align(8);
      add(type, out_.append(sink), sink.size());
    };
    const auto add_raw = [&](std::uint32_t type, const std::string& data) {
      out_.align(4);
      add(type, out_.append(data.data(), data.size()), data.size());
    };

    std::vector<range> planned = request_.without_memory ? std::vector<range>()
                                 : request_.full_memory  ? full_memory_ranges()
                                                         : interesting_ranges();
    // Before the thread list, which looks up each stack among the blocks written here.
    if (!request_.full_memory) write_memory(planned);
    if (lost()) return false;

    add_sink(thread_list_stream, thread_list());
    add_sink(module_list_stream, module_list());
    // After the thread list, which sets `exception_context_` while writing the faulting thread's
    // context.
    if (request_.exception) {
      add_sink(exception_stream, exception_record());
      add_sink(original_exception_records_stream, original_records());
    }
    add_sink(system_info_stream, system_info());
    add_sink(misc_info_stream, misc_info());
    add_sink(handle_data_stream, handle_data());
    if (!request_.comment.empty())
      add(comment_stream_w, out_.append(request_.comment.data(), request_.comment.size() * 2),
          request_.comment.size() * 2);
    add_raw(linux_cpu_info_stream, tess::read_proc_file("/proc/cpuinfo"));
    add_raw(linux_proc_status_stream, snapshot_.proc_file("status"));
    add_raw(linux_cmd_line_stream, snapshot_.proc_file("cmdline"));
    add_raw(linux_auxv_stream, snapshot_.proc_file("auxv"));
    add_raw(linux_maps_stream, snapshot_.proc_file("maps"));
    if (request_.full_memory) {
      // Last, as only its data may lie beyond 4 GiB.
      byte_sink list;
      list.u64(planned.size());
      const std::uint64_t list_size = 16 + planned.size() * memory_descriptor64_size;
      out_.align(8);
      // The list gives one file position for all the data, and readers find each range by adding
      // up the sizes before it. The position is computed ahead from the list's own size: three
      // ranges take 16 + 3 * 16 = 64 bytes.
      const std::uint64_t base = out_.position() + list_size;
      list.u64(base);
      for (const range& r : planned) {
        list.u64(r.start);
        list.u64(r.end - r.start);
      }
      add_sink(memory64_list_stream, list);
      // The data must start exactly where the list says, with no padding in between.
      if (out_.position() != base) return false;
      for (const range& r : planned) {
        // Filled, because a range shorter than its listed size would shift all later ones.
        copy_memory(r, true);
        if (lost()) return false;
      }
    } else {
      byte_sink list;
      list.u32(static_cast<std::uint32_t>(blocks_.size()));
      for (const written_block& b : blocks_) {
        list.u64(b.start);
        list.u32(static_cast<std::uint32_t>(b.size));
        list.u32(static_cast<std::uint32_t>(b.rva));
      }
      add_sink(memory_list_stream, list);
    }
    // 32-bit locations of everything but the full memory's data.
    if (!request_.full_memory && out_.position() > 0xFFFFFFFFu) return false;
    if (lost()) return false;

    byte_sink head;
    head.u32(minidump_signature);
    head.u32(minidump_version);
    head.u32(static_cast<std::uint32_t>(streams.size()));
    head.u32(header_size);
    head.u32(0);
    head.u32(static_cast<std::uint32_t>(std::time(nullptr)));
    head.u64(request_.full_memory ? dump_type_full_memory : dump_type_normal);
    for (const auto& [type, where] : streams) {
      head.u32(type);
      head.loc(where);
    }
    if (streams.size() != stream_count) return false;
    // Also flushes what is still buffered, so this is the last write of a complete dump.
    out_.write_at(0, head);
    return out_.ok();
  }

  std::size_t peak_buffered() const noexcept { return out_.peak_buffered(); }

 private:
  // The context is a borrowed pointer, into the request for the faulting thread and into the
  // snapshot for the others.
  struct dump_thread {
    std::uint32_t tid;
    const CONTEXT* context;
    range stack;
  };

  // The process ended while its memory was to be read: the dump cannot be what was asked.
  bool lost() const noexcept { return !request_.without_memory && snapshot_.ended_while_read(); }

  void collect_threads() {
    const auto* exception = request_.exception ? &*request_.exception : nullptr;
    bool faulting_seen = false;
    for (const thread_state& t : snapshot_.threads()) {
      // The faulting thread takes the context reported with the exception, so its stack and nearby
      // memory are chosen from the registers at the crash.
      const bool faulting = exception != nullptr && exception->thread_id == static_cast<std::uint32_t>(t.tid);
      faulting_seen |= faulting;
      threads_.push_back(
          {static_cast<std::uint32_t>(t.tid), faulting ? &exception->context : &t.context, {}});
    }
    // A reduced snapshot still names the faulting thread with the context it reported.
    if (exception != nullptr && !faulting_seen)
      threads_.insert(threads_.begin(), {exception->thread_id, &exception->context, {}});
    // Only now, when the thread inserted above is in the list too.
    for (dump_thread& t : threads_) t.stack = stack_of(*t.context);
  }

  // Picks the part of a thread's stack to keep: from just below the stack pointer upwards, at most
  // `max_stack_bytes` and never past the mapping. Returns an empty range when no readable mapping
  // fits.
  range stack_of(const CONTEXT& context) const {
    const std::uint64_t sp = context.Rsp;
    const memory_mapping* m = snapshot_.mapping_at(sp);
    // A stack that overflowed leaves the stack pointer just below its mapping.
    if (m == nullptr) {
      const auto& maps = snapshot_.mappings();
      // The first mapping that starts above the stack pointer; this relies on the mappings being
      // sorted by start.
      auto above = std::upper_bound(maps.begin(), maps.end(), sp,
                                    [](std::uint64_t a, const memory_mapping& x) { return a < x.start; });
      if (above != maps.end() && above->start - sp <= overflow_reach) m = &*above;
    }
    if (m == nullptr || !m->readable) return {0, 0};
    // The red zone is cut at the mapping's start: with the pointer 16 bytes above it, only those
    // 16 are added. A pointer below the mapping begins at its start.
    const std::uint64_t start = sp < m->start ? m->start : sp - std::min(red_zone, sp - m->start);
    return {start, std::min(m->end, start + max_stack_bytes)};
  }

  // Plans a reduced dump: each thread's stack and up to 128 bytes either side of every register
  // value that points into readable memory. Merging keeps bytes from being stored twice and leaves
  // each stack inside one range, which `find_memory` needs.
  std::vector<range> interesting_ranges() const {
    std::vector<range> ranges;
    for (const dump_thread& t : threads_) {
      ranges.push_back(t.stack);
      for (std::uint64_t value : register_values(*t.context)) {
        const memory_mapping* m = snapshot_.mapping_at(value);
        if (m == nullptr || !m->readable) continue;
        // Both ends are clipped to the mapping. For 0x5010 in a mapping from 0x5000 to 0x9000 this
        // gives [0x5000, 0x5090).
        ranges.push_back({value - std::min(around_register_bytes, value - m->start),
                          std::min(m->end, value + around_register_bytes)});
      }
    }
    return merge(std::move(ranges));
  }

  // Readable memory that the modules' files cannot give back: everything but read-only images,
  // memory never touched, and what the process marked as not to be dumped.
  std::vector<range> full_memory_ranges() const {
    std::vector<range> ranges;
    // Without tracing the plan is empty, and the full dump is written with an empty memory list.
    if (!snapshot_.traced()) return ranges;
    for (const memory_mapping& m : parse_maps(snapshot_.proc_file("smaps"))) {
      if (!m.readable || m.dont_dump || m.resident_or_swapped == 0) continue;
      if (m.path == "[vvar]" || m.path == "[vsyscall]") continue;
      // Writable file mappings stay, since the process may have changed them; names in brackets,
      // such as the heap's, do not start with a slash and stay as well.
      if (!m.writable && !m.path.empty() && m.path[0] == '/') continue;
      ranges.push_back({m.start, m.end});
    }
    return ranges;
  }

  // Copies one range into the file. With `fill`, unreadable pages become zeros so that the
  // range keeps its planned size; without, the range ends at the first one. A process that is
  // gone ends the range at once.
  std::uint64_t copy_memory(const range& r, bool fill) {
    std::uint64_t at = r.start;
    while (at < r.end) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(copy_chunk, r.end - at));
      // Read straight into the file buffer, which spares a second copy; the part not filled is
      // given back below.
      std::uint8_t* room = out_.extend(want);
      const std::size_t got = snapshot_.read(at, room, want);
      copied_ += got;
      if (request_.memory_progress) request_.memory_progress(copied_);
      if (got == want) {
        at += want;
        continue;
      }
      if (!fill || snapshot_.ended_while_read()) {
        // Keeps the bytes that did arrive, so the returned size matches what lies in the file.
        out_.shrink(want - got);
        return at + got - r.start;
      }
      // Zero the page that failed and go on after it.
      const std::size_t page_end = std::min<std::size_t>(want, ((got / 4096) + 1) * 4096);
      std::memset(room + got, 0, page_end - got);
      out_.shrink(want - page_end);
      at += page_end;
    }
    return r.end - r.start;
  }

  void write_memory(const std::vector<range>& ranges) {
    for (const range& r : ranges) {
      // Taken before the copy; a flush during it does not change the position.
      const std::uint64_t rva = out_.position();
      const std::uint64_t size = copy_memory(r, false);
      // A range whose first byte could not be read gets no entry.
      if (size > 0) blocks_.push_back({r.start, size, rva});
    }
  }

  // Where the bytes of [start, end) lie in the file, as far as they were kept. The full
  // memory's list carries the stacks of a full dump.
  location find_memory(const range& r) const {
    for (const written_block& b : blocks_) {
      if (r.start >= b.start && r.start < b.start + b.size) {
        // Cut to what the block holds. For [0x7010, 0x9000) in a block at 0x7000 of size 0x1800
        // and file position 0x400, the size is 0x8800 - 0x7010 = 0x17F0 and the position 0x410.
        const std::uint64_t size = std::min(r.end, b.start + b.size) - r.start;
        return {static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(b.rva + (r.start - b.start))};
      }
    }
    return {};
  }

  // Works in two passes: the contexts go into the file first, then the fixed-size records that
  // point at them are collected, so that the records lie together in one stream.
  byte_sink thread_list() {
    std::vector<location> contexts;
    for (const dump_thread& t : threads_) {
      out_.align(16);
      contexts.push_back({sizeof(CONTEXT), static_cast<std::uint32_t>(out_.position())});
      out_.append(t.context, sizeof(CONTEXT));
      if (request_.exception && t.tid == request_.exception->thread_id) exception_context_ = contexts.back();
    }
    byte_sink s;
    s.u32(static_cast<std::uint32_t>(threads_.size()));
    for (std::size_t i = 0; i < threads_.size(); ++i) {
      const dump_thread& t = threads_[i];
      const location stack = find_memory(t.stack);
      s.u32(t.tid);
      s.u32(0);  // suspend count
      s.u32(0);  // priority class
      s.u32(0);  // priority
      s.u64(0);  // TEB: the thread pointer is in the context's FS base on Linux
      // A stack that was not kept is written as address 0 with an empty location, as for all
      // threads of a full dump.
      s.u64(stack.size > 0 ? t.stack.start : 0);
      s.loc(stack);
      s.loc(contexts[i]);
    }
    return s;
  }

  std::uint32_t write_string(std::u16string_view text) {
    out_.align(4);
    byte_sink s;
    // The length is in bytes and leaves out the terminator: "ab" is stored as 4, two characters
    // and a zero, 10 bytes in all.
    s.u32(static_cast<std::uint32_t>(text.size() * 2));
    s.put(text.data(), text.size() * 2);
    s.u16(0);
    return static_cast<std::uint32_t>(out_.append(s));
  }

  // Finds the modules from the mappings, then writes names and build ids, then the records that
  // refer to them. A module starts at a mapping of file offset 0 with an absolute path.
  byte_sink module_list() {
    struct module {
      std::uint64_t base, end;
      std::string path;
      std::vector<std::uint8_t> build_id;
    };
    std::vector<module> modules;
    const auto& maps = snapshot_.mappings();
    for (std::size_t i = 0; i < maps.size(); ++i) {
      const memory_mapping& first = maps[i];
      if (first.offset != 0 || first.path.empty() || first.path[0] != '/') continue;
      module m{first.start, first.end, first.path, {}};
      // Takes in the directly following mappings of the same file; the first one with another
      // path, or none, ends the module.
      for (std::size_t j = i + 1; j < maps.size() && maps[j].path == first.path; ++j) m.end = maps[j].end;
      if (!is_elf_image(m.base, m.path)) continue;
      m.build_id = build_id_from_image([&](std::uint64_t at, void* out, std::size_t n) {
        // Positions beyond the module read as nothing, so a damaged header cannot lead into a
        // neighbouring mapping's start.
        return at >= m.end - m.base ? 0 : snapshot_.read(m.base + at, out, n);
      });
      // The notes may be unreadable in memory, so the file at the same path is tried next.
      if (m.build_id.empty()) {
        const file_bytes file(m.path);
        m.build_id = build_id_from_file(
            [&](std::uint64_t at, void* out, std::size_t n) { return file.read(at, out, n); });
      }
      modules.push_back(std::move(m));
    }

    std::vector<std::pair<std::uint32_t, location>> names_and_records;
    for (const module& m : modules) {
      const std::uint32_t name = write_string(tess::utf8_to_utf16(m.path));
      location cv{};
      // Without a build id the location stays empty and the module is still listed.
      if (!m.build_id.empty()) {
        out_.align(4);
        byte_sink record;
        record.u32(codeview_elf_build_id);
        record.put(m.build_id.data(), m.build_id.size());
        cv = {static_cast<std::uint32_t>(record.size()), static_cast<std::uint32_t>(out_.append(record))};
      }
      names_and_records.push_back({name, cv});
    }

    byte_sink s;
    s.u32(static_cast<std::uint32_t>(modules.size()));
    for (std::size_t i = 0; i < modules.size(); ++i) {
      s.u64(modules[i].base);
      s.u32(static_cast<std::uint32_t>(modules[i].end - modules[i].base));
      s.u32(0);  // checksum
      s.u32(0);  // time stamp
      s.u32(names_and_records[i].first);
      s.u32(fixed_file_info_signature);
      s.zeros(48);  // the rest of the version information
      s.loc(names_and_records[i].second);
      s.loc({});  // misc record
      s.u64(0);
      s.u64(0);
    }
    return s;
  }

  bool is_elf_image(std::uint64_t base, const std::string& path) const {
    unsigned char header[16];
    // A full read from memory decides the matter; the file is asked only when memory gives fewer
    // than 16 bytes.
    if (snapshot_.read(base, header, sizeof header) == sizeof header) return is_elf64(header, sizeof header);
    const file_bytes file(path);
    return file.read(0, header, sizeof header) == sizeof header && is_elf64(header, sizeof header);
  }

  byte_sink exception_record() const {
    const crash_exception& e = *request_.exception;
    byte_sink s;
    s.u32(e.thread_id);
    s.u32(0);
    const EXCEPTION_RECORD none{};
    const EXCEPTION_RECORD& first = e.records.empty() ? none : e.records.front();
    // With no records at all, the code is 0 and the other fields come from the empty record.
    s.u32(e.records.empty() ? 0
                            : static_cast<std::uint32_t>(signal_from_exception_code(first.ExceptionCode)));
    s.u32(first.ExceptionFlags);
    s.u64(0);  // the chain is in the original records' stream
    s.u64(first.ExceptionAddress);
    // Limits the count to the slots that exist, as the loop below indexes the array with it.
    // Unused slots are written as zeros, so the record keeps its fixed size.
    const std::uint32_t parameters =
        std::min<std::uint32_t>(first.NumberParameters, vintrop::crash::EXCEPTION_MAXIMUM_PARAMETERS);
    s.u32(parameters);
    s.u32(0);
    for (std::uint32_t i = 0; i < vintrop::crash::EXCEPTION_MAXIMUM_PARAMETERS; ++i)
      s.u64(i < parameters ? first.ExceptionInformation[i] : 0);
    s.loc(exception_context_);
    return s;
  }

  byte_sink original_records() const {
    byte_sink s;
    for (const EXCEPTION_RECORD& r : request_.exception->records) {
      EXCEPTION_RECORD copy = r;
      // The pointer is an address in the crashed process and means nothing in the file; the
      // records simply follow each other in order.
      copy.ExceptionRecord = 0;
      s.put(&copy, sizeof copy);
    }
    return s;
  }

  // Describes the kernel and processor of the machine the writer runs on. A processor query that
  // is not supported leaves its fields 0.
  byte_sink system_info() {
    utsname names{};
    ::uname(&names);
    unsigned major = 0, minor = 0, build = 0;
    // Reads only the leading numbers: "6.8.0-45-generic" gives 6, 8 and 0. Parts that are absent
    // stay 0.
    std::sscanf(names.release, "%u.%u.%u", &major, &minor, &build);
    const std::uint32_t csd =
        write_string(tess::utf8_to_utf16(std::string(names.release) + " " + names.version));

    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    std::uint32_t vendor[3] = {};
    std::uint32_t version = 0, features = 0, amd_features = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
      // CPUID leaf 0 returns the vendor text in the order EBX, EDX, ECX.
      vendor[0] = ebx;
      vendor[1] = edx;
      vendor[2] = ecx;
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
      version = eax;
      features = edx;
    }
    if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx)) amd_features = ecx;
    // The version packs family, model and stepping in 4-bit fields with extensions higher up. For
    // 0x906EA the family is 6, the model 0xE + (9 << 4) = 0x9E and the stepping 0xA, so the
    // revision below is 0x9E0A.
    unsigned family = (version >> 8) & 0xF, model = (version >> 4) & 0xF;
    if (family == 0xF) family += (version >> 20) & 0xFF;
    if (family >= 6) model += ((version >> 16) & 0xF) << 4;

    byte_sink s;
    s.u16(processor_architecture_amd64);
    s.u16(static_cast<std::uint16_t>(family));
    s.u16(static_cast<std::uint16_t>((model << 8) | (version & 0xF)));
    // The field is one byte: a failed query (-1) counts as 1 and more than 255 processors as 255.
    s.u8(static_cast<std::uint8_t>(std::clamp<long>(::sysconf(_SC_NPROCESSORS_ONLN), 1, 255)));
    s.u8(1);  // a workstation
    s.u32(major);
    s.u32(minor);
    s.u32(build);
    s.u32(platform_linux);
    s.u32(csd);
    s.u16(0);
    s.u16(0);
    for (std::uint32_t v : vendor) s.u32(v);
    s.u32(version);
    s.u32(features);
    s.u32(amd_features);
    return s;
  }

  byte_sink misc_info() const {
    // /proc/<pid>/stat: fields 14 and 15 are user and system time, 22 the start time, in ticks
    // since boot; the command name (field 2) may hold spaces, so count from its ')'.
    const std::string stat = snapshot_.proc_file("stat");
    std::uint64_t user = 0, system = 0, start = 0;
    // The last parenthesis, as the command name may contain some itself.
    const std::size_t paren = stat.rfind(')');
    if (paren != std::string::npos) {
      std::istringstream fields(stat.substr(paren + 1));
      std::string field;
      // The first field after the name is number 3, so `index` matches the numbering of the proc
      // documentation.
      for (int index = 3; fields >> field && index <= 22; ++index) {
        if (index == 14) user = std::strtoull(field.c_str(), nullptr, 10);
        if (index == 15) system = std::strtoull(field.c_str(), nullptr, 10);
        if (index == 22) start = std::strtoull(field.c_str(), nullptr, 10);
      }
    }
    std::uint64_t boot = 0;
    std::istringstream lines(tess::read_proc_file("/proc/stat"));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("btime ", 0) == 0) boot = std::strtoull(line.c_str() + 6, nullptr, 10);
    // A failed query returns -1; at least 1 keeps the divisions below valid.
    const long ticks = std::max(1L, ::sysconf(_SC_CLK_TCK));

    byte_sink s;
    s.u32(misc_info_size);
    // The times are marked as present only if the stat line could be parsed.
    s.u32(misc1_process_id | (paren != std::string::npos ? misc1_process_times : 0));
    s.u32(static_cast<std::uint32_t>(snapshot_.pid()));
    // Boot time plus start time in seconds: boot 1000000 and 12345 ticks at 100 per second give
    // 1000123.
    s.u32(static_cast<std::uint32_t>(boot + start / static_cast<std::uint64_t>(ticks)));
    s.u32(static_cast<std::uint32_t>(user / static_cast<std::uint64_t>(ticks)));
    s.u32(static_cast<std::uint32_t>(system / static_cast<std::uint64_t>(ticks)));
    return s;
  }

  // Lists the open descriptors from the process's fd folder. If the process is gone or the folder
  // cannot be opened, the stream is just a header with a count of 0.
  byte_sink handle_data() {
    struct handle {
      std::uint64_t fd;
      std::u16string type, name;
    };
    std::vector<handle> handles;
    const std::string folder = "/proc/" + std::to_string(snapshot_.pid()) + "/fd";
    if (DIR* dir = snapshot_.ended_while_read() ? nullptr : ::opendir(folder.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        std::uint64_t fd = 0;
        const char* end = entry->d_name + std::strlen(entry->d_name);
        auto [last, error] = std::from_chars(entry->d_name, end, fd);
        // Only names that are numbers to their last character count, which skips "." and "..".
        if (error != std::errc() || last != end) continue;
        char target[4096];
        const ssize_t n = ::readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target);
        // The descriptor may have been closed since the folder was read.
        if (n <= 0) continue;
        // `readlink` adds no terminator, so the length must come from its result.
        const std::string_view link(target, static_cast<std::size_t>(n));
        const char16_t* type = link.starts_with("socket:")       ? u"Socket"
                               : link.starts_with("pipe:")       ? u"Pipe"
                               : link.starts_with("anon_inode:") ? u"Anonymous"
                                                                 : u"File";
        handles.push_back({fd, type, tess::utf8_to_utf16(link)});
      }
      ::closedir(dir);
    }
    // The folder's order is not guaranteed; sorting comes before the strings are written, as these
    // are matched to handles by index.
    std::sort(handles.begin(), handles.end(), [](auto& a, auto& b) { return a.fd < b.fd; });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> strings;
    for (const handle& h : handles) strings.push_back({write_string(h.type), write_string(h.name)});

    byte_sink s;
    s.u32(handle_data_header_size);
    s.u32(handle_descriptor_size);
    s.u32(static_cast<std::uint32_t>(handles.size()));
    s.u32(0);
    for (std::size_t i = 0; i < handles.size(); ++i) {
      s.u64(handles[i].fd);
      s.u32(strings[i].first);
      s.u32(strings[i].second);
      s.u32(0);  // attributes
      s.u32(0);  // granted access
      s.u32(1);  // handle count
      s.u32(1);  // pointer count
    }
    return s;
  }

  const process_snapshot& snapshot_;
  const dump_request& request_;
  dump_file out_;
  std::vector<dump_thread> threads_;
  // Memory of a reduced dump, in address order; stays empty for a full one.
  std::vector<written_block> blocks_;
  std::uint64_t copied_ = 0;  // bytes of memory copied
  // Set by `thread_list`, read by `exception_record`.
  location exception_context_{};
};

}  // namespace

bool write_minidump(const process_snapshot& snapshot, const dump_request& request, int fd,
                    dump_write_stats* stats) {
  minidump_builder builder(snapshot, request, fd);
  const bool ok = builder.build();
  // Filled in whether or not the dump succeeded.
  if (stats != nullptr) stats->peak_buffered = builder.peak_buffered();
  return ok;
}

}  // namespace brellow::dump
