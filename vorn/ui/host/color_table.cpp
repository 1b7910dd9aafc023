#include "vorn/ui/host/color_table.hpp"

namespace vorn::theme::details {
namespace {
constexpr color_entry entry(float r, float g, float b) { return {{}, false, {r, g, b, 1.0f}}; }
}  // namespace

const color_table& light_color_table() noexcept {
  static const color_table table{
      {entry(1.0f, 1.0f, 1.0f), entry(0.0f, 0.0f, 0.0f), entry(0.0f, 0.47f, 0.84f), entry(1.0f, 1.0f, 1.0f),
       entry(0.43f, 0.43f, 0.43f), entry(0.0f, 0.4f, 0.8f)},
      false,
      false};
  return table;
}

const color_table& dark_color_table() noexcept {
  static const color_table table{
      {entry(0.125f, 0.125f, 0.125f), entry(0.94f, 0.94f, 0.94f), entry(0.0f, 0.37f, 0.68f),
       entry(1.0f, 1.0f, 1.0f), entry(0.55f, 0.55f, 0.55f), entry(0.4f, 0.7f, 1.0f)},
      true,
      false};
  return table;
}

}  // namespace vorn::theme::details
