/*
 * Holds the appearance preference for the process and announces changes to its windows. Dark mode
 * and accent are kept here under a mutex, while high contrast is read from and written to the
 * system parameters. A change is stored first and broadcast after the mutex is released.
 */
#include "platform/window/appearance.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/base/thread.hpp"
#include "platform/window/monitors.hpp"

namespace {

std::mutex appearance_mutex;
tess::system_appearance stored;  // high_contrast lives in the system parameters

bool high_contrast_on() {
  HIGHCONTRASTW hc;
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof hc, &hc, 0) && (hc.dwFlags & HCF_HIGHCONTRASTON);
}

std::vector<HWND> every_window() {
  std::vector<HWND> all;
  // EnumChildWindows also visits the children of children, so no recursion is needed. The list
  // pointer travels through both callbacks as the LPARAM.
  EnumWindows(
      [](HWND top, LPARAM out) {
        auto& list = *reinterpret_cast<std::vector<HWND>*>(out);
        list.push_back(top);
        EnumChildWindows(
            top,
            [](HWND child, LPARAM out2) {
              reinterpret_cast<std::vector<HWND>*>(out2)->push_back(child);
              return TRUE;
            },
            out);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

// Works on a list gathered beforehand, so handlers may create or destroy windows meanwhile.
// Posting to other threads avoids waiting for them to handle the message.
void tell_every_window(UINT msg, WPARAM wp, LPARAM lp) {
  const DWORD self = GetCurrentThreadId();
  for (HWND h : every_window()) {
    if (GetWindowThreadProcessId(h, nullptr) == self)
      SendMessageW(h, msg, wp, lp);
    else
      PostMessageW(h, msg, wp, lp);
  }
}

}  // namespace

namespace tess {

bool set_system_appearance(const system_appearance& appearance) noexcept {
  // Read before locking: the first system query starts the display, which reads the appearance.
  const bool hc_changed = high_contrast_on() != appearance.high_contrast;
  {
    // Comparison and update share one lock, so no other caller can change the stored values
    // between them.
    std::lock_guard lock(appearance_mutex);
    if (!hc_changed && stored.dark_apps == appearance.dark_apps && stored.accent == appearance.accent)
      return false;
    stored = appearance;
    if (hc_changed) {
      HIGHCONTRASTW hc;
      hc.dwFlags = appearance.high_contrast ? HCF_HIGHCONTRASTON : 0;
      SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof hc, &hc, 0);
    }
  }
  // Posted across threads, so the text must outlive the call.
  static constexpr char16_t section[] = u"ImmersiveColorSet";
  // Sent without the mutex: a handler may ask for the current appearance, which locks it again,
  // and std::mutex is not recursive.
  SendMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(section));
  broadcast_theme_changed();
  return true;
}

system_appearance current_system_appearance() noexcept {
  const bool high_contrast = high_contrast_on();  // before locking, as above
  std::lock_guard lock(appearance_mutex);
  system_appearance a = stored;
  // Replaces the stored copy of the flag, which may be out of date if the system parameter was
  // changed directly.
  a.high_contrast = high_contrast;
  return a;
}

void broadcast_theme_changed() noexcept { tell_every_window(WM_THEMECHANGED, 0, 0); }

}  // namespace tess
