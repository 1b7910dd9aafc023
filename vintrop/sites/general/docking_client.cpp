/*
 * Climbs from a window through its parents and returns the first client found.
 */
#include "vintrop/sites/general/docking_client.hpp"

#include "platform/window/windows.hpp"

namespace vintrop::sites {

vorn::docframe::client_base* find_docking_client(vorn::docframe::ISite* host, HWND window, HWND main_window) {
  if (!host) return nullptr;
  // A window outside the main window ends the climb when GetParent returns null.
  for (HWND w = window; w && w != main_window; w = GetParent(w))
    if (auto* client = host->client_from_window(w)) return client;
  return nullptr;
}

}  // namespace vintrop::sites
