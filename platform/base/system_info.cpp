/*
 * Fills a SYSTEM_INFO from the architecture the code is built for, fixed address limits, and
 * system queries for page size and processors. Fields not assigned keep the zero of the initial
 * reset.
 */
#include "platform/base/system_info.hpp"

#include <sched.h>
#include <unistd.h>

void GetSystemInfo(SYSTEM_INFO* info) noexcept {
  if (info == nullptr) return;
  *info = SYSTEM_INFO{};
#if defined(__x86_64__)
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  info->dwProcessorType = 8664;
#elif defined(__aarch64__)
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__i386__)
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
  info->dwProcessorType = 586;
#else
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
  const long page = ::sysconf(_SC_PAGESIZE);
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096u;
  info->dwAllocationGranularity = 65536;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<DWORD_PTR>(0x10000));
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<DWORD_PTR>(0x7FFFFFFEFFFF));
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  DWORD count = 0;
  DWORD_PTR mask = 0;
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (!CPU_ISSET(cpu, &cpus)) continue;
      // The mask has one bit per processor number and may be too narrow: with 64 bits, processor
      // 70 is counted but gets no bit.
      if (cpu < static_cast<int>(8 * sizeof(DWORD_PTR))) mask |= DWORD_PTR{1} << cpu;
      ++count;
    }
  }
  // Reached when the affinity query fails, for instance because the kernel's set is larger than
  // cpu_set_t.
  if (count == 0) {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    count = online > 0 ? static_cast<DWORD>(online) : 1u;
    // Shifting by the full width is undefined, hence the separate case. Four processors give (1 <<
    // 4) - 1 = 0xF.
    mask = count >= 8 * sizeof(DWORD_PTR) ? ~DWORD_PTR{0} : (DWORD_PTR{1} << count) - 1;
  }
  info->dwNumberOfProcessors = count;
  info->dwActiveProcessorMask = mask;
}
