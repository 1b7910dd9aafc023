/*
 * Takes the effective colour of the table entries that the menus, toolbars, rebar and docking
 * frames draw with and sorts them into one plain struct per control. Each colour is copied out by
 * value, so a later change of the table shows up only after the palette is derived again.
 */
#include "vintrop/shell/detail/shell_palette.hpp"

namespace vintrop::shell::detail {

namespace {

using vorn::theme::details::color_triple;

D2D1_COLOR_F E(const vorn::theme::details::color_entry& e) noexcept { return e.effective; }

vorn::menu::state_colors state_of(const color_triple& t) noexcept {
  return {E(t.fill), E(t.stroke), E(t.text)};
}

}  // namespace

// The braces fill the target structs by position, so the order here has to follow the member order
// of each colour struct. Neighbouring values share one type, and a swapped pair would still
// compile and merely paint wrong.
shell_palette derive_palette(const vorn::theme::details::color_table& t) noexcept {
  shell_palette p;
  const auto& m = t.menu;
  p.menu = {E(m.background),
            E(m.text),
            E(m.separator),
            E(m.disabled_text),
            E(m.checked),
            E(m.checked_disabled),
            E(m.background_shade),
            state_of(m.hover),
            state_of(m.disabled_hover),
            t.dark};
  const auto& tb = t.toolbar;
  p.toolbar = {E(tb.background),
               E(tb.text),
               E(tb.disabled),
               E(tb.separator),
               E(tb.hover.fill),
               E(tb.hover.stroke),
               E(tb.hover.text),
               E(tb.pressed.fill),
               E(tb.pressed.stroke),
               E(tb.pressed.text),
               E(tb.disabled_pressed.fill),
               E(tb.disabled_pressed.stroke)};
  p.rebar = {E(t.rebar.background), E(t.rebar.chevron.fill), E(t.rebar.chevron.stroke)};
  const auto& f = t.frame;
  p.frame = {E(f.frame.background),
             E(f.frame.client_background),
             E(f.frame.document_frame_background),
             E(f.frame.border),
             E(f.header.inactive.fill),
             E(f.header.inactive.stroke),
             E(f.header.active.fill),
             E(f.header.active.stroke),
             E(f.hover.fill),
             E(f.hover.text),
             E(f.title_text),
             {E(f.nav.shadow), E(f.nav.background), E(f.nav.highlight), E(f.nav.header), E(f.nav.frame)}};
  return p;
}

}  // namespace vintrop::shell::detail
