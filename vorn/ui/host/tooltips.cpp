/*
 * Gives a native tooltip control the rectangles and texts of a window, but only when they differ
 * from the last set. tooltip_set::update compares pending with current entries through
 * same_tooltips, creates a control if none is set, and hands over the whole list. The control then
 * deletes its old tools and adds the new ones numbered from 1, and the next call relies on that
 * numbering to delete them.
 */
#include "vorn/ui/host/tooltips.hpp"

#include <algorithm>
#include <tuple>

#include "platform/window/geometry.hpp"
#include "platform/window/messages.hpp"
#include "platform/window/windows.hpp"

namespace vorn::details {
namespace {

// Messages and structures of the tooltip control class.
constexpr UINT tt_activate = WM_USER + 1;
constexpr UINT tt_get_tool_count = WM_USER + 13;
constexpr UINT tt_set_max_tip_width = WM_USER + 24;
constexpr UINT tt_add_tool = WM_USER + 50;
constexpr UINT tt_del_tool = WM_USER + 51;
constexpr UINT tt_flag_subclass = 0x0010;
constexpr DWORD tt_style_always_tip = 0x01;
constexpr DWORD tt_style_no_prefix = 0x02;

struct tool_info {
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  LPWSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
};

class standard_tooltips final : public tooltip_control {
 public:
  ~standard_tooltips() override {
    if (window_) DestroyWindow(window_);
  }
  void replace_tools(HWND owner, const std::vector<tooltip_entry>& entries, int max_width) override {
    // The tooltip is an owned popup, which the system destroys together with its owner, so a
    // stored handle may be dead and a new window is then needed.
    if (window_ && IsWindow(window_)) {
      SendMessageW(window_, tt_activate, FALSE, 0);
      // A tool is identified by its window and id. Ids run from 1 to the count, so with three
      // tools this deletes 3, 2 and 1.
      for (LRESULT n = SendMessageW(window_, tt_get_tool_count, 0, 0); n >= 1; --n) {
        tool_info ti{sizeof(tool_info), 0, owner, UINT_PTR(n), {}, nullptr, nullptr, 0, nullptr};
        SendMessageW(window_, tt_del_tool, 0, reinterpret_cast<LPARAM>(&ti));
      }
    } else {
      window_ = CreateWindowExW(
          WS_EX_TOPMOST, u"tooltips_class32", nullptr, WS_POPUP | tt_style_no_prefix | tt_style_always_tip,
          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, nullptr, nullptr);
      if (!window_) return;
      SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    }
    UINT_PTR id = 1;
    for (const tooltip_entry& e : entries) {
      // lpszText needs a mutable pointer, which the const entry can't give.
      std::u16string text = e.text;
      tool_info ti{sizeof(tool_info), tt_flag_subclass, owner, id++,   e.rect,
                   nullptr,           text.data(),      0,     nullptr};
      SendMessageW(window_, tt_add_tool, 0, reinterpret_cast<LPARAM>(&ti));
    }
    if (max_width >= 0) SendMessageW(window_, tt_set_max_tip_width, 0, max_width);
    SendMessageW(window_, tt_activate, TRUE, 0);
  }

 private:
  HWND window_ = nullptr;
};

auto key(const tooltip_entry& e) {
  return std::tie(e.rect.left, e.rect.top, e.rect.right, e.rect.bottom, e.text);
}

}  // namespace

std::unique_ptr<tooltip_control> make_standard_tooltips() { return std::make_unique<standard_tooltips>(); }

// Takes copies because both lists get sorted. The sort key covers every field that == compares, so
// equal sets line up and duplicates count: A, A, B differs from A, B, B.
bool same_tooltips(std::vector<tooltip_entry> a, std::vector<tooltip_entry> b) {
  if (a.size() != b.size()) return false;
  auto less = [](const tooltip_entry& x, const tooltip_entry& y) { return key(x) < key(y); };
  std::sort(a.begin(), a.end(), less);
  std::sort(b.begin(), b.end(), less);
  return a == b;
}

void tooltip_set::update(HWND owner, float scale_x) {
  if (same_tooltips(pending, current_)) {
    pending.clear();
    return;
  }
  if (!control_) control_ = make_standard_tooltips();
  // The control honours line feeds only once a maximum width is set; at scale 1.5 that is 450
  // pixels.
  const bool multi_line = std::any_of(pending.begin(), pending.end(), [](const tooltip_entry& e) {
    return e.text.find(u'\n') != std::u16string::npos;
  });
  control_->replace_tools(owner, pending, multi_line ? int(scale_x * 300) : -1);
  current_ = std::move(pending);
  pending.clear();
}

}  // namespace vorn::details
