// How a menu or a toolbar command was invoked: by mouse, by keyboard or by touch and pen.
#pragma once

#include <cstdint>

#include "platform/base/types.hpp"

namespace vorn::ui {

enum class click_mode : std::uint32_t { mouse = 0, keyboard = 1, touch = 2 };

// The extra-info signature of pen and touch input on its high 24 bits.
inline constexpr std::uintptr_t touch_signature_mask = 0xFFFFFF00;
inline constexpr std::uintptr_t touch_signature = 0xFF515700;

// The mode of a pointer message from its extra info.
inline click_mode pointer_click_mode(LPARAM extra_info) {
  return (static_cast<std::uintptr_t>(extra_info) & touch_signature_mask) == touch_signature
             ? click_mode::touch
             : click_mode::mouse;
}

}  // namespace vorn::ui
