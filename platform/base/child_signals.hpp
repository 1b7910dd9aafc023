// SIGPIPE of this process and the signals a started program begins with: a write to a pipe or
// socket whose reader has gone fails with EPIPE here instead of ending the process, while every
// program the process starts gets SIGPIPE's default action and no blocked signal, as from a shell.
#pragma once

#include <spawn.h>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess {

// Ignores SIGPIPE in this process; early in the start-up, before any connection is written to.
void ignore_broken_pipes() noexcept;
// Adds to `attributes` (keeping their flags) SIGPIPE's default action and an empty signal mask
// for the started program.
void give_default_signals(posix_spawnattr_t& attributes) noexcept;
// The same in a child between fork or clone and exec; async-signal-safe.
void take_default_signals() noexcept;

}  // namespace tess

TESS_API_END
