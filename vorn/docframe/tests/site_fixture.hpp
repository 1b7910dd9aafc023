// A docking host inside a headless parent window, with helpers to make client windows.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/dc.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/headless.hpp"
#include "platform/window/input.hpp"
#include "platform/window/messages.hpp"
#include "vorn/core/base/window_messages.hpp"
#include "vorn/docframe/site_impl.hpp"

namespace docframe_test {

using namespace vorn::docframe;
using namespace vorn::docframe::impl;
using vorn::QVXWM_FOCUSLEAFCHANGE;
using vorn::QVXWM_FOCUSPATH;

// `impl` points to the same object as `host` without owning it. make_host() replaces both, so
// pointers to clients and frames from an earlier host must not be used after it.
struct site_fixture : ::testing::Test {
  tess::headless::driven_clock clock;
  HWND parent = nullptr;
  vorn::com::details::com_ptr<ISite> host;
  site* impl = nullptr;

  void SetUp() override {
    tess::headless::reset();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"tess.test.docframe.parent";
    RegisterClassExW(&wc);
    // The registration has taken what it needs, so the same structure serves for the second class.
    wc.lpszClassName = u"tess.test.docframe.client";
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);  // clients paint their own area
    RegisterClassExW(&wc);
    make_host(96);
  }
  void make_host(UINT dpi) {
    // The host is released before its parent window is destroyed, and the DPI is set before the
    // new windows are created, so that they start out with it.
    host = nullptr;
    if (parent) DestroyWindow(parent);
    tess::headless::set_monitor_dpi(0, dpi);
    parent = CreateWindowExW(0, u"tess.test.docframe.parent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600,
                             nullptr, nullptr, nullptr, nullptr);
    host = create_site(parent);
    impl = static_cast<site*>(host.get());
    impl->context().measure_text = [](client_t& c, float box) -> text_extent {
      return {std::min(float(c.title.size()) * 7.0f, box), 12.0f};
    };
    tess::headless::run_until_idle();
  }
  void TearDown() override {
#ifndef NDEBUG
    // Debug builds check the host's own consistency once more, while it still exists.
    if (impl) impl->self_check();
#endif
    host = nullptr;
    DestroyWindow(parent);
  }

  HWND make_window() {
    return CreateWindowExW(0, u"tess.test.docframe.client", u"", WS_CHILD, 0, 0, 10, 10, host->get_hwnd(),
                           nullptr, nullptr, nullptr);
  }
  // The name serves as both identifier and title. Kind 0 goes to "main" and other kinds to
  // "default", unless `frame` names another one, which must already exist because the result is
  // used without a check.
  client_t* add(std::u16string name, int kind = 1, bool visible = true, const char16_t* frame = nullptr) {
    auto* c = static_cast<client_t*>(
        host->create_client(name, name, u"", make_window(), icon_source::from_hash(1), kind, visible));
    auto f = host->find_frame(frame ? frame : (kind == 0 ? u"main" : u"default"));
    f->add_client(c, -1);
    return c;
  }
  std::shared_ptr<child_frame_t> frame(std::u16string_view name) {
    return std::static_pointer_cast<child_frame_t>(host->find_frame(name));
  }
  // Runs the loop after posting, so the message has been handled on return.
  void post_focus(UINT msg, WPARAM wp, LPARAM lp) {
    PostMessageW(host->get_hwnd(), msg, wp, lp);
    tess::headless::run_until_idle();
  }
};

inline RECT rect_of(HWND w) {
  RECT r{};
  GetWindowRect(w, &r);
  return r;
}

}  // namespace docframe_test
