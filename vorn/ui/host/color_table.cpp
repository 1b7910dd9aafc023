#include "vorn/ui/host/color_table.hpp"

namespace vorn::theme::details {
namespace {
constexpr color_entry entry(float r, float g, float b) { return {{}, false, {r, g, b, 1.0f}}; }

// The entries the toolkit's text controls and the standard dialogs read (face, texts); the rest
// stays zero until a theme refresh.
color_table built_in(bool dark) {
  color_table table;
  auto& d = table.defaults;
  if (dark) {
    d.background = entry(0.125f, 0.125f, 0.125f);
    d.control_background = entry(0.225f, 0.225f, 0.225f);
    d.text = entry(0.94f, 0.94f, 0.94f);
    d.selected.fill = entry(0.0f, 0.37f, 0.68f);
    d.selected.text = entry(1.0f, 1.0f, 1.0f);
    d.disabled = entry(0.55f, 0.55f, 0.55f);
    d.hyperlink = entry(0.4f, 0.7f, 1.0f);
  } else {
    d.background = entry(1.0f, 1.0f, 1.0f);
    d.control_background = entry(0.9412f, 0.9412f, 0.9412f);  // the system face colour, #F0F0F0
    d.text = entry(0.0f, 0.0f, 0.0f);
    d.selected.fill = entry(0.0f, 0.47f, 0.84f);
    d.selected.text = entry(1.0f, 1.0f, 1.0f);
    d.disabled = entry(0.43f, 0.43f, 0.43f);
    d.hyperlink = entry(0.0f, 0.4f, 0.8f);
  }
  table.frame.title_text = d.text;
  table.dark = dark;
  return table;
}
}  // namespace

const color_table& light_color_table() noexcept {
  static const color_table table = built_in(false);
  return table;
}

const color_table& dark_color_table() noexcept {
  static const color_table table = built_in(true);
  return table;
}

}  // namespace vorn::theme::details
