// Test helpers: a window class that logs the messages its windows receive, by window name.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"

namespace window_test {

// "name:MESSAGE" entries in arrival order, for the messages named in message_name().
std::vector<std::string>& log();
std::string message_name(UINT msg);
// Per-window handlers: return true when handled (result in *result); otherwise the message
// goes to DefWindowProcW.
using handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT* result)>;
void set_handler(HWND hwnd, handler h);
// A handler for the window with this name, in place before it is created.
void set_handler_by_name(const std::string& name, handler h);
std::string name_of(HWND hwnd);

// The logging class "TessTestWindow" (CS_DBLCLKS) registered once.
const char16_t* logging_class();
HWND create(const std::string& name, DWORD style, RECT r, HWND parent = nullptr, DWORD exstyle = 0,
            int id = 0);
// Only the entries with one of these message names.
std::vector<std::string> filtered(const std::vector<std::string>& names);
// Clears the log and the headless state; destroys every window left over.
void reset();

}  // namespace window_test
