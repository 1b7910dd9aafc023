#include "platform/window/x11/detail/keymap.hpp"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdint>
#include <iterator>
#include <string_view>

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

// Keys named by their keysym, whatever the layout.
struct keysym_key {
  xkb_keysym_t sym;
  int vk;
};
constexpr keysym_key named_keys[] = {
    {XKB_KEY_BackSpace, VK_BACK},
    {XKB_KEY_Tab, VK_TAB},
    {XKB_KEY_ISO_Left_Tab, VK_TAB},
    {XKB_KEY_Return, VK_RETURN},
    {XKB_KEY_KP_Enter, VK_RETURN},
    {XKB_KEY_Pause, VK_PAUSE},
    {XKB_KEY_Scroll_Lock, vk_scroll},
    {XKB_KEY_Escape, VK_ESCAPE},
    {XKB_KEY_space, VK_SPACE},
    {XKB_KEY_KP_Space, VK_SPACE},
    {XKB_KEY_Home, VK_HOME},
    {XKB_KEY_KP_Home, VK_HOME},
    {XKB_KEY_Left, VK_LEFT},
    {XKB_KEY_KP_Left, VK_LEFT},
    {XKB_KEY_Up, VK_UP},
    {XKB_KEY_KP_Up, VK_UP},
    {XKB_KEY_Right, VK_RIGHT},
    {XKB_KEY_KP_Right, VK_RIGHT},
    {XKB_KEY_Down, VK_DOWN},
    {XKB_KEY_KP_Down, VK_DOWN},
    {XKB_KEY_Prior, VK_PRIOR},
    {XKB_KEY_KP_Prior, VK_PRIOR},
    {XKB_KEY_Next, VK_NEXT},
    {XKB_KEY_KP_Next, VK_NEXT},
    {XKB_KEY_End, VK_END},
    {XKB_KEY_KP_End, VK_END},
    {XKB_KEY_KP_Begin, vk_clear},
    {XKB_KEY_Insert, VK_INSERT},
    {XKB_KEY_KP_Insert, VK_INSERT},
    {XKB_KEY_Delete, VK_DELETE},
    {XKB_KEY_KP_Delete, VK_DELETE},
    {XKB_KEY_Print, vk_snapshot},
    {XKB_KEY_Menu, VK_APPS},
    {XKB_KEY_Num_Lock, vk_numlock},
    {XKB_KEY_KP_Multiply, VK_MULTIPLY},
    {XKB_KEY_KP_Add, VK_ADD},
    {XKB_KEY_KP_Separator, vk_separator},
    {XKB_KEY_KP_Subtract, VK_SUBTRACT},
    {XKB_KEY_KP_Decimal, VK_DECIMAL},
    {XKB_KEY_KP_Divide, VK_DIVIDE},
    {XKB_KEY_Shift_L, VK_LSHIFT},
    {XKB_KEY_Shift_R, VK_RSHIFT},
    {XKB_KEY_Control_L, VK_LCONTROL},
    {XKB_KEY_Control_R, VK_RCONTROL},
    {XKB_KEY_Caps_Lock, VK_CAPITAL},
    {XKB_KEY_Alt_L, VK_LMENU},
    {XKB_KEY_Meta_L, VK_LMENU},
    {XKB_KEY_Alt_R, VK_RMENU},
    {XKB_KEY_Meta_R, VK_RMENU},
    {XKB_KEY_Super_L, VK_LWIN},
    {XKB_KEY_Super_R, VK_RWIN},
};

int named_key(xkb_keysym_t sym) {
  if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) return VK_F1 + static_cast<int>(sym - XKB_KEY_F1);
  if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9) return VK_NUMPAD0 + static_cast<int>(sym - XKB_KEY_KP_0);
  for (const keysym_key& k : named_keys)
    if (k.sym == sym) return k.vk;
  return 0;
}

// Digits and punctuation where a US keyboard has them (evdev key codes + 8).
struct position_key {
  xkb_keycode_t key;
  int vk;
};
constexpr position_key positioned_keys[] = {
    {19, '0'},           {20, VK_OEM_MINUS}, {21, VK_OEM_PLUS}, {34, vk_oem_4}, {35, vk_oem_6},
    {47, VK_OEM_1},      {48, vk_oem_7},     {49, vk_oem_3},    {51, vk_oem_5}, {59, VK_OEM_COMMA},
    {60, VK_OEM_PERIOD}, {61, vk_oem_2},     {94, vk_oem_102},
};

// The letters of a US keyboard by their key codes: the rows from Q, from A and from Z.
constexpr std::string_view us_letter_rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
constexpr xkb_keycode_t us_letter_row_starts[] = {24, 38, 52};

int us_letter(xkb_keycode_t key) {
  for (std::size_t row = 0; row < std::size(us_letter_rows); ++row)
    if (key >= us_letter_row_starts[row] && key - us_letter_row_starts[row] < us_letter_rows[row].size())
      return us_letter_rows[row][key - us_letter_row_starts[row]] - 'a' + 'A';
  return 0;
}

// VK_A..VK_Z for a Latin letter, else 0.
int latin_letter(std::uint32_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return static_cast<int>(c);
  return 0;
}

// The key's symbol without modifiers in a layout; NoSymbol when it has none there.
xkb_keysym_t plain_symbol(xkb_keymap* keymap, xkb_keycode_t key, xkb_layout_index_t layout) {
  const xkb_keysym_t* syms = nullptr;
  if (xkb_keymap_key_get_syms_by_level(keymap, key, layout, 0, &syms) != 1) return XKB_KEY_NoSymbol;
  return syms[0];
}

int key_position(xkb_keycode_t key) {
  if (key >= 10 && key <= 18) return '1' + static_cast<int>(key - 10);
  for (const position_key& k : positioned_keys)
    if (k.key == key) return k.vk;
  return 0;
}

}  // namespace

int virtual_key(xkb_state* state, xkb_keycode_t key) {
  if (int vk = named_key(xkb_state_key_get_one_sym(state, key))) return vk;
  // Letters by what the key shows without modifiers in the active layout.
  auto* keymap = xkb_state_get_keymap(state);
  auto layout = xkb_state_key_get_layout(state, key);
  if (layout != XKB_LAYOUT_INVALID) {
    const xkb_keysym_t sym = plain_symbol(keymap, key, layout);
    const std::uint32_t c = xkb_keysym_to_utf32(sym);
    if (int vk = latin_letter(c)) return vk;
    if (int vk = named_key(sym)) return vk;
    // A letter of another script (Cyrillic, Greek, the Turkish dotless i): the key's letter in the
    // first layout that has a Latin one there, else on a US keyboard, so that shortcuts go by the
    // key.
    if (c >= 0x80) {
      const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, key);
      for (xkb_layout_index_t other = 0; other < layouts; ++other)
        if (int vk = latin_letter(xkb_keysym_to_utf32(plain_symbol(keymap, key, other)))) return vk;
      if (int vk = us_letter(key)) return vk;
    }
  }
  return key_position(key);
}

int virtual_key_showing(xkb_keysym_t sym, xkb_keycode_t key) {
  const std::uint32_t c = xkb_keysym_to_utf32(sym);
  if (int vk = latin_letter(c)) return vk;
  if (int vk = named_key(sym)) return vk;
  if (int vk = c >= 0x80 ? us_letter(key) : 0) return vk;
  return key_position(key);
}

}  // namespace tess::x11::detail
