/*
 * Holds the built-in look of the themed classes as compile-time tables and answers colour and size
 * queries from them. A caller first gets a class with find_theme_class, then passes it to
 * theme_color_of or theme_size_of. Colour rows are sparse: a state lists only what differs from
 * its part, and a part only what differs from the class, with the lookup falling back in that
 * order. Accent rows hold a placeholder that is replaced by the caller's accent during the lookup.
 * Nothing here changes at run time.
 */
#include "platform/comctl/detail/theme_tables.hpp"

#include <algorithm>
#include <array>

#include "platform/comctl/theme.hpp"

namespace tess::comctl::detail {
namespace {

// The placeholder has a bit above the 24 that RGB fills, so no real colour in a table can be
// mistaken for it.
constexpr DWORD A = accent_color;
constexpr int BORDER = TMT_BORDERCOLOR, FILL = TMT_FILLCOLOR, TEXT = TMT_TEXTCOLOR, GLYPH = TMT_GLYPHCOLOR;
constexpr DWORD grey_text = RGB(160, 160, 160), dark_grey_text = RGB(120, 120, 120);

// Check boxes and radio buttons share their state colours: unchecked 1-4, checked 5-8,
// mixed 9-12 (check boxes only), the fourth of each group disabled.
constexpr std::array<theme_color, 25> mark_states(int part) {
  constexpr DWORD off = RGB(191, 191, 191), dark_off = RGB(90, 90, 90);
  // State 0 rows are the defaults for all the marks. A checked box (state 5) has no GLYPH row, so
  // its mark takes the state 0 one: white in the light look, black in the dark one.
  return {{
      {part, 0, FILL, RGB(255, 255, 255), RGB(39, 39, 39)},
      {part, 0, BORDER, RGB(90, 90, 90), RGB(207, 207, 207)},
      {part, 0, GLYPH, RGB(255, 255, 255), RGB(0, 0, 0)},
      {part, 2, FILL, RGB(240, 240, 240), RGB(45, 45, 45)},
      {part, 3, FILL, RGB(224, 224, 224), RGB(51, 51, 51)},
      {part, 4, BORDER, off, dark_off},
      {part, 4, TEXT, grey_text, dark_grey_text},
      {part, 5, FILL, A, A},
      {part, 5, BORDER, A, A},
      {part, 6, FILL, A, A},
      {part, 6, BORDER, A, A},
      {part, 7, FILL, A, A},
      {part, 7, BORDER, A, A},
      {part, 8, FILL, off, dark_off},
      {part, 8, BORDER, off, dark_off},
      {part, 8, TEXT, grey_text, dark_grey_text},
      {part, 9, FILL, A, A},
      {part, 9, BORDER, A, A},
      {part, 10, FILL, A, A},
      {part, 10, BORDER, A, A},
      {part, 11, FILL, A, A},
      {part, 11, BORDER, A, A},
      {part, 12, FILL, off, dark_off},
      {part, 12, BORDER, off, dark_off},
      {part, 12, TEXT, grey_text, dark_grey_text},
  }};
}

// With fewer rows than the array size, the tail would be zero-filled and still compile; a zero
// property in the last row reveals that. Change the 25 together with the rows.
static_assert(mark_states(1).back().property != 0, "every row of mark_states is filled in");

// Concatenates tables at compile time, with the result's size being the sum of theirs. The comma
// fold runs left to right, and `i` moves on by each table's length after its copy, so rows keep
// their order.
template <std::size_t... N>
constexpr auto joined(const std::array<theme_color, N>&... parts) {
  std::array<theme_color, (N + ...)> all{};
  std::size_t i = 0;
  ((std::copy(parts.begin(), parts.end(), all.begin() + i), i += N), ...);
  return all;
}

// A pressed push button has no TEXT row for its state or its part, so it takes the class-wide text
// colour of the first row.
constexpr std::array<theme_color, 13> push_and_group_colors = {{
    {0, 0, TEXT, RGB(0, 0, 0), RGB(255, 255, 255)},
    {BP_PUSHBUTTON, 0, FILL, RGB(253, 253, 253), RGB(55, 55, 55)},
    {BP_PUSHBUTTON, 0, BORDER, RGB(208, 208, 208), RGB(74, 74, 74)},
    {BP_PUSHBUTTON, PBS_HOT, FILL, RGB(229, 241, 251), RGB(69, 69, 69)},
    {BP_PUSHBUTTON, PBS_HOT, BORDER, A, RGB(90, 90, 90)},
    {BP_PUSHBUTTON, PBS_PRESSED, FILL, RGB(204, 228, 247), RGB(43, 43, 43)},
    {BP_PUSHBUTTON, PBS_PRESSED, BORDER, A, RGB(74, 74, 74)},
    {BP_PUSHBUTTON, PBS_DISABLED, FILL, RGB(245, 245, 245), RGB(43, 43, 43)},
    {BP_PUSHBUTTON, PBS_DISABLED, BORDER, RGB(191, 191, 191), RGB(58, 58, 58)},
    {BP_PUSHBUTTON, PBS_DISABLED, TEXT, grey_text, dark_grey_text},
    {BP_PUSHBUTTON, PBS_DEFAULTED, BORDER, A, A},
    {BP_GROUPBOX, 0, BORDER, RGB(220, 220, 220), RGB(74, 74, 74)},
    {BP_GROUPBOX, GBS_DISABLED, TEXT, grey_text, dark_grey_text},
}};
// 13 + 25 + 25 = 63 rows. The mark rows are made once per part because a lookup matches the part
// number exactly.
constexpr auto button_colors =
    joined(push_and_group_colors, mark_states(BP_RADIOBUTTON), mark_states(BP_CHECKBOX));
constexpr theme_size button_sizes[] = {{BP_RADIOBUTTON, {13, 13}}, {BP_CHECKBOX, {13, 13}}};

constexpr theme_color edit_colors[] = {
    {0, 0, TEXT, RGB(0, 0, 0), RGB(255, 255, 255)},
    {EP_EDITTEXT, 0, FILL, RGB(255, 255, 255), RGB(25, 25, 25)},
    {EP_EDITTEXT, 0, BORDER, RGB(122, 122, 122), RGB(110, 110, 110)},
    {EP_EDITTEXT, ETS_HOT, BORDER, RGB(23, 23, 23), RGB(154, 154, 154)},
    {EP_EDITTEXT, ETS_DISABLED, FILL, RGB(240, 240, 240), RGB(38, 38, 38)},
    {EP_EDITTEXT, ETS_DISABLED, TEXT, RGB(109, 109, 109), dark_grey_text},
    {EP_EDITTEXT, ETS_FOCUSED, BORDER, A, A},
    {EP_EDITTEXT, ETS_READONLY, FILL, RGB(240, 240, 240), RGB(38, 38, 38)},
};

// Both rows are for part 0, state 0, so every part and state of this class ends up at them.
constexpr theme_color items_view_colors[] = {
    {0, 0, TEXT, RGB(0, 0, 0), RGB(255, 255, 255)},
    {0, 0, FILL, RGB(255, 255, 255), RGB(25, 25, 25)},
};

constexpr theme_color header_colors[] = {
    {0, 0, TEXT, RGB(0, 0, 0), RGB(255, 255, 255)},
    {HP_HEADERITEM, 0, FILL, RGB(255, 255, 255), RGB(32, 32, 32)},
    {HP_HEADERITEM, 0, BORDER, RGB(229, 229, 229), RGB(58, 58, 58)},
    {HP_HEADERITEM, HIS_HOT, FILL, RGB(217, 235, 249), RGB(45, 45, 45)},
    {HP_HEADERITEM, HIS_PRESSED, FILL, RGB(188, 220, 244), RGB(56, 56, 56)},
};

// Arrow buttons are looked up with their direction folded away (states 1-4).
constexpr theme_color scroll_bar_colors[] = {
    {0, 0, FILL, RGB(240, 240, 240), RGB(23, 23, 23)},
    {SBP_ARROWBTN, 0, GLYPH, RGB(96, 96, 96), RGB(154, 154, 154)},
    {SBP_ARROWBTN, ABS_UPHOT, FILL, RGB(218, 218, 218), RGB(55, 55, 55)},
    {SBP_ARROWBTN, ABS_UPPRESSED, FILL, RGB(96, 96, 96), RGB(166, 166, 166)},
    {SBP_ARROWBTN, ABS_UPPRESSED, GLYPH, RGB(255, 255, 255), RGB(0, 0, 0)},
    {SBP_ARROWBTN, ABS_UPDISABLED, GLYPH, RGB(191, 191, 191), RGB(74, 74, 74)},
    {SBP_THUMBBTNHORZ, 0, FILL, RGB(205, 205, 205), RGB(77, 77, 77)},
    {SBP_THUMBBTNHORZ, SCRBS_HOT, FILL, RGB(166, 166, 166), RGB(122, 122, 122)},
    {SBP_THUMBBTNHORZ, SCRBS_PRESSED, FILL, RGB(96, 96, 96), RGB(166, 166, 166)},
    {SBP_THUMBBTNVERT, 0, FILL, RGB(205, 205, 205), RGB(77, 77, 77)},
    {SBP_THUMBBTNVERT, SCRBS_HOT, FILL, RGB(166, 166, 166), RGB(122, 122, 122)},
    {SBP_THUMBBTNVERT, SCRBS_PRESSED, FILL, RGB(96, 96, 96), RGB(166, 166, 166)},
    {SBP_SIZEBOX, 0, GLYPH, RGB(138, 138, 138), RGB(154, 154, 154)},
};
// The lookup for sizes has no fallback, so a part without a row here, such as the thumbs, has no
// natural size.
constexpr theme_size scroll_bar_sizes[] = {{SBP_ARROWBTN, {17, 17}}, {SBP_SIZEBOX, {17, 17}}};

constexpr theme_color tooltip_colors[] = {
    {0, 0, TEXT, RGB(26, 26, 26), RGB(255, 255, 255)},
    {TTP_STANDARD, 0, FILL, RGB(249, 249, 249), RGB(43, 43, 43)},
    {TTP_STANDARD, 0, BORDER, RGB(148, 148, 148), RGB(90, 90, 90)},
};

constexpr theme_color progress_colors[] = {
    {PP_BAR, 0, FILL, RGB(230, 230, 230), RGB(58, 58, 58)},
    {PP_BAR, 0, BORDER, RGB(188, 188, 188), RGB(74, 74, 74)},
    {PP_FILL, 0, FILL, A, A},
};

// Each entry only views its tables through spans, so the arrays must have static storage, as these
// namespace-scope constants do. A new table is found only once it is listed here.
constexpr std::array classes = {
    theme_class{u"BUTTON", button_colors, button_sizes},
    theme_class{u"EDIT", edit_colors, {}},
    theme_class{u"ItemsView", items_view_colors, {}},
    theme_class{u"Header", header_colors, {}},
    theme_class{u"ScrollBar", scroll_bar_colors, scroll_bar_sizes},
    theme_class{u"Tooltip", tooltip_colors, {}},
    theme_class{u"Progress", progress_colors, {}},
};

bool same_name(std::u16string_view a, std::u16string_view b) {
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// Towards white by 40 %: the accent as dark surfaces show it.
DWORD lightened(DWORD c) {
  // Moves each channel two fifths of its distance to 255, in whole numbers. RGB(0, 120, 215)
  // becomes RGB(102, 174, 231); 255 stays as it is, and no channel can overflow.
  auto up = [](BYTE v) { return static_cast<BYTE>(v + (255 - v) * 2 / 5); };
  return RGB(up(GetRValue(c)), up(GetGValue(c)), up(GetBValue(c)));
}

}  // namespace

// The pointer goes into the static table, so it stays valid for the whole run and can be compared
// by address, as theme_color_of does.
const theme_class* find_theme_class(std::u16string_view name) noexcept {
  for (const auto& c : classes)
    if (same_name(c.name, name)) return &c;
  return nullptr;
}

std::optional<DWORD> theme_color_of(const theme_class& cls, bool dark, int part, int state, int property,
                                    DWORD accent) noexcept {
  // The arrow states come in groups of four, one per direction, and only the first group has rows.
  // State 7 becomes (7 - 1) % 4 + 1 = 3, the pressed row. State 0 is left alone as the part's
  // default.
  if (&cls == find_theme_class(u"ScrollBar") && part == SBP_ARROWBTN && state > 0)
    state = (state - 1) % 4 + 1;
  // Goes from the most specific key to the least, and each property falls back on its own. An
  // arrow button in state 1 has no FILL row for itself or its part, so it gets the bar's own fill
  // from (0, 0), while its GLYPH comes from (part, 0).
  const std::pair<int, int> keys[] = {{part, state}, {part, 0}, {0, 0}};
  for (auto [p, s] : keys) {
    for (const auto& entry : cls.colors) {
      if (entry.part != p || entry.state != s || entry.property != property) continue;
      const DWORD value = dark ? entry.dark : entry.light;
      if (value != accent_color) return value;
      // Only accent rows are lightened; plain rows already carry their own dark value.
      return dark ? lightened(accent) : accent;
    }
  }
  // No row at any of the three levels has the property; the caller must supply a colour itself.
  return std::nullopt;
}

std::optional<SIZE> theme_size_of(const theme_class& cls, int part) noexcept {
  for (const auto& entry : cls.sizes)
    if (entry.part == part) return entry.size;
  return std::nullopt;
}

}  // namespace tess::comctl::detail
