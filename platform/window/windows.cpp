/*
 * Implements window classes, creation, destruction, the window tree and the values kept per
 * window. State lives in one locked table of classes and window records, and handles are looked up
 * in it on each call. Creation adds a record, then sends the opening messages one by one;
 * destruction marks the subtree, sends the closing messages and frees the records. The table lock
 * is released before a message is sent or a callback runs, since handlers call back into these
 * functions. After such a call the window may be gone, so code looks it up again.
 */
#include "platform/window/windows.hpp"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/base/utf.hpp"
#include "platform/window/atoms.hpp"
#include "platform/window/backend.hpp"
#include "platform/window/detail/state.hpp"
#include "platform/window/detail/tree.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/hooks.hpp"
#include "platform/window/input.hpp"
#include "platform/window/monitors.hpp"

using namespace tess::winsys::detail;
using tess::ascii_to_lower;

namespace {

// Overlapped windows placed by CW_USEDEFAULT cascade down and right from the work area's corner
// by a step per top-level window, starting over after a number of steps; their default size is a
// fraction of the work area.
constexpr int cascade_step = 26;
// Offsets run from 0 to 7 * 26 = 182 pixels before the cascade starts over.
constexpr std::size_t cascade_positions = 8;
constexpr int default_size_numerator = 3;
constexpr int default_size_denominator = 4;

// The size of an overlapped window left to the system: the fraction of the work area at 96 DPI,
// grown with the monitor's DPI so that it shows as much, and no larger than the work area.
SIZE default_window_size(const monitor& m) {
  // Multiplies by 3 before dividing by 4, as the fraction alone would be 0 in integers. A work
  // area 1280 wide gives 960 at 96 DPI, 1200 at 120, and at 144 the 1440 is cut to 1280.
  const int width = m.work.right - m.work.left, height = m.work.bottom - m.work.top;
  return SIZE{
      std::min(width, scale_for_dpi(width * default_size_numerator / default_size_denominator, m.dpi)),
      std::min(height, scale_for_dpi(height * default_size_numerator / default_size_denominator, m.dpi))};
}

// Turns a class name or atom into the lowered key of the class table. An atom from MAXINTATOM up
// is replaced by its text in the user atom table, a smaller number becomes "#" and its decimal
// digits, so 32770 gives "#32770". An unknown atom gives an empty key, which callers treat as no
// such class.
std::u16string class_key(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) {
    auto n = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    if (n >= MAXINTATOM) {
      auto text = state().atoms.lock()->user.name_of(n);
      return text ? ascii_to_lower(*text) : std::u16string();
    }
    return u"#" + tess::utf8_to_utf16(std::to_string(n));
  }
  return ascii_to_lower(std::u16string_view(name));
}

// The key of a module's own class: the lowered name, U+0001, the module's address in hex.
std::u16string module_class_key(const std::u16string& key, HINSTANCE instance) {
  // Two hex digits for each byte of a pointer and the terminator. 0x10000 is written as "10000"
  // and a null module as "0".
  char hex[2 * sizeof(void*) + 1];
  std::snprintf(hex, sizeof hex, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(instance)));
  return key + u'\x01' + tess::utf8_to_utf16(hex);
}

// Reads or writes a pointer-sized slot of extra bytes; false when out of range.
bool extra_slot(std::vector<std::byte>& extra, int index, std::size_t size, LONG_PTR* get,
                const LONG_PTR* set) {
  // The sign is tested before the cast, because a negative index would turn into a huge unsigned
  // one. With 16 extra bytes and 8-byte slots, indexes 0 to 8 pass and 9 fails.
  if (index < 0 || static_cast<std::size_t>(index) + size > extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return false;
  }
  if (get != nullptr) {
    *get = 0;
    // Copies bytes because an index need not be aligned. A LONG fills just the lower four bytes of
    // the zeroed result, so its sign is extended afterwards.
    std::memcpy(get, extra.data() + index, size);
    if (size == sizeof(LONG)) *get = static_cast<LONG>(*get);
  }
  if (set != nullptr) std::memcpy(extra.data() + index, set, size);
  return true;
}

// Like class_key, but atoms come from the global table, where GlobalAddAtomW puts them. An empty
// key stands for a null name or an unknown atom.
std::u16string prop_key(LPCWSTR name) {
  if (name == nullptr) return {};
  if (IS_INTRESOURCE(name)) {
    auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    auto text = state().atoms.lock()->global.name_of(atom);
    return text ? ascii_to_lower(*text) : std::u16string();
  }
  return ascii_to_lower(std::u16string_view(name));
}

// Drops the window and what refers to it: its timers and messages, the focus, activation,
// capture and mouse tracking that name it, and children still linked to it.
void free_window_locked(window_table& t, HWND hwnd) {
  // The caller holds the table lock; the input state and the queue are locked in turn under it.
  auto w = find_window(t, hwnd);
  if (!w) return;
  // Leaves the sibling list while the record still holds the links that lead to it.
  unlink_window(t, *w);
  {
    auto in = state().input.lock();
    if (in->capture == hwnd) in->capture = nullptr;
    if (in->foreground == hwnd) in->foreground = nullptr;
    if (in->mouse_window == hwnd) in->mouse_window = nullptr;
    if (in->last_click_hwnd == hwnd) in->last_click_hwnd = nullptr;
  }
  // A message sent to the window and not taken yet is answered now: its thread may never look.
  std::deque<std::shared_ptr<sent_message>> unhandled;
  {
    auto qs = w->queue->data.lock();
    // Collects the messages under the queue lock but answers them after it is released. A sender
    // still waiting for this window would otherwise have nobody left to answer it.
    std::erase_if(qs->incoming, [&](const std::shared_ptr<sent_message>& m) {
      if (m->hwnd != hwnd) return false;
      unhandled.push_back(m);
      return true;
    });
    std::erase_if(qs->timers, [&](const timer_entry& e) { return e.hwnd == hwnd; });
    std::erase_if(qs->posted, [&](const MSG& m) { return m.hwnd == hwnd; });
    std::erase_if(qs->input, [&](const input_record& e) { return e.msg.hwnd == hwnd; });
    if (qs->focus == hwnd) qs->focus = nullptr;
    if (qs->active == hwnd) qs->active = nullptr;
    // Takes back the count that add_window_record gave the queue; the class count further down is
    // the other half.
    --qs->windows;
  }
  answer_unhandled(unhandled);
  // Children still here (none normally: they got WM_NCDESTROY first) go with it.
  auto children = w->children;
  // Walks a copy, as each recursive call unlinks a child from the list being walked.
  for (HWND c : children) free_window_locked(t, c);
  w->children.clear();
  // Other code may still hold a shared pointer to the record; the flag tells it that the window is
  // gone from the table.
  w->destroyed = true;
  --w->cls->windows;
  w->update.reset();
  t.windows.erase(hwnd);
  assert(tree_is_consistent(t));
}

void free_window(HWND hwnd) {
  auto wt = state().windows.lock();
  free_window_locked(*wt, hwnd);
}

// Marks the window and all its descendants before any closing message goes out. A handler that
// calls DestroyWindow on one of them then gets TRUE at once and the messages are not sent twice.
void mark_destroying(HWND hwnd) {
  auto wt = state().windows.lock();
  std::vector<HWND> all{hwnd};
  collect_descendants(*wt, hwnd, all);
  for (HWND h : all)
    if (auto w = find_window(*wt, h)) w->destroying = true;
}

// Parent first, then children. The child list is read after the parent's handler has run, so
// children it destroyed are left out, and it is a copy because the lock cannot be held while
// messages are sent.
void send_destroy(HWND hwnd) {
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  std::vector<HWND> kids;
  {
    auto wt = state().windows.lock();
    if (auto w = find_window(*wt, hwnd)) kids = w->children;
  }
  for (HWND c : kids) send_destroy(c);
}

// Children first, so a window is freed after its descendants. WM_NCDESTROY is the last message;
// the record goes right after it.
void send_ncdestroy(HWND hwnd) {
  std::vector<HWND> kids;
  {
    auto wt = state().windows.lock();
    if (auto w = find_window(*wt, hwnd)) kids = w->children;
  }
  for (HWND c : kids) send_ncdestroy(c);
  // A child's handler may already have freed this window.
  if (!IsWindow(hwnd)) return;
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  // Has to be read before free_window, which removes the record that the answer comes from. Child
  // windows are not reported to the display backend.
  bool top = GetParent(hwnd) == nullptr || !(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD);
  free_window(hwnd);
  if (top) backend_window_destroyed(hwnd);
}

// WM_PARENTNOTIFY up the chain of child windows that do not have WS_EX_NOPARENTNOTIFY.
void notify_parents(HWND hwnd, UINT event) {
  // The id and the handle stay those of the window the event is about, while cur climbs through
  // its ancestors.
  WORD id = 0;
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, hwnd);
    if (!w) return;
    id = static_cast<WORD>(w->id);
  }
  for (HWND cur = hwnd;;) {
    HWND parent = nullptr;
    {
      auto wt = state().windows.lock();
      auto w = find_window(*wt, cur);
      // The climb ends at the first window that is not a child, opts out by style or has no
      // parent. Each parent is looked up afresh, since a handler may have changed the tree.
      if (!w || !(w->style & WS_CHILD) || (w->exstyle & WS_EX_NOPARENTNOTIFY) || w->parent == nullptr) return;
      parent = w->parent;
    }
    SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(event, id), reinterpret_cast<LPARAM>(hwnd));
    cur = parent;
  }
}

}  // namespace

namespace tess::winsys::detail {

// True for windows with a sizing frame and for plain overlapped ones. A bare WS_POPUP or WS_CHILD
// is false; WS_POPUP with WS_THICKFRAME is true.
bool has_size_limits(DWORD style) { return (style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD)); }

// Asks the window for its size limits and returns the size held within them. The defaults are the
// work area of its monitor as maximized size and 32767 as the largest size; the window may
// overwrite them while it handles the message. A window that is gone leaves the size unchanged.
SIZE limit_size(HWND hwnd, SIZE size) {
  MINMAXINFO mmi{};
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, hwnd);
    if (!w) return size;
    auto p = state().parameters.lock();
    auto& mon = p->monitors[monitor_index_for_rect(p->monitors, w->rect)];
    mmi.ptMaxSize = {mon.work.right - mon.work.left, mon.work.bottom - mon.work.top};
    mmi.ptMaxTrackSize = {LONG(0x7fff), LONG(0x7fff)};
  }
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  // std::clamp requires a low end no greater than the high end, so the high end is raised if
  // needed and the minimum wins: limits of 200 and 100 give 200.
  auto clamp = [](LONG v, LONG lo, LONG hi) { return std::clamp<LONG>(v, lo, std::max(lo, hi)); };
  return SIZE{clamp(size.cx, mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x),
              clamp(size.cy, mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y)};
}

// Finds the class a module means by a name. The module's own class comes first, then the global
// one, then one registered with a null module, and at last a class of that name from any module.
// The caller holds the table lock.
std::shared_ptr<window_class> find_class(window_table& t, LPCWSTR name, HINSTANCE instance) {
  if (name == nullptr) return nullptr;
  register_builtin_classes(t);
  const std::u16string key = class_key(name);
  if (key.empty()) return nullptr;
  for (const std::u16string& k : {module_class_key(key, instance), key, module_class_key(key, nullptr)}) {
    auto it = t.classes.find(k);
    if (it != t.classes.end()) return it->second;
  }
  const std::u16string prefix = key + u'\x01';
  // The map is sorted, so the first key not below the prefix is a module's class of this name if
  // there is one; the check rejects the next unrelated key.
  auto it = t.classes.lower_bound(prefix);
  if (it != t.classes.end() && it->first.starts_with(prefix)) return it->second;
  return nullptr;
}

}  // namespace tess::winsys::detail

// Checks the description, builds the key and stores the class, all under one hold of the table
// lock so that two threads cannot both register the same key. Returns the class atom, or 0 with
// the last error.
ATOM RegisterClassExW(const WNDCLASSEXW* wc) noexcept {
  if (wc == nullptr || wc->cbSize != sizeof(WNDCLASSEXW) || wc->lpszClassName == nullptr ||
      wc->cbWndExtra < 0 || wc->cbClsExtra < 0 || wc->lpfnWndProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto wt = state().windows.lock();
  register_builtin_classes(*wt);
  const std::u16string name_key = class_key(wc->lpszClassName);
  if (name_key.empty() || name_key.size() > atom_table::max_name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A module's own class may share its name with a global class and with other modules' classes.
  const std::u16string key =
      (wc->style & CS_GLOBALCLASS) ? name_key : module_class_key(name_key, wc->hInstance);
  if (wt->classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto cls = std::make_shared<window_class>();
  {
    auto atoms = state().atoms.lock();
    // A numeric name has no text of its own, so the atom is made first and the class takes its
    // name from it.
    if (IS_INTRESOURCE(wc->lpszClassName) || name_key[0] == u'#') {
      cls->atom = atoms->user.add(IS_INTRESOURCE(wc->lpszClassName) ? wc->lpszClassName : name_key.c_str());
      auto name = atoms->user.name_of(cls->atom);
      cls->name = name ? *name : name_key;
    } else {
      // Keeps the spelling as given for GetClassNameW; the lowered form serves as the key alone.
      cls->name = wc->lpszClassName;
      cls->atom = atoms->user.add_pinned(cls->name);
    }
  }
  // The class is not in the table yet, so failing here leaves no half-made entry.
  if (cls->atom == 0) return 0;
  cls->style = wc->style;
  cls->proc = wc->lpfnWndProc;
  // This is a size that each new window allocates for itself, unlike the class's extra bytes,
  // which exist once and are shared.
  cls->wnd_extra = wc->cbWndExtra;
  cls->instance = wc->hInstance;
  cls->icon = wc->hIcon;
  cls->small_icon = wc->hIconSm;
  cls->cursor = wc->hCursor;
  cls->background = wc->hbrBackground;
  cls->extra.resize(static_cast<std::size_t>(wc->cbClsExtra));
  wt->classes.emplace(key, cls);
  return cls->atom;
}

// Takes the module's own class if there is one, else the global class. Unlike find_class it does
// not go on to other modules' classes, so a module cannot remove one of theirs by name.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) noexcept {
  auto wt = state().windows.lock();
  if (className == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  const std::u16string key = class_key(className);
  auto it = wt->classes.find(module_class_key(key, instance));
  if (it == wt->classes.end()) it = wt->classes.find(key);
  if (it == wt->classes.end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // Live windows still read their class, so it stays until the last of them has been freed.
  if (it->second->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  wt->classes.erase(it);
  return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* wc) noexcept {
  auto wt = state().windows.lock();
  auto cls = find_class(*wt, className, instance);
  if (!cls || wc == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  wc->style = cls->style;
  wc->lpfnWndProc = cls->proc;
  wc->cbClsExtra = static_cast<int>(cls->extra.size());
  wc->cbWndExtra = cls->wnd_extra;
  wc->hInstance = cls->instance;
  wc->hIcon = cls->icon;
  wc->hCursor = cls->cursor;
  wc->hbrBackground = cls->background;
  wc->lpszMenuName = nullptr;
  // Points into the class record and not to a copy, so the pointer is good only as long as that
  // class exists.
  wc->lpszClassName = cls->name.c_str();
  wc->hIconSm = cls->small_icon;
  // The atom serves as the true value; registration refuses a class whose atom is 0.
  return cls->atom;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int size) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w) return 0;
  return static_cast<int>(copy_to_buffer(w->cls->name, buffer, size));
}

UINT RealGetWindowClassW(HWND hwnd, LPWSTR buffer, UINT size) noexcept {
  return static_cast<UINT>(GetClassNameW(hwnd, buffer, static_cast<int>(size)));
}

namespace {

// Reads a class value for the two functions below, with the table lock held by the caller. Any
// index without a case is taken as an offset into the extra bytes, so an unknown negative one
// gives 0 and ERROR_INVALID_INDEX.
ULONG_PTR class_long(window_record& wr, int index) {
  auto* w = &wr;
  auto& c = *w->cls;
  switch (index) {
    case GCL_STYLE:
      return c.style;
    case GCLP_HBRBACKGROUND:
      return reinterpret_cast<ULONG_PTR>(c.background);
    case GCLP_HCURSOR:
      return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_WNDPROC:
      return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCW_ATOM:
      return c.atom;
    default: {
      LONG_PTR v = 0;
      extra_slot(c.extra, index, sizeof(LONG_PTR), &v, nullptr);
      return static_cast<ULONG_PTR>(v);
    }
  }
}

}  // namespace

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w) return 0;
  return class_long(*w, index);
}

// Writes a value shared by all windows of the class and returns the one before. The atom can be
// read but not set: its index is negative and has no case here, so extra_slot refuses it.
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w) return 0;
  auto& c = *w->cls;
  ULONG_PTR old = class_long(*w, index);
  switch (index) {
    case GCL_STYLE:
      c.style = static_cast<UINT>(value);
      break;
    case GCLP_HBRBACKGROUND:
      c.background = reinterpret_cast<HBRUSH>(value);
      break;
    case GCLP_HCURSOR:
      c.cursor = reinterpret_cast<HCURSOR>(value);
      break;
    case GCLP_WNDPROC:
      // Windows copy the procedure when they are created, so this reaches later windows and leaves
      // existing ones as they are.
      c.proc = reinterpret_cast<WNDPROC>(value);
      break;
    default:
      if (!extra_slot(c.extra, index, sizeof(LONG_PTR), nullptr, &value)) return 0;
  }
  return old;
}

namespace {

// What CreateWindowExW was asked for, as the window's first messages see it.
struct creation {
  // The same structure is handed to the CBT hook, WM_NCCREATE and WM_CREATE, so defaults and size
  // limits worked out on the way are written back into it.
  CREATESTRUCTW cs{};
  HMENU menu = nullptr;
  // Stays false for a message-only window even when its style has WS_CHILD.
  bool child = false;
  bool message_only = false;
};

// Resolves CW_USEDEFAULT: overlapped top-level windows cascade over the work area of the first
// monitor; popups and children start at the origin, empty.
void resolve_defaults(const window_table& t, const monitor& mon, bool child, CREATESTRUCTW& cs) {
  const bool overlapped = !child && !(cs.style & WS_POPUP);
  // Taken before cs.x is overwritten below, after which the request for a default can no longer be
  // seen.
  const bool cascaded = overlapped && cs.x == CW_USEDEFAULT;
  if (cs.x == CW_USEDEFAULT) {
    // Counts the top-level windows before this one is linked: the eleventh finds 10, so k is 2 and
    // it starts 52 pixels from the corner.
    const int k = static_cast<int>(t.top_levels.size() % cascade_positions);
    cs.x = overlapped ? mon.work.left + cascade_step * k : 0;
    // A default x decides for both coordinates, so a y that was given is replaced too. The width
    // does the same for the height.
    cs.y = overlapped ? mon.work.top + cascade_step * k : 0;
  }
  if (cs.cx == CW_USEDEFAULT) {
    const SIZE size = overlapped ? default_window_size(mon) : SIZE{0, 0};
    cs.cx = size.cx;
    cs.cy = size.cy;
    if (cascaded) {  // it stays inside the work area
      // The corner is applied last, so a window as large as the work area starts exactly at its
      // top left. A position chosen by the caller is not moved.
      cs.x = std::max(mon.work.left, std::min<int>(cs.x, mon.work.right - cs.cx));
      cs.y = std::max(mon.work.top, std::min<int>(cs.y, mon.work.bottom - cs.cy));
    }
  }
}

// The window's record in the table, linked into its siblings; null (with the last error) when its
// class or parent is not there.
HWND add_window_record(creation& c, const queue_ptr& q) {
  // One hold of the table lock covers the lookup of class and parent and the linking, so neither
  // can go away in between.
  auto& cs = c.cs;
  auto wt = state().windows.lock();
  auto cls = find_class(*wt, cs.lpszClass, cs.hInstance);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  window_ptr pw;
  if (cs.hwndParent != nullptr && !c.message_only) {
    pw = checked_window(*wt, cs.hwndParent);
    if (!pw) return nullptr;
  } else if (c.child) {
    // A child needs a parent, and none was given.
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  auto w = std::make_shared<window_record>();
  HWND hwnd = reinterpret_cast<HWND>(wt->next_handle);
  // Handles keep rising, so a stale one does not name the next window created.
  wt->next_handle += 4;
  w->hwnd = hwnd;
  w->cls = cls;
  w->queue = q;
  w->thread_id = q->thread_id;
  // The window's own copy, so that replacing it for one window leaves the class and its other
  // windows alone.
  w->proc = cls->proc;
  // The window starts hidden whatever was asked; CreateWindowExW calls ShowWindow at the end,
  // which sends the showing messages.
  w->style = static_cast<DWORD>(cs.style) & ~WS_VISIBLE;
  w->exstyle = cs.dwExStyle;
  w->instance = cs.hInstance;
  w->extra.resize(static_cast<std::size_t>(cls->wnd_extra));
  w->message_only = c.message_only;
  // pw is set on this path, because a child without a valid parent has been turned away above. The
  // menu argument carries a child's id.
  if (c.child) {
    w->parent = cs.hwndParent;
    w->id = reinterpret_cast<LONG_PTR>(c.menu);
    w->dpi = pw->dpi;
  } else if (pw) {
    w->owner = top_level_of(*wt, cs.hwndParent);  // a top-level window's "parent" is its owner
  }
  {
    auto parameters = state().parameters.lock();
    resolve_defaults(*wt, parameters->monitors[0], c.child, cs);
    // A negative width or height counts as 0, so the rectangle is not inverted.
    w->rect = RECT{cs.x, cs.y, cs.x + std::max(cs.cx, 0), cs.y + std::max(cs.cy, 0)};
    // Needs the final rectangle, as the monitor it lies on decides the DPI; a child has taken its
    // parent's.
    if (!c.child && !c.message_only)
      w->dpi = parameters->monitors[monitor_index_for_rect(parameters->monitors, w->rect)].dpi;
  }
  wt->windows.emplace(hwnd, w);
  // New children go below their siblings and new top-level windows above theirs.
  link_window(*wt, *w, c.child ? HWND_BOTTOM : HWND_TOP);
  // This count and the queue's are taken back in free_window_locked. The class count is what makes
  // UnregisterClassW refuse.
  ++cls->windows;
  ++q->data.lock()->windows;
  return hwnd;
}

// A CBT hook may refuse the window; it is then freed.
bool cbt_allows(HWND hwnd, creation& c) {
  // Skips building the hook structure when nothing listens. A nonzero answer refuses the window,
  // which is then freed without any destroy message, since it has not received a message yet.
  if (!has_hooks(WH_CBT)) return true;
  CBT_CREATEWNDW cbt{&c.cs, c.child ? HWND_BOTTOM : HWND_TOP};
  if (call_hooks(WH_CBT, HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt)) == 0)
    return true;
  free_window(hwnd);
  SetLastError(ERROR_CANCELLED);
  return false;
}

// Writes the limited size both to the record and to the creation structure, so WM_NCCREATE and
// WM_CREATE report the size the window really has.
void apply_size_limits(HWND hwnd, CREATESTRUCTW& cs) {
  if (!has_size_limits(static_cast<DWORD>(cs.style))) return;
  SIZE size = limit_size(hwnd, SIZE{cs.cx, cs.cy});
  auto wt = state().windows.lock();
  if (auto w = find_window(*wt, hwnd)) {
    w->rect.right = w->rect.left + size.cx;
    w->rect.bottom = w->rect.top + size.cy;
    cs.cx = size.cx;
    cs.cy = size.cy;
  }
}

// WM_NCCREATE, then the client area from WM_NCCALCSIZE; false when the window did not survive.
bool create_frame(HWND hwnd, CREATESTRUCTW& cs) {
  if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    if (IsWindow(hwnd)) {
      // A window that refuses WM_NCCREATE gets WM_NCDESTROY but no WM_DESTROY, as it never reached
      // WM_CREATE. Marking it first keeps a handler from starting a second destruction.
      mark_destroying(hwnd);
      send_ncdestroy(hwnd);
    }
    return false;
  }
  RECT r{};
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, hwnd);
    if (!w) return false;
    w->created = true;
    r = w->rect;
  }
  // The handler turns r from the window rectangle into the client rectangle, so the original is
  // kept for the subtraction below.
  const RECT window = r;
  SendMessageW(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
  auto wt = state().windows.lock();
  auto w = find_window(*wt, hwnd);
  if (!w) return false;
  // The client area is stored relative to the window's corner. A window at (10, 20) whose client
  // area starts at (14, 44) on screen stores (4, 24).
  w->client = RECT{r.left - window.left, r.top - window.top, r.right - window.left, r.bottom - window.top};
  return true;
}

// WM_SIZE and WM_MOVE after WM_CREATE; false when the window is being destroyed.
bool announce_placement(HWND hwnd) {
  RECT client{};
  POINT pos{};
  {
    auto wt = state().windows.lock();
    auto w = find_window(*wt, hwnd);
    // The WM_CREATE handler may have destroyed the window or begun to.
    if (!w || w->destroying) return false;
    client = w->client;
    // WM_MOVE reports the corner of the client area, not of the frame, so the stored offset is
    // added back.
    pos = {w->rect.left + w->client.left, w->rect.top + w->client.top};
  }
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED,
               MAKELPARAM(client.right - client.left, client.bottom - client.top));
  SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(pos.x, pos.y));
  return true;
}

}  // namespace

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) noexcept {
  // A top-level window starts on the display's monitors, at their DPI.
  if (!(style & WS_CHILD)) tess::winsys::choose_display_backend();
  // The window belongs to the calling thread: this queue will receive its messages, and
  // DestroyWindow accepts no other thread.
  auto q = current_queue();
  parent = tree_parent(*state().windows.lock(), parent);  // a window "of the desktop" is top-level
  creation c;
  c.message_only = parent == HWND_MESSAGE;
  // Message-only windows go into their own list, so WS_CHILD does not count for them.
  c.child = (style & WS_CHILD) && !c.message_only;
  c.menu = menu;
  // The fields are positional and the height comes before the width, y before x.
  c.cs = CREATESTRUCTW{param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                       windowName, className, exStyle};
  const HWND hwnd = add_window_record(c, q);
  if (hwnd == nullptr) return nullptr;
  // HWND_MESSAGE has done its work in placing the record; handlers see a window without a parent.
  if (c.message_only) c.cs.hwndParent = nullptr;
  if (!cbt_allows(hwnd, c)) return nullptr;
  // Runs before WM_NCCREATE, which is why WM_GETMINMAXINFO is the first message of an overlapped
  // window.
  apply_size_limits(hwnd, c.cs);
  if (!create_frame(hwnd, c.cs)) return nullptr;
  // The display starts on its window while the window builds its contents.
  if (!c.child) backend_window_changed(hwnd);
  // By now the window counts as created, so a refusal goes through the full DestroyWindow, unless
  // the handler has already destroyed it.
  if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&c.cs)) == -1) {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    return nullptr;
  }
  if (!announce_placement(hwnd)) return nullptr;
  if (c.child) notify_parents(hwnd, WM_CREATE);
  // WM_SIZE, WM_MOVE and the parent's handler have run since the last check, and any of them may
  // have destroyed the window.
  if (!IsWindow(hwnd)) return nullptr;
  if (!c.child) backend_window_changed(hwnd);
  // Children and windows with WS_EX_NOACTIVATE are shown without being activated.
  if (style & WS_VISIBLE) ShowWindow(hwnd, (c.child || (exStyle & WS_EX_NOACTIVATE)) ? SW_SHOWNA : SW_SHOW);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Destroys a window in a fixed order: hook, mark, parent notice, owned windows, hiding, input
// release, WM_DESTROY down the tree, WM_NCDESTROY back up. Several steps run handlers, so the
// window is looked up again between them. Returns FALSE for a bad handle, another thread's window
// or a refusing hook.
BOOL DestroyWindow(HWND hwnd) noexcept {
  std::vector<HWND> owned;
  bool visible = false;
  {
    auto wt = state().windows.lock();
    auto w = checked_window(*wt, hwnd);
    if (!w) return FALSE;
    if (w->thread_id != current_thread_id()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A nested call from one of the window's own closing messages ends here, which keeps the
    // sequence from starting again.
    if (w->destroying) return TRUE;
  }
  // Asked before anything is marked, so a refusal leaves the window as it was.
  if (has_hooks(WH_CBT) && call_hooks(WH_CBT, HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hwnd), 0) != 0)
    return FALSE;
  mark_destroying(hwnd);
  notify_parents(hwnd, WM_DESTROY);
  {
    auto wt = state().windows.lock();
    // Gathers the owned windows first and destroys them after the lock is released. Those of other
    // threads are left out, since DestroyWindow would refuse them.
    for (HWND h : wt->top_levels)
      if (auto o = find_window(*wt, h); o && o->owner == hwnd && o->thread_id == current_thread_id())
        owned.push_back(h);
    if (auto w = find_window(*wt, hwnd)) visible = (w->style & WS_VISIBLE) != 0;
  }
  for (HWND o : owned) DestroyWindow(o);
  // Hides the window while its record and handlers are still whole.
  if (visible && IsWindow(hwnd)) {
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  }
  release_input_state(hwnd, true);
  if (!IsWindow(hwnd)) return TRUE;
  // The whole tree hears WM_DESTROY before the first WM_NCDESTROY, so during WM_DESTROY a parent
  // can still reach its children.
  send_destroy(hwnd);
  send_ncdestroy(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) noexcept {
  auto wt = state().windows.lock();
  return find_window(*wt, hwnd) ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) noexcept {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, hwnd);
  return (w && really_visible(*wt, *w)) ? TRUE : FALSE;
}

// Looks at the window's own style and not at its ancestors, unlike IsWindowVisible.
BOOL IsWindowEnabled(HWND hwnd) noexcept {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, hwnd);
  return (w && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) noexcept {
  bool was_disabled = false;
  {
    auto wt = state().windows.lock();
    auto w = checked_window(*wt, hwnd);
    if (!w) return FALSE;
    was_disabled = (w->style & WS_DISABLED) != 0;
    // Nothing changes, so no WM_ENABLE is sent. Disabling a disabled window compares true with
    // true and stops here.
    if (was_disabled == !enable) return was_disabled;
    if (enable) {
      w->style &= ~WS_DISABLED;
    } else {
      w->style |= WS_DISABLED;
    }
  }
  if (!enable) {
    // A disabled window keeps neither focus nor capture.
    HWND focus = GetFocus();
    // Focus inside a child of the disabled window is taken away as well. This runs without the
    // table lock, because changing the focus sends messages.
    if (focus == hwnd || IsChild(hwnd, focus)) SetFocus(nullptr);
    if (GetCapture() == hwnd) ReleaseCapture();
  }
  SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  // Tells whether the window was disabled before, not whether the call worked.
  return was_disabled;
}

BOOL IsChild(HWND parent, HWND hwnd) noexcept {
  auto wt = state().windows.lock();
  return (parent != nullptr && is_descendant(*wt, parent, hwnd)) ? TRUE : FALSE;
}

// Gives the owner for windows that are not children, whereas GA_PARENT in GetAncestor does not
// look at owners.
HWND GetParent(HWND hwnd) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w) return nullptr;
  if (w->style & WS_CHILD) return w->parent;
  return w->owner;
}

HWND GetAncestor(HWND hwnd, UINT flags) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w) return nullptr;
  switch (flags) {
    case GA_PARENT:
      // Top-level windows are children of the desktop window; the desktop has no parent.
      if (w->parent == nullptr && !w->message_only && hwnd != wt->desktop) return desktop_window(*wt);
      return w->parent;
    case GA_ROOT:
      return top_level_of(*wt, hwnd);
    case GA_ROOTOWNER: {
      // Climbs to the top-level window, then from owner to owner. It stops at the last window that
      // exists if an owner's handle is no longer in the table.
      auto root = find_window(*wt, top_level_of(*wt, hwnd));
      while (root && root->owner != nullptr) {
        auto o = find_window(*wt, root->owner);
        if (!o) break;
        root = o;
      }
      return root ? root->hwnd : nullptr;
    }
    default:
      return nullptr;
  }
}

// Moves a window in the tree and returns its former parent. That is null for a former top-level
// window too, so null alone does not mean failure.
HWND SetParent(HWND child, HWND newParent) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, child);
  if (!w || child == wt->desktop) return nullptr;
  newParent = tree_parent(*wt, newParent);
  window_ptr np;
  if (newParent != nullptr && newParent != HWND_MESSAGE) {
    np = checked_window(*wt, newParent);
    // Hanging a window below itself or one of its descendants would close a loop that tree walks
    // could not leave.
    if (!np || newParent == child || is_descendant(*wt, child, newParent)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  HWND old = w->parent;
  // Unlinked with the old parent and relinked with the new one, since these fields tell which
  // sibling list the window is in.
  unlink_window(*wt, *w);
  w->parent = np ? newParent : nullptr;
  w->message_only = newParent == HWND_MESSAGE;
  if (np) {
    // The style follows the parent because GetParent, GWLP_HWNDPARENT and the parent notices
    // choose by WS_CHILD.
    w->style |= WS_CHILD;
  } else {
    w->style &= ~WS_CHILD;
  }
  link_window(*wt, *w, HWND_TOP);
  return old;
}

HWND GetWindow(HWND hwnd, UINT relation) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w) return nullptr;
  if (relation == GW_OWNER) return w->owner;
  // The desktop keeps no child list of its own; the top-level windows stand for its children.
  if (relation == GW_CHILD && hwnd == wt->desktop)
    return wt->top_levels.empty() ? nullptr : wt->top_levels.front();
  if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (relation == GW_ENABLEDPOPUP) {
    // The list runs from front to back, so this is the frontmost visible and enabled window owned
    // by this one.
    for (HWND h : wt->top_levels)
      if (auto o = find_window(*wt, h);
          o && o->owner == hwnd && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED))
        return h;
    return nullptr;
  }
  auto* list = sibling_list(*wt, *w);
  if (list == nullptr || list->empty()) return nullptr;
  auto it = std::find(list->begin(), list->end(), hwnd);
  switch (relation) {
    case GW_HWNDFIRST:
      return list->front();
    case GW_HWNDLAST:
      return list->back();
    case GW_HWNDNEXT:
      // The end is tested before stepping: in a list of a, b, c the window after c is null, as is
      // the one before a.
      return (it == list->end() || it + 1 == list->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV:
      return (it == list->begin() || it == list->end()) ? nullptr : *(it - 1);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

HWND GetTopWindow(HWND hwnd) noexcept {
  if (hwnd == nullptr) {
    auto wt = state().windows.lock();
    return wt->top_levels.empty() ? nullptr : wt->top_levels.front();
  }
  return GetWindow(hwnd, GW_CHILD);
}

HWND GetDesktopWindow() noexcept {
  auto wt = state().windows.lock();
  return desktop_window(*wt);
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w) return 0;
  // The windows in the table belong to this process, so the id does not depend on which one is
  // asked for.
  if (processId != nullptr) *processId = static_cast<DWORD>(getpid());
  return w->thread_id;
}

namespace {

// Reads a window value with the table lock held by the caller. Indexes without a case are offsets
// into the extra bytes and give 0 with an error when out of range.
LONG_PTR window_long(window_record& wr, int index) {
  auto* w = &wr;
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    case GWLP_ID:
      return w->id;
    case GWL_STYLE:
      // Goes through LONG so that the sign is extended: a style with WS_POPUP, the top bit, comes
      // back negative.
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exstyle);
    case GWLP_USERDATA:
      return w->userdata;
    default: {
      LONG_PTR v = 0;
      extra_slot(w->extra, index, sizeof(LONG_PTR), &v, nullptr);
      return v;
    }
  }
}

}  // namespace

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w) return 0;
  return window_long(*w, index);
}

// Plain slots are swapped under the lock without any message. The two style values are different:
// the window is told before and after, with the lock released, and may change the new value in
// between.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) noexcept {
  window_ptr w;
  LONG_PTR old = 0;
  {
    auto wt = state().windows.lock();
    w = checked_window(*wt, hwnd);
    if (!w) return 0;
    old = window_long(*w, index);
    switch (index) {
      case GWLP_WNDPROC:
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
      case GWLP_HINSTANCE:
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
      case GWLP_HWNDPARENT:
        // For a child the request is ignored and the parent is returned; SetParent is the way to
        // move it.
        if (!(w->style & WS_CHILD)) w->owner = reinterpret_cast<HWND>(value);
        return old;
      case GWLP_ID:
        w->id = value;
        return old;
      case GWLP_USERDATA:
        w->userdata = value;
        return old;
      case GWL_STYLE:
      case GWL_EXSTYLE:
        break;
      default:
        if (!extra_slot(w->extra, index, sizeof(LONG_PTR), nullptr, &value)) return 0;
        return old;
    }
  }
  STYLESTRUCT ss{static_cast<DWORD>(old), static_cast<DWORD>(value)};
  SendMessageW(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
  {
    auto wt = state().windows.lock();
    // The WM_STYLECHANGING handler may have destroyed the window. w still keeps the record alive,
    // but it must not be linked into the tree again.
    if (!find_window(*wt, hwnd)) return old;
    if (index == GWL_STYLE) {
      // Takes the value from the structure and not from the argument, so a change made by the
      // handler counts.
      w->style = ss.styleNew;
    } else {
      bool topmost_before = w->exstyle & WS_EX_TOPMOST;
      w->exstyle = ss.styleNew;
      // A window that gains or loses WS_EX_TOPMOST has to move in the order of top-level windows;
      // children have no topmost group.
      if (topmost_before != bool(w->exstyle & WS_EX_TOPMOST) && w->parent == nullptr)
        link_window(*wt, *w, (w->exstyle & WS_EX_TOPMOST) ? HWND_TOPMOST : HWND_NOTOPMOST);
    }
  }
  SendMessageW(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
  return old;
}

LONG GetWindowLongW(HWND hwnd, int index) noexcept {
  // Extra bytes are read here as a four-byte slot. With 8 extra bytes, index 4 is valid for a LONG
  // but would be out of range for the pointer-sized read.
  if (index >= 0) {
    auto wt = state().windows.lock();
    auto w = checked_window(*wt, hwnd);
    if (!w) return 0;
    LONG_PTR v = 0;
    extra_slot(w->extra, index, sizeof(LONG), &v, nullptr);
    return static_cast<LONG>(v);
  }
  return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) noexcept {
  if (index >= 0) {
    auto wt = state().windows.lock();
    auto w = checked_window(*wt, hwnd);
    if (!w) return 0;
    LONG_PTR old = 0;
    LONG_PTR v = value;
    // The read checks the range, so the write after it cannot fail.
    if (!extra_slot(w->extra, index, sizeof(LONG), &old, nullptr)) return 0;
    extra_slot(w->extra, index, sizeof(LONG), nullptr, &v);
    return static_cast<LONG>(old);
  }
  return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int size) noexcept {
  if (buffer == nullptr || size <= 0) return 0;
  bool same_thread = false;
  {
    auto wt = state().windows.lock();
    auto w = checked_window(*wt, hwnd);
    if (!w) {
      buffer[0] = 0;
      return 0;
    }
    same_thread = w->thread_id == current_thread_id();
    // Another thread's window is read from the kept text and not asked by message, so the caller
    // does not wait for a thread that may be busy.
    if (!same_thread) return static_cast<int>(copy_to_buffer(w->text, buffer, size));
  }
  // Leaves a valid empty string in case the window's handler writes nothing.
  buffer[0] = 0;
  return static_cast<int>(
      SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) noexcept {
  {
    auto wt = state().windows.lock();
    auto w = checked_window(*wt, hwnd);
    if (!w) return 0;
    // Follows the same split as GetWindowTextW: kept text for other threads, a message for this
    // one.
    if (w->thread_id != current_thread_id()) return static_cast<int>(w->text.size());
  }
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// Reads the kept text on any thread without sending a message, so a window that answers WM_GETTEXT
// in its own way is not asked. A bad handle empties the buffer.
int InternalGetWindowText(HWND hwnd, LPWSTR buffer, int size) noexcept {
  if (buffer == nullptr || size <= 0) return 0;
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  if (!w) {
    buffer[0] = 0;
    return 0;
  }
  return static_cast<int>(copy_to_buffer(w->text, buffer, size));
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) noexcept {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A null text is sent as an empty one, so handlers do not meet a null pointer from here.
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
}

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  auto key = prop_key(name);
  if (!w || key.empty()) return FALSE;
  // Replaces an earlier value under the same name. The table stores the bare handle; whatever it
  // refers to stays the caller's to free.
  w->props[key] = data;
  return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) noexcept {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, hwnd);
  if (!w) return nullptr;
  auto it = w->props.find(prop_key(name));
  return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name) noexcept {
  auto wt = state().windows.lock();
  auto w = find_window(*wt, hwnd);
  if (!w) return nullptr;
  auto it = w->props.find(prop_key(name));
  if (it == w->props.end()) return nullptr;
  // Hands the value back, so that the caller can release what it stands for.
  HANDLE h = it->second;
  w->props.erase(it);
  return h;
}

// Collects the handles under the lock and calls back without it. Descendants at all depths are
// visited; a null parent means each top-level window followed by its own descendants.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) noexcept {
  std::vector<HWND> all;
  {
    auto wt = state().windows.lock();
    parent = tree_parent(*wt, parent);
    if (parent == nullptr) {
      for (HWND h : wt->top_levels) {
        all.push_back(h);
        collect_descendants(*wt, h, all);
      }
    } else {
      collect_descendants(*wt, parent, all);
    }
  }
  // A callback may destroy windows further on in the list, so each is tested just before its turn.
  // Windows created meanwhile are not visited.
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lParam)) return FALSE;
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) noexcept {
  std::vector<HWND> all;
  {
    auto wt = state().windows.lock();
    // A copy, so the order seen is that of the moment of the call even if a callback rearranges
    // windows.
    all = wt->top_levels;
  }
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lParam)) return FALSE;
  return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) noexcept {
  std::vector<HWND> all;
  {
    auto wt = state().windows.lock();
    all = thread_top_levels(*wt, threadId);
  }
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lParam)) return FALSE;
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, dialog);
  if (!w) return nullptr;
  // Looks at direct children alone, and the first in sibling order wins if two share an id.
  for (HWND c : w->children)
    if (auto cw = find_window(*wt, c); cw && static_cast<int>(cw->id) == id) return c;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) noexcept {
  auto wt = state().windows.lock();
  auto w = checked_window(*wt, hwnd);
  return w ? static_cast<int>(w->id) : 0;
}

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) noexcept {
  auto wt = state().windows.lock();
  std::vector<HWND> list;
  parent = tree_parent(*wt, parent);
  if (parent == nullptr) {
    list = wt->top_levels;
  } else if (parent == HWND_MESSAGE) {
    list = wt->message_windows;
  } else if (auto p = checked_window(*wt, parent)) {
    list = p->children;
  } else {
    return nullptr;
  }
  auto it = list.begin();
  if (childAfter != nullptr) {
    // The search starts after this window. If it is not in the list, the iterator stays at the end
    // and nothing is found.
    it = std::find(list.begin(), list.end(), childAfter);
    if (it != list.end()) ++it;
  }
  auto key = className ? class_key(className) : std::u16string();
  for (; it != list.end(); ++it) {
    auto w = find_window(*wt, *it);
    if (!w) continue;
    // Compares names and not class records, so classes of the same name from different modules all
    // match. The window text must match exactly, case included, and is read from the kept copy.
    if (className && ascii_to_lower(w->cls->name) != key) continue;
    if (windowName && w->text != windowName) continue;
    return *it;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}
