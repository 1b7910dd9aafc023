// Telling the user about a page that no program opened: a warning message box through the
// shell's ISiteUI, over the window that opened it while that is still there, else over the main
// window (a report may come seconds after the page was asked for).
#pragma once

#include "platform/base/types.hpp"
#include "valdrin/companion_tools.hpp"

namespace valdrin {

// For the help pages and their online stand-in.
unopened_report report_unopened_help();
// For the web pages; `owner` null means the main window.
unopened_report report_unopened_page(HWND owner = nullptr);

}  // namespace valdrin
