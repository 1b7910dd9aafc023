// Start-up and shutdown of the GDI+ library for programs that call them; drawing here does not
// need them (cairo is always ready), so they only check their arguments.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

namespace Gdiplus {

enum Status { Ok = 0, GenericError = 1, InvalidParameter = 2, UnsupportedGdiplusVersion = 17 };

using DebugEventProc = void (*)(int level, char* message);

struct GdiplusStartupInput {
  UINT32 GdiplusVersion = 1;
  DebugEventProc DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};

struct GdiplusStartupOutput {
  void* NotificationHook = nullptr;
  void* NotificationUnhook = nullptr;
};

// Ok with a non-zero token for version 1; UnsupportedGdiplusVersion for others;
// InvalidParameter for a null token or input, or a null output with the background thread
// suppressed.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                      GdiplusStartupOutput* output) noexcept;
void GdiplusShutdown(ULONG_PTR token) noexcept;

}  // namespace Gdiplus

TESS_API_END
