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

}  // namespace

int vterm_key_for(unsigned virtual_key) {
  for (const auto& entry : keys)
    if (static_cast<unsigned>(entry.virtual_key) == virtual_key) return entry.key;
  if (virtual_key >= static_cast<unsigned>(VK_F1) && virtual_key <= static_cast<unsigned>(VK_F12))
    return VTERM_KEY_FUNCTION(static_cast<int>(virtual_key) - VK_F1 + 1);
  return VTERM_KEY_NONE;
}

}  // namespace vuvurizo
