// Invalidation and painting: update regions, WM_PAINT with BeginPaint/EndPaint, window DCs,
// and layered windows (constant alpha or per-pixel alpha content).
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"
#include "platform/gdi/dc.hpp"

TESS_API_BEGIN

struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = FALSE;
  RECT rcPaint{};
  BOOL fRestore = FALSE;
  BOOL fIncUpdate = FALSE;
  BYTE rgbReserved[32]{};
};

constexpr UINT RDW_INVALIDATE = 0x0001;
constexpr UINT RDW_INTERNALPAINT = 0x0002;
constexpr UINT RDW_ERASE = 0x0004;
constexpr UINT RDW_VALIDATE = 0x0008;
constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
constexpr UINT RDW_NOERASE = 0x0020;
constexpr UINT RDW_NOCHILDREN = 0x0040;
constexpr UINT RDW_ALLCHILDREN = 0x0080;
constexpr UINT RDW_UPDATENOW = 0x0100;
constexpr UINT RDW_ERASENOW = 0x0200;
constexpr UINT RDW_FRAME = 0x0400;
constexpr UINT RDW_NOFRAME = 0x0800;

constexpr UINT SW_SCROLLCHILDREN = 0x0001;
constexpr UINT SW_INVALIDATE = 0x0002;
constexpr UINT SW_ERASE = 0x0004;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) noexcept;
// Moves the pixels of the client area (or of `scroll`, within `clip`) by dx, dy, with the part of
// the update region there; SW_INVALIDATE invalidates what the move uncovered. Region arguments
// and SW_SCROLLCHILDREN are not supported (children do not move). Answers the uncovered area's
// kind (0 on failure).
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update_region,
                   LPRECT update, UINT flags) noexcept;
BOOL ValidateRect(HWND hwnd, const RECT* rect) noexcept;
// Region arguments are not supported in this layer (always pass null).
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) noexcept;
BOOL UpdateWindow(HWND hwnd) noexcept;
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) noexcept;
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) noexcept;
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) noexcept;
HDC GetDC(HWND hwnd) noexcept;
int ReleaseDC(HWND hwnd, HDC dc) noexcept;

constexpr DWORD LWA_COLORKEY = 0x00000001;
constexpr DWORD LWA_ALPHA = 0x00000002;
constexpr DWORD ULW_COLORKEY = 0x00000001;
constexpr DWORD ULW_ALPHA = 0x00000002;
constexpr DWORD ULW_OPAQUE = 0x00000004;
constexpr BYTE AC_SRC_OVER = 0x00;
constexpr BYTE AC_SRC_ALPHA = 0x01;

struct BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
};

namespace tess {
// The DC that BeginPaint handed out for the window's paint in progress on this thread (null
// outside one): drawing through it changes, and shows, only the part being painted.
HDC painting_dc(HWND hwnd) noexcept;
}  // namespace tess

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) noexcept;
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) noexcept;
// Copies the source DC's pixels (a memory DC with a 32-bit section) as the window's content,
// moving and sizing the window when dst/size are given.
BOOL UpdateLayeredWindow(HWND hwnd, HDC dst, POINT* dstPos, SIZE* size, HDC src, POINT* srcPos, COLORREF key,
                         BLENDFUNCTION* blend, DWORD flags) noexcept;

TESS_API_END
