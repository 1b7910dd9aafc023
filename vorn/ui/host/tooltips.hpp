// The tooltip control of a drawn window, behind a small interface: the standard one talks to a
// "tooltips_class32" window; tests put a recording one in its place.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/types.hpp"

namespace vorn::details {

struct tooltip_entry {
  RECT rect{};  // client pixels of the owner
  std::u16string text;
  friend bool operator==(const tooltip_entry& a, const tooltip_entry& b) {
    return a.rect.left == b.rect.left && a.rect.top == b.rect.top && a.rect.right == b.rect.right &&
           a.rect.bottom == b.rect.bottom && a.text == b.text;
  }
};

class tooltip_control {
 public:
  virtual ~tooltip_control() = default;
  // Replaces the owner's tools by `entries` (tool ids 1, 2, ... in order); `max_width` is the
  // maximum tip width in pixels, or -1 to leave lines unbroken.
  virtual void replace_tools(HWND owner, const std::vector<tooltip_entry>& entries, int max_width) = 0;
};

// The standard control: creates the tooltip window on first use and destroys it with itself.
std::unique_ptr<tooltip_control> make_standard_tooltips();

// The same (rectangle, text) entries in any order.
bool same_tooltips(std::vector<tooltip_entry> a, std::vector<tooltip_entry> b);

// Keeps a window's tooltips in step with its pending entries: the control is told only when
// the set changed. A line feed in any text breaks lines at 300 DIPs.
class tooltip_set {
 public:
  std::vector<tooltip_entry> pending;
  const std::vector<tooltip_entry>& current() const { return current_; }
  // Makes the control standard when none was given.
  void update(HWND owner, float scale_x);
  void set_control(std::unique_ptr<tooltip_control> control) { control_ = std::move(control); }
  void reset() {
    control_.reset();
    current_.clear();
    pending.clear();
  }

 private:
  std::unique_ptr<tooltip_control> control_;
  std::vector<tooltip_entry> current_;
};

}  // namespace vorn::details
