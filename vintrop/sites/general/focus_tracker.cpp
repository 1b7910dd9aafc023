/*
 * Follows the keyboard focus on one thread and posts messages to the windows on the old and new
 * focus paths. The hook procedure only queues a call when it sees WM_SETFOCUS; on_focus_changed
 * later rebuilds the path, compares it with the previous one and stores it. Windows passes the
 * hook procedure no object, so the tracker is found through thread-local state, and a hook must be
 * removed on the thread that installed it.
 */
#include "vintrop/sites/general/focus_tracker.hpp"

#include <algorithm>
#include <utility>

#include "platform/base/thread.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"
#include "vorn/core/base/window_messages.hpp"

namespace vorn::focus {

namespace {
thread_local focus_tracker* hooked_tracker = nullptr;
thread_local HHOOK thread_hook = nullptr;
}  // namespace

focus_tracker::~focus_tracker() { remove_hook(); }

void focus_tracker::install_hook(post_fn post) {
  remove_hook();
  if (hooked_tracker) hooked_tracker->remove_hook();
  post_ = std::move(post);
  hook_ = SetWindowsHookExW(WH_CALLWNDPROC, &focus_tracker::hook_proc, nullptr, GetCurrentThreadId());
  if (hook_) {
    hooked_tracker = this;
    thread_hook = hook_;
  }
}

void focus_tracker::remove_hook() noexcept {
  // Makes repeated calls harmless, as when the destructor follows an explicit removal.
  if (!hook_) return;
  UnhookWindowsHookEx(hook_);
  if (hooked_tracker == this) {
    hooked_tracker = nullptr;
    thread_hook = nullptr;
  }
  hook_ = nullptr;
}

LRESULT focus_tracker::hook_proc(int code, WPARAM wparam, LPARAM lparam) {
  const HHOOK hook = thread_hook;
  if (code == HC_ACTION && hooked_tracker) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (call->message == WM_SETFOCUS && hooked_tracker->post_) {
      std::weak_ptr<focus_tracker*> alive = hooked_tracker->alive_;
      HWND window = call->hwnd;
      hooked_tracker->post_([alive, window] {
        if (auto tracker = alive.lock()) (*tracker)->on_focus_changed(window);
      });
    }
  }
  return CallNextHookEx(hook, code, wparam, lparam);
}

void focus_tracker::on_focus_changed(HWND window) {
  const HWND previous = std::exchange(focus_, window);

  std::vector<HWND> path;
  for (HWND w = window; w; w = GetParent(w)) {
    path.push_back(w);
    // If the root is never met, the path runs on until GetParent returns null.
    if (w == root_) break;
  }

  // The common tail, compared from the root end.
  std::size_t common = 0;
  // Old path edit, pane, main and new path list, pane, main give common = 2: edit is sent 0, list
  // is sent 1, and pane and main get the leaf change. A null window gives an empty path, so
  // nothing is common.
  while (common < path_.size() && common < path.size() &&
         path_[path_.size() - 1 - common] == path[path.size() - 1 - common])
    ++common;

  // From the window nearest the common tail down to the focused window.
  if (previous != window)
    for (std::size_t i = path_.size() - common; i-- > 0;)
      PostMessageW(path_[i], QVXWM_FOCUSPATH, 0, reinterpret_cast<LPARAM>(previous));
  for (std::size_t i = path.size() - common; i-- > 0;)
    PostMessageW(path[i], QVXWM_FOCUSPATH, 1, reinterpret_cast<LPARAM>(window));
  // Starts at the root, the last entry, and goes down to the lowest shared window.
  for (std::size_t i = path.size(); i-- > path.size() - common;)
    PostMessageW(path[i], QVXWM_FOCUSLEAFCHANGE, reinterpret_cast<WPARAM>(window), 0);

  path_ = std::move(path);
}

bool focus_tracker::is_on_path(HWND window) const noexcept {
  return window && std::find(path_.begin(), path_.end(), window) != path_.end();
}

}  // namespace vorn::focus
