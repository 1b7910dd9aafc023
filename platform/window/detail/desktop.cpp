// The desktop window: the root of the window tree. Top-level windows are not linked under it
// (their parent stays null), but it answers for them where Win32 code expects a window: as
// the parent that GetAncestor(GA_PARENT) names, as the "from"/"to" of point mapping (its
// client origin is the screen origin), and as a parent or owner meaning "top level".
#include <algorithm>

#include "platform/window/detail/state.hpp"
#include "platform/window/detail/tree.hpp"
#include "platform/window/windows.hpp"

namespace tess::winsys::detail {
namespace {

constexpr ATOM desktop_class_atom = 0x8001;

LRESULT desktop_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, msg, wp, lp); }

RECT union_of(const std::vector<monitor>& monitors) {
  RECT all = monitors.empty() ? RECT{} : monitors.front().rect;
  for (const auto& m : monitors) {
    all.left = std::min(all.left, m.rect.left);
    all.top = std::min(all.top, m.rect.top);
    all.right = std::max(all.right, m.rect.right);
    all.bottom = std::max(all.bottom, m.rect.bottom);
  }
  return all;
}

}  // namespace

void fit_desktop_to_monitors(window_table& t, const std::vector<monitor>& monitors) {
  auto w = find_window(t, t.desktop);
  if (!w) return;
  w->rect = union_of(monitors);
  // Client coordinates of the desktop are screen coordinates.
  const LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
  w->client = RECT{-w->rect.left, -w->rect.top, -w->rect.left + width, -w->rect.top + height};
}

HWND desktop_window(window_table& t) {
  if (t.desktop != nullptr) return t.desktop;
  auto cls = std::make_shared<window_class>();
  cls->atom = desktop_class_atom;
  cls->name = u"#32769";
  cls->proc = desktop_proc;
  cls->windows = 1;
  // No thread takes its messages: sends to it run on the sender's thread, posts are refused.
  auto queue = std::make_shared<thread_queue>(0);
  queue->data.lock()->alive = false;
  queue->posts.close();
  auto w = std::make_shared<window_record>();
  w->hwnd = reinterpret_cast<HWND>(t.next_handle);
  t.next_handle += 4;
  w->cls = cls;
  w->queue = queue;
  w->proc = desktop_proc;
  w->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  w->created = true;
  t.windows.emplace(w->hwnd, w);
  t.desktop = w->hwnd;
  fit_desktop_to_monitors(t, state().parameters.lock()->monitors);
  return t.desktop;
}

}  // namespace tess::winsys::detail
