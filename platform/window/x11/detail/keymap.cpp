#include "platform/window/x11/detail/keymap.hpp"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdint>

#include "platform/window/input.hpp"

namespace tess::x11::detail {

namespace {

constexpr int vk_clear = 0x0C;
constexpr int vk_snapshot = 0x2C;
constexpr int vk_separator = 0x6C;
constexpr int vk_numlock = 0x90;
constexpr int vk_scroll = 0x91;
constexpr int vk_oem_2 = 0xBF;
constexpr int vk_oem_3 = 0xC0;
constexpr int vk_oem_4 = 0xDB;
constexpr int vk_oem_5 = 0xDC;
constexpr int vk_oem_6 = 0xDD;
constexpr int vk_oem_7 = 0xDE;
constexpr int vk_oem_102 = 0xE2;

int named_key(xkb_keysym_t sym) {
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) return VK_F1 + static_cast<int>(sym - XKB_KEY_F1);
  if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9) return VK_NUMPAD0 + static_cast<int>(sym - XKB_KEY_KP_0);
  switch (sym) {
    case XKB_KEY_BackSpace:
      return VK_BACK;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
      return VK_TAB;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
      return VK_RETURN;
    case XKB_KEY_Pause:
      return VK_PAUSE;
    case XKB_KEY_Scroll_Lock:
      return vk_scroll;
    case XKB_KEY_Escape:
      return VK_ESCAPE;
    case XKB_KEY_space:
    case XKB_KEY_KP_Space:
      return VK_SPACE;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
      return VK_HOME;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
      return VK_LEFT;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
      return VK_UP;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
      return VK_RIGHT;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
      return VK_DOWN;
    case XKB_KEY_Prior:
    case XKB_KEY_KP_Prior:
      return VK_PRIOR;
    case XKB_KEY_Next:
    case XKB_KEY_KP_Next:
      return VK_NEXT;
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
      return VK_END;
    case XKB_KEY_KP_Begin:
      return vk_clear;
    case XKB_KEY_Insert:
    case XKB_KEY_KP_Insert:
      return VK_INSERT;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
      return VK_DELETE;
    case XKB_KEY_Print:
      return vk_snapshot;
    case XKB_KEY_Menu:
      return VK_APPS;
    case XKB_KEY_Num_Lock:
      return vk_numlock;
    case XKB_KEY_KP_Multiply:
      return VK_MULTIPLY;
    case XKB_KEY_KP_Add:
      return VK_ADD;
    case XKB_KEY_KP_Separator:
      return vk_separator;
    case XKB_KEY_KP_Subtract:
      return VK_SUBTRACT;
    case XKB_KEY_KP_Decimal:
      return VK_DECIMAL;
    case XKB_KEY_KP_Divide:
      return VK_DIVIDE;
    case XKB_KEY_Shift_L:
      return VK_LSHIFT;
    case XKB_KEY_Shift_R:
      return VK_RSHIFT;
    case XKB_KEY_Control_L:
      return VK_LCONTROL;
    case XKB_KEY_Control_R:
      return VK_RCONTROL;
    case XKB_KEY_Caps_Lock:
      return VK_CAPITAL;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Meta_L:
      return VK_LMENU;
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_R:
    case XKB_KEY_ISO_Level3_Shift:
      return VK_RMENU;
    case XKB_KEY_Super_L:
      return VK_LWIN;
    case XKB_KEY_Super_R:
      return VK_RWIN;
    default:
      return 0;
  }
}

// Digits and punctuation where a US keyboard has them (evdev key codes + 8).
int key_position(xkb_keycode_t key) {
  if (key >= 10 && key <= 18) return '1' + static_cast<int>(key - 10);
  switch (key) {
    case 19:
      return '0';
    case 20:
      return VK_OEM_MINUS;
    case 21:
      return VK_OEM_PLUS;
    case 34:
      return vk_oem_4;
    case 35:
      return vk_oem_6;
    case 47:
      return VK_OEM_1;
    case 48:
      return vk_oem_7;
    case 49:
      return vk_oem_3;
    case 51:
      return vk_oem_5;
    case 59:
      return VK_OEM_COMMA;
    case 60:
      return VK_OEM_PERIOD;
    case 61:
      return vk_oem_2;
    case 94:
      return vk_oem_102;
    default:
      return 0;
  }
}

}  // namespace

int virtual_key(xkb_state* state, xkb_keycode_t key) {
  if (int vk = named_key(xkb_state_key_get_one_sym(state, key))) return vk;
  // Letters by what the key shows without modifiers in the active layout.
  auto* keymap = xkb_state_get_keymap(state);
  auto layout = xkb_state_key_get_layout(state, key);
  const xkb_keysym_t* syms = nullptr;
  if (layout != XKB_LAYOUT_INVALID && xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &syms) == 1) {
    std::uint32_t c = xkb_keysym_to_utf32(syms[0]);
    if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return static_cast<int>(c);
    if (int vk = named_key(syms[0])) return vk;
  }
  return key_position(key);
}

}  // namespace tess::x11::detail
