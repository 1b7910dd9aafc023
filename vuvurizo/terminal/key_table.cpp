/*
 * Turns Windows virtual-key codes into libvterm keys or control codes by searching two small
 * constant tables, with the regular ranges (F1 to F12, A to Z) worked out by arithmetic.
 */
#include "vuvurizo/terminal/key_table.hpp"

#include <vterm.h>

#include "platform/window/input.hpp"

namespace vuvurizo {
namespace {

struct key_entry {
  int virtual_key;
  VTermKey key;
};

constexpr key_entry keys[] = {
    {VK_RETURN, VTERM_KEY_ENTER},  {VK_TAB, VTERM_KEY_TAB},       {VK_BACK, VTERM_KEY_BACKSPACE},
    {VK_ESCAPE, VTERM_KEY_ESCAPE}, {VK_UP, VTERM_KEY_UP},         {VK_DOWN, VTERM_KEY_DOWN},
    {VK_LEFT, VTERM_KEY_LEFT},     {VK_RIGHT, VTERM_KEY_RIGHT},   {VK_INSERT, VTERM_KEY_INS},
    {VK_DELETE, VTERM_KEY_DEL},    {VK_HOME, VTERM_KEY_HOME},     {VK_END, VTERM_KEY_END},
    {VK_PRIOR, VTERM_KEY_PAGEUP},  {VK_NEXT, VTERM_KEY_PAGEDOWN},
};

// Punctuation keys by their place on a US keyboard.
constexpr unsigned vk_oem_2 = 0xBF;  // / ?
constexpr unsigned vk_oem_4 = 0xDB;  // [ {
constexpr unsigned vk_oem_5 = 0xDC;  // \ |
constexpr unsigned vk_oem_6 = 0xDD;  // ] }

struct control_entry {
  unsigned virtual_key;
  int code;
};

// 0x00 is a real code here (Ctrl+Space, Ctrl+2), so it cannot also mean "not found". Keys may
// share a code: 3 and [ both give 0x1B.
constexpr control_entry controls[] = {
    {VK_SPACE, 0x00}, {'2', 0x00},      {'3', 0x1B},      {'4', 0x1C},
    {'5', 0x1D},      {'6', 0x1E},      {'7', 0x1F},      {vk_oem_4, 0x1B},
    {vk_oem_5, 0x1C}, {vk_oem_6, 0x1D}, {vk_oem_2, 0x1F}, {VK_OEM_MINUS, 0x1F},
};

}  // namespace

int vterm_key_for(unsigned virtual_key) {
  for (const auto& entry : keys)
    if (static_cast<unsigned>(entry.virtual_key) == virtual_key) return entry.key;
  // The codes of F1 to F12 are consecutive: VK_F5 gives VK_F5 - VK_F1 + 1 = 5.
  if (virtual_key >= static_cast<unsigned>(VK_F1) && virtual_key <= static_cast<unsigned>(VK_F12))
    return VTERM_KEY_FUNCTION(static_cast<int>(virtual_key) - VK_F1 + 1);
  return VTERM_KEY_NONE;
}

int control_code_for(unsigned virtual_key, bool shift) {
  // Letter keys have their capital's ASCII code, so C gives 'C' - 'A' + 1 = 3.
  if (virtual_key >= 'A' && virtual_key <= 'Z') return shift ? -1 : static_cast<int>(virtual_key - 'A' + 1);
  // Shift no longer matters here: 6 gives 0x1E with or without it.
  for (const auto& entry : controls)
    if (entry.virtual_key == virtual_key) return entry.code;
  return -1;
}

}  // namespace vuvurizo
