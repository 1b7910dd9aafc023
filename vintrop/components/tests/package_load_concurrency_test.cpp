#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/base/system_info.hpp"
#include "vintrop/components/component_registry.hpp"
#include "vintrop/components/tests/fixture.hpp"

namespace vintrop {
namespace {

using namespace vintrop::testing;

TEST(PackageLoadThreads, ManyPackagesAllLoadWithAtMostOneThreadPerProcessor) {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  const int cap = int(std::max<DWORD>(info.dwNumberOfProcessors, 1));
  const int count = std::min(4 * cap + 16, 250);
  const auto folder = temp_folder("many");
  for (int i = 0; i < count; ++i)
    write_file(folder / (std::to_string(i) + ".cdxv2"),
               make_package(std::string("module").append(std::to_string(i)),
                            {make_class(numbered_clsid(std::uint8_t(i)), 2, 1 + i)}));

  // Threads above the count before the load, sampled while it runs (the sampler not counted).
  const int before = thread_count();
  std::atomic<bool> stop{false};
  int peak = 0;
  std::thread sampler([&] {
    while (!stop.load()) {
      peak = std::max(peak, thread_count() - before - 1);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  component_registry registry(folder);
  load_component_packages(registry, test_crypto(), folder);
  const int after = thread_count() - before - 1;
  stop = true;
  sampler.join();

  // A default-pool submission per file left about one idle thread per package behind. Two more
  // than the cap are allowed for threads the process may start meanwhile on its own (a
  // sanitizer's background thread, the thread pool's timer thread).
  EXPECT_LE(std::max(peak, after), cap + 2);
  EXPECT_EQ(registry.modules().size(), std::size_t(count));
  EXPECT_EQ(registry.classes().size(), std::size_t(count));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vintrop
