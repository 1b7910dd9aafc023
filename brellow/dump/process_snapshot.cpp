/*
 * Stops a live process with ptrace, keeps its threads' registers and its memory map, and serves
 * reads of its memory while the threads stand still. The constructor fixes the order: seize_all
 * attaches to the threads, wait_for_stops collects their stops and registers, and the maps are
 * parsed only if the process did not end meanwhile. A snapshot without threads counts as untraced
 * and reads no memory; release() ends reads for good. Two flags record a death: ended_ during the
 * seize, ended_while_read_ during a read, mutable because read() is const.
 */
#include "brellow/dump/process_snapshot.hpp"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/base/proc_file.hpp"
#include "platform/base/unique_fd.hpp"

namespace brellow::dump {
namespace {

using vintrop::crash::CONTEXT_CONTROL;
using vintrop::crash::CONTEXT_FLOATING_POINT;
using vintrop::crash::CONTEXT_INTEGER;
using vintrop::crash::CONTEXT_SEGMENTS;

// A folder that cannot be opened gives an empty list, which ends the caller's search for new
// threads.
std::vector<pid_t> list_threads(pid_t pid) {
  std::vector<pid_t> tids;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return tids;
  while (const dirent* entry = ::readdir(dir)) {
    pid_t tid = 0;
    const char* end = entry->d_name + std::strlen(entry->d_name);
    // The whole name has to be a positive decimal number, so "." and ".." drop out.
    auto [last, error] = std::from_chars(entry->d_name, end, tid);
    if (error == std::errc() && last == end && tid > 0) tids.push_back(tid);
  }
  ::closedir(dir);
  return tids;
}

// Takes hex digits without a prefix and only if they fill the text: "7f00" gives 32512, while
// "7f00-" and empty text fail. The value may already be changed when this returns false, so
// callers must drop it then.
template <class T>
bool parse_hex(std::string_view text, T& value) {
  auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && last == text.data() + text.size();
}

// The next space-separated field of `line`, advancing past it.
std::string_view next_field(std::string_view& line) {
  const std::size_t begin = line.find_first_not_of(' ');
  if (begin == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(begin);
  // The last field has no space after it; min turns npos into the rest of the line. The space
  // after a field stays in line and is skipped by the next call.
  const std::size_t end = std::min(line.find(' '), line.size());
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end);
  return field;
}

// The thread must be in a ptrace stop. Only a failure to read the general registers returns false;
// missing floating-point state just leaves its flag out of ContextFlags.
bool read_registers(pid_t tid, CONTEXT& context) {
  user_regs_struct regs{};
  iovec vec{&regs, sizeof regs};
  if (::ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_PRSTATUS), &vec) != 0) return false;
  std::memset(&context, 0, sizeof context);
  context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS;
  context.Rax = regs.rax;
  context.Rcx = regs.rcx;
  context.Rdx = regs.rdx;
  context.Rbx = regs.rbx;
  context.Rsp = regs.rsp;
  context.Rbp = regs.rbp;
  context.Rsi = regs.rsi;
  context.Rdi = regs.rdi;
  context.R8 = regs.r8;
  context.R9 = regs.r9;
  context.R10 = regs.r10;
  context.R11 = regs.r11;
  context.R12 = regs.r12;
  context.R13 = regs.r13;
  context.R14 = regs.r14;
  context.R15 = regs.r15;
  context.Rip = regs.rip;
  context.EFlags = static_cast<std::uint32_t>(regs.eflags);
  context.SegCs = static_cast<std::uint16_t>(regs.cs);
  context.SegSs = static_cast<std::uint16_t>(regs.ss);
  context.SegDs = static_cast<std::uint16_t>(regs.ds);
  context.SegEs = static_cast<std::uint16_t>(regs.es);
  context.SegFs = static_cast<std::uint16_t>(regs.fs);
  context.SegGs = static_cast<std::uint16_t>(regs.gs);

  // The FXSAVE image is the layout of FltSave.
  static_assert(sizeof(user_fpregs_struct) == sizeof(context.FltSave));
  // The kernel fills FltSave in place. The flag is added only after success, so that a reader does
  // not take unread state for real values.
  iovec fp{&context.FltSave, sizeof context.FltSave};
  if (::ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_FPREGSET), &fp) == 0) {
    context.MxCsr = context.FltSave.MxCsr;
    context.ContextFlags |= CONTEXT_FLOATING_POINT;
  }
  return true;
}

}  // namespace

// Handles both formats in one pass: a mapping line appends an entry, and the smaps attribute lines
// below it update the last entry. The result is ascending and disjoint, which mapping_at relies
// on.
std::vector<memory_mapping> parse_maps(std::string_view text) {
  std::vector<memory_mapping> mappings;
  while (!text.empty()) {
    const std::size_t eol = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, eol);
    // Without a final newline eol equals the text size, and eol + 1 would reach past the end; min
    // prevents that.
    text.remove_prefix(std::min(eol + 1, text.size()));

    // The two amounts add up: "Rss: 8 kB" and "Swap: 4 kB" give 12288 bytes. The colon keeps
    // "SwapPss:" from matching. A number that does not parse adds 0.
    if (!mappings.empty() && (line.starts_with("Rss:") || line.starts_with("Swap:"))) {
      std::string_view rest = line.substr(line.find(':') + 1);
      const std::string_view kib = next_field(rest);
      std::uint64_t value = 0;
      std::from_chars(kib.data(), kib.data() + kib.size(), value);
      mappings.back().resident_or_swapped += value * 1024;
      continue;
    }
    if (!mappings.empty() && line.starts_with("VmFlags:")) {
      for (std::string_view rest = line.substr(8); !rest.empty();)
        if (next_field(rest) == "dd") mappings.back().dont_dump = true;
      continue;
    }
    // Example: "1000-3000 r-xp 00000200 08:01 42 /lib/x" gives start 0x1000, end 0x3000, offset
    // 0x200 and inode 42. Other smaps lines, such as "Size:", have no dash in their first field
    // and are dropped below.
    const std::string_view range = next_field(line);
    const std::string_view perms = next_field(line);
    const std::string_view offset = next_field(line);
    next_field(line);  // device
    const std::string_view inode = next_field(line);
    const std::size_t dash = range.find('-');
    memory_mapping m;
    // Four permission characters are required because perms[0] to perms[3] are indexed below.
    // Empty and reversed ranges are refused here, so start < end holds for each entry kept.
    if (dash == std::string_view::npos || perms.size() < 4 || !parse_hex(range.substr(0, dash), m.start) ||
        !parse_hex(range.substr(dash + 1), m.end) || m.end <= m.start || !parse_hex(offset, m.offset))
      continue;
    // The inode is decimal, unlike the addresses and the offset.
    auto [last, error] = std::from_chars(inode.data(), inode.data() + inode.size(), m.inode);
    if (error != std::errc() || last != inode.data() + inode.size()) continue;
    m.readable = perms[0] == 'r';
    m.writable = perms[1] == 'w';
    m.executable = perms[2] == 'x';
    m.shared = perms[3] == 's';
    // The path is the whole rest of the line, so spaces inside it survive.
    const std::size_t path = line.find_first_not_of(' ');
    if (path != std::string_view::npos) m.path = line.substr(path);
    if (!mappings.empty() && m.start < mappings.back().end) continue;  // out of order: not ours
    mappings.push_back(std::move(m));
  }
  return mappings;
}

process_snapshot::process_snapshot(pid_t pid, const std::function<void()>& after_seize) : pid_(pid) {
  seize_all(after_seize);
  // Read after the stops, so that the map matches the memory that the stopped threads leave
  // unchanged. A refused trace still gets this far and yields a reduced snapshot.
  if (!ended_) mappings_ = parse_maps(proc_file("maps"));
  if (traced()) {
    // The fallback when process_vm_readv is not there.
    mem_fd_.reset(::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC));
  }
  check_invariants();
}

process_snapshot::~process_snapshot() { release(); }

snapshot_status process_snapshot::status() const noexcept {
  // ended_ is tested first: a process that died during the seize is unavailable whatever was
  // collected. release() keeps both lists, so the status does not change afterwards.
  if (ended_ || (threads_.empty() && mappings_.empty())) return snapshot_status::unavailable;
  return traced() ? snapshot_status::complete : snapshot_status::reduced;
}

void process_snapshot::seize_all(const std::function<void()>& after_seize) {
  // Interrupt each thread as soon as it is seized, so that the ones still running cannot start
  // many more; look again until a pass finds no new thread.
  std::set<pid_t> seen;
  for (bool found = true; found;) {
    found = false;
    for (pid_t tid : list_threads(pid_)) {
      // Refused threads are remembered too. They are not tried again and do not set found, so a
      // process that refuses tracing ends the loop after one pass.
      if (!seen.insert(tid).second) continue;
      if (::ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) continue;  // gone, or refused
      seized_.push_back({tid, 0});
      ::ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
      found = true;
    }
  }
  if (after_seize) after_seize();
  wait_for_stops();
  // With pid 100 and tids 90, 100, 101, the sort and the rotation give 100, 90, 101.
  std::sort(threads_.begin(), threads_.end(), [](auto& a, auto& b) { return a.tid < b.tid; });
  // The main thread first, as readers expect.
  auto main = std::find_if(threads_.begin(), threads_.end(), [&](auto& t) { return t.tid == pid_; });
  if (main != threads_.end()) std::rotate(threads_.begin(), main, main + 1);
}

// No wait here blocks: a killed process reports its main thread only after every other thread
// has been reaped, so no order of blocking waits is safe. Once the process is seen to end, the
// threads that had stopped are reaped as well (their exits hold back the main thread's), and the
// snapshot keeps no thread.
void process_snapshot::wait_for_stops() {
  // One deadline covers all threads together, not each in turn.
  const auto deadline = std::chrono::steady_clock::now() + stop_wait_limit;
  const tess::unique_fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  std::vector<seized_thread> waiting;
  // From here on seized_ is refilled only with threads that are known to have stopped.
  waiting.swap(seized_);
  auto nap = std::chrono::milliseconds(1);
  while (!waiting.empty() && std::chrono::steady_clock::now() < deadline) {
    bool progressed = false;
    for (auto it = waiting.begin(); it != waiting.end();) {
      int status = 0;
      const pid_t waited = ::waitpid(it->tid, &status, __WALL | WNOHANG);
      // These stay in the list: no report yet, an interrupted call, or a stop seen after the
      // process began to end, where only the exit still matters.
      if (waited == 0 || (waited < 0 && errno == EINTR) || (waited > 0 && WIFSTOPPED(status) && ended_)) {
        ++it;
        continue;
      }
      progressed = true;
      if (waited > 0 && WIFSTOPPED(status)) {
        // A signal-delivery stop came first: the signal goes back at release.
        if ((status >> 16) == 0) it->pending_signal = WSTOPSIG(status);
        thread_state state;
        state.tid = it->tid;
        // If the registers cannot be read, the thread is missing from the snapshot but still
        // enters seized_, so release() detaches it.
        if (read_registers(it->tid, state.context)) threads_.push_back(state);
        seized_.push_back(*it);
      } else if (waited > 0 && ((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || it->tid == pid_)) {
        // SIGKILL ends every thread of a process; the main thread is reported when all have ended.
        ended_ = true;
      }
      // Also reached by a thread that exited on its own or that waitpid no longer knows; it drops
      // out and the others go on.
      it = waiting.erase(it);
    }
    if (ended_ && !seized_.empty()) {
      waiting.insert(waiting.end(), seized_.begin(), seized_.end());
      seized_.clear();
      threads_.clear();
    }
    if (progressed) {
      nap = std::chrono::milliseconds(1);
    } else if (!waiting.empty()) {
      // Woken early when the whole process has ended.
      pollfd ended{pidfd.get(), POLLIN, 0};
      ::poll(&ended, pidfd ? 1 : 0, static_cast<int>(nap.count()));
      // The pause doubles from 1 to 2, 4, 8 and at most 16 ms, and returns to 1 after progress.
      // Without a pidfd, poll watches nothing and is a plain sleep.
      nap = std::min(nap * 2, std::chrono::milliseconds(16));
    }
  }
  // Threads that did not stop in time stay seized until this process ends; they are not in the
  // snapshot.
  if (!ended_) seized_.insert(seized_.end(), waiting.begin(), waiting.end());
  if (ended_) threads_.clear();
}

void process_snapshot::release() noexcept {
  if (released_) return;
  // Set before detaching, so that the destructor does nothing after an explicit release().
  released_ = true;
  for (const seized_thread& t : seized_)
    ::ptrace(PTRACE_DETACH, t.tid, nullptr, reinterpret_cast<void*>(static_cast<long>(t.pending_signal)));
  mem_fd_.reset();
}

const memory_mapping* process_snapshot::mapping_at(std::uint64_t address) const noexcept {
  // Finds the first mapping whose end lies above the address. With 1000-3000 and 5000-6000, 0x2fff
  // hits the first; 0x3000 lands on the second, which starts later, so the result is null.
  auto it = std::upper_bound(mappings_.begin(), mappings_.end(), address,
                             [](std::uint64_t a, const memory_mapping& m) { return a < m.end; });
  return it != mappings_.end() && it->start <= address ? &*it : nullptr;
}

std::size_t process_snapshot::read(std::uint64_t address, void* out, std::size_t size) const noexcept {
  if (!traced() || released_ || ended_while_read_ || size == 0) return 0;
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  const ssize_t n = ::process_vm_readv(pid_, &local, 1, &remote, 1, 0);
  if (n >= 0 && static_cast<std::size_t>(n) == size) return size;
  // The system call is missing or not permitted, which says nothing about the process, so the mem
  // file is tried instead.
  if (n < 0 && (errno == ENOSYS || errno == EPERM)) return read_through_file(address, out, size);
  // The process has no memory any more: it was killed.
  if (n < 0 && errno == ESRCH) ended_while_read_ = true;
  // A short read stops at the first page that cannot be read.
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::size_t process_snapshot::read_through_file(std::uint64_t address, void* out,
                                                std::size_t size) const noexcept {
  if (!mem_fd_) return 0;
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(mem_fd_.get(), static_cast<char*>(out) + done, size - done,
                              static_cast<off_t>(address + done));
    // End of file: the process's memory is gone.
    if (n == 0) ended_while_read_ = true;
    // An error, such as an unmapped page, ends the loop but keeps the bytes already read. Unlike
    // end of file it does not mark the process as gone.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::string process_snapshot::proc_file(const char* name) const {
  // Once the process has ended, its number may be given to another one.
  if (ended_while_read_) return {};
  return tess::read_proc_file("/proc/" + std::to_string(pid_) + "/" + name);
}

void process_snapshot::check_invariants() const {
#ifndef NDEBUG
  for (std::size_t i = 0; i < mappings_.size(); ++i) {
    assert(mappings_[i].start < mappings_[i].end);
    // Equality is allowed: neighbouring mappings may touch.
    assert(i == 0 || mappings_[i - 1].end <= mappings_[i].start);
  }
  for (std::size_t i = 1; i < threads_.size(); ++i) assert(threads_[i].tid != threads_[0].tid);
#endif
}

}  // namespace brellow::dump
