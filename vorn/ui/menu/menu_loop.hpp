// The idle step of a menu's modal loop: when set, it runs whenever the thread's queue is empty
// (scripted input in tests); returning false dismisses the menu.
#pragma once

#include <functional>

namespace vorn::menu {

void set_loop_idle_step(std::function<bool()> step);
bool run_loop_idle_step();  // true when a step ran and asked to go on
bool has_loop_idle_step();

}  // namespace vorn::menu
