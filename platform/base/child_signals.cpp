/*
 * Turns SIGPIPE off for this process and undoes that for started programs, either through spawn
 * attributes or by direct calls in the child.
 */
#include "platform/base/child_signals.hpp"

#include <signal.h>

namespace tess {

void ignore_broken_pipes() noexcept {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

void give_default_signals(posix_spawnattr_t& attributes) noexcept {
  short flags = 0;
  // Setting the flags replaces the whole set, so the caller's flags are read first and merged back
  // in below.
  posix_spawnattr_getflags(&attributes, &flags);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
}

void take_default_signals() noexcept {
  // An ignored signal stays ignored across exec, so the default must be restored explicitly.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGPIPE, &fallback, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace tess
