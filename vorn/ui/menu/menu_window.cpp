/*
 * Shows popup menus and runs their modal message loop. show_popup_menu wraps the items in a level
 * and calls create on a root menu, which stays in run_loop until its window is gone; submenus are
 * child windows served by that same loop. load_level fetches the entries, layout measures them and
 * sizes the window, and build_elements turns them into elements that paint and take the mouse.
 * close carries a chosen id to the root, whose create returns it. on_final_message ends the loop
 * and lets go of the object.
 */
#include "vorn/ui/menu/menu_window.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "platform/base/thread.hpp"
#include "platform/window/frame_attributes.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/timers.hpp"
#include "vorn/ui/menu/detail/text_size_cache.hpp"
#include "vorn/ui/menu/hairline.hpp"
#include "vorn/ui/menu/menu_loop.hpp"
#include "vorn/ui/menu/mnemonics.hpp"
#include "vorn/ui/menu/window_paint.hpp"
#include "vorn/ui/text/fonts.hpp"
#include "vorn/ui/text/markup_escape.hpp"

namespace vorn::menu {
namespace {

using details::event_id;
using details::event_result;
using details::event_result_t;
using details::paint_event_t;
using details::pointer_event_t;
using windows::impl::message_record;

// Both timers are used as one-shots: on_timer kills a timer before acting on it.
constexpr UINT_PTR submenu_open_timer = 1;
constexpr UINT_PTR submenu_close_timer = 2;
constexpr bool windows11_look = false;

// The first is the root menu that focus_hook watches, the second the one current_popup_menu
// returns. Both are per thread and weak, so neither keeps a closed menu alive.
thread_local std::weak_ptr<menu_window> hook_owner;
thread_local std::weak_ptr<menu_window> running_root;

// Closes the menu when the focus goes to a window outside its chain. For WM_KILLFOCUS, wParam is
// the window that gains the focus. It can be null, and that counts as outside, because menus
// without a window are skipped in the comparison.
LRESULT focus_hook(int code, WPARAM wp, LPARAM lp) {
  if (code >= 0) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (call->message == WM_KILLFOCUS) {
      if (auto owner = hook_owner.lock()) {
        bool inside = false;
        for (menu_window* m = owner.get(); m; m = m->child())
          if (m->hwnd && m->hwnd == reinterpret_cast<HWND>(call->wParam)) inside = true;
        if (!inside) owner->close(std::nullopt);
      }
    }
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

// Moves a length in DIPs to the nearest whole pixel: 9.3 at scale 1.5 is 13.95 pixels, rounded to
// 14, which is 9.33 DIPs.
float device_round(float v, float scale) { return std::round(v * scale) / scale; }

// Negative amounts make the rectangle larger, which paint_item uses for the background of a
// checked icon.
D2D1_RECT_F inset(const D2D1_RECT_F& r, float dx, float dy) {
  return {r.left + dx, r.top + dy, r.right - dx, r.bottom - dy};
}

float text_width(IDWriteTextLayout* layout) {
  DWRITE_TEXT_METRICS m{};
  if (layout) layout->GetMetrics(&m);
  return m.width;
}

// An item's text as the markup that shows it: everything literal but the "&" markers, which
// underline their key with keyboard cues and are dropped without.
std::u16string shown_text(std::u16string_view text, bool cues) {
  // Escaping comes first: the underlining adds markup of its own, which escaping afterwards would
  // turn into literal text.
  const std::u16string escaped = vorn::escape_markup(text);
  return cues ? underline_mnemonics(escaped) : remove_mnemonics(escaped);
}

}  // namespace

// Prepares the window's parameters and message handlers and loads the first level; no window
// exists yet. self_ is still empty here, since make sets it after construction, so nothing called
// from the constructor may rely on it. The size of 1 by 1 is provisional, as WM_CREATE runs
// layout.
menu_window::menu_window(std::vector<menu_level> levels, int level_index, ui::click_mode mode,
                         HWND owner_window, std::shared_ptr<menu_window> parent)
    : parent_(std::move(parent)),
      levels_(std::move(levels)),
      level_index_(level_index),
      owner_window_(owner_window),
      click_mode_(mode) {
  BOOL cues = FALSE;
  SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &cues, 0);
  keyboard_cues_ = cues != FALSE;
  class_parameters.class_name = u"QVX.CustomMenu.1";
  class_parameters.style = CS_DROPSHADOW | CS_SAVEBITS;
  class_parameters.cursor = LoadCursorW(nullptr, IDC_ARROW);
  window_parameters.style = WS_POPUP;
  window_parameters.ex_style = WS_EX_TOPMOST | WS_EX_NOACTIVATE;
  window_parameters.width = window_parameters.height = 1;
  add_message_table([this] {
    auto table = mouse_table();
    auto add = [&table](UINT msg, std::function<bool(message_record&)> act) {
      table.push_back({msg, std::move(act)});
    };
    // The object holds a strong reference to itself while its window lives; on_final_message
    // releases it. The order matters: update_metrics divides by the DPI scale, and layout needs
    // the text formats that update_metrics creates.
    add(WM_CREATE, [this](message_record& m) {
      keep_alive_ = self_.lock();
      get_dpi_scale(hwnd, factory_.d2d_factory.get());
      update_metrics();
      layout(false);
      m.result = 0;
      return true;
    });
    add(WM_DPICHANGED, [this](message_record&) {
      get_dpi_scale(hwnd, factory_.d2d_factory.get());
      update_metrics();
      layout(false);
      return true;
    });
    // Submenus go down with their parent. Only the root then reports the end to the program's
    // window, in the form Windows uses for a closed menu: a high word of all ones and a null menu
    // handle.
    add(WM_DESTROY, [this](message_record&) {
      KillTimer(hwnd, submenu_open_timer);
      KillTimer(hwnd, submenu_close_timer);
      close_submenu();
      if (!parent_) SendMessageW(GetParent(hwnd), WM_MENUSELECT, 0xFFFF0000, 0);
      return true;
    });
    // A submenu's parent window is the menu that opened it, so each menu passes selection messages
    // on until they reach the program's window, and hands the answer back.
    add(WM_MENUSELECT, [this](message_record& m) {
      m.result = SendMessageW(GetParent(hwnd), WM_MENUSELECT, m.wparam, m.lparam);
      return true;
    });
    // Painting fills the whole background itself, so erasing is reported as done, which avoids a
    // flicker.
    add(WM_ERASEBKGND, [](message_record& m) {
      m.result = 1;
      return true;
    });
    // A click must not activate the menu, so that the program's window keeps the focus.
    add(WM_MOUSEACTIVATE, [](message_record& m) {
      m.result = MA_NOACTIVATE;
      return true;
    });
    add(WM_PAINT, [this](message_record&) {
      paint();
      return true;
    });
    add(WM_SIZE, [this](message_record&) {
      ui::resize_render_target(*this, hwnd);
      build_elements();
      return true;
    });
    // Each wheel message moves the list by one entry, however large its delta, and only while
    // there is something left to show on that side.
    add(WM_MOUSEWHEEL, [this](message_record& m) {
      if (scroll_mode_) {
        if (GET_WHEEL_DELTA_WPARAM(m.wparam) >= 0) {
          if (first_visible_ > 0) scroll_by(-1);
        } else if (!all_visible_) {
          scroll_by(1);
        }
      }
      m.result = 0;
      return true;
    });
    add(WM_TIMER, [this](message_record& m) {
      on_timer(m.wparam);
      return true;
    });
    // Clicks arrive here as a posted message, so the window and its elements are destroyed only
    // after the clicked element's handler has returned.
    add(close_after_click_message, [this](message_record& m) {
      close(static_cast<unsigned short>(m.wparam));
      return true;
    });
    return table;
  }());
  // A menu opened by keyboard starts with its first entry hot; otherwise nothing is hot.
  load_level(mode == ui::click_mode::keyboard);
}

menu_window::~menu_window() {
  if (hwnd) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
}

// Menus are to be made through here: create, run_loop and open_submenu all need self_, and create
// throws std::bad_weak_ptr without it.
std::shared_ptr<menu_window> menu_window::make(std::vector<menu_level> levels, int level_index,
                                               ui::click_mode mode, HWND owner_window,
                                               std::shared_ptr<menu_window> parent) {
  auto m =
      std::make_shared<menu_window>(std::move(levels), level_index, mode, owner_window, std::move(parent));
  m->self_ = m;
  return m;
}

// Replaces the entries with those of the current level. All that refers to the old ones goes
// first: the submenu, the render target and the icon strips. Separators stay in the list as empty
// entries, so indexes match the producer's list. The window is not resized here; layout_pending_
// holds back painting until layout has run.
void menu_window::load_level(bool select_first) {
  close_submenu();
  layout_pending_ = true;
  discard_render_target();
  normal_strip_ = {};
  disabled_strip_ = {};
  icons_prepared_ = false;
  hot_ = select_first ? 0 : hot_none;
  entries_.clear();
  const menu_level& level = levels_.at(static_cast<std::size_t>(level_index_));
  item_list items;
  try {
    if (level.items) items = level.items();
  } catch (...) {
    items.clear();  // a missing or failing producer shows an empty list
  }
  entries_.reserve(items.size());
  for (auto& it : items) {
    if (!it) {
      entries_.emplace_back();
      continue;
    }
    menu_entry e;
    // The access key is read before the next line moves the text away.
    e.mnemonic = mnemonic_of(it->text);
    e.it = std::move(*it);
    entries_.emplace_back(std::move(e));
  }
  anchor_ = level.anchor;
  if (level.on_activate) level.on_activate();
}

// Opens the window and shows it without activating it. A submenu returns at once, with no result,
// because the root's loop already serves it. A root blocks in run_loop and then returns the chosen
// id, or nothing if the menu was dismissed.
close_code menu_window::create(HWND parent_window, const d2d::point<int>& anchor, alignment align) {
  // Keeps the object alive until the return, since on_final_message drops the window's own
  // reference while the loop is still on the stack.
  std::shared_ptr<menu_window> strong(self_);
  anchor_ = anchor;
  alignment_ = align;
  window_parameters.x = anchor.x;
  window_parameters.y = anchor.y;
  HWND w = window::create(parent_window);
  if (!w || !hwnd) return result_;
  const DWORD corner = 3;
  DwmSetWindowAttribute(w, DWMWA_WINDOW_CORNER_PREFERENCE, &corner, sizeof corner);
  SetWindowPos(w, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  if (parent_) return std::nullopt;

  // A menu can open while another one's loop is running. The outer owner is saved and put back by
  // the guard, also when run_loop throws. The hook covers this thread only.
  auto previous_owner = std::exchange(hook_owner, self_);
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, &focus_hook, nullptr, GetCurrentThreadId());
  struct restore {
    HHOOK hook;
    std::weak_ptr<menu_window> owner;
    ~restore() {
      if (hook) UnhookWindowsHookEx(hook);
      hook_owner = std::move(owner);
    }
  } guard{hook, std::move(previous_owner)};
  run_loop();
  return result_;
}

// Pumps messages for the root and all its submenus until the root's window is gone. loop_done_
// points to the local flag, through which on_final_message ends the loop; the guard clears the
// pointer so that a later close cannot write to a dead variable.
void menu_window::run_loop() {
  bool done = !hwnd;
  loop_done_ = &done;
  struct clear {
    bool*& p;
    ~clear() { p = nullptr; }
  } clear_done{loop_done_};
  // Keys go to the innermost open submenu. The shared pointer keeps that menu alive even when the
  // key closes it.
  auto deepest = [this] {
    std::shared_ptr<menu_window> m = self_.lock();
    while (m && m->child_) m = m->child_;
    return m;
  };
  bool quit = false;
  WPARAM quit_code = 0;
  while (!done) {
    MSG msg{};
    // The peek leaves the message in the queue: the idle step runs only when nothing is waiting,
    // and GetMessageW fetches the message as usual.
    if (vorn::menu::has_loop_idle_step() && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!vorn::menu::run_loop_idle_step()) close(std::nullopt);
      continue;
    }
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1)
      throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "GetMessage failed");
    if (got == 0) {
      quit = true;
      quit_code = msg.wParam;
      close(std::nullopt);
      break;
    }
    switch (msg.message) {
      // A press that makes a double-click (the menu's title clicked again at once) is a press.
      case WM_NCLBUTTONDOWN:
      case WM_NCRBUTTONDOWN:
      case WM_NCMBUTTONDOWN:
      case WM_NCLBUTTONDBLCLK:
      case WM_NCRBUTTONDBLCLK:
      case WM_NCMBUTTONDBLCLK:
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_MBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDBLCLK:
      case WM_MBUTTONDBLCLK: {
        // The position comes from the cursor because client messages carry client coordinates and
        // the others screen coordinates. A press outside the chain closes the menu and is not
        // dispatched, so it does not also act on what lies below.
        POINT pt{};
        GetCursorPos(&pt);
        if (!is_in_chain(WindowFromPoint(pt))) {
          close(std::nullopt);
          continue;
        }
        break;
      }
      // Keys belong to the open menu: one it does not take reaches no window behind it. The
      // key-down is still translated, so that its character can choose an item.
      case WM_KEYDOWN:
        if (!deepest()->handle_key(static_cast<int>(msg.wParam))) TranslateMessage(&msg);
        continue;
      case WM_CHAR:
        deepest()->select_by_mnemonic(static_cast<char16_t>(msg.wParam));
        continue;
      case WM_DEADCHAR:
        continue;
      case WM_MOUSEMOVE: {
        POINT pt{};
        GetCursorPos(&pt);
        HWND under = WindowFromPoint(pt);
        // Moves over other windows are dropped, so nothing behind the menu lights up. Only the
        // menus and owner_window_, if there is one, get them.
        if (!is_in_chain(under) && !(owner_window_ && under == owner_window_)) continue;
        break;
      }
      case WM_MOUSEWHEEL: {
        // The wheel goes to the focused window; the menu under the cursor takes it instead.
        POINT pt{};
        GetCursorPos(&pt);
        HWND under = WindowFromPoint(pt);
        if (is_in_chain(under)) msg.hwnd = under;
        break;
      }
      default:
        break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The program still quits: the quit request goes on to the outer loop.
  if (quit) PostQuitMessage(static_cast<int>(quit_code));
}

// Searches from this menu down through its submenus, so it covers the whole chain only when called
// on the root, as run_loop does.
bool menu_window::is_in_chain(HWND w) {
  if (!w) return false;
  for (menu_window* m = this; m; m = m->child_.get())
    if (m->hwnd == w) return true;
  return false;
}

menu_window* menu_window::root_menu() {
  menu_window* m = this;
  while (m->parent_) m = m->parent_.get();
  return m;
}

// With a code, the whole chain closes through the root, which keeps the code as its result.
// Without one, only this menu and its submenus close. The first call wins: closing_ turns later
// ones away, so a dismissal during destruction cannot replace a choice. With no window to destroy,
// the loop is ended directly.
void menu_window::close(close_code code) {
  menu_window* target = code ? root_menu() : this;
  if (target->closing_) return;
  target->closing_ = true;
  target->result_ = code;
  if (target->hwnd) {
    DestroyWindow(target->hwnd);
  } else if (target->loop_done_) {
    *target->loop_done_ = true;
  }
}

// child_ is emptied before the window is destroyed, so the child's on_final_message no longer
// finds itself there. The local pointer keeps the child alive until DestroyWindow returns.
void menu_window::close_submenu() {
  auto c = std::move(child_);
  open_submenu_index_ = -1;
  if (c && c->hwnd) DestroyWindow(c->hwnd);
}

// Runs at the end of the window's life. The self-reference moves into a local, so the object can
// only go away after the last line here. A submenu detaches itself from its parent; a root ends
// its loop and clears the thread's pointers that still name it.
void menu_window::on_final_message() {
  auto keep = std::move(keep_alive_);
  destroy();
  if (auto p = std::move(parent_)) {
    if (p->child_.get() == this) {
      p->child_.reset();
      p->open_submenu_index_ = -1;
    }
    if (result_) p->close(result_);
  } else {
    if (loop_done_) *loop_done_ = true;
    if (running_root.lock().get() == this) running_root.reset();
    if (hook_owner.lock().get() == this) hook_owner.reset();
  }
}

// Returns true only when it opened a submenu; handle_key relies on that to let the right arrow go
// on to the next level. An open submenu of another entry is closed first, even if this entry has
// none. The index is stored after that, because close_submenu resets it.
bool menu_window::open_submenu(int index, bool by_keyboard) {
  if (index < 0 || index >= int(entries_.size()) || index == open_submenu_index_) return false;
  close_submenu();
  const auto& entry = entries_[std::size_t(index)];
  if (!entry || !entry->it.has(item_flags::has_submenu) || !entry->it.submenu) return false;
  open_submenu_index_ = index;
  std::vector<menu_level> levels;
  // The level's anchor is only a placeholder, as create puts the real one in its place.
  levels.push_back({{0, 0}, entry->it.submenu, {}});
  child_ = make(std::move(levels), 0, by_keyboard ? ui::click_mode::keyboard : click_mode_, owner_window_,
                self_.lock());
  // The submenu opens at the entry's upper right corner. The rectangle is in DIPs and the anchor
  // in screen pixels: a right edge of 200 at scale 1.5 is 300 pixels into the window.
  POINT pt{LONG(entry->rect.right * scale_x), LONG(entry->rect.top * scale_y)};
  ClientToScreen(hwnd, &pt);
  // The local copy keeps the child alive during create, even if a message handled meanwhile resets
  // child_.
  auto c = child_;
  c->create(hwnd, {int(pt.x), int(pt.y)}, {});
  return true;
}

// Letters from a to z match in either case; other characters must match exactly. Disabled entries
// are passed over, and when two share a key the first one wins. Zero is refused, so an entry
// without a key cannot match.
bool menu_window::select_by_mnemonic(char16_t ch) {
  if (ch >= u'a' && ch <= u'z') ch = char16_t(ch - u'a' + u'A');
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto& e = entries_[i];
    if (!e || e->it.has(item_flags::disabled) || e->mnemonic != ch || ch == 0) continue;
    hot_ = int(i);
    if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
    if (e->it.has(item_flags::has_submenu))
      open_submenu(int(i), true);
    else
      close(e->it.id);
    return true;
  }
  return false;
}

// Finds the next entry that is not a separator, wrapping at both ends: with five entries, one step
// back from 0 is (-1 % 5 + 5) % 5 = 4. After a full round without an item, from is returned. The
// list must not be empty, since n is a divisor; the callers check that.
int menu_window::step(int from, int direction) const {
  const int n = int(entries_.size());
  int i = from;
  for (int guard = 0; guard <= n; ++guard) {
    i = ((i + direction) % n + n) % n;
    if (entries_[std::size_t(i)]) return i;
  }
  return from;
}

bool menu_window::root_has_levels() const {
  const menu_window* m = this;
  while (m->parent_) m = m->parent_.get();
  return m->levels_.size() >= 2;
}

// Returns false for a key the menu does not take, and run_loop then translates it into a character
// for select_by_mnemonic. Movement keys only compute target; set_hot at the end applies it if it
// differs from the hot entry.
bool menu_window::handle_key(int vk) {
  const int n = int(entries_.size());
  const bool any_item =
      std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return e.has_value(); });
  int target = hot_;
  switch (vk) {
    case VK_RETURN:
      // A disabled item takes the key but leaves the menu open. Separators and the scroll arrows
      // do nothing.
      if (hot_ >= 0 && hot_ < n && entries_[std::size_t(hot_)]) {
        const item& it = entries_[std::size_t(hot_)]->it;
        if (it.has(item_flags::has_submenu))
          open_submenu(hot_, true);
        else if (!it.has(item_flags::disabled))
          close(it.id);
      }
      return true;
    // Escape closes one menu at a time. Only a root sets escaped_, which tells this way of closing
    // from the others.
    case VK_ESCAPE:
      if (parent_) {
        parent_->close_submenu();
      } else {
        escaped_ = true;
        close(std::nullopt);
      }
      return true;
    case VK_LEFT:
      if (parent_) {
        // A root with several levels goes to the previous one and wraps: from level 0 of 3, (0 - 1
        // + 3) % 3 = 2.
        parent_->close_submenu();
      } else if (levels_.size() >= 2) {
        const int count = int(levels_.size());
        switch_level((level_index_ - 1 + count) % count, true);
      }
      return true;
    case VK_RIGHT:
      // If there is no submenu to open, the root moves to its next level. The root is locked
      // first, because closing its submenus takes down this menu's window too when the key came
      // from one of them.
      if (!open_submenu(hot_, true) && root_has_levels()) {
        auto r = root_menu()->self_.lock();
        const int count = int(r->levels_.size());
        r->close_submenu();
        r->switch_level((r->level_index_ + 1) % count, true);
      }
      return true;
    case VK_UP:
    case VK_DOWN: {
      if (!any_item) return true;
      const int dir = vk == VK_DOWN ? 1 : -1;
      int start = hot_;
      // From a hot scroll arrow, movement starts at the visible end beside it. With nothing hot,
      // it starts at the opposite end of the list, so that one step wraps to the first entry going
      // down or the last going up.
      if (scroll_mode_ && start == hot_scroll_up) start = first_visible_;
      if (scroll_mode_ && start == hot_scroll_down) start = end_visible_ - 1;
      if (start < 0) start = dir > 0 ? n - 1 : 0;
      target = step(start, dir);
      break;
    }
    case VK_HOME:
      if (n == 0) return true;
      target = 0;
      break;
    case VK_END:
      if (n == 0) return true;
      target = n - 1;
      break;
    case VK_PRIOR:
      if (n == 0) return true;
      if (!scroll_mode_) {
        target = 0;
      } else {
        // A page is the number of visible entries less two: with entries 5 to 14 shown,
        // end_visible_ is 15 and the step 8, so entry 12 leads to 4. If that is a separator, the
        // search goes on upwards, stopping at 0.
        target = std::max(hot_, 0) - (end_visible_ - first_visible_ - 2);
        if (target < 0) {
          target = 0;
        } else {
          while (target > 0 && !entries_[std::size_t(target)]) --target;
        }
      }
      break;
    case VK_NEXT:
      if (n == 0) return true;
      if (!scroll_mode_) {
        target = n - 1;
      } else {
        target = std::max(hot_, 0) + (end_visible_ - first_visible_ - 2);
        if (target >= n) {
          target = n - 1;
        } else if (!entries_[std::size_t(target)] && any_item) {
          target = step(target, 1);
        }
      }
      break;
    default:
      return false;
  }
  if (target != hot_) set_hot(target, true);
  return true;
}

// Makes an entry hot, reports it and repaints. Only the keyboard scrolls the list, as the mouse
// can only point at what is already visible.
void menu_window::set_hot(int index, bool by_key) {
  hot_ = index;
  send_select(index);
  if (by_key && scroll_mode_ && index >= 0) scroll_into_view(index);
  if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
}

// Separators, scroll arrows and no selection are all reported as id 0. The lParam is the address
// of this object and not a menu handle.
void menu_window::send_select(int index) {
  if (!hwnd) return;
  WORD id = 0;
  if (index >= 0 && index < int(entries_.size()) && entries_[std::size_t(index)])
    id = entries_[std::size_t(index)]->it.id;
  SendMessageW(GetParent(hwnd), WM_MENUSELECT, MAKEWPARAM(id, 0x8080), reinterpret_cast<LPARAM>(this));
}

// Scrolls just far enough: with entries 0 to 7 shown, end_visible_ is 8, and entry 9 moves the
// start to 0 + 9 - 8 + 1 = 2. An entry above the visible part becomes the first one shown.
void menu_window::scroll_into_view(int index) {
  if (index < first_visible_) {
    first_visible_ = index;
  } else if (index >= end_visible_) {
    first_visible_ = std::max(0, first_visible_ + index - end_visible_ + 1);
  } else {
    return;
  }
  build_elements();
}

void menu_window::scroll_by(int delta) {
  first_visible_ = std::clamp(first_visible_ + delta, 0, std::max(0, int(entries_.size()) - 1));
  build_elements();
  if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
}

// load_level must come before layout: it brings the new entries and the new anchor, and the forced
// move then takes the window to that anchor.
void menu_window::switch_level(int index, bool select_first) {
  level_index_ = index;
  load_level(select_first);
  first_visible_ = 0;
  scroll_mode_ = false;
  layout(true);
  if (hwnd) InvalidateRect(hwnd, nullptr, FALSE);
}

void menu_window::on_timer(UINT_PTR id) {
  KillTimer(hwnd, id);
  if (id == submenu_open_timer) {
    if (hot_ >= 0 && hot_ < int(entries_.size()) && entries_[std::size_t(hot_)] &&
        entries_[std::size_t(hot_)]->it.has(item_flags::has_submenu))
      open_submenu(hot_, false);
  } else if (id == submenu_close_timer && child_) {
    // If the cursor has reached the submenu, the submenu stays and the highlight returns to the
    // entry it belongs to, as the mouse may have crossed others on the way. Otherwise it closes.
    POINT pt{};
    GetCursorPos(&pt);
    if (WindowFromPoint(pt) == child_->hwnd) {
      if (hot_ != open_submenu_index_) {
        hot_ = open_submenu_index_;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
    } else {
      close_submenu();
    }
  }
}

// The strongest request wins, since each one includes the weaker: layout rebuilds the elements,
// and rebuilding is followed by a repaint.
void menu_window::apply(event_result r) {
  if (!hwnd) return;
  if (r.has(event_result_t::relayout)) {
    layout(false);
  } else if (r.has(event_result_t::recreate)) {
    build_elements();
    InvalidateRect(hwnd, nullptr, FALSE);
  } else if (r.has(event_result_t::redraw)) {
    InvalidateRect(hwnd, nullptr, FALSE);
  }
}

tess::com_ptr<IDWriteTextLayout> menu_window::glyph(char16_t ch) const {
  tess::com_ptr<IDWriteTextLayout> l;
  if (glyph_format_)
    factory_.dwrite_factory->CreateTextLayout(&ch, 1, glyph_format_.get(), 500, 200, l.put());
  return l;
}

tess::com_ptr<IDWriteTextLayout> menu_window::submenu_arrow() const {
  tess::com_ptr<IDWriteTextLayout> l;
  const char16_t ch = u'2';
  if (submenu_arrow_format_)
    factory_.dwrite_factory->CreateTextLayout(&ch, 1, submenu_arrow_format_.get(), 500, 200, l.put());
  return l;
}

// Sets up all that depends on the DPI, the input mode and the colours; layout must follow, because
// sizes change with it. Icons are chosen in pixels and converted to DIPs: touch makes 16 pixels
// into 24, which at scale 1.5 are 16 DIPs. The icon strips are dropped, as they were rendered for
// the old pixel size.
void menu_window::update_metrics() {
  colors_ = current_menu_colors();
  auto [cx, cy] = ui::small_icon_size_for_window(hwnd);
  (void)cy;
  icon_px_ = cx;
  if (click_mode_ == ui::click_mode::touch) {
    outer_pad_x_ = 6, outer_pad_y_ = 6.6f, item_pad_x_ = 6, item_pad_y_ = 6.6f, icon_gap_ = 12;
    icon_px_ = int(std::ceil(float(icon_px_) * 1.5f));
  } else {
    outer_pad_x_ = 3, outer_pad_y_ = windows11_look ? 4.95f : 3.3f, item_pad_x_ = 3, item_pad_y_ = 3.3f,
    icon_gap_ = 6;
  }
  icon_dip_ = float(icon_px_) / scale_x;
  auto* dwrite = factory_.dwrite_factory.get();
  LOGFONTW font{};
  text_format_ = ui::create_system_font_format(
      hwnd, {&NONCLIENTMETRICSW::lfMenuFont, factory_.dwrite_factory, 1.0f, &font});
  bold_text_format_.reset();
  glyph_format_.reset();
  submenu_arrow_format_.reset();
  if (text_format_) {
    const float size = text_format_->GetFontSize();
    dwrite->CreateTextFormat(font.lfFaceName, nullptr, DWRITE_FONT_WEIGHT(700),
                             font.lfItalic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL,
                             DWRITE_FONT_STRETCH_NORMAL, size, u"en-us", bold_text_format_.put());
    if (auto collection = ui::get_icon_font_collection())
      dwrite->CreateTextFormat(u"Fluent", collection.get(), DWRITE_FONT_WEIGHT(400), DWRITE_FONT_STYLE_NORMAL,
                               DWRITE_FONT_STRETCH_NORMAL, size, u"en-us", glyph_format_.put());
    // The submenu arrow is drawn larger than the other glyphs: a target the eye finds.
    constexpr float submenu_arrow_scale = 2.0f;
    if (auto collection = ui::get_icon_font_collection())
      dwrite->CreateTextFormat(u"Fluent", collection.get(), DWRITE_FONT_WEIGHT(400), DWRITE_FONT_STYLE_NORMAL,
                               DWRITE_FONT_STRETCH_NORMAL, size * submenu_arrow_scale, u"en-us",
                               submenu_arrow_format_.put());
    arrow_glyph_width_ = size * 0.5f * 1.1f;
  }
  glyph_box_ = {};
  // Without an icon font there is no glyph; the box then stays zero and the painting code skips
  // the glyph.
  if (auto arrow = glyph(u'2')) {
    DWRITE_TEXT_METRICS m{};
    arrow->GetMetrics(&m);
    glyph_box_ = {m.width, m.height};
  }
  submenu_arrow_box_ = {};
  if (auto arrow = submenu_arrow()) {
    DWRITE_TEXT_METRICS m{};
    arrow->GetMetrics(&m);
    submenu_arrow_box_ = {m.width, m.height};
  }
  hairline_ = ui::create_hairline_style(factory_.d2d_factory.get());
  normal_strip_ = {};
  disabled_strip_ = {};
  icons_prepared_ = false;
}

// Measures all entries, decides whether the list must scroll, then sizes and places the window
// within its monitor. Entries beyond the visible part are measured too, so the width does not
// change while scrolling. force_move places the window at its anchor even if it would otherwise
// stay where it is.
void menu_window::layout(bool force_move) {
  if (!hwnd) return;
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &info);
  item_height_ = 0;
  max_text_width_ = 0;
  max_shortcut_width_ = 0;
  scroll_mode_ = false;
  const bool cues = click_mode_ == ui::click_mode::keyboard || keyboard_cues_;
  const float limit = float(info.rcWork.bottom - info.rcWork.top) * 0.95f / scale_y;
  auto* dwrite = factory_.dwrite_factory.get();
  float height = 0;
  for (auto& entry : entries_) {
    // The 1.4 item heights are room for two scroll arrows of 0.7 each. With items of 20 and a
    // limit of 500, scrolling starts once the entries so far exceed 472.
    if (!scroll_mode_ && item_height_ * 1.4f + height > limit) {
      scroll_mode_ = true;
      visible_height_ = item_height_ * 1.4f + height;
    }
    if (!entry) {
      // A separator before the first item adds nothing, because item_height_ is still zero;
      // build_elements likewise gives it no height.
      height += item_height_ * 0.5f;
      continue;
    }
    IDWriteTextFormat* format =
        entry->it.has(item_flags::default_item) ? bold_text_format_.get() : text_format_.get();
    if (!format) continue;
    // Sizes come from the cache; the layouts are built when the entry is first painted.
    entry->texts_ready = false;
    const std::u16string shown = shown_text(entry->it.text, cues);
    // The kind keeps marked-up item texts apart from plain shortcuts, which could otherwise share
    // a key and get each other's size.
    const detail::text_size m = detail::cached_text_size(format, u'r', shown, [&] {
      d2d::rich_text_layout measured;
      d2d::build_text_layout(measured, dwrite, shown, format, 10000, 1000);
      DWRITE_TEXT_METRICS metrics{};
      if (measured.layout) measured.layout->GetMetrics(&metrics);
      return detail::text_size{metrics.width, metrics.height};
    });
    entry->text_height = m.height;
    max_text_width_ = std::max(max_text_width_, m.width);
    entry->shortcut_width = 0;
    if (!entry->it.shortcut.empty()) {
      const std::u16string shortcut = cues ? entry->it.shortcut : remove_mnemonics(entry->it.shortcut);
      entry->shortcut_width = detail::cached_text_size(format, u's', shortcut, [&] {
                                tess::com_ptr<IDWriteTextLayout> measured;
                                dwrite->CreateTextLayout(shortcut.data(), UINT32(shortcut.size()), format,
                                                         10000, 1000, measured.put());
                                return detail::text_size{text_width(measured.get()), 0};
                              }).width;
      max_shortcut_width_ = std::max(max_shortcut_width_, entry->shortcut_width);
    }
    // The first item measured sets the height of all.
    if (item_height_ == 0) item_height_ = std::max(icon_dip_, m.height) + 2 * item_pad_y_;
    height += item_height_;
  }
  if (scroll_mode_) {
    // Rounded to half an item past whole items, but never taller than the work area.
    const float work = float(info.rcWork.bottom - info.rcWork.top) / scale_y - 2 * outer_pad_y_;
    // With items of 20 and a height of 467, ceil(23.35) = 24, and 24.5 items make 490, unless the
    // work area is smaller.
    visible_height_ = std::min((std::ceil(visible_height_ / item_height_) + 0.5f) * item_height_, work);
  } else
    visible_height_ = height;
  // The two icon widths are the leading icon cell and the trailing cell for the submenu arrow. The
  // sum is in DIPs and rounded up to whole pixels, so that the text is not cut off.
  const int width = int(std::ceil(
      (2 * icon_dip_ + 15 * item_pad_x_ + max_text_width_ + max_shortcut_width_ + 2 * outer_pad_x_) *
      scale_x));
  const int window_height = int(std::ceil((2 * outer_pad_y_ + visible_height_) * scale_y));

  // With an alignment, the anchor is the menu's right or bottom edge. It is applied once and then
  // cleared; later passes move the window only when forced or when the menu would leave the
  // monitor.
  int left = alignment_.has(alignment_t::right) ? anchor_.x - width : anchor_.x;
  int top = alignment_.has(alignment_t::bottom) ? anchor_.y - window_height : anchor_.y;
  bool move = force_move || alignment_.bits() != 0;
  alignment_ = {};
  const RECT& mon = info.rcMonitor;
  if (left < mon.left) {
    left = mon.left;
    move = true;
  } else if (left + width > mon.right) {
    left = mon.right - width;
    move = true;
  }
  if (top < mon.top) {
    top = mon.top;
    move = true;
  } else if (top + window_height > mon.bottom) {
    top = mon.bottom - window_height;
    move = true;
  }
  layout_pending_ = false;
  RECT rc{};
  GetClientRect(hwnd, &rc);
  // Setting an unchanged size sends no WM_SIZE, so the elements are rebuilt directly. The call
  // after SetWindowPos covers a move that keeps the size.
  if (!move && rc.right == width && rc.bottom == window_height) {
    build_elements();
    return;
  }
  SetWindowPos(hwnd, nullptr, left, top, width, window_height,
               SWP_NOZORDER | SWP_NOACTIVATE | (move ? 0u : UINT(SWP_NOMOVE)));
  build_elements();
}

// Discards all elements and lays out those now visible, in DIPs. Their handlers hold entry
// indexes, so this must run again whenever entries_, first_visible_ or the window's size changes.
// It also finds end_visible_ and all_visible_, which scrolling and paging depend on.
void menu_window::build_elements() {
  if (!hwnd) return;
  RECT rc{};
  GetClientRect(hwnd, &rc);
  const D2D1_RECT_F client{0, 0, float(rc.right) / scale_x, float(rc.bottom) / scale_y};
  const D2D1_RECT_F area = inset(client, outer_pad_x_, outer_pad_y_);
  forget_elements();
  reset_root(client);
  root()->on_paint(
      [this, client](paint_event_t& e) {
        e.brush->SetColor(colors_.border);
        e.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
        e.target->DrawRectangle(inset(client, 0.5f, 0.5f), e.brush, 0.5f, hairline_.get());
        e.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
        // Icons wait for the first paint because their bitmaps belong to the render target.
        if (!icons_prepared_) prepare_icons();
      },
      true);
  const float ih = item_height_;
  float y = area.top;
  auto add_arrow = [&](bool up, const D2D1_RECT_F& r) {
    auto* a = root()->add_child(r);
    a->set_text(event_result_t::redraw, false, u"");
    a->on_paint([this, up, a](paint_event_t& e) { paint_scroll_arrow(e, up, a->bounds()); });
    a->on_pointer(event_id::pointer_enter,
                  [this, up](pointer_event_t&) { hot_ = up ? hot_scroll_up : hot_scroll_down; });
    // The click only moves the start and asks for a rebuild, which apply carries out; rebuilding
    // here would destroy the element whose handler is running.
    a->on_pointer(event_id::left_click, [this, up](pointer_event_t& e) {
      if (up ? first_visible_ > 0 : !all_visible_) {
        first_visible_ += up ? -1 : 1;
        e.result |= event_result_t::recreate;
      }
    });
  };
  if (scroll_mode_) {
    add_arrow(true, {area.left, y, area.right, y + ih * 0.7f});
    y += ih * 0.7f;
  }
  all_visible_ = true;
  end_visible_ = int(entries_.size());
  bool seen_item = false;
  // Items scrolled out of sight count too, so a separator at the top of the visible part keeps its
  // height when items precede it.
  for (int i = 0; i < first_visible_ && i < int(entries_.size()); ++i)
    seen_item |= entries_[std::size_t(i)].has_value();
  for (int i = first_visible_; i < int(entries_.size()); ++i) {
    // Leaves room for the lower arrow, 0.7 of an item. An entry that would reach into it ends the
    // visible part.
    if (scroll_mode_ && (y - client.top + ih) >= visible_height_ - ih * 0.7f) {
      all_visible_ = false;
      end_visible_ = i;
      break;
    }
    auto& entry = entries_[std::size_t(i)];
    if (!entry) {
      const float h = seen_item ? ih * 0.5f : 0.0f;
      auto* s = root()->add_child({area.left, y, area.right, y + h});
      s->on_paint([this, s](paint_event_t& e) {
        const D2D1_RECT_F& r = s->bounds();
        if (r.bottom <= r.top) return;
        const float mid = (r.top + r.bottom) / 2;
        e.brush->SetColor(colors_.separator);
        e.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_ALIASED);
        e.target->DrawLine({r.left + icon_dip_ + icon_gap_ + 2 * item_pad_x_, mid},
                           {r.right - item_pad_x_ - icon_dip_, mid}, e.brush, 0.5f, hairline_.get());
        e.target->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
      });
      y += h;
      continue;
    }
    seen_item = true;
    const D2D1_RECT_F r{area.left, y, area.right, y + ih};
    // Kept for open_submenu, which places the submenu beside it.
    entry->rect = r;
    auto* el = root()->add_child(r);
    el->on_paint([this, i, r](paint_event_t& e) { paint_item(e, i, r); });
    el->set_text(event_result_t::redraw, false, u"");
    el->on_pointer(event_id::pointer_enter, [this, i](pointer_event_t&) {
      if (hot_ != i) {
        hot_ = i;
        send_select(i);
      }
      // The 400 milliseconds hold if the system setting cannot be read. Setting a running timer
      // again restarts it, so a submenu opens only once the pointer has rested on its entry.
      UINT delay = 400;
      SystemParametersInfoW(SPI_GETMENUSHOWDELAY, 0, &delay, 0);
      const auto& en = entries_[std::size_t(i)];
      if (en && en->it.has(item_flags::has_submenu))
        SetTimer(hwnd, submenu_open_timer, delay, nullptr);
      else if (child_)
        SetTimer(hwnd, submenu_close_timer, delay, nullptr);
    });
    el->on_pointer(event_id::left_click, [this, i](pointer_event_t&) {
      const auto& en = entries_[std::size_t(i)];
      if (!en) return;
      if (en->it.has(item_flags::has_submenu))
        open_submenu(i, false);
      else if (!en->it.has(item_flags::disabled))
        PostMessageW(hwnd, close_after_click_message, en->it.id, 0);
    });
    y += ih;
  }
  if (scroll_mode_) add_arrow(false, {area.left, area.bottom - ih * 0.7f, area.right, area.bottom});
}

void menu_window::paint() {
  // BeginPaint and EndPaint are still needed here: they validate the window, and without them
  // WM_PAINT would keep coming.
  if (!root_ || layout_pending_) {
    PAINTSTRUCT ps;
    BeginPaint(hwnd, &ps);
    EndPaint(hwnd, &ps);
    return;
  }
  paint_elements(factory_.d2d_factory.get(), factory_.dwrite_factory.get(), colors_.background);
}

// Makes the bitmaps for the current render target. The flag is set first, so an icon that fails is
// left out and not tried again at each paint. HICONs are converted to premultiplied 32-bit BGRA, a
// format Direct2D accepts.
void menu_window::prepare_icons() {
  icons_prepared_ = true;
  ID2D1RenderTarget* target = render_target.get();
  if (!target) return;
  std::vector<std::uint32_t> hashes;
  for (auto& e : entries_) {
    if (!e) continue;
    e->icon_cache = std::monostate{};
    if (const auto* hash = std::get_if<svg::imagehash_t>(&e->it.icon)) {
      hashes.push_back(*hash);
    } else if (const auto* icon = std::get_if<HICON>(&e->it.icon); icon && *icon) {
      tess::com_ptr<IWICBitmap> of_icon;
      tess::com_ptr<IWICFormatConverter> converter;
      tess::com_ptr<ID2D1Bitmap> bitmap;
      auto* wic = factory_.wic_factory.get();
      if (wic && SUCCEEDED(wic->CreateBitmapFromHICON(*icon, of_icon.put())) &&
          SUCCEEDED(wic->CreateFormatConverter(converter.put())) &&
          SUCCEEDED(converter->Initialize(of_icon.get(), GUID_WICPixelFormat32bppPBGRA,
                                          WICBitmapDitherTypeNone, nullptr, 0.0,
                                          WICBitmapPaletteTypeCustom)) &&
          SUCCEEDED(target->CreateBitmapFromWicBitmap(converter.get(), nullptr, bitmap.put())))
        e->icon_cache = std::move(bitmap);
    }
  }
  // The strip follows the sorted hashes, so an entry's cell is the position found by binary
  // search. Hashes 9, 4, 9 sort to 4, 9, 9, and both entries with 9 use cell 1.
  std::sort(hashes.begin(), hashes.end());
  auto* renderer = ui::get_icon_strip_renderer();
  if (hashes.empty() || !renderer) return;
  normal_strip_ = renderer->render_strip(target, hashes, icon_px_, 0);
  disabled_strip_ = renderer->render_strip(target, hashes, icon_px_, colors_.dark ? 3 : 1);
  for (auto& e : entries_) {
    if (!e) continue;
    if (const auto* hash = std::get_if<svg::imagehash_t>(&e->it.icon))
      e->icon_cache = int(std::lower_bound(hashes.begin(), hashes.end(), *hash) - hashes.begin());
  }
}

// The layouts of an entry's text and shortcut, as the last layout pass measured them.
void menu_window::prepare_texts(menu_entry& entry) {
  entry.texts_ready = true;
  IDWriteTextFormat* format =
      entry.it.has(item_flags::default_item) ? bold_text_format_.get() : text_format_.get();
  auto* dwrite = factory_.dwrite_factory.get();
  entry.shortcut.reset();
  if (!format || !dwrite) return;
  const bool cues = click_mode_ == ui::click_mode::keyboard || keyboard_cues_;
  // Text, format and box must be the same as in layout; otherwise the cached sizes would not fit
  // what is drawn.
  const std::u16string shown = shown_text(entry.it.text, cues);
  d2d::build_text_layout(entry.text, dwrite, shown, format, 10000, 1000);
  if (!entry.it.shortcut.empty()) {
    const std::u16string shortcut = cues ? entry.it.shortcut : remove_mnemonics(entry.it.shortcut);
    dwrite->CreateTextLayout(shortcut.data(), UINT32(shortcut.size()), format, 10000, 1000,
                             entry.shortcut.put());
  }
}

// Paints from back to front: hover, check mark or checked background, icon, text, shortcut and
// submenu arrow. The text layouts are created on the first paint, so entries never scrolled into
// view cost none.
void menu_window::paint_item(paint_event_t& e, int index, const D2D1_RECT_F& rect) {
  auto& entry = entries_[std::size_t(index)];
  if (!entry) return;
  if (!entry->texts_ready) prepare_texts(*entry);
  const item& it = entry->it;
  const bool disabled = it.has(item_flags::disabled);
  const bool is_hot = hot_ == index;
  const state_colors& hover = disabled ? colors_.disabled_hover : colors_.hover;
  const D2D1_COLOR_F text_color = is_hot ? hover.text : disabled ? colors_.disabled_text : colors_.text;
  ID2D1RenderTarget* t = e.target;
  if (is_hot) {
    e.brush->SetColor(hover.fill);
    t->FillRectangle(rect, e.brush);
    e.brush->SetColor(hover.stroke);
    t->DrawRectangle(inset(rect, 0.5f, 0.5f), e.brush, 1.0f);
  }
  const D2D1_RECT_F inner = inset(rect, item_pad_x_, item_pad_y_);
  // The cell starts on a whole pixel, so a strip icon, drawn with nearest-neighbour sampling, is
  // copied pixel for pixel and stays sharp.
  const float cell_left = device_round(inner.left, scale_x), cell_top = device_round(inner.top, scale_x);
  const D2D1_RECT_F cell{cell_left, cell_top, cell_left + icon_dip_, cell_top + icon_dip_};
  const bool has_icon = !std::holds_alternative<std::monostate>(entry->icon_cache);
  if (it.has(item_flags::checked)) {
    // A checked item with an icon shows a filled square behind it, as the check glyph would need
    // the same cell.
    if (has_icon) {
      e.brush->SetColor(disabled ? colors_.checked_disabled : colors_.checked);
      t->FillRectangle(inset(cell, -item_pad_x_, -item_pad_y_), e.brush);
    } else if (auto check = glyph(u'0')) {
      e.brush->SetColor(text_color);
      t->DrawTextLayout(
          {cell.left + (icon_dip_ - glyph_box_.width) / 2, cell.top + (icon_dip_ - glyph_box_.height) / 2},
          check.get(), e.brush);
    }
  }
  if (const int* strip_index = std::get_if<int>(&entry->icon_cache)) {
    const ui::icon_strip& strip = disabled ? disabled_strip_ : normal_strip_;
    if (strip.usable()) {
      const D2D1_RECT_F source = strip.cell(*strip_index, icon_px_);
      t->DrawBitmap(strip.bitmap.get(), cell, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, &source);
    }
  } else if (const auto* bitmap = std::get_if<tess::com_ptr<ID2D1Bitmap>>(&entry->icon_cache)) {
    t->DrawBitmap(bitmap->get(), cell, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR);
  }
  const float text_x = inner.left + icon_dip_ + icon_gap_ + item_pad_x_;
  const float text_y = inner.top + (item_height_ - 2 * item_pad_y_ - entry->text_height) / 2;
  e.brush->SetColor(text_color);
  d2d::draw(entry->text, t, {text_x, text_y}, e.brush);
  if (entry->shortcut) {
    const float right = inner.right - item_pad_x_ - icon_dip_;
    // Shortcuts end at a common right edge, but never start before the end of the widest text.
    const float x = std::max(text_x + max_text_width_, right - entry->shortcut_width);
    e.brush->SetColor(text_color);
    t->DrawTextLayout({x, text_y}, entry->shortcut.get(), e.brush);
  }
  if (it.has(item_flags::has_submenu)) {
    if (auto arrow = submenu_arrow()) {
      e.brush->SetColor(text_color);
      t->DrawTextLayout({rect.right - icon_dip_ + (icon_dip_ - submenu_arrow_box_.width) / 2 - item_pad_x_,
                         inner.top + (inner.bottom - inner.top - submenu_arrow_box_.height) / 2},
                        arrow.get(), e.brush);
    }
  }
}

// An arrow counts as disabled when nothing is left to scroll on its side, and it then uses the
// disabled colours even while hot.
void menu_window::paint_scroll_arrow(paint_event_t& e, bool up, const D2D1_RECT_F& rect) {
  const bool disabled = up ? first_visible_ == 0 : all_visible_;
  const bool is_hot = hot_ == (up ? hot_scroll_up : hot_scroll_down);
  const state_colors& hover = disabled ? colors_.disabled_hover : colors_.hover;
  if (is_hot) {
    e.brush->SetColor(hover.fill);
    e.target->FillRectangle(rect, e.brush);
    e.brush->SetColor(hover.stroke);
    e.target->DrawRectangle(inset(rect, 0.5f, 0.5f), e.brush, 1.0f);
  }
  if (auto g = glyph(up ? u'4' : u'3')) {
    e.brush->SetColor(is_hot ? hover.text : disabled ? colors_.disabled_text : colors_.text);
    e.target->DrawTextLayout({(rect.left + rect.right - arrow_glyph_width_) / 2, rect.top}, g.get(), e.brush);
  }
}

// The pointer is not owning and is null when no popup runs on the calling thread. It must not be
// kept beyond the menu's life.
menu_window* current_popup_menu() noexcept { return running_root.lock().get(); }

// Shows a single-level popup and blocks until it closes; nothing is returned when it is dismissed.
// A popup still open from an earlier call is closed first. running_root is put back afterwards, so
// a menu opened from within another leaves the outer one current.
std::optional<unsigned short> show_popup_menu(HWND owner, item_list items, const d2d::point<int>& point,
                                              ui::click_mode mode, alignment align) {
  static std::weak_ptr<menu_window> last_root;
  if (auto previous = last_root.lock()) previous->close(std::nullopt);
  // The items sit behind a shared pointer because std::function needs a copyable callable. The
  // producer moves them out, so it delivers them once and is empty after that.
  auto handed = std::make_shared<item_list>(std::move(items));
  std::vector<menu_level> levels;
  levels.push_back({{0, 0}, [handed] { return std::exchange(*handed, {}); }, {}});
  auto menu = menu_window::make(std::move(levels), 0, mode, nullptr, nullptr);
  last_root = menu;
  auto outer = std::exchange(running_root, menu);
  struct restore {
    std::weak_ptr<menu_window> outer;
    ~restore() { running_root = std::move(outer); }
  } guard{std::move(outer)};
  return menu->create(owner, point, align);
}

}  // namespace vorn::menu
