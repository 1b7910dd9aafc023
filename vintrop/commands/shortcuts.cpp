/*
 * Converts between shortcut text and ACCEL records. The list parsers feed each piece to
 * parse_shortcut and drop those that fail, so a result can be shorter than its input. Parsing and
 * printing search one key table, which keeps the names the same both ways.
 */
#include "vintrop/commands/shortcuts.hpp"

#include <array>

namespace vorn::commands {

namespace {

// "Plus" needs its name because '+' separates the parts: "Ctrl++" ends in an empty key and is
// refused, while "Ctrl+Plus" gives 0x6B.
constexpr std::array<key_name, 32> key_table{{
    {u"F1", 0x70},    {u"F2", 0x71},    {u"F3", 0x72},    {u"F4", 0x73},        {u"F5", 0x74},
    {u"F6", 0x75},    {u"F7", 0x76},    {u"F8", 0x77},    {u"F9", 0x78},        {u"F10", 0x79},
    {u"F11", 0x7A},   {u"F12", 0x7B},   {u"Enter", 0x0D}, {u"Backspace", 0x08}, {u"Tab", 0x09},
    {u"Space", 0x20}, {u"Ins", 0x2D},   {u"Del", 0x2E},   {u"Home", 0x24},      {u"End", 0x23},
    {u"PgUp", 0x21},  {u"PgDn", 0x22},  {u"Plus", 0x6B},  {u"Minus", 0x6D},     {u"Mul", 0x6A},
    {u"Div", 0x6F},   {u"Break", 0x03}, {u"Right", 0x27}, {u"Left", 0x25},      {u"Up", 0x26},
    {u"Down", 0x28},  {u"Esc", 0x1B},
}};

// Together 0x1D, so FNOINVERT (0x02) is dropped: 0x0B becomes 0x09.
constexpr BYTE modifier_bits = FVIRTKEY | FSHIFT | FCONTROL | FALT;

std::optional<WORD> key_of(std::u16string_view part) {
  if (part.size() == 1) return WORD(part[0]);
  for (const auto& k : key_table)
    if (k.name == part) return k.key;
  return std::nullopt;
}

}  // namespace

std::span<const key_name> key_names() noexcept { return key_table; }

std::optional<ACCEL> parse_shortcut(std::u16string_view text, WORD id) {
  BYTE flags = FVIRTKEY;
  for (;;) {
    const auto plus = text.find(u'+');
    if (plus == std::u16string_view::npos) break;
    const auto part = text.substr(0, plus);
    if (part == u"Ctrl")
      flags |= FCONTROL;
    else if (part == u"Alt")
      flags |= FALT;
    else if (part == u"Shift")
      flags |= FSHIFT;
    // "Ctrl+Shift+Tab" loses "Ctrl+" and then "Shift+", leaving "Tab" as the key, with flags 0x0D.
    text.remove_prefix(plus + 1);
  }
  const auto key = key_of(text);
  if (!key) return std::nullopt;
  ACCEL a{flags, *key, id};
  if (!is_valid_accel(a)) return std::nullopt;
  return a;
}

std::vector<ACCEL> parse_shortcut_list(std::u16string_view list, WORD id) {
  std::vector<ACCEL> out;
  for (;;) {
    const auto comma = list.find(u',');
    // Without a comma, substr takes all the rest, so the last piece is parsed before the loop
    // ends.
    if (auto a = parse_shortcut(list.substr(0, comma), id)) out.push_back(*a);
    if (comma == std::u16string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

std::vector<ACCEL> parse_shortcuts(std::span<const std::u16string> texts, WORD id) {
  std::vector<ACCEL> out;
  for (const auto& t : texts)
    if (auto a = parse_shortcut(t, id)) out.push_back(*a);
  return out;
}

std::u16string accel_to_text(const ACCEL& accel) {
  std::u16string text;
  if (accel.fVirt & FCONTROL) text += u"Ctrl+";
  if (accel.fVirt & FALT) text += u"Alt+";
  if (accel.fVirt & FSHIFT) text += u"Shift+";
  // Named keys come first: 0x6B prints as "Plus", not as the character with that code.
  for (const auto& k : key_table)
    if (k.key == accel.key) return text += k.name;
  text += char16_t(accel.key);
  return text;
}

bool is_valid_accel(const ACCEL& accel) noexcept {
  return (accel.fVirt & FVIRTKEY) && accel.key >= 1 && accel.key <= 0xFE;
}

BYTE shortcut_flags(BYTE fvirt) noexcept { return BYTE(fvirt & modifier_bits); }

}  // namespace vorn::commands
