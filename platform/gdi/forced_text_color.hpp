// The calling thread's forced text colour: while it is set, SetTextColor puts it into the DC in
// place of the colour asked for (so text that a painter draws in a fixed colour follows the
// dark or light appearance). Unset by default.
#pragma once

#include <optional>

#include "platform/base/api.hpp"
#include "platform/base/types.hpp"

TESS_API_BEGIN

namespace tess {
// COLORREF values (0x00BBGGRR).
void set_thread_forced_text_color(std::optional<DWORD> color) noexcept;
std::optional<DWORD> thread_forced_text_color() noexcept;
}  // namespace tess

TESS_API_END
