// Loading and copying icon and cursor images. The system's cursors load as shared handles
// (never destroyed); a copy is a new icon or cursor that the caller destroys with DestroyIcon.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT IMAGE_ICON = 1;
constexpr UINT IMAGE_CURSOR = 2;

constexpr UINT LR_DEFAULTSIZE = 0x00000040;
constexpr UINT LR_SHARED = 0x00008000;

// Only the system cursors load here: a null instance, IMAGE_CURSOR, an IDC_* id and LR_SHARED
// give the same handle as LoadCursorW (the size is the system's). An unknown id fails with
// ERROR_RESOURCE_NAME_NOT_FOUND, anything else with ERROR_NOT_SUPPORTED.
HANDLE LoadImageW(HINSTANCE instance, LPCWSTR name, UINT type, int cx, int cy, UINT flags) noexcept;

// A new icon from the module's RT_GROUP_ICON resource `name`: the image nearest to the system's
// icon size (SM_CXICON), the deeper colour among equals, drawn at that size. The caller destroys
// it. ERROR_RESOURCE_NAME_NOT_FOUND when the module has no such icon, ERROR_INVALID_DATA for a
// malformed group or image, ERROR_NOT_SUPPORTED for a null module (no system icons).
HICON LoadIconW(HINSTANCE instance, LPCWSTR name) noexcept;

// A new IMAGE_ICON or IMAGE_CURSOR of an icon, a cursor or the system wait cursor, at cx x cy
// (0: the image's own size, or the system's icon or cursor size with LR_DEFAULTSIZE). The
// source is kept. ERROR_INVALID_HANDLE for a source that is no icon, ERROR_NOT_SUPPORTED for
// bitmaps and the other system cursors, ERROR_INVALID_PARAMETER for a size below 0 or above
// 1024.
HANDLE CopyImage(HANDLE image, UINT type, int cx, int cy, UINT flags) noexcept;

TESS_API_END
