// The docking client of a window: the client that holds the window or the nearest of its parents,
// searched up to (not including) the main window.
#pragma once

#include "platform/base/types.hpp"
#include "vorn/docframe/site.hpp"

namespace vintrop::sites {

// Null when no window on the way up belongs to a client, or the host is null.
vorn::docframe::client_base* find_docking_client(vorn::docframe::ISite* host, HWND window, HWND main_window);

}  // namespace vintrop::sites
