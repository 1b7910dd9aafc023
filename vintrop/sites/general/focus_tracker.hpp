// The main window's record of the keyboard focus: the focused window and its path up to the root
// (the main window). When the focus moves it tells the windows on the way: "QVXWM_FOCUSPATH" 0 to
// those only on the old path, 1 to those only on the new path, and "QVXWM_FOCUSLEAFCHANGE" to
// those on both.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/base/types.hpp"

namespace vorn::focus {

class focus_tracker {
 public:
  using post_fn = std::function<void(std::function<void()>)>;

  focus_tracker() = default;
  focus_tracker(const focus_tracker&) = delete;
  focus_tracker& operator=(const focus_tracker&) = delete;
  ~focus_tracker();

  void set_root(HWND root) noexcept { root_ = root; }
  // Installs a WH_CALLWNDPROC hook on the calling thread that hands every WM_SETFOCUS to
  // on_focus_changed through `post` (a call run on this thread after the current message). One
  // tracker per thread; a second install replaces the first's hook.
  void install_hook(post_fn post);
  void remove_hook() noexcept;

  void on_focus_changed(HWND window);

  bool is_on_path(HWND window) const noexcept;
  HWND focus() const noexcept { return focus_; }
  const std::vector<HWND>& path() const noexcept { return path_; }

 private:
  static LRESULT hook_proc(int code, WPARAM wparam, LPARAM lparam);

  HWND root_ = nullptr;
  HWND focus_ = nullptr;
  std::vector<HWND> path_;  // the focused window first, the root last
  HHOOK hook_ = nullptr;
  post_fn post_;
  // Posted calls hold it weakly, so a call that arrives after the tracker went does nothing.
  std::shared_ptr<focus_tracker*> alive_ = std::make_shared<focus_tracker*>(this);
};

}  // namespace vorn::focus
