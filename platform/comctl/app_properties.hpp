// The application's theming properties (SetThemeAppProperties). Themes always apply here; the
// flags are kept for whoever reads them back.
#pragma once

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

constexpr DWORD STAP_ALLOW_NONCLIENT = 0x1;
constexpr DWORD STAP_ALLOW_CONTROLS = 0x2;
constexpr DWORD STAP_ALLOW_WEBCONTENT = 0x4;

void SetThemeAppProperties(DWORD flags) noexcept;
// STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT until set.
DWORD GetThemeAppProperties() noexcept;

TESS_API_END
