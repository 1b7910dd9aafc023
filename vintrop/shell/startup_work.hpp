// The start-up work: on the thread pool it records the component packages, binds the start-up
// components (the command line parsed before and after them) and awaits every provider's
// AddCommands together; the UI thread waits for it without pumping messages.
#pragma once

#include "quarn/future.hpp"
#include "vintrop/shell/main_window.hpp"

namespace vintrop::shell {

// Starts the work on the caller's thread and continues on the thread pool. The bound components
// go to `bound` (what was bound before a failure stays there). The value is the command providers; a failure
// (a refused key set, abort_init, quit_app, a failing AddCommands) is the future's exception. Nothing in it
// needs the UI thread.
quarn::details::future<provider_list> start_startup_work(main_window& window, bound_components& bound);

// Reads, checks and opens the component packages of `folder` on the thread pool, from the
// program's start, while the display connects and the settings and fonts load. Without packages,
// or without the program's keys to check them, there are none.
quarn::details::future<std::vector<package_contents>> open_program_packages(std::filesystem::path folder);

// Blocks the calling thread until `f` has finished; never rethrows.
void ui_block_wait(const quarn::details::future_base& f);

// The shell's own command-line options, then the command line parsed with unknown options
// ignored; binds every start-up class; parses again for the options the components added.
void load_components(main_window& window, bound_components& bound);

}  // namespace vintrop::shell
