// vorn::focus::focus_site_impl<T>: the main window's part that implements IFocusSite and keeps the
// focus tracker.
//
// The owner T (the main window) provides, on the context its `sites()` returns:
//   void site_post_deferred(std::function<void()> call);  a deferred call to the UI thread,
//                                                          not waited for
// and calls start_focus_tracking(main window) when it builds its user interface, on the UI thread.
#pragma once

#include <functional>
#include <utility>

#include "vintrop/sites/general/focus_site.hpp"
#include "vintrop/sites/general/focus_tracker.hpp"

namespace vorn::focus {

template <class T>
class focus_site_impl : public vorn::com::details::intermediate<T, IFocusSite> {
 public:
  // Makes `root` the root of the focus path and installs the focus hook on the calling thread.
  void start_focus_tracking(HWND root) {
    tracker_.set_root(root);
    tracker_.install_hook(
        [this](std::function<void()> call) { this->self().sites().site_post_deferred(std::move(call)); });
  }
  void stop_focus_tracking() noexcept { tracker_.remove_hook(); }
  focus_tracker& tracker() noexcept { return tracker_; }

  bool is_on_focus_path(HWND window) override { return tracker_.is_on_path(window); }

 private:
  focus_tracker tracker_;
};

}  // namespace vorn::focus
