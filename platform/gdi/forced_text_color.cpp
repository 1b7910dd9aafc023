/*
 * Holds one optional colour per thread, so setting it leaves other threads' text alone.
 */
#include "platform/gdi/forced_text_color.hpp"

namespace {
thread_local std::optional<DWORD> forced_color;
}  // namespace

void tess::set_thread_forced_text_color(std::optional<DWORD> color) noexcept { forced_color = color; }

std::optional<DWORD> tess::thread_forced_text_color() noexcept { return forced_color; }
