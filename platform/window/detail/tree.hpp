// Helpers over the window tree and its coordinates; they work on the locked window table.
#pragma once

#include "platform/window/detail/state.hpp"

namespace tess::winsys::detail {

// Frame thickness of a window with these styles (caption included in top).
RECT frame_insets(DWORD style, DWORD exstyle, UINT dpi);
// A tool window's caption is drawn by the window system on every display, a desktop's window
// manager adds no frame of its own around it, and its presses come to the window.
bool draws_own_caption(DWORD style, DWORD exstyle);
// The close box at the right end of such a caption (WS_SYSMENU), in window coordinates for a
// window `width` wide; empty for windows without one.
RECT caption_close_box(DWORD style, DWORD exstyle, UINT dpi, LONG width);
// Screen position of the window's top-left corner and of its client area's top-left corner.
POINT window_origin(const window_table& t, const window_record& w);
POINT client_origin(const window_table& t, const window_record& w);
RECT window_rect_on_screen(const window_table& t, const window_record& w);
RECT client_rect_on_screen(const window_table& t, const window_record& w);
// Visible: the window and all its ancestors have WS_VISIBLE.
bool really_visible(const window_table& t, const window_record& w);
// The sibling list the window is in (top-level list, message-only list or parent's children).
std::vector<HWND>* sibling_list(window_table& t, const window_record& w);
// Every descendant, depth first in z-order.
void collect_descendants(const window_table& t, HWND hwnd, std::vector<HWND>& out);
// Links the window into its sibling list at the z position (HWND_TOP, HWND_BOTTOM, a sibling,
// or HWND_TOPMOST/NOTOPMOST for top-level windows).
void link_window(window_table& t, window_record& w, HWND after);
void unlink_window(window_table& t, window_record& w);
// Monitor index that holds the larger part of the rectangle (the nearest one when none).
std::size_t monitor_index_for_rect(const std::vector<monitor>& monitors, const RECT& r);
std::size_t monitor_index_for_point(const std::vector<monitor>& monitors, POINT pt);
// A length at 96 DPI scaled to `dpi`.
int scale_for_dpi(int value, UINT dpi);
// The window rectangle kept at its top-left corner with its size moved from one DPI to another
// (the suggested rectangle of WM_DPICHANGED).
RECT rect_for_dpi(const RECT& r, UINT from_dpi, UINT to_dpi);
// `r` moved inside `area`, shrunk first where it is larger (a suggested rectangle kept on its
// monitor's work area).
RECT fit_into_area(const RECT& r, const RECT& area);
// The suggested rectangle of a DPI change of the top-level window to `dpi` on a monitor with the
// work area `work`. A window that the last change shrank into the work area and that has not
// moved since gets back its size and place at a DPI it had before.
RECT suggest_for_dpi(window_record& w, UINT dpi, const RECT& work);

}  // namespace tess::winsys::detail
