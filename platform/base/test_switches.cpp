/*
 * Holds one flag, off until obey_test_switches sets it and never cleared here, which decides
 * whether test_switch looks at the environment at all.
 */
#include "platform/base/test_switches.hpp"

#include <atomic>

#include "platform/base/environment.hpp"

namespace tess {
namespace {

std::atomic<bool> obeyed{false};

}  // namespace

std::optional<std::string> test_switch(std::string_view name) {
  if (!obeyed.load(std::memory_order_relaxed)) return std::nullopt;
  return get_environment_variable(name);
}

bool test_switches_obeyed() noexcept { return obeyed.load(std::memory_order_relaxed); }

void obey_test_switches() noexcept { obeyed.store(true, std::memory_order_relaxed); }

}  // namespace tess
