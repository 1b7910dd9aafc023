// A static control made into a web link: its text underlined in the theme's link colour (the
// same before and after a visit), the hand cursor over it, a tab stop with a focus frame, and
// a click, Enter or Space opening the address with the shell.
#pragma once

#include <functional>
#include <string>

#include "platform/base/types.hpp"
#include "platform/gdi/dc.hpp"
#include "vorn/ui/host/color_table.hpp"

namespace vorn::ui {

class hyperlink {
 public:
  hyperlink() = default;
  hyperlink(const hyperlink&) = delete;
  hyperlink& operator=(const hyperlink&) = delete;
  ~hyperlink();

  // Takes over the static (subclassing it) until detach or its destruction. The font is the
  // static's own (or its parent's) with an underline. False for a window that is no static.
  bool attach(HWND static_control, std::u16string url, const theme::details::color_table& colours);
  void detach() noexcept;

  HWND window() const noexcept { return window_; }
  const std::u16string& url() const noexcept { return url_; }
  COLORREF link_colour() const noexcept { return colour_; }
  // Opens the address; false when the shell refused it. A page that no program opened, at once
  // or when its opener fails later, goes to the report (when set).
  bool open() const;
  void set_unopened_report(std::function<void(const std::u16string& url)> report) {
    unopened_report_ = std::move(report);
  }

 private:
  static LRESULT subclass_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR ref);
  LRESULT handle(UINT msg, WPARAM wp, LPARAM lp);
  void make_font();
  void paint();

  HWND window_ = nullptr;
  std::u16string url_;
  COLORREF colour_ = 0;
  HFONT font_ = nullptr;  // the underlined copy, owned
  bool pressed_ = false;
  std::function<void(const std::u16string& url)> unopened_report_;
};

}  // namespace vorn::ui
