// The rich edit control on top of the rich view.
#include "vorn/ui/text/rich_edit_control.hpp"

#include <memory>

#include "platform/controls/rich_text_reader.hpp"
#include "platform/window/dialogs.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/input.hpp"
#include "platform/window/scrollbar.hpp"
#include "vorn/ui/text/markup_escape.hpp"
#include "vorn/ui/text/richview.hpp"
#include "vorn/ui/theme/dark_mode.hpp"

namespace vorn::ui {
namespace {

// One per control window: on_nccreate makes it, GWLP_USERDATA holds it, and WM_NCDESTROY frees it.
// `plain` is kept beside the view because the view holds markup, while WM_GETTEXT must answer
// without the commands.
struct rich_edit_state {
  std::unique_ptr<richview> view;
  std::u16string plain;
  DWORD view_style = 0;  // scroll bars and border, which the view draws
};

// Null before WM_NCCREATE has stored the state and after WM_NCDESTROY has cleared it, so callers
// test the result.
rich_edit_state* state_of(HWND hwnd) {
  return reinterpret_cast<rich_edit_state*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Wraps each run in its commands, so a bold run "Hi" becomes "[[[bHi]]]". The text goes through
// append_markup_literal; otherwise brackets in a document could open or close commands, and a
// leading ":" could be read as the number of "b" or "i".
std::u16string markup_of(const tess::controls::rich_text& text) {
  std::u16string markup;
  for (const auto& run : text.runs) {
    if (run.bold) markup += u"[[[b";
    if (run.italic) markup += u"[[[i";
    append_markup_literal(markup, run.text);
    if (run.italic) markup += u"]]]";
    if (run.bold) markup += u"]]]";
  }
  return markup;
}

void show(rich_edit_state& state, const tess::controls::rich_text& text) {
  state.plain = text.plain();
  if (state.view) state.view->set_text(markup_of(text));
}

void fit_view(HWND hwnd, rich_edit_state& state) {
  if (!state.view || !state.view->hwnd) return;
  RECT r{};
  GetClientRect(hwnd, &r);
  MoveWindow(state.view->hwnd, 0, 0, r.right - r.left, r.bottom - r.top, TRUE);
}

// The view takes the control's scroll bars and border.
bool on_nccreate(HWND hwnd) {
  auto state = std::make_unique<rich_edit_state>();
  const auto style = DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE));
  state->view_style = style & (WS_VSCROLL | WS_HSCROLL | WS_BORDER);
  // The bits must leave the control during WM_NCCREATE, before its frame is first measured; left
  // in place, the control and the view would both show them.
  SetWindowLongPtrW(hwnd, GWL_STYLE, LONG_PTR(style & ~(WS_VSCROLL | WS_HSCROLL | WS_BORDER)));
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.release()));
  return true;
}

// Returning -1 makes the creation of the control fail; the state is still freed by the
// WM_NCDESTROY that follows.
LRESULT on_create(HWND hwnd, rich_edit_state& state) {
  richview_create_params p;
  p.style = WS_CHILD | WS_VISIBLE | state.view_style;
  p.flags = richview_read_only;
  state.view = std::make_unique<richview>(std::move(p));
  // The dialogs' colours: dark in a dark program.
  state.view->set_color_table(&theme::dark_mode_colors());
  // Replaces the recorded_richview_platform that the constructor installs. It must come before
  // create(), whose WM_CREATE handler may already call the platform.
  state.view->set_platform(std::make_unique<window_richview_platform>());
  if (!state.view->create(hwnd)) return -1;
  fit_view(hwnd, state);
  return 0;
}

// `size` counts the terminator: with size 5, "licence" gives four units, a null and the result 4.
LRESULT on_get_text(const rich_edit_state& state, WPARAM size, LPARAM buffer) {
  auto* out = reinterpret_cast<char16_t*>(buffer);
  if (out == nullptr || size == 0) return 0;
  const std::size_t n = std::min<std::size_t>(state.plain.size(), size - 1);
  state.plain.copy(out, n);
  out[n] = 0;
  return LRESULT(n);
}

LRESULT rich_edit_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Stores the state first, so the same message then passes the null test and reaches
  // DefWindowProcW.
  if (msg == WM_NCCREATE) on_nccreate(hwnd);
  rich_edit_state* state = state_of(hwnd);
  if (state == nullptr) return DefWindowProcW(hwnd, msg, wp, lp);
  switch (msg) {
    case WM_CREATE:
      return on_create(hwnd, *state);
    case WM_SIZE:
      fit_view(hwnd, *state);
      return 0;
    case WM_SETFOCUS:
      if (state->view && state->view->hwnd) SetFocus(state->view->hwnd);
      return 0;
    case EM_SETTEXTEX:
      show(*state, tess::controls::read_rich_text(lp ? std::string_view(reinterpret_cast<const char*>(lp))
                                                     : std::string_view()));
      return 1;
    case WM_SETTEXT: {
      tess::controls::rich_text text;
      if (const auto* s = reinterpret_cast<const char16_t*>(lp); s != nullptr && *s != 0)
        text.runs.push_back({s});
      show(*state, text);
      return TRUE;
    }
    case WM_GETTEXTLENGTH:
      return LRESULT(state->plain.size());
    case WM_GETTEXT:
      return on_get_text(*state, wp, lp);
    case EM_SETSEL:
      if (state->view && state->view->hwnd) SendMessageW(state->view->hwnd, WM_VSCROLL, SB_TOP, 0);
      return 0;
    case EM_SETREADONLY:
      return TRUE;
    case WM_NCDESTROY: {
      // Cleared before the state is deleted, so a later message finds null instead of a dangling
      // pointer.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      const std::unique_ptr<rich_edit_state> owned(state);
      // ~richview destroys a window it still has a handle to, so the handle is dropped before
      // `owned` is deleted.
      if (owned->view) owned->view->hwnd = nullptr;  // the child is gone with this window
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

void register_rich_edit_class() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(tess::this_module(), tess::controls::rich_edit_class, &wc)) return;
  wc = {};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
  wc.lpfnWndProc = &rich_edit_proc;
  wc.hInstance = tess::this_module();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = tess::controls::rich_edit_class;
  RegisterClassExW(&wc);
}

// `rich_edit` must be of this class, since state_of takes whatever GWLP_USERDATA holds for a
// rich_edit_state.
HWND rich_edit_view(HWND rich_edit) {
  const rich_edit_state* state = state_of(rich_edit);
  return state && state->view ? state->view->hwnd : nullptr;
}

}  // namespace vorn::ui
