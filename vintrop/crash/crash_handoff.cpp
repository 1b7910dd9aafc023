#include "vintrop/crash/crash_handoff.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/module.hpp"
#include "platform/base/thread_start.hpp"
#include "platform/base/unique_fd.hpp"
#include "platform/base/utf.hpp"
#include "vintrop/crash/detail/reporter_launch.hpp"
#include "vintrop/crash/signal_mapping.hpp"
#include "vintrop/crash/snapshot_writer.hpp"
#include "vorn/core/text/format.hpp"

extern char** environ;

namespace vintrop::crash {
namespace {

using namespace ts_printf::literals;

constexpr std::size_t alternate_stack_size = 256 * 1024;
constexpr std::size_t launch_stack_size = 64 * 1024;

void* map_stack(std::size_t size) noexcept {
  void* stack = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  return stack == MAP_FAILED ? nullptr : stack;
}

// One way to start the reporter: its command line and the argument vector that carries it.
struct prepared_launch {
  std::u16string command_line;
  std::vector<std::string> arguments;
  std::vector<const char*> argv;
  std::string unreported;  // the start of the line a failed start writes
};

// Everything the handler uses, made at start and never freed, so that a crash during the
// program's exit is still handed off.
struct handoff_state {
  int ready_fd = -1, data_fd = -1, section_fd = -1, self_pidfd = -1, null_fd = -1;
  void* section = nullptr;
  std::size_t section_size = 0;
  bool has_kill_timer = false;
  int kill_timer = 0;
  std::u16string folder;  // with a trailing '/'
  std::vector<std::string> environment;
  std::vector<const char*> envp;
  detail::reporter_start reporter_start;
  std::vector<std::unique_ptr<prepared_launch>> launches;  // the handler may still read an older one
  std::atomic<const prepared_launch*> launch{nullptr};
  std::atomic<pid_t> handling_thread{0};
  CONTEXT context{};
  EXCEPTION_RECORD record{};
};

std::atomic<handoff_state*> the_state{nullptr};
std::atomic<std::int64_t> ready_bound_ms{10000};
std::atomic<std::int64_t> done_bound_ms{60000};
std::atomic<std::int64_t> last_resort_ms{10000};

// The names the reporter gets and the state they are published to.
std::mutex& names_lock() {
  static std::mutex lock;
  return lock;
}
std::u16string display_name = u"QVX Software Product";
std::u16string key_name = u"Generic Watchdog";

std::u16string program_folder_with_separator() {
  char16_t buffer[4096];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, 4096);
  std::u16string path(buffer, n < 4096 ? n : 0);
  path.erase(path.find_last_of(u'/') == std::u16string::npos ? 0 : path.find_last_of(u'/') + 1);
  return path;
}

// The command line for the reporter's descriptor numbers (0 before they exist).
std::u16string format_command_line(std::u16string_view folder, const handoff_state* state,
                                   std::u16string_view display, std::u16string_view key) {
  const auto number = [&](int handoff_state::*fd) {
    return static_cast<std::uint64_t>(state != nullptr && state->*fd > 0 ? state->*fd : 0);
  };
  return ts_printf::format(u"\"{0}brellow\" {1} {2} {3} \"{4}\" \"{5}\""_tsf, folder,
                           number(&handoff_state::ready_fd), number(&handoff_state::data_fd),
                           number(&handoff_state::section_fd), display, key);
}

std::unique_ptr<prepared_launch> make_launch(const handoff_state& state, std::u16string_view display,
                                             std::u16string_view key) {
  auto launch = std::make_unique<prepared_launch>();
  launch->command_line = format_command_line(state.folder, &state, display, key);
  launch->arguments = {tess::utf16_to_utf8(state.folder) + "brellow",
                       std::to_string(state.ready_fd),
                       std::to_string(state.data_fd),
                       std::to_string(state.section_fd),
                       tess::utf16_to_utf8(display),
                       tess::utf16_to_utf8(key)};
  for (const auto& argument : launch->arguments) launch->argv.push_back(argument.c_str());
  launch->argv.push_back(nullptr);
  launch->unreported =
      tess::utf16_to_utf8(display) + ": the crash could not be reported: " + launch->arguments[0] + " ";
  return launch;
}

// Publishes the current names (names_lock held).
void publish_launch(handoff_state& state) {
  state.launches.push_back(make_launch(state, display_name, key_name));
  state.launch.store(state.launches.back().get(), std::memory_order_release);
}

// Moves a descriptor above the standard streams (a program started without them would hand
// out 0 to 2); keeps close-on-exec.
int above_standard_streams(int fd) noexcept {
  if (fd < 0 || fd > 2) return fd;
  const tess::unique_fd low(fd);
  return ::fcntl(low.get(), F_DUPFD_CLOEXEC, 3);
}

void close_descriptors(handoff_state& state) noexcept {
  for (int fd : {state.ready_fd, state.data_fd, state.section_fd, state.self_pidfd, state.null_fd})
    if (fd >= 0) tess::close_fd(fd);
  if (state.section != nullptr) ::munmap(state.section, state.section_size);
  if (state.has_kill_timer) ::syscall(SYS_timer_delete, state.kill_timer);
}

pid_t current_thread_id() noexcept { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Restores the signal's default action and raises it again: the process ends by it.
[[noreturn]] void die_by(int signal) noexcept {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::syscall(SYS_tgkill, ::getpid(), current_thread_id(), signal);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  // Not reached while the signal's default action ends the process.
  ::_exit(128 + signal);
}

// Arms the kernel's kill for `ms` from now plus the last-resort time.
void arm_kill_timer(const handoff_state& state, std::int64_t ms) noexcept {
  if (!state.has_kill_timer) return;
  ms += last_resort_ms.load();
  itimerspec when{};
  when.it_value.tv_sec = ms / 1000;
  when.it_value.tv_nsec = (ms % 1000) * 1000000;
  ::syscall(SYS_timer_settime, state.kill_timer, 0, &when, nullptr);
}

// Why the reporter did not start, in words; written by the handler, so from fixed texts only.
void write_unreported(const prepared_launch& launch, int error) noexcept {
  const char* reason = "could not be started (error ";
  if (error == ENOENT) reason = "is missing";
  if (error == EACCES) reason = "may not be run";
  if (error == ENOEXEC) reason = "is not a program";
  char line[64];
  std::size_t n = 0;
  for (const char* c = reason; *c != 0; ++c) line[n++] = *c;
  if (reason[0] == 'c') {
    char digits[12];
    std::size_t count = 0;
    for (unsigned value = unsigned(error); count == 0 || value != 0; value /= 10)
      digits[count++] = char('0' + value % 10);
    while (count > 0) line[n++] = digits[--count];
    line[n++] = ')';
  }
  line[n++] = '\n';
  const iovec parts[] = {{const_cast<char*>(launch.unreported.data()), launch.unreported.size()}, {line, n}};
  (void)!::writev(2, parts, 2);
}

// Starts the reporter, lets it trace this process and runs the hand-shake within the bounds.
void hand_off(handoff_state& state) noexcept {
  const prepared_launch* launch = state.launch.load(std::memory_order_acquire);
  const auto [reporter, reporter_fd, error] =
      detail::launch_reporter(launch->argv.data(), state.envp.data(), state.reporter_start);
  if (reporter < 0) {
    write_unreported(*launch, error);
    return;
  }
  ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(reporter), 0, 0, 0);

  std::uint64_t signals = detail::wait_for_event(state.ready_fd, reporter_fd, 0, 1,
                                                 detail::deadline_after(ready_bound_ms.load()));
  if (signals >= 1) {
    arm_kill_timer(state, done_bound_ms.load());
    detail::set_event(state.data_fd);
    signals = detail::wait_for_event(state.ready_fd, reporter_fd, signals, 2,
                                     detail::deadline_after(done_bound_ms.load()));
  }
  // A reporter that missed a bound (or still runs after "done") must not hold this process.
  if (signals < 2) ::kill(reporter, SIGKILL);
  if (reporter_fd >= 0) tess::close_fd(reporter_fd);
}

void on_fatal_signal(int signal, siginfo_t* info, void* ucontext) {
  handoff_state& state = *the_state.load(std::memory_order_acquire);
  const pid_t self = current_thread_id();
  pid_t first = 0;
  if (!state.handling_thread.compare_exchange_strong(first, self)) {
    if (first == self) die_by(signal);  // the hand-off itself failed
    for (;;) ::pause();                 // another thread is handing off and will end the process
  }
  arm_kill_timer(state, ready_bound_ms.load() + done_bound_ms.load());

  const auto* uc = static_cast<const ucontext_t*>(ucontext);
  if (uc != nullptr) context_from_ucontext(*uc, state.context);
  exception_record_from_signal(*info, uc, state.context, state.record);
  crash_facts facts;
  facts.process_descriptor = static_cast<std::uint64_t>(state.self_pidfd);
  facts.process_id = static_cast<std::uint32_t>(::getpid());
  facts.thread_id = static_cast<std::uint32_t>(self);
  facts.context = &state.context;
  facts.records = &state.record;
  facts.record_count = 1;
  write_snapshot_description(state.section, state.section_size, facts);

  hand_off(state);
  die_by(signal);
}

// An alternate signal stack set for the calling thread; null when none could be set.
void* map_alternate_stack() noexcept {
  void* stack =
      ::mmap(nullptr, alternate_stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack == MAP_FAILED) return nullptr;
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = alternate_stack_size;
  if (::sigaltstack(&alternate, nullptr) != 0) {
    ::munmap(stack, alternate_stack_size);
    return nullptr;
  }
  return stack;
}

// A started thread's alternate stack, given back when the thread ends.
struct thread_alternate_stack {
  void* stack = nullptr;
  ~thread_alternate_stack() {
    if (stack == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    ::munmap(stack, alternate_stack_size);
  }
};

void install_thread_alternate_stack() noexcept {
  thread_local thread_alternate_stack owned;
  if (owned.stack == nullptr) owned.stack = map_alternate_stack();
}

bool prepare(handoff_state& state) {
  state.ready_fd = above_standard_streams(::eventfd(0, EFD_CLOEXEC));
  state.data_fd = above_standard_streams(::eventfd(0, EFD_CLOEXEC));
  state.section_fd =
      above_standard_streams(static_cast<int>(::memfd_create("snapshot_description", MFD_CLOEXEC)));
  state.self_pidfd = above_standard_streams(static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0)));
  state.null_fd = above_standard_streams(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (state.ready_fd < 0 || state.data_fd < 0 || state.section_fd < 0 || state.self_pidfd < 0 ||
      state.null_fd < 0)
    return false;

  state.section_size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  if (::ftruncate(state.section_fd, static_cast<off_t>(state.section_size)) != 0) return false;
  void* view = ::mmap(nullptr, state.section_size, PROT_READ | PROT_WRITE, MAP_SHARED, state.section_fd, 0);
  if (view == MAP_FAILED) return false;
  state.section = view;

  int kept[] = {state.ready_fd, state.data_fd, state.section_fd, state.self_pidfd};
  std::sort(std::begin(kept), std::end(kept));
  std::copy(std::begin(kept), std::end(kept), state.reporter_start.kept);
  state.reporter_start.standard_streams = state.null_fd;
  state.reporter_start.stack_size = launch_stack_size;
  state.reporter_start.stack = map_stack(launch_stack_size);
  if (state.reporter_start.stack == nullptr) return false;

  sigevent kill_event{};
  kill_event.sigev_notify = SIGEV_SIGNAL;
  kill_event.sigev_signo = SIGKILL;
  state.has_kill_timer = ::syscall(SYS_timer_create, CLOCK_MONOTONIC, &kill_event, &state.kill_timer) == 0;

  state.folder = program_folder_with_separator();
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    state.environment.emplace_back(*entry);
  for (const auto& entry : state.environment) state.envp.push_back(entry.c_str());
  state.envp.push_back(nullptr);
  {
    std::lock_guard lock(names_lock());
    publish_launch(state);
  }

  // The handler must run even when the stack is what ran out: this thread and every thread
  // the program starts from now on get a stack of their own for it.
  if (map_alternate_stack() == nullptr) return false;
  tess::add_thread_start_hook(&install_thread_alternate_stack);

  struct sigaction action {};
  action.sa_sigaction = &on_fatal_signal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : fatal_signals) sigaddset(&action.sa_mask, signal);
  the_state.store(&state, std::memory_order_release);
  for (int signal : fatal_signals) ::sigaction(signal, &action, nullptr);
  return true;
}

bool initialise() noexcept {
  handoff_state* state = nullptr;
  try {
    state = new handoff_state;
    if (prepare(*state)) return true;
  } catch (...) {
  }
  if (state != nullptr) {
    close_descriptors(*state);
    delete state;
  }
  return false;
}

}  // namespace

bool init_crash_handler() noexcept {
  static const bool prepared = initialise();
  return prepared;
}

std::u16string build_reporter_command_line(std::u16string_view display, std::u16string_view key) {
  if (const handoff_state* state = the_state.load(std::memory_order_acquire))
    return format_command_line(state->folder, state, display, key);
  return format_command_line(program_folder_with_separator(), nullptr, display, key);
}

void set_product_name(std::u16string_view name) {
  std::lock_guard lock(names_lock());
  display_name = name;
  key_name = ts_printf::format(u"Crash Reporter\\{}"_tsf, name);
  if (handoff_state* state = the_state.load(std::memory_order_acquire)) publish_launch(*state);
}

std::u16string reporter_command_line() {
  std::lock_guard lock(names_lock());
  const handoff_state* state = the_state.load(std::memory_order_acquire);
  const prepared_launch* launch = state != nullptr ? state->launch.load() : nullptr;
  return launch != nullptr ? launch->command_line : build_reporter_command_line(display_name, key_name);
}

void set_handoff_bounds(handoff_bounds bounds) noexcept {
  ready_bound_ms = bounds.ready.count();
  done_bound_ms = bounds.done.count();
  last_resort_ms = bounds.last_resort.count();
}

}  // namespace vintrop::crash
