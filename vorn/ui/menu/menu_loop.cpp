/*
 * Keeps the idle step per thread, so a step set on one thread never runs in another's menu.
 */
#include "vorn/ui/menu/menu_loop.hpp"

namespace vorn::menu {
namespace {
thread_local std::function<bool()> idle_step;
}

void set_loop_idle_step(std::function<bool()> step) { idle_step = std::move(step); }
bool run_loop_idle_step() { return idle_step && idle_step(); }
bool has_loop_idle_step() { return static_cast<bool>(idle_step); }

}  // namespace vorn::menu
