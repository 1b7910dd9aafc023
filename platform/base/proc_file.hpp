// Reading another process's files under /proc, which may end at any moment: a read that fails
// because the process is gone gives what was read, never an exception.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/base/api.hpp"

TESS_API_BEGIN

namespace tess {

// The whole file; empty when it cannot be opened.
std::string read_proc_file(const std::string& path);

// Whether the process still runs: a zombie has ended, only its parent's wait is missing.
bool process_is_running(pid_t pid);

}  // namespace tess

TESS_API_END
